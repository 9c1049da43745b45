#pragma once
// What a window's changes mean to the rich text, which stands above the windows (gui/richtext/): the
// rich text gives these hooks as it is installed and takes them back as it goes, and the windows'
// additions call them as the window changes (a hook not given does nothing). Main thread only.
namespace CEGUI {

class Window;

struct WindowTextHooks {
    // The window's DisabledTextAlphaMod or DisabledTextColourMod changed: its text is parsed anew
    // with them (RichTextWindows.h).
    void (*textSwitchesChanged)(Window* window) = nullptr;
    // The hyperlinks' part (HyperLinkManager.h): the window was marked for a full refresh, its
    // drawing begins or ends, its destruction starts.
    void (*markedForRefresh)(const Window* window) = nullptr;
    void (*drawingStarted)(const Window* window) = nullptr;
    void (*drawingEnded)(const Window* window) = nullptr;
    void (*destructionStarted)(const Window* window) = nullptr;
};

// The hooks in force.
inline WindowTextHooks& GetWindowTextHooks() {
    static WindowTextHooks hooks;
    return hooks;
}

}  // namespace CEGUI
