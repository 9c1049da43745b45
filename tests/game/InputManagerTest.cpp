#include "game/InputManager.h"
#include "game/GameGui.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A GUI that records what it is given; windows are vertical halves of the screen (x < 500 is
// window 1, the rest window 2), or none at all.
class RecordingGui : public game::IGameGui {
public:
    void Release() override { calls.push_back("release"); }
    void Render() override { calls.push_back("render"); }
    void InjectTimePulse(float) override {}
    void InjectFingerDown(int x, int y) override { calls.push_back("down " + P(x, y)); }
    void InjectFingerMove(int x, int y, int px, int py) override {
        calls.push_back("move " + P(x, y) + " from " + P(px, py));
    }
    void InjectFingerUp(int x, int y, int px, int py) override {
        calls.push_back("up " + P(x, y) + " from " + P(px, py));
    }
    void InjectFingerScale(int cx, int cy, float ratio) override {
        calls.push_back("scale " + P(cx, cy));
        ratios.push_back(ratio);
    }
    void InjectFingerCancel() override { calls.push_back("cancel"); }
    void InjectPointerHover(int x, int y) override { calls.push_back("hover " + P(x, y)); }
    void InjectPointerLeave() override { calls.push_back("leave"); }
    void InjectMouseWheel(int x, int y, float steps) override {
        calls.push_back("wheel " + P(x, y) + " " + std::to_string(steps).substr(0, 4));
        if (onWheel)
            onWheel();
    }
    const void* GetTouchTargetWindow(float x, float) override {
        if (noWindows)
            return nullptr;
        return x < 500.0f ? &windows[0] : &windows[1];
    }

    static std::string P(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    std::vector<std::string> calls;
    std::vector<float> ratios;
    std::function<void()> onWheel;  // a script the wheel's event runs
    bool noWindows = false;
    int windows[2] = {};
};

RecordingGui* g_gui = nullptr;
game::IGameGui* GuiAccessor(int) {
    return g_gui;
}

class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gui = &gui;
        game::SetGameGuiAccessor(GuiAccessor);
        input.InitInputManager(0, 2);
    }
    void TearDown() override {
        game::SetGameGuiAccessor(nullptr);
        g_gui = nullptr;
    }

    // One frame as the script runs it.
    void Frame() {
        input.Logic();
        input.Clear();
    }

    RecordingGui gui;
    CInputManager input;
};

TEST_F(InputManagerTest, HeldFingerGivesOneDownAndOneUp) {
    input.FingerBegin(100, 200);
    Frame();
    Frame();
    Frame();
    input.FingerEnd(100, 200, 100, 200);
    Frame();
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 100,200", "up 100,200 from 100,200"}));
}

TEST_F(InputManagerTest, MovedFingerGivesEveryMoveFromTheLastPlaceTheGuiSaw) {
    input.FingerBegin(10, 10);
    Frame();
    input.FingerMove(20, 15, 10, 10);
    Frame();
    input.FingerMove(25, 15, 20, 15);
    input.FingerMove(30, 15, 25, 15);  // moves in a row: only where they end
    input.FingerEnd(31, 16, 30, 15);
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 10,10", "move 20,15 from 10,10", "move 30,15 from 20,15",
                                                   "up 31,16 from 30,15"}));
}

// Quick clicks: a press and its release (and more of them) within one frame all reach the GUI in
// the order they came, whether fed through the game manager's input object or the engine input
// that scripts reach.
TEST_F(InputManagerTest, PressesAndReleasesWithinOneFrameAllReachTheGui) {
    for (int clicks : {1, 2, 7}) {
        SCOPED_TRACE(clicks);
        gui.calls.clear();
        std::vector<std::string> expected;
        for (int i = 0; i < clicks; ++i) {
            D3D_Engine::CInput* engine = (i % 2) ? input.GetInput() : &input;
            engine->FingerBegin(100 + i, 200);
            engine->FingerEnd(100 + i, 200, 100 + i, 200);
            expected.push_back("down " + RecordingGui::P(100 + i, 200));
            expected.push_back("up " + RecordingGui::P(100 + i, 200) + " from " + RecordingGui::P(100 + i, 200));
        }
        Frame();
        Frame();
        EXPECT_EQ(gui.calls, expected);
    }
    // A drag that starts and ends within one frame.
    gui.calls.clear();
    input.FingerBegin(10, 10);
    input.FingerMove(40, 10, 10, 10);
    input.FingerEnd(40, 10, 40, 10);
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 10,10", "move 40,10 from 10,10", "up 40,10 from 40,10"}));
}

