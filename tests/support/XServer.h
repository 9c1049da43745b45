#pragma once
// An X server for a test: a private Xvfb on the first free display (Xvfb picks it and says which),
// with DISPLAY pointing at it while the object lives.
#include <sys/types.h>

#include <string>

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
    // Destroys the window titled `title` from a connection of the test's own, as another client
    // closing it would. False when no such window exists.
    bool DestroyWindow(const char* title);
    // Ends the private server at once (SIGKILL), as a crashed or unplugged display would go.
    void Kill();
    // The display name (":N") of the private server, empty without one.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_previousDisplay;
    bool m_hadDisplay = false;
    bool m_changedDisplay = false;
};

}  // namespace testsupport
