// Pooled particle effects on real emitters: what each hand-out type shoots, updates and draws,
// settings stored before completion, and the ground bounce of particles.
#include "ResourceFixture.h"
#include "engine/EngineResourcePool.h"
#include "resources/EffectInfo.h"
#include "scene/SceneContent.h"
#include "scene/particles/EmitterData.h"
#include "scene/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Shoots particles from a real emitter file through CEffectPool and follows which emitter they
// land in, who may advance them and what becomes of settings made too early. A prototype and a
// clone have emitters of their own, while a shared effect works on the prototype's. The last test
// leaves the pool aside and calls CGroundBounceCallback directly on single particles. Equal
// minimum and maximum values in this text fix the rate at 10 and the particle life at 100.
const char* const kEmitter =
    "MinCount = 10\r\nMaxCount = 10\r\nMinParticleLife = 100\r\nMaxParticleLife = 100\r\n"
    "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
    "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
    "EmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\nBillCameraBoard = 0\r\nBillTex = NULL\r\n"
    "NorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\nBillRenderType = 0\r\n"
    "BillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n";

class EffectResources : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        InitParticle();
        // Fixed seed, so that anything using std::rand gives the same values on each run.
        std::srand(5);
        dir.write("effect/spark.emt", kEmitter);
        // Id 2 names a file that is not written. LoadAll still accepts the record, and the failure
        // shows when the effect is requested.
        Catalogue(2, {PathRecord(1, "effect\\spark.emt"), PathRecord(2, "effect\\missing.emt")});
        LoadCatalogues();
        ASSERT_TRUE(pool.LoadAll(2));
    }
    // The pool's effects go first, because they use the emitter data and the particle system
    // released after them.
    void TearDown() override {
        pool.ReleaseAll();
        D3D_Engine::ClearEmitterDataPool();
        ReleaseParticle();
        restest::ResourceBundle::TearDown();
    }

    CEffectPool pool;
};

