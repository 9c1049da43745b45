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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Added to the script above: "pressed N, 3 frames on" at the third frame the client starts after the
// GUI saw its Nth press, when the client has handled all that the press brought with it.
const char kPressFramesScript[] = R"(
local presses, framesOn = 0, nil
function Pressed(args)
    presses = presses + 1
    framesOn = 0
    return false
end
CEGUI.GlobalEventSet:getSingleton():subscribeEvent("Window/MouseButtonDown", "Pressed")
local frame = OnFrame
function OnFrame()
    local going = frame()
    if framesOn then
        framesOn = framesOn + 1
        if framesOn == 3 then
            print("pressed " .. presses .. ", 3 frames on")
            io.stdout:flush()
            framesOn = nil
        end
    end
    return going
end
)";

// Added for presses that follow each other at once: the title bar takes each as a press of its own.
// The GUI takes a second press on the window it last pressed, within a third of a second and half the
// display of it, as a double click, which replaces the press (and rolls the frame window up): a
// test's presses follow each other as soon as the client has handled the last.
const char kEveryPressScript[] = R"(
bar:setWantsMultiClickEvents(false)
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

// The client on an X server of the test's own with the script `script`, its window found on the
// screen and the rectangles of its line "released 0" read.
class TitleBarDragWindow : public ::testing::Test {
protected:
    static constexpr int kWidth = 1136, kHeight = 640;

    // False where the test is skipped or has failed.
    bool Start(const std::string& script) {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            return Skip("xdotool is missing");
        if (!m_server.StartPrivate("1280x800x24"))
            return Skip("Xvfb cannot start");
        m_documents.write("gamedata/script/game.lua", script);
        EXPECT_TRUE(m_client.Start(m_documents.path(), {"--size", "1136x640"})) << TANKCLIENT_PATH;
        if (HasFailure() || !Released(0))
            return false;
        m_window = apptest::Xdotool("search --onlyvisible --name '^Tank - '");
        EXPECT_NE(m_window, "<failed>");
        m_window = m_window.substr(0, m_window.find('\n'));
        // The moves are given on the screen (xdotool takes no negative place in a window): where
        // the window lies on it.
        const std::string geometry = apptest::Xdotool("getwindowgeometry --shell " + m_window);
        EXPECT_EQ(std::sscanf(geometry.c_str() + geometry.find("X="), "X=%d\nY=%d", &m_left, &m_top), 2) << geometry;
        return !HasFailure();
    }

    static bool Skip(const char* why) {
        [why] { GTEST_SKIP() << why; }();
        return false;
    }

    // Waits for the line "released N: ..." and reads its rectangles into m_rects; false (the test
    // failed) where it does not come whole.
    bool Released(int n) {
        const std::string mark = "released " + std::to_string(n) + ": ";
        EXPECT_TRUE(m_client.WaitForOutput(mark.c_str(), kStartBound)) << m_client.Output();
        if (!ReleasedRects(m_client.Output(), n, &m_rects))  // the rest of the line still on its way
            m_client.WaitForOutput("\x01 nothing the client prints", std::chrono::seconds(1));
        EXPECT_TRUE(ReleasedRects(m_client.Output(), n, &m_rects)) << m_client.Output();
        return !HasFailure();
    }

    // The place (x, y) of the client's picture on the screen, as xdotool's "mousemove" takes it.
    std::string At(int x, int y) const { return std::to_string(m_left + x) + " " + std::to_string(m_top + y); }

    testsupport::XServer m_server;
    testsupport::TempDir m_documents;
    RunningClient m_client;
    std::string m_window;
    int m_left = 0, m_top = 0;
    Rects m_rects;
};

TEST_F(TitleBarDragWindow, TheSampleWindowDraggedToEachCornerKeepsItsWholeCloseButtonOnTheScreen) {
    if (!Start(std::string(kDragScript) + kEveryPressScript))
        return;
    const int width = kWidth, height = kHeight;
    Rects& rects = m_rects;
    RunningClient& client = m_client;
    const int left = m_left, top = m_top;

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
        ASSERT_TRUE(Released(++releases));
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
        // The next drag starts once the client is done with this one. A client held up through a
        // drag handles its press, moves and release at once, and the next press soon after: the
        // bar takes each press as its own, not as a double click.
        const std::string settled = "settled " + std::to_string(releases) + "\n";
        ASSERT_TRUE(client.WaitForOutput(settled.c_str(), kStartBound)) << client.Output();
    }
}

