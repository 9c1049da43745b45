#include "platform/AppDelegate.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "platform/DeviceServices.h"
#include "platform/DisplayGuard.h"
#include "platform/EndSignals.h"
#include "platform/EndingWatch.h"
#include "platform/EnvironmentChange.h"
#include "platform/EventWindow.h"
#include "platform/GLView.h"
#include "platform/InputMethodLocale.h"
#include "platform/KeyScanCodes.h"
#include "platform/LostReleases.h"
#include "platform/MessageBoxWindow.h"
#include "platform/NativeTextInput.h"
#include "platform/Screenshot.h"
#include "platform/ViewController.h"
#include "platform/services/BusProbe.h"
#include "platform/services/DeviceServiceHost.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The mouse acts as one finger of its own.
const int64_t kMouseFinger = -1;

// The modifiers held with a key, as the GUI takes them.
int ModifiersOf(const SDL_Event& event) {
    const Uint16 mod = event.key.keysym.mod;
    return ((mod & KMOD_SHIFT) ? IGuiManager::ModifierShift : 0) |
           ((mod & KMOD_CTRL) ? IGuiManager::ModifierControl : 0) | ((mod & KMOD_ALT) ? IGuiManager::ModifierAlt : 0);
}

// The window the windowed message box is shown over.
std::atomic<SDL_Window*> g_messageBoxWindow{nullptr};

// The message box when a window exists: the client's own modal box over the window
// (MessageBoxWindow.h), closed like its button when a signal asks the client to end.
int WindowedMessageBox(const char* caption, const char* text, const char* buttonTitle) {
    // A box waiting for the player is no hung start: the start's bound ends here.
    EndingWatch::Started();
    const int pressed = ShowMessageBoxWindow(g_messageBoxWindow.load(), caption, text, buttonTitle);
    // No box can be shown: answer like the headless box.
    return pressed < 0 ? DefaultMessageBoxHandler(caption, text, buttonTitle) : pressed;
}

// One line of the shell's report on standard output. The delegate's messages name themselves
// (applicationDidBecomeActive, applicationWillTerminate, ...) each on a line of its own, with its
// line end: printed without one, as the phone's console took them, the name would be glued to
// the next thing the client prints on the terminal (a script's log line, the "Frame times:" line),
// and whatever reads the client's output a line at a time would see neither.
void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// While it lives, the silent buses are hidden from SDL: SDL connects to both buses when its events
// start (for the input method and the screen saver) and waits for them without a bound. Each is
// pointed at an address every D-Bus client refuses at once, and given back afterwards. The
// environment changes only while the client has no thread but this one (EnvironmentChange.h):
// made before any other thread of the client starts.
class SilentBusesHidden {
public:
    explicit SilentBusesHidden(unsigned silent) {
        for (DesktopBus bus : {kSystemBus, kSessionBus}) {
            if (!(silent & bus))
                continue;
            Saved& saved = m_saved[bus == kSystemBus ? 0 : 1];
            const char* name = DesktopBusVariable(bus);
            if (const char* value = std::getenv(name)) {
                saved.value = value;
                saved.had = true;
            }
            if (ChangeEnvironmentAlone(name, "disabled:")) {
                saved.name = name;
            } else {
                m_refused = true;
                Print(std::string("The silent ") + (bus == kSystemBus ? "system" : "session") +
                      " bus cannot be hidden from SDL while the client runs other threads: SDL's events start "
                      "with it");
            }
        }
    }
    ~SilentBusesHidden() {
        for (const Saved& saved : m_saved) {
            if (saved.name && !ChangeEnvironmentAlone(saved.name, saved.had ? saved.value.c_str() : nullptr))
                Print(std::string("SDL's events started other threads: ") + saved.name +
                      " keeps the address that hid its bus");
        }
    }
    SilentBusesHidden(const SilentBusesHidden&) = delete;
    SilentBusesHidden& operator=(const SilentBusesHidden&) = delete;

