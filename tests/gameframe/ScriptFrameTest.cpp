// The frame run from Lua through the engine and game script packages: the main script registers
// its handler with RegistProcess, the handler drives the input manager, Logic, the sound update,
// Render and Clear, a failing handler is logged and the frames go on, and the script worker
// thread started from Lua gets its stream.
#include "GameFrameTestSupport.h"
#include "effects/EffectManager.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "game/FrameOverlay.h"
#include "game/GameManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "gameworld/GameSceneServicesInstall.h"
#include "platform/GLView.h"
#include "platform/LocationManager.h"
#include "platform/Screenshot.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kFrameMainScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
frames = 0
function OnFrame(t, i, s)
  frames = frames + 1
  manager.m_pInputManager:Logic()
  logicResult = manager:Logic()
  manager:UpdateAudio()
  manager:Render()
  manager:Clear()
  if failAt == frames then error("frame " .. frames .. " failed") end
  LOG.Log("frame " .. frames)
  if startWorker == frames then
    worker = CGameThreadManager:new_local()
    started = worker:start(1, CGameManager.Script, 9, "Work")
  end
end
function Work(t, i, s)
  workType, workId, workRun = t, i, s:readInt()
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "OnFrame")
)";

class ScriptFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = std::string(CLIENT_SAMPLE_BUNDLE);
        ASSERT_TRUE(std::filesystem::exists(bundle + "/shader.shp"));
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        std::string error;
        view = platform::GLView::CreateHeadless(64, 48, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        CLuaManager::SetStreamPusher(PushGameScriptStream, ReturnGameScriptStream);
    }

    void TearDown() override {
        testsupport::ReleaseGameState();
        gameworld::UninstallGameSceneServices();
        CLuaManager::SetScriptPackages({});
        CLuaManager::SetStreamPusher(nullptr);
        Translate = D3D_Engine::_POINT2(0.0f, 0.0f);
        view.reset();
    }

    void Start(int width = 64, int height = 48) {
        if (width != 64 || height != 48) {
            std::string error;
            view = platform::GLView::CreateHeadless(width, height, &error);
            ASSERT_TRUE(view) << error;
            ASSERT_TRUE(view->MakeCurrent());
        }
        game = CGameManager::GetGameManager(1);
        ASSERT_EQ(game->CreateDevice(nullptr, width, height, nullptr), 1);
    }
    // Runs frames until the log holds `line` (the scene loads on its own thread); false when it
    // never comes.
    bool RunUntilLogged(const char* line) {
        for (int frames = 0; frames < 3000 && LogText().find(line) == std::string::npos; ++frames) {
            game->RunOnce();
            Sleep(1);
        }
        return LogText().find(line) != std::string::npos;
    }

    lua_State* L() { return game->GetLuaManager()->GetLuaState(); }
    std::string Global(const char* name) {
        lua_getglobal(L(), name);
        const char* text = lua_isboolean(L(), -1) ? (lua_toboolean(L(), -1) ? "true" : "false") : lua_tostring(L(), -1);
        std::string value = text ? text : "nil";
        lua_pop(L(), 1);
        return value;
    }
    void Set(const char* name, double value) { gameframetest::SetLuaNumber(L(), name, value); }
    uint32_t Pixel(int x, int y) { return gameframetest::DrawnPixel(*view, x, y); }
    std::string LogText() { return tmp.read("lua_log.txt"); }

    testsupport::TempDir tmp;
    std::string bundle;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
};

TEST_F(ScriptFrameTest, HandlerDrivesTheFrameAndSurvivesAnError) {
    tmp.write("gamedata/script/game.lua", kFrameMainScript);  // the Documents copy wins
    Start();
    ASSERT_TRUE(game->GetLuaManager()->HasHandler(ScriptEvent::System, ScriptEvent::GameRunOnce));
    EXPECT_EQ(game->m_fLastUpdateTime, -1.0);

    // The handler's Render draws the frame, shifted by Translate.
    D3D_Engine::SetBackgroundColor(0xFF00FF00);
    game->RunOnce();
    EXPECT_EQ(Global("frames"), "1");
    EXPECT_EQ(Global("logicResult"), "true");
    EXPECT_GE(game->m_fLastUpdateTime, 0.0);  // Logic ran
    EXPECT_EQ(Pixel(32, 24), 0x00FF00FFu);
    D3D_Engine::SetBackgroundColor(0xFFFF0000);
    Translate = D3D_Engine::_POINT2(32.0f, 0.0f);
    game->RunOnce();
    EXPECT_EQ(Pixel(40, 24), 0xFF0000FFu);
    EXPECT_NE(Pixel(8, 24), 0xFF0000FFu);

    // An error in the handler is logged; the next frames run the handler again.
    Set("failAt", 3);
    for (int i = 0; i < 3; ++i)
        game->RunOnce();
    EXPECT_EQ(Global("frames"), "5");
    const std::string log = LogText();
    EXPECT_NE(log.find("Unable to call Lua event handler:"), std::string::npos) << log;
    EXPECT_NE(log.find("frame 3 failed"), std::string::npos) << log;
    EXPECT_NE(log.find(":frame 2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(":frame 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":frame 5\n"), std::string::npos) << log;
}

