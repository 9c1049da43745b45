// The pool life cycle on a kind of its own that counts what the pool asks of it: hand-out types,
// counts, the delayed release, queued and in-flight clones given back, prototypes given back
// before they complete, generations after ReleaseAll, and the two-thread protocol under load.
#include "resources/BasePool.h"
#include "ResourceFixture.h"
#include "game/meta/MetaData.h"
#include "resources/MetaFields.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// Runs a pool whose resources report their loads, unloads, finalizes and destruction into atomic
// counters, so tests can compare what the pool did with what its flags and counts say.
// CountingPool hands new objects the address of its own Probe and Clone passes that address on, so
// prototypes and clones of one pool add to the same numbers. The fixture fills the pool with ids 1
// to 4 before a test and releases it afterwards. Tests take objects with GetResouce, let
// ProcessPending do the loading side and Logic the main-thread side, and give the objects back
// with Put.
struct Probe {
    std::atomic<int> prototypeLoads{0};
    std::atomic<int> prototypeUnloads{0};
    std::atomic<int> cloneLoads{0};
    std::atomic<int> finalizes{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> overlaps{0};  // loads of one object running at once
    // Read after the load has been counted, so a failed load still adds to prototypeLoads or
    // cloneLoads.
    std::atomic<bool> fail{false};
    std::atomic<bool> hold{false};  // loads wait while set
    // Load raises this and does not lower it; a test must clear it before waiting on it.
    std::atomic<bool> inLoad{false};
};

// Load, Unload and Finalize add their counts and leave the work to the base class, so the flags
// the pool reads are the real ones. The bare Probe pointer must outlive the object, because the
// destructor writes through it too.
class CountingResource : public CBaseResouce {
public:
    explicit CountingResource(Probe* probe) : m_pProbe(probe) {}
    ~CountingResource() override { ++m_pProbe->destroyed; }

    // The id is taken before the path is judged. The path "refused" is the one value that fails,
    // which lets a catalogue carry a bad record on purpose.
    bool InitFromMeta(CMetaData* record) override {
        std::string path;
        resources::ReadMetaText(record, resources::kMetaPath, path);
        m_iID = record->GetId();
        return path != "refused";
    }
    // Copies the probe and the id. The prototype link, by which Load tells clones from prototypes,
    // is not set here.
    CBaseResouce* Clone() override {
        CountingResource* clone = new CountingResource(m_pProbe);
        clone->m_iID = m_iID;
        return clone;
    }
    bool Load() override {
        // A repeated call on a loaded object counts nothing, so the counters show real loads.
        if (GetLoadedFlag())
            return true;
        // fetch_add returns the value before the addition: the first thread in gets 0, and a
        // second one arriving before it leaves gets 1 and records an overlap.
        if (m_iLoading.fetch_add(1) != 0)
            ++m_pProbe->overlaps;
        // Raised before the wait below, so a test that sees it while hold is set knows that a load
        // has begun and cannot finish yet.
        m_pProbe->inLoad = true;
        while (m_pProbe->hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++(GetPrototype() ? m_pProbe->cloneLoads : m_pProbe->prototypeLoads);
        const bool ok = !m_pProbe->fail.load() && CBaseResouce::Load();
        m_iLoading.fetch_sub(1);
        return ok;
    }
    void Unload() override {
        // Tested before the base class unloads. Unloading something that was not loaded is not
        // counted, so loads minus unloads gives the number of prototypes loaded now.
        if (GetLoadedFlag() && !GetPrototype())
            ++m_pProbe->prototypeUnloads;
        CBaseResouce::Unload();
    }
    void Finalize() override {
        ++m_pProbe->finalizes;
        CBaseResouce::Finalize();
    }

private:
    Probe* m_pProbe;
    // Belongs to one object: two different objects loading at the same time are no overlap.
    std::atomic<int> m_iLoading{0};
};

class CountingPool : public CBasePool {
public:
    CBaseResouce* NewResouce() override { return new CountingResource(&probe); }
    Probe probe;
};

class BasePool : public restest::ResourceBundle {
protected:
    // The records must be written, then read by LoadCatalogues, before LoadAll can find them.
    // LoadAll creates the prototypes without loading them, so the load counters still stand at 0
    // when a test starts.
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        Catalogue(2, {PathRecord(1, "one"), PathRecord(2, "two"), PathRecord(3, "three"), PathRecord(4, "four")});
        LoadCatalogues();
        ASSERT_TRUE(pool.LoadAll(2));
    }
    void TearDown() override {
        pool.ReleaseAll();
        restest::ResourceBundle::TearDown();
    }

