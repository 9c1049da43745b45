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

// The deepest a window may sit: the root window of its tree is 1 deep. The library walks the tree
// recursively (the time pulse, the drawing, hit tests, layout, destruction, some 0.85 KB of the stack
// a level where destruction takes the most in the optimised build), so a chain of tens of thousands of
// windows would end the client with its stack exhausted. A window added below another (by a script,
// a layout, a look's child widgets, a tab control or a scroll view) that would put a window of its
// own tree deeper is taken back out and the call fails with an error naming the depth.
constexpr int kMaxWindowDepth = 256;

// The slider value that a slider moving by steps keeps: the nearest multiple of the click step (a
// value exactly half-way goes down), within 0 .. maximum.
float SnapSliderValue(float value, float step, float maximum);

}  // namespace CEGUI
