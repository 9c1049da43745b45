/*
 * Owns the live text controls and turns the GUI's calls and SDL's text and key events into edits.
 * Callers hold plain pointers; Find matches them against the registry and returns an owning
 * pointer for the length of a call, since a delegate may remove controls while it runs. Typing,
 * pasting, cutting and deleting all end in Replace, which asks the delegate before it changes the
 * text, while text set by the program goes straight in. At most one control is the first
 * responder, and key events act on that one. The registry is shared without locks, so calls belong
 * on the main thread.
 */
#include "platform/NativeTextInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/DeviceServices.h"

namespace platform {

// Reaches the controls' focus and lifetime state, which only this file changes.
struct NativeTextInputAccess {
    static void SetFirstResponder(NativeTextControl& c, bool on) { c.m_firstResponder = on; }
    static void SetRemoved(NativeTextControl& c) { c.m_removed = true; }
    static bool Removed(const NativeTextControl& c) { return c.m_removed; }
    static std::string& Text(NativeTextControl& c) { return c.m_text; }
    static std::string& MarkedText(NativeTextControl& c) { return c.m_markedText; }
    static void SetRefused(NativeTextControl& c, bool refused) { c.m_refused = refused; }
};

}  // namespace platform

using platform::MyUITextField;
using platform::NativeTextControl;
using platform::NativeTextInputAccess;
using platform::NativeTextRange;
using platform::NativeTextRect;
using platform::NativeTextView;
namespace nativetext = platform::nativetext;

namespace {

using ControlPtr = std::shared_ptr<NativeTextControl>;

// The two sets, the common shift and the focus. Main thread only, like the controls.
struct Registry {
    // Kept in creation order, which is also the order Tab walks through. These pointers are what
    // keeps a control alive between calls.
    std::vector<ControlPtr> fields;
    std::vector<ControlPtr> views;
    // In points, and already contained in each stored frame. Code that sets a new frame must add
    // it, or the next ShiftAll would subtract a shift the frame never had.
    float activeShift = 0.0f;
    // Does not own the control, so it has to be cleared when the control loses the focus or is
    // removed.
    NativeTextControl* firstResponder = nullptr;
    // When set, it is called in place of SDL's own start and stop of text input.
    NativeTextInputSwitch textInputSwitch;
    // The system's text input as last switched, and whether the GUI edits a box of its own.
    bool textInputOn = false;
    // Remembered while a control has the focus too, so that EndEditing knows whether text input
    // must stay on afterwards.
    bool guiEditing = false;
    // Counts presses and word selections that reached a live control.
    unsigned presses = 0;
};

// The registry is built on first use, so a call made during the start-up of another static object
// still finds it ready.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

bool IsPhone() {
    return platform::GetUserInterfaceIdiom() == 0;
}

void DefaultTextInputSwitch(bool on, const NativeTextRect* frame) {
    // Without SDL's video part there is no text input to switch, and the call does nothing.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (!on) {
        SDL_StopTextInput();
        return;
    }
    if (frame) {
        // Back from points to window pixels, where the input method puts its candidate window.
        const float toPixels = IsPhone() ? 2.0f : 1.0f;
        SDL_Rect rect{static_cast<int>(frame->x * toPixels), static_cast<int>(frame->y * toPixels),
                      static_cast<int>(frame->width * toPixels), static_cast<int>(frame->height * toPixels)};
        // The rectangle is set before input starts, so the input method has its place from the
        // beginning.
        SDL_SetTextInputRect(&rect);
    }
    SDL_StartTextInput();
}

void SwitchTextInput(bool on, const NativeTextRect* frame) {
    Registry& r = TheRegistry();
    // The state is recorded even when the default switch finds no video and returns. SetGuiEditing
    // and RemoveAll compare against this record to decide whether a switch is due.
    r.textInputOn = on;
    if (r.textInputSwitch)
        r.textInputSwitch(on, frame);
    else
        DefaultTextInputSwitch(on, frame);
}

// The live control behind a pointer, or null when the pointer is not one of ours. The result
// keeps the control alive while its delegate runs, even if the delegate removes it.
ControlPtr Find(NativeTextControl* control) {
    if (!control)
        return nullptr;
    // The given pointer is only compared, never followed, so a pointer to a control that has since
    // been removed can be passed in here.
    Registry& r = TheRegistry();
    for (auto* set : {&r.fields, &r.views})
        for (const ControlPtr& p : *set)
            if (p.get() == control)
                return p;
    return nullptr;
}