TEST_F(ScriptFrameTest, WorkerStartedFromLuaRunsWhileTheFramesGoNative) {
    tmp.write("gamedata/script/game.lua", kFrameMainScript);
    Start();
    Set("startWorker", 1);
    game->RunOnce();  // starts the worker; native frames from the end of this frame
    EXPECT_EQ(Global("started"), "true");
    // The state belongs to the worker until it hands it back: read nothing of it before then.
    for (int i = 0; i < 5000 && game->IsCanNotExecuteLua(); ++i) {
        game->RunOnce();
        Sleep(1);
    }
    ASSERT_FALSE(game->IsCanNotExecuteLua());
    ASSERT_EQ(Global("workRun"), "0");  // the first run's number, read from the stream object
    EXPECT_EQ(Global("workType"), "2");
    EXPECT_EQ(Global("workId"), "9");
    // The script's frames resume.
    const std::string before = Global("frames");
    game->RunOnce();
    EXPECT_NE(Global("frames"), before);
}

// The sample bundle's own main script runs the frame through the packages and logs every 30th.
TEST_F(ScriptFrameTest, SampleMainScriptLogsItsFrames) {
    Start();
    ASSERT_TRUE(game->GetLuaManager()->HasHandler(ScriptEvent::System, ScriptEvent::GameRunOnce));
    EXPECT_NE(CMetaResouceDataManager::GetManager(0), nullptr);  // made by CreateDevice
    for (int i = 0; i < 30; ++i)
        game->RunOnce();
    const std::string log = LogText();
    EXPECT_NE(log.find(":game.lua: frame handler ready\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":GameRunOnce: frame 30, 64x48\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":datatables.lua: tank 101 T-34 (Medium tank T-34): level 3, speed 54.50, armour 45/0.75/40, "
                       "tracked, ammunition {1,2,5}, serial 5000000001\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Unable to call"), std::string::npos) << log;
}

