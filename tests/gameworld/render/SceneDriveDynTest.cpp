// The scene's drive-dyn anchors and fake loads on the resource pools: two animations whose
// numbered bones move with the frame, odd indices read from the first and even ones from the
// second; fake-loaded models complete and go back to their pool; a fake-loaded effect warms the
// effect pool for as long as the effect manager holds it.
#include "effects/Effect.h"
#include "effects/EffectElement.h"
#include "effects/EffectManager.h"
#include "engine/EngineCoreTestSupport.h"
#include "gameworld/SceneManager.h"
#include "resources/AnimatePool.h"
#include "resources/EffectInfo.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "resources/ResourceFixture.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "support/BonWriters.h"
#include "support/P3DWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using D3D_Engine::_POINT3;

constexpr int kFrames = 10;

// A root and numbered bones under it: bone n stands at (n, 10 * slot, frame) and, from frame 5
// on, is turned a quarter about z.
bonwrite::Group Anchors(int slot, const std::vector<int>& numbers) {
    bonwrite::Group g;
    g.name = "anchors";
    g.flags = 0x80000000u;
    g.frameCount = kFrames;
    bonwrite::Bone root;
    root.name = "bip01";
    for (int k = 0; k < kFrames; ++k)
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
    g.bones.push_back(root);
    for (int n : numbers) {
        bonwrite::Bone bone;
        bone.name = std::to_string(n);
        bone.parent = "bip01";
        for (int k = 0; k < kFrames; ++k) {
            const float x = static_cast<float>(n), y = 10.0f * slot, z = static_cast<float>(k);
            if (k < 5) {
                bonwrite::PushTranslation(bone.frames, x, y, z);
            } else {
                const float turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, x, y, z};
                bone.frames.insert(bone.frames.end(), turned, turned + 12);
            }
        }
        g.bones.push_back(bone);
    }
    return g;
}

class SceneDriveDyn : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
        bundle.dir.write("roles/first.bon", bonwrite::File({Anchors(1, {1, 3})}));
        bundle.dir.write("roles/second.bon", bonwrite::File({Anchors(2, {2, 4})}));
        const std::vector<uint8_t> cube = p3dwriter::WriteFile({p3dwriter::Cube("cube", 1.0f)}, true);
        bundle.dir.write("models/cube.p3d", std::string(cube.begin(), cube.end()));
        // An emitter in the effect pool and an effect whose one element plays it from the start.
        bundle.dir.write("effect/dot.emt",
                         "MinFroce = 0\r\nMaxFroce = 0\r\nMinParticleLife = 1\r\nMaxParticleLife = 1\r\n"
                         "EmitterSrcType = 0\r\nEmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\n"
                         "BillTex = NULL\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\n"
                         "BillTexTotle = 1\r\n");
        bundle.dir.write("effect/warm.xml", "<Effect><Frame><KeyFrame StartTime='0' DurationTime='-1'>"
                                            "<Element EffectID='1' PlayTime='-1'/></KeyFrame></Frame></Effect>");
        bundle.Catalogue(0, {bundle.ModelRecord(5, "models/cube.p3d", "cube")});
        bundle.Catalogue(1, {bundle.PathRecord(1, "roles/first.bon"), bundle.PathRecord(2, "roles/second.bon")});
        bundle.Catalogue(2, {bundle.PathRecord(1, "effect\\dot.emt")});
        bundle.Catalogue(6, {metatables::RecordWriter::Main(8).Int(8).String("effect\\warm.xml").String("")});
        bundle.Open();
        resources = CResouceManager::GetResouceManager(1);
        ASSERT_TRUE(resources->GetModelPool()->LoadAll(0));
        resources->GetAnimatePool()->SetRootBoneName("Bip01");
        ASSERT_TRUE(resources->GetAnimatePool()->LoadAll(1));
        ASSERT_TRUE(resources->GetEffectPool()->LoadAll(2));
    }
    void TearDown() override {
        scene.LoadDriveDynAnimate(-1, -1);
        scene.ReleaseFakeLoadModels();
        if (CEffectManager* effects = CEffectManager::GetEffectManager(0))
            effects->ReleaseInstance();
        if (ElementFactory* factory = ElementFactory::GetElementFactory(0))
            factory->ReleaseInstance();
        if (resources) {
            resources->GetModelPool()->ReleaseAll();
            resources->GetAnimatePool()->ReleaseAll();
            resources->GetEffectPool()->ReleaseAll();
            resources->ReleaseInstance();
        }
        bundle.Close();
        EngineCoreTest::TearDown();
    }
    void RunPools(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            resources->GetModelPool()->ProcessPending();
            resources->GetModelPool()->Logic(0.001f);
            resources->GetAnimatePool()->ProcessPending();
            resources->GetAnimatePool()->Logic(0.001f);
            resources->GetEffectPool()->ProcessPending();
            resources->GetEffectPool()->Logic(0.001f);
        }
    }

    restest::ManualResourceBundle bundle;
    CResouceManager* resources = nullptr;
    CSceneManager scene;
};

