/*
 * Keeps the state of keys, mouse buttons, joystick buttons and touch fingers in KEYSTATUS records
 * and answers queries from them. A record combines a lasting down flag with click, press and
 * double-click flags that stay until Clear removes them, so a frame's queries belong before that
 * call. Touches enter through FingerBegin, FingerMove and FingerEnd, which work out taps and
 * double taps from time and distance and can also queue each step as a TOUCHEVENT. Keys and mouse
 * buttons exist in two tables, chosen by the caller, and so do the mouse positions and wheel
 * values.
 */
#include "engine/Input.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace D3D_Engine {

namespace {

// Null selects GetMachineTime. Being atomic, the clock can be replaced while another thread is
// reading the time.
std::atomic<CInput::Clock> g_clock{nullptr};

// Positions travel packed into 16-bit halves: they are signed 16-bit values.
int32_t To16(int v) {
    // For example 65535 becomes -1 and 32768 becomes -32768, while 0 to 32767 stay as they are.
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// The larger of the two axis distances, compared as unsigned with the limit, so that a limit of
// -1 admits any distance.
bool WithinOffset(int x, int y, int px, int py, int32_t limit) {
    // Points (10, 4) and (7, 9) are 3 and 5 apart on the axes, so the distance is 5: inside a
    // limit of 10, outside one of 3. A limit of -1 turns into 4294967295.
    const uint32_t d = static_cast<uint32_t>(std::max(std::abs(x - px), std::abs(y - py)));
    return d <= static_cast<uint32_t>(limit);
}

// A limit of exactly -1 switches the time check off; otherwise a gap equal to the limit still
// counts as in time.
bool WithinTime(double now, double last, float limit) {
    return limit == -1.0f || now - last <= static_cast<double>(limit);
}

// Slots 0 and 1 are the absolute and relative values of table 0, slots 2 and 3 those of table 1.
// Any non-zero argument counts as 1 here, whereas the key functions take only the value 1 as the
// second table.
int PointIndex(int relative, int table) {
    return (table ? 2 : 0) + (relative ? 1 : 0);
}

// A press cancels the other records' pending double clicks.
void CancelPendingDoubleClicks(KEYSTATUS* records, int count) {
    // A fLastTime of -1.0 means that no double click is pending. With one record pressed, the
    // others lose their pending time and the pressed one keeps its own, so A, B, A in quick
    // succession is no double click of A. With two or more pressed at once, all of them lose it.
    int pressed = 0;
    int pressedIndex = -1;
    bool timed = false;
    for (int i = 0; i < count; ++i) {
        if (records[i].bPress) {
            ++pressed;
            pressedIndex = i;
        }
        if (records[i].fLastTime != -1.0)
            timed = true;
    }
    if (pressed == 0 || !timed)
        return;
    for (int i = 0; i < count; ++i) {
        if (pressed > 1 || i != pressedIndex)
            records[i].fLastTime = -1.0;
    }
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------------------

void KEYSTATUS::Reset(uint8_t released) {
    *this = KEYSTATUS();
    // Keyboard records start with this set to 1; buttons and fingers start with 0.
    bRelease = released;
}

// Leaves fLastTime, bRelease, the positions and the id alone, so a pending double click survives
// unless the caller clears it too.
void KEYSTATUS::ClearKeys() {
    bDown = bClick = bPress = bDBClick = 0;
}

// The parts are added, which works because each is a separate bit and is added at most once.
// Joystick buttons leave the double-click part out.
DWORD KEYSTATUS::StateWord(bool withDBClick) const {
    DWORD s = bDown ? KEYSTATE_DOWN : KEYSTATE_UP;
    if (bClick)
        s += KEYSTATE_CLICK;
    if (bPress)
        s += KEYSTATE_PRESS;
    if (withDBClick && bDBClick)
        s += KEYSTATE_DBCLICK;
    return s;
}

// Also puts the double-click time back to 0.3, so SetDBClickTime has to be called after Initialize
// to last.
void CKeyboardState::Reset(HWND window, DWORD flags) {
    for (auto& table : m_Keys)
        for (KEYSTATUS& k : table)
            k.Reset(1);
    m_fDBClickTime = 0.3f;
    m_dwFlags = flags;
    m_hWnd = window;
}

// Fingers have time and distance limits of their own, apart from the mouse button's. All of them
// return to these defaults, as does the finger count set by SetMaxFingerNum.
void CMouseState::Reset(HWND window, DWORD flags) {
    m_bActive = 1;
    for (_POINT2_INT& p : m_Points)
        p = _POINT2_INT();
    for (auto& table : m_Buttons)
        for (KEYSTATUS& b : table)
            b.Reset(0);
    m_fDBClickTime = 0.3f;
    m_iDBClickOffset = 3;
    m_fFingerClickTime = 0.2f;
    m_iFingerClickOffset = 10;
    m_fFingerDBClickTime = 0.2f;
    m_iFingerDBClickOffset = 10;
    m_dwNextFingerID = 1;
    m_dwMaxFingerNum = MAX_FINGER;
    for (KEYSTATUS& f : m_Fingers)
        f.Reset(0);
    for (int32_t& w : m_iWheel)
        w = 0;
    m_dwFlags = flags;
    m_hWnd = window;
}

// Setting fLastTime to -1.0 keeps a dropped touch from becoming half of a double tap. The id
// counter is not restarted, so later fingers don't repeat the ids of dropped ones.
void CMouseState::ResetFingers() {
    for (KEYSTATUS& f : m_Fingers) {
        f.ClearKeys();
        f.bRelease = 0;
        f.fLastTime = -1.0;
    }
}

void CJoystickState::Reset(HWND window, DWORD flags) {
    m_AxisPosition = _POINT3();
    m_AxisRotate = _POINT3();
    for (KEYSTATUS& b : m_Buttons)
        b.Reset(0);
    m_dwFlags = flags;
    m_hWnd = window;
}

// ---- CInput -------------------------------------------------------------------------------------------

CInput::CInput() {
    m_Keyboard.Reset(nullptr, 0);
    m_Mouse.Reset(nullptr, 0);
    m_Joystick.Reset(nullptr, 0);
}

void CInput::SetClock(Clock clock) {
    g_clock.store(clock);
}

double CInput::Now() {
    const Clock clock = g_clock.load();
    return clock ? clock() : GetMachineTime(0);
}

// Returns 1 in every case. The joystick is reset only when its flag is given; without it the
// earlier joystick state stays.
int CInput::Initialize(HINSTANCE, HWND window, DWORD flags) {
    m_Keyboard.Reset(window, flags);
    m_Mouse.Reset(window, flags);
    if (flags & INPUT_JOYSTICK)
        m_Joystick.Reset(window, flags);
    m_Acceleration = _POINT3();
    return 1;
}

// Turning the queue off also throws away touch events that nobody has taken yet.
void CInput::Release() {
    m_Keyboard.Reset(nullptr, 0);
    m_Mouse.Reset(nullptr, 0);
    m_Joystick.Reset(nullptr, 0);
    QueueTouchEvents(false);
}

// The mouse flag governs double taps as well, since FingerBegin tests the mouse's INPUT_DBCLICK.
void CInput::AllowDBClick(BOOL allow, DWORD devices) {
    auto apply = [allow](DWORD& flags) {
        if (allow)
            flags |= INPUT_DBCLICK;
        else
            flags &= ~static_cast<DWORD>(INPUT_DBCLICK);
    };
    if (devices & DEVICE_KEYBOARD)
        apply(m_Keyboard.m_dwFlags);
    if (devices & DEVICE_MOUSE)
        apply(m_Mouse.m_dwFlags);
}

// One code space covers three devices: -1 to -3 are mouse buttons 0 to 2 (-3 gives index 3 - 1 =
// 2), codes from 1 up are keys, and codes from 256 are joystick buttons, which have no second
// table. A code outside these ranges returns 0.
DWORD CInput::GetKeyState(int code, int table) const {
    const int t = table == 1 ? 1 : 0;
    if (code >= -3 && code <= -1)
        return m_Mouse.m_Buttons[t][-code - 1].StateWord();
    if (code >= 1 && code < MAX_KEY)
        return m_Keyboard.m_Keys[t][code].StateWord();
    if (code >= 256 && code < 256 + MAX_JOYSTICK_BUTTON)
        return m_Joystick.m_Buttons[code - 256].StateWord(false);
    return 0;
}

// Replaces all four flags, so a flag missing from the state is cleared. Press times are not
// touched. Joystick codes are not accepted and return 0, like unknown ones.
int CInput::SetKeyState(DWORD state, int code, int table) {
    const int t = table == 1 ? 1 : 0;
    KEYSTATUS* k = nullptr;
    if (code >= -3 && code <= -1)
        k = &m_Mouse.m_Buttons[t][-code - 1];
    else if (code >= 1 && code < MAX_KEY)
        k = &m_Keyboard.m_Keys[t][code];
    if (!k)
        return 0;
    k->bDown = (state & KEYSTATE_DOWN) ? 1 : 0;
    k->bClick = (state & KEYSTATE_CLICK) ? 1 : 0;
    k->bPress = (state & KEYSTATE_PRESS) ? 1 : 0;
    k->bDBClick = (state & KEYSTATE_DBCLICK) ? 1 : 0;
    return 1;
}

// Code 0 resets all devices and -4 only the fingers; other codes reset one key or button, in both
// tables where there are two. The result is 1 for a known code, even if -4 finds touch mode off,
// and 0 otherwise.
int CInput::ResetKeyState(int code) {
    if (code == 0) {
        for (auto& table : m_Keyboard.m_Keys)
            for (KEYSTATUS& k : table)
                k.ClearKeys();
        for (auto& table : m_Mouse.m_Buttons)
            for (KEYSTATUS& b : table)
                b.ClearKeys();
        for (KEYSTATUS& b : m_Joystick.m_Buttons)
            b.ClearKeys();
        m_Mouse.m_Points[PointIndex(1, 0)] = _POINT2_INT();
        m_Mouse.m_Points[PointIndex(1, 1)] = _POINT2_INT();
        m_Mouse.m_iWheel[PointIndex(1, 0)] = 0;
        m_Joystick.m_AxisPosition = _POINT3();
        m_Joystick.m_AxisRotate = _POINT3();
        if (m_Mouse.TouchMode())
            m_Mouse.ResetFingers();
        return 1;
    }
    if (code >= -3 && code <= -1) {
        m_Mouse.m_Buttons[0][-code - 1].ClearKeys();
        m_Mouse.m_Buttons[1][-code - 1].ClearKeys();
        return 1;
    }
    if (code == -4) {
        if (m_Mouse.TouchMode())
            m_Mouse.ResetFingers();
        return 1;
    }
    if (code >= 1 && code < MAX_KEY) {
        m_Keyboard.m_Keys[0][code].ClearKeys();
        m_Keyboard.m_Keys[1][code].ClearKeys();
        return 1;
    }
    if (code >= 256 && code < 256 + MAX_JOYSTICK_BUTTON) {
        m_Joystick.m_Buttons[code - 256].ClearKeys();
        return 1;
    }
    return 0;
}

int CInput::GetActiveKeyNum(DWORD devices, int table) const {
    const int t = table == 1 ? 1 : 0;
    int n = 0;
    if (devices & DEVICE_KEYBOARD) {
        for (const KEYSTATUS& k : m_Keyboard.m_Keys[t])
            n += k.Active() ? 1 : 0;
    }
    if (devices & DEVICE_MOUSE) {
        for (const KEYSTATUS& b : m_Mouse.m_Buttons[t])
            n += b.Active() ? 1 : 0;
        if (m_Mouse.TouchMode()) {
            const DWORD count = std::min<DWORD>(m_Mouse.m_dwMaxFingerNum, MAX_FINGER);
            for (DWORD i = 0; i < count; ++i) {
                const KEYSTATUS& f = m_Mouse.m_Fingers[i];
                // A finger lifted since the last Clear still counts. bRelease is tested for
                // fingers only, because keyboard records have it set from the start.
                n += (f.Active() || f.bRelease) ? 1 : 0;
            }
        }
    }
    if (devices & DEVICE_JOYSTICK) {
        for (const KEYSTATUS& b : m_Joystick.m_Buttons)
            n += b.Active() ? 1 : 0;
    }
    return n;
}

_POINT2_INT CInput::GetMousePosition(int relative, int table) {
    return m_Mouse.m_Points[PointIndex(relative, table)];
}

void CInput::SetMousePosition(int x, int y, int relative, int table) {
    _POINT2_INT& p = m_Mouse.m_Points[PointIndex(relative, table)];
    p.x = x;
    p.y = y;
}

int CInput::GetMouseRoll(int relative, int table) const {
    return m_Mouse.m_iWheel[PointIndex(relative, table)];
}

void CInput::SetMouseRoll(int value, int relative, int table) {
    m_Mouse.m_iWheel[PointIndex(relative, table)] = value;
}

// Returns the limit that was in force, so a caller can put it back later. The limit affects double
// taps and what is reported; FingerBegin still records touches in all MAX_FINGER slots.
DWORD CInput::SetMaxFingerNum(DWORD n) {
    const DWORD previous = m_Mouse.m_dwMaxFingerNum;
    m_Mouse.m_dwMaxFingerNum = std::min<DWORD>(n, MAX_FINGER);
    return previous;
}

void CInput::SetDBClickTime(float seconds) {
    m_Keyboard.m_fDBClickTime = seconds;
    m_Mouse.m_fDBClickTime = seconds;
}

// Returns 1 only for the second touch of a double tap. A first touch gives 0, and so does one that
// finds no free slot.
int CInput::FingerBegin(int x, int y) {
    x = To16(x);
    y = To16(y);
    KEYSTATUS* fingers = m_Mouse.m_Fingers;
    int index = -1;
    for (int i = 0; i < MAX_FINGER; ++i) {
        if (!fingers[i].bDown) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return 0;  // a sixth finger is not recorded

    const double now = Now();
    const int maxCount = static_cast<int>(std::min<DWORD>(m_Mouse.m_dwMaxFingerNum, MAX_FINGER));
    bool doubleTap = false;
    if ((m_Mouse.m_dwFlags & INPUT_DBCLICK) && index < maxCount) {
        // Starting at index loses nothing, since every slot before the first free one holds a
        // finger that is still down.
        for (int i = index; i < maxCount; ++i) {
            const KEYSTATUS& f = fingers[i];
            // A finger still on the screen is not an earlier tap: taking its record would lose it.
            if (f.bDown || f.fLastTime == -1.0)
                continue;
            if (!WithinOffset(x, y, f.iPressX, f.iPressY, m_Mouse.m_iFingerDBClickOffset))
                continue;
            if (!WithinTime(now, f.fLastTime, m_Mouse.m_fFingerDBClickTime))
                continue;
            // Brings the earlier tap's record into the slot about to be filled, so its id carries
            // over. The record that was there moves to slot i and keeps its own pending tap.
            if (i != index)
                std::swap(fingers[i], fingers[index]);
            doubleTap = true;
            break;
        }
    }
    KEYSTATUS& f = fingers[index];
    if (doubleTap)
        f.bDBClick = 1;
    // With the default limits, a tap at time 1.00 on (100, 100) and another at 1.15 on (105, 98)
    // are 0.15 and 5 apart, which makes a double tap. Storing -1.0 then stops a third tap from
    // pairing with the second and keeps FingerEnd from adding a click.
    f.fLastTime = doubleTap ? -1.0 : now;
    f.iPressX = f.iCurX = x;
    f.iPressY = f.iCurY = y;
    f.bDown = 1;
    f.bPress = 1;
    // A double tap keeps the id of its first tap, so both touches appear in the queue under one
    // id.
    if (!doubleTap)
        f.dwGUID = m_Mouse.m_dwNextFingerID++;
    QueueTouch(TOUCHEVENT::Begin, f.dwGUID, x, y);
    return doubleTap ? 1 : 0;
}

// Callers know a finger only by its previous position, so the closest one still down is taken, by
// the sum of both axis distances. On a tie the lower slot wins; -1 means that no finger is down.
int CInput::NearestDownFinger(int x, int y) const {
    int best = -1;
    long bestDistance = 0;
    for (int i = 0; i < MAX_FINGER; ++i) {
        const KEYSTATUS& f = m_Mouse.m_Fingers[i];
        if (!f.bDown)
            continue;
        const long d = std::labs(static_cast<long>(f.iCurX) - x) + std::labs(static_cast<long>(f.iCurY) - y);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// With no finger down the move is dropped. The press position stays unchanged, because the click
// and double-tap tests measure from it.
int CInput::FingerMove(int x, int y, int previousX, int previousY) {
    const int i = NearestDownFinger(To16(previousX), To16(previousY));
    if (i >= 0) {
        m_Mouse.m_Fingers[i].iCurX = To16(x);
        m_Mouse.m_Fingers[i].iCurY = To16(y);
        QueueTouch(TOUCHEVENT::Move, m_Mouse.m_Fingers[i].dwGUID, To16(x), To16(y));
    }
    return 0;
}

int CInput::FingerEnd(int x, int y, int previousX, int previousY) {
    const int i = NearestDownFinger(To16(previousX), To16(previousY));
    if (i < 0)
        return 0;
    x = To16(x);
    y = To16(y);
    KEYSTATUS& f = m_Mouse.m_Fingers[i];
    f.bDown = 0;
    f.bRelease = 1;
    // Time and distance both count from the press. With the defaults, a finger pressed at 2.00 and
    // lifted at 2.15 within 10 units is a click; lifted at 2.50 it is not. fLastTime is kept, so
    // the next touch can still complete a double tap.
    if (f.fLastTime != -1.0 && WithinOffset(x, y, f.iPressX, f.iPressY, m_Mouse.m_iFingerClickOffset) &&
        WithinTime(Now(), f.fLastTime, m_Mouse.m_fFingerClickTime))
        f.bClick = 1;
    f.iCurX = x;
    f.iCurY = y;
    QueueTouch(TOUCHEVENT::End, f.dwGUID, x, y);
    return 0;
}

void CInput::FingerCancel() {
    if (!m_Mouse.TouchMode())
        return;
    m_Mouse.ResetFingers();
    // A cancel concerns all fingers at once. Ids are handed out from 1, so the 0 here stands for
    // no single finger.
    QueueTouch(TOUCHEVENT::Cancel, 0, 0, 0);
}

void CInput::QueueTouchEvents(bool on) {
    m_bQueueTouches = on;
    if (!on)
        m_TouchEvents.clear();
}

// The swap hands the whole queue to the caller and leaves an empty one behind, so each event is
// delivered once.
std::vector<TOUCHEVENT> CInput::TakeTouchEvents() {
    std::vector<TOUCHEVENT> events;
    events.swap(m_TouchEvents);
    return events;
}

void CInput::QueueTouch(TOUCHEVENT::Kind kind, DWORD guid, int x, int y) {
    if (!m_bQueueTouches)
        return;
    // Kept for a reader that stops taking them: beyond this the queue starts afresh.
    const size_t kMaxEvents = 4096;
    if (m_TouchEvents.size() >= kMaxEvents)
        m_TouchEvents.clear();
    // Moves of one finger in a row only matter for where they end.
    if (kind == TOUCHEVENT::Move && !m_TouchEvents.empty() && m_TouchEvents.back().kind == TOUCHEVENT::Move &&
        m_TouchEvents.back().guid == guid) {
        // Only the newest entry is merged: moves of fingers 1, 1, 2, 1 leave three entries, so the
        // order between fingers is kept.
        m_TouchEvents.back().x = x;
        m_TouchEvents.back().y = y;
        return;
    }
    TOUCHEVENT e;
    e.kind = kind;
    e.guid = guid;
    e.x = x;
    e.y = y;
    m_TouchEvents.push_back(e);
}

std::vector<FINGERSTATUS> CInput::GetFingerState() const {
    std::vector<FINGERSTATUS> out;
    if (!m_Mouse.TouchMode())
        return out;
    const DWORD count = std::min<DWORD>(m_Mouse.m_dwMaxFingerNum, MAX_FINGER);
    for (DWORD i = 0; i < count; ++i) {
        const KEYSTATUS& f = m_Mouse.m_Fingers[i];
        // Lifted fingers stay in the list until Clear, which gives the caller a chance to see the
        // lift and any click that came with it.
        if (!(f.Active() || f.bRelease))
            continue;
        FINGERSTATUS s;
        s.dwState = f.StateWord();
        s.Position.x = f.iCurX;
        s.Position.y = f.iCurY;
        s.dwGUID = f.dwGUID;
        out.push_back(s);
    }
    return out;
}

// Has to run before Clear, which wipes the bPress flags it looks for. Each table is handled on its
// own, so a mouse press doesn't cancel a key's pending double click.
void CInput::Logic() {
    for (auto& table : m_Keyboard.m_Keys)
        CancelPendingDoubleClicks(table, MAX_KEY);
    for (auto& table : m_Mouse.m_Buttons)
        CancelPendingDoubleClicks(table, MAX_MOUSE_BUTTON);
}

void CInput::Clear() {
    // bDown and fLastTime are left out on purpose of the rule above: a held key stays down across
    // frames, and a double click may span several of them.
    auto clearEvents = [](KEYSTATUS& k) { k.bClick = k.bPress = k.bDBClick = 0; };
    for (auto& table : m_Keyboard.m_Keys)
        for (KEYSTATUS& k : table)
            clearEvents(k);
    for (auto& table : m_Mouse.m_Buttons)
        for (KEYSTATUS& b : table)
            clearEvents(b);
    for (KEYSTATUS& b : m_Joystick.m_Buttons)
        clearEvents(b);
    // Only the relative values return to zero, as they describe movement since the last Clear; the
    // absolute ones stay valid.
    m_Mouse.m_Points[PointIndex(1, 0)] = _POINT2_INT();
    m_Mouse.m_Points[PointIndex(1, 1)] = _POINT2_INT();
    m_Mouse.m_iWheel[PointIndex(1, 0)] = 0;
    m_Mouse.m_iWheel[PointIndex(1, 1)] = 0;
    if (m_Mouse.TouchMode()) {
        for (KEYSTATUS& f : m_Mouse.m_Fingers) {
            clearEvents(f);
            f.bRelease = 0;
        }
    }
}

}  // namespace D3D_Engine
