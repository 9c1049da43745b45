// The application shell driven headless: the frame loop, the message box, and SDL's events
// turned into fingers, activation and quit.
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "platform/AppDelegate.h"
#include "platform/GLView.h"
#include "platform/NativeTextInput.h"
#include "platform/ViewController.h"
#include "support/FakeGameManager.h"
#include "support/FakeShellGui.h"
#include "support/TempDir.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>

namespace {

using platform::AppDelegate;
using platform::ShellOptions;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::FakeGameManager;

// A PNG file read back as RGBA rows, the top row first.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr))
        return false;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

ShellOptions Headless(int width, int height, int frames) {
    ShellOptions options;
    options.headless = true;
    options.width = width;
    options.height = height;
    options.frames = frames;
    return options;
}

TEST(Shell, HeadlessRunCreatesTheDeviceOnceOnTheFirstFrameAndRunsEveryFrameOnTheDrawable) {
    testsupport::TempDir dir;
    FakeGameManager game;
    AppDelegate app(FakeGameManager::Accessor, nullptr);

    // Every call of the frame must find the view's context current with the drawable bound, even
    // when the previous frame left other bindings and no current context behind.
    int goodFrames = 0;
    auto drawableIsBound = [&] {
        const platform::GLView* view = app.view();
        GLint framebuffer = -1, width = 0, height = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        return view && eglGetCurrentContext() == view->Context() &&
               static_cast<unsigned>(framebuffer) == view->Framebuffer() && width == 64 && height == 32;
    };
    bool boundAtCreation = false;
    game.onCreateDevice = [&] { boundAtCreation = drawableIsBound(); };
    game.onRunOnce = [&] {
        if (drawableIsBound())
            ++goodFrames;
        // Draw: red, with the picture's top 8 rows blue.
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 24, 64, 8);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    };

    ShellOptions options = Headless(64, 32, 3);
    options.screenshotPath = dir.path() + "/last.png";
    ASSERT_EQ(app.Run(options), 0);

    EXPECT_THAT(game.Names(), ElementsAre("SetViewController", "OnBecomeActive", "CreateDevice", "RunOnce", "RunOnce",
                                          "RunOnce", "ReleaseDevice"));
    const FakeGameManager::Call create = game.CallsNamed("CreateDevice").at(0);
    EXPECT_EQ(create.width, 64);
    EXPECT_EQ(create.height, 32);
    EXPECT_NE(create.controller, nullptr);
    EXPECT_EQ(create.controller, game.viewController);
    EXPECT_EQ(game.CallsNamed("OnBecomeActive").at(0).width, 0);
    EXPECT_TRUE(boundAtCreation);
    EXPECT_EQ(goodFrames, 3);

    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(ReadPng(options.screenshotPath, &width, &height, &rgba));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 32);
    EXPECT_THAT(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), ElementsAre(0, 0, 255, 255));
    EXPECT_THAT(std::vector<uint8_t>(rgba.end() - 4, rgba.end()), ElementsAre(255, 0, 0, 255));
}

TEST(Shell, LaunchSetsUpTheDataDirectoriesAsAbsolutePaths) {
    testsupport::TempDir dir;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("bundle");
    FakeGameManager game;
    AppDelegate app(FakeGameManager::Accessor, nullptr);
    ShellOptions options = Headless(8, 8, 0);
    options.bundleDirectory = "bundle/";
    options.documentsDirectory = "user/documents";
    ASSERT_EQ(app.Run(options), 0);
    std::filesystem::current_path(previous);

    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/user/documents"));
    wchar_t bundle[260] = {};
    GetBundleDirectoryW(260, bundle);
    const std::string expected = (std::filesystem::path(dir.path()) / "bundle").lexically_normal().string();
    EXPECT_EQ(std::wstring(bundle), std::wstring(expected.begin(), expected.end()));
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}

