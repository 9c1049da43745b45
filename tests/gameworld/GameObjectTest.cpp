// The game object without models: its state after Initialize and Reset, placement on the ground,
// light-level fades, the object lighting and its restore, bounds, picks against an independent
// slab test, and leaving a scene.
#include "gameworld/GameObject.h"
#include "GameWorldTestSupport.h"
#include "engine/frame/Light.h"
#include "gameworld/ObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using D3D_Engine::_POINT3;
using gameworldtest::PlaneScene;

void ExpectPoint(const _POINT3& p, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

TEST(GameObject, InitializeAndResetGiveTheStartingValues) {
    CGameObject object;
    ASSERT_EQ(object.Initialize(), 1);
    EXPECT_EQ(object.m_bAmbientLightScale, 255);
    EXPECT_EQ(object.m_bLightScale, 255);
    EXPECT_EQ(object.GetRadius(), 0.5f);
    EXPECT_EQ(object.GetHigh(), 1.0f);
    EXPECT_EQ(object.m_fBaseScale, 1.0f);
    EXPECT_EQ(object.GetScale(), 1.0f);
    EXPECT_EQ(object.GetRenderAlpha(), 1.0f);
    EXPECT_TRUE(object.GetRenderFlag());
    EXPECT_FALSE(object.IsSceneEntered());
    EXPECT_FALSE(object.IsAnimateLoaded());
    EXPECT_EQ(object.GetRefCount(), 1);
    object.SetRadius(2.0f);
    object.SetHigh(3.0f);
    object.SetScale(4.0f);
    object.SetRenderAlpha(0.5f);
    object.SetRenderFlag(false);
    object.SetSceneID(7, 8);
    object.m_bLightScale = 10;
    object.m_fBaseScale = 3.0f;
    object.Reset();
    EXPECT_EQ(object.m_bLightScale, 255);
    EXPECT_EQ(object.GetRadius(), 0.5f);
    EXPECT_EQ(object.GetHigh(), 1.0f);
    EXPECT_EQ(object.GetScale(), 1.0f);
    EXPECT_EQ(object.m_fBaseScale, 1.0f);
    EXPECT_EQ(object.GetRenderAlpha(), 1.0f);
    EXPECT_TRUE(object.GetRenderFlag());
    EXPECT_EQ(object.GetMetaSceneID(), 0);
    EXPECT_EQ(object.GetSceneLineID(), 0);
    EXPECT_EQ(object.GetScene(), nullptr);
}

TEST(GameObject, InASceneTheHeightComesFromTheGround) {
    PlaneScene scene;
    CGameObject object;
    object.Initialize();
    object.SetPosition(5, 5, 100);  // outside a scene: as given
    ExpectPoint(object.GetPosition(), 5, 5, 100);
    object.SetScene(&scene);
    object.SetPosition(5, 5, 100);
    ExpectPoint(object.GetPosition(), 5, 5, 7.5f + 0.05f);
    // Offsets move the object without the ground rule.
    object.OffsetPosition(1, 0, 2);
    ExpectPoint(object.GetPosition(), 6, 5, 9.55f);
}

TEST(GameObject, TheTransformIsScaleTimesTurnAtThePosition) {
    CGameObject object;
    object.Initialize();
    object.SetPosition(1, 2, 3);
    object.SetDirection(0, 0, 90);
    D3DXMATRIX m;
    ASSERT_EQ(object.GetCurrentTM(&m, false), 1);
    // A quarter turn about z: x goes to y.
    D3DXVECTOR3 x(1, 0, 0), out;
    D3DXVec3TransformCoord(&out, &x, &m);
    EXPECT_NEAR(out.x, 1.0f, 1e-4f);
    EXPECT_NEAR(out.y, 3.0f, 1e-4f);
    EXPECT_NEAR(out.z, 3.0f, 1e-4f);
    const _POINT3 d = object.GetDirection();
    EXPECT_EQ(d.z, 90.0f);
}

TEST(GameObject, LightLevelsTakeTheFirstTargetThenFadeByDtTimes128) {
    PlaneScene scene;  // no terrain: both targets 200
    CGameObject object;
    object.Initialize();
    object.Logic(0.1f);
    EXPECT_EQ(object.m_bLightScale, 255);  // outside a scene nothing is measured
    object.SetScene(&scene);
    object.Logic(0.1f);
    EXPECT_EQ(object.m_bAmbientLightScale, 200);
    EXPECT_EQ(object.m_bLightScale, 200);
    struct Case {
        int start;
        float dt;
        int expected;
    };
    // Independent: min/max of level +- dt * 128 against the target, truncated.
    for (const Case c : {Case{100, 0.1f, 112}, Case{250, 0.1f, 237}, Case{199, 0.1f, 200}, Case{0, 1.0f, 128},
                         Case{201, 0.5f, 200}, Case{180, 0.0f, 180}}) {
        SCOPED_TRACE(c.start);
        object.m_bLightScale = static_cast<uint8_t>(c.start);
        object.m_bAmbientLightScale = static_cast<uint8_t>(c.start);
        object.Logic(c.dt);
        EXPECT_EQ(object.m_bLightScale, c.expected);
        EXPECT_EQ(object.m_bAmbientLightScale, c.expected);
    }
    // A terrain that has not loaded answers 0 for every byte.
    D3D_Engine::CTerrain terrain;
    scene.terrain = &terrain;
    object.m_bLightScale = 255;
    object.m_bAmbientLightScale = 100;
    object.Logic(0.1f);
    EXPECT_EQ(object.m_bLightScale, 0);
    EXPECT_EQ(object.m_bAmbientLightScale, 87);
    EXPECT_EQ(object.GetCurPosLighting(0), 0);
    EXPECT_EQ(object.GetCurPosLighting(3), 0);
    EXPECT_EQ(object.GetCurPosLighting(4), -1);
    scene.terrain = nullptr;
    EXPECT_EQ(object.GetCurPosLighting(0), -1);
    object.SetScene(nullptr);
    EXPECT_EQ(object.GetCurPosLighting(0), -1);
}

struct LightState {
    float colour[3], strength, ambient[3], ambientStrength, lightScale, ambientScale;
    static LightState Now() {
        const D3D_Engine::_LIGHT_& l = g_SceneLights[0];
        return {{l.vColor.x, l.vColor.y, l.vColor.z},
                l.fStrength,
                {g_AmbientLight.vColor.x, g_AmbientLight.vColor.y, g_AmbientLight.vColor.z},
                g_AmbientLight.fStrength,
                D3D_Engine::GetLightScale(0),
                D3D_Engine::GetAmbientScale()};
    }
};

void ExpectLights(const LightState& s, float r, float strength, float ambient, float ambientStrength, float lightScale,
                  float ambientScale) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s.colour[i], r);
        EXPECT_FLOAT_EQ(s.ambient[i], ambient);
    }
    EXPECT_FLOAT_EQ(s.strength, strength);
    EXPECT_FLOAT_EQ(s.ambientStrength, ambientStrength);
    EXPECT_FLOAT_EQ(s.lightScale, lightScale);
    EXPECT_FLOAT_EQ(s.ambientScale, ambientScale);
}

