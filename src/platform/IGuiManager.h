#pragma once
// What the application shell uses of the GUI: the GUI manager's map from a native text control
// to the edit box that owns it, its focus edit box, the callbacks of the edit box that the
// shell forwards the native controls' events to, and the keyboard of the GUI's own edit boxes.
// The GUI implements this interface; the shell finds it through an accessor shaped like the GUI
// manager's own.
namespace platform {

class NativeTextControl;

class IGuiManager {
public:
    // A GUI text edit box (the GUI's CEditboxText); opaque to the shell.
    struct EditBox;

    virtual ~IGuiManager() = default;

    // The edit box that owns `control` in the text-view map; null when the control is missing from
    // the map or mapped to no box.
    virtual EditBox* FindEditBox(NativeTextControl* control) = 0;
    // The focus edit box, or null.
    virtual EditBox* GetFocusExitBox() = 0;
    // The native control the box holds (null once it removed it).
    virtual NativeTextControl* GetNativeControl(EditBox* box) = 0;

    // The edit box's callbacks.
    // Makes the box the focus edit box.
    virtual void onTextFieldBeginEditing(EditBox* box) = 0;
    // Clears the focus edit box.
    virtual void onTextFieldShouldEndEditing(EditBox* box) = 0;
    virtual void onTextFieldEndEditing(EditBox* box) = 0;
    // Ends editing of this box and moves the focus to the linked box's control, if any.
    virtual void onTextFieldReturn(EditBox* box) = 0;
    // Fires the box's text-changed event.
    virtual void onTextFieldTextChanged(EditBox* box) = 0;

    // The GUI's own edit boxes (drawn and edited by the GUI itself, with no native control).
    // The keys the shell passes on to them.
    enum EditKey {
        KeyBackspace,
        KeyDelete,
        KeyReturn,
        KeyKeypadEnter,
        KeyTab,
        KeyLeft,
        KeyRight,
        KeyUp,
        KeyDown,
        KeyHome,
        KeyEnd,
        KeyPageUp,
        KeyPageDown,
    };
    // Modifier keys held with a key (bits).
    enum EditModifier { ModifierShift = 1, ModifierControl = 2, ModifierAlt = 4 };
    // Requests of the clipboard keys and of Ctrl+A (select all).
    enum EditRequest { RequestCopy, RequestCut, RequestPaste, RequestSelectAll };

    // Whether one of them has the keyboard focus (shown on the screen): the keyboard is then its.
    virtual bool GuiEditHasFocus() = 0;
    // Typed text (UTF-8) for the focused box.
    virtual void InjectEditText(const char* utf8) = 0;
    // A key pressed (a repeat too) or released, with the modifiers held.
    virtual void InjectEditKey(EditKey key, bool down, int modifiers) = 0;
    virtual void InjectEditRequest(EditRequest request) = 0;
    // Any other key pressed (a repeat too) or released, by its PC scan code (KeyScanCodes.h), with
    // the modifiers held: every key reaches the GUI's windows as a key press and release, whether or
    // not one of its edit boxes has the keyboard (a native field that has it keeps its keys).
    virtual void InjectKey(int scanCode, bool down, int modifiers) {
        (void)scanCode;
        (void)down;
        (void)modifiers;
    }
    // The middle button pressed at (x, y) (drawable pixels) over none of the native controls:
    // when a single-line edit box of the GUI's own lies there, it takes the keyboard, the caret
    // goes where the press is and `utf8` (the primary selection) is typed in, line breaks and
    // tabs as spaces. False when no such box is there.
    virtual bool PastePrimaryAt(float x, float y, const char* utf8) {
        (void)x;
        (void)y;
        (void)utf8;
        return false;
    }
    // Tab in a single-line text field: the keyboard goes to the next text field of the GUI (the
    // previous one with `backwards`), its native-control fields and its own edit boxes in one order.
    // `from` is the native control that has the focus, or null for the GUI's own edit box that
    // has it. False when the GUI has no other field for it (the shell's own order then stands).
    virtual bool FocusNextTextField(NativeTextControl* from, bool backwards) {
        (void)from;
        (void)backwards;
        return false;
    }
};

// The GUI manager accessor (create flag 1 = create when missing); null when there is none.
typedef IGuiManager* (*GuiManagerAccessor)(int create);

}  // namespace platform
