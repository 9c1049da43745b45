#include "support/FullScreenWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <map>

namespace testsupport {

namespace {

bool g_redirectRefused = false;

int NoteRedirectRefused(::Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess)
        g_redirectRefused = true;
    return 0;
}

struct WindowStateAtoms {
    Atom state, fullScreen;
};

struct Place {
    int x, y;
    unsigned width, height;
};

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
    if (m_thread.joinable()) {
        const char stop = 1;
        (void)!write(m_wake[1], &stop, 1);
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
    m_display = display;
    const ::Window root = DefaultRootWindow(display);
    g_redirectRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRedirectRefused);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_redirectRefused)
        return false;
    // The announcement SDL reads when its video starts: a check window naming itself, and the
    // window states supported.
    const ::Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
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
                              XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)};
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), 2);
    XSync(display, False);
    if (pipe(m_wake) != 0)
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void FullScreenWindowManager::Run() {
    ::Display* display = static_cast<::Display*>(m_display);
    const WindowStateAtoms atoms{XInternAtom(display, "_NET_WM_STATE", False),
                                 XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)};
    const int screen = DefaultScreen(display);
    const unsigned screenWidth = static_cast<unsigned>(DisplayWidth(display, screen));
    const unsigned screenHeight = static_cast<unsigned>(DisplayHeight(display, screen));
    std::map<::Window, Place> windowedPlaces;  // of the windows that are full screen

    auto setFullScreen = [&](::Window window, bool on) {
        const bool is = windowedPlaces.count(window) != 0;
        if (on == is)
            return;
        if (on) {
            ::Window root = 0;
            Place place{};
            unsigned border = 0, depth = 0;
            if (!XGetGeometry(display, window, &root, &place.x, &place.y, &place.width, &place.height, &border, &depth))
                return;
            windowedPlaces[window] = place;
            XMoveResizeWindow(display, window, 0, 0, screenWidth, screenHeight);
            XChangeProperty(display, window, atoms.state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&atoms.fullScreen), 1);
        } else {
            const Place place = windowedPlaces[window];
            windowedPlaces.erase(window);
            XMoveResizeWindow(display, window, place.x, place.y, place.width, place.height);
            XChangeProperty(display, window, atoms.state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        }
        XSync(display, False);
        (on ? m_entries : m_exits)++;
    };

    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
            case MapRequest:
                XMapWindow(display, event.xmaprequest.window);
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
                XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask), &changes);
                break;
            }
            case ClientMessage: {
                const XClientMessageEvent& message = event.xclient;
                if (message.message_type != atoms.state || message.format != 32)
                    break;
                if (static_cast<Atom>(message.data.l[1]) != atoms.fullScreen &&
                    static_cast<Atom>(message.data.l[2]) != atoms.fullScreen)
                    break;
                const long action = message.data.l[0];  // 0 remove, 1 add, 2 toggle
                const bool is = windowedPlaces.count(message.window) != 0;
                setFullScreen(message.window, action == 1 || (action == 2 && !is));
                break;
            }
            case DestroyNotify:
                windowedPlaces.erase(event.xdestroywindow.window);
                break;
            default:
                break;
            }
        }
        XFlush(display);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLHUP | POLLERR))
            return;
    }
}

}  // namespace testsupport
