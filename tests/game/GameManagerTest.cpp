// The game manager without a device: finger forwarding, the frame clock, events and memory
// warnings. The frame loop on a device is in tests/gameframe.
#include "game/GameManager.h"
#include "engine/Input.h"
#include "foundation/FileSystem.h"
#include "game/InputManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "support/TempDir.h"
#include "support/TestInChild.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class GameManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        docs = tmp.path() + "/Docs";
        std::filesystem::create_directories(docs);
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory(docs.c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
        CLuaManager::OpenLuaLog();
        game = CGameManager::GetGameManager(1);
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override {
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        Translate = D3D_Engine::_POINT2(0.0f, 0.0f);
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    std::string Run(const std::string& code) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    double Number(const char* global) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        lua_getglobal(L, global);
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }

    testsupport::TempDir tmp;
    std::string docs;
    CGameManager* game = nullptr;
};

TEST_F(GameManagerTest, ConstructedState) {
    EXPECT_EQ(CGameManager::GetGameManager(0), game);
    EXPECT_STREQ(game->GetTypeName(), "12CGameManager");
    EXPECT_NE(game->GetLuaManager()->GetLuaState(), nullptr);
    EXPECT_EQ(GetGameLuaManager(), game->GetLuaManager());
    EXPECT_EQ(game->m_fLastUpdateTime, -1.0);
    EXPECT_EQ(game->m_iKeepAudioID, -1);
    EXPECT_EQ(game->GetOrientation(), 1);
    EXPECT_FALSE(game->m_bCreateDeviceFlag);
    EXPECT_FALSE(game->m_bShowGUI);
    EXPECT_EQ(game->GetSceneManager(), nullptr);
}

TEST_F(GameManagerTest, FingersLoseTheTranslateOffset) {
    game->InitInPut();
    Translate = D3D_Engine::_POINT2(10.0f, 20.0f);
    game->FingerBegin(110, 220);
    auto fingers = game->GetInputManager()->GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].Position.x, 100);
    EXPECT_EQ(fingers[0].Position.y, 200);
    game->FingerBegin(510, 520);
    game->FingerMove(130, 240, 110, 220);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.x, 120);
    game->FingerEnd(131, 241, 130, 240);
    fingers = game->GetInputManager()->GetFingerState();
    ASSERT_EQ(fingers.size(), 2u);
    EXPECT_EQ(fingers[0].Position.x, 121);
    EXPECT_EQ(fingers[0].Position.y, 221);
    EXPECT_EQ(fingers[0].dwState & 3, 1u);

    // The first reported finger is up: a move of the second is not forwarded.
    game->FingerMove(560, 570, 510, 520);
    EXPECT_EQ(game->GetInputManager()->Mouse().m_Fingers[1].iCurX, 500);
    game->FingerCancel();
    EXPECT_TRUE(game->GetInputManager()->GetFingerState().empty());
}

// The shell's positions keep their fractions: the offset comes off first and the difference is cut
// to whole pixels (cut first, 10.7 - 0.5 would be 9 where it is 10).
TEST_F(GameManagerTest, FractionsLoseTheOffsetBeforeTheCut) {
    game->InitInPut();
    Translate = D3D_Engine::_POINT2(0.5f, 0.25f);
    game->FingerBegin(10.7f, 20.1f);
    auto fingers = game->GetInputManager()->GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].Position.x, 10);
    EXPECT_EQ(fingers[0].Position.y, 19);
    game->FingerMove(30.6f, 40.3f, 10.7f, 20.1f);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.x, 30);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.y, 40);
    game->FingerEnd(50.6f, 60.3f, 30.6f, 40.3f);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.x, 50);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.y, 60);
}

// Coordinates at the ends of the integer range (scripts pass any number) lose the offset and
// saturate instead of overflowing the conversion back to whole pixels; the input then keeps their
// low 16 bits as it does for every coordinate.
TEST_F(GameManagerTest, FingersAtTheEndsOfTheIntegerRangeSaturate) {
    game->InitInPut();
    Translate = D3D_Engine::_POINT2(-10.0f, 10.0f);
    game->FingerBegin(INT32_MAX, INT32_MIN);
    auto fingers = game->GetInputManager()->GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].Position.x, -1);  // 0x7FFFFFFF
    EXPECT_EQ(fingers[0].Position.y, 0);   // -0x80000000
    game->FingerMove(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN);
    EXPECT_EQ(game->GetInputManager()->GetFingerState()[0].Position.x, 0);
    game->FingerEnd(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX);
    fingers = game->GetInputManager()->GetFingerState();
    ASSERT_FALSE(fingers.empty());
    EXPECT_EQ(fingers[0].Position.x, -1);
    EXPECT_EQ(fingers[0].Position.y, 0);
    game->FingerCancel();
}

