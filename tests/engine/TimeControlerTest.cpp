/*
 * Drives the process-wide table of time controllers: slots are created and deleted by index,
 * bindings attach a bone-group clip or a mesh parameter to a slot, and LoopTime advances the
 * bindings of the playing slots. The fixture's Create records each index so that TearDown can
 * empty the table again, which the tests depend on when they expect the first slot to be 0.
 * Results are read back through GetBoneFrame for bone groups and through SceneContent() for mesh
 * parameters.
 */
#include "engine/TimeControler.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "support/BonWriters.h"
#include "support/FakeSceneTimeTargets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace D3D_Engine;

// The table is process-wide: every test deletes what it created.
class TimeControlerTest : public ::testing::Test {
protected:
    void SetUp() override { scenefake::ResetTimeTargets(); }
    void TearDown() override {
        // An index may be listed twice, or already deleted by the test itself; deleting a free
        // slot just returns 0, so the repeats do no harm.
        for (UINT index : created)
            DeleteTimeControler(index);
        scenefake::ResetTimeTargets();
    }
    // Tests that call CreateTimeControler directly must delete the slot themselves or know that
    // its index is already listed here.
    UINT Create(int mode, float rate) {
        const UINT index = CreateTimeControler(mode, rate);
        created.push_back(index);
        return index;
    }
    std::vector<UINT> created;
    // A one-bone group of 1000 frames (so that no step wraps) with `instances` instances.
    static bonwrite::Group OneBone() {
        bonwrite::Group g;
        g.name = "g";
        g.flags = kBonExtended;
        g.frameCount = 1000;
        bonwrite::Bone b;
        b.name = "b";
        for (int k = 0; k < 1000; ++k)
            bonwrite::PushTranslation(b.frames, static_cast<float>(k), 0, 0);
        g.bones = {b};
        return g;
    }
    // The clip number of a binding and the first argument of GetBoneFrame both select an instance,
    // so a test that binds clip 3 needs at least four instances.
    static std::unique_ptr<CBoneGroup> Group(int instances) {
        const std::string bytes = bonwrite::File({OneBone()});
        BonGroupRecord record;
        std::string error;
        ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &error);
        auto group = CBoneGroup::FromRecord(record, L"g.bon");
        for (int i = 0; i < instances; ++i)
            group->CreateInstance();
        return group;
    }
    // Never dereferenced: the double keys mesh parameters by pointer.
    int meshStorage[2] = {};
    CMesh* MeshA() { return reinterpret_cast<CMesh*>(&meshStorage[0]); }
    CMesh* MeshB() { return reinterpret_cast<CMesh*>(&meshStorage[1]); }
};

TEST_F(TimeControlerTest, IndexesAreReusedLowestFirst) {
    const UINT first = Create(1, 30.0f);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Create(0, 1.0f), 1u);
    EXPECT_EQ(Create(0, 1.0f), 2u);
    EXPECT_EQ(DeleteTimeControler(0), 1);
    EXPECT_EQ(DeleteTimeControler(0), 0);  // already free
    // Slots 1 and 2 are still live, so the freed 0 is taken before a new slot 3.
    EXPECT_EQ(Create(0, 2.0f), 0u);
    // Start values that differ from the expected 0 and 2.0 show that the call really writes both
    // outputs.
    int mode = -1;
    float rate = -1;
    EXPECT_EQ(GetTimeControler(0, &mode, &rate), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(rate, 2.0f);
    EXPECT_EQ(GetTimeControler(0, nullptr, nullptr), 1);
}

// Across the growth of the table and many deletes in scattered order, every create takes the
// lowest free slot, and a table with no free slot appends one.
TEST_F(TimeControlerTest, CreatesTakeTheLowestFreeSlotAtAnySize) {
    const UINT count = 300;
    for (UINT i = 0; i < count; ++i)
        ASSERT_EQ(Create(0, static_cast<float>(i)), i);
    // Mirrors which slots are in use, as the reference the table's answers are compared with.
    std::vector<bool> live(count, true);
    // Deleted in an order unrelated to the indexes (a stride coprime with the count).
    for (UINT k = 0; k < count / 2; ++k) {
        // 7 and 300 share no factor, so the 150 indexes are all different (3, 10, ... 297, then 4)
        // and each delete must find a live slot.
        const UINT index = (k * 7 + 3) % count;
        ASSERT_EQ(DeleteTimeControler(index), 1);
        live[index] = false;
    }
    // Gives count when the mirror is full, which is what ends the loop below.
    auto lowestFree = [&] {
        UINT lowest = 0;
        while (lowest < count && live[lowest])
            ++lowest;
        return lowest;
    };
    // Each round fills one slot and frees at most one. From round 300 on nothing is freed, so the
    // loop must end.
    for (UINT k = 0; lowestFree() < count; ++k) {
        // Created directly, not through Create: the index is below count here and so already
        // listed for TearDown.
        const UINT index = CreateTimeControler(1, 1.0f);
        // Must be compared before the mirror marks the slot as live. Slots 0 to 2 were never
        // deleted, so the first create gives 3.
        ASSERT_EQ(index, lowestFree()) << "create " << k;
        live[index] = true;
        // Every other round a controller goes again, so that deletes and creates interleave.
        const UINT again = (index * 13 + 1) % count;
        if (k % 2 == 1 && k < count && live[again]) {
            ASSERT_EQ(DeleteTimeControler(again), 1);
            live[again] = false;
        }
    }
    // No free slot left: slots are appended.
    EXPECT_EQ(Create(0, 1.0f), count);
    EXPECT_EQ(Create(0, 1.0f), count + 1);
}

