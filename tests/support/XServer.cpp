/*
 * Runs a private Xvfb as a child process, points DISPLAY at it, and looks at or drives the windows
 * that clients show there. A positive `m_pid` means a child that still has to be ended and reaped,
 * which Kill and the destructor do through EndChild. The window and input calls each open a
 * short-lived connection to whatever DISPLAY names and find their window by title, so they work
 * the same on a server that was already there. DISPLAY is process-wide, so it is recorded before
 * the change and put back by the destructor.
 */
#include "support/XServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

// Signals the child and waits until it is reaped, so no zombie stays behind. The pid becomes -1
// afterwards, which makes a second call do nothing; the first check matters, because kill with 0
// or -1 would signal whole groups of processes.
void EndChild(pid_t* pid, int signal) {
    if (*pid <= 0)
        return;
    kill(*pid, signal);
    while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *pid = -1;
}

// While it lives, an X error (a window gone between the walk's requests: the clients under test make and
// destroy theirs meanwhile) fails the request alone; Xlib's default handler would end the test's process.
class IgnoredXErrors {
public:
    // The handler belongs to the whole process, not to one connection, so the previous one is kept
    // and put back. Nested objects, as in the recursive window search, unwind in reverse order and
    // end with the original handler.
    IgnoredXErrors() : m_previous(XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoredXErrors() { XSetErrorHandler(m_previous); }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

private:
    XErrorHandler m_previous;
};

// Whether `window`'s UTF-8 name (_NET_WM_NAME, as SDL and the desktops' toolkits set it) is `title`.
bool Utf8NameIs(::Display* display, ::Window window, const char* title) {
    const Atom property = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // 1024 counts 32-bit units, so up to 4096 bytes of the name are fetched; `after` must be 0
    // below, so a longer name does not match on its beginning.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) !=
        Success)
        return false;
    const bool same = data && type == utf8 && format == 8 && after == 0 && count == std::strlen(title) &&
                      std::memcmp(data, title, count) == 0;
    if (data)
        XFree(data);
    return same;
}

