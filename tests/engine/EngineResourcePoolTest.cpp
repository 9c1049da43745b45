// The engine's reference-counted resource pools: bone groups are the scene content's real ones, read
// from small BON files in the bundle; the other payloads come from the scene-content test doubles.
#include "engine/EngineResourcePool.h"

#include "d3d9/D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/Mesh.h"
#include "engine/audio/Ogg.h"
#include "engine/audio/SoundOggWriter.h"
#include "engine/audio/Wave.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "support/BonWriters.h"
#include "support/FakeSceneContent.h"
#include "support/ImageWriters.h"
#include "support/SoundWriters.h"
#include "support/TempDir.h"
#include "support/TextureDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace D3D_Engine;
using namespace testsupport;

namespace {

// Spins until some thread holds the pool lock: one that waits with the lock held (a last release
// waiting for the holder of a record's busy flag) is seen whichever cores the threads share.
void WaitForLockHolder(const TResourcePool& pool) {
    while (pool.iLock.load() == 0)
        std::this_thread::yield();
}

// What a loader's hook calls once a second requester of its key has been started: returns once the pool's
// lock has been taken twice since the hook began, so that requester has found the loading slot and come back
// for it (nothing else takes the lock in these tests, and a requester cannot get past a loading slot of its
// key). Such a requester takes and leaves the lock once a pass, which a thread sharing its core never sees
// held: the passes are counted instead.
class WaiterPasses {
public:
    explicit WaiterPasses(const TResourcePool& pool) : m_pool(pool), m_since(pool.uLockTakes.load()) {}
    void Wait() const {
        while (m_pool.uLockTakes.load() - m_since < 2)
            std::this_thread::yield();
    }

private:
    const TResourcePool& m_pool;
    uint32_t m_since;
};

// A BON file holding empty groups of these names.
std::string BonFile(const std::vector<std::string>& names) {
    std::vector<bonwrite::Group> groups;
    for (const std::string& name : names) {
        bonwrite::Group g;
        g.name = name;
        groups.push_back(g);
    }
    return bonwrite::File(groups);
}

class ResourcePoolTest : public ::testing::Test {
protected:
    // The bone files the tests ask for, in a bundle of their own.
    void SetUp() override {
        fakescene::Reset();
        std::vector<std::string> many;
        for (int i = 0; i < 257; ++i)
            many.push_back("g" + std::to_string(i));
        many.push_back("a");
        many.push_back("b");
        boneDir.write("data/tank.bon", BonFile({"walk", "run"}));
        boneDir.write("a.bon", BonFile(many));
        for (const char* file : {"one.dat", "two.dat", "flaky.dat"})
            boneDir.write(file, BonFile({"a", "b"}));
        SetBundleDirectory(boneDir.path().c_str());
    }
    void TearDown() override {
        ClearBoneAnimationPool(&bones);
        ClearEmitterDataPool(&emitters);
        ClearMaterialPool(&materials);
        ClearMeshDataPool(&meshes);
        ClearSoundFilePool(&sounds);
        EXPECT_EQ(fakescene::counters.liveRecords.load(), 0);
        fakescene::Reset();
        SetBundleDirectory(nullptr);
    }

    testsupport::TempDir boneDir;
    TResourcePool bones, emitters, materials, meshes, sounds;
};

TEST_F(ResourcePoolTest, OneEntryPerLowerCasedKeyFreedOnLastRelease) {
    const int a = AcquireBoneAnimation(&bones, L"Data\\Tank.BON", "Walk");
    ASSERT_GE(a, 0);
    EXPECT_EQ(AcquireBoneAnimation(&bones, L"data\\tank.bon", "WALK"), a);
    const int other = AcquireBoneAnimation(&bones, L"data\\tank.bon", "Run");
    ASSERT_GE(other, 0);
    EXPECT_NE(other, a);
    EXPECT_EQ(bones.iUsedCount, 2);

    CBoneGroup* group = GetBoneAnimationByIndex(&bones, static_cast<UINT>(a));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetFileName(), L"data\\tank.bon");  // the loader gets the lower-cased copies
    EXPECT_EQ(group->GetGroupName(), "walk");

    EXPECT_EQ(ReleaseBoneAnimation(&bones, static_cast<UINT>(a)), 1);
    EXPECT_EQ(GetBoneAnimationByIndex(&bones, static_cast<UINT>(a)), group);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, static_cast<UINT>(a)), 1);
    EXPECT_EQ(GetBoneAnimationByIndex(&bones, static_cast<UINT>(a)), nullptr);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, static_cast<UINT>(a)), 0);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, 0xFFFFFFFFu), 0);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, 100000), 0);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, static_cast<UINT>(other)), 1);
    EXPECT_EQ(bones.iUsedCount, 0);
}

