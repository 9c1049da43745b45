// The shell with a real window. Runs on an X server of its own (Xvfb) or on $DISPLAY; skipped
// when neither is available.
#include "foundation/GLContext.h"
#include "foundation/Win32.h"
#include "platform/AppDelegate.h"
#include "platform/EnvironmentChange.h"
#include "platform/GLView.h"
#include "platform/NativeTextControl.h"
#include "platform/NativeTextDelegate.h"
#include "platform/NativeTextInput.h"
#include "support/FakeGameManager.h"
#include "support/FullScreenWindowManager.h"
#include "support/GlesThree.h"
#include "support/ShellLaunch.h"
#include "support/TestInChild.h"
#include "support/XSelection.h"
#include "support/XServer.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using testing::ElementsAre;
using testsupport::FakeGameManager;
using testsupport::FullScreenWindowManager;
using testsupport::XServer;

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

SDL_Event MouseMotion(Uint32 window, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window;
    event.motion.state = SDL_BUTTON_LMASK;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event Key(Uint32 window, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.windowID = window;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = mod;
    return event;
}

// The RGBA of pixel (x, y) of a picture read top row first.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& picture, int width, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return std::vector<uint8_t>(picture.begin() + at, picture.begin() + at + 4);
}

// A picture of `width` x `height`: green, its top `band` rows blue and the `band` columns at its left
// below them red.
void DrawMarkedPictureOf(int width, int height, int band) {
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - band, width, band);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, band, height - band);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// A 160 x 120 picture: green, its top 10 rows blue and its left 10 columns red.
void DrawMarkedPicture() {
    DrawMarkedPictureOf(160, 120, 10);
}

// How long a test waits for the window to show what it means: generous for a loaded machine, only
// there to keep a broken path from hanging the test.
const std::chrono::seconds kShowBound(120);

// Ticks the shell until `changed` holds (the window manager did its part) and the window shows
// the picture at `width` x `height` with green at (x, y); `shown` gets what it showed. False when
// the shell ends or a bound passes; the bound only keeps a broken path from hanging the test.
bool WaitUntilWindowShows(platform::AppDelegate& app, const std::function<bool()>& changed, int width, int height,
                          int x, int y, std::vector<uint8_t>* shown, int* shownWidth, int* shownHeight) {
    const std::vector<uint8_t> green{0, 255, 0, 255};
    const auto bound = std::chrono::steady_clock::now() + kShowBound;
    for (;;) {
        if (changed()) {
            *shown = app.view()->ReadWindowPixels(shownWidth, shownHeight);
            if (*shownWidth == width && *shownHeight == height && PixelAt(*shown, width, x, y) == green)
                return true;
        }
        if (std::chrono::steady_clock::now() > bound || !app.Tick())
            return false;
    }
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
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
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

    EXPECT_THAT(game.Names({"SetViewController", "OnBecomeActive", "PointerHover", "PointerLeave"}),
                ElementsAre("FingerBegin", "FingerEnd", "CreateDevice", "RunOnce"));
    const auto begin = game.CallsNamed("FingerBegin").at(0);
    EXPECT_FLOAT_EQ(begin.args[0], 30.0f);
    EXPECT_FLOAT_EQ(begin.args[1], 40.0f);
    const auto end = game.CallsNamed("FingerEnd").at(0);
    EXPECT_THAT(std::vector<float>(end.args, end.args + 4), ElementsAre(31.0f, 41.0f, 30.0f, 40.0f));
    EXPECT_EQ(game.CallsNamed("CreateDevice").at(0).width, 160);

    // The frame reaches the window upright.
    int width = 0, height = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(WaitUntilWindowShows(
        app, [] { return true; }, 160, 120, 80, 60, &shown, &width, &height))
        << "shown " << width << "x" << height;
    EXPECT_THAT(std::vector<uint8_t>(shown.begin(), shown.begin() + 4), ElementsAre(0, 0, 255, 255));
    EXPECT_THAT(std::vector<uint8_t>(shown.end() - 4, shown.end()), ElementsAre(0, 255, 0, 255));

    app.Terminate();
    EXPECT_EQ(game.Count("ReleaseDevice"), 1);
    // The windowed message box went away with the window.
    EXPECT_EQ(SetMessageBoxHandler(nullptr), nullptr);
}

