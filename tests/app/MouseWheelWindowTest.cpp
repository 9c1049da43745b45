// The mouse wheel in the client's real window: on an X server of the test's own, xdotool moves the
// pointer over a script's stock list, slider and scroll view and turns the wheel (buttons 4 and 5),
// and the script's frame handler reports what moved and the input state's wheel value. Skipped
// where Xvfb or xdotool is missing.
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

// The script: a list of 30 items at (10, 10)-(110, 90), a slider of 0..10 by steps of 2 at
// (130, 10)-(300, 30) and a scroll view 100 pixels high over content 300 high at (130, 60)-(300, 160);
// each frame reports a changed state as "wheel: list L slider S view V roll R" (R: this frame's
// turn, read before Clear, summed here by the test from its changes).
const char kScript[] = R"(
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
local list = tolua.cast(wm:createWindow("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
list:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10), CEGUI.UDim(0, 110), CEGUI.UDim(0, 90)))
root:addChild(list)
for i = 1, 30 do list:addItem(CEGUI.createListboxTextItem("item " .. i)) end
local slider = tolua.cast(wm:createWindow("TaharezLook/Slider", "slider"), "CEGUI::Slider")
slider:setArea(CEGUI.URect(CEGUI.UDim(0, 130), CEGUI.UDim(0, 10), CEGUI.UDim(0, 300), CEGUI.UDim(0, 30)))
slider:setMaxValue(10)
slider:setClickStep(2)
root:addChild(slider)
local view = tolua.cast(wm:createWindow("CEGUI/ScrollView", "view"), "CEGUI::ScrollView")
view:setArea(CEGUI.URect(CEGUI.UDim(0, 130), CEGUI.UDim(0, 60), CEGUI.UDim(0, 300), CEGUI.UDim(0, 160)))
root:addChild(view)
view:initWithViewSize(CEGUI.Sizef(170, 100), false)
view:setDirction(1)
view:setContentSize(CEGUI.Sizef(170, 300))
local row = wm:createWindow("TaharezLook/StaticText", "row")
row:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 170), CEGUI.UDim(0, 300)))
view:getContainer():addChild(row)
local said = ""
function OnFrame()
    input:Logic()
    manager:Logic()
    manager:Render()
    local _, y = view:getContainerPosition()
    local now = string.format("wheel: list %g slider %g view %g roll %d", list:getVertScrollbar():getScrollPosition(),
        slider:getCurrentValue(), y, input:GetInput():GetMouseRoll(false))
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

class MouseWheelWindow : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is missing";
        if (!server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        documents.write("gamedata/script/game.lua", kScript);
        ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("wheel: list 0 slider 0 view 0 roll 0", kStartBound)) << client.Output();
        window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
        ASSERT_NE(window, "<failed>");
        window = window.substr(0, window.find('\n'));
        ASSERT_FALSE(window.empty());
    }

    // Moves the pointer to (x, y) of the client's window and turns the wheel `notches` times
    // (button 5, towards the user, when negative; 4 when positive).
    void Turn(int x, int y, int notches) {
        const std::string button = notches < 0 ? "5" : "4";
        ASSERT_NE(apptest::Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                                   " click --repeat " + std::to_string(notches < 0 ? -notches : notches) +
                                   " --delay 30 " + button),
                  "<failed>");
    }

    testsupport::XServer server;
    testsupport::TempDir documents;
    RunningClient client;
    std::string window;
};

TEST_F(MouseWheelWindow, TheWheelScrollsStockListsSlidersAndScrollViewsAndFeedsTheInputState) {
    // Two notches towards the user over the list: it scrolls down; the input state saw the turn.
    Turn(60, 50, -2);
    ASSERT_TRUE(client.WaitForOutput("roll -", kStartBound)) << client.Output();
    // Three notches away from the user over the slider: 3 x the click step of 2.
    Turn(215, 20, 3);
    ASSERT_TRUE(client.WaitForOutput("slider 6 ", kStartBound)) << client.Output();
    // One notch towards the user over the scroll view's content: a tenth of the view (10 pixels).
    Turn(215, 110, -1);
    ASSERT_TRUE(client.WaitForOutput("view -10 ", kStartBound)) << client.Output();
    // The list moved down and never back up; the slider and view stayed where the wheel left them.
    const std::string& out = client.Output();
    const size_t last = out.rfind("wheel: list ");
    ASSERT_NE(last, std::string::npos);
    const float list = std::strtof(out.c_str() + last + 12, nullptr);
    EXPECT_GT(list, 0.0f) << out;
    EXPECT_NE(out.find("slider 6 view -10", last), std::string::npos) << out;
}

}  // namespace