TEST_F(TimeControlerTest, BadIndexesReturnZero) {
    const UINT index = Create(1, 1.0f);
    // No other controller is live, so this index names none, whether or not the table reaches that
    // far.
    const UINT bad = index + 100;
    auto owner = Group(1);
    CBoneGroup& group = *owner;
    EXPECT_EQ(SetTimeControler(bad, 0, 1), 0);
    EXPECT_EQ(GetTimeControler(bad, nullptr, nullptr), 0);
    EXPECT_EQ(DeleteTimeControler(bad), 0);
    EXPECT_EQ(PlayTimeControler(bad, 0), 0);
    EXPECT_EQ(BindTimeControler(bad, &group, 0u), 0);
    EXPECT_EQ(BindTimeControler(bad, MeshA(), 1u), 0);
    // Binding a bare number attaches nothing, yet the index is still checked.
    EXPECT_EQ(BindTimeControler(bad, 1.5f), 0);
    // This is the value the threaded test treats as a failed create; using it as an index is
    // refused as well.
    EXPECT_EQ(BindTimeControler(0xFFFFFFFFu, 1.5f), 0);
}

TEST_F(TimeControlerTest, StepPerModeReachesEveryBinding) {
    struct Case {
        int mode;
        float rate;
        float step;
    };
    // With 0.5 s elapsed, mode 1 steps by rate times time (30 * 0.5 = 15), mode 0 by the rate
    // alone (2.5), and the modes 2 and -1 not at all.
    const Case cases[] = {{1, 30.0f, 15.0f}, {0, 2.5f, 2.5f}, {2, 30.0f, 0.0f}, {-1, 30.0f, 0.0f}};
    for (const Case& c : cases) {
        scenefake::ResetTimeTargets();
        const UINT index = Create(c.mode, c.rate);
        auto group = Group(4);
        ASSERT_EQ(BindTimeControler(index, group.get(), 3u), 1);
        ASSERT_EQ(BindTimeControler(index, MeshA(), 7u), 1);
        // Starting from 1 shows that the step is added to the parameter, not stored over it: mode
        // 1 ends at 16.
        SceneContent().SetMeshParam(MeshA(), 7, 1.0f);
        LoopTime(0.5f);
        EXPECT_FLOAT_EQ(group->GetBoneFrame(3, 0, 0), c.step) << "mode " << c.mode;
        // Clip 2 belongs to the same group but was not bound, so it must stay at frame 0.
        EXPECT_FLOAT_EQ(group->GetBoneFrame(2, 0, 0), 0.0f);
        EXPECT_FLOAT_EQ(SceneContent().GetMeshParam(MeshA(), 7), 1.0f + c.step);
        EXPECT_FLOAT_EQ(GetLoopTime(), 0.5f);
        // Deleted while the group still exists, so the next round's LoopTime steps only that
        // round's controller.
        DeleteTimeControler(index);
    }
}

TEST_F(TimeControlerTest, PausedControllersLeaveTheirBindingsAlone) {
    const UINT index = Create(0, 1.0f);
    ASSERT_EQ(BindTimeControler(index, MeshA(), 2u), 1);
    EXPECT_EQ(PlayTimeControler(index, 0), 1);
    LoopTime(1.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshA(), 2), 0.0f);
    // Only the low byte of the active word counts.
    EXPECT_EQ(PlayTimeControler(index, 0x100), 1);
    LoopTime(1.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshA(), 2), 0.0f);
    // The result is exactly one step of 4, so the two paused calls left nothing to catch up on.
    EXPECT_EQ(SetTimeControler(index, 0, 4.0f), 1);  // plays again
    LoopTime(1.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshA(), 2), 4.0f);
}