TEST_F(ResourcePoolTest, LongNamesAreKeptWhole) {
    // Names that agree in their first 259 bytes are still two keys.
    const std::string base(300, 'x');
    const int a = AcquireMeshData(&meshes, L"m.p3d", (base + "a").c_str(), 0);
    const int b = AcquireMeshData(&meshes, L"m.p3d", (base + "b").c_str(), 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(fakescene::MeshName(GetMeshDataByIndex(&meshes, static_cast<UINT>(b), 0)), base + "b");
    ReleaseMeshData(&meshes, static_cast<UINT>(a));
    ReleaseMeshData(&meshes, static_cast<UINT>(b));
}

TEST_F(ResourcePoolTest, FailedLoadsAreNeverHandedOut) {
    fakescene::loadHook = [](const char*, const std::wstring& path) {
        return path.find(L"missing") == std::wstring::npos;
    };
    EXPECT_EQ(AcquireBoneAnimation(&bones, L"missing.bon", "a"), -1);
    EXPECT_EQ(AcquireEmitterData(&emitters, L"missing.emt"), -1);
    EXPECT_EQ(AcquireMaterial(&materials, L"missing.p3d", "m", 0), -1);
    EXPECT_EQ(AcquireMeshData(&meshes, L"missing.p3d", "m", 0), -1);
    // A second request tries again instead of finding the failed slot.
    EXPECT_EQ(AcquireBoneAnimation(&bones, L"missing.bon", "a"), -1);
    boneDir.write("late.bon", BonFile({"a"}));
    const int late = AcquireBoneAnimation(&bones, L"late.bon", "a");
    EXPECT_EQ(late, 0);
    ReleaseBoneAnimation(&bones, static_cast<UINT>(late));
    for (TResourcePool* pool : {&bones, &emitters, &materials, &meshes})
        EXPECT_EQ(pool->iUsedCount, 0);
    // Null keys are refused without a load.
    EXPECT_EQ(AcquireBoneAnimation(&bones, nullptr, "a"), -1);
    EXPECT_EQ(AcquireMaterial(&materials, L"a.p3d", nullptr, 0), -1);
    EXPECT_EQ(AcquireMeshData(&meshes, nullptr, "m", 0), -1);
    // The freed slot is reused by the next good load.
    EXPECT_EQ(AcquireBoneAnimation(&bones, L"a.bon", "a"), 0);
    ReleaseBoneAnimation(&bones, 0);
}

TEST_F(ResourcePoolTest, EmitterDefinitionsByFileAndDefaultsAlwaysNew) {
    const int a = AcquireEmitterData(&emitters, L"FX\\Fire.EMT");
    EXPECT_EQ(AcquireEmitterData(&emitters, L"fx\\fire.emt"), a);
    EXPECT_EQ(GetEmitterDataByIndex(&emitters, static_cast<UINT>(a))->path, L"fx\\fire.emt");

    const int d1 = AcquireEmitterData(&emitters, L"");
    const int d2 = AcquireEmitterData(&emitters, nullptr);
    ASSERT_GE(d1, 0);
    ASSERT_GE(d2, 0);
    EXPECT_NE(d1, d2);
    EXPECT_NE(d1, a);
    EXPECT_TRUE(GetEmitterDataByIndex(&emitters, static_cast<UINT>(d1))->isDefault);
    EXPECT_EQ(fakescene::counters.emitterDefaults.load(), 2);
    EXPECT_EQ(fakescene::counters.emitterLoads.load(), 1);

    EXPECT_EQ(AddRefEmitterData(&emitters, static_cast<UINT>(d1)), d1);
    EXPECT_EQ(AddRefEmitterData(&emitters, 300), -1);
    EXPECT_EQ(AddRefEmitterData(&emitters, 0xFFFFFFFFu), -1);
    EXPECT_EQ(ReleaseEmitterData(&emitters, static_cast<UINT>(d1)), 1);
    EXPECT_NE(GetEmitterDataByIndex(&emitters, static_cast<UINT>(d1)), nullptr);
    EXPECT_EQ(ReleaseEmitterData(&emitters, static_cast<UINT>(d1)), 1);
    EXPECT_EQ(GetEmitterDataByIndex(&emitters, static_cast<UINT>(d1)), nullptr);
    EXPECT_EQ(AddRefEmitterData(&emitters, static_cast<UINT>(d1)), -1);
    ReleaseEmitterData(&emitters, static_cast<UINT>(d2));
    ReleaseEmitterData(&emitters, static_cast<UINT>(a));
    ReleaseEmitterData(&emitters, static_cast<UINT>(a));
    EXPECT_EQ(emitters.iUsedCount, 0);
}

TEST_F(ResourcePoolTest, MaterialsShareOneKeySpaceAndBuildShadersOnce) {
    const int a = AcquireMaterial(&materials, L"Model\\Tank.P3D", "Body", 0);
    ASSERT_GE(a, 0);
    MATERIAL* material = GetMaterialByIndex(&materials, static_cast<UINT>(a), 0);
    // The material loaders see the caller's own spelling; the pool writes slot and id.
    EXPECT_STREQ(material->lpName, "Body");
    EXPECT_EQ(material->iIndex, a);
    EXPECT_EQ(material->iId, 0);
    EXPECT_EQ(material->bBuilt.load(), 0);

    // The mesh of the same name shares the slot.
    EXPECT_EQ(AcquireMeshMaterial(&materials, L"model\\tank.p3d", "BODY", 0), a);
    EXPECT_EQ(fakescene::counters.meshMaterialLoads.load(), 0);

    EXPECT_EQ(AddRefMaterial(&materials, static_cast<UINT>(a), POOLFLAG_BUILD_SHADERS), a);
    EXPECT_EQ(material->bBuilt.load(), 1);
    EXPECT_EQ(material->dwBuildFlags, POOLFLAG_BUILD_SHADERS);
    // Built once: later requests find it built and keep the first build's flags.
    EXPECT_EQ(AddRefMaterial(&materials, static_cast<UINT>(a), POOLFLAG_BUILD_SHADERS | 0x20000000), a);
    EXPECT_EQ(AcquireMaterial(&materials, L"model\\tank.p3d", "body", POOLFLAG_BUILD_SHADERS | 0x20000000), a);
    EXPECT_EQ(material->dwBuildFlags, POOLFLAG_BUILD_SHADERS);

    // A load with the flag is built before it is handed out.
    const int b = AcquireMeshMaterial(&materials, L"model\\tank.p3d", "Turret", POOLFLAG_BUILD_SHADERS | 0x800000);
    ASSERT_GE(b, 0);
    EXPECT_EQ(GetMaterialByIndex(&materials, static_cast<UINT>(b), 0)->bBuilt.load(), 1);
    EXPECT_EQ(GetMaterialByIndex(&materials, static_cast<UINT>(b), 0)->dwBuildFlags, POOLFLAG_BUILD_SHADERS | 0x800000);
    EXPECT_EQ(fakescene::counters.meshMaterialLoads.load(), 1);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ReleaseMaterial(&materials, static_cast<UINT>(a)), 1);
    EXPECT_EQ(GetMaterialByIndex(&materials, static_cast<UINT>(a), 0), nullptr);
    // Slots are reused, ids are not.
    const int c = AcquireMaterial(&materials, L"x.p3d", "c", 0);
    EXPECT_EQ(c, a);
    EXPECT_EQ(GetMaterialByIndex(&materials, static_cast<UINT>(c), 0)->iId, 2);
    ReleaseMaterial(&materials, static_cast<UINT>(b));
    ReleaseMaterial(&materials, static_cast<UINT>(c));
}

