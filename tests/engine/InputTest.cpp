/*
 * Feeds finger, key and mouse events into CInput by hand and checks the state it reports.
 * FingerBegin, FingerMove and FingerEnd update the finger records, and GetFingerState returns
 * those in use with a bit mask: 1 is up, 2 is down, 12 is a click and 32 a double tap. Clear
 * closes a frame: it drops clicks and ended fingers but keeps what is held down. Ended records
 * still remember their tap, so a later FingerBegin can continue it. Time comes from a fake clock
 * that the tests move forward themselves.
 */
#include "engine/Input.h"

#include <gtest/gtest.h>

using namespace D3D_Engine;

namespace {

// FakeClock takes no arguments, so its time has to live outside it. Tests advance it with +=
// between events.
double g_now = 100.0;
double FakeClock() {
    return g_now;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Earlier tests have moved the shared time on, so each test begins at 100.0 again.
        g_now = 100.0;
        CInput::SetClock(FakeClock);
        input.Initialize(nullptr, nullptr, INPUT_TOUCH | INPUT_DBCLICK);
    }
    // The clock belongs to the class and not to one object, so it would outlast this fixture if it
    // were not reset.
    void TearDown() override { CInput::SetClock(nullptr); }

    // The reported finger with this id, or a record with state 0.
    FINGERSTATUS Finger(DWORD id) const {
        for (const FINGERSTATUS& f : input.GetFingerState())
            if (f.dwGUID == id)
                return f;
        // State 0 differs from a finger that is up, which reports 1, so a check for a set bit
        // fails when the id is absent.
        return FINGERSTATUS();
    }

    CInput input;
};

TEST_F(InputTest, TapIsAClickUntilClear) {
    // FingerBegin returns 0 for a new finger and 1 when it continues an earlier tap as a double
    // tap.
    EXPECT_EQ(input.FingerBegin(50, 60), 0);
    auto fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].dwState, DWORD(2 + 16));
    EXPECT_EQ(fingers[0].dwGUID, 1u);
    g_now += 0.15;
    input.FingerEnd(55, 62, 50, 60);
    fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].dwState, DWORD(1 + 12 + 16));
    EXPECT_EQ(fingers[0].Position.x, 55);
    EXPECT_EQ(fingers[0].Position.y, 62);
    input.Clear();
    EXPECT_TRUE(input.GetFingerState().empty());
}

TEST_F(InputTest, ClickNeedsTimeAndOffsetUnlessSetToAny) {
    struct Case {
        // As a float, 0.2f is slightly larger than the double 0.2 used for the held time in the
        // third case.
        float clickTime;
        int clickOffset;
        double held;
        int moved;
        bool clicked;
    } cases[] = {
        {0.2f, 10, 0.25, 0, false},   // too slow
        {0.2f, 10, 0.1, 11, false},   // too far
        {0.2f, 10, 0.2, 10, true},    // at both limits
        {-1.0f, -1, 5.0, 300, true},  // any time, any distance
    };
    for (const Case& c : cases) {
        // Initializing again empties the finger records, so each case sees exactly one finger. The
        // clock keeps running, as only the time between begin and end counts.
        input.Initialize(nullptr, nullptr, INPUT_TOUCH | INPUT_DBCLICK);
        input.SetFingerClickTime(c.clickTime);
        input.SetFingerClickOffset(c.clickOffset);
        input.FingerBegin(100, 100);
        g_now += c.held;
        input.FingerEnd(100 + c.moved, 100, 100, 100);
        const auto fingers = input.GetFingerState();
        ASSERT_EQ(fingers.size(), 1u);
        EXPECT_EQ((fingers[0].dwState & 12) == 12, c.clicked) << c.held << " " << c.moved;
        // The finger is up in every case, whether or not it counted as a click.
        EXPECT_EQ(fingers[0].dwState & 3, 1u);
    }
}

TEST_F(InputTest, SecondTapNearTheFirstIsADoubleTapKeepingItsIdentifier) {
    input.FingerBegin(200, 200);
    g_now += 0.05;
    input.FingerEnd(200, 200, 200, 200);
    // Clear removes the finger from the report but not the memory of its tap, which the next
    // FingerBegin matches by time and place.
    input.Clear();
    g_now += 0.1;
    EXPECT_EQ(input.FingerBegin(205, 195), 1);
    auto fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].dwGUID, 1u);
    EXPECT_EQ(fingers[0].dwState, DWORD(2 + 16 + 32));
    // A double tap starts no click of its own.
    input.FingerEnd(205, 195, 205, 195);
    EXPECT_EQ(input.GetFingerState()[0].dwState & 12, 0u);

    // Too late or too far: a new finger.
    input.Clear();
    // The wait is too long for a double tap, so the touch at the old place becomes finger 2 and
    // the distant one after it finger 3.
    g_now += 1.0;
    input.FingerBegin(205, 195);
    g_now += 0.01;
    input.FingerEnd(205, 195, 205, 195);
    g_now += 0.1;
    EXPECT_EQ(input.FingerBegin(300, 300), 0);
    EXPECT_EQ(Finger(3).dwState & 32, 0u);
}