class ObjectLighting : public ::testing::Test {
protected:
    void SetUp() override {
        D3D_Engine::InitLights();
        D3D_Engine::SetSceneLight(0, 1, 1, 10, 20, 30, 0.6f, 0.6f, 0.6f, 2.0f, 1.0f, -1.0f, 0.0f);
        D3D_Engine::SetAmbientLight(0.2f, 0.2f, 0.2f, 0.8f, 1.0f);
        object.Initialize();
    }
    void TearDown() override { D3D_Engine::InitLights(); }
    CGameObject object;
};

TEST_F(ObjectLighting, OutsideATerrainTheObjectIsLitPlainlyAndTheLightsComeBack) {
    const _POINT3 before = g_SceneLights[0].vVector;
    CGameObject::LightBackup saved;
    object.BeginObjectLighting(&saved);
    ExpectLights(LightState::Now(), 1.0f, 1.1f, 0.35f, 1.0f, 1.0f, 1.0f);
    ExpectPoint(g_SceneLights[0].vVector, before.x, before.y, before.z);  // light 0 keeps its place
    EXPECT_FLOAT_EQ(saved.fOldLightStrength, 2.0f);
    EXPECT_FLOAT_EQ(saved.OldAmbColor.g, 0.2f);
    object.EndObjectLighting(saved);
    ExpectLights(LightState::Now(), 0.6f, 2.0f, 0.2f, 0.8f, 1.0f, 1.0f);
    // Rendering does the same round trip; a hidden object leaves everything alone.
    D3D_Engine::SetAmbientScale(1.3f);
    object.Render();
    ExpectLights(LightState::Now(), 0.6f, 2.0f, 0.2f, 0.8f, 1.0f, 1.0f);
    D3D_Engine::SetAmbientScale(1.3f);
    object.SetRenderFlag(false);
    object.Render();
    object.RenderEffects();
    EXPECT_FLOAT_EQ(D3D_Engine::GetAmbientScale(), 1.3f);
}