// Two clients on one documents directory would tear each other's logs: the second one refuses to
// start, naming the directory, until the first has ended.
TEST(Shell, ASecondClientOnTheSameDocumentsDirectoryDoesNotStart) {
    testsupport::TempDir dir;
    FakeGameManager game;
    ShellOptions options = Headless(8, 8, 0);
    options.documentsDirectory = dir.path() + "/documents";
    AppDelegate first(FakeGameManager::Accessor, nullptr);
    ASSERT_TRUE(first.Launch(options));
    {
        AppDelegate second(FakeGameManager::Accessor, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(second.Launch(options));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(options.documentsDirectory), std::string::npos) << said;
    }
    // Another directory is fine meanwhile; the same one once the first has ended.
    ShellOptions other = options;
    other.documentsDirectory = dir.path() + "/other";
    {
        AppDelegate third(FakeGameManager::Accessor, nullptr);
        EXPECT_TRUE(third.Launch(other));
        third.Terminate();
    }
    first.Terminate();
    AppDelegate again(FakeGameManager::Accessor, nullptr);
    EXPECT_TRUE(again.Launch(options));
    again.Terminate();
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}

TEST(Shell, AFailedDeviceCreationIsNotRetried) {
    FakeGameManager game;
    game.createDeviceResult = 0;
    AppDelegate app(FakeGameManager::Accessor, nullptr);
    ASSERT_EQ(app.Run(Headless(16, 16, 4)), 0);
    EXPECT_EQ(game.Count("CreateDevice"), 1);
    EXPECT_EQ(game.Count("RunOnce"), 4);
}

TEST(Shell, AScreenshotThatCannotBeWrittenFailsTheRun) {
    FakeGameManager game;
    AppDelegate app(FakeGameManager::Accessor, nullptr);
    ShellOptions options = Headless(8, 8, 1);
    options.screenshotPath = "/nonexistent-directory/shot.png";
    EXPECT_EQ(app.Run(options), 1);
    EXPECT_EQ(game.Count("RunOnce"), 1);
}

// The message box runs its own loop; a frame arriving meanwhile must not run the game.
platform::ViewController* g_nestedController = nullptr;
std::vector<bool> g_nestedFrames;

int NestedLoopMessageBox(const char*, const char*, const char*) {
    EXPECT_TRUE(IsModalAlertShowing());
    g_nestedFrames.push_back(g_nestedController->drawInRect());
    g_nestedFrames.push_back(g_nestedController->drawInRect());
    return 0;
}

TEST(Shell, FramesAreSkippedWhileAMessageBoxIsShowing) {
    FakeGameManager game;
    platform::ViewController controller(FakeGameManager::Accessor, nullptr);
    controller.viewDidLoad(nullptr, 32, 32);
    g_nestedController = &controller;
    g_nestedFrames.clear();
    MessageBoxHandler previous = SetMessageBoxHandler(NestedLoopMessageBox);
    game.onRunOnce = [&] {
        if (game.Count("RunOnce") == 1) {
            EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 0), 0);
        }
    };

    EXPECT_TRUE(controller.drawInRect());
    EXPECT_THAT(g_nestedFrames, ElementsAre(false, false));
    EXPECT_EQ(game.Count("RunOnce"), 1);
    EXPECT_EQ(game.Count("CreateDevice"), 1);
    // Once the box is answered the frames run again.
    EXPECT_TRUE(controller.drawInRect());
    EXPECT_EQ(game.Count("RunOnce"), 2);
    EXPECT_EQ(game.Count("CreateDevice"), 1);
    SetMessageBoxHandler(previous);
    g_nestedController = nullptr;
}

