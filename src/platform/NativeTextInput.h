#pragma once
// Native text input over the GUI's edit boxes: the functions through which an edit box creates,
// keeps in step and removes the text control laid over it, the common vertical shift of all
// controls while the keyboard would cover the edited box, and the feed of SDL text events into
// the control that has the focus.
//
// Positions and sizes passed in are integers in pixels of the GL drawable; on a phone-sized
// device (user-interface idiom 0, DeviceServices.h) each is halved (truncating) to points, then
// multiplied by the scale (the GUI passes 1.0). Everything here runs on the main thread.
//
// Text input (SDL_StartTextInput) is on only while a control is first responder, or while an edit
// box the GUI edits itself has the keyboard (NativeTextInput_SetGuiEditing).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MyUITextField.h"
#include "platform/NativeTextControl.h"
#include "platform/NativeTextDelegate.h"

union SDL_Event;

// The creation record the edit box fills.
struct NativeTextInputTraits {
    int32_t textAlignment = 0;  // 0 left, 1 centre, 2 right
    int32_t keyboardType = 0;   // 0 default, 1 ASCII capable, 7 e-mail address
    int32_t returnKeyType = 0;
    char placeholder[256] = {};  // zero-terminated
    uint8_t secureTextEntry = 0;
    int32_t maxCharacters = -1;  // -1 = none
    uint8_t multiLine = 0;
    int32_t fontSize = -1;  // -1 = two thirds of the control's height
};

// Creates a control over the given rectangle: a MyUITextField, or a NativeTextView when the
// traits ask for multi-line. The view controller becomes its delegate. Null without a view
// controller. `text` and `placeholder` are UTF-8 or null.
platform::NativeTextControl* NativeTextInput_Create(platform::NativeTextDelegate* viewController, int x, int y,
                                                    int width, int height, const NativeTextInputTraits* traits,
                                                    const char* text, float scale, const char* placeholder);
// Removes and frees the control (taking the focus from it first); returns the number of
// controls removed (0 for null or an unknown control). The first argument is not used.
int NativeTextInput_Remove(void* unused, platform::NativeTextControl* control);

// The text decoded into `buffer` of `size` elements: at most size - 1 code points, each above
// U+FFFF as '?' (said once on standard output), always terminated. Returns the number of code points; 0 for a null control, a
// null buffer or size <= 0.
int NativeTextInput_GetText(platform::NativeTextControl* control, wchar_t* buffer, int size);
// The text as UTF-8 into `out` (left unchanged for a null control); returns its length in bytes.
int NativeTextInput_GetTextString(platform::NativeTextControl* control, std::string& out);
void NativeTextInput_SetText(platform::NativeTextControl* control, const char* text);
void NativeTextInput_SetTextN(platform::NativeTextControl* control, const char* text, int unusedLength);
void NativeTextInput_SetFrame(platform::NativeTextControl* control, int x, int y, int width, int height, float scale);
void NativeTextInput_SetSecure(platform::NativeTextControl* control, bool secure);
void NativeTextInput_SetKeyboardType(platform::NativeTextControl* control, int type);
// Single-line fields only; null gives the empty text.
void NativeTextInput_SetPlaceholder(platform::NativeTextControl* control, const char* text);
// A field's character limit (MyUITextField::maxCharacterSize, weighed as typing is); below 1 none.
void NativeTextInput_SetCharacterLimit(platform::NativeTextControl* control, int limit);
void NativeTextInput_SetTextColor(platform::NativeTextControl* control, float r, float g, float b, float a);
// Single-line fields only.
void NativeTextInput_SetPlaceholderColor(platform::NativeTextControl* control, float r, float g, float b, float a);
void NativeTextInput_SetTextAlignment(platform::NativeTextControl* control, int alignment);
// Focus. A field asks its delegate before it begins and before it ends editing; the control that
// had the focus resigns first. Return whether the control has (resp. no longer has) the focus.
bool NativeTextInput_BecomeFirstResponder(platform::NativeTextControl* control);
bool NativeTextInput_ResignFirstResponder(platform::NativeTextControl* control);
// Moves every control vertically by `shift` pixels, undoing the previous shift first; 0 puts
// them back. Controls created or framed while a shift is active are shifted as well.
void NativeTextInput_ShiftAll(float shift);

// --- The Linux side: event feed, queries, test hooks ---