TEST_F(TimeControlerTest, BindingTwiceUnbinds) {
    const UINT index = Create(0, 1.0f);
    auto owner = Group(2);
    CBoneGroup& group = *owner;
    EXPECT_EQ(BindTimeControler(index, MeshA(), 1u), 1);
    EXPECT_EQ(BindTimeControler(index, MeshA(), 1u), 1);
    // Both calls return 1, whether they bind or unbind; only the count tells them apart.
    EXPECT_EQ(GetTimeControlerBindingCount(index), 0u);

    // Removal moves the last binding into the gap; the others still advance.
    BindTimeControler(index, MeshA(), 1u);
    BindTimeControler(index, MeshB(), 1u);
    BindTimeControler(index, &group, 0u);
    BindTimeControler(index, MeshA(), 2u);
    EXPECT_EQ(GetTimeControlerBindingCount(index), 4u);
    BindTimeControler(index, MeshA(), 1u);
    EXPECT_EQ(GetTimeControlerBindingCount(index), 3u);
    // Zero elapsed time still moves mode 0 by its full rate, here 1.
    LoopTime(0.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshA(), 1), 0.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshB(), 1), 1.0f);
    EXPECT_EQ(SceneContent().GetMeshParam(MeshA(), 2), 1.0f);
    EXPECT_FLOAT_EQ(group.GetBoneFrame(0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(group.GetBoneFrame(1, 0, 0), 0.0f);
    // A different clip of the same group is a different binding.
    BindTimeControler(index, &group, 1u);
    EXPECT_EQ(GetTimeControlerBindingCount(index), 4u);
    // The casts choose the overload; a plain null pointer would be ambiguous.
    EXPECT_EQ(BindTimeControler(index, static_cast<CBoneGroup*>(nullptr), 0u), 0);
    EXPECT_EQ(BindTimeControler(index, static_cast<CMesh*>(nullptr), 0u), 0);
}

TEST_F(TimeControlerTest, HandlesNameTheirGroupAndClip) {
    const UINT index = Create(0, 2.0f);
    testsupport::TempDir dir;
    dir.write("g.bon", bonwrite::File({OneBone()}));
    SetBundleDirectory(dir.path().c_str());
    const int pool = AcquireBoneAnimation(L"g.bon", "g");
    SetBundleDirectory(nullptr);
    ASSERT_GE(pool, 0);
    CBoneGroup& group = *GetBoneAnimationByIndex(static_cast<UINT>(pool));
    // Seven instances make clip 6, named by the handle below, the last valid one.
    for (int i = 0; i < 7; ++i)
        group.CreateInstance();
    TBoneGroupHandle handle{pool, 6};
    EXPECT_EQ(BindTimeControler(index, &handle), 1);
    // Each handle breaks one rule: a negative group index, a pool index without a group, and a
    // negative clip.
    TBoneGroupHandle noGroup{-1, 6}, unknownGroup{pool + 9, 6}, noClip{pool, -1};
    EXPECT_EQ(BindTimeControler(index, &noGroup), 0);
    EXPECT_EQ(BindTimeControler(index, &unknownGroup), 0);
    EXPECT_EQ(BindTimeControler(index, &noClip), 0);
    EXPECT_EQ(BindTimeControler(index, static_cast<TBoneGroupHandle*>(nullptr)), 0);
    LoopTime(0.1f);
    EXPECT_FLOAT_EQ(group.GetBoneFrame(6, 0, 0), 2.0f);  // mode 0 steps by its rate
    EXPECT_FLOAT_EQ(group.GetBoneFrame(5, 0, 0), 0.0f);
    // The handle binding and the direct binding are the same thing.
    EXPECT_EQ(BindTimeControler(index, &group, 6u), 1);
    EXPECT_EQ(GetTimeControlerBindingCount(index), 0u);
    EXPECT_EQ(ReleaseBoneAnimation(static_cast<UINT>(pool)), 1);
}

TEST_F(TimeControlerTest, BareNumbersBindNothing) {
    const UINT index = Create(1, 30.0f);
    float number = 3.0f;
    // The 1 only says that the controller exists; the count stays 0.
    EXPECT_EQ(BindTimeControler(index, number), 1);
    EXPECT_EQ(GetTimeControlerBindingCount(index), 0u);
    LoopTime(1.0f);
    EXPECT_EQ(number, 3.0f);
}

TEST_F(TimeControlerTest, LoopTimeIsKeptWithoutControllers) {
    LoopTime(0.25f);
    EXPECT_EQ(GetLoopTime(), 0.25f);
    LoopTime();  // the stopwatch's seconds: some non-negative time
    EXPECT_GE(GetLoopTime(), 0.0f);
}

TEST_F(TimeControlerTest, TableSurvivesConcurrentUse) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Workers count
        // failures in an atomic, and the main thread asserts on it after the joins.
        threads.emplace_back([&failures, this, t] {
            CMesh* mesh = reinterpret_cast<CMesh*>(&meshStorage[t % 2]);
            for (int i = 0; i < 200; ++i) {
                const UINT index = CreateTimeControler(0, 1.0f);
                if (index == 0xFFFFFFFFu) {
                    ++failures;
                    continue;
                }
                // The delete comes last in the chain: if an earlier call fails, the slot stays
                // live.
                if (BindTimeControler(index, 1.0f) != 1 || SetTimeControler(index, 0, 2.0f) != 1 ||
                    GetTimeControlerBindingCount(index) != 0 || DeleteTimeControler(index) != 1)
                    ++failures;
                (void)mesh;
            }
        });
    }
    // Steps the table from this thread while the workers create, change and delete slots.
    for (int i = 0; i < 100; ++i)
        LoopTime(0.01f);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Checked after the joins, when no worker can hold a slot; a leaked slot 0 would push this
    // create to a higher index.
    EXPECT_EQ(Create(0, 1.0f), 0u);  // everything was freed again
}

}  // namespace