// A press in a frame that comes late: the pointer enters the window, presses on the title bar and
// leaves the window while the client is held (stopped, as a slow frame holds it). The release,
// outside, still ends the drag where the pointer is, and the next press and release make a drag
// of their own: whether the next press comes in a frame of its own (false) or with the release in
// another slow frame (true), where the server has the button down again by the time the client runs.
class TitleBarDragAfterASlowFrame : public TitleBarDragWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(TitleBarDragAfterASlowFrame, AReleaseOutsideEndsTheDragOfAPressThatCameInASlowFrame) {
    if (!Start(std::string(kDragScript) + kPressFramesScript + kEveryPressScript))
        return;
    const int grabX = static_cast<int>((std::max(m_rects.bar[0], 0.0f) + m_rects.close[0]) / 2);
    const int grabY = static_cast<int>((m_rects.bar[1] + m_rects.bar[3]) / 2);
    ASSERT_GE(m_top, 20) << "no room above the window";
    const int outsideY = -20;
    // Outside first, so that the pointer enters the window for the press.
    ASSERT_NE(apptest::Xdotool("mousemove --sync " + At(grabX, outsideY)), "<failed>");
    ASSERT_TRUE(m_client.Signal(SIGSTOP));
    const std::string pressed =
        apptest::Xdotool("mousemove " + At(grabX, grabY) + " mousedown 1 mousemove " + At(grabX, outsideY));
    ASSERT_TRUE(m_client.Signal(SIGCONT));
    ASSERT_NE(pressed, "<failed>");
    ASSERT_TRUE(m_client.WaitForOutput("pressed 1, 3 frames on", kStartBound)) << m_client.Output();

    // The next press near the bar's left end, where the release leaves the bar: at the picture's top.
    const float barLeft = m_rects.bar[0];
    const int nextX = static_cast<int>(std::max(barLeft, 0.0f)) + 60;
    const int nextY = static_cast<int>((m_rects.bar[3] - m_rects.bar[1]) / 2);
    const std::string nextPress = "mousemove " + At(nextX, nextY) + " mousedown 1";
    if (!GetParam()) {
        ASSERT_NE(apptest::Xdotool("mouseup 1"), "<failed>");
        ASSERT_TRUE(Released(1));
        ASSERT_TRUE(m_client.WaitForOutput("settled 1\n", kStartBound)) << m_client.Output();
        ASSERT_NE(apptest::Xdotool(nextPress), "<failed>");
    } else {
        // Released outside, back on the bar and pressed again while the client is held once more.
        ASSERT_TRUE(m_client.Signal(SIGSTOP));
        const std::string again = apptest::Xdotool("mouseup 1 " + nextPress);
        ASSERT_TRUE(m_client.Signal(SIGCONT));
        ASSERT_NE(again, "<failed>");
        ASSERT_TRUE(Released(1));
    }
    // Where the pointer came up: above the picture, which stops the bar at its top.
    EXPECT_NEAR(m_rects.bar[1], 0.0f, 1.0f) << m_client.Output();
    // Moved once the GUI has the press, as a hand moves after it has pressed: the bar follows from
    // where the press took it.
    ASSERT_TRUE(m_client.WaitForOutput("pressed 2, 3 frames on", kStartBound)) << m_client.Output();
    ASSERT_NE(apptest::Xdotool("mousemove " + At(nextX + 100, nextY + 100) + " mouseup 1"), "<failed>");
    ASSERT_TRUE(Released(2));
    EXPECT_NEAR(m_rects.bar[0], barLeft + 100.0f, 1.0f) << m_client.Output();
    EXPECT_NEAR(m_rects.bar[1], 100.0f, 1.0f) << m_client.Output();
}

INSTANTIATE_TEST_SUITE_P(, TitleBarDragAfterASlowFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReleasedAndPressedAgainInOneSlowFrame"
                                               : "PressedAgainInAFrameOfItsOwn";
                         });

}  // namespace
