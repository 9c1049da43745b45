#pragma once
// An X server for a test: a private Xvfb on the first free display (Xvfb picks it and says which),
// with DISPLAY pointing at it while the object lives. A test on it draws in a real X window, for
// itself and the clients it starts, whatever the caller's environment holds: SDL_VIDEODRIVER is
// x11 and EGL_PLATFORM is unset while the object lives (a headless run's offscreen driver and
// surfaceless EGL would draw the window where nothing shows it).
#include <sys/types.h>

#include <cstdint>

#include "support/ScopedEnvironment.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // A private Xvfb, else the server in $DISPLAY. False when neither is there.
    bool Start();
    // A private Xvfb of the given screen size only. False when Xvfb is missing or does not start.
    bool StartPrivate(const char* screen = "640x480x24");
    // Whether the window titled `title` (a title of any script: its UTF-8 name is read) is mapped and
    // viewable. The helpers below find windows by title the same way.
    bool Shows(const char* title);
    // Destroys the window titled `title` from a connection of the test's own, as another client
    // closing it would. False when no such window exists.
    bool DestroyWindow(const char* title);
    // Sets the server's keyboard layout (setxkbmap LAYOUT). False when setxkbmap is missing or fails.
    bool SetKeyboardLayout(const char* layout);
    // Gives the window titled `title` the keyboard focus and presses and releases each key named
    // by its keysym ("dead_circumflex", "e", "ssharp"), with Shift where the layout puts the
    // keysym on the shifted level, through the XTEST extension as a keyboard would. False when
    // the window, a keysym of the layout's first two levels or XTEST is missing.
    bool TypeKeys(const char* title, const std::vector<std::string>& keysyms);
    // Moves the pointer to (x, y) of the window titled `title` (window coordinates) and clicks
    // the left button `clicks` times there at once (2: a double click), through XTEST as a mouse
    // would. False when the window or XTEST is missing.
    bool Click(const char* title, int x, int y, int clicks = 1);
    // Moves the pointer to (x, y) of the window titled `title` (window coordinates, which may lie
    // outside it) through XTEST as a mouse would. False when the window or XTEST is missing.
    bool MovePointer(const char* title, int x, int y);
    // What the screen shows now, as RGBA8 rows from the top (alpha 255), read from a connection of
    // the test's own. Empty when the display does not open or its screen is not 24-bit true colour.
    std::vector<uint8_t> ScreenPixels(int* width, int* height);
    // Ends the private server at once (SIGKILL), as a crashed or unplugged display would go.
    void Kill();
    // Stops the private server (SIGSTOP): it accepts connections and never answers, as a hung
    // display does. Resume lets it go on; the destructor does too.
    void Pause();
    void Resume();
    // The display name (":N") of the private server, empty without one.
    const std::string& Display() const { return m_display; }

private:
    void UseForWindows();

    pid_t m_pid = -1;
    bool m_paused = false;
    std::unique_ptr<ScopedEnvironment> m_windowEnvironment;
    std::string m_display;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
    bool m_changedDisplay = false;
};

}  // namespace testsupport
