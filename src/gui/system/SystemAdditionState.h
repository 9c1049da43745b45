#pragma once
// What the client adds to the GUI system: the touch-move tuning values that scroll views read,
// the draw count that scripts keep, the time the last GUI drawing took, and the switch that makes
// the multi-click area the pressed window. One record for the whole GUI; main thread only.
#include <CEGUI/Size.h>
#include <CEGUI/Vector.h>

namespace CEGUI {

struct SystemAdditionState {
    int touchMoveUnit = -1;
    Vector2f touchMoveScale{1.0f, 1.0f};
    int drawCount = 0;
    // Microseconds spent in the last drawing of the GUI.
    double drawingTime = 0.0;
    bool clickAreaIsWindow = false;
    // The multi-click tolerance of the GUI context while clickAreaIsWindow is off.
    Sizef clickTolerance{0.0f, 0.0f};
};

SystemAdditionState& GetSystemAdditionState();
// Back to the values of a new system (the GUI system is going or coming).
void ResetSystemAdditionState();

// The multi-click area. Off, a press counts toward a double or triple click when it is on the
// window of the one before, within the context's tolerance size centred on that press; on, anywhere
// on that window (its screen rectangle). Main thread, with the GUI system running.
void SetClickAreaIsWindow(bool on);

// Measures one drawing of the GUI into the drawing time.
class GuiDrawTimer {
public:
    GuiDrawTimer();
    ~GuiDrawTimer();
    GuiDrawTimer(const GuiDrawTimer&) = delete;
    GuiDrawTimer& operator=(const GuiDrawTimer&) = delete;

private:
    long long d_start;
};

}  // namespace CEGUI
