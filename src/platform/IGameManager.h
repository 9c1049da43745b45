#pragma once
// What the application shell drives of the game: the calls it makes on the game manager
// singleton, under the game manager's own names. The game manager implements this interface; the
// shell finds it through an accessor shaped like the game manager's own (create flag 1 = create
// when missing), so the shell never owns or destroys it.
#include "foundation/Win32Types.h"

namespace platform {

class IGameManager {
public:
    virtual ~IGameManager() = default;

    // Stores the host view controller (opaque), later handed to the native text input as the view
    // that receives native text controls.
    virtual void SetViewController(void* viewController) = 0;
    // Creates the device for a drawable of width x height pixels; `viewport` is null from the
    // shell. Returns 1 on success, 0 on failure; a call after a successful one returns 1 at once.
    virtual int CreateDevice(void* viewController, int width, int height, const RECT* viewport) = 0;
    // Clears the game manager's device-created flag.
    virtual void ReleaseDevice() = 0;
    // One frame of the game; its drawing reaches the engine through Render.
    virtual void RunOnce() = 0;
    // Draws the frame into the bound drawable, shifted by the Translate offset.
    virtual void Render() = 0;

    // Finger positions are in drawable pixels; the game manager subtracts the Translate offset.
    virtual void FingerBegin(float x, float y) = 0;
    virtual void FingerMove(float x, float y, float previousX, float previousY) = 0;
    virtual void FingerEnd(float x, float y, float previousX, float previousY) = 0;
    virtual void FingerCancel() = 0;
    // A mouse pointer with no button held, in drawable pixels: it hovers there (the GUI shows what
    // lies under it), or it left the picture.
    virtual void PointerHover(float x, float y) = 0;
    virtual void PointerLeave() = 0;
    // The mouse wheel turned by `steps` (one per notch, fractions from smooth wheels; positive away
    // from the user) with the pointer at (x, y) in drawable pixels.
    virtual void MouseWheel(float x, float y, float steps) = 0;

    // The application became active (flag 0 from the shell).
    virtual void OnBecomeActive(int flag) = 0;
    // Collects script garbage and raises the script's memory event. Returns 1.
    virtual int OnMemoryWarning() = 0;

    // An opened URL (UTF-8), passed to the game manager's platform bridge (its HandleOpenURL).
    virtual void HandleOpenURL(const char* url) = 0;

    // The y of the Translate offset (pixels): the shell moves the game's picture and its finger
    // positions up by it while the keyboard would cover the edited field. The shell writes only y.
    virtual float GetTranslateY() const = 0;
    virtual void SetTranslateY(float y) = 0;
};

// The game manager accessor: create flag 1 creates the singleton when missing; null when it is
// missing and the flag is 0.
typedef IGameManager* (*GameManagerAccessor)(int create);

}  // namespace platform