TEST_F(ResourcePoolTest, DuplicateMaterialMakesAPrivateCopyAndFailsWithMinusOne) {
    const int source = AcquireMaterial(&materials, L"Model\\Tank.P3D", "Body", 0);
    ASSERT_EQ(source, 0);
    const int copy = DuplicateMaterial(&materials, 0, POOLFLAG_BUILD_SHADERS);
    ASSERT_GT(copy, 0);
    MATERIAL* duplicate = GetMaterialByIndex(&materials, static_cast<UINT>(copy), 0);
    EXPECT_STREQ(duplicate->lpName, "body_duplicate");
    EXPECT_EQ(duplicate->iIndex, copy);
    EXPECT_EQ(duplicate->bBuilt.load(), 1);
    // The copy's key is the lower-cased "<key>_Duplicate" pair; the source keeps its one reference.
    EXPECT_EQ(AcquireMaterial(&materials, L"model\\tank.p3d_duplicate", "BODY_DUPLICATE", 0), copy);
    EXPECT_EQ(ReleaseMaterial(&materials, 0), 1);
    EXPECT_EQ(GetMaterialByIndex(&materials, 0, 0), nullptr);

    // 0 is a valid slot, so failures are -1: an empty slot, one beyond the capacity, -1.
    for (UINT bad : {0u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(DuplicateMaterial(&materials, bad, 0), -1) << bad;
    // A failed copy frees its slot.
    fakescene::loadHook = [](const char* what, const std::wstring&) { return std::string(what) != "clone"; };
    const int used = materials.iUsedCount;
    EXPECT_EQ(DuplicateMaterial(&materials, static_cast<UINT>(copy), 0), -1);
    EXPECT_EQ(materials.iUsedCount, used);
    ReleaseMaterial(&materials, static_cast<UINT>(copy));
    ReleaseMaterial(&materials, static_cast<UINT>(copy));
    EXPECT_EQ(materials.iUsedCount, 0);
}

TEST_F(ResourcePoolTest, MeshDataBuildsBuffersAndWalksOnDeviceLoss) {
    const int a = AcquireMeshData(&meshes, L"Model\\Tank.P3D", "Hull", 0);
    ASSERT_GE(a, 0);
    TMeshData* mesh = GetMeshDataByIndex(&meshes, static_cast<UINT>(a), 0);
    EXPECT_EQ(fakescene::MeshPath(mesh), L"model\\tank.p3d");
    EXPECT_EQ(fakescene::MeshName(mesh), "hull");
    EXPECT_EQ(mesh->iIndex, a);
    EXPECT_EQ(mesh->bBuilt.load(), 0);
    EXPECT_EQ(AcquireMeshData(&meshes, L"model\\tank.p3d", "hull", POOLFLAG_BUILD_BUFFERS), a);
    EXPECT_EQ(mesh->bBuilt.load(), 1);
    const int b = AcquireMeshData(&meshes, L"model\\tank.p3d", "gun", POOLFLAG_BUILD_BUFFERS);
    EXPECT_EQ(GetMeshDataByIndex(&meshes, static_cast<UINT>(b), 0)->bBuilt.load(), 1);
    EXPECT_EQ(GetMeshDataByIndex(&meshes, static_cast<UINT>(b), 0)->iId, 1);
    EXPECT_EQ(fakescene::counters.bufferBuilds.load(), 2);
    EXPECT_EQ(AddRefMeshData(&meshes, static_cast<UINT>(b), POOLFLAG_BUILD_BUFFERS), b);
    EXPECT_EQ(fakescene::counters.bufferBuilds.load(), 2);

    OnLostMeshDataPool(&meshes);
    EXPECT_EQ(fakescene::counters.meshLost.load(), 2);
    OnResetMeshDataPool(&meshes);
    EXPECT_EQ(fakescene::counters.meshReset.load(), 2);

    // The busy flag: get-by-index with lock = 1 takes it, the holder gives it back.
    TMeshData* held = GetMeshDataByIndex(&meshes, static_cast<UINT>(a), 1);
    EXPECT_EQ(held->iBusy.load(), 1);
    held->iBusy.store(0);
    ReleaseMeshData(&meshes, static_cast<UINT>(a));
    ReleaseMeshData(&meshes, static_cast<UINT>(a));
    ReleaseMeshData(&meshes, static_cast<UINT>(b));
    ReleaseMeshData(&meshes, static_cast<UINT>(b));
    EXPECT_EQ(meshes.iUsedCount, 0);
}

TEST_F(ResourcePoolTest, LastReleaseWaitsForTheHolderOfTheBusyFlag) {
    const int a = AcquireMeshData(&meshes, L"a.p3d", "m", 0);
    TMeshData* mesh = GetMeshDataByIndex(&meshes, static_cast<UINT>(a), 1);
    ASSERT_EQ(mesh->iBusy.load(), 1);
    std::atomic<int> released{-1};
    std::thread releaser([&] { released = ReleaseMeshData(&meshes, static_cast<UINT>(a)); });
    WaitForLockHolder(meshes);  // the releaser is inside; it cannot free the record while we hold it
    EXPECT_EQ(fakescene::counters.liveRecords.load(), 1);
    EXPECT_EQ(fakescene::MeshName(mesh), "m");
    mesh->iBusy.store(0);
    releaser.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(fakescene::counters.liveRecords.load(), 0);
}

TEST_F(ResourcePoolTest, GrowsBy256AndKeepsIndices) {
    std::vector<int> slots;
    for (int i = 0; i < 257; ++i)
        slots.push_back(AcquireBoneAnimation(&bones, L"a.bon", ("g" + std::to_string(i)).c_str()));
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(slots[i], i);
    EXPECT_EQ(bones.uCapacity, 512u);
    EXPECT_EQ(GetBoneAnimationByIndex(&bones, 17)->GetGroupName(), "g17");
    EXPECT_EQ(AcquireBoneAnimation(&bones, L"a.bon", "g255"), 255);
    ReleaseBoneAnimation(&bones, 255);
    for (int slot : slots)
        EXPECT_EQ(ReleaseBoneAnimation(&bones, static_cast<UINT>(slot)), 1);
    EXPECT_EQ(bones.uCapacity, 512u);  // never shrinks
}

// The pool against a plain model of its slots: a request shares the lowest live slot of its key,
// else takes the lowest empty slot (the array growing by 256 when none is left); a failed load
// takes none; a release frees the slot at the last reference. Thousands of mixed requests over
// few keys (many hits, failures beside live twins, slots freed below live ones) and over emitter
// defaults (never shared) must give the same slot, count and capacity at every step.
TEST_F(ResourcePoolTest, SlotsAndCountsFollowTheLowestSlotRuleAtAnySize) {
    fakescene::loadHook = [](const char*, const std::wstring& path) {
        return path.find(L"missing") == std::wstring::npos;
    };
    struct ModelSlot {
        std::wstring key;  // lower-cased; empty for an emitter default
        int refs = 0;
    };
    std::vector<ModelSlot> model;
    auto lowestEmpty = [&]() {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].refs == 0)
                return static_cast<int>(i);
        model.resize(model.size() + 256);
        return static_cast<int>(model.size() - 256);
    };
    auto acquire = [&](const std::wstring& key) {
        if (key.find(L"missing") != std::wstring::npos)
            return -1;
        if (!key.empty())
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].refs > 0 && model[i].key == key) {
                    ++model[i].refs;
                    return static_cast<int>(i);
                }
        const int slot = lowestEmpty();
        model[static_cast<size_t>(slot)] = ModelSlot{key, 1};
        return slot;
    };
    std::mt19937 random(11);
    const int keyCount = 700;  // beyond 256, so the array grows and keys spread over it
    for (int step = 0; step < 6000; ++step) {
        const unsigned pick = random() % 100;
        if (pick < 55) {
            const int n = static_cast<int>(random() % keyCount);
            std::wstring file = (n % 37 == 0 ? L"Missing" : L"Fx\E") + std::to_wstring(n) + L".EMT";
            if (random() % 2)
                std::transform(file.begin(), file.end(), file.begin(), ::towlower);
            std::wstring lower = file;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
            if (n % 53 == 0) {
                file.clear();  // a default: never shared
                lower.clear();
            }
            ASSERT_EQ(AcquireEmitterData(&emitters, file.c_str()), acquire(lower)) << "step " << step;
        } else if (pick < 95) {
            // Releases of live, empty and out-of-range slots alike.
            const UINT slot = static_cast<UINT>(random() % (model.size() + 20));
            int expected = 0;
            if (slot < model.size() && model[slot].refs > 0) {
                --model[slot].refs;
                expected = 1;
            }
            ASSERT_EQ(ReleaseEmitterData(&emitters, slot), expected) << "step " << step;
        } else {
            const UINT slot = static_cast<UINT>(random() % (model.size() + 1));
            const bool live = slot < model.size() && model[slot].refs > 0;
            if (live)
                ++model[slot].refs;
            ASSERT_EQ(AddRefEmitterData(&emitters, slot), live ? static_cast<int>(slot) : -1) << "step " << step;
        }
        ASSERT_EQ(emitters.uCapacity, model.size()) << "step " << step;
    }
    int used = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        used += model[i].refs > 0;
        ASSERT_EQ(GetEmitterDataByIndex(&emitters, static_cast<UINT>(i)) != nullptr, model[i].refs > 0) << i;
    }
    EXPECT_EQ(emitters.iUsedCount, used);
}