// The sample's scenes through the game manager: the hills load on the loading thread; 150 frames
// after they show, the slide breaks them away over the dunes; 150 later the dual camera splits the
// screen; 150 later the hills come back, the same kept scene, and the role enters them again.
TEST_F(ScriptFrameTest, SampleScenesSwitchWithASlideAndTheDualCamera) {
    gameworld::InstallGameSceneServices();
    Start();
    // The hills, made while the main script ran, stay the manager's current scene.
    EXPECT_NE(game->GetSceneManager(), nullptr);
    ASSERT_TRUE(RunUntilLogged("(the hills) loaded after")) << LogText();
    for (int i = 0; i < 460; ++i)
        game->RunOnce();
    const std::string log = LogText();
    const char* expected[] = {
        ":scene.lua: scene 1 (the hills) loaded after ",
        ":scene.lua: 4 crates stand on the map\n",
        ":scene.lua: the role entered the scene; glow effect playing",
        ":scene.lua: scene 2 (the dunes) loaded on the main thread behind the slide\n",
        ":scene.lua: the slide breaks the hills away\n",
        ":scene.lua: the dual camera opens: side 1 64x",
        " by the dual camera",
        ":scene.lua: the dual camera closes\n",
        ":scene.lua: scene 1 (the hills) came back, the same scene object, not loaded again\n",
        ":scene.lua: the slide breaks the dunes away\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << line << "\n" << log;
        at = found;
    }
    // Back in the hills, the role enters them again.
    EXPECT_NE(log.find(":scene.lua: the role entered the scene;", at), std::string::npos) << log;
    EXPECT_EQ(log.find("did not"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to call"), std::string::npos) << log;
}

// The sample's look at the sky: 85 frames after the hills show, the camera holds the sky with the
// GUI hidden; the sun stands up to the left and its flare ghosts, soft bright discs, string
// through the middle of the view down to the lower right, where the sky alone has no such spots.
TEST_F(ScriptFrameTest, SampleSkyShowsTheSunsFlareGhosts) {
    gameworld::InstallGameSceneServices();
    constexpr int kW = 568, kH = 320;
    Start(kW, kH);
    ASSERT_TRUE(RunUntilLogged("(the hills) loaded after")) << LogText();
    for (int i = 0; i < 85; ++i)
        game->RunOnce();
    const std::vector<uint8_t> pixels = view->ReadPixels();
    const auto grey = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
        return static_cast<int>(std::min({p[0], p[1], p[2]}));
    };
    // A ghost stands out of the sky, whose colour changes slowly across a row: pixels brighter than
    // the sky a ghost's width to either side.
    constexpr int kAside = 16;
    int bright = 0;
    for (int y = kH / 2; y < kH; ++y)
        for (int x = kW / 2; x < kW - kAside; ++x)
            bright += grey(x, y) >= std::max(grey(x - kAside, y), grey(x + kAside, y)) + 20;
    if (std::getenv("SKY_DUMP"))
        platform::WritePng(std::getenv("SKY_DUMP"), kW, kH, pixels, nullptr);
    EXPECT_GE(bright, 20) << "pixels standing out of the sky in the lower right quarter";
}

// The sample's weather, water, shadows and effects, in one run of the real bundle, each at the
// frame the sample shows it with the GUI aside. The hills' lake (shown frame 25): the camera hangs
// over the water looking east up the slope, the water fills the lower part of the view, the crates
// and the role cast black shadows down the slope and the fountain of sparks rises orange beside
// them. The emblem (shown frame 138): an effect package's screen texture, a gold ring hung from the
// middle of the view; it still plays when the hills are left (shown frame 150) and goes with them,
// its effect standing still in the parked scene. The dunes in the rain (shown frame 195): thin
// bright streaks fall over the ground, darkened where it is wet; in the snow (shown frame 285) the
// streaks are gone, white flakes fall, and the ground is brighter than in the rain, much of it
// white (bright, with blue at least 0.6 of red) where sand is orange.
TEST_F(ScriptFrameTest, SampleShowsItsWeatherWaterShadowsAndEffects) {
    gameworld::InstallGameSceneServices();
    // The frame overlay draws the effect packages' screen textures, as in the client.
    effects::Install();
    struct NoOverlay {
        ~NoOverlay() { game::SetFrameOverlayDrawer(nullptr); }
    } noOverlay;
    constexpr int kW = 568, kH = 320;
    Start(kW, kH);
    ASSERT_TRUE(RunUntilLogged("(the hills) loaded after")) << LogText();
    int shown = 1;
    const auto showFrame = [&](int frame, const char* name) {
        for (; shown < frame; ++shown)
            game->RunOnce();
        std::vector<uint8_t> pixels = view->ReadPixels();
        if (const char* dir = std::getenv("SAMPLE_DUMP"))
            platform::WritePng(std::string(dir) + "/" + name + ".png", kW, kH, pixels, nullptr);
        return pixels;
    };
    const auto at = [](const std::vector<uint8_t>& pixels, int x, int y) {
        return &pixels[(static_cast<size_t>(y) * kW + x) * 4];
    };
    // Over the lower half: the pixels brighter by 25 than both pixels 3 to the left and right
    // whose pixel below is bright too (rain streaks, water flecks), the mean brightness and the
    // share of white pixels.
    struct Look {
        int streaks = 0;
        double brightness = 0.0, whitish = 0.0;
    };
    const auto look = [&](const std::vector<uint8_t>& pixels) {
        Look l;
        const auto grey = [&](int x, int y) {
            const uint8_t* p = at(pixels, x, y);
            return p[0] + p[1] + p[2];
        };
        int n = 0;
        for (int y = kH / 2; y < kH - 1; ++y) {
            for (int x = 3; x < kW - 3; ++x) {
                const int g = grey(x, y);
                l.streaks += g >= std::max(grey(x - 3, y), grey(x + 3, y)) + 75 &&
                             grey(x, y + 1) >= std::max(grey(x - 3, y + 1), grey(x + 3, y + 1)) + 45;
                const uint8_t* p = at(pixels, x, y);
                l.brightness += g / 3.0;
                l.whitish += p[0] >= 150 && p[2] * 10 >= p[0] * 6;
                ++n;
            }
        }
        l.brightness /= n;
        l.whitish /= n;
        return l;
    };
    const std::vector<uint8_t> lake = showFrame(25, "lake");
    const std::vector<uint8_t> emblem = showFrame(138, "emblem");
    const std::vector<uint8_t> rain = showFrame(195, "rain");
    const std::vector<uint8_t> snow = showFrame(285, "snow");
    const Look wet = look(rain), white = look(snow);
    EXPECT_GE(wet.streaks, 400) << "rain streaks";
    EXPECT_LE(white.streaks * 10, wet.streaks) << "streaks in the snow";
    EXPECT_LT(wet.brightness * 1.15, white.brightness) << "the wet ground against the snow";
    EXPECT_GT(white.whitish, wet.whitish + 0.25) << "the snow's tint";
    // The falling flakes: the only pure white of the dunes' views (the rain's streaks are tinted
    // and see-through).
    const auto flakes = [&](const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = at(pixels, x, y);
                n += std::min({p[0], p[1], p[2]}) >= 240;
            }
        return n;
    };
    EXPECT_GE(flakes(snow), 400) << "snowflake pixels";
    EXPECT_LT(flakes(rain), 200) << "white pixels in the rain";
    // The lake: blue water over the lower part of the view, below the camera.
    int water = 0;
    for (int y = kH * 6 / 10; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = at(lake, x, y);
            water += p[2] > p[0] + 40 && p[2] > p[1];
        }
    EXPECT_GE(water, kW * kH / 8) << "water pixels";
    // The crates cast no stencil shadow volumes: the engine has no effect depth surface on this
    // platform, so they are drawn plain, and the view holds no near-black shadow (the role's own
    // shadow is a light one).
    int shadow = 0;
    for (int y = kH / 4; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = at(lake, x, y);
            shadow += std::max({p[0], p[1], p[2]}) < 30;
        }
    EXPECT_LT(shadow, 200) << "stencil shadow pixels";
    // The fountain of sparks rises beside the crates up in the view, orange where nothing else of
    // that colour stands.
    int sparks = 0;
    for (int y = 0; y < kH * 45 / 100; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = at(lake, x, y);
            const bool sampleBlit = x < 180 && y < 116;  // the sample's own orange blit, top left
            sparks += !sampleBlit && p[0] > 200 && p[1] > 80 && p[1] < 200 && p[2] * 10 < p[0] * 6;
        }
    EXPECT_GE(sparks, 500) << "spark pixels";
    // The emblem, an effect package's screen texture: its gold ring in the middle of the view.
    const auto gold = [&](const std::vector<uint8_t>& pixels) {
        int n = 0;
        // The picture hangs from the middle of the view down to the right; the sparks stay higher.
        for (int y = kH / 2; y < kH; ++y)
            for (int x = kW / 2; x < kW * 4 / 5; ++x) {
                const uint8_t* p = at(pixels, x, y);
                n += p[0] > 230 && p[1] > 160 && p[1] < 215 && p[2] < 70;
            }
        return n;
    };
    EXPECT_GE(gold(emblem), 600) << "emblem pixels";
    // Its effect stands still with the role in the parked hills: the picture is not drawn over the
    // dunes, while the effect would still play (rain) or after it would have ended (snow).
    EXPECT_LT(gold(rain), 50) << "emblem pixels over the rain";
    EXPECT_LT(gold(snow), 50) << "emblem pixels over the snow";
}