TEST(ViewController, TouchSetsGiveOneCallPerTouchInOrderScaledToPixels) {
    FakeGameManager game;
    platform::ViewController controller(FakeGameManager::Accessor, nullptr);
    controller.setContentScaleFactor(2.0f);
    platform::Touch touches[3];
    touches[0].x = 100.0f, touches[0].y = 50.0f;
    touches[1].x = 1.5f, touches[1].y = 2.0f;
    touches[2].x = 3.0f, touches[2].y = 4.0f;
    touches[0].previousX = 90.0f, touches[0].previousY = 40.0f;

    controller.touchesBegan(touches, 1);
    controller.touchesBegan(touches, 3);
    controller.touchesMoved(touches, 1);
    controller.touchesEnded(touches, 1);
    controller.touchesCancelled();

    auto begins = game.CallsNamed("FingerBegin");
    ASSERT_EQ(begins.size(), 4u);
    EXPECT_THAT(std::vector<float>(begins[0].args, begins[0].args + 2), ElementsAre(200.0f, 100.0f));
    EXPECT_THAT(std::vector<float>(begins[2].args, begins[2].args + 2), ElementsAre(3.0f, 4.0f));
    EXPECT_THAT(std::vector<float>(begins[3].args, begins[3].args + 2), ElementsAre(6.0f, 8.0f));
    auto move = game.CallsNamed("FingerMove").at(0);
    EXPECT_THAT(std::vector<float>(move.args, move.args + 4), ElementsAre(200.0f, 100.0f, 180.0f, 80.0f));
    auto end = game.CallsNamed("FingerEnd").at(0);
    EXPECT_THAT(std::vector<float>(end.args, end.args + 4), ElementsAre(200.0f, 100.0f, 180.0f, 80.0f));
    EXPECT_EQ(game.Count("FingerCancel"), 1);
}

SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event MouseMotion(int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = id;
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

SDL_Event Window(Uint8 what) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
}

std::vector<float> Args(const FakeGameManager::Call& call, int n) {
    return std::vector<float>(call.args, call.args + n);
}

class ShellEvents : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.Launch(Headless(200, 100, -1)));
        game.calls.clear();
    }
    void TearDown() override { NativeTextInput_RemoveAll(); }

    FakeGameManager game;
    testsupport::FakeGuiManager gui;
    testsupport::FakeShellGui shellGui{gui};
    AppDelegate app{FakeGameManager::Accessor, testsupport::FakeShellGui::Accessor};
};

// Without a press the mouse hovers (after a release, where the button came up); leaving the
// window ends the hover.
TEST_F(ShellEvents, TheMouseIsOneFingerWhileItsLeftButtonIsDownAndHoversOtherwise) {
    app.HandleEvent(MouseMotion(5, 5));
    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_RIGHT));
    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20));
    app.HandleEvent(MouseMotion(15, 25));
    SDL_Event synthetic = MouseMotion(99, 99);  // made by SDL from a touch
    synthetic.motion.which = SDL_TOUCH_MOUSEID;
    app.HandleEvent(synthetic);
    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, 16, 26));
    app.HandleEvent(MouseMotion(30, 30));
    app.HandleEvent(Window(SDL_WINDOWEVENT_LEAVE));

    EXPECT_THAT(game.Names(), ElementsAre("PointerHover", "FingerBegin", "FingerMove", "FingerEnd", "PointerHover",
                                          "PointerHover", "PointerLeave"));
    EXPECT_THAT(Args(game.CallsNamed("FingerBegin")[0], 2), ElementsAre(10.0f, 20.0f));
    EXPECT_THAT(Args(game.CallsNamed("FingerMove")[0], 4), ElementsAre(15.0f, 25.0f, 10.0f, 20.0f));
    EXPECT_THAT(Args(game.CallsNamed("FingerEnd")[0], 4), ElementsAre(16.0f, 26.0f, 15.0f, 25.0f));
    const std::vector<FakeGameManager::Call> hovers = game.CallsNamed("PointerHover");
    EXPECT_THAT(Args(hovers[0], 2), ElementsAre(5.0f, 5.0f));
    EXPECT_THAT(Args(hovers[1], 2), ElementsAre(16.0f, 26.0f));
    EXPECT_THAT(Args(hovers[2], 2), ElementsAre(30.0f, 30.0f));
}