// A lost touch ends the press the GUI saw (its release never comes); a cancel with nothing pressed
// tells the GUI nothing.
TEST_F(InputManagerTest, OnlyTheLeadingFingerPressesAndACancelEndsTheGuisPress) {
    input.FingerBegin(100, 100);
    input.FingerBegin(700, 100);  // another window: no pinch, and not the leading finger
    input.FingerEnd(700, 100, 700, 100);
    input.FingerMove(120, 100, 100, 100);
    Frame();
    input.FingerCancel();
    Frame();
    // After the cancel the next press leads again.
    input.FingerBegin(300, 300);
    input.FingerEnd(300, 300, 300, 300);
    Frame();
    input.FingerCancel();
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 100,100", "move 120,100 from 100,100", "cancel",
                                                   "down 300,300", "up 300,300 from 300,300"}));
}

// A mouse's hover reaches the GUI in its place among the frame's finger events (the last one
// pending counts) and never while a finger leads it.
TEST_F(InputManagerTest, HoverTakesItsPlaceAmongTheFingersAndNeverInterruptsAPress) {
    input.PointerHover(5, 5);
    input.PointerHover(6, 5);
    Frame();
    // The pointer left, came back and pressed within one frame: the GUI has it over its target
    // before the press.
    input.PointerLeave();
    input.PointerHover(10, 10);
    input.FingerBegin(10, 10);
    input.FingerEnd(10, 10, 10, 10);
    Frame();
    input.FingerBegin(20, 20);
    Frame();
    input.PointerHover(30, 30);
    Frame();
    input.FingerEnd(20, 20, 20, 20);
    input.PointerLeave();
    Frame();
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"hover 6,5", "hover 10,10", "down 10,10", "up 10,10 from 10,10",
                                                   "down 20,20", "up 20,20 from 20,20", "leave"}));
}

// The wheel's whole notches reach the input state at once (this frame's turn and the running
// total); the GUI gets every turn at its pointer with the next frame's input, after the fingers
// and the hover.
TEST_F(InputManagerTest, TheWheelFeedsTheInputStateAndTheGui) {
    input.MouseWheel(40, 50, -1.0f);
    input.MouseWheel(41, 50, -2.0f);
    EXPECT_EQ(input.GetMouseRoll(), -3);
    EXPECT_EQ(input.GetMouseRoll(0, 0), -3);
    input.PointerHover(41, 50);
    input.FingerBegin(10, 10);
    Frame();
    EXPECT_EQ(gui.calls,
              (std::vector<std::string>{"hover 41,50", "down 10,10", "wheel 40,50 -1.0", "wheel 41,50 -2.0"}));
    // Clear ends the frame's turn; the total stays.
    EXPECT_EQ(input.GetMouseRoll(), 0);
    EXPECT_EQ(input.GetMouseRoll(0, 0), -3);

    // Smooth turns count whole notches as they add up; the GUI gets each as it came.
    gui.calls.clear();
    input.FingerEnd(10, 10, 10, 10);
    input.MouseWheel(5, 5, 0.5f);
    EXPECT_EQ(input.GetMouseRoll(), 0);
    input.MouseWheel(5, 5, 0.75f);
    EXPECT_EQ(input.GetMouseRoll(), 1);
    EXPECT_EQ(input.GetMouseRoll(0, 0), -2);
    input.MouseWheel(5, 5, 0.0f);  // no turn
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"up 10,10 from 10,10", "wheel 5,5 0.50", "wheel 5,5 0.75"}));
    Frame();
    EXPECT_EQ(gui.calls.size(), 3u);

    // A released input forgets what was pending.
    input.MouseWheel(5, 5, 1.0f);
    input.ReleaseInputManager();
    input.InitInputManager(0, 2);
    Frame();
    EXPECT_EQ(gui.calls.size(), 3u);
    EXPECT_EQ(input.GetMouseRoll(0, 0), 0);
}

