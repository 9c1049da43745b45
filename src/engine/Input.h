#pragma once
// The input state that scripts and the game layer read each frame: up to five touch fingers with
// click and double-tap detection, 256 keyboard keys and three mouse buttons in two state tables,
// mouse positions and wheel values, a joystick with six axes and 32 buttons, and the device
// acceleration. Nothing is polled: the game layer feeds fingers and acceleration as they arrive,
// and keys, buttons, positions and axes change only through the set operations. Per frame the
// game calls Logic, reads the state and ends with Clear. Main thread only.
#include "engine/EngineMath.h"
#include "foundation/Clock.h"
#include "foundation/Win32Types.h"

#include <cstdint>
#include <vector>

namespace D3D_Engine {

// Devices (bits of the `devices` arguments).
enum { DEVICE_KEYBOARD = 1, DEVICE_MOUSE = 2, DEVICE_JOYSTICK = 4 };

// Flags of Initialize and of the device members.
enum {
    INPUT_DBCLICK = 0x2,   // double clicks (double taps) allowed
    INPUT_JOYSTICK = 0x8,  // Initialize: start the joystick too
    INPUT_TOUCH = 0x20,    // mouse member: touch mode (fingers)
};

// Bits of a state word.
enum {
    KEYSTATE_UP = 1,
    KEYSTATE_DOWN = 2,
    KEYSTATE_CLICK = 12,
    KEYSTATE_PRESS = 16,
    KEYSTATE_DBCLICK = 32,
};

enum { MAX_FINGER = 5, MAX_KEY = 256, MAX_MOUSE_BUTTON = 3, MAX_JOYSTICK_BUTTON = 32 };

// One key, button or finger.
struct KEYSTATUS {
    uint8_t bDown = 0;
    uint8_t bClick = 0;
    uint8_t bPress = 0;  // went down since the last Clear
    uint8_t bDBClick = 0;
    uint8_t bRelease = 0;     // went up since the last Clear
    double fLastTime = -1.0;  // the last press that may start a double click; -1 none
    int32_t iPressX = -1, iPressY = -1;
    int32_t iCurX = -1, iCurY = -1;
    DWORD dwGUID = 0;  // fingers only

    void Reset(uint8_t released);
    // Clears down, clicked, pressed and double-clicked.
    void ClearKeys();
    // The state word: 1 up or 2 down, + 12 clicked, + 16 pressed, + 32 double-clicked (when
    // `withDBClick`).
    DWORD StateWord(bool withDBClick = true) const;
    bool Active() const { return bDown || bClick || bPress || bDBClick; }
};

// A finger event as it arrived, kept for the game's input manager (QueueTouchEvents).
struct TOUCHEVENT {
    enum Kind { Begin, Move, End, Cancel } kind = Begin;
    DWORD guid = 0;  // the finger's identifier; 0 for Cancel
    int32_t x = 0;
    int32_t y = 0;
};

// A finger as scripts and the game see it.
struct FINGERSTATUS {
    DWORD dwState = 0;     // state word
    _POINT2_INT Position;  // current position
    DWORD dwGUID = 0;      // identifier
};

class CKeyboardState {
public:
    CStopWatch m_Watch;
    KEYSTATUS m_Keys[2][MAX_KEY];
    float m_fDBClickTime = 0.3f;
    DWORD m_dwFlags = 0;
    HWND m_hWnd = nullptr;

    void Reset(HWND window, DWORD flags);
};

class CMouseState {
public:
    CStopWatch m_Watch;
    uint8_t m_bActive = 1;
    // (absolute, table 0), (relative, table 0), (absolute, table 1), (relative, table 1).
    _POINT2_INT m_Points[4];
    KEYSTATUS m_Buttons[2][MAX_MOUSE_BUTTON];  // 0 left, 1 middle, 2 right
    float m_fDBClickTime = 0.3f;
    int32_t m_iDBClickOffset = 3;
    float m_fFingerClickTime = 0.2f;
    int32_t m_iFingerClickOffset = 10;
    float m_fFingerDBClickTime = 0.2f;
    int32_t m_iFingerDBClickOffset = 10;
    DWORD m_dwNextFingerID = 1;
    DWORD m_dwMaxFingerNum = MAX_FINGER;
    KEYSTATUS m_Fingers[MAX_FINGER];
    int32_t m_iWheel[4] = {0, 0, 0, 0};  // selected like the points
    DWORD m_dwFlags = 0;
    HWND m_hWnd = nullptr;

    void Reset(HWND window, DWORD flags);
    bool TouchMode() const { return (m_dwFlags & INPUT_TOUCH) != 0; }
    // Down, event bytes and released cleared, last time -1.
    void ResetFingers();
};

class CJoystickState {
public:
    CStopWatch m_Watch;
    _POINT3 m_AxisPosition;
    _POINT3 m_AxisRotate;
    KEYSTATUS m_Buttons[MAX_JOYSTICK_BUTTON];
    DWORD m_dwFlags = 0;
    HWND m_hWnd = nullptr;

