#include "game/InputManager.h"

#include "game/GameGui.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kFingerDown = 2;  // state-word bit of a finger on the screen

bool IsDown(DWORD state) {
    return (state & kFingerDown) != 0;
}

// A running total of wheel notches stops at the int's ends rather than wrap.
int AddNotches(int total, int notches) {
    const long long sum = static_cast<long long>(total) + notches;
    return static_cast<int>(
        std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

CInputManager::CInputManager() = default;

void CInputManager::InitInputManager(int window, unsigned maxFingers) {
    Initialize(nullptr, reinterpret_cast<HWND>(static_cast<intptr_t>(window)),
               D3D_Engine::INPUT_TOUCH | D3D_Engine::INPUT_DBCLICK);
    QueueTouchEvents(true);
    const unsigned n = maxFingers < 2 ? 2 : maxFingers;
    m_iMaxFinger = static_cast<int>(n);
    m_Fingers.assign(n, FingerRecord());
    SetMaxFingerNum(n);
    SetFingerClickTime(-1.0f);
    SetFingerClickOffset(-1);
    m_fScaleCenterX = -1.0f;
    m_fScaleCenterY = -1.0f;
    m_fLastScaleDistance = -1.0f;
    TakeTouchEvents();
    m_dwGuiFinger = 0;
    m_bGuiPressed = false;
}

void CInputManager::ReleaseInputManager() {
    Release();
    m_WheelTurns.clear();
    m_fWheelRest = 0.0f;
    TakeTouchEvents();
    m_dwGuiFinger = 0;
    m_bGuiPressed = false;
}

void CInputManager::InjectHover(game::IGameGui* gui) {
    if (m_eHover == Hover::None)
        return;
    if (gui && !m_dwGuiFinger) {
        if (m_eHover == Hover::At)
            gui->InjectPointerHover(m_iHoverX, m_iHoverY);
        else
            gui->InjectPointerLeave();
    }
    m_eHover = Hover::None;
}

void CInputManager::InjectQueued(game::IGameGui* gui, bool pinch) {
    std::vector<D3D_Engine::TOUCHEVENT> events = TakeTouchEvents();
    for (size_t i = 0; i < events.size(); ++i) {
        // The hover reaches the GUI where it came among the finger events.
        if (i == m_iHoverBefore)
            InjectHover(gui);
        const D3D_Engine::TOUCHEVENT& e = events[i];
        switch (e.kind) {
        case D3D_Engine::TOUCHEVENT::Begin:
            // The first finger down while none leads takes the lead; a press that starts a pinch
            // is not a press on the window.
            if (m_dwGuiFinger)
                break;
            m_dwGuiFinger = e.guid;
            m_bGuiPressed = !pinch && gui;
            m_iGuiX = e.x;
            m_iGuiY = e.y;
            if (m_bGuiPressed)
                gui->InjectFingerDown(e.x, e.y);
            break;
        case D3D_Engine::TOUCHEVENT::Move:
            if (e.guid != m_dwGuiFinger || pinch || (e.x == m_iGuiX && e.y == m_iGuiY))
                break;
            if (m_bGuiPressed && gui)
                gui->InjectFingerMove(e.x, e.y, m_iGuiX, m_iGuiY);
            m_iGuiX = e.x;
            m_iGuiY = e.y;
            break;
        case D3D_Engine::TOUCHEVENT::End:
            if (e.guid != m_dwGuiFinger)
                break;
            // A press the GUI saw always gets its release, pinch or not, so nothing stays held.
            if (m_bGuiPressed && gui)
                gui->InjectFingerUp(e.x, e.y, m_iGuiX, m_iGuiY);
            m_dwGuiFinger = 0;
            m_bGuiPressed = false;
            break;
        case D3D_Engine::TOUCHEVENT::Cancel:
            // The touch was lost: its release never comes, so the GUI ends the press itself.
            if (m_bGuiPressed && gui)
                gui->InjectFingerCancel();
            m_dwGuiFinger = 0;
            m_bGuiPressed = false;
            break;
        }
    }
}

void CInputManager::PointerHover(int x, int y) {
    m_eHover = Hover::At;
    m_iHoverX = x;
    m_iHoverY = y;
    m_iHoverBefore = m_TouchEvents.size();
}

void CInputManager::PointerLeave() {
    m_eHover = Hover::Leave;
    m_iHoverBefore = m_TouchEvents.size();
}

void CInputManager::MouseWheel(int x, int y, float steps) {
    if (!std::isfinite(steps) || steps == 0.0f)
        return;
    // No wheel turns further in one event; a larger value (from a faulty device) would not fit the
    // whole notches' int.
    constexpr float kMostSteps = 1000.0f;
    steps = std::clamp(steps, -kMostSteps, kMostSteps);
    m_fWheelRest += steps;
    const int whole = static_cast<int>(m_fWheelRest);
    m_fWheelRest -= static_cast<float>(whole);
    if (whole != 0) {
        SetMouseRoll(AddNotches(GetMouseRoll(1, 0), whole), 1, 0);
        SetMouseRoll(AddNotches(GetMouseRoll(0, 0), whole), 0, 0);
    }
    // A wheel spun between frames without a frame to take the turns keeps only the latest ones.
    constexpr size_t kMaxTurns = 64;
    if (m_WheelTurns.size() >= kMaxTurns)
        m_WheelTurns.erase(m_WheelTurns.begin());
    m_WheelTurns.push_back(WheelTurn{x, y, steps});
}

void CInputManager::Clear() {
    D3D_Engine::CInput::Clear();
}

POINT* CInputManager::GetFingerPt(int i) const {
    POINT* p = new POINT;
    if (i >= 0 && static_cast<size_t>(i) < m_Fingers.size()) {
        p->x = static_cast<LONG>(m_Fingers[i].fX);
        p->y = static_cast<LONG>(m_Fingers[i].fY);
    } else {
        p->x = -1;
        p->y = -1;
    }
    return p;
}

void CInputManager::Logic() {
    D3D_Engine::CInput::Logic();
    const std::vector<D3D_Engine::FINGERSTATUS> cur = GetFingerState();
    game::IGameGui* gui = game::GetGameGui(0);

    bool pinch = false;
    if (cur.size() >= 2 && IsDown(cur[0].dwState) && IsDown(cur[1].dwState)) {
        const float x0 = static_cast<float>(cur[0].Position.x), y0 = static_cast<float>(cur[0].Position.y);
        const float x1 = static_cast<float>(cur[1].Position.x), y1 = static_cast<float>(cur[1].Position.y);
        const void* w0 = gui ? gui->GetTouchTargetWindow(x0, y0) : nullptr;
        const void* w1 = gui ? gui->GetTouchTargetWindow(x1, y1) : nullptr;
        if (w0 && w0 == w1) {
            pinch = true;
            const float d = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
            const bool samePair = m_Fingers.size() >= 2 && static_cast<int>(cur[0].dwGUID) == m_Fingers[0].iID &&
                                  static_cast<int>(cur[1].dwGUID) == m_Fingers[1].iID;
            if (samePair) {
                // No distance yet (none measured, or the pair last lay on two windows): this
                // frame only measures.
                if (m_fLastScaleDistance <= 0.0f) {
                    m_fLastScaleDistance = d;
                } else {
                    const float ratio = d / m_fLastScaleDistance;
                    m_fLastScaleDistance = d;
                    if (ratio != 1.0f)
                        gui->InjectFingerScale(static_cast<int>(m_fScaleCenterX), static_cast<int>(m_fScaleCenterY),
                                               ratio);
                }
            } else {
                m_fScaleCenterX = (x0 + x1) * 0.5f;
                m_fScaleCenterY = (y0 + y1) * 0.5f;
                m_fLastScaleDistance = d;
            }
        }
    }

    if (!m_Fingers.empty())
        InjectQueued(gui, pinch);
    else
        TakeTouchEvents();
    InjectHover(gui);
    // Taken out before the GUI sees them: its handlers run scripts, which may release the input or
    // run its logic again.
    std::vector<WheelTurn> turns;
    turns.swap(m_WheelTurns);
    if (gui)
        for (const WheelTurn& turn : turns)
            gui->InjectMouseWheel(turn.x, turn.y, turn.steps);

    for (int i = 0; i < m_iMaxFinger && static_cast<size_t>(i) < m_Fingers.size(); ++i) {
        if (static_cast<size_t>(i) < cur.size()) {
            m_Fingers[i].iID = static_cast<int>(cur[i].dwGUID);
            m_Fingers[i].iState = static_cast<int>(cur[i].dwState);
            m_Fingers[i].fX = static_cast<float>(cur[i].Position.x);
            m_Fingers[i].fY = static_cast<float>(cur[i].Position.y);
        } else {
            m_Fingers[i] = FingerRecord();
        }
    }
}
