/*
 * Checks a self-registering singleton template through small subclasses: an accessor creates the
 * instance when given a nonzero flag, creation and release print one line with the type name, and
 * the registry lists an object just while it lives. Instances are process-wide, so a test that
 * creates one destroys it before it ends; otherwise a later test would find it already built and
 * miss the creation line it expects. The spin lock is tested by itself, with a plain counter as
 * witness.
 */
#include "foundation/Singleton.h"
#include "foundation/SpinLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class CGameManager : public SingletonT<CGameManager, true> {
public:
    static CGameManager* GetGameManager(int create) { return GetSingleton(create); }
};

class CTestAlpha : public SingletonT<CTestAlpha, false> {
public:
    static CTestAlpha* GetTestAlpha(int create) { return GetSingleton(create); }
};

class CTestBeta : public SingletonT<CTestBeta, false> {
public:
    static CTestBeta* GetTestBeta(int create) { return GetSingleton(create); }
};

namespace {

// Compares addresses in a snapshot and never dereferences s, so it can be asked about an object
// that is already gone.
bool Registered(ISingleton* s) {
    auto list = ISingleton::GetRegistrySnapshot();
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

TEST(Singleton, AccessorCreatesOnceAndPrintsItsTypeName) {
    EXPECT_EQ(CGameManager::GetGameManager(0), nullptr);  // creates nothing
    // The registry is keyed by the mangled type name, in which the length precedes the identifier:
    // CGameManager has 12 letters, hence 12CGameManager.
    EXPECT_EQ(ISingleton::FindByTypeName("12CGameManager"), nullptr);

    testing::internal::CaptureStdout();
    CGameManager* gm = CGameManager::GetGameManager(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Singleton created:12CGameManager\n");
    ASSERT_NE(gm, nullptr);
    EXPECT_STREQ(gm->GetTypeName(), "12CGameManager");
    EXPECT_EQ(CGameManager::GetGameManager(1), gm);
    // Once an instance lives, the flag no longer matters: 0 and 1 return the same pointer.
    EXPECT_EQ(CGameManager::GetGameManager(0), gm);

    testing::internal::CaptureStdout();
    gm->ReleaseInstance();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Singleton release:12CGameManager\n");
    EXPECT_EQ(CGameManager::GetGameManager(0), nullptr);
    EXPECT_EQ(ISingleton::FindByTypeName("12CGameManager"), nullptr);
}

TEST(Singleton, ReleaseAndDirectDeletePrintOneLineAndUnregister) {
    struct Case {
        const char* name;
        bool direct;
    } cases[] = {{"ReleaseInstance", false}, {"delete", true}};
    // Both ways of ending the object run on one type in turn, so the second round also shows that
    // a new instance can be built after a release.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        CTestAlpha* a = CTestAlpha::GetTestAlpha(1);
        // Drops the creation line, so that the next capture holds the release line alone.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(Registered(a));
        testing::internal::CaptureStdout();
        if (c.direct)
            delete a;
        else
            a->ReleaseInstance();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Singleton release:10CTestAlpha\n");
        EXPECT_FALSE(Registered(a));
        EXPECT_EQ(CTestAlpha::GetTestAlpha(0), nullptr);
    }
}

TEST(Singleton, RegistryFindsEachByItsOwnName) {
    testing::internal::CaptureStdout();
    CTestAlpha* a = CTestAlpha::GetTestAlpha(1);
    CTestBeta* b = CTestBeta::GetTestBeta(1);
    EXPECT_EQ(ISingleton::FindByTypeName("10CTestAlpha"), a);
    EXPECT_EQ(ISingleton::FindByTypeName("9CTestBeta"), b);
    // The lookup needs the whole mangled name; without the length prefix 9 it finds nothing.
    EXPECT_EQ(ISingleton::FindByTypeName("CTestBeta"), nullptr);
    EXPECT_EQ(ISingleton::FindByTypeName(nullptr), nullptr);
    delete a;
    delete b;
    testing::internal::GetCapturedStdout();
}

TEST(Singleton, ConcurrentFirstAccessBuildsOneInstance) {
    testing::internal::CaptureStdout();
    std::atomic<bool> go{false};
    std::vector<CTestBeta*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Holds the threads back until the others have been started too, so that their first
            // calls overlap instead of running one after another.
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes its own element of a vector sized beforehand, so the writes need
            // no lock, and the joins make them visible to the main thread.
            seen[i] = CTestBeta::GetTestBeta(1);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    std::string out = testing::internal::GetCapturedStdout();
    for (CTestBeta* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(out, "Singleton created:9CTestBeta\n");
    testing::internal::CaptureStdout();
    seen[0]->ReleaseInstance();
    testing::internal::GetCapturedStdout();
}

TEST(SpinLock, GuardsACounterAcrossThreads) {
    CSpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.Lock();
                // A plain long on purpose: 4 threads with 20000 rounds each reach 80000 only if
                // the lock lets no increment get lost.
                ++counter;
                lock.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}