MyUITextField* AsField(NativeTextControl* control) {
    // The cast relies on Create, where each SingleLine control is made as a MyUITextField. A new
    // single-line class not derived from it would break this.
    return control && control->isField() ? static_cast<MyUITextField*>(control) : nullptr;
}

// A rectangle in drawable pixels as a frame in points: halved (truncating) on a phone, then scaled.
NativeTextRect ToPoints(int x, int y, int width, int height, float scale) {
    // The integer halving comes before the scale, so the odd pixel is lost first: on a phone x =
    // 101 with scale 2 gives 50, then 100, not 101.
    if (IsPhone()) {
        x /= 2;
        y /= 2;
        width /= 2;
        height /= 2;
    }
    NativeTextRect rect;
    rect.x = static_cast<float>(x) * scale;
    rect.y = static_cast<float>(y) * scale;
    rect.width = static_cast<float>(width) * scale;
    rect.height = static_cast<float>(height) * scale;
    return rect;
}

// Moves the stored frames only. The caller has to update activeShift to match, as ShiftAll does.
void MoveAll(float dy) {
    Registry& r = TheRegistry();
    for (auto* set : {&r.fields, &r.views})
        for (const ControlPtr& p : *set) {
            NativeTextRect frame = p->frame();
            frame.y += dy;
            p->setFrame(frame);
        }
}

// Ends editing of the first responder. With `force` (the control is going away) the delegate's
// answer is not waited for.
bool EndEditing(const ControlPtr& p, bool force) {
    // A control without the focus counts as already ended, so callers may ask twice and the
    // delegate hears nothing.
    if (!p->isFirstResponder())
        return true;
    // Only fields have begin and end messages; for a view the field pointer is null and the focus
    // ends without a question.
    MyUITextField* field = AsField(p.get());
    if (field && p->delegate()) {
        bool allowed = p->delegate()->textFieldShouldEndEditing(field);
        if (!allowed && !force)
            return false;
    }
    if (!p->isFirstResponder())  // the delegate moved the focus itself
        return true;
    Registry& r = TheRegistry();
    // The focus is cleared on the control and in the registry before textFieldDidEndEditing is
    // sent. The delegate then sees no focus left and can give it to another control from inside
    // that message.
    NativeTextInputAccess::SetFirstResponder(*p, false);
    // An unfinished composition is discarded, not committed to the text.
    NativeTextInputAccess::MarkedText(*p).clear();
    if (r.firstResponder == p.get())
        r.firstResponder = nullptr;
    // Text input stays on if the GUI is editing a box of its own; otherwise it stops here. When
    // the focus only moves on, BecomeFirstResponder starts it again for the next control.
    SwitchTextInput(r.guiEditing, nullptr);
    if (field && p->delegate())
        p->delegate()->textFieldDidEndEditing(field);
    return true;
}

// Keeps what a control of this kind can hold: a view keeps line breaks and tabs; a single line
// takes each line break (CR LF as one) and tab as a space, as a desktop field does with pasted
// lines. Other control characters are dropped, and so is what the control does not admit.
std::string Typeable(const NativeTextControl& control, const char* utf8) {
    // The text must not be null, because strlen reads it; TypeText checks that first.
    const std::string valid = control.admitted(nativetext::SanitizeUtf8(utf8, std::strlen(utf8)));
    std::string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        // Looking at single bytes is enough: in valid UTF-8 the bytes of a multi-byte character
        // are all 0x80 or above, so none of them can pass for a control character.
        const bool controlChar = c < 0x20 || c == 0x7F;
        if (!controlChar || (!control.isField() && (c == '\n' || c == '\t'))) {
            out += valid[i];
        } else if (control.isField() && (c == '\n' || c == '\r' || c == '\t')) {
            // Skipping the LF makes a CR LF pair one space: "a", CR, LF, "b" becomes "a b" in a
            // field. In a view the CR is dropped as a control character and the LF stays, which
            // leaves one line break.
            if (c == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n')
                ++i;
            out += ' ';
        }
    }
    return out;
}