TEST_F(ResourcePoolTest, ClearFreesOnceAndThePoolWorksAfterwards) {
    AcquireBoneAnimation(&bones, L"a.bon", "a");
    AcquireBoneAnimation(&bones, L"a.bon", "a");
    AcquireBoneAnimation(&bones, L"a.bon", "b");
    AcquireMaterial(&materials, L"a.p3d", "m", 0);
    ClearBoneAnimationPool(&bones);
    ClearMaterialPool(&materials);
    EXPECT_EQ(fakescene::counters.liveRecords.load(), 0);
    EXPECT_EQ(bones.uCapacity, 0u);
    EXPECT_EQ(bones.lpSlots, nullptr);
    ClearBoneAnimationPool(&bones);  // the exit-time clear after the engine release does nothing

    const int again = AcquireBoneAnimation(&bones, L"a.bon", "a");
    EXPECT_EQ(again, 0);
    EXPECT_EQ(bones.uCapacity, 256u);
    EXPECT_EQ(ReleaseBoneAnimation(&bones, 0), 1);
    EXPECT_EQ(fakescene::counters.liveRecords.load(), 0);
    bones.bValid = 1;  // let the fixture's clear free the new slot array (it stays invalid otherwise)
}

TEST_F(ResourcePoolTest, TwoRequestsForOneKeyLoadOnce) {
    std::atomic<bool> loading{false};
    fakescene::loadHook = [&](const char*, const std::wstring&) {
        loading = true;
        WaiterPasses(materials).Wait();
        return true;
    };
    int first = -2, second = -2;
    std::thread a([&] { first = AcquireMaterial(&materials, L"a.p3d", "m", POOLFLAG_BUILD_SHADERS); });
    while (!loading)
        std::this_thread::yield();
    std::thread b([&] { second = AcquireMaterial(&materials, L"A.p3d", "M", POOLFLAG_BUILD_SHADERS); });
    a.join();
    b.join();
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(fakescene::counters.materialLoads.load(), 1);
    EXPECT_EQ(GetMaterialByIndex(&materials, static_cast<UINT>(first), 0)->bBuilt.load(), 1);
    EXPECT_EQ(ReleaseMaterial(&materials, static_cast<UINT>(first)), 1);
    EXPECT_EQ(materials.iUsedCount, 1);
    EXPECT_EQ(ReleaseMaterial(&materials, static_cast<UINT>(first)), 1);
    EXPECT_EQ(materials.iUsedCount, 0);
}