TEST_F(SceneDriveDyn, OddIndicesReadTheFirstAnimationAndEvenOnesTheSecond) {
    scene.LoadDriveDynAnimate(1, 2);
    CRoleAnimateInfo* first = scene.GetDriveDynAnimate(0);
    CRoleAnimateInfo* second = scene.GetDriveDynAnimate(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    RunPools([&] { return first->GetCompleteFlag() && second->GetCompleteFlag(); });
    ASSERT_TRUE(first->GetCompleteFlag() && second->GetCompleteFlag());
    // The same ids again keep what is held.
    scene.LoadDriveDynAnimate(1, 2);
    EXPECT_EQ(scene.GetDriveDynAnimate(0), first);
    EXPECT_EQ(scene.GetDriveDynAnimate(1), second);

    scene.SetDriveDynFrame(2.0f);
    struct Case {
        int index;
        _POINT3 position;
    };
    const Case cases[] = {{3, _POINT3(3, 10, 2)}, {1, _POINT3(1, 10, 2)}, {2, _POINT3(2, 20, 2)},
                          {4, _POINT3(4, 20, 2)}, {5, _POINT3(0, 0, 0)},  {6, _POINT3(0, 0, 0)}};
    for (const Case& c : cases) {
        const _POINT3 p = scene.GetDriveDynPosition(c.index);
        EXPECT_NEAR(p.x, c.position.x, 1e-3f) << c.index;
        EXPECT_NEAR(p.y, c.position.y, 1e-3f) << c.index;
        EXPECT_NEAR(p.z, c.position.z, 1e-3f) << c.index;
        EXPECT_NEAR(scene.GetDriveDynDirection(c.index).z, 0.0f, 1e-3f) << c.index;
    }
    scene.SetDriveDynFrame(7.0f);
    EXPECT_NEAR(scene.GetDriveDynPosition(3).z, 7.0f, 1e-3f);
    EXPECT_NEAR(scene.GetDriveDynDirection(3).z, 90.0f, 1e-2f);
    EXPECT_NEAR(scene.GetDriveDynDirection(2).z, 90.0f, 1e-2f);

    // Another id replaces the slot; one the pool does not know empties it.
    scene.LoadDriveDynAnimate(2, 99);
    ASSERT_NE(scene.GetDriveDynAnimate(0), nullptr);
    EXPECT_EQ(scene.GetDriveDynAnimate(0)->GetID(), 2);
    EXPECT_EQ(scene.GetDriveDynAnimate(1), nullptr);
    EXPECT_EQ(scene.GetDriveDynPosition(4).x, 0.0f);
}

TEST_F(SceneDriveDyn, FakeLoadedModelsCompleteAndGoBack) {
    EXPECT_FALSE(scene.CheckFakeLoadModels());
    scene.FakeLoadSpecialModel(5);
    scene.FakeLoadSpecialModel(77);  // no such record: nothing kept
    ASSERT_EQ(scene.GetFakeLoadModels().size(), 1u);
    CRoleModelInfo* model = scene.GetFakeLoadModels().front();
    RunPools([&] { return model->GetCompleteFlag(); });
    EXPECT_TRUE(scene.CheckFakeLoadModels());
    scene.ReleaseFakeLoadModels();
    EXPECT_TRUE(scene.GetFakeLoadModels().empty());
    EXPECT_FALSE(scene.CheckFakeLoadModels());
}

TEST_F(SceneDriveDyn, AFakeLoadedEffectWarmsItsPoolUntilTheEffectManagerLetsItGo) {
    CEffectManager* effects = CEffectManager::GetEffectManager(1);
    ASSERT_TRUE(effects->Initialize());
    ASSERT_EQ(effects->GetPrototypeCount(), 1);
    CSceneManager::FakeLoadSpecialEffect(8);
    CSceneManager::FakeLoadSpecialEffect(99);  // no such effect: nothing kept
    CEffect* effect = CSceneManager::GetFakeLoadEffect(8);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(CSceneManager::GetFakeLoadEffect(99), nullptr);
    EXPECT_EQ(effects->GetLiveEffect(effect->GetID()), effect);

    // Started: its element holds a copy of the emitter, which the pool completes.
    const TPoolMember* emitter = resources->GetEffectPool()->FindMember(1);
    ASSERT_NE(emitter, nullptr);
    ASSERT_EQ(emitter->setClones.size(), 1u);
    CBaseResouce* copy = *emitter->setClones.begin();
    RunPools([&] { return copy->GetCompleteFlag(); });
    EXPECT_TRUE(copy->GetCompleteFlag());
    // A second fake load of the same id: the first one still answers.
    CSceneManager::FakeLoadSpecialEffect(8);
    EXPECT_EQ(CSceneManager::GetFakeLoadEffect(8), effect);
    EXPECT_EQ(emitter->setClones.size(), 2u);

    // The manager's release frees them and gives their copies back; none is handed out any more.
    effects->Release();
    EXPECT_EQ(effects->GetLiveCount(), 0);
    EXPECT_EQ(emitter->iCount, 0);
    EXPECT_TRUE(emitter->setClones.empty());
    EXPECT_EQ(CSceneManager::GetFakeLoadEffect(8), nullptr);
}

}  // namespace