// Asks the delegate, then replaces `range` by `replacement`. Returns whether the text changed.
bool Replace(const ControlPtr& p, NativeTextRange range, const std::string& replacement) {
    MyUITextField* field = AsField(p.get());
    platform::NativeTextDelegate* delegate = p->delegate();
    bool allowed = true;
    // The delegate may do anything here, even set the text or remove this control. That is why the
    // removal is checked afterwards and the text is read only after the answer.
    if (delegate)
        allowed = field ? delegate->textFieldShouldChangeCharacters(field, range, replacement)
                        : delegate->textViewShouldChangeText(p.get(), range, replacement);
    if (NativeTextInputAccess::Removed(*p))
        return false;
    if (!allowed) {
        // The mark stays until the caret is set or the text is replaced, so the GUI can show the
        // refusal.
        NativeTextInputAccess::SetRefused(*p, true);
        return false;
    }
    std::u32string text = nativetext::DecodeUtf8(p->text());
    // The range was measured before the delegate ran, so it is fitted to the text as it is now. If
    // the range was {5, 2} and the text has shrunk to 3 code points, start becomes 3 and length 0,
    // and the replacement is appended.
    const size_t start = std::min(static_cast<size_t>(std::max(range.location, 0)), text.size());
    const size_t length = std::min(static_cast<size_t>(std::max(range.length, 0)), text.size() - start);
    text.replace(start, length, nativetext::DecodeUtf8(replacement));
    NativeTextInputAccess::Text(*p) = nativetext::EncodeUtf8(text);
    // The new text must be stored first, because setCaret clamps to the stored text. This call
    // also drops the selection and clears an earlier refusal.
    p->setCaret(static_cast<int>(start + nativetext::DecodeUtf8(replacement).size()));
    if (field && delegate)
        delegate->textChanged();
    return true;
}

// What typing replaces: the selection, or the empty range at the caret.
NativeTextRange SelectionRange(const NativeTextControl& control) {
    return NativeTextRange{control.selectionStart(), control.selectionLength()};
}

std::string SelectedText(const NativeTextControl& control) {
    const std::u32string text = nativetext::DecodeUtf8(control.text());
    // substr throws when the start lies past the end, hence the bound; a length that is too long
    // it shortens itself.
    const size_t start = std::min(static_cast<size_t>(control.selectionStart()), text.size());
    return nativetext::EncodeUtf8(text.substr(start, static_cast<size_t>(control.selectionLength())));
}

// The system clipboard (SDL's, which needs its video part; without it the clipboard is empty).
void SetClipboard(const std::string& text) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetClipboardText(text.c_str());
}

std::string GetClipboard() {
    std::string out;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
        return out;
    if (char* text = SDL_GetClipboardText()) {
        // SDL hands over a buffer the caller must release with SDL_free, so the text is copied out
        // first.
        out = text;
        SDL_free(text);
    }
    return out;
}

// The X primary selection: a field's selection is offered to other programs as it is made, and a
// middle click pastes what was selected last, here or in another program. SDL has it from 2.26.
void SetPrimarySelection(const std::string& text) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetPrimarySelectionText(text.c_str());
#else
    (void)text;
#endif
}

std::string GetPrimarySelection() {
    std::string out;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasPrimarySelectionText())
        return out;
    if (char* text = SDL_GetPrimarySelectionText()) {
        out = text;
        SDL_free(text);
    }
#endif
    // With an SDL older than 2.26 this is the empty string, and a primary paste then types
    // nothing.
    return out;
}

// Offers the control's selection when it differs from `before` (never a secure field's).
void OfferSelection(const ControlPtr& p, NativeTextRange before) {
    // The key or press just handled may have led the delegate to remove the control, so this is
    // checked before its text is read.
    if (!p || NativeTextInputAccess::Removed(*p) || p->isSecureTextEntry() || p->selectionLength() == 0)
        return;
    // An unchanged selection is not offered again. Otherwise a key that leaves it alone would take
    // the primary selection back from another program that has claimed it since.
    if (p->selectionStart() == before.location && p->selectionLength() == before.length)
        return;
    SetPrimarySelection(SelectedText(*p));
}

// The field after (or before) the focused one in creation order, wrapping; null when alone.
NativeTextControl* NeighbourField(NativeTextControl* from, bool backwards) {
    Registry& r = TheRegistry();
    const size_t n = r.fields.size();
    for (size_t i = 0; i < n; ++i) {
        if (r.fields[i].get() != from)
            continue;
        if (n < 2)
            return nullptr;
        // Adding n before subtracting 1 keeps the unsigned index from going below zero. With three
        // fields, backwards from 0 gives (0 + 3 - 1) % 3 = 2, and forwards from 2 gives 3 % 3 = 0.
        return r.fields[(backwards ? i + n - 1 : i + 1) % n].get();
    }
    // A control that is not among the fields, such as a view, leads to the first field.
    return n ? r.fields.front().get() : nullptr;
}