TEST_F(ResourcePoolTest, AWaiterPassesOverAFailedLoadAndLoadsItself) {
    std::atomic<int> calls{0};
    fakescene::loadHook = [&](const char*, const std::wstring&) {
        if (++calls > 1)
            return true;
        WaiterPasses(meshes).Wait();
        return false;
    };
    int first = -2, second = -2;
    std::thread a([&] { first = AcquireMeshData(&meshes, L"a.p3d", "m", 0); });
    while (calls == 0)
        std::this_thread::yield();
    std::thread b([&] { second = AcquireMeshData(&meshes, L"a.p3d", "m", 0); });
    a.join();
    b.join();
    EXPECT_EQ(first, -1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(fakescene::counters.meshLoads.load(), 2);
    EXPECT_EQ(meshes.iUsedCount, 1);
    EXPECT_EQ(ReleaseMeshData(&meshes, static_cast<UINT>(second)), 1);
    EXPECT_EQ(meshes.iUsedCount, 0);
}

// A requester that waits for a key still loading lets the pool go meanwhile: the loader asks the
// pool for another key (a file its file needs) while the second requester of its own key waits.
TEST_F(ResourcePoolTest, AWaiterLetsThePoolGoWhileTheLoadRuns) {
    std::atomic<int> calls{0};
    int inner = -2;
    fakescene::loadHook = [&](const char*, const std::wstring&) {
        if (++calls > 1)
            return true;
        WaiterPasses(meshes).Wait();
        inner = AcquireMeshData(&meshes, L"b.p3d", "m", 0);
        return true;
    };
    int first = -2, second = -2;
    std::thread a([&] { first = AcquireMeshData(&meshes, L"a.p3d", "m", 0); });
    while (calls == 0)
        std::this_thread::yield();
    std::thread b([&] { second = AcquireMeshData(&meshes, L"a.p3d", "m", 0); });
    std::promise<void> joined;
    std::thread joiner([&] {
        a.join();
        b.join();
        joined.set_value();
    });
    if (joined.get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "the waiter holds the pool lock: the loader's own request never ends\n");
        std::abort();
    }
    joiner.join();
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, first);
    ASSERT_GE(inner, 0);
    EXPECT_NE(inner, first);
    EXPECT_EQ(fakescene::counters.meshLoads.load(), 2);
    EXPECT_EQ(ReleaseMeshData(&meshes, static_cast<UINT>(first)), 1);
    EXPECT_EQ(ReleaseMeshData(&meshes, static_cast<UINT>(first)), 1);
    EXPECT_EQ(ReleaseMeshData(&meshes, static_cast<UINT>(inner)), 1);
    EXPECT_EQ(meshes.iUsedCount, 0);
}

