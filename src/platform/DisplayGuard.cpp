#include "platform/DisplayGuard.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_installed{false};
std::mutex g_reasonLock;
std::string g_reason;
std::atomic<int> g_reported{0};

void MarkLost(const char* reason) {
    {
        std::lock_guard<std::mutex> lock(g_reasonLock);
        if (!g_lost.load())
            g_reason = reason;
    }
    g_lost.store(true);
}

int OnXError(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text) - 1);
    // A window or drawable that is gone can only be ours (the client makes no others): it was
    // destroyed from outside.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        MarkLost("the window was destroyed by another client");
    }
    // A storm of errors after a loss says nothing new: a few lines are enough.
    if (g_reported.fetch_add(1) < 8)
        std::fprintf(stderr, "X error: %s (request %d, resource 0x%lx)\n", text, error->request_code,
                     static_cast<unsigned long>(error->resourceid));
    return 0;
}

[[noreturn]] void EndOnLostConnection() {
    // Nothing of the display can be used any more. Exit-time handlers and static destructors are
    // not run: other threads (the main one, inside the GL driver) may hold their locks.
    static const char kMessage[] = "The connection to the X display was lost: the client ends.\n";
    std::fflush(nullptr);
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)written;
    _exit(1);
}

int OnXIOError(Display*) {
    // Xlib ends the process when this returns.
    EndOnLostConnection();
}

// The watch on the display's socket, woken through a pipe to stop.
struct Watch {
    std::thread thread;
    int wake[2] = {-1, -1};
};
Watch g_watch;

void WatchLoop(int connection, int wake) {
    // Only a hang-up or an error of the connection wakes the watch: its data is Xlib's to read.
    for (;;) {
        pollfd fds[2] = {{connection, POLLRDHUP, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            EndOnLostConnection();
    }
}

}  // namespace

void InstallDisplayGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXIOError);
        g_installed.store(true);
    });
}

void WatchDisplay(void* display) {
    StopDisplayWatch();
    if (!display || pipe(g_watch.wake) != 0)
        return;
    g_watch.thread = std::thread(WatchLoop, ConnectionNumber(static_cast<Display*>(display)), g_watch.wake[0]);
}

void StopDisplayWatch() {
    if (!g_watch.thread.joinable())
        return;
    const char stop = 1;
    ssize_t written = write(g_watch.wake[1], &stop, 1);
    (void)written;
    g_watch.thread.join();
    close(g_watch.wake[0]);
    close(g_watch.wake[1]);
    g_watch.wake[0] = g_watch.wake[1] = -1;
}

void FlushDisplayErrors(void* display) {
    if (display && g_installed.load())
        XSync(static_cast<Display*>(display), False);
}

void* WindowDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

bool WindowManagerRuns(void* display) {
    if (!display)
        return false;
    Display* x = static_cast<Display*>(display);
    XWindowAttributes root = {};
    if (!XGetWindowAttributes(x, DefaultRootWindow(x), &root))
        return false;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

bool DisplayLost(std::string* reason) {
    if (!g_lost.load())
        return false;
    if (reason) {
        std::lock_guard<std::mutex> lock(g_reasonLock);
        *reason = g_reason;
    }
    return true;
}

void ResetDisplayLost() {
    std::lock_guard<std::mutex> lock(g_reasonLock);
    g_lost.store(false);
    g_reason.clear();
    g_reported.store(0);
}

}  // namespace platform