std::string BoundedText(const char* text, size_t capacity) {
    // For fixed-size arrays that may be filled to the last byte without a terminating zero;
    // reading stops at the capacity.
    return std::string(text, strnlen(text, capacity));
}

// What a double click takes together: letters and digits (any character beyond ASCII that is no
// space or punctuation counts as a letter), spaces, and other signs.
enum class WordClass { Letter, Space, Sign };

WordClass ClassOf(char32_t c) {
    // The order of the tests matters: spaces and ASCII letters and digits also lie below 0xC0, so
    // they must be sorted out before the punctuation test takes the rest of that range.
    if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B))
        return WordClass::Space;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
        return WordClass::Letter;
    // U+00D7 and U+00F7 are the multiplication and division signs, which stand among the accented
    // Latin letters. U+00E9 and U+4E2D match none of the ranges and count as letters.
    const bool punctuation = c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x206F) ||
                             (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
                             (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
                             (c >= 0xFF5B && c <= 0xFF65);
    return punctuation ? WordClass::Sign : WordClass::Letter;
}

// The run of one class at the boundary `at` (where a press lands): of the characters on either
// side, a letter before a sign before a space, the one after it first (a press on a word's right
// edge takes the word, not the space after it).
NativeTextRange WordAround(const std::u32string& text, int at) {
    const int size = static_cast<int>(text.size());
    if (size == 0)
        return NativeTextRange{0, 0};
    at = std::clamp(at, 0, size);
    int pick = -1;
    // In "ab, cd" a press at 2 lies between "b" and the comma: the letter wins and the result is
    // {0, 2}. A press at 3 lies between the comma and the space: the sign wins and the result is
    // {2, 1}.
    for (WordClass wanted : {WordClass::Letter, WordClass::Sign, WordClass::Space}) {
        if (at < size && ClassOf(text[at]) == wanted)
            pick = at;
        else if (at > 0 && ClassOf(text[at - 1]) == wanted)
            pick = at - 1;
        if (pick >= 0)
            break;
    }
    // pick is set by now: a text that is not empty has a character on at least one side of the
    // boundary, and ClassOf gives it one of the three classes tried.
    const WordClass kind = ClassOf(text[pick]);
    int start = pick, end = pick + 1;
    while (start > 0 && ClassOf(text[start - 1]) == kind)
        --start;
    while (end < size && ClassOf(text[end]) == kind)
        ++end;
    return NativeTextRange{start, end - start};
}

}  // namespace

// Makes a control and puts it in the registry, without giving it the focus. A delegate is
// required; without one nothing is made and the result is null.
NativeTextControl* NativeTextInput_Create(platform::NativeTextDelegate* viewController, int x, int y, int width,
                                          int height, const NativeTextInputTraits* traits, const char* text,
                                          float scale, const char* placeholder) {
    if (!viewController)
        return nullptr;
    Registry& r = TheRegistry();
    NativeTextRect frame = ToPoints(x, y, width, height, scale);
    // The new control joins the shift already in force, so that undoing the shift later brings it
    // to the place asked for.
    frame.y += r.activeShift;
    const int pointHeight = IsPhone() ? height / 2 : height;
    // Two thirds of the height in whole numbers: a height of 40 on a phone gives 20 points and a
    // font size of 40 / 3 = 13. The scale has no part in this.
    const float fontSize = static_cast<float>(2 * pointHeight / 3);

    ControlPtr control;
    if (traits && traits->multiLine) {
        control = std::make_shared<NativeTextView>(viewController);
    } else {
        auto field = std::make_shared<MyUITextField>(viewController);
        field->bSetColor = false;
        field->setPlaceholder(placeholder);
        control = field;
    }
    control->setFrame(frame);
    // This text is not weighed against the character limit, which applies to later edits that the
    // delegate checks.
    control->setText(text);
    control->setFontSize(fontSize);
    control->setReturnKeyType(0);
    if (traits) {
        control->setKeyboardType(traits->keyboardType);
        control->setReturnKeyType(traits->returnKeyType);
        if (traits->secureTextEntry)
            control->setSecureTextEntry(true);
        control->setTextAlignment(traits->textAlignment);
        if (MyUITextField* field = AsField(control.get())) {
            field->maxCharacterSize = traits->maxCharacters;
            // The record's own placeholder, when it has one, takes the place of the argument.
            const std::string own = BoundedText(traits->placeholder, sizeof(traits->placeholder));
            if (!own.empty())
                field->setPlaceholder(own.c_str());
        }
        // Zero or less keeps the size worked out from the height.
        if (traits->fontSize > 0)
            control->setFontSize(static_cast<float>(traits->fontSize));
    }
    (control->isField() ? r.fields : r.views).push_back(control);
    // The registry keeps the ownership; the pointer serves the caller as a handle until the
    // control is removed.
    return control.get();
}

