#pragma once
// The application shell: builds the view (an SDL window with an OpenGL ES 2.0 context, or a
// headless EGL view), the view controller and the frame loop at 30 frames per second, and turns
// SDL's events into the controller's touches, text input, activation and quit. Everything runs on
// the calling (main) thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/FrameTimes.h"
#include "platform/IGameManager.h"
#include "platform/IGuiManager.h"

union SDL_Event;

namespace platform {

class GLView;
class NativeTextControl;
class ViewController;

// What the shell runs with; the command line reads into it (CommandLine.h: ShellCommandOptions).
struct ShellOptions {
    // Read-only application data (the bundle) and writable data (the documents directory).
    std::string bundleDirectory;
    std::string documentsDirectory;
    // The drawable's size in pixels (the window opens at the same size; resized, it shows the
    // picture with its aspect kept).
    int width = 1136;
    int height = 640;
    // The window starts full screen (F11 or Alt+Return switches at any time).
    bool fullScreen = false;
    // No window: an off-screen view on Mesa's surfaceless EGL platform, no events.
    bool headless = false;
    // Turns of the frame loop to run (a frame skipped under a message box counts too); below 0 the
    // loop runs until the application is asked to quit.
    int frames = -1;
    // When not empty, the last frame is written there as a PNG when the loop ends.
    std::string screenshotPath;
    // The application's name (the notifications' sender and title).
    std::string title = "Tank";
    // The window's title; empty: `title`.
    std::string windowTitle;
    // Called once as the window and GL start, when other threads may run (the client begins
    // opening its sound device there); may be empty.
    std::function<void()> startBesideWindow;
};

class AppDelegate {
public:
    static const int kFramesPerSecond = 30;

    AppDelegate(GameManagerAccessor gameManager, GuiManagerAccessor guiManager);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Launch, the paced frame loop, termination. Returns the process exit code: 0, or 1 when the
    // application could not start or the screenshot could not be written.
    int Run(const ShellOptions& options);

    // The steps of Run, for hosts and tests that drive the loop themselves.
    // Launch: directories, view, controller (view loaded), activation. False when another client
    // uses the same documents directory (a lock file in it) or when SDL's events cannot start
    // (windowed), or when a window is asked for and no display can be reached. A view that cannot
    // be made otherwise is logged, and the shell goes on.
    bool Launch(const ShellOptions& options);
    // One turn of the loop without pacing: pending events, then one frame shown in the window.
    // Returns false once the application was asked to quit.
    bool Tick();
    // Writes the view's current picture to a PNG file.
    bool WriteScreenshot(const std::string& path);
    // Unloads the view, prints the termination and releases the window.
    void Terminate();

    // Handles one SDL event (windowed events arrive here from Tick; tests feed synthetic ones).
    void HandleEvent(const SDL_Event& event);

    // The application life-cycle messages the shell sends as the window and the system change.
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    // An opened URL (UTF-8) goes to the game manager's platform bridge. Returns true.
    bool handleOpenURL(const char* url);
    // The memory warning: from the device services' memory monitor (once per pressure episode)
    // and SDL's low-memory event.
    void didReceiveMemoryWarning();

    void RequestQuit() { m_quit = true; }
    bool QuitRequested() const { return m_quit; }

    ViewController* viewController() const { return m_viewController.get(); }
    GLView* view() const { return m_view.get(); }

private:
    // Window coordinates of the event to drawable pixels, clamped to the picture; false when the
    // position lies on the bars beside the picture.
    bool WindowToPixels(float x, float y, float* px, float* py) const;
    // Tab (Shift+Tab backwards) in a single-line field: the GUI moves the keyboard along its one
    // order of native-control fields and its own edit boxes. True when it did.
    bool TabAcrossFields(const SDL_Event& event);
    // Switches the window between full screen and windowed.
    void ToggleFullScreen();
    // The native text control under (px, py) pixels, with the x in points from its left edge.
    NativeTextControl* TextControlAt(float px, float py, float* localX) const;
    // True when a press at (px, py) pixels lands on a native text control, which then takes the
    // focus (the press does not reach the game); the second press of a double click (`clicks` 2)
    // on the focused control selects the word there.
    bool FocusTextControlAt(float px, float py, int clicks);
    // Passes a keyboard event on to the GUI's edit box that has the keyboard (typed text, editing
    // keys, the clipboard keys); false (nothing done) when none has it or the event is no key's.
    bool PassKeysToGuiEdit(const SDL_Event& event);
    // Passes a key press or release to the GUI by its scan code (a key the PC keyboard lacks is
    // dropped).
    void PassKeyToGui(const SDL_Event& event);
    // The middle button over a native text control: focus, caret there, the primary selection pasted.
    void PasteSelectionAt(float px, float py);
    // The mouse moved to (x, y) window coordinates with no button held: a hover in the picture,
    // or the pointer leaving it over the bars.
    void PointerAt(float x, float y);
    // Takes the documents directory's lock file; false (with a message naming the directory) when
    // another client holds it.
    bool LockDocuments();
    void UnlockDocuments();
    // Undoes what a launch that cannot go on did so far: the view, SDL, the directories, the lock.
    void Unlaunch();
    // The mouse, pressed on the focused text control, selects as it moves.
    void DragInTextControl(float px);
    void FingerBegan(int64_t id, float px, float py, int clicks = 1);
    void FingerMoved(int64_t id, float px, float py);
    void FingerEnded(int64_t id, float px, float py);
    void CancelFingers();

    GameManagerAccessor m_gameManager;
    GuiManagerAccessor m_guiManager;
    ShellOptions m_options;
    // From the delegate's making: the first frame's time counts the launch.
    FrameTimes m_frameTimes;
    std::unique_ptr<GLView> m_view;
    std::unique_ptr<ViewController> m_viewController;
    bool m_launched = false;
    bool m_eventsStarted = false;
    bool m_ownsSdl = false;
    bool m_active = false;
    bool m_background = false;
    unsigned m_backgroundTurns = 0;
    bool m_quit = false;
    bool m_messageBoxInstalled = false;
    void* m_previousMessageBox = nullptr;
    // Fingers down (the mouse is finger -1) and their last positions in pixels.
    struct FingerState {
        float x = 0.0f;
        float y = 0.0f;
    };
    std::map<int64_t, FingerState> m_fingers;
    // The text control the left button was pressed on, while it is held.
    NativeTextControl* m_textDrag = nullptr;
    int m_documentsLock = -1;
};

}  // namespace platform