// Several threads acquire, share, look up and release random keys of the pools at once, with
// loads that fail now and then; every handed-out payload must be the one of its key, and at the
// end everything is freed exactly once.
TEST_F(ResourcePoolTest, StressManyThreadsAllPools) {
    fakescene::loadHook = [](const char*, const std::wstring& path) {
        if (path.find(L"bad") != std::wstring::npos)
            return false;
        thread_local std::minstd_rand random(std::hash<std::thread::id>()(std::this_thread::get_id()));
        if (random() % 4 == 0)
            std::this_thread::yield();  // stretch some loads so that others queue behind them
        return path.find(L"flaky") == std::wstring::npos || random() % 2 == 0;
    };
    const wchar_t* files[] = {L"One.dat", L"two.dat", L"FLAKY.dat", L"bad.dat"};
    const char* names[] = {"A", "b"};
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    std::atomic<int> wrong{0};
    std::atomic<int> handedOutBad{0};

    auto worker = [&](unsigned seed) {
        std::minstd_rand random(seed);
        struct Held {
            int pool;
            int index;
        };
        std::vector<Held> held;
        auto releaseOne = [&](size_t at) {
            const Held h = held[at];
            held[at] = held.back();
            held.pop_back();
            int result = 0;
            switch (h.pool) {
            case 0:
                result = ReleaseBoneAnimation(&bones, static_cast<UINT>(h.index));
                break;
            case 1:
                result = ReleaseEmitterData(&emitters, static_cast<UINT>(h.index));
                break;
            case 2:
                result = ReleaseMaterial(&materials, static_cast<UINT>(h.index));
                break;
            case 3:
                result = ReleaseMeshData(&meshes, static_cast<UINT>(h.index));
                break;
            }
            if (result != 1)
                ++wrong;
        };
        for (int round = 0; round < kRounds; ++round) {
            const wchar_t* file = files[random() % 4];
            const char* name = names[random() % 2];
            std::wstring lowerFile(file);
            for (wchar_t& c : lowerFile)
                c = static_cast<wchar_t>(std::towlower(c));
            const bool bad = lowerFile.find(L"bad") != std::wstring::npos;
            const int pool = static_cast<int>(random() % 4);
            bool askedBad = bad;  // whether the request named the file whose loads always fail
            int index = -1;
            switch (pool) {
            case 0:
                index = AcquireBoneAnimation(&bones, file, name);
                if (index >= 0) {
                    CBoneGroup* group = GetBoneAnimationByIndex(&bones, static_cast<UINT>(index));
                    if (!group || group->GetFileName() != lowerFile)
                        ++wrong;
                }
                break;
            case 1: {
                const wchar_t* path = random() % 8 ? file : L"";
                askedBad = bad && path[0];
                index = AcquireEmitterData(&emitters, path);
                if (index >= 0 && random() % 2) {
                    if (AddRefEmitterData(&emitters, static_cast<UINT>(index)) != index)
                        ++wrong;
                    else
                        held.push_back({1, index});
                }
                break;
            }
            case 2: {
                const DWORD flags = random() % 2 ? static_cast<DWORD>(POOLFLAG_BUILD_SHADERS) : 0u;
                index = random() % 2 ? AcquireMaterial(&materials, file, name, flags)
                                     : AcquireMeshMaterial(&materials, file, name, flags);
                if (index >= 0) {
                    MATERIAL* material = GetMaterialByIndex(&materials, static_cast<UINT>(index), 1);
                    if (!material || material->iIndex != index || (flags && !material->bBuilt.load()))
                        ++wrong;
                    if (material)
                        material->bBusy.store(0, std::memory_order_release);
                    if (random() % 4 == 0) {
                        const int copy = DuplicateMaterial(&materials, static_cast<UINT>(index), flags);
                        if (copy >= 0)
                            held.push_back({2, copy});
                    }
                }
                break;
            }
            case 3: {
                const DWORD flags = random() % 2 ? static_cast<DWORD>(POOLFLAG_BUILD_BUFFERS) : 0u;
                index = AcquireMeshData(&meshes, file, name, flags);
                if (index >= 0) {
                    const BOOL busy = random() % 2;
                    TMeshData* mesh = GetMeshDataByIndex(&meshes, static_cast<UINT>(index), busy);
                    if (!mesh || mesh->iIndex != index || fakescene::MeshPath(mesh) != lowerFile ||
                        (flags && !mesh->bBuilt.load()))
                        ++wrong;
                    if (mesh && busy)
                        mesh->iBusy.store(0, std::memory_order_release);
                }
                break;
            }
            }
            if (index >= 0) {
                if (askedBad)
                    ++handedOutBad;
                held.push_back({pool, index});
            }
            while (held.size() > 6 || (!held.empty() && random() % 3 == 0))
                releaseOne(random() % held.size());
        }
        while (!held.empty())
            releaseOne(held.size() - 1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, 1234u + static_cast<unsigned>(t));
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(handedOutBad.load(), 0);
    for (TResourcePool* pool : {&bones, &emitters, &materials, &meshes})
        EXPECT_EQ(pool->iUsedCount, 0);
    EXPECT_EQ(fakescene::counters.liveRecords.load(), 0);
}

// ---- Sound files: the real WAV and Ogg readers ----

class SoundFilePoolTest : public ResourcePoolTest {
protected:
    void SetUp() override {
        ResourcePoolTest::SetUp();
        SetBundleDirectory(dir.path().c_str());
    }
    void TearDown() override {
        ResourcePoolTest::TearDown();
        SetBundleDirectory(nullptr);
    }
    TempDir dir;
};

TEST_F(SoundFilePoolTest, ReadersByExtensionAndStreamFlag) {
    const std::vector<int16_t> samples = SineSamples(1, 22050, 0.25, 440.0);
    dir.write("tone.wav", WavFile(WavFormat{}, SampleBytes(samples)));
    dir.write("tone.ogg", soundtest::OggVorbisBytes(samples, 1, 22050));
    dir.write("tone.mp3", "not a sound");

    const int whole = AcquireSoundFile(&sounds, L"Tone.WAV", 0);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(AcquireSoundFile(&sounds, L"tone.wav", 0x1), whole);  // only 0x2000 is part of the key
    const int stream = AcquireSoundFile(&sounds, L"tone.wav", POOLFLAG_SOUND_STREAM);
    ASSERT_GE(stream, 0);
    EXPECT_NE(stream, whole);
    CSoundFileBase* wave = GetSoundFileByIndex(&sounds, static_cast<UINT>(whole), 0);
    ASSERT_NE(dynamic_cast<CWave*>(wave), nullptr);
    EXPECT_EQ(wave->GetSize(), static_cast<int>(samples.size() * 2));
    EXPECT_NE(wave->GetData(), nullptr);
    EXPECT_EQ(GetSoundFileByIndex(&sounds, static_cast<UINT>(stream), 0)->GetData(), nullptr);

    const int ogg = AcquireSoundFile(&sounds, L"tone.ogg", POOLFLAG_SOUND_STREAM);
    ASSERT_GE(ogg, 0);
    CSoundFileBase* vorbis = GetSoundFileByIndex(&sounds, static_cast<UINT>(ogg), 1);
    ASSERT_NE(dynamic_cast<COgg*>(vorbis), nullptr);
    EXPECT_EQ(vorbis->m_iBusy.load(), 1);
    vorbis->EndBusy();

    EXPECT_EQ(AcquireSoundFile(&sounds, L"tone.mp3", 0), -1);
    // A file the reader refuses is named with the reason.
    WavFormat many;
    many.channels = 0xFFFF;
    many.blockAlign = 2;
    dir.write("many.wav", WavFile(many, SampleBytes(samples)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(AcquireSoundFile(&sounds, L"many.wav", 0), -1);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("many.wav open error -2: 65535 channels (at most 8 are played)!"), std::string::npos) << line;
    EXPECT_EQ(AcquireSoundFile(&sounds, L"gone.wav", 0), -1);
    EXPECT_EQ(AcquireSoundFile(&sounds, L"wav", 0), -1);
    EXPECT_EQ(AcquireSoundFile(&sounds, nullptr, 0), -1);
    EXPECT_EQ(sounds.iUsedCount, 3);

    EXPECT_EQ(ReleaseSoundFile(&sounds, static_cast<UINT>(whole)), 1);
    EXPECT_EQ(ReleaseSoundFile(&sounds, static_cast<UINT>(whole)), 1);
    EXPECT_EQ(GetSoundFileByIndex(&sounds, static_cast<UINT>(whole), 0), nullptr);
    EXPECT_EQ(ReleaseSoundFile(&sounds, static_cast<UINT>(whole)), 0);
    EXPECT_EQ(ReleaseSoundFile(&sounds, static_cast<UINT>(stream)), 1);
    EXPECT_EQ(sounds.iUsedCount, 1);
    // The ogg reader is left to the clear in TearDown.
}

TEST_F(SoundFilePoolTest, ThreadsShareOneReaderPerKey) {
    dir.write("shot.wav", WavFile(WavFormat{}, SampleBytes(SineSamples(1, 22050, 0.1, 300.0))));
    constexpr int kThreads = 6;
    std::vector<int> got(kThreads, -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const int index = AcquireSoundFile(&sounds, L"shot.wav", 0);
                CSoundFileBase* reader = GetSoundFileByIndex(&sounds, static_cast<UINT>(index), 1);
                if (reader) {
                    got[t] = reader->GetSize() > 0 ? index : -3;
                    reader->EndBusy();
                }
                ReleaseSoundFile(&sounds, static_cast<UINT>(index));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int index : got)
        EXPECT_EQ(index, 0);
    EXPECT_EQ(sounds.iUsedCount, 0);
}

// ---- Texture frames on a device: loss and reset ----

class TextureFramePoolDeviceTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        fakescene::Reset();
        SetBundleDirectory(dir.path().c_str());
        g_lpD3DDevice = device;
    }
    void TearDown() override {
        ClearTextureFramePool(&frames);
        g_lpD3DDevice = nullptr;
        SetBundleDirectory(nullptr);
        fakescene::Reset();
        DeviceTest::TearDown();
    }
    TempDir dir;
    TResourcePool frames;
};

