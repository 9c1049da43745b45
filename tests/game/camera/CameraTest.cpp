// Game cameras, the land-scene camera and the camera manager: positions, directions, fields of
// view, shakes, the slide and combine timing and the script events they raise.
#include "engine/Engine.h"
#include "foundation/StreamSerialize.h"
#include "game/IObject.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/camera/LandSceneCamera.h"
#include "game/script/ScriptEvents.h"
#include "support/FakeCameraServices.h"
#include "support/FakeGameResources.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using D3D_Engine::_POINT3;

namespace {

CLuaManager* g_cameraHost = nullptr;

// One raised event as the script saw it: its id and its stream bytes.
struct SeenEvent {
    int id;
    std::string bytes;
    int32_t Int(size_t at) const {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
    float Float(size_t at) const {
        float v = 0;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
};

// A camera that records what the manager asks of it.
class RecordingCamera : public CCamera {
public:
    std::vector<std::string> calls;
    float rotateA = 0.0f, rotateB = 0.0f;
    _POINT3 direction{0.0f, 0.0f, 1.0f};
    bool slideWar = false;
    void Initialize(CCameraManager* manager, int w, int h) override {
        calls.push_back("Initialize " + std::to_string(w) + "x" + std::to_string(h));
        CCamera::Initialize(manager, w, h);
    }
    void Initialize2(CCameraManager*, int, int, float) override { calls.push_back("Initialize2"); }
    _POINT3 GetCameraDirection() override { return direction; }
    int RotateDirection(float a, float b) override {
        rotateA = a;
        rotateB = b;
        return 7;
    }
    int ProcessCameraDistance(float) override { return 5; }
    void OnSlideEnd(bool war) override {
        calls.push_back("OnSlideEnd");
        slideWar = war;
    }
    void OnCombineEnd() override { calls.push_back("OnCombineEnd"); }
    void Render() override { calls.push_back("Render"); }
    void ResetCamera() override { calls.push_back("ResetCamera"); }
};

class RecordingScene : public IScene {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
    void SetCameraPosition(float x, float y, float z) override { positions.push_back(_POINT3(x, y, z)); }
    std::vector<_POINT3> positions;
};

void ExpectPoint(const _POINT3& got, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, x, tolerance);
    EXPECT_NEAR(got.y, y, tolerance);
    EXPECT_NEAR(got.z, z, tolerance);
}

class Cameras : public gametest::ScriptHostTest {
protected:
    void SetUp() override {
        gametest::ScriptHostTest::SetUp();
        savedScreen = g_ScreenRes;
        savedWindow = g_WindowRect;
        g_ScreenRes = {960, 640};
        g_WindowRect = {0, 0, 960, 640};
        g_cameraHost = host.get();
        SetLuaManagerAccessor([]() { return g_cameraHost; });
        fakecamera::ResetSlide();
        ASSERT_EQ(Run(R"(
            events = {}
            function OnCamera(t, id, s) events[#events + 1] = { id = id, s = s, kind = type(s) } end
        )"),
                  "");
        for (int id : {ScriptEvent::CameraInit, ScriptEvent::WarActionEnd, ScriptEvent::WarPreEnd,
                       ScriptEvent::GayCameraInit, ScriptEvent::SwapCamera})
            host->RegisterEvent(ScriptEvent::Scene, id, "OnCamera");
    }
    void TearDown() override {
        D3D_Engine::SetViewport(nullptr);
        g_ScreenRes = savedScreen;
        g_WindowRect = savedWindow;
        g_cameraHost = nullptr;
        gametest::ScriptHostTest::TearDown();
    }

    std::vector<SeenEvent> Events() {
        std::vector<SeenEvent> out;
        lua_getglobal(L(), "events");
        const int count = static_cast<int>(lua_objlen(L(), -1));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L(), -1, i);
            lua_getfield(L(), -1, "id");
            const int id = static_cast<int>(lua_tointeger(L(), -1));
            lua_pop(L(), 1);
            lua_getfield(L(), -1, "s");
            size_t length = 0;
            const char* bytes = lua_tolstring(L(), -1, &length);
            out.push_back({id, std::string(bytes ? bytes : "", length)});
            lua_pop(L(), 2);
        }
        lua_pop(L(), 1);
        return out;
    }
    std::vector<int> EventIds() {
        std::vector<int> ids;
        for (const SeenEvent& e : Events())
            ids.push_back(e.id);
        return ids;
    }
    void ClearEvents() { ASSERT_EQ(Run("events = {}"), ""); }