TEST_F(InputTest, DoubleTapTakesOverTheMatchedRecordOfAHigherSlot) {
    // Finger 1 in slot 0 and finger 2 in slot 1 both tap; slot 0 is free again first.
    input.FingerBegin(10, 10);
    input.FingerBegin(500, 500);
    input.FingerEnd(10, 10, 10, 10);
    input.FingerEnd(500, 500, 500, 500);
    input.Clear();
    g_now += 0.1;
    // The new finger takes slot 0 but continues the tap at (500, 500): identifier 2.
    EXPECT_EQ(input.FingerBegin(502, 498), 1);
    const auto fingers = input.GetFingerState();
    // One record means that the tap in slot 1 was moved to slot 0 and not copied.
    ASSERT_EQ(fingers.size(), 1u);
    EXPECT_EQ(fingers[0].dwGUID, 2u);
    EXPECT_EQ(input.Mouse().m_Fingers[0].dwGUID, 2u);
}

TEST_F(InputTest, HeldFingerIsNotTakenForADoubleTap) {
    input.FingerBegin(10, 10);    // slot 0, released below
    input.FingerBegin(500, 500);  // slot 1, held
    input.FingerEnd(10, 10, 10, 10);
    input.Clear();
    g_now += 0.05;
    // The new touch is one pixel away from finger 2 in each direction, but finger 2 is still down.
    // Only an ended tap can be continued, so this becomes finger 3.
    EXPECT_EQ(input.FingerBegin(501, 501), 0);
    const auto fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 2u);
    EXPECT_EQ(Finger(2).dwState & 2, 2u);
    EXPECT_EQ(Finger(3).dwState & 2, 2u);
}

TEST_F(InputTest, MaximumFingerCountAndSixthFinger) {
    // A request above the maximum is cut to 5, and the value in force is returned.
    EXPECT_EQ(input.SetMaxFingerNum(9), 5u);
    EXPECT_EQ(input.GetMaxFingerNum(), 5u);
    for (int i = 0; i < 6; ++i)
        input.FingerBegin(i * 40, 0);
    EXPECT_EQ(input.GetFingerState().size(), 5u);  // the sixth is not recorded
    // Lowering the limit also hides fingers that are already down: only the first two are still
    // reported and counted.
    input.SetMaxFingerNum(2);
    const auto fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 2u);
    EXPECT_EQ(fingers[1].dwGUID, 2u);
    EXPECT_EQ(input.GetActiveKeyNum(DEVICE_MOUSE), 2);
}

TEST_F(InputTest, MoveAndEndGoToTheNearestDownFinger) {
    input.FingerBegin(100, 100);
    input.FingerBegin(300, 300);
    // The last two arguments are the old position, and they choose the finger. From (280, 280),
    // finger 2 at (300, 300) is much closer than finger 1 at (100, 100).
    input.FingerMove(290, 310, 280, 280);  // nearer to finger 2
    EXPECT_EQ(Finger(2).Position.x, 290);
    EXPECT_EQ(Finger(1).Position.x, 100);
    // Distance is the sum of the x and y differences: 100 + 100 to finger 1 and 90 + 110 to finger
    // 2, which now stands at (290, 310).
    input.FingerMove(120, 90, 200, 200);  // equally near (200 each): the first one
    EXPECT_EQ(Finger(1).Position.x, 120);
    input.FingerEnd(121, 91, 121, 91);
    EXPECT_EQ(Finger(1).dwState & 3, 1u);
    EXPECT_EQ(Finger(2).dwState & 3, 2u);
    // Finger 2 ends; afterwards nothing is down and further events are ignored.
    input.FingerEnd(290, 310, 290, 310);
    input.FingerEnd(0, 0, 0, 0);
    input.FingerMove(1, 1, 0, 0);
    EXPECT_EQ(Finger(2).Position.x, 290);
}

TEST_F(InputTest, PositionsAreSigned16Bit) {
    input.FingerBegin(70000, -5);
    const auto fingers = input.GetFingerState();
    ASSERT_EQ(fingers.size(), 1u);
    // 70000 does not fit in 16 bits and wraps to 4464, while -5 fits and is kept.
    EXPECT_EQ(fingers[0].Position.x, 70000 - 65536);
    EXPECT_EQ(fingers[0].Position.y, -5);
}