TEST_F(ShellEvents, TouchesBecomeFingersInPixelsAndALostFocusCancelsThem) {
    app.HandleEvent(Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
    app.HandleEvent(Finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f));
    app.HandleEvent(Finger(SDL_FINGERMOTION, 7, 0.75f, 0.5f));
    app.HandleEvent(Finger(SDL_FINGERMOTION, 9, 0.75f, 0.5f));  // never went down
    app.HandleEvent(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    app.HandleEvent(Finger(SDL_FINGERUP, 7, 0.75f, 0.5f));  // already cancelled
    app.HandleEvent(Window(SDL_WINDOWEVENT_FOCUS_GAINED));

    EXPECT_THAT(game.Names(),
                ElementsAre("FingerBegin", "FingerBegin", "FingerMove", "FingerCancel", "OnBecomeActive"));
    EXPECT_THAT(Args(game.CallsNamed("FingerBegin")[0], 2), ElementsAre(100.0f, 25.0f));
    EXPECT_THAT(Args(game.CallsNamed("FingerBegin")[1], 2), ElementsAre(20.0f, 10.0f));
    EXPECT_THAT(Args(game.CallsNamed("FingerMove")[0], 4), ElementsAre(150.0f, 50.0f, 100.0f, 25.0f));
    EXPECT_EQ(game.CallsNamed("OnBecomeActive")[0].width, 0);
}

TEST_F(ShellEvents, ActivationFollowsTheWindowAndQuitEndsTheLoop) {
    app.HandleEvent(Window(SDL_WINDOWEVENT_FOCUS_GAINED));  // already active since launch
    app.HandleEvent(Window(SDL_WINDOWEVENT_MINIMIZED));
    app.HandleEvent(Window(SDL_WINDOWEVENT_RESTORED));
    app.HandleEvent(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_THAT(game.Names(), ElementsAre("OnBecomeActive"));

    EXPECT_TRUE(app.Tick());
    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    app.HandleEvent(quit);
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_FALSE(app.Tick());
    EXPECT_EQ(game.Count("RunOnce"), 1);
}

TEST_F(ShellEvents, OpenedUrlsAndMemoryWarningsReachTheGame) {
    EXPECT_TRUE(app.handleOpenURL("tank://open?x=1"));
    app.didReceiveMemoryWarning();
    SDL_Event low;
    std::memset(&low, 0, sizeof low);
    low.type = SDL_APP_LOWMEMORY;
    app.HandleEvent(low);
    EXPECT_THAT(game.Names(), ElementsAre("HandleOpenURL", "OnMemoryWarning", "OnMemoryWarning"));
    EXPECT_EQ(game.CallsNamed("HandleOpenURL")[0].text, "tank://open?x=1");
}

TEST_F(ShellEvents, APressOnATextFieldFocusesItInsteadOfReachingTheGame) {
    std::vector<bool> switches;
    NativeTextInput_SetTextInputSwitch([&](bool on, const platform::NativeTextRect*) { switches.push_back(on); });
    testsupport::FakeEditboxText box(gui, "account");
    ASSERT_NE(box.Show(app.viewController(), 50, 40, 60, 20), nullptr);

    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 60, 45));
    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, 60, 45));
    EXPECT_TRUE(box.nativeControl()->isFirstResponder());
    EXPECT_THAT(box.calls, ElementsAre("BeginEditing"));
    EXPECT_EQ(gui.GetFocusExitBox(), &box);
    EXPECT_THAT(switches, ElementsAre(true));

    // Beside the field the press is the game's again.
    app.HandleEvent(MouseButton(SDL_MOUSEBUTTONDOWN, 49, 45));
    EXPECT_THAT(game.Names({"PointerHover"}), ElementsAre("FingerBegin"));
    NativeTextInput_SetTextInputSwitch(nullptr);
}