TEST_F(GameManagerTest, MovesAreNotForwardedBeforeTheInputStarts) {
    game->FingerBegin(10, 10);  // recorded, but not reported outside touch mode
    game->FingerMove(50, 50, 10, 10);
    EXPECT_EQ(game->GetInputManager()->Mouse().m_Fingers[0].iCurX, 10);
}

TEST_F(GameManagerTest, BecomingActiveGivesAZeroDelta) {
    game->Logic();
    EXPECT_EQ(game->m_fDeltaFrameTime, 0.0f);
    game->m_fLastUpdateTime = 0.0;  // an update at clock time 0
    game->Logic();
    EXPECT_FLOAT_EQ(game->m_fDeltaFrameTime, static_cast<float>(game->m_fLastUpdateTime));
    game->OnBecomeActive(0);
    EXPECT_EQ(game->m_fLastUpdateTime, -1.0);
    game->Logic();
    EXPECT_EQ(game->m_fDeltaFrameTime, 0.0f);
}

TEST_F(GameManagerTest, FrameEventWithoutADevice) {
    ASSERT_EQ(Run("frames = 0 function OnFrame(t, i, s) frames = frames + 1 last = t * 100 + i end"), "");
    EXPECT_EQ(game->RegistProcess(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame"), 1);
    game->RunOnce();
    game->RunOnce();
    EXPECT_EQ(Number("frames"), 2.0);
    EXPECT_EQ(Number("last"), 1.0);
    EXPECT_EQ(game->RegistProcess(ScriptEvent::System, ScriptEvent::GameRunOnce, nullptr), 0);
}

TEST_F(GameManagerTest, MemoryWarningCollectsThenRaisesOnMemory) {
    ASSERT_EQ(Run("function OnMemory(t, i, s) memory = collectgarbage('count') seen = (s == nil) and 1 or 2 end"
                  " junk = {} for k = 1, 20000 do junk[k] = {k} end junk = nil"),
              "");
    const double before = [&] {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        return static_cast<double>(lua_gc(L, LUA_GCCOUNT, 0));
    }();
    game->RegistProcess(ScriptEvent::System, ScriptEvent::OnMemory, "OnMemory");
    EXPECT_EQ(game->OnMemoryWarning(), 1);
    EXPECT_EQ(Number("seen"), 1.0);
    EXPECT_LT(Number("memory"), before);
}

TEST_F(GameManagerTest, NativeFrameModeFollowsTheRequests) {
    game->SetCanNotExecuteLua(true, 1);
    EXPECT_FALSE(game->IsCanNotExecuteLua());
    ASSERT_EQ(Run("frames = 0 function OnFrame() frames = frames + 1 end"), "");
    game->RegistProcess(ScriptEvent::System, ScriptEvent::GameRunOnce, "OnFrame");
    game->RunOnce();  // the frame that asked still runs the script
    EXPECT_TRUE(game->IsCanNotExecuteLua());
    game->RunOnce();  // native: Logic and Render (no device: nothing drawn)
    EXPECT_EQ(game->m_fDeltaFrameTime, 0.0f);
    game->SetCanNotExecuteLua(false, 0);
    game->RunOnce();
    EXPECT_EQ(Number("frames"), 2.0);
}

}  // namespace

namespace {

TEST_F(GameManagerTest, AudioSystemStartsOnce) {
    EXPECT_EQ(GetGameAudioSystem(), nullptr);
    game->InitAudioSystem();
    D3D_Engine::AudioSystem* audio = game->GetAudioSystem();
    ASSERT_NE(audio, nullptr);  // OpenAL's null backend
    EXPECT_EQ(GetGameAudioSystem(), audio);
    game->InitAudioSystem();
    EXPECT_EQ(game->GetAudioSystem(), audio);
}

// Without a sound device the system's Init says so and the game keeps no system: the scripts see
// none (OpenAL reads its backends once per process: the case runs in a child with none to choose).
TEST_F(GameManagerTest, WithoutASoundDeviceTheGameKeepsNoAudioSystem) {
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    if (!drivers || std::string(drivers) != "no-such-backend") {
        EXPECT_EQ(testsupport::RunTestInChild("GameManagerTest.WithoutASoundDeviceTheGameKeepsNoAudioSystem",
                                              "ALSOFT_DRIVERS=no-such-backend"),
                  0);
        return;
    }
    game->InitAudioSystem();
    EXPECT_EQ(game->GetAudioSystem(), nullptr);
    EXPECT_EQ(GetGameAudioSystem(), nullptr);
}

}  // namespace