TEST_F(InputTest, CancelAndTouchMode) {
    input.FingerBegin(1, 1);
    input.FingerCancel();
    EXPECT_TRUE(input.GetFingerState().empty());
    // A last time of -1 means that no tap is waiting, so a cancelled touch cannot begin a double
    // tap.
    EXPECT_EQ(input.Mouse().m_Fingers[0].fLastTime, -1.0);

    CInput mouseOnly;
    mouseOnly.Initialize(nullptr, nullptr, INPUT_DBCLICK);
    mouseOnly.FingerBegin(1, 1);
    EXPECT_TRUE(mouseOnly.GetFingerState().empty());
    mouseOnly.FingerCancel();
    // Without INPUT_TOUCH the touch is recorded but not reported, and FingerCancel leaves the
    // record down.
    EXPECT_EQ(mouseOnly.Mouse().m_Fingers[0].bDown, 1);
}

TEST_F(InputTest, KeysAndMouseButtons) {
    EXPECT_EQ(input.GetKeyState(65), 1u);
    // Writing bit 4 reads back as 12, so 2 + 4 + 16 returns as 2 + 12 + 16.
    EXPECT_EQ(input.SetKeyState(2 + 4 + 16, 65), 1);
    EXPECT_EQ(input.GetKeyState(65), DWORD(2 + 12 + 16));
    EXPECT_EQ(input.GetKeyState(65, 1), 1u);
    EXPECT_EQ(input.SetKeyState(2, -1), 1);
    EXPECT_EQ(input.GetKeyState(-1), 2u);
    EXPECT_EQ(input.GetKeyState(-2), 1u);
    // An invalid code gives 0, whereas a valid key that is up gives 1. Negative codes such as -1
    // and -2 are mouse buttons.
    for (int code : {0, -4, 300, 288})
        EXPECT_EQ(input.GetKeyState(code), 0u) << code;
    EXPECT_EQ(input.SetKeyState(2, 256), 0);
    EXPECT_EQ(input.SetKeyState(2, 0), 0);
    EXPECT_EQ(input.GetActiveKeyNum(DEVICE_KEYBOARD | DEVICE_MOUSE), 2);

    input.Clear();
    EXPECT_EQ(input.GetKeyState(65), 2u);  // down stays
    EXPECT_EQ(input.ResetKeyState(65), 1);
    EXPECT_EQ(input.GetKeyState(65), 1u);
    // Code 0 resets all keys and mouse buttons here, although SetKeyState refuses it.
    EXPECT_EQ(input.ResetKeyState(0), 1);
    EXPECT_EQ(input.GetKeyState(-1), 1u);
    EXPECT_EQ(input.ResetKeyState(400), 0);
}

TEST_F(InputTest, APressCancelsOtherKeysPendingDoubleClicks) {
    // Key records get their times from a device feed; set them up directly here.
    struct Probe : CInput {
        KEYSTATUS& Key(int code) { return m_Keyboard.m_Keys[0][code]; }
    } probe;
    probe.Initialize(nullptr, nullptr, INPUT_DBCLICK);
    probe.Key(10).fLastTime = 1.0;
    probe.Key(11).fLastTime = 2.0;
    probe.Key(11).bPress = 1;
    // With a single press, the pressed key keeps its own time and the others lose theirs.
    probe.Logic();
    EXPECT_EQ(probe.Key(10).fLastTime, -1.0);
    EXPECT_EQ(probe.Key(11).fLastTime, 2.0);
    probe.Key(10).fLastTime = 1.0;
    // Key 11 is still marked as pressed from the first round, so this makes two presses at once.
    probe.Key(10).bPress = 1;
    probe.Logic();  // two presses: every pending double click ends
    EXPECT_EQ(probe.Key(10).fLastTime, -1.0);
    EXPECT_EQ(probe.Key(11).fLastTime, -1.0);
}

TEST_F(InputTest, MouseValuesAndAcceleration) {
    input.SetMousePosition(3, 4, 1, 1);
    input.SetMouseRoll(7);
    EXPECT_EQ(input.GetMousePosition(1, 1).x, 3);
    // The last two arguments select separate positions, so writing (1, 1) leaves (0, 0) untouched.
    EXPECT_EQ(input.GetMousePosition(0, 0).x, 0);
    EXPECT_EQ(input.GetMouseRoll(), 7);
    input.Clear();
    EXPECT_EQ(input.GetMousePosition(1, 1).y, 0);
    EXPECT_EQ(input.GetMouseRoll(), 0);
    input.SetAcceleration(0.5f, -1.0f, 2.0f);
    EXPECT_EQ(input.GetAcceleration().y, -1.0f);
    input.Release();
    EXPECT_EQ(input.Mouse().m_dwFlags, 0u);
    // Release puts the keys into the up state instead of zeroing them.
    EXPECT_EQ(input.Keyboard().m_Keys[0][5].bRelease, 1);
}

}  // namespace