    SIZE savedScreen{};
    RECT savedWindow{};
};

// ---- Shake --------------------------------------------------------------------------------------

struct WaveCase {
    float time, vel, maxAmplitude, amProportion, up, down, elapsed, expected;
};

TEST(CameraShake, WaveRisesToItsPeakAndFallsWithItsFactors) {
    const float pi = 3.14159265f;
    const WaveCase cases[] = {
        // rising half: amplitude t x max / P
        {2.0f, pi / 2, 4.0f, 0.5f, 1.0f, 1.0f, 0.5f, 2.0f * std::sin(pi / 4)},
        // falling half: amplitude (T - t) x max / (T - P)
        {2.0f, pi / 2, 4.0f, 0.5f, 1.0f, 1.0f, 1.5f, 2.0f * std::sin(3 * pi / 4)},
        // a negative wave uses the down factor, a positive one the up factor
        {2.0f, pi, 4.0f, 0.5f, 3.0f, 0.5f, 1.5f, -1.0f},
        {2.0f, pi, 4.0f, 0.5f, 3.0f, 0.5f, 0.5f, 6.0f},
        // no rise: the amplitude falls linearly from the start
        {2.0f, pi, 4.0f, 0.0f, 1.0f, 1.0f, 0.5f, 3.0f},
        // the peak at the end: only the rise
        {2.0f, pi, 4.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f},
        // a zero-length shake has no amplitude
        {0.0f, pi, 4.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f},
    };
    for (const WaveCase& c : cases) {
        CCameraShake shake;
        shake.fShakeTime = c.time;
        shake.fVel = c.vel;
        shake.fMaxAmplitude = c.maxAmplitude;
        shake.fAmProportion = c.amProportion;
        shake.fUpProportion = c.up;
        shake.fDownProportion = c.down;
        shake.m_fElapsedTime = c.elapsed;
        EXPECT_NEAR(shake.GetWaveValue(), c.expected, 1e-4f) << "T " << c.time << " t " << c.elapsed;
    }
}

TEST(CameraShake, ConstructedValues) {
    CCameraShake shake;
    EXPECT_EQ(shake.iShakeType, 4);
    EXPECT_FLOAT_EQ(shake.fAmProportion, 0.5f);
    EXPECT_FLOAT_EQ(shake.fUpProportion, 1.0f);
    EXPECT_FLOAT_EQ(shake.fDownProportion, 1.0f);
    EXPECT_FALSE(shake.IsShaking());
    EXPECT_FLOAT_EQ(shake.Logic(0.1f), 0.0f);  // not shaking: nothing advances
    EXPECT_FLOAT_EQ(shake.m_fElapsedTime, 0.0f);
}

TEST_F(Cameras, ShakeMovesAlongTheEngineCameraAxisOfItsType) {
    CCameraManager manager;
    manager.Init(960, 640);
    const _POINT3 body(0.0f, 0.0f, 0.0f), target(0.0f, 10.0f, 0.0f);
    CLandSceneCamera camera;
    camera.Initialize(&manager, 960, 640);  // writes the (empty) camera: build the engine one after
    D3D_Engine::BuildCamera(manager.GetCamera(), &body, &target, 80.0f, 58.0f);
    _POINT3 up;
    manager.GetCamera()->ComputeCameraUpDir(&up);
    ExpectPoint(up, 0.0f, 0.0f, 1.0f);  // z-up world
    const float pi = 3.14159265f;
    struct {
        int type;
        _POINT3 axis;
    } cases[] = {
        {2, _POINT3(0.0f, 1.0f, 0.0f)},  // view direction
        {1, _POINT3(0.0f, 0.0f, 1.0f)},  // up
        {0, _POINT3(1.0f, 0.0f, 0.0f)},  // view x up: to the side
    };
    for (const auto& c : cases) {
        camera.ShakeEnd();
        camera.Shake(2.0f, pi / 2, 4.0f, c.type, 0.5f, 1.0f, 1.0f);
        ASSERT_FALSE(camera.IsShakeEnd());
        camera.Logic(0.5f);
        const float wave = 2.0f * std::sin(pi / 4);
        const _POINT3 offset = camera.GetShakeInfo()->GetOffset();
        ExpectPoint(offset, c.axis.x * wave, c.axis.y * wave, c.axis.z * wave);
    }
    // Another type leaves the offset where it was; the shake still runs to its end.
    camera.ShakeEnd();
    camera.Shake(2.0f, pi / 2, 4.0f, 4, 0.5f, 1.0f, 1.0f);
    camera.Logic(0.5f);
    ExpectPoint(camera.GetShakeInfo()->GetOffset(), 0.0f, 0.0f, 0.0f);
    camera.Logic(1.6f);
    EXPECT_TRUE(camera.IsShakeEnd());
    ExpectPoint(camera.GetShakeInfo()->GetOffset(), 0.0f, 0.0f, 0.0f);
}

TEST(CameraShake, AShakeIgnoresANewOneAndClampsItsProportions) {
    CGameCamera camera;
    const CCameraShake* shake = camera.GetShakeInfo();
    // Each proportion is held to 0..1: below 0 and 0 give 0, above 1 gives 1, between is kept.
    const struct {
        float am, up, down, wantAm, wantUp, wantDown;
    } proportions[] = {
        {-0.5f, 0.0f, -2.0f, 0.0f, 0.0f, 0.0f},
        {2.0f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f},
        {0.25f, 1.0001f, 0.75f, 0.25f, 1.0f, 0.75f},
    };
    for (const auto& p : proportions) {
        camera.ShakeEnd();
        camera.Shake(1.0f, 2.0f, 3.0f, 2, p.am, p.up, p.down);
        EXPECT_FLOAT_EQ(shake->fAmProportion, p.wantAm) << p.am;
        EXPECT_FLOAT_EQ(shake->fUpProportion, p.wantUp) << p.up;
        EXPECT_FLOAT_EQ(shake->fDownProportion, p.wantDown) << p.down;
    }
    camera.Shake(9.0f, 9.0f, 9.0f, 0, 0.5f, 1.0f, 1.0f);  // still shaking: ignored
    EXPECT_FLOAT_EQ(shake->fShakeTime, 1.0f);
    EXPECT_EQ(shake->iShakeType, 2);
    // The game camera does not advance its shake each frame.
    camera.Logic(5.0f);
    EXPECT_FALSE(camera.IsShakeEnd());
    camera.ShakeEnd();
    EXPECT_TRUE(camera.IsShakeEnd());
}

// ---- Positions, directions, angles --------------------------------------------------------------

TEST(GameCamera, PositionAndTargetGiveDirectionAndDistance) {
    struct {
        _POINT3 position, target, direction;
        float distance;
    } cases[] = {
        {{0, 0, 0}, {3, 4, 0}, {0.6f, 0.8f, 0}, 5.0f},
        {{1, 1, 1}, {1, 1, -1}, {0, 0, -1}, 2.0f},
        {{-2, 0, 5}, {-2, 0, 5}, {0, 0, 0}, 0.0f},  // coincident points: no direction
    };
    for (const auto& c : cases) {
        CGameCamera game;
        CLandSceneCamera land;
        for (CCamera* camera : {static_cast<CCamera*>(&game), static_cast<CCamera*>(&land)}) {
            camera->SetCameraTargetPos(c.target);
            camera->SetCameraPosition(c.position);
            ExpectPoint(camera->GetCameraDirection(), c.direction.x, c.direction.y, c.direction.z);
            ExpectPoint(camera->GetCurrentCameraDir(), c.direction.x, c.direction.y, c.direction.z);
            EXPECT_NEAR(camera->GetCameraDistance(), c.distance, 1e-5f);
            ExpectPoint(camera->GetCameraPosition(), c.position.x, c.position.y, c.position.z);
            ExpectPoint(camera->GetCameraTarget(), c.target.x, c.target.y, c.target.z);
        }
    }
    CGameCamera fresh;
    ExpectPoint(fresh.GetCameraDirection(), 1.0f, 0.0f, 0.0f);
}

TEST(GameCamera, VectorToAngleCoversTheFourQuadrants) {
    struct {
        float x, y, angle;
    } cases[] = {{1, 0, 0},    {0, 1, 90},   {-1, 1, 135}, {-1, 0, 180}, {-1, -1, 225},
                 {0, -1, 270}, {1, -1, 315}, {1, 1, 45},   {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(CameraVectorToAngle(c.x, c.y, 7.0f), c.angle, 1e-3f) << c.x << "," << c.y;
}

TEST(GameCamera, ResetCameraPicksTheSideFromTheViewAngle) {
    const float rad95 = 95.0f * 3.14159265f / 180.0f;
    struct {
        _POINT3 direction;
        int side;  // 0: unchanged from the previous value
    } cases[] = {
        {{1, 0, 0}, -1},                             // 0 - 90 + 360 = 270
        {{-1, 0, 0}, 1},                             // 180 - 90 = 90
        {{0, -1, 0}, -1},                            // 270 - 90 = 180
        {{1, 1, 0}, -1},                             // 45 - 90 + 360 = 315
        {{0, 1, 0}, 0},                              // 90 - 90 = 0: below 10
        {{std::cos(rad95), std::sin(rad95), 0}, 0},  // 5
    };
    for (const auto& c : cases) {
        CGameCamera camera;
        camera.m_iSide = 42;
        camera.m_i64Value = 99;
        camera.m_Direction = c.direction;
        camera.ResetCamera();
        EXPECT_EQ(camera.GetSide(), c.side == 0 ? 42 : c.side);
        EXPECT_EQ(camera.m_i64Value, 0);
    }
    CLandSceneCamera land;
    land.ResetCamera();
    ExpectPoint(land.GetCameraDirection(), 0.0f, 1.0f, 0.0f);
}

TEST(GameCamera, BilllinePointsLieOnASegmentAcrossTheView) {
    CGameCamera camera;
    camera.SetCameraPosition(_POINT3(5, 0, 3));
    camera.SetCameraTargetPos(_POINT3(5, 10, 0));  // horizontal view along +y: across is x
    CGameCamera::SetBilllineLength(10.0f, 2.0f, 1.0f);
    const _POINT3 p(100.0f, 50.0f, 7.0f);
    float minX = 1e9f, maxX = -1e9f;
    for (int i = 0; i < 300; ++i) {
        const _POINT3 q = camera.RandomBilllinePoint(p);
        EXPECT_FLOAT_EQ(q.y, p.y);
        // across the view along +y is -x: x = p.x - (L/2 - r), r in [L/100, L]
        EXPECT_GE(q.x, p.x - 5.0f + 0.1f - 1e-4f);
        EXPECT_LE(q.x, p.x + 5.0f + 1e-4f);
        EXPECT_GE(q.z, p.z - 1.0f + 0.03f - 1e-4f);
        EXPECT_LE(q.z, p.z + 2.0f + 1e-4f);
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
    }
    // The draws spread over the segment.
    EXPECT_LT(minX, p.x - 3.0f);
    EXPECT_GT(maxX, p.x + 3.0f);
    CGameCamera::SetBilllineLength(0.0f, 0.0f, 0.0f);
}

// ---- Fields of view -----------------------------------------------------------------------------

TEST_F(Cameras, FieldsOfViewFollowTheScreenShape) {
    CCameraManager manager;
    EXPECT_EQ(manager.Init(960, 640), 1);
    EXPECT_FLOAT_EQ(manager.GetCamera()->FOV_V, 58.70311f);
    // 2 atan(1.5 tan 29.35) = 80.29 degrees
    EXPECT_NEAR(manager.GetCamera()->FOV_H, 80.29f, 0.01f);
    EXPECT_EQ(manager.GetWidth(), 960);
    EXPECT_EQ(manager.GetHeight(), 640);

    struct {
        SIZE screen;
        float fovV, fovH;
    } cases[] = {
        {{960, 640}, 58.70311f, 80.29f},
        {{640, 640}, 90.0f, 90.0f},
        {{1280, 640}, 90.0f, 126.87f},  // 2 atan 2
        {{640, 640}, -60.0f, 179.98f},  // index wraps and is capped at 89.99 degrees
    };
    for (const auto& c : cases) {
        g_ScreenRes = c.screen;
        CLandSceneCamera camera;
        camera.m_fCameraFOV_V = c.fovV;
        camera.ReBuildCamera();
        EXPECT_NEAR(camera.m_fCameraFOV_H, c.fovH, 0.01f) << c.fovV;
    }
    // Without a screen the horizontal field of view is left alone.
    g_ScreenRes = {960, 0};
    CLandSceneCamera camera;
    camera.m_fCameraFOV_H = 12.0f;
    camera.m_fCameraFOV_V = 60.0f;
    camera.ReBuildCamera();
    EXPECT_FLOAT_EQ(camera.m_fCameraFOV_H, 12.0f);
}

// ---- Script events ------------------------------------------------------------------------------

TEST_F(Cameras, InitialisingCamerasRaisesCameraInitWithTheirPayloads) {
    CCameraManager manager;
    manager.Init(960, 640);
    CLandSceneCamera land;
    land.Initialize(&manager, 960, 640);
    CGameCamera game;
    game.Initialize(&manager, 1024, 768);
    game.Initialize1(&manager, 800, 600, 45.5f);
    game.Initialize2(&manager, 800, 600, 30.25f);
    const std::vector<SeenEvent> events = Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].id, ScriptEvent::CameraInit);
    ASSERT_EQ(events[0].bytes.size(), 8u);  // the land camera: two integers only
    EXPECT_EQ(events[0].Int(0), 960);
    EXPECT_EQ(events[0].Int(4), 640);
    EXPECT_EQ(events[1].id, ScriptEvent::CameraInit);
    ASSERT_EQ(events[1].bytes.size(), 12u);
    EXPECT_EQ(events[1].Int(0), 1024);
    EXPECT_EQ(events[1].Int(4), 768);
    EXPECT_FLOAT_EQ(events[1].Float(8), -1.0f);
    ASSERT_EQ(events[2].bytes.size(), 12u);
    EXPECT_EQ(events[2].Int(0), 800);
    EXPECT_FLOAT_EQ(events[2].Float(8), 45.5f);
    EXPECT_EQ(events[3].id, ScriptEvent::GayCameraInit);
    ASSERT_EQ(events[3].bytes.size(), 4u);
    EXPECT_FLOAT_EQ(events[3].Float(0), 30.25f);
    EXPECT_EQ(game.GetCameraManager(), &manager);
    EXPECT_EQ(game.m_iWidth, 800);
}

TEST_F(Cameras, WarPreEndComesWithTheSecondOfSlideEndAndCombineEnd) {
    CCameraManager manager;
    manager.Init(960, 640);
    {
        CGameCamera camera;
        camera.Initialize(&manager, 960, 640);
        ClearEvents();
        camera.OnSlideEnd(true);
        EXPECT_TRUE(EventIds().empty());
        camera.OnCombineRealEnd();
        EXPECT_EQ(EventIds(), std::vector<int>{ScriptEvent::WarPreEnd});
    }
    {
        CGameCamera camera;
        camera.Initialize(&manager, 960, 640);
        ClearEvents();
        camera.OnCombineRealEnd();
        EXPECT_TRUE(EventIds().empty());
        camera.OnSlideEnd(true);
        EXPECT_EQ(EventIds(), std::vector<int>{ScriptEvent::WarPreEnd});
    }
    {
        CGameCamera camera;
        camera.Initialize(&manager, 960, 640);
        ClearEvents();
        camera.OnSlideEnd(false);
        camera.OnSwapDualCameraSide();
        EXPECT_EQ(EventIds(), (std::vector<int>{ScriptEvent::WarActionEnd, ScriptEvent::SwapCamera}));
        camera.OnSlideEnd(true);
        camera.OnCombineRealEnd();
        // None of the three comes with a stream, as the game object's WarActionEnd does not.
        EXPECT_EQ(Run("kinds = {} for _, e in ipairs(events) do kinds[#kinds + 1] = e.kind end"), "");
        EXPECT_EQ(Run("assert(table.concat(kinds, ',') == 'nil,nil,nil', table.concat(kinds, ','))"), "");
    }
}

TEST_F(Cameras, EventsWithoutAHostAreDropped) {
    SetLuaManagerAccessor(nullptr);
    CGameCamera camera;
    camera.OnSlideEnd(false);
    camera.Initialize(nullptr, 1, 1);
    EXPECT_TRUE(EventIds().empty());
}

TEST_F(Cameras, IntroduceAnimationBonesPlaceTheCameraAndObjects) {
    fakeres::Reset();
    game::SetGameResourcesAccessor(fakeres::Accessor);
    fakeres::AnimationRecord record;
    record.bones["Box001"].position = _POINT3(1, 2, 3);
    record.bones["3"].position = _POINT3(4, 5, 6);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._23 = 0.5f;                 // asin: 30
    m._31 = -1.0f, m._33 = 0.0f;  // atan2(-1, 0) = -90: 270
    m._12 = 0.0f, m._22 = -1.0f;  // atan2(0, -1) = 180
    record.bones["7"].matrix = m;
    fakeres::DefineAnimation(50, record);
    CGameCamera::SetIntroduceAnimateID(50);

    CCameraManager manager;
    manager.Init(960, 640);
    {
        CGameCamera camera;
        ExpectPoint(camera.GetIntroduceTarget(), 0, 1, 0);  // nothing held yet
        camera.Initialize(&manager, 960, 640);
        const fakeres::PoolLog& log = fakeres::Log();
        EXPECT_EQ(log.gets, 1);
        EXPECT_EQ(log.lastGetID, 50);
        EXPECT_EQ(log.lastGetMode, 2);
        EXPECT_TRUE(log.lastGetAsync);
        EXPECT_EQ(log.lastModelAni, 0);
        EXPECT_EQ(log.keyBoneUpdate, 0);
        ExpectPoint(camera.GetIntroduceBody(), 1, 2, 3);
        ExpectPoint(camera.GetIntroduceTarget(), 0, 1, 0);        // no "Box002"
        ExpectPoint(camera.GetIntroduceObjPosition(3), 4, 5, 6);  // the bone named "3"
        ExpectPoint(camera.GetIntroduceObjPosition(4), 0, 0, 0);
        ExpectPoint(camera.GetIntroduceObjDirection(7), 30, 270, 180, 1e-3f);
        ExpectPoint(camera.GetIntroduceObjDirection(8), 0, 0, 0);
        camera.SetIntroduceFrame(12);
        EXPECT_EQ(log.lastBoneFrame, 12);

        camera.Initialize(&manager, 960, 640);  // same id, held: kept
        EXPECT_EQ(log.gets, 1);
        CGameCamera::SetIntroduceAnimateID(51);  // no such animation
        camera.Initialize(&manager, 960, 640);
        EXPECT_EQ(log.puts, 1);
        EXPECT_EQ(log.gets, 2);
        ExpectPoint(camera.GetIntroduceBody(), 0, 0, 0);
        CGameCamera::SetIntroduceAnimateID(50);
        camera.Initialize(&manager, 960, 640);
        EXPECT_EQ(log.live, 1);
    }
    EXPECT_EQ(fakeres::Log().live, 0);  // given back with the camera
    // Without the resources nothing is loaded.
    game::SetGameResourcesAccessor(nullptr);
    CGameCamera camera;
    camera.Initialize(&manager, 960, 640);
    ExpectPoint(camera.GetIntroduceBody(), 0, 0, 0);
    CGameCamera::SetIntroduceAnimateID(-1);
}

// ---- Camera manager -----------------------------------------------------------------------------

TEST_F(Cameras, ManagerRegistersAndSwitchesCameras) {
    CCameraManager manager;
    manager.Init(960, 640);
    auto* land = new CLandSceneCamera();
    auto* first = new RecordingCamera();
    auto* second = new RecordingCamera();
    EXPECT_TRUE(manager.AddCamera(land, 1));
    EXPECT_TRUE(manager.AddCamera(first, 3));
    EXPECT_FALSE(manager.AddCamera(second, 3));  // taken: the first stays
    delete second;

    // No current camera: the forwarding calls answer their defaults.
    EXPECT_EQ(manager.GetCurrentCameraType(), -1);
    ExpectPoint(manager.GetCameraDirection(), 1, 0, 0);
    ExpectPoint(manager.GetCurrentCameraDirection(), 1, 0, 0);
    EXPECT_EQ(manager.ProcessCameraDistance(3.0f), 1);
    EXPECT_EQ(manager.RotateDirection(1.0f, 2.0f), 1);

    manager.ChangeCamera(1);
    land->SetCameraTargetPos(_POINT3(0, 0, 0));
    land->SetCameraPosition(_POINT3(0, -10, 0));
    EXPECT_EQ(manager.GetCurrentCamera(), land);
    manager.ChangeCamera(3);
    EXPECT_EQ(manager.GetCurrentCameraType(), 3);
    EXPECT_EQ(first->calls, std::vector<std::string>{"Initialize 960x640"});
    // The new camera learns where the old one was.
    ExpectPoint(first->m_LastCameraPos, 0, -10, 0);
    ExpectPoint(first->m_LastCameraDir, 0, 1, 0);
    EXPECT_FALSE(first->m_bLastCamera);

    manager.SetCameraRotateParam(2.0f);
    EXPECT_EQ(manager.RotateDirection(1.5f, -3.0f), 1);
    EXPECT_FLOAT_EQ(first->rotateA, 3.0f);
    EXPECT_FLOAT_EQ(first->rotateB, -6.0f);
    EXPECT_EQ(manager.ProcessCameraDistance(1.0f), 5);
    ExpectPoint(manager.GetCameraDirection(), 0, 0, 1);
    manager.ResetCamera();
    EXPECT_EQ(first->calls.back(), "ResetCamera");

    manager.ChangeCamera(0);  // no camera has id 0
    EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
    EXPECT_EQ(manager.GetCurrentCameraType(), -1);
    ExpectPoint(manager.GetCameraDirection(), 1, 0, 0);

    // A removed camera is not deleted, and is no longer current.
    manager.ChangeCamera(3);
    manager.RemoveCamera(3);
    EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
    manager.ChangeCamera(3);
    EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
    delete first;
}

TEST_F(Cameras, GameCameraChangeAlsoSetsUpTheSpecialCamera) {
    CCameraManager manager;
    auto* land = new CLandSceneCamera();
    auto* game = new CGameCamera();
    auto* special = new RecordingCamera();
    manager.AddCamera(land, 1);
    manager.AddCamera(game, 2);
    manager.SetGayCamera(special);
    manager.Init(960, 640);
    ClearEvents();
    manager.ChangeCamera(2);
    EXPECT_EQ(special->calls, std::vector<std::string>{"Initialize2"});
    EXPECT_EQ(manager.GetCurrentGayCamera(), special);
    EXPECT_EQ(EventIds(), std::vector<int>{ScriptEvent::CameraInit});
    EXPECT_EQ(CGameCamera::ConvertFrom(game), game);
    EXPECT_EQ(CLandSceneCamera::ConvertFrom(land), nullptr);  // id 2 is current
    EXPECT_EQ(CGameCamera::ConvertFrom(nullptr), nullptr);
    manager.ChangeCamera(1);
    EXPECT_EQ(CLandSceneCamera::ConvertFrom(land), land);
    EXPECT_EQ(CGameCamera::ConvertFrom(game), nullptr);
    EXPECT_EQ(special->calls.size(), 1u);
}

// A camera registered under the other class's id is not converted: the conversion looks at the
// camera's class as well as at the current id.
TEST_F(Cameras, ConversionNeedsTheCamerasOwnClass) {
    CCameraManager manager;
    auto* land = new CLandSceneCamera();
    auto* other = new RecordingCamera();
    manager.AddCamera(land, CCameraManager::GAME_CAMERA);
    manager.AddCamera(other, CCameraManager::LAND_SCENE_CAMERA);
    manager.Init(960, 640);
    manager.ChangeCamera(CCameraManager::GAME_CAMERA);
    EXPECT_EQ(CGameCamera::ConvertFrom(land), nullptr);
    manager.ChangeCamera(CCameraManager::LAND_SCENE_CAMERA);
    EXPECT_EQ(CLandSceneCamera::ConvertFrom(other), nullptr);
    EXPECT_EQ(CLandSceneCamera::ConvertFrom(land), land);  // the current id and its own class
}

TEST_F(Cameras, LandCameraWritesTheEngineCameraAndTellsTheScene) {
    CCameraManager manager;
    RecordingScene scene;
    manager.SetScene(&scene);
    auto* land = new CLandSceneCamera();
    manager.AddCamera(land, 1);
    manager.Init(960, 640);
    manager.ChangeCamera(1);
    ASSERT_EQ(scene.positions.size(), 1u);  // Initialize made the camera once
    land->SetCameraPosition(_POINT3(1, 2, 30));
    land->SetCameraTargetPos(_POINT3(4, 5, 0));
    land->m_fCameraFOV_V = 58.70311f;
    manager.ReBuildCamera();
    const D3D_Engine::TCamera* engine = manager.GetCamera();
    ExpectPoint(engine->Body, 1, 2, 30);
    ExpectPoint(engine->Target, 4, 5, 0);
    EXPECT_FLOAT_EQ(engine->FOV_V, 58.70311f);
    EXPECT_NEAR(engine->FOV_H, 80.29f, 0.01f);
    ASSERT_EQ(scene.positions.size(), 2u);
    ExpectPoint(scene.positions.back(), 1, 2, 30);
    ExpectPoint(manager.GetCameraPosition(false), 1, 2, 30);

    // The game camera does not write the engine camera.
    auto* game = new CGameCamera();
    manager.AddCamera(game, 2);
    manager.ChangeCamera(2);
    game->SetCameraPosition(_POINT3(9, 9, 9));
    manager.ReBuildCamera();
    ExpectPoint(manager.GetCamera()->Body, 1, 2, 30);
    manager.SetCameraPosition(_POINT3(7, 7, 7));
    ExpectPoint(game->GetCameraPosition(), 7, 7, 7);
    manager.SetScene(nullptr);
}

// Whatever names a scene the scene does not list finds none once it goes, however it came to name it:
// the manager told by the scene and then forgotten by it, the manager or an object told by a script.
// Links to a scene that stays are kept, and a link let go before its scene leaves the scene's others.
TEST(SceneLinks, AGoneSceneIsNamedByNothing) {
    CCameraManager manager, other;
    IObject object, leaving;
    const std::vector<std::function<void(RecordingScene&)>> namings = {
        [&](RecordingScene& scene) {
            scene.SetCameraManager(&manager);
            scene.SetCameraManager(nullptr);  // the scene forgets the manager, which still names it
        },
        [&](RecordingScene& scene) { manager.SetScene(&scene); },
        [&](RecordingScene& scene) { object.SetScene(&scene); },
    };
    for (size_t i = 0; i < namings.size(); ++i) {
        SCOPED_TRACE(i);
        RecordingScene kept;
        other.SetScene(&kept);
        {
            auto scene = std::make_unique<RecordingScene>();
            leaving.SetScene(scene.get());
            namings[i](*scene);
            leaving.SetScene(nullptr);
            ASSERT_TRUE(manager.GetScene() == scene.get() || object.GetScene() == scene.get());
        }
        EXPECT_EQ(manager.GetScene(), nullptr);
        EXPECT_EQ(object.GetScene(), nullptr);
        EXPECT_EQ(other.GetScene(), &kept);
    }
}

TEST_F(Cameras, UnMidOffsetKeepsThePointUnderTheFinger) {
    CLandSceneCamera camera;
    ExpectPoint(camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 480, 320), 0, 0, 0);  // no manager
    CCameraManager manager;
    manager.Init(960, 640);
    camera.Initialize(&manager, 960, 640);
    camera.m_fCameraFOV_V = 58.70311f;
    camera.ReBuildCamera();
    // The screen centre looks at the target itself.
    ExpectPoint(camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 480, 320), 0, 0, 0, 1e-3f);
    // Halfway to the right edge: the ray meets the plane y = 0 at x = 10 x 0.5 x tan(40.14),
    // and the target lies that far to its left.
    const float a = 0.5f * std::tan(40.14f * 3.14159265f / 180.0f);
    ExpectPoint(camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 720, 320), -10.0f * a, 0, 0, 1e-2f);
    // A quarter up: the offset is downwards.
    const float b = 0.5f * std::tan(29.35f * 3.14159265f / 180.0f);
    ExpectPoint(camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 480, 160), 0, 0, -10.0f * b, 1e-2f);
}

