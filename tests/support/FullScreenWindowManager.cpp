/*
 * Acts as the window manager of the X server that $DISPLAY names. Start claims the root window's
 * redirect, publishes the root properties clients look for and hands the connection to a thread.
 * That thread runs Run, which turns map, configure and window-state events into moves, resizes and
 * property writes. What it knows of each window lives in three maps local to Run, so they need no
 * lock; other threads see only the atomic counters. The destructor ends the loop with a byte
 * through the m_wake pipe and joins the thread before it closes anything.
 */
#include "support/FullScreenWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace testsupport {

namespace {

// An Xlib error handler gets no pointer of the caller's, so its finding comes back through this
// flag. Start clears it before each attempt.
bool g_redirectRefused = false;

// Returning lets the process go on, where Xlib's default handler would exit it.
int NoteRedirectRefused(::Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess)
        g_redirectRefused = true;
    return 0;
}

struct WindowStateAtoms {
    Atom state, fullScreen, maximisedVert, maximisedHorz;
};

struct Place {
    int x, y;
    unsigned width, height;
};

// Reads the state a window carries already. A window without the property gives no data or a count
// of 0, so the answer is false. The 32 is a length in 32-bit units, thus at most 32 atoms are
// looked at. Xlib hands out format 32 items as longs, the size of an Atom, which is why the cast
// below fits.
bool AsksFullScreen(::Display* display, ::Window window, const WindowStateAtoms& atoms) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool full = false;
    if (XGetWindowProperty(display, window, atoms.state, 0, 32, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const Atom* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            full = full || states[i] == atoms.fullScreen;
        XFree(data);
    }
    return full;
}

}  // namespace

FullScreenWindowManager::~FullScreenWindowManager() {
    // Not joinable when Start failed or was not called; the rest then releases only what was
    // opened, as the descriptors begin at -1 and the display at null.
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!write(m_wake[1], &stop, 1);
        // Run uses both the pipe and the display until it returns, so they are closed after the
        // join.
        m_thread.join();
    }
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
    if (m_display)
        XCloseDisplay(static_cast<::Display*>(m_display));
}