    // A bus that is silent could not be hidden: other threads ran.
    bool refused() const { return m_refused; }

private:
    struct Saved {
        const char* name = nullptr;  // set once hidden
        std::string value;
        bool had = false;
    };
    Saved m_saved[2];
    bool m_refused = false;
};

// The directory as an absolute path, so that it does not depend on the process's working directory.
std::string Absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// A touch at (x, y) that was at (previousX, previousY) before.
Touch TouchFrom(float previousX, float previousY, float x, float y) {
    Touch touch;
    touch.x = x;
    touch.y = y;
    touch.previousX = previousX;
    touch.previousY = previousY;
    return touch;
}

}  // namespace

AppDelegate::AppDelegate(GameManagerAccessor gameManager, GuiManagerAccessor guiManager)
    : m_gameManager(gameManager), m_guiManager(guiManager) {}

AppDelegate::~AppDelegate() {
    if (m_launched)
        Terminate();
    UnlockDocuments();
}

bool AppDelegate::Launch(const ShellOptions& options) {
    if (m_launched)
        return true;
    m_options = options;
    m_quit = false;
    if (m_options.width <= 0 || m_options.height <= 0) {
        std::printf("The drawable size %dx%d is not valid\n", m_options.width, m_options.height);
        return false;
    }
    // The data directories: the bundle is read, the documents directory is read first and written.
    if (!m_options.bundleDirectory.empty()) {
        m_options.bundleDirectory = Absolute(m_options.bundleDirectory);
        SetBundleDirectory(m_options.bundleDirectory.c_str());
    }
    if (!m_options.documentsDirectory.empty()) {
        m_options.documentsDirectory = Absolute(m_options.documentsDirectory);
        std::error_code error;
        std::filesystem::create_directories(m_options.documentsDirectory, error);
        if (error)
            std::printf("The documents directory %s cannot be made: %s\n", m_options.documentsDirectory.c_str(),
                        error.message().c_str());
        // One client per documents directory: two would write over each other's logs and saves.
        if (!LockDocuments()) {
            if (!m_options.bundleDirectory.empty())
                SetBundleDirectory(nullptr);
            return false;
        }
        SetDocumentsDirectory(m_options.documentsDirectory.c_str());
        SetDeviceDocumentsDirectory(m_options.documentsDirectory);
    }

    // SDL's events start first, while the client has no thread but this one. SDL connects to both
    // buses as they start and waits for them without a bound: a bus that lets it in and never
    // answers would hold the start for good. A bounded probe here learns which buses answer, and
    // SDL starts with the silent ones hidden in the environment, which may change only now.
    unsigned silentBuses = 0;
    if (!m_options.headless) {
        EndingWatch::StartStageBeforeThreads("learning whether the desktop's buses answer");
        silentBuses = ProbeDesktopBuses(kBothDesktopBuses, kBusProbeBoundMs);
        EndingWatch::StartStageBeforeThreads("starting SDL's events");
        m_ownsSdl = SDL_WasInit(SDL_INIT_EVERYTHING) == 0;
        // Mouse and touch are mapped to fingers here, each once: SDL must not turn one into the other.
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        // SIGINT and SIGTERM are the process's own (EndSignals.h): SDL must not turn them into a
        // quit that ends with status 0.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The X input method opens with SDL's video, in a locale named now, while no thread runs.
        SetInputMethodLocaleWhileAlone();
        int started = 0;
        {
            const SilentBusesHidden hidden(silentBuses);
            // Other threads run already: the start's watch may as well bound a wait on the bus.
            if (hidden.refused())
                EndingWatch::StartStage("starting SDL's events");
            started = SDL_InitSubSystem(SDL_INIT_EVENTS);
        }
        if (started != 0) {
            std::printf("SDL events could not start: %s\n", SDL_GetError());
            Unlaunch();
            return false;
        }
        m_eventsStarted = true;
    }

    // The desktop's services (network type, notifications, location, memory warnings) start on a
    // thread of their own, which learns without waiting whether the buses not found silent answer.
    // The memory warning reaches the controller through the frame loop (RunDeviceServiceEvents in
    // Tick).
    EndingWatch::StartStage("starting the device services");
    DeviceServiceOptions services;
    services.applicationName = m_options.title;
    services.memoryWarning = [this]() { didReceiveMemoryWarning(); };
    services.silentBuses = silentBuses;
    services.silentWithinMilliseconds = kBusProbeBoundMs;
    StartDeviceServices(services);
    // What the client starts beside the window and GL (its sound device), now that threads may run.
    if (m_options.startBesideWindow)
        m_options.startBesideWindow();

    // The window and the view (application:didFinishLaunchingWithOptions:).
    std::string error;
    bool noDisplay = false;
    EndingWatch::StartStage(m_options.headless ? "making the view" : "opening the window");
    if (m_options.headless)
        m_view = GLView::CreateHeadless(m_options.width, m_options.height, &error);
    else
        m_view =
            GLView::CreateWindowed((m_options.windowTitle.empty() ? m_options.title : m_options.windowTitle).c_str(),
                                   m_options.width, m_options.height, &error, &noDisplay);
    if (!m_view)
        std::printf("%s\n", error.c_str());
    if (noDisplay) {
        // Without a display nothing would show the game or ever end it.
        std::fflush(stdout);
        Unlaunch();
        return false;
    }

    // The screen the device services report: one point per pixel on a tablet, two on a phone.
    const float scale = GetUserInterfaceIdiom() == 0 ? 2.0f : 1.0f;
    SetMainScreen(m_options.width / scale, m_options.height / scale, scale);

    if (m_view && m_view->IsWindowed()) {
        if (!m_view->FittedNote().empty())
            Print(m_view->FittedNote());
        if (m_options.fullScreen && !m_view->SetFullScreen(true))
            std::printf("The window cannot go full screen: %s\n", SDL_GetError());
        // Text input is on only while a native text control has the focus.
        SDL_StopTextInput();
        // The screen never dims while the game runs.
        SDL_DisableScreenSaver();
        g_messageBoxWindow.store(m_view->Window());
        m_previousMessageBox = reinterpret_cast<void*>(SetMessageBoxHandler(WindowedMessageBox));
        m_messageBoxInstalled = true;
    }

    EndingWatch::StartStage("loading the game");
    m_viewController.reset(new ViewController(m_gameManager, m_guiManager));
    if (m_view)
        m_view->MakeCurrent();
    m_viewController->viewDidLoad(m_view.get(), m_options.width, m_options.height);
    m_launched = true;
    m_active = false;
    m_background = false;
    applicationDidBecomeActive();
    return true;
}