// Fields of view and screen points a script sets beyond any range are saturated where they become
// table indexes and pixels (the conversion would be undefined).
TEST_F(Cameras, FieldsOfViewAndScreenPointsBeyondAnyRangeSaturate) {
    CCameraManager manager;
    manager.Init(960, 640);
    CLandSceneCamera camera;
    camera.Initialize(&manager, 960, 640);
    for (float fov : {1e30f, -1e30f, std::nanf(""), INFINITY}) {
        camera.m_fCameraFOV_V = fov;
        camera.ReBuildCamera();
    }
    camera.m_fCameraFOV_V = 58.70311f;
    camera.ReBuildCamera();
    EXPECT_NEAR(camera.m_fCameraFOV_H, 80.29f, 0.01f);
    for (float s : {1e30f, -1e30f, std::nanf("")})
        camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), s, -s);
    ExpectPoint(camera.GetUnMidOffset(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 480, 320), 0, 0, 0, 1e-3f);
}

TEST_F(Cameras, DriveCamerasCopyTheirSideAndBecomeCurrent) {
    CCameraManager manager;
    manager.Init(960, 640);
    manager.m_CameraB.FOV_V = 33.0f;
    D3D_Engine::TCamera* c = manager.UpdateAndGetDriveCamera(false, _POINT3(1, 2, 3), _POINT3(4, 5, 6));
    EXPECT_EQ(c, &manager.m_CameraC);
    EXPECT_FLOAT_EQ(c->FOV_V, 58.70311f);
    ExpectPoint(c->Body, 1, 2, 3);
    ExpectPoint(c->Target, 4, 5, 6);
    ExpectPoint(manager.GetCameraPosition(true), 1, 2, 3);
    D3D_Engine::TCamera* d = manager.UpdateAndGetDriveCamera(true, _POINT3(7, 8, 9), _POINT3(0, 0, 0));
    EXPECT_EQ(d, &manager.m_CameraD);
    EXPECT_EQ(manager.GetGayCamera(true), d);
    EXPECT_EQ(manager.GetGayCamera(false), &manager.m_CameraB);
    EXPECT_FLOAT_EQ(d->FOV_V, 33.0f);
    struct {
        bool side, drive;
        D3D_Engine::TCamera* expected;
    } cases[] = {{true, true, &manager.m_CameraD},
                 {true, false, &manager.m_CameraB},
                 {false, true, &manager.m_CameraC},
                 {false, false, &manager.m_CameraA}};
    for (const auto& k : cases) {
        manager.OpenDriveCamera(k.side, k.drive);
        EXPECT_EQ(D3D_Engine::GetViewportCamera(), k.expected);
    }
    manager.Release();
    EXPECT_EQ(D3D_Engine::GetViewportCamera(), nullptr);
}