// The script a turn runs may run the input's logic again: every turn reaches the GUI once, in order.
TEST_F(InputManagerTest, AWheelHandlerThatRunsTheInputAgainSeesEachTurnOnce) {
    int runs = 0;
    gui.onWheel = [this, &runs] {
        if (runs++ == 0)
            input.Logic();
    };
    input.MouseWheel(1, 1, 1.0f);
    input.MouseWheel(2, 2, 2.0f);
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"wheel 1,1 1.00", "wheel 2,2 2.00"}));
}

// A turn no wheel makes counts as the most one can, never past the total's range.
TEST_F(InputManagerTest, AHugeWheelTurnIsBounded) {
    input.MouseWheel(1, 1, 3.0e38f);
    EXPECT_EQ(input.GetMouseRoll(), 1000);
    input.MouseWheel(1, 1, -3.0e38f);
    EXPECT_EQ(input.GetMouseRoll(0, 0), 0);
}

TEST_F(InputManagerTest, EventsAreNotKeptForAReleasedInput) {
    input.ReleaseInputManager();
    input.FingerBegin(1, 1);  // not in touch mode: not even a finger
    input.InitInputManager(0, 2);
    input.FingerBegin(5, 5);
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 5,5"}));
}

TEST_F(InputManagerTest, TwoFingersOnOneWindowPinch) {
    input.FingerBegin(100, 100);
    input.FingerBegin(200, 100);
    Frame();  // a new pair: centre (150, 100), distance 100
    input.FingerMove(250, 100, 200, 100);
    Frame();  // distance 150
    input.FingerMove(300, 100, 250, 100);
    Frame();  // distance 200
    Frame();  // unchanged: nothing
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"scale 150,100", "scale 150,100"}));
    ASSERT_EQ(gui.ratios.size(), 2u);
    EXPECT_FLOAT_EQ(gui.ratios[0], 1.5f);
    EXPECT_FLOAT_EQ(gui.ratios[1], 200.0f / 150.0f);
}

TEST_F(InputManagerTest, TwoFingersOnTwoWindowsAreTheFirstFingerAlone) {
    input.FingerBegin(100, 100);
    input.FingerBegin(700, 100);
    Frame();
    input.FingerMove(110, 100, 100, 100);
    Frame();
    EXPECT_EQ(gui.calls, (std::vector<std::string>{"down 100,100", "move 110,100 from 100,100"}));

    // Brought onto one window, the same pair only measures its distance in that frame, even
    // though the pair is not new.
    gui.calls.clear();
    input.FingerMove(400, 100, 700, 100);
    Frame();
    input.FingerMove(410, 100, 400, 100);
    Frame();
    ASSERT_EQ(gui.ratios.size(), 1u);
    EXPECT_FLOAT_EQ(gui.ratios[0], 300.0f / 290.0f);
}

TEST_F(InputManagerTest, WithoutAGuiNothingIsInjectedButTheTableFollows) {
    game::SetGameGuiAccessor(nullptr);
    input.FingerBegin(5, 6);
    Frame();
    EXPECT_TRUE(gui.calls.empty());
    std::unique_ptr<POINT> p(input.GetFingerPt(0));
    EXPECT_EQ(p->x, 5);
    EXPECT_EQ(p->y, 6);
}

TEST_F(InputManagerTest, FingerTable) {
    CInputManager one;
    EXPECT_EQ(one.GetFingerNum(), 0);
    one.Logic();  // no table yet: nothing recorded, nothing read out of it
    one.InitInputManager(0, 1);
    EXPECT_EQ(one.GetFingerNum(), 2);
    EXPECT_EQ(one.GetMaxFingerNum(), 2u);
    for (int i : {5, 2, -1}) {
        std::unique_ptr<POINT> p(one.GetFingerPt(i));
        EXPECT_EQ(p->x, -1) << i;
        EXPECT_EQ(p->y, -1) << i;
    }
    EXPECT_EQ(one.IsFingerState(0), 0);
}

}  // namespace