int NativeTextInput_Remove(void* /*unused*/, NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p)
        return 0;
    Registry& r = TheRegistry();
    auto& set = p->isField() ? r.fields : r.views;
    // The control leaves the registry before the delegate hears of the end of editing. A call the
    // delegate makes with this pointer then finds nothing, so a second removal from inside the
    // message returns 0, while p keeps the object alive to the end.
    set.erase(std::remove(set.begin(), set.end(), p), set.end());
    NativeTextInputAccess::SetRemoved(*p);
    EndEditing(p, true);
    // Whatever the delegate did meanwhile, a control that is gone has not the keyboard.
    if (r.firstResponder == p.get())
        r.firstResponder = nullptr;
    return 1;
}

int NativeTextInput_GetText(NativeTextControl* control, wchar_t* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // The buffer is made empty before the lookup, so the caller has a terminated string even when
    // the control is not found.
    buffer[0] = 0;
    ControlPtr p = Find(control);
    if (!p)
        return 0;
    const std::u32string text = nativetext::DecodeUtf8(p->text());
    // One place is kept for the terminating zero: a size of 5 gives at most 4 characters, and
    // longer text is cut.
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    for (size_t i = 0; i < count; ++i) {
        if (text[i] > 0xFFFF) {
            // This reading holds the Basic Multilingual Plane only; NativeTextInput_GetTextString
            // gives the text whole.
            static bool told = false;
            // The notice is printed once per run, not once per character or call.
            if (!told) {
                told = true;
                std::printf("NativeTextInput_GetText: characters above U+FFFF (such as U+%X) read back as '?'\n",
                            static_cast<unsigned>(text[i]));
                std::fflush(stdout);
            }
        }
        buffer[i] = text[i] > 0xFFFF ? L'?' : static_cast<wchar_t>(text[i]);
    }
    buffer[count] = 0;
    return static_cast<int>(count);
}

int NativeTextInput_GetTextString(NativeTextControl* control, std::string& out) {
    ControlPtr p = Find(control);
    if (!p)
        return 0;
    // The result is a length in bytes, so 0 can mean an empty text or an unknown control; in the
    // latter case `out` keeps what it held.
    out = p->text();
    return static_cast<int>(out.size());
}

void NativeTextInput_SetText(NativeTextControl* control, const char* text) {
    // Text set by the program skips the delegate: no question, no character limit and no
    // textChanged message.
    if (ControlPtr p = Find(control))
        p->setText(text);
}

void NativeTextInput_SetTextN(NativeTextControl* control, const char* text, int /*unusedLength*/) {
    // The length plays no part; the text is read up to its terminating zero.
    NativeTextInput_SetText(control, text);
}

void NativeTextInput_SetFrame(NativeTextControl* control, int x, int y, int width, int height, float scale) {
    ControlPtr p = Find(control);
    if (!p)
        return;
    NativeTextRect frame = ToPoints(x, y, width, height, scale);
    // The caller gives the unshifted place, and the current shift is added as in Create.
    frame.y += TheRegistry().activeShift;
    p->setFrame(frame);
}

void NativeTextInput_SetSecure(NativeTextControl* control, bool secure) {
    if (ControlPtr p = Find(control))
        p->setSecureTextEntry(secure);
}

void NativeTextInput_SetKeyboardType(NativeTextControl* control, int type) {
    if (ControlPtr p = Find(control))
        p->setKeyboardType(type);
}

void NativeTextInput_SetPlaceholder(NativeTextControl* control, const char* text) {
    ControlPtr p = Find(control);
    if (MyUITextField* field = AsField(p.get()))
        field->setPlaceholder(text);
}

void NativeTextInput_SetCharacterLimit(NativeTextControl* control, int limit) {
    ControlPtr p = Find(control);
    // A lower limit does not cut text already there; it counts from the next change on.
    if (MyUITextField* field = AsField(p.get()))
        field->maxCharacterSize = limit;
}

void NativeTextInput_SetTextColor(NativeTextControl* control, float r, float g, float b, float a) {
    if (ControlPtr p = Find(control))
        p->setTextColor(platform::NativeTextColor{r, g, b, a});
}