TEST_F(ObjectLighting, OnATerrainTheGroundLevelScalesLightZero) {
    PlaneScene scene;
    D3D_Engine::CTerrain terrain;
    scene.terrain = &terrain;
    object.SetScene(&scene);
    // Independent: level / 255 held within [0.5, 0.95].
    for (const auto& c : {std::pair<int, float>{0, 0.5f}, {200, 200 / 255.0f}, {250, 0.95f}}) {
        object.m_bLightScale = static_cast<uint8_t>(c.first);
        CGameObject::LightBackup saved;
        object.BeginObjectLighting(&saved);
        ExpectLights(LightState::Now(), 1.0f, 1.1f, 0.35f, 1.0f, c.second, 1.7f);
        object.EndObjectLighting(saved);
        ExpectLights(LightState::Now(), 0.6f, 2.0f, 0.2f, 0.8f, 1.0f, 1.0f);
    }
}

TEST(GameObject, ScriptsReadAndSetLightZeroAndTheAmbient) {
    D3D_Engine::InitLights();
    D3D_Engine::SetSceneLight(0, 1, 1, 1, 2, 3, 0.1f, 0.2f, 0.3f, 4.0f, 1.0f, -1.0f, 0.0f);
    const _POINT3 place = g_SceneLights[0].vVector;
    CGameObject object;
    CGameObject::LightBackup backup = object.GetLightAmbient();
    EXPECT_FLOAT_EQ(backup.OldLightColor.b, 0.3f);
    object.SetLightAmbient(D3D_Engine::_FRGB(1, 0, 0), 3.0f, D3D_Engine::_FRGB(0, 1, 0), 0.5f);
    EXPECT_FLOAT_EQ(g_SceneLights[0].vColor.x, 1.0f);
    EXPECT_FLOAT_EQ(g_SceneLights[0].fStrength, 3.0f);
    EXPECT_FLOAT_EQ(g_AmbientLight.vColor.y, 1.0f);
    object.SetLightAmbient(&backup);
    EXPECT_FLOAT_EQ(g_SceneLights[0].vColor.y, 0.2f);
    EXPECT_FLOAT_EQ(g_SceneLights[0].fStrength, 4.0f);
    ExpectPoint(g_SceneLights[0].vVector, place.x, place.y, place.z);
    D3D_Engine::InitLights();
}

TEST(GameObject, BoundsBeforeAndAfterSizing) {
    CGameObject object;
    object.Initialize();
    object.SetPosition(10, 20, 30);
    const D3D_Engine::_POINT4 ball = object.GetBoundingBall();
    EXPECT_EQ(ball.w, -1.0f);
    EXPECT_EQ(ball.x + ball.y + ball.z, 0.0f);
    object.SetRadius(2.0f);
    object.SetHigh(3.0f);
    ExpectPoint(object.GetBoundingBoxCorner(7), 2, 2, 3);
    ExpectPoint(object.GetBoundingBoxCorner(0), -2, -2, 0);
    ExpectPoint(object.GetBoundingBoxCorner(5), 2, -2, 3);
    ExpectPoint(object.GetBoundingBoxCorner(8), 10, 20, 30);
    ExpectPoint(object.GetBoundingBoxCorner(-1), 2, 2, 3);  // a negative number is a corner by its low bits
    ExpectPoint(object.GetBoundingBoxCorner(-8), -2, -2, 0);
    EXPECT_EQ(object.GetBoundingBall().w, -1.0f);  // sizing does not fit the box
    // Without a model the point hit by attacks stands 2/3 of the height above the position.
    ExpectPoint(object.GetBeAttackPos(), 10, 20, 32);
    ExpectPoint(object.GetCurrentPointPos("bip01"), 0, 0, 0);
}

