// The resource manager: pools filled in order until one fails, the loading thread that completes
// asynchronous gets (also after Release and Initialize), partial reloads, ids and target names.
#include "ResourceFixture.h"
#include "engine/EngineResourcePool.h"
#include "game/GameResources.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

// SetUp writes this text to effect/spark.emt, the one resource file that exists on disk. The other
// records name files that are not there, so a test that needs a finished load has to use an
// effect.
const char* const kEmitter =
    "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
    "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\nEmitterObjType = 64\r\nBillTex = NULL\r\n";

class ResourceManager : public restest::ResourceBundle {
protected:
    // Only the records are set here. Each test calls LoadCatalogues itself, so it can first
    // replace a whole catalogue, as InitializeStopsAtThePoolThatFails does with the sounds.
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        InitParticle();
        dir.write("effect/spark.emt", kEmitter);
        Catalogue(0, {ModelRecord(1, "models\\a.p3d")});
        Catalogue(1, {PathRecord(1, "bones\\a.bon")});
        Catalogue(2, {PathRecord(1, "effect\\spark.emt"), PathRecord(2, "effect\\spark.emt")});
        Catalogue(4, {metatables::RecordWriter::Main(1).String("material\\a.p3d").String("a").String("")});
        Catalogue(5, {metatables::RecordWriter::Main(1).String("sound\\a.wav").String("Data_File").Int(1).Float(1)});
        manager = CResouceManager::GetResouceManager(1);
    }
    void TearDown() override {
        // Release comes first because it stops the loading thread and empties the pools. No load
        // is then running when the emitter data and the particle system go.
        manager->Release();
        manager->ReleaseInstance();
        D3D_Engine::ClearEmitterDataPool();
        ReleaseParticle();
        restest::ResourceBundle::TearDown();
    }

    // Runs the manager's frames until the resource completes (at most about five seconds).
    bool Completes(CBaseResouce* resource) {
        // The sleep gives the loading thread time to work between frames. A resource that is
        // already complete returns at once, without a frame.
        for (int i = 0; i < 5000 && !resource->GetCompleteFlag(); ++i) {
            manager->Logic(0.001f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The flag is read again, so a resource that completes in the last round still counts.
        return resource->GetCompleteFlag();
    }

    CResouceManager* manager = nullptr;
};

TEST_F(ResourceManager, InitializeStopsAtThePoolThatFails) {
    // Replaces the fixture's only sound record with one whose path makes the sound pool fail.
    Catalogue(5, {metatables::RecordWriter::Main(1).String("a.wv").String("Data_File").Int(1).Float(1)});
    LoadCatalogues();
    EXPECT_FALSE(manager->Initialize());
    EXPECT_EQ(manager->GetModelPool()->GetMemberCount(), 1);
    EXPECT_EQ(manager->GetMaterialPool()->GetMemberCount(), 1);
    EXPECT_EQ(manager->GetAnimatePool()->GetMemberCount(), 1);
    // Members are counted by record, not by file: both effect records name the same emitter file.
    EXPECT_EQ(manager->GetEffectPool()->GetMemberCount(), 2);
    EXPECT_EQ(manager->GetAudioPool()->GetMemberCount(), 0);
    EXPECT_EQ(manager->GetEffectPackagePool()->GetMemberCount(), 0);
    // The thread starts only when the pools have been filled, so a failed Initialize leaves none
    // running.
    EXPECT_FALSE(manager->IsLoadThreadRunning());
}

TEST_F(ResourceManager, LoadingThreadCompletesGetsAgainAfterRelease) {
    LoadCatalogues();
    ASSERT_TRUE(manager->Initialize());
    EXPECT_TRUE(manager->IsLoadThreadRunning());
    // With true as the last argument the object comes back before its data is loaded, so it is
    // non-null at once but has to be waited for.
    CEffectInfo* first = manager->GetEffectPool()->Get(1, DataLoadType::CloneData, true);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Completes(first));
    // Given back before Release, so that the test holds nothing from a pool that is being emptied.
    manager->GetEffectPool()->Put(first);

    manager->Release();
    EXPECT_FALSE(manager->IsLoadThreadRunning());
    EXPECT_EQ(manager->GetEffectPool()->GetMemberCount(), 0);
    // No ResetLoadThread: Initialize runs the thread again all the same.
    ASSERT_TRUE(manager->Initialize());
    // The running flag alone would not show that the restarted thread does any work; a completed
    // get does.
    CEffectInfo* second = manager->GetEffectPool()->Get(2, DataLoadType::CloneData, true);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Completes(second));

    // A partial reload keeps the material, animation and sound pools as they are.
    const CBaseResouce* material = manager->GetMaterialPool()->FindMember(1)->pResouce;
    const CBaseResouce* sound = manager->GetAudioPool()->FindMember(1)->pResouce;
    // The generation is noted while second is still held, so the reload below happens with an
    // object of the old generation outstanding.
    const int effects = manager->GetEffectPool()->GetGeneration();
    ASSERT_TRUE(manager->ReinitModelsAndEffects());
    // The same address means that the member's resource was kept, not rebuilt from an equal
    // record.
    EXPECT_EQ(manager->GetMaterialPool()->FindMember(1)->pResouce, material);
    EXPECT_EQ(manager->GetAudioPool()->FindMember(1)->pResouce, sound);
    EXPECT_EQ(manager->GetEffectPool()->GetGeneration(), effects + 1);
    EXPECT_TRUE(manager->IsLoadThreadRunning());
    manager->GetEffectPool()->Put(second);  // an object of the old generation: freed only
    EXPECT_EQ(manager->GetEffectPool()->GetRetiredCount(), 0);
    CEffectInfo* third = manager->GetEffectPool()->Get(2, DataLoadType::ShareData, true);
    EXPECT_TRUE(Completes(third));
    manager->GetEffectPool()->Put(third);
}