void NativeTextInput_SetPlaceholderColor(NativeTextControl* control, float r, float g, float b, float a) {
    ControlPtr p = Find(control);
    if (MyUITextField* field = AsField(p.get())) {
        field->bSetColor = true;
        field->r = r;
        field->g = g;
        field->b = b;
        field->a = a;
    }
}

void NativeTextInput_SetTextAlignment(NativeTextControl* control, int alignment) {
    if (ControlPtr p = Find(control))
        p->setTextAlignment(alignment);
}

bool NativeTextInput_BecomeFirstResponder(NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p)
        return false;
    // Already focused: the delegate is not asked again and no second begin message is sent.
    if (p->isFirstResponder())
        return true;
    MyUITextField* field = AsField(p.get());
    // The new field is asked before the old one is disturbed, so a refusal here leaves the focus
    // where it was.
    if (field && p->delegate() && !p->delegate()->textFieldShouldBeginEditing(field))
        return false;
    Registry& r = TheRegistry();
    if (r.firstResponder && r.firstResponder != p.get()) {
        ControlPtr current = Find(r.firstResponder);
        // If the current control refuses to let go, it keeps the focus and the new one does not
        // get it.
        if (current && !EndEditing(current, false))
            return false;
        if (!current)
            r.firstResponder = nullptr;
    }
    // The delegate ran during the steps above and may have removed this control or given the focus
    // away. In that case nothing more is changed, and the result tells how things stand.
    if (NativeTextInputAccess::Removed(*p) || r.firstResponder)
        return p->isFirstResponder();
    // Both records of the focus are set before textFieldDidBeginEditing, so the delegate already
    // finds this control focused.
    NativeTextInputAccess::SetFirstResponder(*p, true);
    r.firstResponder = p.get();
    SwitchTextInput(true, &p->frame());
    if (field && p->delegate())
        p->delegate()->textFieldDidBeginEditing(field);
    // Read again because the delegate may have given up the focus inside the message.
    return p->isFirstResponder();
}

bool NativeTextInput_ResignFirstResponder(NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p)
        return false;
    return EndEditing(p, false);
}

void NativeTextInput_ShiftAll(float shift) {
    Registry& r = TheRegistry();
    if (IsPhone())
        shift *= 0.5f;
    // The shift is a total, not a step, so the old one is taken back first. On a phone, -200 moves
    // the frames by -100; a following -120 moves them by +100 and then by -60, which leaves them
    // 60 above their own place.
    if (r.activeShift != 0.0f)
        MoveAll(-r.activeShift);
    if (shift != 0.0f)
        MoveAll(shift);
    r.activeShift = shift;
}

bool NativeTextInput_TypeText(NativeTextControl* control, const char* utf8) {
    ControlPtr p = Find(control);
    if (!p || !utf8)
        return false;
    // Committed text takes the place of the composition, so the marked text goes even if nothing
    // is typed in the end.
    NativeTextInputAccess::MarkedText(*p).clear();
    const std::string text = Typeable(*p, utf8);
    // Stopping here matters when only dropped characters came in: an empty replacement would
    // delete the selection.
    if (text.empty())
        return false;
    return Replace(p, SelectionRange(*p), text);
}

bool NativeTextInput_DeleteBackward(NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p || p->text().empty())
        return false;
    if (p->selectionLength() > 0)
        return Replace(p, SelectionRange(*p), std::string());
    if (p->caret() == 0)
        return false;
    // One code point goes, the one before the caret: at caret 3 the range is {2, 1}. A letter with
    // a separate combining mark therefore takes two presses.
    return Replace(p, NativeTextRange{p->caret() - 1, 1}, std::string());
}

bool NativeTextInput_DeleteForward(NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p || p->text().empty())
        return false;
    if (p->selectionLength() > 0)
        return Replace(p, SelectionRange(*p), std::string());
    // At the end of the text there is nothing to delete, and the delegate is not asked.
    if (p->caret() >= nativetext::CodePointCount(p->text()))
        return false;
    return Replace(p, NativeTextRange{p->caret(), 1}, std::string());
}

bool NativeTextInput_Copy(NativeTextControl* control, bool cut) {
    ControlPtr p = Find(control);
    // A secure field's text never leaves it.
    if (!p || p->selectionLength() == 0 || p->isSecureTextEntry())
        return false;
    // The copy comes first, because the deletion removes the selected text and collapses the
    // selection.
    SetClipboard(SelectedText(*p));
    if (cut)
        Replace(p, SelectionRange(*p), std::string());
    return true;
}

