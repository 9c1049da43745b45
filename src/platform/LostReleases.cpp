#include "platform/LostReleases.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_video.h>
#include <X11/Xlib.h>

#include <algorithm>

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

// The presses on their way to a window while SDL holds buttons: a press of a button that is held
// then came after a release that never did.
struct OnTheirWay {
    ::Window window;
    Uint32 held;      // as SDL holds the buttons, then as the events on the way leave them
    Uint32 lost = 0;  // the buttons pressed again while held
};

// Notes a button's event on its way to the window (`arg` an OnTheirWay) and leaves it there.
Bool NotePress(Display*, XEvent* event, XPointer arg) {
    OnTheirWay* way = reinterpret_cast<OnTheirWay*>(arg);
    if ((event->type != ButtonPress && event->type != ButtonRelease) || event->xbutton.window != way->window)
        return False;
    for (const Button& button : kButtons) {
        if (event->xbutton.button != button.xButton)
            continue;
        if (event->type == ButtonRelease) {
            way->held &= ~button.sdlMask;
        } else {
            if ((way->held & button.sdlMask) != 0)
                way->lost |= button.sdlMask;
            way->held |= button.sdlMask;
        }
    }
    return False;
}

// The events the server would have sent the window for the releases of `lost` at `at`: each
// release, and outside the window the leave that the grab SDL lets go of at such a release brings
// (SDL's mouse focus ends with it, and a later enter gives SDL the pointer's place again). Returns
// how many of `events` were filled.
int ReleaseEvents(SDL_Window* window, const Pointer& at, Uint32 lost, XEvent (&events)[4]) {
    int count = 0;
    for (const Button& button : kButtons) {
        if ((lost & button.sdlMask) == 0)
            continue;
        XEvent& release = events[count++];
        release = {};
        At(at, ButtonRelease, &release.xbutton);
        release.xbutton.state |= button.xMask;  // a release's state holds its own button
        release.xbutton.button = button.xButton;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) {
        XEvent& leave = events[count++];
        leave = {};
        At(at, LeaveNotify, &leave.xcrossing);
        leave.xcrossing.mode = NotifyUngrab;
        leave.xcrossing.detail = NotifyNonlinear;
    }
    return count;
}

// How many of `events` are releases.
int Releases(const XEvent* events, int count) {
    return static_cast<int>(
        std::count_if(events, events + count, [](const XEvent& event) { return event.type == ButtonRelease; }));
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
    XEvent events[4];
    // Every event the server sent before its answer has been read with it. A frame late enough for
    // the release and the next press both has the button down again at the server, and SDL would drop
    // that press as no change: the release goes ahead of all those events, where SDL last had the
    // pointer (where the window last knew it).
    OnTheirWay way{at.window, HeldButUp(0)};
    XEvent unused;
    XCheckIfEvent(at.display, &unused, NotePress, reinterpret_cast<XPointer>(&way));
    if (way.lost != 0) {
        Pointer last = at;
        SDL_GetMouseState(&last.x, &last.y);
        last.rootX += last.x - at.x;
        last.rootY += last.y - at.y;
        const int count = ReleaseEvents(window, last, way.lost, events);
        for (int i = count - 1; i >= 0; --i)  // each put back at the head
            XPutBackEvent(at.display, &events[i]);
        return Releases(events, count);
    }
    if (HeldButUp(at.state) == 0)
        return 0;
    // SDL handles those events now: a release among them was only late.
    SDL_PumpEvents();
    const Uint32 lost = HeldButUp(at.state);
    if (lost == 0)
        return 0;
    // SDL takes a release's place from the last move it saw: first the move to where the pointer is.
    XEvent move = {};
    At(at, MotionNotify, &move.xmotion);
    XSendEvent(at.display, at.window, False, PointerMotionMask, &move);
    const int count = ReleaseEvents(window, at, lost, events);
    for (int i = 0; i < count; ++i)
        XSendEvent(at.display, at.window, False, events[i].type == LeaveNotify ? LeaveWindowMask : ButtonReleaseMask,
                   &events[i]);
    // Back before the frame reads its events: they are SDL's by then.
    XSync(at.display, False);
    return Releases(events, count);
}

}  // namespace platform