bool FullScreenWindowManager::Start() {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // Stored before anything else can fail, so that the destructor closes the connection on the
    // failure paths too.
    m_display = display;
    const ::Window root = DefaultRootWindow(display);
    g_redirectRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRedirectRefused);
    // The server grants SubstructureRedirectMask on a window to one client at a time; a second one
    // gets BadAccess.
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // XSelectInput only queues a request. The round trip brings a refusal in while
    // NoteRedirectRefused is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_redirectRefused)
        return false;
    // The announcement SDL reads when its video starts: a check window naming itself, and the
    // window states supported.
    const ::Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    // The same property goes on the root and on the check window, both naming the check window.
    // Clients compare the two to tell a living manager from a property left behind by one that has
    // gone.
    const Atom supportingCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, root, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(display, check, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    const char name[] = "test window manager";
    XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof(name) - 1);
    const Atom supported[] = {XInternAtom(display, "_NET_WM_STATE", False),
                              XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
                              XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                              XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 4);
    // The work area: the screen below the panel.
    const int screen = DefaultScreen(display);
    // An array of long, because Xlib takes format 32 data that way even where a long has 64 bits.
    // The order is x, y, width, height: a 1280x720 screen gives 0, 24, 1280, 696.
    const long workArea[] = {0, static_cast<long>(kPanelHeight), DisplayWidth(display, screen),
                             DisplayHeight(display, screen) - static_cast<long>(kPanelHeight)};
    XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(workArea), 4);
    // The server has handled the redirect and the properties before Start returns, so a client
    // that connects afterwards finds them. From here on the new thread alone uses the connection,
    // until it is joined.
    XSync(display, False);
    if (pipe(m_wake) != 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void FullScreenWindowManager::Run() {
    ::Display* display = static_cast<::Display*>(m_display);
    const WindowStateAtoms atoms{XInternAtom(display, "_NET_WM_STATE", False),
                                 XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
                                 XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                 XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    const int screen = DefaultScreen(display);
    const unsigned screenWidth = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned screenHeight = static_cast<unsigned>(DisplayHeight(display, screen));
    // Being a key in the first map means full screen, in the second maximised. A window can be in
    // both, as a maximised one keeps its second entry while it covers the screen.
    std::map<::Window, Place> windowedPlaces;      // of the windows that are full screen
    std::map<::Window, Place> unmaximisedPlaces;   // of the windows that are maximised
    std::map<::Window, bool> maximisedBeforeFull;  // of the windows that are full screen

    // Replaces the whole property, so states other than these are dropped; with neither flag set
    // an empty list is written.
    auto writeState = [&](::Window window, bool full, bool maximised) {
        std::vector<Atom> state;
        if (full)
            state.push_back(atoms.fullScreen);
        if (maximised) {
            state.push_back(atoms.maximisedVert);
            state.push_back(atoms.maximisedHorz);
        }
        XChangeProperty(display, window, atoms.state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state.data()), static_cast<int>(state.size()));
    };
    auto placeOf = [&](::Window window, Place* place) {
        ::Window root = 0;
        unsigned border = 0, depth = 0;
        return XGetGeometry(display, window, &root, &place->x, &place->y, &place->width, &place->height, &border,
                            &depth) != 0;
    };
    auto setMaximised = [&](::Window window, bool on) {
        if (windowedPlaces.count(window)) {
            maximisedBeforeFull[window] = on;  // taken up when it leaves full screen
            return;
        }
        // Asking for the state a window already has must stop here: saving its place again would
        // overwrite the one to restore with the maximised rectangle.
        const bool is = unmaximisedPlaces.count(window) != 0;
        if (on == is)
            return;
        if (on) {
            Place place{};
            if (!placeOf(window, &place))
                return;
            unmaximisedPlaces[window] = place;
            XMoveResizeWindow(display, window, 0, static_cast<int>(kPanelHeight), screenWidth,
                              screenHeight - kPanelHeight);
        } else {
            const Place place = unmaximisedPlaces[window];
            unmaximisedPlaces.erase(window);
            XMoveResizeWindow(display, window, place.x, place.y, place.width, place.height);
        }
        writeState(window, false, on);
        // Both requests are applied before the counter moves, so a test that sees the new count
        // can query the window at once.
        XSync(display, False);
        m_maximisedChanges++;
    };
    // Saves the place a window has at that moment, which for a maximised window is the maximised
    // rectangle. On a 1280x720 screen, a 640x480 window at 100,80 that is maximised and then put
    // full screen has 0,24 1280x696 here and 100,80 640x480 in unmaximisedPlaces. Leaving full
    // screen brings back the first, unmaximising later the second.
    auto setFullScreen = [&](::Window window, bool on) {
        const bool is = windowedPlaces.count(window) != 0;
        if (on == is)
            return;
        if (on) {
            Place place{};
            if (!placeOf(window, &place))
                return;
            windowedPlaces[window] = place;
            maximisedBeforeFull[window] = unmaximisedPlaces.count(window) != 0;
            XMoveResizeWindow(display, window, 0, 0, screenWidth, screenHeight);
            // Like window managers that take a full-screen window's maximised state away while it
            // covers the screen and give it back as it leaves.
            writeState(window, true, false);
        } else {
            // Both values are copied out before the entries that hold them are erased.
            const Place place = windowedPlaces[window];
            const bool maximised = maximisedBeforeFull[window];
            windowedPlaces.erase(window);
            maximisedBeforeFull.erase(window);
            if (!maximised)
                unmaximisedPlaces.erase(window);
            XMoveResizeWindow(display, window, place.x, place.y, place.width, place.height);
            writeState(window, false, maximised);
        }
        XSync(display, False);
        (on ? m_entries : m_exits)++;
    };

    for (;;) {
        // Xlib may have read events into its own queue already, and poll on the socket would not
        // report those. The queue is therefore emptied before each wait.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapRequest:
                // With the redirect in force the server leaves the window unmapped until the
                // manager maps it.
                XMapWindow(display, event.xmaprequest.window);
                // A window that set the property before mapping sends no message about it, so it
                // is looked up here.
                if (AsksFullScreen(display, event.xmaprequest.window, atoms))
                    setFullScreen(event.xmaprequest.window, true);
                break;
            case ConfigureRequest: {
                const XConfigureRequestEvent& request = event.xconfigurerequest;
                if (windowedPlaces.count(request.window))
                    break;  // a full-screen window keeps the screen
                XWindowChanges changes{};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                // The mask names the fields the client set; the others in changes are ignored by
                // the server.
                XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
                break;
            }
            case ClientMessage: {
                const XClientMessageEvent& message = event.xclient;
                if (message.message_type != atoms.state || message.format != 32)
                    break;
                const long action = message.data.l[0];  // 0 remove, 1 add, 2 toggle
                // One message can carry two states, as with the vertical and horizontal maximised
                // pair, and counts as one change. Toggling (2) a window that is not full screen
                // gives true, toggling one that is gives false.
                const Atom first = static_cast<Atom>(message.data.l[1]), second = static_cast<Atom>(message.data.l[2]);
                if (first == atoms.fullScreen || second == atoms.fullScreen) {
                    const bool is = windowedPlaces.count(message.window) != 0;
                    setFullScreen(message.window, action == 1 || (action == 2 && !is));
                } else if (first == atoms.maximisedVert || first == atoms.maximisedHorz) {
                    const bool is = unmaximisedPlaces.count(message.window) != 0;
                    setMaximised(message.window, action == 1 || (action == 2 && !is));
                }
                break;
            }
            case DestroyNotify:
                // The server can reuse a window id, and a stale entry would make the new window
                // pass for full screen or maximised.
                windowedPlaces.erase(event.xdestroywindow.window);
                unmaximisedPlaces.erase(event.xdestroywindow.window);
                maximisedBeforeFull.erase(event.xdestroywindow.window);
                break;
            default:
                break;
            }
        }
        XFlush(display);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // An interrupted wait, for example by a signal, just starts the loop again.
        if (poll(fds, 2, -1) < 0)
            continue;
        // The byte is left unread, as the thread ends here for good.
        if (fds[1].revents)
            return;
        // The connection is gone. Another XPending on it would reach Xlib's I/O error handler,
        // which by default exits the process.
        if (fds[0].revents & (POLLHUP | POLLERR))
            return;
    }
}

}  // namespace testsupport