    // The member is dereferenced unchecked: the id must be in the pool, so after ReleaseAll this
    // needs another LoadAll first.
    int Count(int id) const { return pool.FindMember(id)->iCount; }
    CBaseResouce* Prototype(int id) const { return pool.FindMember(id)->pResouce; }

    // Runs one loading pass on another thread, as the loading thread does.
    void LoadOnOtherThread() {
        std::thread loader([this] { pool.ProcessPending(); });
        // Joining makes the whole pass finish before the caller reads flags and counters.
        loader.join();
    }

    CountingPool pool;
};

TEST_F(BasePool, PreLoadDataSharesThePrototypeAndReleasesItAfterAMinute) {
    // This type hands out the prototype itself: two requests give one pointer, a count of 2 and a
    // single load.
    CBaseResouce* first = pool.GetResouce(1, DataLoadType::PreLoadData, false, nullptr);
    CBaseResouce* second = pool.GetResouce(1, DataLoadType::PreLoadData, false, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, Prototype(1));
    EXPECT_EQ(Count(1), 2);
    EXPECT_TRUE(first->GetCompleteFlag());
    EXPECT_EQ(pool.probe.prototypeLoads, 1);

    pool.Put(first);
    pool.Put(second);
    EXPECT_EQ(Count(1), 0);
    EXPECT_TRUE(pool.FindMember(1)->bReleasing);
    // A Get within the minute cancels the release; the prototype stays loaded.
    for (int i = 0; i < 30; ++i)
        pool.Logic(1.0f);
    CBaseResouce* again = pool.GetResouce(1, DataLoadType::PreLoadData, false, nullptr);
    EXPECT_FALSE(pool.FindMember(1)->bReleasing);
    // 100 seconds is well past the minute, so a release that was still pending would have unloaded
    // the prototype here.
    for (int i = 0; i < 100; ++i)
        pool.Logic(1.0f);
    EXPECT_TRUE(again->GetLoadedFlag());
    EXPECT_EQ(pool.probe.prototypeLoads, 1);
    pool.Put(again);
}

TEST_F(BasePool, ReleaseTimerMovesInStepsOfJustOverASecond) {
    struct Case {
        float dt;
        int callsToUnload;
    };
    // In each case calls times dt is the same minute: 120 * 0.5, 60 * 1.0 and 240 * 0.25 all give
    // 60 seconds.
    for (const Case c : {Case{0.5f, 120}, Case{1.0f, 60}, Case{0.25f, 240}}) {
        SCOPED_TRACE(c.dt);
        pool.Logic(0.0f);  // nothing accumulated from the last case
        CBaseResouce* held = pool.GetResouce(2, DataLoadType::PreLoadData, false, nullptr);
        ASSERT_NE(held, nullptr);
        pool.Put(held);
        int calls = 0;
        // The limit of 1000, far above the largest expected 240, ends the loop if the unload does
        // not come. Reading held after the Put works because the pool keeps the prototype object
        // and only unloads it.
        while (held->GetLoadedFlag() && calls < 1000) {
            pool.Logic(c.dt);
            ++calls;
        }
        EXPECT_EQ(calls, c.callsToUnload);
        EXPECT_FALSE(held->GetCompleteFlag());
        EXPECT_FALSE(pool.FindMember(2)->bReleasing);
    }
}

TEST_F(BasePool, ClonesAreOwnObjectsAndFailuresGiveNull) {
    CBaseResouce* a = pool.GetResouce(3, DataLoadType::CloneData, false, nullptr);
    CBaseResouce* b = pool.GetResouce(3, DataLoadType::ShareData, false, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetType(), DataLoadType::CloneData);
    EXPECT_EQ(b->GetType(), DataLoadType::ShareData);
    EXPECT_EQ(b->GetPrototype(), Prototype(3));
    // Clones count on the member of their id, although nobody holds the prototype directly.
    EXPECT_EQ(Count(3), 2);
    // Another pool does not know them: giving them back there changes nothing.
    CountingPool other;
    other.Put(a);
    EXPECT_EQ(Count(3), 2);
    EXPECT_EQ(pool.probe.destroyed, 0);
    pool.Put(a);
    pool.Put(b);
    EXPECT_EQ(Count(3), 0);
    EXPECT_EQ(pool.probe.destroyed, 2);

    EXPECT_EQ(pool.GetResouce(99, DataLoadType::CloneData, false, nullptr), nullptr);
    EXPECT_FALSE(pool.IsLoaded(99, nullptr));
    // Id 4 is in the catalogue but was not requested yet, while 99 has no member at all.
    EXPECT_FALSE(pool.IsLoaded(4, nullptr));
    pool.probe.fail = true;
    // A failed synchronous request returns null and leaves no count behind, so the caller has
    // nothing to give back.
    EXPECT_EQ(pool.GetResouce(4, DataLoadType::CloneData, false, nullptr), nullptr);
    EXPECT_EQ(Count(4), 0);
}

TEST_F(BasePool, AsynchronousGetsCompleteInTheNextLogic) {
    CBaseResouce* clone = pool.GetResouce(1, DataLoadType::CloneData, true, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->GetAsynLoadFlag());
    EXPECT_FALSE(clone->GetLoadedFlag());
    // One entry, although the prototype has to be loaded as well; it completes along with the
    // clone below.
    EXPECT_EQ(pool.GetPendingCount(), 1);
    LoadOnOtherThread();
    EXPECT_TRUE(clone->GetLoadedFlag());
    EXPECT_FALSE(clone->GetCompleteFlag());
    pool.Logic(0.0f);
    EXPECT_TRUE(clone->GetCompleteFlag());
    EXPECT_TRUE(Prototype(1)->GetCompleteFlag());

    // With the prototype complete, an asynchronous request needs no loading thread.
    CBaseResouce* ready = pool.GetResouce(1, DataLoadType::CloneData, true, nullptr);
    EXPECT_TRUE(ready->GetCompleteFlag());
    EXPECT_FALSE(ready->GetAsynLoadFlag());
    EXPECT_EQ(pool.GetPendingCount(), 0);
    pool.Put(clone);
    pool.Put(ready);
    EXPECT_EQ(Count(1), 0);
}

TEST_F(BasePool, ClonesGivenBackInFlight) {
    // Given back while queued: destroyed at once, never loaded.
    CBaseResouce* queued = pool.GetResouce(2, DataLoadType::CloneData, true, nullptr);
    pool.Put(queued);
    EXPECT_EQ(pool.probe.destroyed, 1);
    EXPECT_EQ(pool.GetPendingCount(), 0);
    EXPECT_EQ(Count(2), 0);
    LoadOnOtherThread();
    EXPECT_EQ(pool.probe.cloneLoads, 0);

    // Given back while loading: destroyed by the Logic after the load, and counted back then.
    CBaseResouce* loading = pool.GetResouce(2, DataLoadType::CloneData, true, nullptr);
    pool.probe.hold = true;
    pool.probe.inLoad = false;
    std::thread loader([this] { pool.ProcessPending(); });
    // Waiting for inLoad makes sure the Put lands during a load and not while the clone is still
    // queued.
    while (!pool.probe.inLoad.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.Put(loading);
    // The loading thread may still be using the clone, so the Put neither destroys it nor lowers
    // the count; the one destruction so far is the queued clone's.
    EXPECT_EQ(Count(2), 1);
    EXPECT_EQ(pool.probe.destroyed, 1);
    // Must come before the join, since the loader stays inside Load while hold is set.
    pool.probe.hold = false;
    loader.join();
    pool.Logic(0.0f);
    EXPECT_EQ(pool.probe.destroyed, 2);
    EXPECT_EQ(Count(2), 0);
    EXPECT_TRUE(pool.FindMember(2)->bReleasing);
}

TEST_F(BasePool, PrototypeGivenBackBeforeCompletionCountsEveryHolder) {
    // Two asynchronous holders of the prototype give it back before it completes: both counts
    // come back, and the release starts.
    CBaseResouce* a = pool.GetResouce(1, DataLoadType::PreLoadData, true, nullptr);
    CBaseResouce* b = pool.GetResouce(1, DataLoadType::PreLoadData, true, nullptr);
    ASSERT_EQ(a, b);
    EXPECT_EQ(Count(1), 2);
    pool.Put(a);
    pool.Put(b);
    // Both Puts are only noted on the object; the Logic after the load settles them together,
    // taking the count from 2 to 0.
    EXPECT_EQ(Count(1), 2);
    EXPECT_TRUE(a->HasFlag(RESFLAG_RELEASED));
    LoadOnOtherThread();
    pool.Logic(0.0f);
    EXPECT_EQ(Count(1), 0);
    EXPECT_FALSE(a->HasFlag(RESFLAG_RELEASED));
    EXPECT_TRUE(pool.FindMember(1)->bReleasing);
    EXPECT_EQ(pool.probe.prototypeLoads, 1);

    // A failed asynchronous load: the holder still gives its count back.
    pool.probe.fail = true;
    // The failure is not known yet when an asynchronous request returns, so the caller gets a
    // pointer and a count and must Put it, unlike after a failed synchronous request.
    CBaseResouce* failed = pool.GetResouce(2, DataLoadType::PreLoadData, true, nullptr);
    LoadOnOtherThread();
    pool.Logic(0.0f);
    EXPECT_FALSE(failed->GetCompleteFlag());
    EXPECT_EQ(Count(2), 1);
    pool.Put(failed);
    EXPECT_EQ(Count(2), 0);
    // A Put beyond the count changes nothing.
    pool.Put(failed);
    EXPECT_EQ(Count(2), 0);
}

TEST_F(BasePool, HoldersOfAReleasedPoolNeverReachTheNextGeneration) {
    CBaseResouce* prototype = pool.GetResouce(1, DataLoadType::PreLoadData, false, nullptr);
    CBaseResouce* shared = pool.GetResouce(1, DataLoadType::ShareData, false, nullptr);
    CBaseResouce* queued = pool.GetResouce(2, DataLoadType::CloneData, true, nullptr);
    const int generation = pool.GetGeneration();
    pool.ReleaseAll();
    EXPECT_EQ(pool.GetGeneration(), generation + 1);
    EXPECT_EQ(pool.GetMemberCount(), 0);
    EXPECT_EQ(pool.GetPendingCount(), 0);
    // One for each object still held outside: the prototype, the shared clone and the queued
    // clone. They stay valid until the three Puts below bring this to 0.
    EXPECT_EQ(pool.GetRetiredCount(), 3);
    // Unloaded and detached: the shared clone no longer points at its prototype.
    EXPECT_EQ(shared->GetPrototype(), nullptr);
    EXPECT_FALSE(shared->GetCompleteFlag());
    EXPECT_FALSE(prototype->GetLoadedFlag());

    ASSERT_TRUE(pool.LoadAll(2));
    CBaseResouce* fresh = pool.GetResouce(1, DataLoadType::PreLoadData, false, nullptr);
    EXPECT_EQ(Count(1), 1);
    pool.Put(prototype);
    pool.Put(shared);
    pool.Put(queued);
    // The old prototype and the shared clone carry id 1 too, yet their Puts must not touch the
    // count that belongs to fresh.
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(pool.GetRetiredCount(), 0);
    EXPECT_TRUE(fresh->GetCompleteFlag());
    pool.Put(fresh);
    EXPECT_EQ(Count(1), 0);
}

TEST_F(BasePool, LoadAllRefusesAFailingRecordAndKeepsTheFirstOfAnId) {
    Catalogue(2, {PathRecord(5, "five"), PathRecord(6, "refused")});
    LoadCatalogues();
    CountingPool refused;
    EXPECT_FALSE(refused.LoadAll(2));
    // One bad record fails the whole load: id 5, good in itself, is not kept either.
    EXPECT_EQ(refused.GetMemberCount(), 0);
    EXPECT_EQ(refused.probe.prototypeLoads, 0);

    Catalogue(2, {PathRecord(5, "five"), PathRecord(7, "seven")});
    LoadCatalogues();
    CountingPool more;
    ASSERT_TRUE(more.LoadAll(2));
    EXPECT_EQ(more.GetMemberCount(), 2);
    // LoadNew adds only ids not pooled yet.
    Catalogue(2, {PathRecord(5, "five"), PathRecord(8, "eight")});
    LoadCatalogues();
    EXPECT_TRUE(more.LoadNew(2));
    // Id 5 is already there and 8 is new, so 2 + 1 = 3; id 7 stays although the new catalogue
    // lacks it.
    EXPECT_EQ(more.GetMemberCount(), 3);
}

// The loading thread loads queued objects while the main thread gets, gives back, completes and
// releases: no prototype is ever loaded twice at once or twice without an unload between, and
// every count comes back.
TEST_F(BasePool, ResourcePoolStress) {
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            if (pool.GetPendingCount() > 0)
                pool.ProcessPending();
            std::this_thread::yield();
        }
    });
    // A fixed seed repeats the same choices on each run; how the two threads interleave still
    // varies.
    std::mt19937 random(7);
    std::vector<CBaseResouce*> held;
    for (int step = 0; step < 20000; ++step) {
        // Of ten values, 0 to 2 request asynchronously, 3 synchronously, 4 to 7 give one back, and
        // 8 and 9 run Logic. A give-back with nothing held falls through to Logic as well.
        const int action = static_cast<int>(random() % 10);
        const int id = 1 + static_cast<int>(random() % 4);
        if (action < 4) {
            const int type = 1 + static_cast<int>(random() % 3);
            if (CBaseResouce* r = pool.GetResouce(id, type, action < 3, nullptr))
                held.push_back(r);
        } else if (action < 8 && !held.empty()) {
            const size_t at = random() % held.size();
            pool.Put(held[at]);
            held.erase(held.begin() + static_cast<long>(at));
        } else {
            pool.Logic(0.7f);
        }
    }
    for (CBaseResouce* r : held)
        pool.Put(r);
    // The queue has to drain while the loader still runs; stopping it first could leave entries
    // behind.
    while (pool.GetPendingCount() > 0)
        std::this_thread::yield();
    stop = true;
    loader.join();
    pool.ProcessPending();
    // Settles Puts that arrived during a load; before this their counts may still be outstanding.
    pool.Logic(0.0f);
    EXPECT_EQ(pool.probe.overlaps, 0);
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Count(id), 0);
        EXPECT_TRUE(pool.FindMember(id)->setClones.empty());
    }
    int loaded = 0;
    for (int id = 1; id <= 4; ++id)
        loaded += Prototype(id)->GetLoadedFlag() ? 1 : 0;
    // Prototypes whose minute has not run out may still be loaded, so the difference is compared
    // with the number loaded, not with 0: 9 loads and 7 unloads must leave exactly 2.
    EXPECT_EQ(pool.probe.prototypeLoads - pool.probe.prototypeUnloads, loaded);
}

}  // namespace