// The window titled `title` (its name, or its UTF-8 name) at or below `under`, 0 when there is none.
::Window FindWindowTitled(::Display* display, ::Window under, const char* title) {
    // Searches depth first, testing a window before its children, and stops at the first match. A
    // window that vanishes during the walk makes its requests fail and counts as not found, while
    // the search goes on with its siblings.
    const IgnoredXErrors ignored;
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        if (same)
            return under;
    }
    if (Utf8NameIs(display, under, title))
        return under;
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
    // A stopped process does not act on SIGTERM until it is continued, so without this the wait in
    // EndChild would not end for a paused server.
    Resume();
    EndChild(&m_pid, SIGTERM);
    m_windowEnvironment.reset();
    if (m_changedDisplay) {
        if (m_hadDisplay)
            setenv("DISPLAY", m_previousDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
}

// Prefers a private server and falls back to the display the test was started with. The fallback
// relies on StartPrivate having recorded DISPLAY before any step that can fail.
bool XServer::Start() {
    if (StartPrivate())
        return true;
    if (!m_hadDisplay || m_previousDisplay.empty())
        return false;
    UseForWindows();
    return true;
}

void XServer::UseForWindows() {
    if (m_windowEnvironment)
        return;
    m_windowEnvironment = std::make_unique<ScopedEnvironment>();
    m_windowEnvironment->Set("SDL_VIDEODRIVER", "x11");
    m_windowEnvironment->Set("EGL_PLATFORM", nullptr);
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
    // The child must not inherit the read end, while the write end stays inheritable because Xvfb
    // is told its number with `-displayfd`.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string writeFd = std::to_string(fds[1]);
    // -noreset: the server keeps its state (a keyboard layout set by a helper client) when its
    // last client goes.
    const char* argv[] = {"Xvfb", "-displayfd", writeFd.c_str(), "-screen",  "0",
                          screen, "-nolisten",  "tcp",           "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read below would never see the pipe
    // close when the server exits early.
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
    // Reads byte by byte up to the newline, waiting at most 60 seconds for each byte. The bytes
    // `1`, `2`, newline give the number 12 and the display `:12`.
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
    UseForWindows();
    return true;
}

// SIGKILL also ends a stopped process, so no Resume is needed first. DISPLAY keeps naming the
// ended server until the destructor.
void XServer::Kill() {
    EndChild(&m_pid, SIGKILL);
    m_paused = false;
}

void XServer::Pause() {
    if (m_pid <= 0 || m_paused || kill(m_pid, SIGSTOP) != 0)
        return;
    // Stopped once this returns, not merely told to stop.
    int status = 0;
    // WUNTRACED makes waitpid return for a child that has stopped, not only for one that has
    // ended. While the server is stopped, calls here that need its reply block until it is
    // resumed.
    while (waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    m_paused = true;
}

void XServer::Resume() {
    if (m_paused && m_pid > 0)
        kill(m_pid, SIGCONT);
    m_paused = false;
}

}  // namespace testsupport

namespace testsupport {

// True only for a window that is viewable, meaning that it and all its ancestors are mapped; a
// window that exists but is hidden gives false.
bool XServer::Shows(const char* title) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = FindWindowTitled(display, DefaultRootWindow(display), title);
    const IgnoredXErrors ignored;
    XWindowAttributes attributes{};
    const bool shown =
        window != 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    XCloseDisplay(display);
    return shown;
}

bool XServer::DestroyWindow(const char* title) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = FindWindowTitled(display, DefaultRootWindow(display), title);
    if (window) {
        XDestroyWindow(display, window);
        // Waits until the server has handled the request, so the window is gone when this returns.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

}  // namespace testsupport

namespace testsupport {

// Runs setxkbmap on the server DISPLAY names and waits for it, so the layout is in place on
// return. An exit status other than 0 gives false.
bool XServer::SetKeyboardLayout(const char* layout) {
    const char* argv[] = {"setxkbmap", layout, nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "setxkbmap", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends each named key as a press and a release to the window, which must be viewable to take the
// focus. The names are Xlib's, without the `XK_` prefix, such as `a` or `Return`. It stops at the
// first name the layout cannot produce and returns false; the keys before it have been sent by
// then.
bool XServer::TypeKeys(const char* title, const std::vector<std::string>& keysyms) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const ::Window window = FindWindowTitled(display, DefaultRootWindow(display), title);
    bool typed = window != 0 && XTestQueryExtension(display, &event, &error, &major, &minor);
    if (typed) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        for (const std::string& name : keysyms) {
            const KeySym keysym = XStringToKeysym(name.c_str());
            const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
            // Level 0 of the key is the plain symbol and level 1 the one with Shift. On a US
            // layout `a` is found at level 0, while `A` gives the same key code but matches at
            // level 1, so Shift is held around it. A symbol found on neither level counts as
            // untypable.
            const bool plain = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == keysym;
            const bool shifted = code != 0 && !plain && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
            if (!plain && !shifted) {
                typed = false;
                break;
            }
            if (shifted)
                XTestFakeKeyEvent(display, shift, True, CurrentTime);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent(display, shift, False, CurrentTime);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return typed;
}

}  // namespace testsupport

namespace testsupport {

bool XServer::Click(const char* title, int x, int y, int clicks) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const ::Window window = FindWindowTitled(display, DefaultRootWindow(display), title);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // The position is given relative to the window, but XTest moves the pointer in screen
    // coordinates: for a window whose corner is at 100,50, the point 10,20 becomes 110,70.
    const bool clicked =
        window != 0 && XTestQueryExtension(display, &event, &error, &major, &minor) &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    if (clicked) {
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return clicked;
}

bool XServer::MovePointer(const char* title, int x, int y) {
    // Zero clicks leave just the pointer motion.
    return Click(title, x, y, 0);
}

// Copies the whole screen as RGBA bytes, top row first. Without a display or with another pixel
// layout the result is empty and both sizes are 0.
std::vector<uint8_t> XServer::ScreenPixels(int* width, int* height) {
    std::vector<uint8_t> pixels;
    *width = *height = 0;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return pixels;
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    // The unpacking below shifts by fixed amounts, so it holds only for 32-bit pixels with red,
    // green and blue in these places.
    if (image && image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
        image->blue_mask == 0xFF) {
        pixels.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const unsigned long value = XGetPixel(image, x, y);
                uint8_t* out = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                // A value of 0x336699 becomes the bytes 0x33, 0x66, 0x99, and alpha is set to 255
                // because the screen's pixels carry none.
                out[0] = static_cast<uint8_t>(value >> 16);
                out[1] = static_cast<uint8_t>(value >> 8);
                out[2] = static_cast<uint8_t>(value);
                out[3] = 255;
            }
        }
        *width = w;
        *height = h;
    }
    if (image)
        XDestroyImage(image);
    XCloseDisplay(display);
    return pixels;
}

}  // namespace testsupport