// ---- Slide, fade and combine --------------------------------------------------------------------

TEST_F(Cameras, CombineFadeTimingTable) {
    struct Step {
        float dt, fade;
    };
    struct {
        float delay, duration, acceleration;
        std::vector<Step> steps;
        size_t combineEndAfter;  // the step after which OnCombineEnd has been called once
    } cases[] = {
        // linear: after 0.5 s the fade runs from 1 to 0 over 2 s
        {0.5f,
         2.0f,
         0.0f,
         {{0.25f, 1.0f}, {0.25f, 1.0f}, {0.5f, 0.75f}, {1.0f, 0.25f}, {0.49f, 0.005f}, {0.01f, -1.0f}},
         5},
        // the step that ends the delay carries its excess into the fade
        {0.5f, 2.0f, 0.0f, {{0.75f, 0.875f}, {1.75f, -1.0f}}, 1},
        // accelerated: start speed (1 - a d^2 / 2) / d = 0.5; v(0.5) = 0.25 + 0.125
        {0.0f, 1.0f, 1.0f, {{0.5f, 0.625f}, {0.5f, -1.0f}}, 1},
    };
    for (const auto& c : cases) {
        CCameraManager manager;
        manager.Init(960, 640);
        auto* camera = new RecordingCamera();
        manager.AddCamera(camera, 3);
        manager.ChangeCamera(3);
        manager.SetDualCameraCombineParams(c.delay, c.duration, c.acceleration, 77);
        EXPECT_EQ(manager.GetCombineEffectID(), 77);
        EXPECT_FLOAT_EQ(manager.GetFadeValue(), -1.0f);
        manager.SkipSlide(1);
        EXPECT_EQ(camera->calls.back(), "OnSlideEnd");
        EXPECT_TRUE(camera->slideWar);
        EXPECT_FLOAT_EQ(manager.GetFadeValue(), 1.0f);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            manager.LogicSlide(c.steps[i].dt);
            EXPECT_NEAR(manager.GetFadeValue(), c.steps[i].fade, 1e-4f) << "step " << i;
            const auto ends = std::count(camera->calls.begin(), camera->calls.end(), "OnCombineEnd");
            EXPECT_EQ(ends, i >= c.combineEndAfter ? 1 : 0) << "step " << i;
        }
        manager.LogicSlide(1.0f);  // idle afterwards
        EXPECT_EQ(std::count(camera->calls.begin(), camera->calls.end(), "OnCombineEnd"), 1);
    }
}