// Feeds one SDL event to the control that has the focus, as a desktop text field takes them:
// SDL_TEXTINPUT types text over the selection (text comes as Unicode from whatever layout or
// input method), SDL_TEXTEDITING updates the input method's composition; Backspace and Delete
// delete the selection or the character before / after the caret; Left, Right, Home and End
// (Up and Down as Home and End) move the caret, with Shift extending the selection; Ctrl+A
// selects everything, Ctrl+C / Ctrl+X / Ctrl+V copy, cut and paste through the system clipboard
// (a selection made by keys is offered as the X primary selection, never a secure field's);
// Tab (Shift+Tab) moves the focus to the next (previous) field; Return / keypad Enter ends the
// line. Returns true when the event was taken: every text and key event is taken while a control
// has the focus (the keyboard then belongs to it); nothing is taken without a focus.
bool NativeTextInput_HandleEvent(const SDL_Event* event);

// The typing operations behind the event feed. Each goes through the delegate's checks and, for
// a field, sends the editing-changed action after a change. Return whether the text changed.
bool NativeTextInput_TypeText(platform::NativeTextControl* control, const char* utf8);
bool NativeTextInput_DeleteBackward(platform::NativeTextControl* control);
bool NativeTextInput_DeleteForward(platform::NativeTextControl* control);
// The selection to the clipboard (never from a secure field); `cut` deletes it as well. False
// when nothing was copied.
bool NativeTextInput_Copy(platform::NativeTextControl* control, bool cut);
// The clipboard's text typed over the selection, through the same filters and limits as typing:
// in a single-line field each line break and tab becomes a space.
bool NativeTextInput_Paste(platform::NativeTextControl* control);
// The same with the X primary selection (what was selected last, here or in another program): the
// middle click's paste.
bool NativeTextInput_PastePrimary(platform::NativeTextControl* control);
// A press (or, with `extend`, a drag) at x in points over the control: the caret goes to the
// nearest character boundary there. A selection made so is offered as the X primary selection.
void NativeTextInput_PressAt(platform::NativeTextControl* control, float x, bool extend);
// A double click at x in points over the control selects the word there (a run of letters and
// digits, of spaces, or of other signs; a secure field's whole text), offered as the X primary
// selection unless the field is secure.
void NativeTextInput_SelectWordAt(platform::NativeTextControl* control, float x);
// How many presses the controls took so far (presses, drag steps, double clicks): the GUI, which
// never sees them, starts its run of clicks anew after one.
unsigned NativeTextInput_GetPressCount();
// Return in a field asks textFieldShouldReturn; in a view it types a line break.
void NativeTextInput_Return(platform::NativeTextControl* control);
void NativeTextInput_SetMarkedText(platform::NativeTextControl* control, const char* utf8);

platform::NativeTextControl* NativeTextInput_GetFirstResponder();
// The live controls, fields first, each set in creation order.
std::vector<platform::NativeTextControl*> NativeTextInput_GetControls();
bool NativeTextInput_IsField(platform::NativeTextControl* control);
// Whether the control exists (made and not yet removed).
bool NativeTextInput_IsLive(platform::NativeTextControl* control);
float NativeTextInput_GetActiveShift();
// Removes every control, clears the shift and forgets the GUI's own editing (shutdown and tests).
void NativeTextInput_RemoveAll();

// The system clipboard and the X primary selection as text (UTF-8), for the GUI's own edit boxes.
// Whether they can be reached: SDL's video part runs. Without it reading gives nothing and
// setting does nothing.
bool NativeTextInput_HasSystemClipboard();
std::string NativeTextInput_GetClipboardText();
void NativeTextInput_SetClipboardText(const std::string& text);
void NativeTextInput_SetPrimarySelectionText(const std::string& text);

// Whether an edit box of the GUI's own (no native control) has the keyboard: the system's text
// input is then on while no control has the focus, and off again once none has.
void NativeTextInput_SetGuiEditing(bool editing);

// What switches the system's text input on (with the focused control's frame) and off. The
// default calls SDL_StartTextInput / SDL_SetTextInputRect / SDL_StopTextInput once SDL's video
// is up. An empty function restores the default.
using NativeTextInputSwitch = std::function<void(bool on, const platform::NativeTextRect* frame)>;
void NativeTextInput_SetTextInputSwitch(NativeTextInputSwitch fn);