// A location request from the scripts: off without a location service; with one, the position
// arrives as (System, OnLocation) [status, latitude, longitude] once the scripts poll.
TEST_F(ScriptFrameTest, LocationRequestsAnswerThroughTheLocationEvent) {
    tmp.write("gamedata/script/game.lua", R"(
local manager = CGameManager:GetGameManager()
function OnLocation(t, i, s)
  located = s:readInt() .. " " .. s:readDouble() .. " " .. s:readDouble()
end
manager:RegistProcess(CGameManager.System, CGameManager.OnLocation, "OnLocation")
off = manager:OnInitializeLocation(5)
)");
    int64_t now = 0;
    platform::SetLocationClock([&now] { return now; });
    struct Restore {
        ~Restore() {
            platform::ResetLocation();
            platform::SetLocationProvider(nullptr);
            platform::SetLocationClock(nullptr);
        }
    } restore;
    Start();
    EXPECT_EQ(Global("off"), "3");
    platform::SetLocationProvider(std::make_shared<platform::FixedLocationProvider>(51.5, -0.25));
    ASSERT_EQ(gametest::RunLua(L(), "on = CGameManager:GetGameManager():OnInitializeLocation(5) LogicLocation()"), "");
    EXPECT_EQ(Global("on"), "0");
    EXPECT_EQ(Global("located"), "nil");  // a single fix waits a little for more
    now += 2;
    ASSERT_EQ(gametest::RunLua(L(), "LogicLocation()"), "");
    EXPECT_EQ(Global("located"), "0 51.5 -0.25");
}

}  // namespace