// The window shows the same picture whether the main context copies the drawable into it (GL ES 3,
// unscaled) or the presenting context draws it (GL ES 2, or scaled between bars); the main
// context's scissor test and framebuffer binding are as the frame left them, so the next frame is
// drawn where it was.
void CheckThePictureReachesTheWindowCopiedOrDrawn() {
    XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    FakeGameManager game;
    GLint bindingAfterFrame = -1;
    game.onRunOnce = [&] {
        DrawMarkedPicture();
        // Left on for the present to find: a scissor the window's copy must not heed.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 4, 4);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bindingAfterFrame);
    };
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());
    const std::vector<uint8_t> black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    const struct Case {
        int windowWidth, windowHeight;
        int left;  // where the picture starts in the window
    } cases[] = {{160, 120, 0}, {320, 120, 80}, {160, 120, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        SDL_SetWindowSize(view->Window(), c.windowWidth, c.windowHeight);
        ASSERT_TRUE(app.Tick());
        int width = 0, height = 0;
        const std::vector<uint8_t> shown = view->ReadWindowPixels(&width, &height);
        ASSERT_EQ(width, c.windowWidth);
        ASSERT_EQ(height, c.windowHeight);
        EXPECT_EQ(PixelAt(shown, width, c.left + 5, 60), red);
        EXPECT_EQ(PixelAt(shown, width, c.left + 80, 5), blue);
        EXPECT_EQ(PixelAt(shown, width, c.left + 80, 60), green);
        EXPECT_EQ(PixelAt(shown, width, c.left + 159, 119), green);
        if (c.left > 0) {
            EXPECT_EQ(PixelAt(shown, width, c.left - 1, 60), black);
        }
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        GLint binding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        EXPECT_EQ(binding, bindingAfterFrame);
        glDisable(GL_SCISSOR_TEST);
    }
    app.Terminate();
}

TEST(WindowedShell, ThePictureReachesTheWindowCopiedOrDrawn) {
    CheckThePictureReachesTheWindowCopiedOrDrawn();
    EXPECT_EQ(testsupport::RunTestOnGlesThree("WindowedShell.ThePictureReachesTheWindowOnGlesThree"), 0);
}

// Run by the test above in a process with GL ES 3.
TEST(WindowedShell, ThePictureReachesTheWindowOnGlesThree) {
    if (std::getenv("MESA_GLES_VERSION_OVERRIDE") && std::string(std::getenv("MESA_GLES_VERSION_OVERRIDE")) == "2.0")
        GTEST_SKIP() << "a GL ES 2 process (the test above runs this one on GL ES 3)";
    CheckThePictureReachesTheWindowCopiedOrDrawn();
}

