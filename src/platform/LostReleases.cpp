#include "platform/LostReleases.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_video.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

struct Button {
    Uint32 sdlMask;
    unsigned xMask;
    unsigned xButton;
};

// The buttons that SDL's mouse state and the X server's pointer state both keep.
constexpr Button kButtons[] = {
    {SDL_BUTTON_LMASK, Button1Mask, Button1},
    {SDL_BUTTON_MMASK, Button2Mask, Button2},
    {SDL_BUTTON_RMASK, Button3Mask, Button3},
};

// The buttons SDL holds down that the pointer state `xState` has up.
Uint32 HeldButUp(unsigned xState) {
    const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
    Uint32 lost = 0;
    for (const Button& button : kButtons) {
        if ((held & button.sdlMask) != 0 && (xState & button.xMask) == 0)
            lost |= button.sdlMask;
    }
    return lost;
}

// Where the pointer is, as the server answered, on the window's display.
struct Pointer {
    Display* display = nullptr;
    ::Window window = 0;
    ::Window root = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned state = 0;
};

// A pointer event of `type` at the pointer's place, as the server would send it to the window (a
// move's, a button's and a crossing's events share these fields).
template <typename PointerEvent>
void At(const Pointer& pointer, int type, PointerEvent* event) {
    event->type = type;
    event->send_event = True;
    event->display = pointer.display;
    event->window = pointer.window;
    event->root = pointer.root;
    event->time = CurrentTime;
    event->x = pointer.x;
    event->y = pointer.y;
    event->x_root = pointer.rootX;
    event->y_root = pointer.rootY;
    event->state = pointer.state;
    event->same_screen = True;
}

}  // namespace

int HandOverLostReleases(SDL_Window* window) {
    if (!window || HeldButUp(0) == 0)  // no button held
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    Pointer at;
    at.display = info.info.x11.display;
    at.window = info.info.x11.window;
    ::Window child = 0;
    // On another screen the place is unknown (0, 0), the buttons' state is still the server's.
    XQueryPointer(at.display, at.window, &at.root, &child, &at.rootX, &at.rootY, &at.x, &at.y, &at.state);
    if (HeldButUp(at.state) == 0)
        return 0;
    // Every event the server sent before its answer has been read with it: SDL handles them now,
    // and a release among them was only late.
    SDL_PumpEvents();
    const Uint32 lost = HeldButUp(at.state);
    if (lost == 0)
        return 0;
    // SDL takes a release's place from the last move it saw: first the move to where the pointer is.
    XEvent move = {};
    At(at, MotionNotify, &move.xmotion);
    XSendEvent(at.display, at.window, False, PointerMotionMask, &move);
    int handed = 0;
    for (const Button& button : kButtons) {
        if ((lost & button.sdlMask) == 0)
            continue;
        XEvent release = {};
        At(at, ButtonRelease, &release.xbutton);
        release.xbutton.state |= button.xMask;  // a release's state holds its own button
        release.xbutton.button = button.xButton;
        XSendEvent(at.display, at.window, False, ButtonReleaseMask, &release);
        ++handed;
    }
    // The grab SDL lets go of at a release outside would have told it that the pointer left.
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) {
        XEvent leave = {};
        At(at, LeaveNotify, &leave.xcrossing);
        leave.xcrossing.mode = NotifyUngrab;
        leave.xcrossing.detail = NotifyNonlinear;
        XSendEvent(at.display, at.window, False, LeaveWindowMask, &leave);
    }
    // Back before the frame reads its events: they are SDL's by then.
    XSync(at.display, False);
    return handed;
}

}  // namespace platform
