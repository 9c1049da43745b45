// The client on an X display that goes away under it. Whatever happens to the display, the
// process ends on its own, with a message, within a bound generous enough for a loaded machine:
// in order (the shell's shutdown runs) when another client destroys its window, at once when the
// X server itself is gone. Skipped where Xvfb is missing.
#include "RunningClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

class DisplayLoss : public testing::Test {
protected:
    void SetUp() override {
        if (!server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
        // The shell is up, its window open and the display watched, once the application is active.
        ASSERT_TRUE(client.WaitForOutput("applicationDidBecomeActive", kStartBound)) << client.Output();
    }

    testsupport::XServer server;
    testsupport::TempDir documents;
    RunningClient client;
};

TEST_F(DisplayLoss, AWindowDestroyedByAnotherClientEndsTheClientInOrder) {
    // The window is titled with the client's documents directory (the home directory as "~").
    std::string shown = documents.path();
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty() && shown.compare(0, home.size() + 1, home + "/") == 0)
        shown = "~" + shown.substr(home.size());
    ASSERT_TRUE(server.DestroyWindow(("Tank - " + shown).c_str()));

    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    EXPECT_NE(client.Output().find("The window is gone"), std::string::npos) << client.Output();
    EXPECT_NE(client.Output().find("applicationWillTerminate"), std::string::npos) << client.Output();
}

TEST_F(DisplayLoss, ALostXServerEndsTheClientWithAMessage) {
    server.Kill();

    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal:\n" << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 1) << client.Output();
    EXPECT_NE(client.Output().find("The connection to the X display was lost"), std::string::npos) << client.Output();
}

// An X server that is gone before the window opens (or a DISPLAY that names none, or no DISPLAY
// at all): SDL would fall back on a driver that shows nothing, and the client would run on unseen
// for ever. It ends at once with its own line instead, also when the X driver was asked for by
// name and cannot start, and no library's complaint about the environment comes before it (the
// Wayland library's about XDG_RUNTIME_DIR, where SDL tried a Wayland display there is none of).
TEST(DisplayLossAtStart, AClientWhoseDisplayCannotBeReachedEndsWithAMessage) {
    // A display number no server of this machine holds (no socket, no lock file).
    std::string display;
    for (int number = 31999; number > 31000 && display.empty(); --number) {
        struct stat info;
        const std::string n = std::to_string(number);
        if (stat(("/tmp/.X11-unix/X" + n).c_str(), &info) != 0 && stat(("/tmp/.X" + n + "-lock").c_str(), &info) != 0)
            display = ":" + n;
    }
    ASSERT_FALSE(display.empty());
    const struct Case {
        const char* driver;  // SDL_VIDEODRIVER, null for SDL's own choice
        const char* display;
        const char* runtimeDirectory;  // XDG_RUNTIME_DIR
        std::string said;
    } cases[] = {
        {nullptr, display.c_str(), nullptr,
         "No display to open the window on (DISPLAY \"" + display + "\" cannot be reached)"},
        {nullptr, nullptr, nullptr, "No display to open the window on (DISPLAY is not set)"},
        {nullptr, nullptr, "relative/run", "No display to open the window on (DISPLAY is not set)"},
        {"x11", display.c_str(), nullptr, "No display to open the window on (SDL video could not start: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver ? c.driver : "SDL's choice") + ", DISPLAY " +
                     (c.display ? c.display : "unset") + ", XDG_RUNTIME_DIR " +
                     (c.runtimeDirectory ? c.runtimeDirectory : "unset"));
        testsupport::TempDir documents;
        RunningClient client;
        {
            // The client's environment names only that display (no Wayland one to fall back on)
            // and no driver or EGL platform but the case's.
            testsupport::ScopedEnvironment environment;
            environment.Set("DISPLAY", c.display);
            environment.Set("WAYLAND_DISPLAY", nullptr);
            environment.Set("WAYLAND_SOCKET", nullptr);
            environment.Set("XDG_RUNTIME_DIR", c.runtimeDirectory);
            environment.Set("SDL_VIDEODRIVER", c.driver);
            environment.Set("EGL_PLATFORM", nullptr);
            ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
        }

        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 1) << client.Output();
        EXPECT_NE(client.Output().find(c.said), std::string::npos) << client.Output();
        EXPECT_EQ(client.Output().find("XDG_RUNTIME_DIR"), std::string::npos) << client.Output();
        EXPECT_EQ(client.Output().find("applicationDidBecomeActive"), std::string::npos) << client.Output();
    }
}

}  // namespace
