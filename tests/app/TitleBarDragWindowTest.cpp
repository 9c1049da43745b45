// The sample's window dragged by its title bar to each corner of the client's real window (an X
// server of the test's own, xdotool as the mouse): its close button stays whole on the screen as
// the look draws it, the button and the box the look draws it in at the bar's end, with the grip
// of the bar beside it. Skipped where Xvfb or xdotool is missing.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

// The sample's look and window (its scheme and layout from the bundle); at each release of the
// mouse the script prints "released N: bar L T R B close L T R B", the title bar's and the close
// button's rectangles in the client's pixels, and "settled N" once a frame after it finds the drag over.
const char kDragScript[] = R"(
local manager = CGameManager:GetGameManager()
manager:InitInPut()
local input = manager.m_pInputManager
local gui = CGuiManager:GetGuiManager()
gui:Initialize(manager:GetWidth(), manager:GetHeight())
CEGUI.SchemeManager:getSingleton():createFromFile("SampleLook.scheme")
local context = CEGUI.System:getSingleton():getDefaultGUIContext()
local root = CEGUI.WindowManager:getSingleton():loadLayoutFromFile("sample.layout")
context:setRootWindow(root)
local frame = root:getChild("Welcome")
local bar = frame:getChild("__auto_titlebar__")
local close = frame:getChild("__auto_closebutton__")
local function Rect(window)
    local r = window:getUnclippedOuterRect():get()
    return string.format("%g %g %g %g", r:left(), r:top(), r:right(), r:bottom())
end
local releases = 0
function Released(args)
    releases = releases + 1
    print("released " .. releases .. ": bar " .. Rect(bar) .. " close " .. Rect(close))
    io.stdout:flush()
    return false
end
CEGUI.GlobalEventSet:getSingleton():subscribeEvent("Window/MouseButtonUp", "Released")
-- "settled N" once the frame after release N finds no window holding the input: the drag is over in
-- the client, whatever its frames cost, and the next press starts a drag of its own.
local settled = 0
function OnFrame()
    input:Logic()
    manager:Logic()
    manager:Render()
    manager:Clear()
    if settled < releases and context:getInputCaptureWindow() == nil then
        settled = releases
        print("settled " .. settled)
        io.stdout:flush()
    end
    return true
end
manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "OnFrame")
print("released 0: bar " .. Rect(bar) .. " close " .. Rect(close))
io.stdout:flush()
)";

struct Rects {
    float bar[4] = {};
    float close[4] = {};
};

// The rectangles of the script's line "released N: ...", false where it is not there (yet).
bool ReleasedRects(const std::string& output, int n, Rects* rects) {
    const std::string mark = "released " + std::to_string(n) + ": ";
    const size_t at = output.find(mark);
    return at != std::string::npos &&
           std::sscanf(output.c_str() + at + mark.size(), "bar %f %f %f %f close %f %f %f %f", &rects->bar[0],
                       &rects->bar[1], &rects->bar[2], &rects->bar[3], &rects->close[0], &rects->close[1],
                       &rects->close[2], &rects->close[3]) == 8;
}

TEST(TitleBarDragWindow, TheSampleWindowDraggedToEachCornerKeepsItsWholeCloseButtonOnTheScreen) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is missing";
    testsupport::XServer server;
    if (!server.StartPrivate("1280x800x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", kDragScript);
    RunningClient client;
    const int width = 1136, height = 640;
    ASSERT_TRUE(client.Start(documents.path(), {"--size", "1136x640"})) << TANKCLIENT_PATH;
    Rects rects;
    ASSERT_TRUE(client.WaitForOutput("released 0: ", kStartBound)) << client.Output();
    if (!ReleasedRects(client.Output(), 0, &rects))
        client.WaitForOutput("\x01 nothing the client prints", std::chrono::seconds(1));
    ASSERT_TRUE(ReleasedRects(client.Output(), 0, &rects)) << client.Output();
    std::string window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
    ASSERT_NE(window, "<failed>");
    window = window.substr(0, window.find('\n'));
    // The moves are given on the screen (xdotool takes no negative place in a window): where the
    // window lies on it.
    int left = 0, top = 0;
    const std::string geometry = apptest::Xdotool("getwindowgeometry --shell " + window);
    ASSERT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d", &left, &top), 2) << geometry;

    const struct {
        const char* corner;
        int x, y;  // where the mouse goes, beyond the window (the picture's edge stops it)
    } corners[] = {{"bottom-right", width + 60, height + 60},
                   {"top-left", -60, -60},
                   {"top-right", width + 60, -60},
                   {"bottom-left", -60, height + 60}};
    int releases = 0;
    for (const auto& corner : corners) {
        SCOPED_TRACE(corner.corner);
        // Grabbed on the bar left of the close button (just beside it, dragged left, so that the
        // edge stops the pointer past the grip), moved in steps to the corner.
        const int grabX =
            static_cast<int>(corner.x < 0 ? rects.close[0] - 10 : (std::max(rects.bar[0], 0.0f) + rects.close[0]) / 2);
        const int grabY = static_cast<int>((rects.bar[1] + rects.bar[3]) / 2);
        std::string moves =
            "mousemove " + std::to_string(left + grabX) + " " + std::to_string(top + grabY) + " mousedown 1";
        for (int step = 1; step <= 10; ++step)
            moves += " sleep 0.05 mousemove " + std::to_string(left + grabX + (corner.x - grabX) * step / 10) + " " +
                     std::to_string(top + grabY + (corner.y - grabY) * step / 10);
        ASSERT_NE(apptest::Xdotool(moves + " sleep 0.1 mouseup 1"), "<failed>");
        ++releases;
        const std::string mark = "released " + std::to_string(releases) + ": ";
        ASSERT_TRUE(client.WaitForOutput(mark.c_str(), kStartBound)) << client.Output();
        if (!ReleasedRects(client.Output(), releases, &rects))  // the rest of the line still on its way
            client.WaitForOutput("\x01 nothing the client prints", std::chrono::seconds(1));
        ASSERT_TRUE(ReleasedRects(client.Output(), releases, &rects)) << client.Output();
        const float* bar = rects.bar;
        const float* close = rects.close;
        // The close button and the look's box around it to the bar's end, whole on the screen.
        EXPECT_GE(close[0], 0.0f) << client.Output();
        EXPECT_GE(close[1], 0.0f) << client.Output();
        EXPECT_LE(close[2], width + 0.5f) << client.Output();
        EXPECT_LE(close[3], height + 0.5f) << client.Output();
        EXPECT_LE(bar[2], width + 0.5f) << client.Output();
        // The bar's height, and its grip left of the button, on the screen.
        EXPECT_GE(bar[1], -0.5f) << client.Output();
        EXPECT_LE(bar[3], height + 0.5f) << client.Output();
        EXPECT_GE(close[0], 40.0f - 0.5f) << client.Output();
        // The corner stopped it: the window lies against both of the corner's edges.
        EXPECT_NEAR(corner.x < 0 ? close[0] : bar[2], corner.x < 0 ? 40.0f : width, 1.0f) << client.Output();
        EXPECT_NEAR(corner.y < 0 ? bar[1] : bar[3], corner.y < 0 ? 0.0f : height, 1.0f) << client.Output();
        // The next drag starts once the client is done with this one (on a busy machine a frame may
        // take longer than the pause below), and in the client's time apart from this press: no
        // double click.
        const std::string settled = "settled " + std::to_string(releases) + "\n";
        ASSERT_TRUE(client.WaitForOutput(settled.c_str(), kStartBound)) << client.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
}

}  // namespace