TEST(GameObject, SegmentPicksAgreeWithASlabTest) {
    CGameObject object;
    object.Initialize();
    object.SetRadius(1.0f);
    object.SetHigh(2.0f);
    object.SetPosition(5, 0, 0);
    const _POINT3 min(4, -1, 0), max(6, 1, 2);
    struct Case {
        _POINT3 a, b;
    };
    for (const Case& c :
         {Case{_POINT3(0, 0, 1), _POINT3(10, 0, 1)}, Case{_POINT3(0, 0.5f, 5), _POINT3(8, 0, -1)},
          Case{_POINT3(5, 5, 1), _POINT3(5, -5, 1.5f)}, Case{_POINT3(0, 3, 1), _POINT3(10, 3, 1)},
          Case{_POINT3(0, 0, 1), _POINT3(3, 0, 1)}, Case{_POINT3(5.5f, 0.2f, 9), _POINT3(5.5f, 0.2f, 1)}}) {
        const _POINT3 segment[2] = {c.a, c.b};
        const float t = gameworldtest::SegmentBoxFraction(c.a, c.b, min, max);
        const float length = std::sqrt((c.b.x - c.a.x) * (c.b.x - c.a.x) + (c.b.y - c.a.y) * (c.b.y - c.a.y) +
                                       (c.b.z - c.a.z) * (c.b.z - c.a.z));
        float distance = 123.0f;
        const int result = object.IntersectSegment(segment, &distance);
        EXPECT_EQ(result, t >= 0.0f ? 1 : 0) << c.a.x << " " << c.a.y << " " << c.a.z;
        if (t >= 0.0f)
            EXPECT_NEAR(distance, t * length, 1e-3f);
        else
            EXPECT_EQ(distance, -1.0f);
    }
}

TEST(GameObject, OrientedPicksTurnWithTheObjectAndCanRaiseTheBox) {
    CGameObject object;
    object.Initialize();
    object.SetRadius(1.0f);
    object.SetHigh(2.0f);
    object.OffsetPosition(10, 0, 0);
    // The local box [-1, 1] x [-1, 1] x [0, 2] turned 45 degrees about z at (10, 0, 0): its corner
    // (1, -1) now points along +x, at x = 10 + sqrt(2).
    object.SetDirection(0, 0, 45);
    const _POINT3 segment[2] = {_POINT3(20, 0, 1), _POINT3(0, 0, 1)};
    _POINT3 hit(0, 0, 0);
    ASSERT_EQ(object.IntersectSegmentOBB(segment, &hit), 1);
    ExpectPoint(hit, 10.0f + std::sqrt(2.0f), 0.0f, 1.0f, 1e-3f);
    // Unturned the same segment enters at x = 11.
    object.SetDirection(0, 0, 0);
    ASSERT_EQ(object.IntersectSegmentOBB(segment, &hit), 1);
    ExpectPoint(hit, 11.0f, 0.0f, 1.0f, 1e-3f);
    object.SetDirection(0, 0, 90);
    // Above the box it misses, unless asked for the raised box (its top lifted by its height).
    const _POINT3 high[2] = {_POINT3(10.5f, -5, 3), _POINT3(10.5f, 5, 3)};
    hit = _POINT3(0, 0, 0);
    EXPECT_EQ(object.IntersectSegmentOBB(high, &hit), 0);
    hit = _POINT3(0, 0, -1);
    ASSERT_EQ(object.IntersectSegmentOBB(high, &hit), 1);
    ExpectPoint(hit, 10.5f, -1.0f, 3.0f, 1e-3f);
    // Without a hit point the plain box is used.
    EXPECT_EQ(object.IntersectSegmentOBB(high, nullptr), 0);
}