TEST_F(ResourceManager, IdsAndTargetNames) {
    LoadCatalogues();
    ASSERT_TRUE(manager->Initialize());
    EXPECT_EQ(manager->GetID(), 0);
    EXPECT_EQ(manager->GetID(), 1);
    manager->DeleteID(0);
    EXPECT_EQ(manager->GetID(), 2);  // one waiting id is not reused yet
    // Target names count from one while the index counts from zero, so index 9 gives "target10".
    EXPECT_EQ(resources::GetEffectTargetName(0), "target1");
    EXPECT_EQ(resources::GetEffectTargetName(9), "target10");
    EXPECT_EQ(resources::GetEffectTargetName(12), "target13");
}

// The game layer reaches the animation pool through its interface once the resources are installed.
TEST_F(ResourceManager, GameLayerReachesTheAnimationPool) {
    // Install has to come before GetGameResources, which hands out the bridge used below.
    resources::Install();
    LoadCatalogues();
    ASSERT_TRUE(manager->Initialize());
    game::IGameResources* bridge = game::GetGameResources();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetAnimate(99, DataLoadType::CloneData, false), nullptr);
    CRoleAnimateInfo* animation = bridge->GetAnimate(1, DataLoadType::CloneData, true);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(bridge->GetAnimateID(animation), 1);
    EXPECT_TRUE(manager->GetAnimatePool()->IsLive(animation));
    D3DXMATRIX matrix;
    // The test puts no value in matrix beforehand; the failed lookup is still expected to leave 1
    // on its diagonal.
    EXPECT_EQ(bridge->GetCurrentBoneMatrix(animation, "Bip01", &matrix), 0);  // not loaded
    EXPECT_EQ(matrix._11, 1.0f);
    bridge->PutAnimate(animation);
    // The set stops being live as soon as it is put back, while the member's count may fall only
    // some frames later.
    EXPECT_FALSE(manager->GetAnimatePool()->IsLive(animation));
    // Given back at once, or by the frame after the loading thread had it in hand.
    for (int i = 0; i < 2000 && manager->GetAnimatePool()->FindMember(1)->iCount != 0; ++i) {
        // A step of zero advances no time but still lets the manager finish the return. The loop
        // waits about two seconds at most.
        manager->Logic(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(manager->GetAnimatePool()->FindMember(1)->iCount, 0);
}

// Real effects fetched, used and given back on the main thread while the loading thread loads
// their copies: every count comes back and nothing is touched by both threads at once.
TEST_F(ResourceManager, EffectsUnderLoad) {
    LoadCatalogues();
    ASSERT_TRUE(manager->Initialize());
    CEffectPool* effects = manager->GetEffectPool();
    // The fixed seed repeats the same sequence of actions in each run, so only the timing between
    // the threads varies.
    std::mt19937 random(11);
    std::vector<CEffectInfo*> held;
    // Held through all the steps, so the prototype is in use on this thread while copies of it are
    // being loaded.
    CEffectInfo* prototype = effects->Get(1, DataLoadType::PreLoadData, true);
    for (int step = 0; step < 3000; ++step) {
        // 0 takes a clone, 1 a shared object, 2 and 3 give one back, 4 and 5 run a frame. With
        // nothing held, 2 and 3 run a frame as well.
        const int action = static_cast<int>(random() % 6);
        if (action < 2) {
            const int type = action == 0 ? DataLoadType::CloneData : DataLoadType::ShareData;
            if (CEffectInfo* effect = effects->Get(1 + static_cast<int>(random() % 2), type, true))
                held.push_back(effect);
        } else if (action < 4 && !held.empty()) {
            // A random position makes the order of return differ from the order of taking. Put
            // comes before erase, which drops the pointer.
            const size_t at = random() % held.size();
            effects->Put(held[at]);
            held.erase(held.begin() + static_cast<long>(at));
        } else {
            prototype->ShootPar(1);
            prototype->UpdatePar(0.01f);
            D3DXMATRIX moved;
            D3DXMatrixIdentity(&moved);
            moved._41 = static_cast<float>(step);
            prototype->SetTranslateTM(&moved);
            prototype->SetTransform();
            // Some of these effects may still be waiting for their data, so ShootPar is also
            // called on incomplete ones.
            for (CEffectInfo* effect : held)
                effect->ShootPar(1);
            manager->Logic(0.01f);
        }
    }
    // Each successful Get added one entry to held, so one Put for each entry balances the counts.
    for (CEffectInfo* effect : held)
        effects->Put(effect);
    effects->Put(prototype);
    // Returns may finish in later frames, so both counts are polled for up to about five seconds
    // before they are checked.
    for (int i = 0; i < 5000 && (effects->FindMember(1)->iCount || effects->FindMember(2)->iCount); ++i) {
        manager->Logic(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(effects->FindMember(1)->iCount, 0);
    EXPECT_EQ(effects->FindMember(2)->iCount, 0);
    // A count of zero is not enough: the member must also have no clone left on its list.
    EXPECT_TRUE(effects->FindMember(1)->setClones.empty());
}

}  // namespace