TEST_F(Cameras, SlideEndsWhenItsPiecesAreGoneAndTheBattleEndSequenceFollows) {
    CCameraManager manager;
    auto* game = new CGameCamera();
    manager.AddCamera(game, 2);
    manager.Init(960, 640);
    manager.ChangeCamera(2);
    manager.SetDualCameraCombineParams(0.0f, 1.0f, 0.0f, 5);
    ClearEvents();

    manager.PlaySlide("Glass", 2.5f, 0.1f, true, _POINT3(1, 2, 3), 4.0f, 5.0f, 10.0f, 20.0f, 1);
    const fakecamera::SlideLog& slide = fakecamera::Slide();
    EXPECT_EQ(slide.creates, 1);
    EXPECT_EQ(slide.path, L"gamedata\\models\\slide.p3d");
    EXPECT_EQ(slide.meshName, "Glass");
    EXPECT_FLOAT_EQ(slide.depth, 2.5f);
    EXPECT_TRUE(slide.groupById);
    EXPECT_EQ(slide.breaks, 1);
    ExpectPoint(slide.impact, 1, 2, 3);
    EXPECT_TRUE(manager.IsSlidePlaying());
    EXPECT_FLOAT_EQ(manager.GetFadeValue(), 1.0f);

    manager.LogicSlide(0.5f);  // pieces still flying, fade half way
    EXPECT_TRUE(manager.IsSlidePlaying());
    EXPECT_NEAR(manager.GetFadeValue(), 0.5f, 1e-5f);
    EXPECT_TRUE(EventIds().empty());

    fakecamera::Slide().fragments = 0;  // the last piece has left the view
    manager.LogicSlide(0.25f);
    EXPECT_FALSE(manager.IsSlidePlaying());
    EXPECT_TRUE(EventIds().empty());  // the combine has not ended yet

    manager.LogicSlide(0.25f);  // the fade ends: the combine ends, the second of the two
    EXPECT_EQ(EventIds(), std::vector<int>{ScriptEvent::WarPreEnd});
    EXPECT_FLOAT_EQ(manager.GetFadeValue(), -1.0f);
    EXPECT_NEAR(slide.updateTime, 1.0f, 1e-5f);

    manager.Render();
    EXPECT_EQ(slide.renders, 1);

    // A slide without war ends with WarActionEnd and starts no fade.
    ClearEvents();
    manager.PlaySlide("Glass", 1.0f, 0.1f, false, _POINT3(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(manager.GetFadeValue(), -1.0f);
    fakecamera::Slide().fragments = 0;
    manager.LogicSlide(0.1f);
    EXPECT_EQ(EventIds(), std::vector<int>{ScriptEvent::WarActionEnd});
}

TEST_F(Cameras, ReleaseDeletesTheCamerasAndDetachesTheEngine) {
    CCameraManager manager;
    manager.Init(960, 640);
    manager.AddCamera(new CLandSceneCamera(), 1);
    manager.AddCamera(new CGameCamera(), 2);
    manager.SetGayCamera(new CGameCamera());
    manager.SetGayCamera(new CGameCamera());  // the replaced one is not lost
    manager.ChangeCamera(2);
    manager.OpenDriveCamera(false, false);
    manager.Release();
    EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
    EXPECT_EQ(manager.GetCurrentGayCamera(), nullptr);
    EXPECT_EQ(D3D_Engine::GetViewportCamera(), nullptr);
    EXPECT_GE(fakecamera::Slide().releases, 1);
    manager.ChangeCamera(2);
    EXPECT_EQ(manager.GetCurrentCamera(), nullptr);

    // A camera that is both registered and special is deleted once, and replacing the special
    // camera does not delete one that is still registered.
    auto* shared = new CGameCamera();
    manager.AddCamera(shared, 2);
    manager.SetGayCamera(shared);
    manager.SetGayCamera(new CGameCamera());
    EXPECT_NE(manager.GetCurrentGayCamera(), shared);
    manager.SetGayCamera(shared);
    manager.Release();
}

}  // namespace