TEST(WindowedShell, AResizedWindowKeepsThePicturesAspectBetweenBarsAndClicksLandWhereItIsDrawn) {
    XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";

    FakeGameManager game;
    game.onRunOnce = DrawMarkedPicture;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());
    SDL_Window* window = view->Window();
    const Uint32 id = SDL_GetWindowID(window);
    const std::vector<uint8_t> black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

    // Twice as wide: the picture keeps its size in the middle, black bars on both sides.
    SDL_SetWindowSize(window, 320, 120);
    SDL_Event onBar = MouseButton(SDL_MOUSEBUTTONDOWN, id, 20, 40);
    ASSERT_EQ(SDL_PushEvent(&onBar), 1);
    ASSERT_TRUE(app.Tick());
    int width = 0, height = 0;
    std::vector<uint8_t> shown;
    ASSERT_TRUE(WaitUntilWindowShows(
        app, [] { return true; }, 320, 120, 120, 60, &shown, &width, &height))
        << "shown " << width << "x" << height;
    EXPECT_EQ(PixelAt(shown, width, 40, 60), black);
    EXPECT_EQ(PixelAt(shown, width, 79, 60), black);
    EXPECT_EQ(PixelAt(shown, width, 80, 60), red);
    EXPECT_EQ(PixelAt(shown, width, 120, 2), blue);
    EXPECT_EQ(PixelAt(shown, width, 239, 60), green);
    EXPECT_EQ(PixelAt(shown, width, 240, 60), black);
    EXPECT_EQ(game.Count("FingerBegin"), 0) << "a press on a bar is on nothing";

    // A press on the picture lands on the pixel drawn there; a drag off the picture ends on its edge.
    for (const SDL_Event& event : {MouseButton(SDL_MOUSEBUTTONDOWN, id, 110, 40), MouseMotion(id, 300, 50),
                                   MouseButton(SDL_MOUSEBUTTONUP, id, 310, 50)}) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
    }
    ASSERT_TRUE(app.Tick());
    ASSERT_EQ(game.Count("FingerBegin"), 1);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerBegin")[0].args[0], 30.0f);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerBegin")[0].args[1], 40.0f);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerMove")[0].args[0], 159.5f);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerEnd")[0].args[0], 159.5f);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerEnd")[0].args[1], 50.0f);

    // Twice as tall: bars above and below.
    SDL_SetWindowSize(window, 160, 240);
    for (const SDL_Event& event :
         {MouseButton(SDL_MOUSEBUTTONDOWN, id, 30, 100), MouseButton(SDL_MOUSEBUTTONUP, id, 30, 100)}) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
    }
    ASSERT_TRUE(app.Tick());
    ASSERT_TRUE(WaitUntilWindowShows(
        app, [] { return true; }, 160, 240, 80, 120, &shown, &width, &height))
        << "shown " << width << "x" << height;
    EXPECT_EQ(PixelAt(shown, width, 80, 59), black);
    EXPECT_EQ(PixelAt(shown, width, 80, 60), blue);
    EXPECT_EQ(PixelAt(shown, width, 80, 179), green);
    EXPECT_EQ(PixelAt(shown, width, 80, 180), black);
    ASSERT_EQ(game.Count("FingerBegin"), 2);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerBegin")[1].args[0], 30.0f);
    EXPECT_FLOAT_EQ(game.CallsNamed("FingerBegin")[1].args[1], 40.0f);

    app.Terminate();
}

// The environment of a player whose locale is not installed: LANG names a missing locale, LC_ALL
// and LC_CTYPE are unset. Put back as it was afterwards.
class MissingLocaleEnvironment {
public:
    MissingLocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value != nullptr, value ? value : "");
            unsetenv(name);
        }
        setenv("LANG", "xx_XX.UTF-8", 1);
    }
    ~MissingLocaleEnvironment() {
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i].first)
                setenv(kNames[i], m_saved[i].second.c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<bool, std::string>> m_saved;
};

// Marks the child process the dead key test below types in.
constexpr char kDeadKeysChild[] = "TANKCLIENT_TEST_DEAD_KEYS_CHILD";

// The dead key test's keys, typed at the X server in $DISPLAY (German layout) in a process that
// has no other thread.
void TypeDeadKeysIntoAFieldAlone() {
    // Nothing before the test's body starts a thread: the child is as the client at its start.
    ASSERT_EQ(platform::CountProcessThreads(), 1);
    MissingLocaleEnvironment environment;

    FakeGameManager game;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    options.title = "DeadKeys";
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    // Set for the run: the start had no other thread.
    const char* lcAll = std::getenv("LC_ALL");
    EXPECT_TRUE(lcAll != nullptr && std::string(lcAll) == "C.UTF-8") << (lcAll ? lcAll : "unset");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");

    platform::NativeTextDelegate delegate;
    platform::NativeTextControl* field = NativeTextInput_Create(&delegate, 0, 0, 160, 30, nullptr, "", 1.0f, "");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
    // Not started: the parent's server, in $DISPLAY, is the one typed at.
    XServer keyboard;
    ASSERT_TRUE(keyboard.TypeKeys("DeadKeys", {"dead_circumflex", "s", "dead_circumflex", "e", "dead_acute", "e",
                                               "adiaeresis", "ssharp", "question", "Z"}));
    // The last key's text marks the end; the bound only keeps a broken input path from hanging.
    const auto bound = std::chrono::steady_clock::now() + kShowBound;
    while (field->text().find('Z') == std::string::npos && std::chrono::steady_clock::now() < bound) {
        KEPT_BY_SDL_AND_MESA;
        ASSERT_TRUE(app.Tick());
    }
    EXPECT_EQ(field->text(), "\u015D\u00EA\u00E9\u00E4\u00DF?Z");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");

    NativeTextInput_RemoveAll();
    app.Terminate();
}

