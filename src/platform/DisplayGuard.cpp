#include "platform/DisplayGuard.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::atomic<bool> g_lost{false};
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

int OnXIOError(Display*) {
    // Nothing of the display can be used any more, and Xlib ends the process when this returns.
    // Exit-time handlers and static destructors are not run: other threads may hold their locks.
    static const char kMessage[] = "The connection to the X display was lost: the client ends.\n";
    std::fflush(nullptr);
    ssize_t written = write(STDERR_FILENO, kMessage, sizeof(kMessage) - 1);
    (void)written;
    _exit(1);
}

}  // namespace

void InstallDisplayGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(OnXError);
        XSetIOErrorHandler(OnXIOError);
    });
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