void AppDelegate::Unlaunch() {
    StopDeviceServices();
    m_view.reset();
    EndingWatch::ProcessStage("shutting SDL down");
    if (m_eventsStarted) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_eventsStarted = false;
    }
    if (m_ownsSdl && SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
    m_ownsSdl = false;
    if (!m_options.bundleDirectory.empty())
        SetBundleDirectory(nullptr);
    if (!m_options.documentsDirectory.empty()) {
        SetDocumentsDirectory(nullptr);
        SetDeviceDocumentsDirectory(std::string());
    }
    UnlockDocuments();
}

bool AppDelegate::Tick() {
    if (!m_launched || m_quit)
        return false;
    if (EndRequested()) {
        // An end signal or a script's os.exit, like a close: the loop ends and the shell shuts down
        // in order (scripts run in it again). When the end grace has already ended the client
        // without the frame (it came back too late), nothing more is done here: the process ends
        // on the grace's thread.
        if (!TakeUpEnd()) {
            for (;;)
                pause();
        }
        if (const int signal = EndSignal())
            std::printf("%s asks the client to end: it ends in order\n", EndSignalName(signal));
        else
            std::printf("A script asks the client to end with status %d: it ends in order\n", EndStatusAsked());
        std::fflush(stdout);
        m_quit = true;
        return false;
    }
    RunDeviceServiceEvents();
    if (m_eventsStarted) {
        // A release the window never got is SDL's again before the frame reads its events.
        if (m_view)
            HandOverLostReleases(m_view->Window());
        SDL_Event event;
        while (SDL_PollEvent(&event))
            HandleEvent(event);
        std::string reason;
        if (DisplayLost(&reason)) {
            // Like a close: the loop ends and the shell shuts down in order.
            std::printf("The window is gone (%s): the client ends\n", reason.c_str());
            std::fflush(stdout);
            m_quit = true;
        }
        if (m_quit)
            return false;
    }
    // Minimised or hidden, nothing is shown: the game's frame (its logic, network and timers)
    // runs once a second instead of every turn, and nothing is presented.
    if (m_background && m_view && m_view->IsWindowed()) {
        if (m_backgroundTurns++ % kFramesPerSecond != 0)
            return !m_quit;
        if (m_view)
            m_view->MakeCurrent();
        m_viewController->drawInRect();
        return !m_quit;
    }
    // The view makes its context current and binds the drawable before every frame.
    if (m_view)
        m_view->MakeCurrent();
    if (m_viewController->drawInRect() && m_view)
        m_view->Present();
    // The frame may have given the keyboard to an edit box of the GUI's own, or taken it away.
    IGuiManager* gui = m_guiManager ? m_guiManager(0) : nullptr;
    NativeTextInput_SetGuiEditing(gui && gui->GuiEditHasFocus());
    return !m_quit;
}

