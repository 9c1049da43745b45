// Every dead key of a layout composes in the client's real window: on an X server of the test's
// own with the US international layout (dead grave, acute, tilde, diaeresis and circumflex on the
// keys' first two levels, more behind AltGr), xdotool presses each dead key and a letter into the
// client's field and a stock edit box of a script, as a keyboard would, with a locale installed
// and with none. Skipped where Xvfb,
// xdotool or setxkbmap is missing.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

// The script: the client's field at (10, 10)-(300, 40) and a stock edit box at (10, 60)-(300, 90);
// each frame reports a changed text as "field: TEXT box: TEXT", and every tenth frame its number. The
// keys are typed once frames have passed since the click: the system's text input is on only while
// a box has the focus, and keys the window got in the frame of the click came before the box took it.
const char kFieldScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
local gui = CGuiManager:GetGuiManager()
gui:Initialize(manager:GetWidth(), manager:GetHeight())
CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
local wm = CEGUI.WindowManager:getSingleton()
local root = wm:createWindow("DefaultWindow", "root")
root:setMousePassThroughEnabled(true)
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
local field = tolua.cast(wm:createWindow("CEGUI/EditboxText", "Name"), "CEGUI::CEditboxText")
field:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10), CEGUI.UDim(0, 300), CEGUI.UDim(0, 40)))
root:addChild(field)
local box = wm:createWindow("TaharezLook/Editbox", "Box")
box:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 60), CEGUI.UDim(0, 300), CEGUI.UDim(0, 90)))
root:addChild(box)
local said = ""
local frames = 0
function OnFrame()
    manager.m_pInputManager:Logic()
    manager:Logic()
    manager:Render()
    local now = "field: " .. field:getActualText():c_str() .. " box: " .. box:getText()
    frames = frames + 1
    if frames % 10 == 0 then
        print("frame " .. frames)
        io.stdout:flush()
    end
    if now ~= said then
        said = now
        print(now)
        io.stdout:flush()
    end
    manager:Clear()
    return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "OnFrame")
print("field ready")
io.stdout:flush()
)";

// Waits until the client has drawn at least ten frames more than it had said it had.
bool WaitForFrames(RunningClient& client) {
    const std::string output = client.Output();
    const size_t at = output.rfind("frame ");
    const long drawn = at == std::string::npos ? 0 : std::strtol(output.c_str() + at + 6, nullptr, 10);
    return client.WaitForOutput(("frame " + std::to_string(drawn + 20) + "\n").c_str(), kStartBound);
}

TEST(DeadKeysWindow, EveryDeadKeyOfTheUsInternationalLayoutComposes) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is missing";
    testsupport::XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    if (std::system("setxkbmap us -variant intl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setxkbmap cannot set the US international layout";
    const struct {
        const char* what;
        std::vector<std::string> environment;
    } cases[] = {
        {"a locale installed", {"LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}},
        {"no locale installed", {"LANG=xx_XX.UTF-8", "LC_ALL", "LC_CTYPE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua", kFieldScript);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {}, c.environment)) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("field ready", kStartBound)) << client.Output();
        std::string window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
        ASSERT_NE(window, "<failed>");
        window = window.substr(0, window.find('\n'));
        // Each dead key, then a letter; the last two dead keys lie behind AltGr (ISO_Level3_Shift):
        // AltGr+Shift+3 is the macron, AltGr+Shift+0 the ring above. "Z" marks the end.
        const std::string keys = "key --delay 40 dead_grave e dead_acute e dead_tilde n dead_diaeresis u "
                                 "dead_circumflex o keydown ISO_Level3_Shift key shift+3 keyup ISO_Level3_Shift "
                                 "key a keydown ISO_Level3_Shift key shift+0 keyup ISO_Level3_Shift key a Z";
        const std::string typed = "\u00E8\u00E9\u00F1\u00FC\u00F4\u0101\u00E5Z";
        // The client's field, then a script's stock edit box.
        ASSERT_NE(apptest::Xdotool("mousemove --window " + window + " 100 25 click 1"), "<failed>");
        ASSERT_TRUE(WaitForFrames(client)) << client.Output();
        ASSERT_NE(apptest::Xdotool(keys), "<failed>");
        EXPECT_TRUE(client.WaitForOutput(("field: " + typed + " box: \n").c_str(), kStartBound)) << client.Output();
        ASSERT_NE(apptest::Xdotool("mousemove --window " + window + " 100 75 click 1"), "<failed>");
        ASSERT_TRUE(WaitForFrames(client)) << client.Output();
        ASSERT_NE(apptest::Xdotool(keys), "<failed>");
        EXPECT_TRUE(client.WaitForOutput(("field: " + typed + " box: " + typed + "\n").c_str(), kStartBound))
            << client.Output();
    }
}

}  // namespace
