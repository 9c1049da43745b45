#pragma once
// The keyboard of the GUI's own edit boxes (Editbox and MultiLineEditbox, and the edit boxes of
// combo boxes and spinners): the application shell hands them the keys while one has the input
// focus, and they take them through the library's own input path (characters, key presses with
// the modifiers held, the copy, cut and paste requests). The library's clipboard is the system's:
// what a box copies reaches other programs, and a paste takes what they copied. A selection made
// in a box that is not masked is offered as the X primary selection.
//
// Only one text field has the keyboard at a time: a native text control taking the focus takes it
// from the GUI's edit box, and an edit box of the GUI taking the focus takes it from the native
// control.
#include "platform/IGuiManager.h"

#include <CEGUI/Vector.h>

#include <functional>
#include <memory>

namespace CEGUI {

class GUIContext;
class Window;

class GuiEditKeyboard {
public:
    // Installs the system clipboard and the focus and selection watches; the GUI system must run.
    GuiEditKeyboard();
    ~GuiEditKeyboard();
    GuiEditKeyboard(const GuiEditKeyboard&) = delete;
    GuiEditKeyboard& operator=(const GuiEditKeyboard&) = delete;

    // The edit box of the context that has the input focus and is shown, or null.
    static Window* FocusedBox(GUIContext& context);
    // UTF-8 text typed into the focused box, a character at a time; control characters are left out.
    static void InjectText(GUIContext& context, const char* utf8);
    // A key with the modifiers held (IGuiManager::EditModifier bits): the library's modifier state
    // is brought in line with them first (a modifier may have changed while another field had the
    // keyboard).
    static void InjectKey(GUIContext& context, platform::IGuiManager::EditKey key, bool down, int modifiers);
    // Any key by its PC scan code (the library's Key::Scan), for the window that has the input focus
    // (an edit box or any other: a script's KeyDown handler sees Escape, the F-keys, letters), with
    // the modifiers held; a modifier key itself is passed as it is.
    static void InjectScanCode(GUIContext& context, int scanCode, bool down, int modifiers);
    static void InjectRequest(GUIContext& context, platform::IGuiManager::EditRequest request);
    // Moves the keyboard from the text field `from` to the next one (the previous one with
    // `backwards`) of the context's shown and enabled fields in the windows' order (depth first,
    // children in order): the client's edit boxes that hold a native control and the library's
    // single-line edit boxes that are not read only (combo boxes' and spinners' too). A native
    // field becomes the first responder; an edit box is activated with the caret at its end.
    // False when `from` is none of them or is the only one. A stock single-line box that has the
    // focus takes the Tab first, as CEGUI 0.7.1's fired "TextAccepted" on it; then the focus moves on
    // unless a handler moved it. True then, moved or not: the box had the Tab.
    static bool FocusNextField(GUIContext& context, Window* from, bool backwards);
    // The middle button at `point`: a shown, enabled single-line edit box of the library's there
    // that is not read only takes the keyboard, its caret goes to the press and `utf8` is typed in
    // (line breaks and tabs as spaces). False when there is none.
    static bool PasteAt(GUIContext& context, const Vector2f& point, const char* utf8);
    // A native text control takes the focus: the GUI's edit box that has it lets it go.
    static void ReleaseFocus(GUIContext& context);
    // Makes a press for the GUI (`press` injects it). When native text controls took presses
    // since the GUI's last one, the library's run of clicks starts anew: it never saw those
    // presses, and would take this one for a double click on the window it saw pressed last.
    static void Press(GUIContext& context, const std::function<void()>& press);

private:
    // FocusNextField without the box's Tab.
    static bool FocusNextFieldFrom(GUIContext& context, Window* from, bool backwards);

    class SystemClipboard;
    struct Impl;
    std::unique_ptr<Impl> d_impl;
};

}  // namespace CEGUI