// The second press of a double click on the focused field selects the word under the pointer (a
// run of letters, of spaces or of other signs); the release after it changes nothing.
TEST_F(ShellEvents, ADoubleClickInATextFieldSelectsTheWordUnderThePointer) {
    testsupport::FakeEditboxText box(gui, "chat");
    platform::NativeTextControl* control = box.Show(app.viewController(), 0, 40, 200, 20);
    ASSERT_NE(control, nullptr);
    NativeTextInput_SetText(control, "hi, brave new\xE4\xB8\xAD\xE6\x96\x87  world");
    // Ten points a character, as a GUI drawing a fixed-width text would place them.
    control->setHitTest([](void*, float x) { return static_cast<int>(x / 10.0f + 0.5f); }, nullptr);
    auto doubleClick = [&](int x) {
        SDL_Event press = MouseButton(SDL_MOUSEBUTTONDOWN, x, 45);
        app.HandleEvent(press);
        app.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, x, 45));
        press.button.clicks = 2;
        app.HandleEvent(press);
        app.HandleEvent(MouseButton(SDL_MOUSEBUTTONUP, x, 45));
        const std::u32string text = platform::nativetext::DecodeUtf8(control->text());
        return platform::nativetext::EncodeUtf8(text.substr(control->selectionStart(), control->selectionLength()));
    };
    struct Case {
        int x;
        const char* word;
    };
    const Case cases[] = {
        {62, "brave"},                         // inside a word
        {88, "brave"},                         // on its last letter's right half: the word, not the space after it
        {41, "brave"},                         // on its first letter's left half
        {27, ","},                             // a sign (its right half: the sign before the space)
        {158, "  "},                           // between words: the spaces
        {125, "new\xE4\xB8\xAD\xE6\x96\x87"},  // letters of any script run together
        {195, "world"},                        // past the last letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(doubleClick(c.x), c.word) << "at x " << c.x;
    EXPECT_TRUE(control->isFirstResponder());

    // A secure field's words cannot be seen: a double click takes all of it.
    NativeTextInput_SetSecure(control, true);
    EXPECT_EQ(doubleClick(62), platform::nativetext::EncodeUtf8(platform::nativetext::DecodeUtf8(control->text())));
}

// Every key reaches the GUI by its scan code, as a press and a release: with no field that has the
// keyboard (for the GUI's active window) and, beside the editing keys, while the GUI's own edit box has
// it (Escape closing a chat box). A native field that has the keyboard keeps its keys.
TEST_F(ShellEvents, EveryKeyReachesTheGuiByItsScanCode) {
    NativeTextInput_SetTextInputSwitch([](bool, const platform::NativeTextRect*) {});
    auto key = [](Uint32 type, SDL_Scancode scan, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = type;
        event.key.keysym.scancode = scan;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    };
    // The keys mapped as runs of SDL's numbers (letters, digits, F1 to F10, F13 to F15) at both ends of
    // each run, the keys beside the runs, and one the PC keyboard has none for (0: nothing reaches the GUI).
    const struct {
        SDL_Scancode scan;
        SDL_Keycode sym;
        int pc;  // the PC keyboard's scan code (CEGUI's Key::Scan)
    } keys[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x01},
        {SDL_SCANCODE_A, SDLK_a, 0x1E},
        {SDL_SCANCODE_M, SDLK_m, 0x32},
        {SDL_SCANCODE_Z, SDLK_z, 0x2C},
        {SDL_SCANCODE_1, SDLK_1, 0x02},
        {SDL_SCANCODE_0, SDLK_0, 0x0B},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0x1C},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0x3A},
        {SDL_SCANCODE_F1, SDLK_F1, 0x3B},
        {SDL_SCANCODE_F10, SDLK_F10, 0x44},
        {SDL_SCANCODE_F12, SDLK_F12, 0x58},  // (F11's press switches full screen)
        {SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS, 0x8D},
        {SDL_SCANCODE_F13, SDLK_F13, 0x64},
        {SDL_SCANCODE_F15, SDLK_F15, 0x66},
        {SDL_SCANCODE_F16, SDLK_F16, 0},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, 0xCB},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x9D},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x9C},
    };
    using platform::IGuiManager;
    for (const auto& k : keys) {
        shellGui.guiEditCalls.clear();
        app.HandleEvent(key(SDL_KEYDOWN, k.scan, k.sym, KMOD_LSHIFT));
        app.HandleEvent(key(SDL_KEYUP, k.scan, k.sym, KMOD_NONE));
        if (k.pc == 0) {
            EXPECT_THAT(shellGui.guiEditCalls, IsEmpty()) << SDL_GetScancodeName(k.scan);
            continue;
        }
        EXPECT_THAT(shellGui.guiEditCalls,
                    ElementsAre("key down:" + std::to_string(k.pc) + ":" + std::to_string(IGuiManager::ModifierShift),
                                "key up:" + std::to_string(k.pc) + ":0"))
            << SDL_GetScancodeName(k.scan);
    }
    // The GUI's own edit box has the keyboard: the editing keys go to it as before, every other key by
    // its scan code.
    shellGui.guiEditFocus = true;
    shellGui.guiEditCalls.clear();
    app.HandleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE));
    app.HandleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE));
    app.HandleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_F5, SDLK_F5, KMOD_NONE));
    EXPECT_THAT(shellGui.guiEditCalls,
                ElementsAre("key down:1:0", "down:" + std::to_string(IGuiManager::KeyLeft) + ":0", "key down:63:0"));
    // A native field with the keyboard keeps it.
    shellGui.guiEditFocus = false;
    shellGui.guiEditCalls.clear();
    testsupport::FakeEditboxText box(gui, "account");
    platform::NativeTextControl* control = box.Show(app.viewController(), 50, 40, 60, 20);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    app.HandleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE));
    EXPECT_TRUE(shellGui.guiEditCalls.empty());
    ASSERT_TRUE(NativeTextInput_ResignFirstResponder(control));
    NativeTextInput_SetTextInputSwitch(nullptr);
}