bool NativeTextInput_Paste(NativeTextControl* control) {
    // Pasted text goes the way of typed text, with the same filter and the same question to the
    // delegate. A paste that is refused is refused whole, not shortened to fit.
    return NativeTextInput_TypeText(control, GetClipboard().c_str());
}

bool NativeTextInput_PastePrimary(NativeTextControl* control) {
    return NativeTextInput_TypeText(control, GetPrimarySelection().c_str());
}

void NativeTextInput_PressAt(NativeTextControl* control, float x, bool extend) {
    if (ControlPtr p = Find(control)) {
        ++TheRegistry().presses;
        // The selection is noted before the caret moves, so that OfferSelection can tell whether
        // the press changed it.
        const NativeTextRange before = SelectionRange(*p);
        p->setCaret(p->indexAt(x), extend);
        OfferSelection(p, before);
    }
}

void NativeTextInput_SelectWordAt(NativeTextControl* control, float x) {
    ControlPtr p = Find(control);
    if (!p)
        return;
    ++TheRegistry().presses;
    const NativeTextRange before = SelectionRange(*p);
    if (p->isSecureTextEntry()) {
        // The words of a hidden text cannot be seen: all of it.
        p->selectAll();
        // Leaves without offering the selection, so the hidden text does not reach the primary
        // selection.
        return;
    }
    const NativeTextRange word = WordAround(nativetext::DecodeUtf8(p->text()), p->indexAt(x));
    // The first call puts caret and anchor at the start of the word, the second moves only the
    // caret: for {4, 3} the anchor is 4 and the caret 7.
    p->setCaret(word.location);
    p->setCaret(word.location + word.length, true);
    OfferSelection(p, before);
}

void NativeTextInput_Return(NativeTextControl* control) {
    ControlPtr p = Find(control);
    if (!p)
        return;
    if (MyUITextField* field = AsField(p.get())) {
        // In a field the key only informs the delegate; its answer is not used and the text stays
        // as it is.
        if (p->delegate())
            p->delegate()->textFieldShouldReturn(field);
        return;
    }
    // The line break goes to Replace directly, so the delegate decides whether the view takes it.
    // A selection is replaced by it.
    Replace(p, SelectionRange(*p), "\n");
}

void NativeTextInput_SetMarkedText(NativeTextControl* control, const char* utf8) {
    // The composition is only stored; the delegate and the character limit come in when the
    // finished text arrives through TypeText. Null or empty text ends the composition.
    if (ControlPtr p = Find(control))
        NativeTextInputAccess::MarkedText(*p) =
            utf8 ? p->admitted(nativetext::SanitizeUtf8(utf8, std::strlen(utf8))) : std::string();
}

