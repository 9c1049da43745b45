// The game manager on a headless view: device creation on the sample bundle, the frame event of
// the main script, drawing, reload, a failing handler and the script worker thread.
#include "GameFrameTestSupport.h"
#include "engine/EngineStartup.h"
#include "engine/TimeControler.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "game/GameManager.h"
#include "game/GameThreadManager.h"
#include "game/camera/CameraManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "platform/GLView.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const char kMainScript[] = R"(
Log("main script " .. (loads or 0))
frames = 0
function OnFrame(t, i, s)
  frames = frames + 1
  if failAt == frames then error("frame " .. frames .. " failed") end
end
function Work(t, i, s)
  WaitForTest()
  worked = i
end
)";

std::atomic<bool> g_workerEntered{false};
std::atomic<bool> g_releaseWorker{false};

// Holds the worker inside its handler until the test lets it go.
int WaitForTest(lua_State*) {
    g_workerEntered = true;
    while (!g_releaseWorker.load())
        Sleep(1);
    return 0;
}

std::atomic<int> g_packageOpens{0};
int CountingPackage(lua_State* L) {
    ++g_packageOpens;
    lua_register(L, "WaitForTest", WaitForTest);
    return 0;
}

class GameFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bundle = std::string(CLIENT_SAMPLE_BUNDLE);
        ASSERT_TRUE(std::filesystem::exists(bundle + "/shader.shp"));
        docs = tmp.path();
        tmp.write("gamedata/script/game.lua", kMainScript);  // the Documents copy wins
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(docs.c_str());
        std::string error;
        view = platform::GLView::CreateHeadless(64, 48, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        g_packageOpens = 0;
        g_workerEntered = false;
        g_releaseWorker = false;
        CLuaManager::SetScriptPackages({CountingPackage});
        game = CGameManager::GetGameManager(1);
        game->RegistProcess(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
        ASSERT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    }

    void TearDown() override {
        testsupport::ReleaseGameState();
        CLuaManager::SetScriptPackages({});
        Translate = D3D_Engine::_POINT2(0.0f, 0.0f);
        view.reset();
    }

    lua_State* L() { return game->GetLuaManager()->GetLuaState(); }
    double Number(const char* global) {
        lua_getglobal(L(), global);
        const double v = lua_isnumber(L(), -1) ? lua_tonumber(L(), -1) : -1.0;
        lua_pop(L(), 1);
        return v;
    }
    void Set(const char* global, double value) { gameframetest::SetLuaNumber(L(), global, value); }
    uint32_t Pixel(int x, int y) { return gameframetest::DrawnPixel(*view, x, y); }
    std::string LogText() { return tmp.read("lua_log.txt"); }

    testsupport::TempDir tmp;
    std::string docs;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
};

TEST_F(GameFrameTest, DeviceRunsTheMainScriptAndRaisesTheFrameEvent) {
    EXPECT_TRUE(game->m_bCreateDeviceFlag);
    EXPECT_TRUE(game->m_bShowGUI);
    EXPECT_EQ(game->GetWidth(), 64);
    EXPECT_GE(game->GetTimeControler(), 0);
    EXPECT_EQ(g_packageOpens.load(), 1);
    EXPECT_NE(LogText().find(":main script 0\n"), std::string::npos);
    CCameraManager* cameras = game->GetCameraManager();
    ASSERT_NE(cameras, nullptr);
    CCamera* special = cameras->GetCurrentGayCamera();
    EXPECT_NE(special, nullptr);

    for (int i = 0; i < 3; ++i)
        game->RunOnce();
    EXPECT_EQ(Number("frames"), 3.0);

    // A second creation registers the packages again and leaves the engine and the script alone.
    Set("frames", 10);
    EXPECT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    EXPECT_EQ(g_packageOpens.load(), 2);
    EXPECT_EQ(Number("frames"), 10.0);
    EXPECT_EQ(cameras->GetCurrentGayCamera(), special);

    // After ReleaseDevice the creation is repeated on the running engine, keeping the cameras.
    game->ReleaseDevice();
    EXPECT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    EXPECT_TRUE(game->m_bCreateDeviceFlag);
    EXPECT_EQ(Number("frames"), 0.0);  // the main script ran again
    EXPECT_EQ(cameras->GetCurrentGayCamera(), special);
}

