// The shell with a real window. Runs on an X server of its own (Xvfb) or on $DISPLAY; skipped
// when neither is available.
#include "foundation/GLContext.h"
#include "foundation/Win32.h"
#include "platform/AppDelegate.h"
#include "platform/GLView.h"
#include "support/FakeGameManager.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// SDL's X11 start-up (its desktop-bus link) and Mesa's first presentation on X keep a few
// allocations to the end of the process on purpose; they are not the shell's.
#define KEPT_BY_SDL_AND_MESA __lsan::ScopedDisabler keptBySdlAndMesa
#else
#define KEPT_BY_SDL_AND_MESA
#endif

extern char** environ;

namespace {

using testing::ElementsAre;
using testsupport::FakeGameManager;

// An X server for the test: a private Xvfb on the first free display, else the one in $DISPLAY.
class XServer {
public:
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_changedDisplay) {
            if (m_previousDisplay.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", m_previousDisplay.c_str(), 1);
        }
    }

    bool Start() {
        if (const char* display = std::getenv("DISPLAY"))
            m_previousDisplay = display;
        if (StartXvfb())
            return true;
        return !m_previousDisplay.empty();
    }

private:
    bool StartXvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string writeFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", writeFd.c_str(), "-screen", "0",
                              "640x480x24", "-nolisten",  "tcp",           nullptr};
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
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (poll(&readable, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        m_changedDisplay = true;
        return true;
    }

    pid_t m_pid = -1;
    std::string m_previousDisplay;
    bool m_changedDisplay = false;
};

SDL_Event MouseButton(Uint32 type, Uint32 window, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.button.windowID = window;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

TEST(WindowedShell, TheWindowShowsTheFrameAndAClickBecomesAFingerAtItsPixel) {
    XServer server;
    if (!server.Start())
        GTEST_SKIP() << "no X server: Xvfb cannot start and DISPLAY is not set";

    FakeGameManager game;
    game.onRunOnce = [] {
        // Green, with the picture's top 10 rows blue.
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 110, 160, 10);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options;
    options.width = 160;
    options.height = 120;
    {
        KEPT_BY_SDL_AND_MESA;
        ASSERT_TRUE(app.Launch(options));
    }
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());

    // The window's context is an EGL context: current here, and loading threads can share it.
    EXPECT_EQ(eglGetCurrentContext(), view->Context());
    bool loaderContextWorks = false;
    std::thread loader([&] {
        void* shared = nullptr;
        if (CreateSharedGLContext(nullptr, nullptr, view->Context(), &shared) != 1)
            return;
        loaderContextWorks = MakeGLContextCurrent(nullptr, nullptr, shared) == 1;
        MakeGLContextCurrent(nullptr, nullptr, nullptr);
        DestroySharedGLContext(shared);
    });
    loader.join();
    EXPECT_TRUE(loaderContextWorks);

    // Start-up leaves text input off and the windowed message box in place.
    EXPECT_FALSE(SDL_IsTextInputActive());
    MessageBoxHandler installed = SetMessageBoxHandler(nullptr);
    EXPECT_NE(installed, nullptr);
    SetMessageBoxHandler(installed);

    const Uint32 window = SDL_GetWindowID(view->Window());
    SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, window, 30, 40);
    SDL_Event up = MouseButton(SDL_MOUSEBUTTONUP, window, 31, 41);
    ASSERT_EQ(SDL_PushEvent(&down), 1);
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    {
        KEPT_BY_SDL_AND_MESA;
        ASSERT_TRUE(app.Tick());
    }

    EXPECT_THAT(game.Names({"SetViewController", "OnBecomeActive"}),
                ElementsAre("FingerBegin", "FingerEnd", "CreateDevice", "RunOnce"));
    const auto begin = game.CallsNamed("FingerBegin").at(0);
    EXPECT_FLOAT_EQ(begin.args[0], 30.0f);
    EXPECT_FLOAT_EQ(begin.args[1], 40.0f);
    const auto end = game.CallsNamed("FingerEnd").at(0);
    EXPECT_THAT(std::vector<float>(end.args, end.args + 4), ElementsAre(31.0f, 41.0f, 30.0f, 40.0f));
    EXPECT_EQ(game.CallsNamed("CreateDevice").at(0).width, 160);

    // The frame reached the window upright.
    int width = 0, height = 0;
    std::vector<uint8_t> shown = view->ReadWindowPixels(&width, &height);
    ASSERT_EQ(width, 160);
    ASSERT_EQ(height, 120);
    EXPECT_THAT(std::vector<uint8_t>(shown.begin(), shown.begin() + 4), ElementsAre(0, 0, 255, 255));
    EXPECT_THAT(std::vector<uint8_t>(shown.end() - 4, shown.end()), ElementsAre(0, 255, 0, 255));

    app.Terminate();
    EXPECT_EQ(game.Count("ReleaseDevice"), 1);
    // The windowed message box went away with the window.
    EXPECT_EQ(SetMessageBoxHandler(nullptr), nullptr);
}

}  // namespace