TEST_F(EffectResources, HandOutTypesOwnOrShareTheirEmitter) {
    CEffectInfo* prototype = pool.Get(1, DataLoadType::PreLoadData, false);
    CEffectInfo* clone = pool.Get(1, DataLoadType::CloneData, false);
    CEffectInfo* shared = pool.Get(1, DataLoadType::ShareData, false);
    ASSERT_NE(prototype, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(clone->GetEmitter(), prototype->GetEmitter());
    EXPECT_EQ(shared->GetEmitter(), prototype->GetEmitter());

    // The shared clone shoots into the prototype's emitter but neither advances nor retires it.
    shared->ShootPar(3);
    EXPECT_EQ(prototype->GetCurParticleNum(), 3);
    // 1000 is ten times the particle life, so an update that reached the emitter would retire all
    // three; the same call on the prototype does.
    shared->UpdatePar(1000.0f);
    EXPECT_EQ(prototype->GetCurParticleNum(), 3);
    prototype->UpdatePar(1000.0f);
    EXPECT_EQ(prototype->GetCurParticleNum(), 0);
    clone->ShootPar(2);
    EXPECT_EQ(clone->GetCurParticleNum(), 2);
    EXPECT_EQ(prototype->GetCurParticleNum(), 0);

    D3D_Engine::_POINT3 at(0.0f, 0.0f, 5.0f), up(0.0f, 0.0f, 1.0f);
    // Half a second at rate 10 is about 5 particles on top of the 2 already there; the check asks
    // only for more than 2.
    clone->ShootPar(0.5f, at, up);
    EXPECT_GT(clone->GetCurParticleNum(), 2);  // rate 10 per second
    EXPECT_EQ(pool.Get(2, DataLoadType::CloneData, false), nullptr);
    for (CEffectInfo* e : {shared, clone, prototype})
        pool.Put(e);
}

TEST_F(EffectResources, SettingsBeforeCompletionAreAppliedByFinalize) {
    CEffectInfo* effect = pool.Get(1, DataLoadType::CloneData, true);
    ASSERT_FALSE(effect->GetCompleteFlag());
    // There is no emitter to change yet, so these settings are kept in the effect until Finalize
    // applies them.
    effect->SetLockScale(true);
    effect->SetEffectAlpha(0.5f);
    EXPECT_TRUE(effect->SetCallback());
    // Shooting, unlike the settings, is not kept for later: after completion ShootPar(2) gives
    // exactly 2 particles, not 7.
    EXPECT_EQ(effect->ShootPar(5), 0);
    EXPECT_EQ(effect->GetCurParticleNum(), 0);
    // ProcessPending loads the effect and Logic then completes it; both are needed before the
    // emitter can be used.
    pool.ProcessPending();
    pool.Logic(0.0f);
    ASSERT_TRUE(effect->GetCompleteFlag());
    EXPECT_TRUE(effect->GetEmitter()->GetEmitterData()->P.LockScale);
    // The callback goes to the first particles shot: they bounce on the ground.
    effect->ShootPar(2);
    ASSERT_EQ(effect->GetCurParticleNum(), 2);
    for (D3D_Engine::Particle& p : effect->GetEmitter()->Particles())
        EXPECT_NE(p.m_pCallback, nullptr);
    D3DXMATRIX moved;
    D3DXMatrixIdentity(&moved);
    moved._42 = 2.0f;
    effect->SetTranslateTM(&moved);
    EXPECT_EQ(effect->GetTranslateTM()->_42, 2.0f);
    pool.Put(effect);
}

// A shared effect's callback goes into the prototype's emitter; its particles outlive the effect.
TEST_F(EffectResources, CallbacksOfSharedEffectsOutliveThem) {
    CEffectInfo* prototype = pool.Get(1, DataLoadType::PreLoadData, false);
    CEffectInfo* shared = pool.Get(1, DataLoadType::ShareData, false);
    ASSERT_TRUE(shared->SetCallback());
    shared->ShootPar(3);
    // This ends the effect that set the callback, but its three particles stay in the prototype's
    // emitter and keep their callback pointer, which must remain valid for the update below.
    pool.Put(shared);
    ASSERT_EQ(prototype->GetCurParticleNum(), 3);
    for (D3D_Engine::Particle& p : prototype->GetEmitter()->Particles()) {
        ASSERT_NE(p.m_pCallback, nullptr);
        // Below the ground and slow: at 0.1 the particle is to stop instead of bouncing, like the
        // 0.2 case of the next test.
        p.m_vPosition.z = -1.0f;
        p.m_fSpeed = 0.1f;
    }
    prototype->UpdatePar(0.01f);  // the callbacks run: the particles land and stop
    for (D3D_Engine::Particle& p : prototype->GetEmitter()->Particles())
        EXPECT_EQ(p.m_fSpeed, 0.0f);
    pool.Put(prototype);
}

TEST_F(EffectResources, ParticlesBounceOnTheGroundUntilTheyStop) {
    struct Case {
        float height;
        float speed;
        float heightAfter;
        float speedAfter;
        float directionZ;
    };
    CGroundBounceCallback callback;
    // At or below height 0 a particle is put on the ground. Speed 0.2 is too slow and becomes 0,
    // while speed 1.0 is halved to 0.5; in both cases the direction turns from -1 to 1. Height 0
    // itself counts as ground, and at 0.3 nothing changes.
    for (const Case c : {Case{-0.2f, 0.2f, 0.0f, 0.0f, 1.0f}, Case{-0.2f, 1.0f, 0.0f, 0.5f, 1.0f},
                         Case{0.0f, 1.0f, 0.0f, 0.5f, 1.0f}, Case{0.3f, 1.0f, 0.3f, 1.0f, -1.0f}}) {
        SCOPED_TRACE(c.speed);
        D3D_Engine::Particle* p = D3D_Engine::Particle::CreateNew();
        ASSERT_NE(p, nullptr);
        p->m_vPosition = D3D_Engine::_POINT3(1.0f, 1.0f, c.height);
        p->m_vDirection = D3D_Engine::_POINT3(0.0f, 0.0f, -1.0f);
        p->m_fSpeed = c.speed;
        // Starts at 1 so that the drop to 0 on stopping can be seen; a bouncing particle keeps it.
        p->m_fEnvFactor = 1.0f;
        callback.OnParticle(nullptr, p, 0);
        EXPECT_EQ(p->m_vPosition.z, c.heightAfter);
        EXPECT_FLOAT_EQ(p->m_fSpeed, c.speedAfter);
        EXPECT_EQ(p->m_vDirection.z, c.directionZ);
        EXPECT_EQ(p->m_fEnvFactor, c.speedAfter == 0.0f ? 0.0f : 1.0f);
        // Hands back the particle taken with CreateNew, once per case.
        p->Release();
    }
}

}  // namespace
