#include "platform/LostReleases.h"

#include <SDL2/SDL_syswm.h>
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

}  // namespace

int HandOverLostReleases(SDL_Window* window) {
    if (!window || HeldButUp(0) == 0)  // no button held
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned state = 0;
    // On another screen the place is unknown (0, 0), the buttons' state is still the server's.
    XQueryPointer(display, xwindow, &root, &child, &rootX, &rootY, &x, &y, &state);
    if (HeldButUp(state) == 0)
        return 0;
    // Every event the server sent before its answer has been read with it: SDL handles them now,
    // and a release among them was only late.
    SDL_PumpEvents();
    const Uint32 lost = HeldButUp(state);
    if (lost == 0)
        return 0;
    // SDL takes a release's place from the last move it saw: first the move to where the pointer is.
    XEvent move = {};
    move.xmotion.type = MotionNotify;
    move.xmotion.send_event = True;
    move.xmotion.display = display;
    move.xmotion.window = xwindow;
    move.xmotion.root = root;
    move.xmotion.time = CurrentTime;
    move.xmotion.x = x;
    move.xmotion.y = y;
    move.xmotion.x_root = rootX;
    move.xmotion.y_root = rootY;
    move.xmotion.state = state;
    move.xmotion.same_screen = True;
    XSendEvent(display, xwindow, False, PointerMotionMask, &move);
    int handed = 0;
    for (const Button& button : kButtons) {
        if ((lost & button.sdlMask) == 0)
            continue;
        XEvent release = {};
        release.xbutton.type = ButtonRelease;
        release.xbutton.send_event = True;
        release.xbutton.display = display;
        release.xbutton.window = xwindow;
        release.xbutton.root = root;
        release.xbutton.time = CurrentTime;
        release.xbutton.x = x;
        release.xbutton.y = y;
        release.xbutton.x_root = rootX;
        release.xbutton.y_root = rootY;
        release.xbutton.state = state | button.xMask;  // a release's state holds its own button
        release.xbutton.button = button.xButton;
        release.xbutton.same_screen = True;
        XSendEvent(display, xwindow, False, ButtonReleaseMask, &release);
        ++handed;
    }
    // The grab SDL lets go of at a release outside would have told it that the pointer left.
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) {
        XEvent leave = {};
        leave.xcrossing.type = LeaveNotify;
        leave.xcrossing.send_event = True;
        leave.xcrossing.display = display;
        leave.xcrossing.window = xwindow;
        leave.xcrossing.root = root;
        leave.xcrossing.time = CurrentTime;
        leave.xcrossing.x = x;
        leave.xcrossing.y = y;
        leave.xcrossing.x_root = rootX;
        leave.xcrossing.y_root = rootY;
        leave.xcrossing.mode = NotifyUngrab;
        leave.xcrossing.detail = NotifyNonlinear;
        leave.xcrossing.same_screen = True;
        leave.xcrossing.state = state;
        XSendEvent(display, xwindow, False, LeaveWindowMask, &leave);
    }
    // Back before the frame reads its events: they are SDL's by then.
    XSync(display, False);
    return handed;
}

}  // namespace platform
