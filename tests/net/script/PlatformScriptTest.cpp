// The platform bridge as scripts see it: the game manager's m_Platform and its entries, and the
// account-service results turned into script events with their payloads.
#include "GameScriptFixture.h"
#include "app/GameManagerShell.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/GamePlatform.h"
#include "game/script/LuaManager.h"
#include "net/PlatformBridge.h"
#include "net/PlatformPromotion.h"
#include "platform/DeviceServices.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace {

class PlatformScriptTest : public nettest::GameScriptTest {
protected:
    void SetUp() override {
        UseGameScripts();
        net::InstallGamePlatform();
        StartGame();
    }
    void TearDown() override {
        ReleaseGame();
        game::SetGamePlatformHooks(nullptr);
        GameScriptTest::TearDown();
    }
};

TEST_F(PlatformScriptTest, EntriesAndEvents) {
    ASSERT_NE(game->m_Platform, nullptr);
    ASSERT_EQ(Run("p = CGameManager:GetGameManager().m_Platform"), "");
    EXPECT_EQ(Eval("p:GetPlatformID()"), "3");
    EXPECT_EQ(Eval("p:IsInit()"), "true");
    EXPECT_EQ(Run("p:SetUserName('n', 'pw'); p:SetAppScheme('tank'); p:SetInit(false)"), "");
    EXPECT_EQ(Eval("p:GetName() .. p:GetPassword() .. p:GetAppScheme() .. tostring(p:IsInit())"), "npwtankfalse");
    EXPECT_EQ(Eval("p:GetAppKey() == '' and p:GetGameServerIP() == ''"), "true");
    EXPECT_EQ(Eval("p:ShowToolBar(true) and p:HaveLauncherImage() and p:Logout()"), "true");

    ASSERT_EQ(Run(R"(
        got = {}
        -- The code byte, the text's length as int32 and the text's bytes.
        local function bytes(stream)
            local t = { stream:readByte() }
            local n = stream:readInt()
            table.insert(t, n)
            for i = 1, n do table.insert(t, stream:readByte()) end
            return table.concat(t, ' ')
        end
        function OnLogin(t, id, stream) table.insert(got, 'login ' .. bytes(stream)); return true end
        function OnUpdate(t, id, stream) table.insert(got, 'update ' .. stream:readInt()); return true end
        function OnLogout(t, id, stream) table.insert(got, 'logout'); return true end
        local m = CGameManager:GetGameManager()
        m:RegistProcess(CGameManager.System, CGameManager.OnLoginResult, 'OnLogin')
        m:RegistProcess(CGameManager.System, CGameManager.OnGameUpdate, 'OnUpdate')
        m:RegistProcess(CGameManager.System, CGameManager.OnLogout, 'OnLogout')
    )"),
              "");
    game->m_Platform->PushEvent(PlatformEvent::LOGIN_RESULT, 1, "");
    game->m_Platform->PushEvent(PlatformEvent::LOGIN_RESULT, 0, "ab");
    game->m_Platform->PushEvent(PlatformEvent::GAME_UPDATE, 1, "http://127.0.0.1/x");
    game->m_Platform->PushEvent(PlatformEvent::LOGOUT, 1, "");
    game->m_Platform->Logic();
    EXPECT_EQ(Eval("table.concat(got, ',')"), "login 1 0,login 0 2 97 98,update 0,logout");

    // Release frees the implementation; the entries that need it answer false or 0.
    EXPECT_EQ(Run("p:Release()"), "");
    EXPECT_EQ(Eval("p:GetPlatformID()"), "0");
    EXPECT_EQ(Eval("p:IsLogin()"), "false");
}

// An URL the application is asked to open goes from the shell's side of the game manager through
// its platform bridge to the bridge's implementation.
TEST_F(PlatformScriptTest, AnOpenedUrlReachesTheBridgesImplementation) {
    ASSERT_NE(game->m_Platform, nullptr);
    CPlatformPromotionImpl* impl = GetPlatformImpl();
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->LastOpenedURL(), "");
    // The shell's adapter over the game manager of this test.
    platform::IGameManager* shell = app::GameManagerShell::Accessor(0);
    ASSERT_NE(shell, nullptr);
    shell->HandleOpenURL("tank://open?x=1&name=%C3%A9");
    EXPECT_EQ(impl->LastOpenedURL(), "tank://open?x=1&name=%C3%A9");
    EXPECT_TRUE(game->HandleOpenURL("tank://again"));
    EXPECT_EQ(impl->LastOpenedURL(), "tank://again");
    EXPECT_FALSE(game->HandleOpenURL(nullptr));
    EXPECT_EQ(impl->LastOpenedURL(), "tank://again");
    // Without its implementation the bridge answers false.
    game->m_Platform->Release();
    EXPECT_FALSE(game->HandleOpenURL("tank://late"));
}

// The shell keeps one adapter for the process while the game manager behind it may go and be made
// again (each test here makes its own): the adapter forwards to the one alive, never to one released.
TEST_F(PlatformScriptTest, TheShellsAdapterFollowsAGameManagerMadeAgain) {
    platform::IGameManager* shell = app::GameManagerShell::Accessor(0);
    ASSERT_NE(shell, nullptr);
    shell->HandleOpenURL("tank://first");
    ASSERT_NE(GetPlatformImpl(), nullptr);
    EXPECT_EQ(GetPlatformImpl()->LastOpenedURL(), "tank://first");
    const uintptr_t first = reinterpret_cast<uintptr_t>(game);
    ReleaseGame();
    // The released manager's memory stays taken, so that the next one lives elsewhere and an adapter
    // still holding the first would show.
    const std::unique_ptr<char[]> taken(new char[sizeof(CGameManager)]);
    UseGameScripts();
    StartGame();
    ASSERT_NE(reinterpret_cast<uintptr_t>(game), first) << "the new game manager took the released one's place";
    EXPECT_EQ(app::GameManagerShell::Accessor(0), shell);
    CPlatformPromotionImpl* impl = GetPlatformImpl();
    ASSERT_NE(impl, nullptr);
    shell->HandleOpenURL("tank://second");
    EXPECT_EQ(impl->LastOpenedURL(), "tank://second");
}

// A URL or notification refused answers false, and what was said reaches the script log as well
// as the terminal; a notification taken answers true.
TEST_F(PlatformScriptTest, RefusedUrlsAndNotificationsAnswerFalseAndReachTheScriptLog) {
    CLuaManager::OpenLuaLog();
    EXPECT_EQ(Eval("AppVersion.OpenUrl('file:///etc/passwd')"), "false");
    EXPECT_EQ(Eval("AppVersion.PushNotification('Come back', '25:99')"), "false");
    EXPECT_EQ(Eval("AppVersion.PushNotification('Come back', '08:00:00')"), "true");
    CancelNotification();
    const std::string log = tmp.read("lua_log.txt");
    EXPECT_NE(log.find(":OpenUrl: refused file:///etc/passwd (only http and https URLs are opened)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(":PushNotification: \"25:99\" is not a time of day (HH:mm:ss): no notification is scheduled\n"),
              std::string::npos)
        << log;
}

}  // namespace
