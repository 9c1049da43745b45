#pragma once
// The game's input object: the engine input state plus the fingers seen in the previous frame.
// Touches reach the engine input through the game manager; once per frame the script calls
// Logic, which advances the engine input and turns the changes of the first finger, and
// two-finger pinches on one GUI window, into GUI input. Main thread only.
#include "engine/Input.h"
#include "foundation/Win32Types.h"

#include <vector>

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

    int m_iMaxFinger = 1;

private:
    std::vector<FingerRecord> m_Fingers;
    float m_fScaleCenterX = -1.0f;
    float m_fScaleCenterY = -1.0f;
    float m_fLastScaleDistance = -1.0f;
};
