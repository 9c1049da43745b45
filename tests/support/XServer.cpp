#include "support/XServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

void EndChild(pid_t* pid, int signal) {
    if (*pid <= 0)
        return;
    kill(*pid, signal);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// The window titled `title` at or below `under`, 0 when there is none.
::Window FindWindowTitled(::Display* display, ::Window under, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return under;
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = FindWindowTitled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

XServer::~XServer() {
    EndChild(&m_pid, SIGTERM);
    if (m_changedDisplay) {
        if (m_hadDisplay)
            setenv("DISPLAY", m_previousDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

bool XServer::Start() {
    if (StartPrivate())
        return true;
    return m_hadDisplay && !m_previousDisplay.empty();
}

bool XServer::StartPrivate(const char* screen) {
    if (m_pid > 0)
        return true;
    if (const char* display = std::getenv("DISPLAY")) {
        m_previousDisplay = display;
        m_hadDisplay = true;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string writeFd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", writeFd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(fds[0]);
        return false;
    }
    // Xvfb writes its display number once it accepts connections; a server that cannot start
    // closes the pipe instead.
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 60000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        Kill();
        return false;
    }
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    m_changedDisplay = true;
    return true;
}

void XServer::Kill() {
    EndChild(&m_pid, SIGKILL);
}

}  // namespace testsupport

namespace testsupport {

bool XServer::DestroyWindow(const char* title) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = FindWindowTitled(display, DefaultRootWindow(display), title);
    if (window) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

}  // namespace testsupport