    void Reset(HWND window, DWORD flags);
};

class CInput {
public:
    CInput();

    // Starts the keyboard and mouse members (and with INPUT_JOYSTICK the joystick) on the view
    // with the flags; every record and setting takes its default. Returns 1.
    int Initialize(HINSTANCE instance, HWND window, DWORD flags);
    // The members back to their defaults with flags 0.
    void Release();
    int Acquire() { return 1; }
    int Unacquire() { return 1; }
    int GetAcquireStatus() const { return 1; }

    void AllowDBClick(BOOL allow, DWORD devices);

    // Codes: -1, -2, -3 the left, middle and right mouse buttons; 1..255 keyboard keys; 256..287
    // joystick buttons. Out-of-range codes give 0 and change nothing.
    DWORD GetKeyState(int code, int table = 0) const;
    int SetKeyState(DWORD state, int code, int table = 0);
    // 0 resets everything, -4 the fingers, else one key or button.
    int ResetKeyState(int code);
    int GetActiveKeyNum(DWORD devices = 7, int table = 0) const;

    virtual _POINT2_INT GetMousePosition(int relative = 0, int table = 0);
    void SetMousePosition(int x, int y, int relative = 0, int table = 0);
    int GetMouseRoll(int relative = 1, int table = 0) const;
    void SetMouseRoll(int value, int relative = 1, int table = 0);

    _POINT3 GetAxisPosition() const { return m_Joystick.m_AxisPosition; }
    void SetAxisPosition(const _POINT3& p) { m_Joystick.m_AxisPosition = p; }
    _POINT3 GetAxisRotate() const { return m_Joystick.m_AxisRotate; }
    void SetAxisRotate(const _POINT3& p) { m_Joystick.m_AxisRotate = p; }

    DWORD GetMaxFingerNum() const { return m_Mouse.m_dwMaxFingerNum; }
    // Stores min(n, 5); returns the previous value.
    DWORD SetMaxFingerNum(DWORD n);
    void SetDBClickTime(float seconds);
    void SetDBClickOffset(int pixels) { m_Mouse.m_iDBClickOffset = pixels; }
    // -1 admits any time; an offset of -1 any distance.
    void SetFingerClickTime(float seconds) { m_Mouse.m_fFingerClickTime = seconds; }
    void SetFingerClickOffset(int pixels) { m_Mouse.m_iFingerClickOffset = pixels; }
    void SetFingerDBClickTime(float seconds) { m_Mouse.m_fFingerDBClickTime = seconds; }
    void SetFingerDBClickOffset(int pixels) { m_Mouse.m_iFingerDBClickOffset = pixels; }

    // Positions in drawable pixels, kept as signed 16-bit values. FingerBegin gives 1 for a double
    // tap, else 0; the others give 0. Events without a matching finger are ignored.
    int FingerBegin(int x, int y);
    int FingerMove(int x, int y, int previousX, int previousY);
    int FingerEnd(int x, int y, int previousX, int previousY);
    void FingerCancel();
    // The fingers below the maximum count that are down or have an event since the last Clear
    // (touch mode only).
    std::vector<FINGERSTATUS> GetFingerState() const;

    // With `on`, every finger event that changes a finger is also kept, in order, until
    // TakeTouchEvents: the state tables keep one state per frame, which loses a press and release
    // that fall in the same frame. Off drops what was kept.
    void QueueTouchEvents(bool on);
    std::vector<TOUCHEVENT> TakeTouchEvents();

    // A press cancels the other keys' pending double clicks.
    void Logic();
    // Clears the events of the frame (down states and positions stay).
    void Clear();

    void SetAcceleration(float x, float y, float z) { m_Acceleration = _POINT3(x, y, z); }
    _POINT3 GetAcceleration() const { return m_Acceleration; }

    const CKeyboardState& Keyboard() const { return m_Keyboard; }
    const CMouseState& Mouse() const { return m_Mouse; }

    // The clock of click and double-tap times: GetMachineTime(0) unless a test installs its own
    // (null restores it).
    typedef double (*Clock)();
    static void SetClock(Clock clock);

protected:
    static double Now();
    // The down finger whose current position is nearest to (x, y); -1 when none is down.
    int NearestDownFinger(int x, int y) const;
    void QueueTouch(TOUCHEVENT::Kind kind, DWORD guid, int x, int y);

    CKeyboardState m_Keyboard;
    CMouseState m_Mouse;
    CJoystickState m_Joystick;
    _POINT3 m_Acceleration;
    bool m_bQueueTouches = false;
    std::vector<TOUCHEVENT> m_TouchEvents;
};

}  // namespace D3D_Engine
