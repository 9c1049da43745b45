#pragma once
// The added window properties (sounds, hit refinements, hook placement, hyperlink pass-through and
// the rest) and the behaviour behind them, on stock CEGUI 0.8.7 windows: the properties are added to
// every window when it is created, and the behaviour runs from global event subscriptions (shown,
// hidden, clicks, button presses, sizes and moves, drawing, destruction). The GUI manager installs
// them once the system exists and removes them before it goes.
namespace CEGUI {

class Window;

class WindowAdditions {
public:
    WindowAdditions();
    ~WindowAdditions();
    WindowAdditions(const WindowAdditions&) = delete;
    WindowAdditions& operator=(const WindowAdditions&) = delete;

    // Adds the client's properties to a new window.
    static void AddProperties(Window* window);

private:
    struct Impl;
    Impl* d_impl;
};

// The slider value that a slider moving by steps keeps: the nearest multiple of the click step (a
// value exactly half-way goes down), within 0 .. maximum.
float SnapSliderValue(float value, float step, float maximum);

}  // namespace CEGUI