// Keys of a German keyboard pressed at the X server reach the focused field as Unicode text, dead
// keys composed by the X input method, also where the environment names no installed locale (the
// C locale's compose table stops at Latin-1: ^ then s would give nothing). The process's own
// character locale stays C. The client names the method's locale in its environment only while it
// has one thread, as at its own start, and earlier tests of this process leave others: the keys
// are typed in a child process started afresh from this binary.
TEST(WindowedShell, DeadKeysOfAGermanKeyboardComposeIntoTheFocusedField) {
    if (std::getenv(kDeadKeysChild)) {
        TypeDeadKeysIntoAFieldAlone();
        return;
    }
    XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    if (!server.SetKeyboardLayout("de"))
        GTEST_SKIP() << "setxkbmap cannot set the German layout";
    EXPECT_EQ(testsupport::RunTestInChild("WindowedShell.DeadKeysOfAGermanKeyboardComposeIntoTheFocusedField",
                                          std::string(kDeadKeysChild) + "=1"),
              0);
}

// The X primary selection as other programs share it: what the player selects in a field (by keys
// or a drag) is what another X client reads as the selection, a secure field's never; the middle
// button over a field pastes what another client selected, where it is pressed, its line break a
// space.
TEST(WindowedShell, AFieldsSelectionIsThePrimarySelectionAndTheMiddleButtonPastesIt) {
    XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    FakeGameManager game;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    options.title = "Selection";
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    const Uint32 window = SDL_GetWindowID(app.view()->Window());
    auto pump = [&]() {
        KEPT_BY_SDL_AND_MESA;
        app.Tick();
    };

    platform::NativeTextDelegate delegate;
    platform::NativeTextControl* field =
        NativeTextInput_Create(&delegate, 0, 0, 160, 30, nullptr, "hello world", 1, "");
    platform::NativeTextControl* secret = NativeTextInput_Create(&delegate, 0, 40, 160, 30, nullptr, "pw", 1, "");
    NativeTextInput_SetSecure(secret, true);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(field));
    for (const SDL_Event& key : {Key(window, SDLK_HOME), Key(window, SDLK_RIGHT, KMOD_LSHIFT),
                                 Key(window, SDLK_RIGHT, KMOD_LSHIFT), Key(window, SDLK_RIGHT, KMOD_LSHIFT),
                                 Key(window, SDLK_RIGHT, KMOD_LSHIFT), Key(window, SDLK_RIGHT, KMOD_LSHIFT)})
        app.HandleEvent(key);
    EXPECT_EQ(testsupport::XPrimarySelection::Read(pump), "hello");
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(secret));
    app.HandleEvent(Key(window, SDLK_a, KMOD_LCTRL));
    EXPECT_EQ(testsupport::XPrimarySelection::Read(pump), "hello");

    {
        testsupport::XPrimarySelection other;
        ASSERT_TRUE(other.Own("pasted\nline"));
        SDL_Event middle = MouseButton(SDL_MOUSEBUTTONDOWN, window, 150, 15);
        middle.button.button = SDL_BUTTON_MIDDLE;
        app.HandleEvent(middle);
        // Without a GUI drawing the text, a press puts the caret at the end.
        EXPECT_EQ(field->text(), "hello worldpasted line");
        EXPECT_EQ(NativeTextInput_GetFirstResponder(), field);
    }
    NativeTextInput_RemoveAll();
    app.Terminate();
}

