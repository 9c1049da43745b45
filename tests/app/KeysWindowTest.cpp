// Every key in the client's real window reaches the GUI: on an X server of the test's own, xdotool
// types into a script's stock edit box (a chat line), presses an F-key and Escape, and the box's
// "KeyDown" handler sees each key's scan code; Escape closes the box, as a chat box written for
// CEGUI 0.7.1 does. Skipped where Xvfb or xdotool is missing.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

// The script: a focused edit box at (10, 10)-(210, 40) whose handler prints "key: SCANCODE" for each
// key pressed and hides the box on Escape; each frame reports a changed text or visibility as
// "chat: TEXT shown|closed".
const char kChatScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
local input = manager.m_pInputManager
local gui = CGuiManager:GetGuiManager()
gui:Initialize(manager:GetWidth(), manager:GetHeight())
CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
local wm = CEGUI.WindowManager:getSingleton()
local root = wm:createWindow("DefaultWindow", "root")
root:setMousePassThroughEnabled(true)
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
local chat = wm:createWindow("TaharezLook/Editbox", "chat")
chat:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10), CEGUI.UDim(0, 210), CEGUI.UDim(0, 40)))
root:addChild(chat)
chat:subscribeEvent("KeyDown", function(e)
    local key = CEGUI.toKeyEventArgs(e)
    print("key: " .. key.scancode)
    io.stdout:flush()
    if key.scancode == CEGUI.Key.Escape then chat:hide() end
end)
chat:activate()
local said = ""
function OnFrame()
    input:Logic()
    manager:Logic()
    manager:Render()
    local now = "chat: " .. chat:getText() .. (chat:isVisible() and " shown" or " closed")
    if now ~= said then
        said = now
        print(now)
        io.stdout:flush()
    end
    manager:Clear()
    return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "OnFrame")
)";

TEST(KeysWindow, EveryKeyReachesTheFocusedBoxAndEscapeClosesIt) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is missing";
    testsupport::XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", kChatScript);
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("chat:  shown", kStartBound)) << client.Output();
    std::string window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
    ASSERT_NE(window, "<failed>");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty());
    // The pointer over the window gives it the keyboard (no window manager runs).
    ASSERT_NE(apptest::Xdotool("mousemove --window " + window + " 300 200 windowfocus --sync " + window), "<failed>");

    ASSERT_NE(apptest::Xdotool("type --delay 30 hi"), "<failed>");
    ASSERT_TRUE(client.WaitForOutput("chat: hi shown", kStartBound)) << client.Output();
    ASSERT_NE(apptest::Xdotool("key --delay 30 F5"), "<failed>");
    ASSERT_TRUE(client.WaitForOutput("key: 63\n", kStartBound)) << client.Output();
    ASSERT_NE(apptest::Xdotool("key --delay 30 Escape"), "<failed>");
    ASSERT_TRUE(client.WaitForOutput("chat: hi closed", kStartBound)) << client.Output();
    const std::string& out = client.Output();
    // The letters typed came as key presses too (H and I), before F5 and Escape.
    EXPECT_NE(out.find("key: 35\n"), std::string::npos) << out;
    EXPECT_NE(out.find("key: 23\n"), std::string::npos) << out;
    EXPECT_NE(out.find("key: 1\n"), std::string::npos) << out;
}

}  // namespace