std::string SolidPng(uint8_t r, uint8_t g, uint8_t b) {
    PngFile image;
    image.width = 4;
    image.height = 4;
    for (int i = 0; i < 16; ++i) {
        image.data.push_back(r);
        image.data.push_back(g);
        image.data.push_back(b);
    }
    return WritePng(image);
}

d3d9test::Pixel Drawn(TEXTUREFRAME* frame) {
    const auto pixels = DrawTexture(static_cast<IDirect3DTextureDefault9*>(frame->lpTexture)->GetGLTexture(), 4);
    return d3d9test::PixelAt(pixels, 4, 1, 1);
}

TEST_F(TextureFramePoolDeviceTest, FramesKeepTheirWholeKey) {
    dir.write("stone.png", SolidPng(200, 40, 10));
    TEXTUREFRAME* file = AcquireTextureFrame(&frames, L"Stone.PNG", 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->iIndex, 0);
    EXPECT_EQ(AcquireTextureFrame(&frames, L"stone.png", 1), file);
    EXPECT_EQ(file->iRefCount, 2);
    TEXTUREFRAME* flat = AcquireTextureFrame(&frames, L"stone.png", 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_NE(flat, file);
    EXPECT_EQ(AcquireTextureFrame(&frames, L"missing.png", 0), nullptr);
    EXPECT_EQ(AcquireTextureFrame(&frames, nullptr, 0), nullptr);

    // Colour and pixel frames: sizes that agree in their low bits, or in everything but one
    // edge, are still different frames; the same key shares.
    struct Case {
        int width, height;
    } sizes[] = {{4, 4}, {4, 8}, {4, 12}, {4, 5}, {8, 4}, {16, 4}};
    std::set<TEXTUREFRAME*> seen;
    for (const Case& size : sizes) {
        TEXTUREFRAME* color = AcquireColorTextureFrame(&frames, 0xFF102030, size.width, size.height, 0);
        TEXTUREFRAME* pixels = AcquireDataTextureFrame(&frames, L"Glyphs", nullptr, size.width, size.height, 0);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(pixels, nullptr);
        EXPECT_TRUE(seen.insert(color).second) << size.width << "x" << size.height;
        EXPECT_TRUE(seen.insert(pixels).second) << size.width << "x" << size.height;
    }
    TEXTUREFRAME* mipped = AcquireColorTextureFrame(&frames, 0xFF102030, 4, 4, 1);
    TEXTUREFRAME* otherColor = AcquireColorTextureFrame(&frames, 0xFF102031, 4, 4, 0);
    EXPECT_EQ(seen.count(mipped), 0u);
    EXPECT_EQ(seen.count(otherColor), 0u);
    TEXTUREFRAME* again = AcquireColorTextureFrame(&frames, 0xFF102030, 4, 8, 0);
    EXPECT_EQ(seen.count(again), 1u);
    EXPECT_EQ(again->iRefCount, 2);
    EXPECT_EQ(AcquireDataTextureFrame(&frames, L"glyphs", nullptr, 4, 8, 0)->iRefCount, 2);
    EXPECT_EQ(AcquireDataTextureFrame(&frames, nullptr, nullptr, 4, 8, 0), nullptr);
    EXPECT_EQ(frames.iUsedCount, 2 + 12 + 2);

    EXPECT_EQ(AddRefTextureFrame(&frames, file), file);
    EXPECT_EQ(file->iRefCount, 3);
    EXPECT_EQ(AddRefTextureFrame(&frames, nullptr), nullptr);
    EXPECT_EQ(ReleaseTextureFrame(&frames, nullptr), 0);
    // A frame that is not the one in its slot is neither counted nor freed.
    TEXTUREFRAME stranger = *file;
    EXPECT_EQ(ReleaseTextureFrame(&frames, &stranger), 0);
    EXPECT_EQ(AddRefTextureFrame(&frames, &stranger), nullptr);
    EXPECT_EQ(file->iRefCount, 3);
    EXPECT_EQ(ReleaseTextureFrame(&frames, file), 1);
    EXPECT_EQ(ReleaseTextureFrame(&frames, file), 1);
    EXPECT_EQ(file->iRefCount, 1);
    const int flatSlot = flat->iIndex;
    EXPECT_EQ(ReleaseTextureFrame(&frames, flat), 1);  // freed; its slot is the lowest empty one now
    EXPECT_EQ(AcquireColorTextureFrame(&frames, 0xFF0000FF, 2, 2, 0)->iIndex, flatSlot);
}

// Threads share, add references to and release frames that the main thread holds, so every
// request is a hit and no thread but the main one touches the device.
TEST_F(TextureFramePoolDeviceTest, ThreadsCountSharedFrames) {
    std::vector<TEXTUREFRAME*> held;
    for (DWORD color = 0; color < 4; ++color)
        held.push_back(AcquireColorTextureFrame(&frames, 0xFF000000u | color, 4, 4, 0));
    for (TEXTUREFRAME* frame : held)
        ASSERT_NE(frame, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            std::minstd_rand random(77u + static_cast<unsigned>(t));
            for (int i = 0; i < 2000; ++i) {
                const DWORD color = random() % 4;
                TEXTUREFRAME* frame = AcquireColorTextureFrame(&frames, 0xFF000000u | color, 4, 4, 0);
                if (frame != held[color] || AddRefTextureFrame(&frames, frame) != frame)
                    ++wrong;
                if (ReleaseTextureFrame(&frames, frame) != 1 || ReleaseTextureFrame(&frames, frame) != 1)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (TEXTUREFRAME* frame : held) {
        EXPECT_EQ(frame->iRefCount, 1);
        EXPECT_EQ(ReleaseTextureFrame(&frames, frame), 1);
    }
    EXPECT_EQ(frames.iUsedCount, 0);
}

TEST_F(TextureFramePoolDeviceTest, LossDropsFileTexturesAndResetReloadsThem) {
    dir.write("stone.png", SolidPng(200, 40, 10));
    TEXTUREFRAME* file = AcquireTextureFrame(&frames, L"Stone.png", 0);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->lpTexture, nullptr);
    TEXTUREFRAME* color = AcquireColorTextureFrame(&frames, 0xFF00FF00, 2, 2, 0);
    ASSERT_NE(color, nullptr);
    IDirect3DTexture9* colorTexture = color->lpTexture;
    ASSERT_NE(colorTexture, nullptr);

    OnLostTextureFramePool(&frames);
    EXPECT_EQ(file->lpTexture, nullptr);
    EXPECT_EQ(color->lpTexture, colorTexture);

    // The file changed while the device was lost: the reset reads it again.
    dir.write("stone.png", SolidPng(10, 60, 220));
    OnResetTextureFramePool(&frames);
    ASSERT_NE(file->lpTexture, nullptr);
    EXPECT_EQ(color->lpTexture, colorTexture);
    EXPECT_EQ(Drawn(file), (d3d9test::Pixel{10, 60, 220, 255}));

    // The pool's release gives the device texture back exactly once.
    colorTexture->AddRef();
    EXPECT_EQ(ReleaseTextureFrame(&frames, color), 1);
    EXPECT_EQ(colorTexture->Release(), 0u);
}

// A texture that outlives a clear of the pool (the engine's release, or a second start-up) still
// gives its frames back: the pool must not read the freed frame to find out that it is gone.
TEST_F(TextureFramePoolDeviceTest, FramesHeldAcrossAClearAreRefusedUnread) {
    TEXTUREFRAME* color = AcquireColorTextureFrame(&frames, 0xFF00FF00, 2, 2, 0);
    ASSERT_NE(color, nullptr);
    ClearTextureFramePool(&frames);
    EXPECT_EQ(ReleaseTextureFrame(&frames, color), 0);
    EXPECT_EQ(AddRefTextureFrame(&frames, color), nullptr);
    // The pool works afterwards, and a frame is only ever found in its own slot.
    TEXTUREFRAME* fresh = AcquireColorTextureFrame(&frames, 0xFF0000FF, 2, 2, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(AddRefTextureFrame(&frames, fresh), fresh);
    EXPECT_EQ(ReleaseTextureFrame(&frames, fresh), 1);
    EXPECT_EQ(ReleaseTextureFrame(&frames, fresh), 1);
    EXPECT_EQ(frames.iUsedCount, 0);

    // A pool cleared once clears again: what the next start of the engine pools goes with its own release
    // (else a later start is handed frames whose textures belong to a device that is gone).
    TEXTUREFRAME* second = AcquireColorTextureFrame(&frames, 0xFFFF0000, 2, 2, 0);
    ASSERT_NE(second, nullptr);
    ClearTextureFramePool(&frames);
    EXPECT_EQ(frames.iUsedCount, 0);
    EXPECT_EQ(ReleaseTextureFrame(&frames, second), 0);

    // The same through a texture of the engine's own pool.
    Texture* texture = CreateTexture(2, 2, 1.0f, 0.0f, 0.0f, 1.0f, 0);
    ASSERT_NE(texture, nullptr);
    ClearTextureFramePool();
    ReleaseTexture(texture);
}

// ---- The mesh renderable as the engine constructs it ----

TEST(MeshConstruction, HoldsNoPoolReferencesAndZeroes) {
    auto* mesh = new CMesh;
    EXPECT_EQ(mesh->GetType(), static_cast<DWORD>(CRenderable::EMesh));
    EXPECT_STREQ(mesh->GetName(), "");
    EXPECT_EQ(mesh->m_iRefCount, 1);
    EXPECT_EQ(mesh->m_iMeshDataIndex, -1);
    EXPECT_EQ(mesh->m_iMaterialIndex, -1);
    EXPECT_EQ(mesh->m_iOrgMeshDataIndex, -1);
    EXPECT_EQ(mesh->m_iOrgMaterialIndex, -1);
    for (float param : mesh->m_fParam)
        EXPECT_EQ(param, 0.0f);
    EXPECT_EQ(mesh->m_iFrameNum, 0);
    EXPECT_EQ(mesh->m_iSkinBoneNum, 0);
    EXPECT_EQ(mesh->m_pSkinBones, nullptr);
    EXPECT_EQ(mesh->m_pSkinGroup, nullptr);
    EXPECT_EQ(mesh->m_pAttachGroup, nullptr);
    EXPECT_EQ(mesh->m_pSubMeshMaterials, nullptr);
    EXPECT_EQ(mesh->m_WorldTM._11, 1.0f);
    EXPECT_EQ(mesh->m_WorldTM._12, 0.0f);
    EXPECT_EQ(mesh->Release(), 0);  // the last reference deletes it
}

}  // namespace