// Full screen under a window manager (SDL cannot go full screen on X without one; the test brings
// a small one of its own): F11 asks for it, the window takes the whole 16:9 screen and shows the
// 4:3 picture scaled up between bars on the left and right, and clicks land where the picture
// shows them; F11 again gives the window back its size.
TEST(WindowedShell, F11TakesTheWindowFullScreenWithThePictureBetweenBarsAndBack) {
    XServer server;
    if (!server.StartPrivate("640x360x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    FullScreenWindowManager manager;
    ASSERT_TRUE(manager.Start());

    FakeGameManager game;
    game.onRunOnce = DrawMarkedPicture;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());
    const Uint32 id = SDL_GetWindowID(view->Window());
    const std::vector<uint8_t> black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    auto waitUntilShown = [&](const std::function<bool()>& changed, int wantWidth, int wantHeight, int x, int y) {
        return WaitUntilWindowShows(app, changed, wantWidth, wantHeight, x, y, &shown, &width, &height);
    };

    SDL_Event f11 = Key(id, SDLK_F11);
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    ASSERT_TRUE(waitUntilShown([&] { return manager.FullScreenEntries() == 1; }, 640, 360, 320, 180))
        << "entries " << manager.FullScreenEntries() << ", shown " << width << "x" << height;
    EXPECT_TRUE(view->IsFullScreen());
    // The picture three times its size, 480 x 360, from x = 80.
    EXPECT_EQ(PixelAt(shown, width, 40, 180), black);
    EXPECT_EQ(PixelAt(shown, width, 79, 180), black);
    EXPECT_EQ(PixelAt(shown, width, 95, 180), red);
    EXPECT_EQ(PixelAt(shown, width, 130, 180), green);
    EXPECT_EQ(PixelAt(shown, width, 320, 15), blue);
    EXPECT_EQ(PixelAt(shown, width, 320, 45), green);
    EXPECT_EQ(PixelAt(shown, width, 555, 180), green);
    EXPECT_EQ(PixelAt(shown, width, 560, 180), black);
    EXPECT_EQ(PixelAt(shown, width, 620, 180), black);

    for (const SDL_Event& event :
         {MouseButton(SDL_MOUSEBUTTONDOWN, id, 20, 90), MouseButton(SDL_MOUSEBUTTONDOWN, id, 140, 90),
          MouseButton(SDL_MOUSEBUTTONUP, id, 140, 90)}) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
    }
    ASSERT_TRUE(app.Tick());
    ASSERT_EQ(game.Count("FingerBegin"), 1) << "a press on a bar is on nothing";
    EXPECT_NEAR(game.CallsNamed("FingerBegin")[0].args[0], 20.0f, 0.01f);
    EXPECT_NEAR(game.CallsNamed("FingerBegin")[0].args[1], 30.0f, 0.01f);

    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    ASSERT_TRUE(waitUntilShown([&] { return manager.FullScreenExits() == 1; }, 160, 120, 80, 60))
        << "exits " << manager.FullScreenExits() << ", shown " << width << "x" << height;
    EXPECT_FALSE(view->IsFullScreen());
    EXPECT_EQ(PixelAt(shown, width, 5, 60), red);
    EXPECT_EQ(PixelAt(shown, width, 80, 5), blue);

    app.Terminate();
}

// A maximised window that F11 takes full screen comes back maximised, not at its own size, under a
// window manager that takes the maximised state off a full-screen window and gives it back as it
// leaves (the size below the manager's panel tells the two apart).
TEST(WindowedShell, F11OutOfFullScreenGivesAMaximisedWindowBackMaximised) {
    XServer server;
    if (!server.StartPrivate("640x360x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    FullScreenWindowManager manager;
    ASSERT_TRUE(manager.Start());
    FakeGameManager game;
    game.onRunOnce = DrawMarkedPicture;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    ASSERT_TRUE(testsupport::LaunchShell(app, testsupport::SmallWindowOptions()));
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());
    SDL_Window* window = view->Window();
    const int maximisedHeight = 360 - static_cast<int>(FullScreenWindowManager::kPanelHeight);
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    auto waitUntilShown = [&](const std::function<bool()>& changed, int wantWidth, int wantHeight) {
        return WaitUntilWindowShows(app, changed, wantWidth, wantHeight, wantWidth / 2, wantHeight / 2, &shown, &width,
                                    &height);
    };

    SDL_MaximizeWindow(window);
    ASSERT_TRUE(waitUntilShown([&] { return manager.MaximisedChanges() == 1; }, 640, maximisedHeight))
        << "shown " << width << "x" << height;
    SDL_Event f11 = Key(SDL_GetWindowID(window), SDLK_F11);
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    ASSERT_TRUE(waitUntilShown([&] { return manager.FullScreenEntries() == 1; }, 640, 360))
        << "shown " << width << "x" << height;
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    EXPECT_TRUE(waitUntilShown([&] { return manager.FullScreenExits() == 1; }, 640, maximisedHeight))
        << "shown " << width << "x" << height;
    // The state settles: nothing takes it back to its own size afterwards.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(app.Tick());
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, maximisedHeight);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED, 0u);
    EXPECT_FALSE(view->IsFullScreen());
    app.Terminate();
}