// A bundle without the main script says which file is missing.
TEST_F(GameFrameTest, AMissingMainScriptIsNamed) {
    game->ReleaseDevice();
    std::filesystem::remove(docs + "/gamedata/script/game.lua");
    testsupport::TempDir empty;
    SetBundleDirectory(empty.path().c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string message =
        "Lua script file 'gamedata/script/game.lua' cannot be opened: it is missing from the bundle";
    EXPECT_NE(printed.find(message), std::string::npos) << printed;
}

TEST_F(GameFrameTest, RenderDrawsTheFrameShiftedByTranslate) {
    D3D_Engine::SetBackgroundColor(0xFF00FF00);
    game->Logic();
    game->Render();
    EXPECT_EQ(Pixel(32, 24), 0x00FF00FFu);
    EXPECT_EQ(Pixel(2, 2), 0x00FF00FFu);

    D3D_Engine::SetBackgroundColor(0xFFFF0000);
    Translate = D3D_Engine::_POINT2(32.0f, 0.0f);
    game->Render();
    EXPECT_EQ(Pixel(40, 24), 0xFF0000FFu);
    EXPECT_NE(Pixel(8, 24), 0xFF0000FFu);
}

TEST_F(GameFrameTest, FailingHandlerIsReportedAndTheFramesGoOn) {
    Set("failAt", 2);
    for (int i = 0; i < 4; ++i)
        game->RunOnce();
    EXPECT_EQ(Number("frames"), 4.0);
    const std::string log = LogText();
    EXPECT_NE(log.find("Unable to call Lua event handler:"), std::string::npos) << log;
    EXPECT_NE(log.find("frame 2 failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("frame 3 failed"), std::string::npos);
}

TEST_F(GameFrameTest, ReloadRerunsTheMainScriptOnAFreshState) {
    game->RunOnce();
    game->RunOnce();
    Set("loads", 1);
    game->m_bReloadFlag = true;
    game->RunOnce();  // the reload frame raises no event
    EXPECT_FALSE(game->m_bReloadFlag);
    EXPECT_EQ(Number("frames"), 0.0);
    EXPECT_EQ(Number("loads"), -1.0);  // a new state: the old globals are gone
    EXPECT_EQ(g_packageOpens.load(), 2);
    // The handlers went with the old state; the script registers again.
    EXPECT_FALSE(game->GetLuaManager()->HasHandler(ScriptEvent::System, ScriptEvent::GameRunOnce));
    game->RegistProcess(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    game->RunOnce();
    EXPECT_EQ(Number("frames"), 1.0);
    const std::string log = LogText();
    EXPECT_NE(log.find(":main script 0\n"), log.rfind(":main script 0\n"));  // run twice
}

TEST_F(GameFrameTest, WorkerThreadOwnsTheStateWhileFramesRunNatively) {
    CGameThreadManager worker;
    game->RunOnce();
    ASSERT_EQ(worker.start(1, ScriptEvent::Script, 7, "Work"), 1);
    game->RunOnce();  // the frame that started the worker still runs the script
    while (!g_workerEntered.load())
        Sleep(1);
    EXPECT_TRUE(game->IsCanNotExecuteLua());

    // Native frames: Logic and Render without Lua.
    D3D_Engine::SetBackgroundColor(0xFF0000FF);
    game->RunOnce();
    game->RunOnce();
    EXPECT_EQ(Pixel(10, 10), 0x0000FFFFu);

    g_releaseWorker = true;
    worker.stop();
    EXPECT_FALSE(game->IsCanNotExecuteLua());
    EXPECT_EQ(Number("worked"), 7.0);
    EXPECT_EQ(Number("frames"), 2.0);  // the native frames ran no script
    game->RunOnce();
    EXPECT_EQ(Number("frames"), 3.0);
}

}  // namespace
