#pragma once
// What the game layer uses of the GUI: the GUI manager's release, drawing, time pulse and finger
// injection, and the GUI window under a screen point. The GUI sits above the game layer, so it
// serves these calls through this interface and installs its accessor at start-up; until a GUI
// is installed the game runs without one (nothing is drawn or injected).
namespace game {

class IGameGui {
public:
    virtual ~IGameGui() = default;

    // Drops every window and resource of the GUI.
    virtual void Release() = 0;
    virtual void Render() = 0;
    virtual void InjectTimePulse(float seconds) = 0;
    virtual void InjectFingerDown(int x, int y) = 0;
    virtual void InjectFingerMove(int x, int y, int previousX, int previousY) = 0;
    virtual void InjectFingerUp(int x, int y, int previousX, int previousY) = 0;
    virtual void InjectFingerScale(int centreX, int centreY, float ratio) = 0;
    // The press the GUI saw will not be released (the touch was lost): it ends without a click.
    virtual void InjectFingerCancel() {}
    // A mouse pointer with no button held: it hovers at (x, y), or it left the picture.
    virtual void InjectPointerHover(int x, int y) {
        (void)x;
        (void)y;
    }
    virtual void InjectPointerLeave() {}
    // The mouse wheel turned by `steps` with the pointer at (x, y): the window there scrolls.
    virtual void InjectMouseWheel(int x, int y, float steps) {
        (void)x;
        (void)y;
        (void)steps;
    }
    // The window under the point (opaque; compared only), null when none.
    virtual const void* GetTouchTargetWindow(float x, float y) = 0;
};

// The GUI manager accessor: create flag 1 constructs the manager when missing; null when there is
// no GUI.
typedef IGameGui* (*GameGuiAccessor)(int create);
void SetGameGuiAccessor(GameGuiAccessor accessor);
// The GUI through the installed accessor, or null.
IGameGui* GetGameGui(int create);

}  // namespace game