bool AppDelegate::TabAcrossFields(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN || event.key.keysym.sym != SDLK_TAB ||
        (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0)
        return false;
    IGuiManager* gui = m_guiManager ? m_guiManager(0) : nullptr;
    if (!gui)
        return false;
    const bool backwards = (event.key.keysym.mod & KMOD_SHIFT) != 0;
    NativeTextControl* focus = NativeTextInput_GetFirstResponder();
    if (focus)
        return focus->isField() && gui->FocusNextTextField(focus, backwards);
    return gui->GuiEditHasFocus() && gui->FocusNextTextField(nullptr, backwards);
}

bool AppDelegate::PassKeysToGuiEdit(const SDL_Event& event) {
    if (event.type != SDL_TEXTINPUT && event.type != SDL_TEXTEDITING && event.type != SDL_KEYDOWN &&
        event.type != SDL_KEYUP)
        return false;
    IGuiManager* gui = m_guiManager ? m_guiManager(0) : nullptr;
    if (!gui || !gui->GuiEditHasFocus())
        return false;
    if (event.type == SDL_TEXTINPUT) {
        gui->InjectEditText(std::string(event.text.text, strnlen(event.text.text, sizeof(event.text.text))).c_str());
        return true;
    }
    if (event.type == SDL_TEXTEDITING)
        return true;  // the GUI's own boxes show no composition: only what it commits
    const bool down = event.type == SDL_KEYDOWN;
    const Uint16 mod = event.key.keysym.mod;
    const int modifiers = ModifiersOf(event);
    const SDL_Keycode key = event.key.keysym.sym;
    if (down && (mod & (KMOD_CTRL | KMOD_GUI)) != 0 &&
        (key == SDLK_c || key == SDLK_x || key == SDLK_v || key == SDLK_a)) {
        gui->InjectEditRequest(key == SDLK_c   ? IGuiManager::RequestCopy
                               : key == SDLK_x ? IGuiManager::RequestCut
                               : key == SDLK_v ? IGuiManager::RequestPaste
                                               : IGuiManager::RequestSelectAll);
        return true;
    }
    static const struct {
        SDL_Keycode sdl;
        IGuiManager::EditKey gui;
    } kKeys[] = {
        {SDLK_BACKSPACE, IGuiManager::KeyBackspace},
        {SDLK_DELETE, IGuiManager::KeyDelete},
        {SDLK_RETURN, IGuiManager::KeyReturn},
        {SDLK_KP_ENTER, IGuiManager::KeyKeypadEnter},
        {SDLK_TAB, IGuiManager::KeyTab},
        {SDLK_LEFT, IGuiManager::KeyLeft},
        {SDLK_RIGHT, IGuiManager::KeyRight},
        {SDLK_UP, IGuiManager::KeyUp},
        {SDLK_DOWN, IGuiManager::KeyDown},
        {SDLK_HOME, IGuiManager::KeyHome},
        {SDLK_END, IGuiManager::KeyEnd},
        {SDLK_PAGEUP, IGuiManager::KeyPageUp},
        {SDLK_PAGEDOWN, IGuiManager::KeyPageDown},
    };
    bool editKey = false;
    for (const auto& entry : kKeys)
        if (entry.sdl == key) {
            gui->InjectEditKey(entry.gui, down, modifiers);
            editKey = true;
        }
    if (!editKey)
        PassKeyToGui(event);
    // Every key belongs to the box while it has the keyboard.
    return true;
}