// While an edit box of the GUI's own has the keyboard (and no native field has it), the system's
// text input is on and every key is the box's: text, the editing keys with the modifiers held, and
// the clipboard keys as requests. A native field that takes the keyboard takes the keys too.
TEST_F(ShellEvents, TheKeyboardGoesToTheGuisOwnEditBoxWhileItHasTheFocus) {
    std::vector<bool> switches;
    NativeTextInput_SetTextInputSwitch([&](bool on, const platform::NativeTextRect*) { switches.push_back(on); });
    SDL_Event text;
    std::memset(&text, 0, sizeof text);
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "\xC3\xA9");
    auto key = [](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = type;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    };

    app.HandleEvent(text);  // no box has the keyboard: nothing
    shellGui.guiEditFocus = true;
    app.Tick();
    EXPECT_THAT(switches, ElementsAre(true));
    app.HandleEvent(text);
    app.HandleEvent(key(SDL_KEYDOWN, SDLK_LEFT, KMOD_LSHIFT | KMOD_LCTRL));
    app.HandleEvent(key(SDL_KEYUP, SDLK_LEFT, KMOD_LSHIFT));
    app.HandleEvent(key(SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_NONE));
    app.HandleEvent(key(SDL_KEYDOWN, SDLK_v, KMOD_RCTRL));
    app.HandleEvent(key(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL));
    app.HandleEvent(key(SDL_KEYDOWN, SDLK_q, KMOD_NONE));  // no scan code: taken, nothing to pass on
    using platform::IGuiManager;
    EXPECT_THAT(
        shellGui.guiEditCalls,
        ElementsAre("text:\xC3\xA9",
                    "down:" + std::to_string(IGuiManager::KeyLeft) + ":" +
                        std::to_string(IGuiManager::ModifierShift | IGuiManager::ModifierControl),
                    "up:" + std::to_string(IGuiManager::KeyLeft) + ":" + std::to_string(IGuiManager::ModifierShift),
                    "down:" + std::to_string(IGuiManager::KeyKeypadEnter) + ":0",
                    "request:" + std::to_string(IGuiManager::RequestPaste),
                    "request:" + std::to_string(IGuiManager::RequestSelectAll)));

    // A native field with the keyboard takes the keys; once it lets go, text input stays on for
    // the box.
    shellGui.guiEditCalls.clear();
    testsupport::FakeEditboxText box(gui, "account");
    platform::NativeTextControl* control = box.Show(app.viewController(), 50, 40, 60, 20);
    ASSERT_TRUE(NativeTextInput_BecomeFirstResponder(control));
    app.HandleEvent(text);
    EXPECT_EQ(control->text(), "\xC3\xA9");
    EXPECT_TRUE(shellGui.guiEditCalls.empty());
    ASSERT_TRUE(NativeTextInput_ResignFirstResponder(control));
    EXPECT_THAT(switches, ElementsAre(true, true, true));
    // The box lets the keyboard go: text input goes off.
    shellGui.guiEditFocus = false;
    app.Tick();
    EXPECT_THAT(switches, ElementsAre(true, true, true, false));
    NativeTextInput_SetTextInputSwitch(nullptr);
}

}  // namespace