TEST(GameObject, EnteringAndLeavingRaiseTheirEventsAndLeavingLetsGoOfTheScene) {
    gameworldtest::EventRecorder events;
    CObjectManager* manager = CObjectManager::GetObjectManager(1);
    const Int64 id = Int64::FromValue((int64_t(3) << 32) | 0x80000001u);
    CGameObject* object = manager->CreateGameObject(id);
    manager->CreateGameObject(id);  // a second holder: the script's
    PlaneScene scene;
    object->SetScene(&scene);
    object->OnRequestEnterScene();
    object->OnEnterScene();
    EXPECT_TRUE(object->IsSceneEntered());
    object->OnRequestLeaveScene();
    object->OnLeaveScene();
    // The object survives with the script's holder and keeps no pointer to the scene.
    ASSERT_EQ(manager->GetGameObject(id), object);
    EXPECT_EQ(object->GetScene(), nullptr);
    EXPECT_FALSE(object->IsSceneEntered());
    EXPECT_EQ(object->GetRefCount(), 1);
    const auto seen = events.Events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, ScriptEvent::OnEnterScene);
    EXPECT_EQ(seen[0].second, gameworldtest::IdBytes(id));
    EXPECT_EQ(seen[1].first, ScriptEvent::OnLeaveScene);
    EXPECT_EQ(seen[1].second, gameworldtest::IdBytes(id));
    // Entering again and leaving with the last holder frees it.
    object->SetScene(&scene);
    object->OnEnterScene();
    object->OnLeaveScene();
    EXPECT_EQ(manager->GetGameObject(id), nullptr);
    manager->ReleaseInstance();
}

// A game object frees itself as it leaves its scene: one that asked twice to enter is freed once when the
// scene is cleared (the second word reached it freed).
TEST(GameObject, OneThatAskedTwiceToEnterIsFreedOnceAsTheSceneClears) {
    gameworldtest::EventRecorder events;
    CObjectManager* manager = CObjectManager::GetObjectManager(1);
    CGameObject* object = manager->CreateGameObject(Int64(12));
    PlaneScene scene;
    scene.RequestEnterScene(object);
    scene.RequestEnterScene(object);
    scene.ClearAllObjects();
    EXPECT_EQ(manager->GetGameObject(Int64(12)), nullptr);
    EXPECT_EQ(events.Events().size(), 2u);  // entered and left, once each
    manager->ReleaseInstance();
}

// A script that lets go of an object waiting to enter a scene, or standing in one, frees it: the scene
// forgets it, and clearing the scene tells nobody.
TEST(GameObject, OneLetGoOfWhileInASceneIsForgottenByIt) {
    gameworldtest::EventRecorder events;
    CObjectManager* manager = CObjectManager::GetObjectManager(1);
    PlaneScene scene;
    CGameObject* waiting = manager->CreateGameObject(Int64(13));
    scene.RequestEnterScene(waiting);
    scene.RequestEnterScene(waiting);
    CGameObject* standing = manager->CreateGameObject(Int64(14));
    standing->SetScene(&scene);
    scene.AddSceneObject(standing);
    manager->DeleteObject(waiting);
    manager->DeleteObject(standing);
    EXPECT_TRUE(scene.GetEnterList().empty());
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(13)), nullptr);
    EXPECT_TRUE(scene.m_Objects.empty());
    const size_t heard = events.Events().size();
    scene.ClearAllObjects();
    EXPECT_EQ(events.Events().size(), heard);
    manager->ReleaseInstance();
}

}  // namespace

namespace {

CGameObject* g_letGo = nullptr;

// A leave handler that lets go of the object itself.
int LetGoOnLeave(lua_State*) {
    CObjectManager::GetObjectManager(0)->DeleteObject(g_letGo);
    return 0;
}

TEST(GameObject, AHandlerThatLetsGoOfTheLeavingObjectIsSafe) {
    gameworldtest::EventRecorder events;
    lua_State* L = events.host->GetLuaState();
    lua_pushcfunction(L, LetGoOnLeave);
    lua_setglobal(L, "LetGo");
    events.host->RegisterEvent(ScriptEvent::Scene, ScriptEvent::OnLeaveScene, "LetGo");
    CObjectManager* manager = CObjectManager::GetObjectManager(1);
    g_letGo = manager->CreateGameObject(Int64(9));
    PlaneScene scene;
    g_letGo->SetScene(&scene);
    g_letGo->OnEnterScene();
    g_letGo->OnLeaveScene();  // the handler frees it; nothing is touched afterwards
    EXPECT_EQ(manager->GetGameObject(Int64(9)), nullptr);
    g_letGo = nullptr;
    manager->ReleaseInstance();
}

}  // namespace