bool NativeTextInput_HandleEvent(const SDL_Event* event) {
    // Without a focused control no event is taken, and false leaves them all to the caller.
    NativeTextControl* focus = TheRegistry().firstResponder;
    if (!event || !focus)
        return false;
    switch (event->type) {
    case SDL_TEXTINPUT: {
        const std::string text = BoundedText(event->text.text, sizeof(event->text.text));
        NativeTextInput_TypeText(focus, text.c_str());
        return true;
    }
    case SDL_TEXTEDITING: {
        // An empty edit text clears the marked text, and with it the hold on key presses below.
        const std::string text = BoundedText(event->edit.text, sizeof(event->edit.text));
        NativeTextInput_SetMarkedText(focus, text.c_str());
        return true;
    }
    case SDL_KEYDOWN: {
        // While the input method composes, its own keys edit the composition.
        if (!focus->markedText().empty())
            return true;
        const SDL_Keycode key = event->key.keysym.sym;
        const Uint16 mod = event->key.keysym.mod;
        const bool shift = (mod & KMOD_SHIFT) != 0;
        const bool command = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
        const int length = nativetext::CodePointCount(focus->text());
        // Keeps the control alive to the end, whatever its delegate does meanwhile.
        const ControlPtr keep = Find(focus);
        // Taken before the key acts, for the comparison in OfferSelection at the end.
        const NativeTextRange before = SelectionRange(*focus);
        switch (key) {
        case SDLK_BACKSPACE:
            NativeTextInput_DeleteBackward(focus);
            break;
        case SDLK_DELETE:
            NativeTextInput_DeleteForward(focus);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            NativeTextInput_Return(focus);
            break;
        // The arrow keys may step outside the text, because setCaret clamps: from caret 0 the
        // position -1 becomes 0 again.
        case SDLK_LEFT:
            // Without Shift, a selection collapses to its start.
            if (!shift && focus->selectionLength() > 0)
                focus->setCaret(focus->selectionStart());
            else
                focus->setCaret(focus->caret() - 1, shift);
            break;
        case SDLK_RIGHT:
            if (!shift && focus->selectionLength() > 0)
                focus->setCaret(focus->selectionStart() + focus->selectionLength());
            else
                focus->setCaret(focus->caret() + 1, shift);
            break;
        case SDLK_HOME:
        case SDLK_UP:
            focus->setCaret(0, shift);
            break;
        case SDLK_END:
        // Up and Down act as Home and End, in views as well as in fields.
        case SDLK_DOWN:
            focus->setCaret(length, shift);
            break;
        case SDLK_TAB:
            // Tab moves between fields, backwards with Shift. In a view it is typed as a
            // character, unless Ctrl or the GUI key is held.
            if (focus->isField()) {
                NativeTextControl* next = NeighbourField(focus, shift);
                if (next && next != focus)
                    NativeTextInput_BecomeFirstResponder(next);
            } else if (!command) {
                NativeTextInput_TypeText(focus, "\t");
            }
            break;
        // Without Ctrl or the GUI key the letters do nothing here; their characters arrive as
        // SDL_TEXTINPUT, and typing them here too would double them.
        case SDLK_a:
            if (command)
                focus->selectAll();
            break;
        case SDLK_c:
        case SDLK_x:
            if (command)
                NativeTextInput_Copy(focus, key == SDLK_x);
            break;
        case SDLK_v:
            if (command)
                NativeTextInput_Paste(focus);
            break;
        default:
            break;
        }
        // Uses the owning pointer, since the key may have led the delegate to remove the control.
        OfferSelection(keep, before);
        // Keys with no meaning here are taken as well, so they do not also act elsewhere while a
        // control has the focus.
        return true;
    }
    case SDL_KEYUP:
        return true;
    default:
        return false;
    }
}

NativeTextControl* NativeTextInput_GetFirstResponder() {
    return TheRegistry().firstResponder;
}

std::vector<NativeTextControl*> NativeTextInput_GetControls() {
    // The list is a copy, fields first and then views, so the caller can remove controls while
    // walking through it.
    std::vector<NativeTextControl*> out;
    Registry& r = TheRegistry();
    for (auto* set : {&r.fields, &r.views})
        for (const ControlPtr& p : *set)
            out.push_back(p.get());
    return out;
}

bool NativeTextInput_IsLive(NativeTextControl* control) {
    return Find(control) != nullptr;
}

bool NativeTextInput_IsField(NativeTextControl* control) {
    ControlPtr p = Find(control);
    return p && p->isField();
}

float NativeTextInput_GetActiveShift() {
    return TheRegistry().activeShift;
}

void NativeTextInput_RemoveAll() {
    // A delegate may remove further controls along the way; their pointers in the list are then
    // not found and are passed over.
    for (NativeTextControl* c : NativeTextInput_GetControls())
        NativeTextInput_Remove(nullptr, c);
    Registry& r = TheRegistry();
    r.activeShift = 0.0f;
    r.guiEditing = false;
    // While guiEditing was set, ending the focus left text input on, so it is switched off here
    // after that flag is cleared.
    if (r.textInputOn)
        SwitchTextInput(false, nullptr);
}

unsigned NativeTextInput_GetPressCount() {
    return TheRegistry().presses;
}

bool NativeTextInput_HasSystemClipboard() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

std::string NativeTextInput_GetClipboardText() {
    return GetClipboard();
}

void NativeTextInput_SetClipboardText(const std::string& text) {
    SetClipboard(text);
}

void NativeTextInput_SetPrimarySelectionText(const std::string& text) {
    SetPrimarySelection(text);
}

void NativeTextInput_SetGuiEditing(bool editing) {
    Registry& r = TheRegistry();
    // Recorded even while a control has the focus, and used by EndEditing once that focus ends.
    // Without a focus the switch is made only when the state differs, so repeated calls do not
    // start text input again.
    r.guiEditing = editing;
    // A control with the focus switches the text input itself.
    if (!r.firstResponder && r.textInputOn != editing)
        SwitchTextInput(editing, nullptr);
}

void NativeTextInput_SetTextInputSwitch(NativeTextInputSwitch fn) {
    // An empty function brings SDL's own switching back. The new switch is not called at once; it
    // hears of the next change.
    TheRegistry().textInputSwitch = std::move(fn);
}
