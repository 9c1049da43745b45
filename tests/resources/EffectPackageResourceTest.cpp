// Pooled effect packages on real packages: what each hand-out type owns, plays and draws, play and
// stop requests made before completion, targets addressed by index, and the transform.
#include "ResourceFixture.h"
#include "engine/EngineResourcePool.h"
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/particles/EmitterData.h"
#include "support/EffectPackageWriters.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace effectwrite;

// Plays a small package, written to the test directory, through CEffectPackagePool and checks what
// the handed-out CEffectPackageInfo objects do to the package behind them. The package has one
// emitter, resource 1, and two targets, resources 2 and 3. Synchronous requests are ready at once;
// for asynchronous ones Complete runs the loading pass and Logic in turn on the test's own thread.
// The particle system has to be up before the pool loads anything and goes down after the pool is
// released.
class EffectPackageResources : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        InitParticle();
        // A fixed seed makes whatever draws from std::rand repeatable.
        std::srand(3);
        // Minimum and maximum are equal for count, force and life, which leaves no spread:
        // particles live 0.5 seconds.
        dir.write("fx/spark.emt",
                  "MinFroce = 1\r\nMaxFroce = 1\r\nMinCount = 20\r\nMaxCount = 20\r\nMinParticleLife = 0.5\r\n"
                  "MaxParticleLife = 0.5\r\nEmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\n"
                  "AABBLocalMinZ = 0\r\nAABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                  "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillTex = NULL\r\nNorTex = NULL\r\n"
                  "BillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n");
        Package p;
        p.hasLength = true;
        p.length = 1.0f;
        // The second number is the id that GetResource takes below. The targets differ in the case
        // of their first letter on purpose, because index 12 asks for "target13" and must still
        // find "Target13".
        p.resources = {{0, 1, kEmitter, "fx/spark.emt", "", ""},
                       {0, 2, kTarget, "", "target1", ""},
                       {0, 3, kTarget, "", "Target13", ""}};
        p.events = {Ev(1, kStart, 1, 0.0f, 0.0f, 0, {-1.0f})};
        dir.write("fx/shot.epk", File(p));
        Catalogue(3, {PathRecord(1, "fx/shot.epk"), PathRecord(2, "fx/missing.epk")});
        LoadCatalogues();
        ASSERT_TRUE(pool.LoadAll(3));
    }
    // Tears down from the user to the used: the pool's packages, then the emitter data, then the
    // particle system.
    void TearDown() override {
        pool.ReleaseAll();
        D3D_Engine::ClearEmitterDataPool();
        ReleaseParticle();
        restest::ResourceBundle::TearDown();
    }

    // Runs the pool until the resource completes on the main thread.
    void Complete(CEffectPackageInfo* info) {
        // The limit of 100 rounds ends the wait if the load fails. The ASSERT below leaves this
        // helper alone, so the calling test carries on after a failure.
        for (int i = 0; i < 100 && !info->GetCompleteFlag(); ++i) {
            pool.ProcessPending();
            pool.Logic(0.0f);
        }
        ASSERT_TRUE(info->GetCompleteFlag());
    }

    CEffectPackagePool pool;
};

