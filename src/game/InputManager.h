#pragma once
// The game's input object: the engine input state plus the fingers seen in the previous frame.
// Touches reach the engine input through the game manager; once per frame the script calls
// Logic, which advances the engine input and turns two-finger pinches on one GUI window, and the
// presses, moves and releases of the finger that leads the GUI, into GUI input. The leading
// finger's events are queued as they arrive and handed to the GUI in order, so a press and its
// release within one frame still make a click; a lost touch ends the GUI's press. A mouse
// pointer's hover (no button held) takes its place among them. Main thread only.
#include "engine/Input.h"
#include "foundation/Win32Types.h"

#include <vector>

namespace game {
class IGameGui;
}

class CInputManager final : public D3D_Engine::CInput {
public:
    // A finger of the previous frame.
    struct FingerRecord {
        int iID = -1;    // finger id, -1 none
        int iState = 0;  // the engine's state word (bit 2 = down)
        float fX = -1.0f;
        float fY = -1.0f;
    };

    CInputManager();

    // Starts the engine input in touch mode with double taps (flags 0x22) and makes a table of
    // max(maxFingers, 2) fingers; click time and offset admit any tap.
    void InitInputManager(int window, unsigned maxFingers);
    void ReleaseInputManager();
    void Logic();
    void Clear();
    D3D_Engine::CInput* GetInput() { return this; }
    int GetFingerNum() const { return static_cast<int>(m_Fingers.size()); }
    // A new point holding entry i's position (the caller deletes it); (-1, -1) for an index
    // outside the table.
    POINT* GetFingerPt(int i) const;
    int IsPtInRect(RECT* rect, int state = 255) { return 0; }
    int IsFingerState(int i, int state = 255) { return 0; }

    const std::vector<FingerRecord>& GetFingerTable() const { return m_Fingers; }

    // The pointer hovers at (x, y) with no finger down, or left the picture: the last of these
    // reaches the GUI at the next Logic, in its place among the queued finger events (a hover
    // before a press comes before it), unless a finger leads the GUI at that point.
    void PointerHover(int x, int y);
    void PointerLeave();
    // The mouse wheel turned by `steps` with the pointer at (x, y): wheel value 1 (this frame's
    // turn, cleared by Clear) and wheel value 0 (the running total) take the whole notches at once;
    // the GUI gets the turn at the pointer at the next Logic, after the frame's finger events and
    // hover, in the order the turns came.
    void MouseWheel(int x, int y, float steps);

    int m_iMaxFinger = 1;

private:
    // Hands the queued events of the leading finger to the GUI; moves are held back in a pinch.
    void InjectQueued(game::IGameGui* gui, bool pinch);
    // Hands the pending hover or leave to the GUI (unless a finger leads it) and clears it.
    void InjectHover(game::IGameGui* gui);

    std::vector<FingerRecord> m_Fingers;
    DWORD m_dwGuiFinger = 0;  // the finger that leads the GUI, 0 none
    bool m_bGuiPressed = false;
    int m_iGuiX = 0;
    int m_iGuiY = 0;
    float m_fScaleCenterX = -1.0f;
    float m_fScaleCenterY = -1.0f;
    float m_fLastScaleDistance = -1.0f;
    enum class Hover { None, At, Leave };
    Hover m_eHover = Hover::None;
    int m_iHoverX = 0;
    int m_iHoverY = 0;
    size_t m_iHoverBefore = 0;  // the count of finger events queued before the pending hover
    struct WheelTurn {
        int x, y;
        float steps;
    };
    std::vector<WheelTurn> m_WheelTurns;
    float m_fWheelRest = 0.0f;  // the part of a notch smooth turns have not made whole yet
};