// Started with --fullscreen, the window takes the screen at once; Alt+Return gives it its own size.
TEST(WindowedShell, StartedFullScreenTheWindowTakesTheScreenAndAltReturnLeavesIt) {
    XServer server;
    if (!server.StartPrivate("640x360x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    FullScreenWindowManager manager;
    ASSERT_TRUE(manager.Start());
    FakeGameManager game;
    game.onRunOnce = DrawMarkedPicture;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    platform::ShellOptions options = testsupport::SmallWindowOptions();
    options.fullScreen = true;
    ASSERT_TRUE(testsupport::LaunchShell(app, options));
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitUntilWindowShows(
        app, [&] { return manager.FullScreenEntries() == 1; }, 640, 360, 320, 180, &shown, &width, &height))
        << "entries " << manager.FullScreenEntries() << ", shown " << width << "x" << height;
    EXPECT_EQ(PixelAt(shown, width, 40, 180), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(PixelAt(shown, width, 95, 180), (std::vector<uint8_t>{255, 0, 0, 255}));

    SDL_Event altReturn = Key(SDL_GetWindowID(app.view()->Window()), SDLK_RETURN, KMOD_LALT);
    ASSERT_EQ(SDL_PushEvent(&altReturn), 1);
    ASSERT_TRUE(WaitUntilWindowShows(
        app, [&] { return manager.FullScreenExits() == 1; }, 160, 120, 80, 60, &shown, &width, &height))
        << "exits " << manager.FullScreenExits() << ", shown " << width << "x" << height;
    EXPECT_FALSE(app.view()->IsFullScreen());
    app.Terminate();
}

// Without a window manager nobody answers the window-state request full screen is made of on X;
// the window then places itself over the screen. What the X screen shows is read back: the 4:3
// picture three times its size between bars over the whole 16:9 screen, and after F11 again the
// picture at the window's own place and size.
TEST(WindowedShell, WithoutAWindowManagerF11PlacesTheWindowOverTheScreenAndBack) {
    XServer server;
    if (!server.StartPrivate("640x360x24"))
        GTEST_SKIP() << "Xvfb cannot start";
    FakeGameManager game;
    game.onRunOnce = DrawMarkedPicture;
    platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
    ASSERT_TRUE(testsupport::LaunchShell(app, testsupport::SmallWindowOptions()));
    platform::GLView* view = app.view();
    ASSERT_TRUE(view && view->IsWindowed());
    const Uint32 id = SDL_GetWindowID(view->Window());
    int placeX = 0, placeY = 0;
    SDL_GetWindowPosition(view->Window(), &placeX, &placeY);
    const std::vector<uint8_t> black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};

    // Ticks until the X screen shows `wanted` colours at their points; the bound only keeps a
    // broken path from hanging the test.
    std::vector<uint8_t> screen;
    int width = 0, height = 0;
    auto screenShows = [&](const std::vector<std::pair<std::pair<int, int>, std::vector<uint8_t>>>& wanted) {
        const auto bound = std::chrono::steady_clock::now() + kShowBound;
        for (;;) {
            screen = server.ScreenPixels(&width, &height);
            bool all = width == 640 && height == 360;
            for (const auto& [point, colour] : wanted)
                all = all && PixelAt(screen, width, point.first, point.second) == colour;
            if (all)
                return true;
            if (std::chrono::steady_clock::now() > bound || !app.Tick())
                return false;
        }
    };

    SDL_Event f11 = Key(id, SDLK_F11);
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    EXPECT_TRUE(screenShows({{{40, 180}, black},
                             {{79, 180}, black},
                             {{95, 180}, red},
                             {{320, 15}, blue},
                             {{320, 180}, green},
                             {{555, 180}, green},
                             {{560, 180}, black},
                             {{620, 180}, black}}))
        << "shown " << width << "x" << height;
    EXPECT_TRUE(view->IsFullScreen());

    // Clicks land where the picture shows them.
    for (const SDL_Event& event :
         {MouseButton(SDL_MOUSEBUTTONDOWN, id, 140, 90), MouseButton(SDL_MOUSEBUTTONUP, id, 140, 90)}) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1);
    }
    ASSERT_TRUE(app.Tick());
    ASSERT_EQ(game.Count("FingerBegin"), 1);
    EXPECT_NEAR(game.CallsNamed("FingerBegin")[0].args[0], 20.0f, 0.01f);
    EXPECT_NEAR(game.CallsNamed("FingerBegin")[0].args[1], 30.0f, 0.01f);

    // Back: the picture at its own size where the window was, the screen around it not the picture's.
    ASSERT_EQ(SDL_PushEvent(&f11), 1);
    EXPECT_TRUE(screenShows({{{placeX + 5, placeY + 60}, red},
                             {{placeX + 80, placeY + 5}, blue},
                             {{placeX + 80, placeY + 60}, green},
                             {{placeX + 159, placeY + 119}, green}}))
        << "shown " << width << "x" << height << ", the window placed at " << placeX << "," << placeY;
    EXPECT_NE(PixelAt(screen, width, 95, 180), red);
    EXPECT_FALSE(view->IsFullScreen());
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(view->Window(), &windowWidth, &windowHeight);
    EXPECT_EQ(windowWidth, 160);
    EXPECT_EQ(windowHeight, 120);
    app.Terminate();
}