void AppDelegate::PassKeyToGui(const SDL_Event& event) {
    IGuiManager* gui = m_guiManager ? m_guiManager(0) : nullptr;
    const int scan = PcScanCodeOf(event.key.keysym.scancode);
    if (gui && scan)
        gui->InjectKey(scan, event.type == SDL_KEYDOWN, ModifiersOf(event));
}

int AppDelegate::Run(const ShellOptions& options) {
    if (!Launch(options))
        return 1;
    m_frameTimes.Launched();
    using Clock = std::chrono::steady_clock;
    const Clock::duration period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / kFramesPerSecond;
    Clock::time_point next = Clock::now();
    EndingWatch::StartStage("drawing the first frame");
    for (int frame = 0; m_options.frames < 0 || frame < m_options.frames; ++frame) {
        m_frameTimes.BeginFrame();
        const bool more = Tick();
        m_frameTimes.EndFrame();
        if (!more)
            break;
        if (frame == 0)
            EndingWatch::Started();
        // The loop keeps its own pace: swap intervals are not honoured everywhere.
        next += period;
        const Clock::time_point now = Clock::now();
        if (next < now)
            next = now;  // behind: start afresh rather than hurry
        else
            std::this_thread::sleep_until(next);
    }
    // The end keeps a signal's grace whatever ended the loop.
    if (!EndWithoutRequest()) {
        for (;;)
            pause();
    }
    // One line to compare runs by.
    std::printf("Frame times: %s\n", m_frameTimes.Summary().c_str());
    int result = 0;
    if (!m_options.screenshotPath.empty() && !WriteScreenshot(m_options.screenshotPath))
        result = 1;
    Terminate();
    return result;
}

bool AppDelegate::WriteScreenshot(const std::string& path) {
    if (!m_view || !m_view->MakeCurrent()) {
        std::printf("No picture to write to %s\n", path.c_str());
        return false;
    }
    std::string error;
    // The picture as the window shows it: opaque (the frame's copy to the view may carry the
    // scene's alpha along, which nothing shows).
    std::vector<uint8_t> pixels = m_view->ReadPixels();
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    if (!WritePng(path, m_view->Width(), m_view->Height(), pixels, &error)) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    return true;
}

bool AppDelegate::LockDocuments() {
    const std::string& documents = m_options.documentsDirectory;
    // What the client may not write in the directory is said once, here, for all its files.
    std::string reason;
    const std::vector<std::string> unwritable = clientfiles::UnwritableClientFiles(documents, &reason);
    if (!unwritable.empty()) {
        std::string names;
        for (size_t i = 0; i < unwritable.size(); ++i)
            names += (i == 0 ? "" : i + 1 == unwritable.size() ? " and " : ", ") + unwritable[i];
        std::printf("The client cannot write %s in the documents directory %s (%s): it runs without them\n",
                    names.c_str(), documents.c_str(), reason.c_str());
        std::fflush(stdout);
    }
    // The lock is taken on the directory itself: a file in it could be replaced by a folder or a
    // link under its name, and two clients would then each hold a lock of its own. A directory
    // opened for reading takes the lock on a read-only disk too. A client that cannot hold it does
    // not run: two on one directory undo each other's patch installs.
    const int directory = open(documents.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0 && flock(directory, LOCK_EX | LOCK_NB) == 0) {
        m_documentsLock = directory;
        return true;
    }
    const int error = errno;
    if (directory >= 0)
        close(directory);
    if (directory >= 0 && error == EWOULDBLOCK)
        std::printf("Another client is running with the documents directory %s: start this one with "
                    "--documents and another directory\n",
                    documents.c_str());
    else
        std::printf("The documents directory %s cannot be locked against a second client (%s): start the client "
                    "with --documents and a directory it can lock\n",
                    documents.c_str(), std::strerror(error));
    std::fflush(stdout);
    return false;
}