TEST_F(EffectPackageResources, HandOutTypesOwnOrShareTheirPackage) {
    CEffectPackageInfo* prototype = pool.Get(1, DataLoadType::PreLoadData, false);
    CEffectPackageInfo* clone = pool.Get(1, DataLoadType::CloneData, false);
    CEffectPackageInfo* shared = pool.Get(1, DataLoadType::ShareData, false);
    ASSERT_NE(prototype, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(prototype->GetPackage(), nullptr);
    EXPECT_NE(clone->GetPackage(), prototype->GetPackage());
    EXPECT_EQ(shared->GetPackage(), prototype->GetPackage());
    EXPECT_EQ(clone->GetID(), 1);
    // The record for id 2 passes LoadAll, since the missing file is noticed only when the package
    // is requested.
    EXPECT_EQ(pool.Get(2, DataLoadType::CloneData, false), nullptr);

    // The shared clone plays the prototype's package; the clone's own stays still.
    shared->Play(false);
    EXPECT_TRUE(shared->IsPlaying());
    EXPECT_TRUE(prototype->GetPackage()->IsPlaying());
    EXPECT_FALSE(clone->IsPlaying());
    EXPECT_FALSE(clone->GetPackage()->IsPlaying());

    // Stopped, the package no longer plays but stays live while its particles fly.
    for (int i = 0; i < 4; ++i)
        prototype->Logic(0.05f);
    EXPECT_GT(prototype->GetPackage()->GetResource(1)->pEmitter->GetLiveCount(), 0u);
    EXPECT_EQ(shared->Stop(), 0);
    EXPECT_FALSE(shared->IsPlaying());
    EXPECT_TRUE(prototype->IsLive());
    // At most 40 * 0.05 = 2 seconds, enough for the last particles to reach the end of their life.
    for (int i = 0; i < 40 && prototype->IsLive(); ++i)
        prototype->Logic(0.05f);
    EXPECT_FALSE(prototype->IsLive());
    for (CEffectPackageInfo* e : {shared, clone, prototype})
        pool.Put(e);
}

TEST_F(EffectPackageResources, PlayBeforeCompletionPlaysInFinalizeUnlessStopped) {
    struct Case {
        bool stop;
        bool loop;
        bool playing;
        // In the third case the loop request is withdrawn by Stop, so the package ends with loop 0
        // although Play asked for looping.
        int loopFlag;
    } cases[] = {{false, true, true, 1}, {false, false, true, 0}, {true, true, false, 0}};
    // Fetched together, so that none is completed before the requests are made.
    CEffectPackageInfo* infos[3] = {};
    for (int i = 0; i < 3; ++i) {
        infos[i] = pool.Get(1, DataLoadType::CloneData, true);
        ASSERT_NE(infos[i], nullptr);
        ASSERT_FALSE(infos[i]->GetCompleteFlag());
        infos[i]->Play(cases[i].loop);
        // Before completion IsPlaying answers for the stored request, while IsLive stays false
        // because nothing is running yet.
        EXPECT_TRUE(infos[i]->IsPlaying());
        EXPECT_FALSE(infos[i]->IsLive());
        if (cases[i].stop)
            infos[i]->Stop();
    }
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        // Returns at once for an object that an earlier round has completed already.
        Complete(infos[i]);
        EXPECT_EQ(infos[i]->IsPlaying(), c.playing) << i;
        EXPECT_EQ(infos[i]->GetPackage()->IsPlaying() != 0, c.playing) << i;
        EXPECT_EQ(infos[i]->GetPackage()->GetLoop(), c.loopFlag) << i;
    }
    for (CEffectPackageInfo* info : infos)
        pool.Put(info);
}

TEST_F(EffectPackageResources, TargetsByIndexAndTheStoredTransform) {
    CEffectPackageInfo* info = pool.Get(1, DataLoadType::CloneData, false);
    ASSERT_NE(info, nullptr);
    const D3D_Engine::_POINT3 first(1.0f, 2.0f, 3.0f), thirteenth(-4.0f, 5.0f, 6.0f);
    info->SetTargetPos(0, &first);
    // Indices start at 0 and target names at 1: index 0 moves "target1" and index 12 moves
    // "target13".
    info->SetTargetPos(12, &thirteenth);
    // There is no fourth target and no position either; the call must come through without
    // disturbing the two targets checked below.
    info->SetTargetPos(3, nullptr);
    EXPECT_EQ(resources::GetEffectTargetName(12), "target13");
    const D3DXMATRIX& t1 = info->GetPackage()->GetResource(2)->Local;
    const D3DXMATRIX& t13 = info->GetPackage()->GetResource(3)->Local;
    // _41, _42 and _43 hold the translation of a D3DX matrix, so they show the position that was
    // set.
    EXPECT_FLOAT_EQ(t1._41, 1.0f);
    EXPECT_FLOAT_EQ(t1._43, 3.0f);
    EXPECT_FLOAT_EQ(t13._41, -4.0f);
    EXPECT_FLOAT_EQ(t13._42, 5.0f);

    D3DXMATRIX moved;
    D3DXMatrixIdentity(&moved);
    moved._41 = 7.0f;
    moved._42 = 8.0f;
    moved._43 = 9.0f;
    info->SetTransform(&moved);
    EXPECT_FLOAT_EQ(info->GetPackage()->GetTransform()._41, 0.0f);  // stored only
    EXPECT_FLOAT_EQ(info->GetTransform()->_42, 8.0f);
    // Until this call the package stays at the origin while GetTransform already returns the new
    // matrix; afterwards the package has it too.
    info->ApplyTransform();
    EXPECT_FLOAT_EQ(info->GetPackage()->GetTransform()._43, 9.0f);
    pool.Put(info);
}

}  // namespace