// A picture of 800 x 400 (2:1): green, its top 40 rows blue and its left 40 columns red.
void DrawLargeMarkedPicture() {
    DrawMarkedPictureOf(800, 400, 40);
}

// A window larger than the screen's work area (the whole screen without a window manager, the
// screen below the panel with one) opens at the largest size of the picture's aspect that fits,
// centred in the area, and says so; the picture keeps its size and shows whole, edges included,
// on the X screen.
TEST(WindowedShell, AWindowLargerThanTheWorkAreaOpensAtTheLargestSizeThatFitsCentred) {
    const int panel = static_cast<int>(FullScreenWindowManager::kPanelHeight);
    const struct Case {
        bool windowManager;
        int y;  // where the 640 x 320 window opens
    } cases[] = {{false, 20}, {true, panel + (360 - panel - 320) / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowManager ? "a window manager with a panel" : "no window manager");
        XServer server;
        if (!server.StartPrivate("640x360x24"))
            GTEST_SKIP() << "Xvfb cannot start";
        FullScreenWindowManager manager;
        if (c.windowManager) {
            ASSERT_TRUE(manager.Start());
        }
        FakeGameManager game;
        game.onRunOnce = DrawLargeMarkedPicture;
        platform::AppDelegate app(FakeGameManager::Accessor, nullptr);
        platform::ShellOptions options;
        options.width = 800;
        options.height = 400;
        ASSERT_TRUE(testsupport::LaunchShell(app, options));
        platform::GLView* view = app.view();
        ASSERT_TRUE(view && view->IsWindowed());
        EXPECT_EQ(view->Width(), 800);
        EXPECT_EQ(view->Height(), 400);
        int x = -1, y = -1, width = 0, height = 0;
        SDL_GetWindowSize(view->Window(), &width, &height);
        SDL_GetWindowPosition(view->Window(), &x, &y);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 320);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, c.y);
        EXPECT_NE(view->FittedNote().find("The window of 800x400 does not fit the screen's work area of 640x"),
                  std::string::npos)
            << view->FittedNote();
        EXPECT_NE(view->FittedNote().find("it opens at 640x320"), std::string::npos) << view->FittedNote();

        // The whole picture on the screen: its red left edge, blue top, green middle and last row.
        const std::vector<uint8_t> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
        std::vector<uint8_t> screen;
        int screenWidth = 0, screenHeight = 0;
        const auto bound = std::chrono::steady_clock::now() + kShowBound;
        auto shows = [&] {
            return screenWidth == 640 && screenHeight == 360 && PixelAt(screen, 640, 2, c.y + 160) == red &&
                   PixelAt(screen, 640, 320, c.y + 2) == blue && PixelAt(screen, 640, 320, c.y + 160) == green &&
                   PixelAt(screen, 640, 639, c.y + 319) == green;
        };
        for (;;) {
            screen = server.ScreenPixels(&screenWidth, &screenHeight);
            if (shows() || std::chrono::steady_clock::now() > bound || !app.Tick())
                break;
        }
        EXPECT_TRUE(shows()) << "shown " << screenWidth << "x" << screenHeight;
        app.Terminate();
    }
}

}  // namespace