void AppDelegate::UnlockDocuments() {
    if (m_documentsLock >= 0)
        close(m_documentsLock);
    m_documentsLock = -1;
}

void AppDelegate::Terminate() {
    if (!m_launched)
        return;
    EndingWatch::ProcessStage("stopping the device services");
    StopDeviceServices();
    if (m_view)
        m_view->MakeCurrent();
    EndingWatch::ProcessStage("unloading the view");
    m_viewController->viewDidUnload();
    applicationWillTerminate();
    EndingWatch::ProcessStage("closing the game and the GUI");
    if (m_messageBoxInstalled) {
        SetMessageBoxHandler(reinterpret_cast<MessageBoxHandler>(m_previousMessageBox));
        g_messageBoxWindow.store(nullptr);
        m_messageBoxInstalled = false;
    }
    m_viewController.reset();
    EndingWatch::ProcessStage("closing the GL view");
    m_view.reset();
    m_fingers.clear();
    m_textDrag = nullptr;
    EndingWatch::ProcessStage("shutting SDL down");
    if (m_eventsStarted) {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        m_eventsStarted = false;
    }
    // SDL was started for the shell: shut it down whole (its desktop-bus link included).
    if (m_ownsSdl && SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
    m_ownsSdl = false;
    m_launched = false;
    UnlockDocuments();
}

void AppDelegate::applicationDidBecomeActive() {
    m_active = true;
    if (m_gameManager) {
        if (IGameManager* game = m_gameManager(1))
            game->OnBecomeActive(0);
    }
    Print("applicationDidBecomeActive");
}

void AppDelegate::applicationWillResignActive() {
    m_active = false;
    Print("applicationWillResignActive");
}

void AppDelegate::applicationDidEnterBackground() {
    m_background = true;
    m_backgroundTurns = 1;  // the next frame waits a second
    Print("applicationDidEnterBackground");
}

void AppDelegate::applicationWillEnterForeground() {
    m_background = false;
    Print("applicationWillEnterForeground");
}

void AppDelegate::applicationWillTerminate() {
    Print("applicationWillTerminate");
}

bool AppDelegate::handleOpenURL(const char* url) {
    if (url && m_gameManager) {
        if (IGameManager* game = m_gameManager(1))
            game->HandleOpenURL(url);
    }
    return true;
}

void AppDelegate::didReceiveMemoryWarning() {
    if (m_viewController)
        m_viewController->didReceiveMemoryWarning();
}

bool AppDelegate::WindowToPixels(float x, float y, float* px, float* py) const {
    if (m_view)
        return m_view->WindowToDrawable(x, y, px, py);
    *px = x;
    *py = y;
    return true;
}

void AppDelegate::ToggleFullScreen() {
    if (!m_view || !m_view->IsWindowed())
        return;
    const bool on = !m_view->IsFullScreen();
    if (!m_view->SetFullScreen(on))
        std::printf("The window cannot %s: %s\n", on ? "go full screen" : "leave full screen", SDL_GetError());
}

NativeTextControl* AppDelegate::TextControlAt(float px, float py, float* localX) const {
    // Native controls lie over the view and take the presses that land on them; their frames are
    // in points, half the pixels on a phone.
    const float toPoints = GetUserInterfaceIdiom() == 0 ? 0.5f : 1.0f;
    const float x = px * toPoints, y = py * toPoints;
    for (NativeTextControl* control : NativeTextInput_GetControls()) {
        const NativeTextRect& frame = control->frame();
        if (x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height) {
            *localX = x - frame.x;
            return control;
        }
    }
    return nullptr;
}

bool AppDelegate::FocusTextControlAt(float px, float py, int clicks) {
    float x = 0.0f;
    NativeTextControl* control = TextControlAt(px, py, &x);
    if (!control)
        return false;
    const bool extend = control->isFirstResponder() && (SDL_GetModState() & KMOD_SHIFT) != 0;
    if (clicks == 2 && control->isFirstResponder()) {
        // The second press of a double click selects the word under the pointer.
        NativeTextInput_SelectWordAt(control, x);
        return true;
    }
    if (!control->isFirstResponder())
        NativeTextInput_BecomeFirstResponder(control);
    // The press puts the caret where it lands; Shift or a drag selects from there.
    if (control->isFirstResponder()) {
        NativeTextInput_PressAt(control, x, extend);
        m_textDrag = control;
    }
    return true;
}

void AppDelegate::PasteSelectionAt(float px, float py) {
    // As on any X desktop: the middle button pastes the primary selection where it is pressed.
    float x = 0.0f;
    NativeTextControl* control = TextControlAt(px, py, &x);
    if (!control) {
        IGuiManager* gui = m_guiManager ? m_guiManager(0) : nullptr;
        if (!gui)
            return;
        std::string text;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        if (SDL_HasPrimarySelectionText())
            if (char* primary = SDL_GetPrimarySelectionText()) {
                text = primary;
                SDL_free(primary);
            }
#endif
        gui->PastePrimaryAt(px, py, text.c_str());
        return;
    }
    if (!control->isFirstResponder())
        NativeTextInput_BecomeFirstResponder(control);
    if (!control->isFirstResponder())
        return;
    NativeTextInput_PressAt(control, x, false);
    NativeTextInput_PastePrimary(control);
}

void AppDelegate::PointerAt(float x, float y) {
    // Without a press the pointer only hovers: the GUI shows what lies under it.
    if (!m_viewController || m_fingers.count(kMouseFinger) || m_textDrag)
        return;
    float px = 0.0f, py = 0.0f;
    if (WindowToPixels(x, y, &px, &py))
        m_viewController->pointerHovered(px, py);
    else
        m_viewController->pointerLeft();
}

void AppDelegate::FingerBegan(int64_t id, float px, float py, int clicks) {
    if (!m_viewController || m_fingers.count(id))
        return;
    if (FocusTextControlAt(px, py, clicks)) {
        if (id != kMouseFinger)
            m_textDrag = nullptr;  // a touch only places the caret
        return;
    }
    m_fingers[id] = FingerState{px, py};
    Touch touch = TouchFrom(px, py, px, py);
    m_viewController->touchesBegan(&touch, 1);
}

void AppDelegate::DragInTextControl(float px) {
    // The control may have gone (or lost the focus) since the press.
    NativeTextControl* focus = NativeTextInput_GetFirstResponder();
    if (!m_textDrag || focus != m_textDrag)
        return;
    const float toPoints = GetUserInterfaceIdiom() == 0 ? 0.5f : 1.0f;
    NativeTextInput_PressAt(focus, px * toPoints - focus->frame().x, true);
}

void AppDelegate::FingerMoved(int64_t id, float px, float py) {
    auto it = m_fingers.find(id);
    if (!m_viewController || it == m_fingers.end())
        return;
    Touch touch = TouchFrom(it->second.x, it->second.y, px, py);
    it->second = FingerState{px, py};
    m_viewController->touchesMoved(&touch, 1);
}

void AppDelegate::FingerEnded(int64_t id, float px, float py) {
    auto it = m_fingers.find(id);
    if (!m_viewController || it == m_fingers.end())
        return;
    Touch touch = TouchFrom(it->second.x, it->second.y, px, py);
    m_fingers.erase(it);
    m_viewController->touchesEnded(&touch, 1);
}

void AppDelegate::CancelFingers() {
    if (m_fingers.empty() || !m_viewController)
        return;
    m_fingers.clear();
    m_viewController->touchesCancelled();
}

void AppDelegate::HandleEvent(const SDL_Event& event) {
    if (!m_launched)
        return;
    // F11 or Alt+Return switch full screen, whoever has the keyboard.
    if (event.type == SDL_KEYDOWN && !event.key.repeat &&
        (event.key.keysym.sym == SDLK_F11 ||
         ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
          (event.key.keysym.mod & KMOD_ALT) != 0))) {
        ToggleFullScreen();
        return;
    }
    if (TabAcrossFields(event))
        return;
    // While a native text control has the focus, the keyboard belongs to it; while an edit box
    // of the GUI's own has it, to that box.
    if (NativeTextInput_HandleEvent(&event) || PassKeysToGuiEdit(event))
        return;
    float px = 0.0f, py = 0.0f;
    switch (event.type) {
    case SDL_QUIT:
        m_quit = true;
        break;
    case SDL_APP_LOWMEMORY:
        didReceiveMemoryWarning();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // No field has the keyboard: the key goes to the GUI's active window.
        PassKeyToGui(event);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // A press on the bars beside the picture is on nothing.
        if (event.button.which != SDL_TOUCH_MOUSEID &&
            WindowToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y), &px, &py)) {
            if (event.button.button == SDL_BUTTON_LEFT)
                FingerBegan(kMouseFinger, px, py, event.button.clicks);
            else if (event.button.button == SDL_BUTTON_MIDDLE)
                PasteSelectionAt(px, py);
        }
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
            WindowToPixels(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y), &px, &py);
            if (m_textDrag)
                DragInTextControl(px);
            else if (m_fingers.count(kMouseFinger))
                FingerMoved(kMouseFinger, px, py);
            else
                PointerAt(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT) {
            WindowToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y), &px, &py);
            if (m_textDrag) {
                DragInTextControl(px);
                m_textDrag = nullptr;
            }
            FingerEnded(kMouseFinger, px, py);
            // The pointer stays where the button came up: it hovers there again.
            PointerAt(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        }
        break;
    case SDL_MOUSEWHEEL:
        // The wheel turns where the pointer is; over the bars beside the picture it turns nothing.
        if (event.wheel.which != SDL_TOUCH_MOUSEID && m_viewController &&
            WindowToPixels(static_cast<float>(event.wheel.mouseX), static_cast<float>(event.wheel.mouseY), &px, &py)) {
            // The GUI's wheel has one axis: a sideways tilt turns nothing.
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            const float steps = event.wheel.preciseY * flip;
            if (steps != 0.0f)
                m_viewController->mouseWheel(px, py, steps);
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        if (event.tfinger.touchId != SDL_MOUSE_TOUCHID) {
            // Touch positions are normalised to the window.
            int windowWidth = m_options.width, windowHeight = m_options.height;
            if (m_view && m_view->Window())
                SDL_GetWindowSize(m_view->Window(), &windowWidth, &windowHeight);
            const bool onPicture =
                WindowToPixels(event.tfinger.x * windowWidth, event.tfinger.y * windowHeight, &px, &py);
            // Finger ids are kept apart from the mouse's own id.
            const int64_t id = event.tfinger.fingerId < 0 ? event.tfinger.fingerId - 1 : event.tfinger.fingerId;
            if (event.type == SDL_FINGERDOWN) {
                if (onPicture)
                    FingerBegan(id, px, py);
            } else if (event.type == SDL_FINGERMOTION) {
                FingerMoved(id, px, py);
            } else {
                FingerEnded(id, px, py);
            }
        }
        break;
    case SDL_WINDOWEVENT:
        // Another window's (a message box's, as it went) says nothing of the game's window.
        if (m_view && m_view->Window() && WindowIdOf(event) != SDL_GetWindowID(m_view->Window()))
            break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (!m_active)
                applicationDidBecomeActive();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            if (m_viewController && !m_fingers.count(kMouseFinger))
                m_viewController->pointerLeft();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Presses held when the window loses the focus never see their release.
            CancelFingers();
            m_textDrag = nullptr;
            if (m_active)
                applicationWillResignActive();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (!m_background) {
                if (m_active)
                    applicationWillResignActive();
                applicationDidEnterBackground();
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            if (m_background)
                applicationWillEnterForeground();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            m_quit = true;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace platform
