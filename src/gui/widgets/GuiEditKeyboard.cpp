/*
 * Feeds keyboard text, keys, scan codes, clipboard requests and presses into a GUIContext and
 * decides which text field has the keyboard. Text, keys and scan codes go in through the context's
 * inject calls, so they reach whatever the library holds active, and FocusedBox is the shared test
 * for a stock box that can take typing. The constructor hooks a clipboard provider and global
 * event handlers into the library, and the destructor takes them out again, so the object has to
 * be created while the library's System exists. Focus is kept in one place at a time: a stock box
 * gaining it resigns the native control, and a native field gaining it first deactivates the stock
 * box.
 */
#include "gui/widgets/GuiEditKeyboard.h"

#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"
#include "gui/widgets/TouchInput.h"
#include "gui/windows/HandedEventArgs.h"
#include "platform/NativeTextControl.h"
#include "platform/NativeTextInput.h"

#include <CEGUI/Clipboard.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/System.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CEGUI {

namespace {

bool IsGuiEditbox(const Window* window) {
    return dynamic_cast<const Editbox*>(window) || dynamic_cast<const MultiLineEditbox*>(window);
}

// Each box class is asked through its own cast; any other window, and null, counts as having no
// focus, so callers can pass an unchecked pointer.
bool HasInputFocus(const Window* window) {
    if (const Editbox* box = dynamic_cast<const Editbox*>(window))
        return box->hasInputFocus();
    if (const MultiLineEditbox* box = dynamic_cast<const MultiLineEditbox*>(window))
        return box->hasInputFocus();
    return false;
}

// A box's selection is offered to other programs as it is made (never a masked box's).
bool OfferEditboxSelection(const EventArgs& args) {
    const Window* window = gui::HandedWindow(args);
    if (!HasInputFocus(window))
        return false;
    size_t start = 0, length = 0;
    if (const Editbox* box = dynamic_cast<const Editbox*>(window)) {
        if (box->isTextMasked())
            return false;
        start = box->getSelectionStartIndex();
        length = box->getSelectionLength();
    } else if (const MultiLineEditbox* lines = dynamic_cast<const MultiLineEditbox*>(window)) {
        start = lines->getSelectionStartIndex();
        length = lines->getSelectionLength();
    }
    // An emptied selection is not offered, so the text offered before stays available. Returning
    // false leaves the event unhandled for other subscribers.
    if (length > 0)
        NativeTextInput_SetPrimarySelectionText(GuiUtf8(window->getText().substr(start, length)));
    return false;
}

// An edit box of the GUI taking the focus takes the keyboard from a native text control.
bool TakeKeyboardFromNativeControl(const EventArgs& args) {
    const Window* window = gui::HandedWindow(args);
    if (IsGuiEditbox(window) && HasInputFocus(window))
        if (platform::NativeTextControl* control = NativeTextInput_GetFirstResponder())
            NativeTextInput_ResignFirstResponder(control);
    return false;
}

// Translates the shell's key into the library's scan code. A value outside the list gives
// Key::Unknown, which InjectKey drops.
Key::Scan ScanOf(platform::IGuiManager::EditKey key) {
    using platform::IGuiManager;
    switch (key) {
    case IGuiManager::KeyBackspace:
        return Key::Backspace;
    case IGuiManager::KeyDelete:
        return Key::Delete;
    case IGuiManager::KeyReturn:
        return Key::Return;
    case IGuiManager::KeyKeypadEnter:
        return Key::NumpadEnter;
    case IGuiManager::KeyTab:
        return Key::Tab;
    case IGuiManager::KeyLeft:
        return Key::ArrowLeft;
    case IGuiManager::KeyRight:
        return Key::ArrowRight;
    case IGuiManager::KeyUp:
        return Key::ArrowUp;
    case IGuiManager::KeyDown:
        return Key::ArrowDown;
    case IGuiManager::KeyHome:
        return Key::Home;
    case IGuiManager::KeyEnd:
        return Key::End;
    case IGuiManager::KeyPageUp:
        return Key::PageUp;
    case IGuiManager::KeyPageDown:
        return Key::PageDown;
    }
    return Key::Unknown;
}

// The library's Shift, Control and Alt as the shell says they are held.
void MatchModifiers(GUIContext& context, int modifiers) {
    static const struct {
        int bit;
        SystemKeys::SystemKey key;
        Key::Scan left, right;
    } kModifiers[] = {
        {platform::IGuiManager::ModifierShift, SystemKeys::Shift, Key::LeftShift, Key::RightShift},
        {platform::IGuiManager::ModifierControl, SystemKeys::Control, Key::LeftControl, Key::RightControl},
        {platform::IGuiManager::ModifierAlt, SystemKeys::Alt, Key::LeftAlt, Key::RightAlt},
    };
    // Only differences are injected, so a modifier already in the right state causes no extra key
    // event. With the Shift bit set and the library showing none, LeftShift goes down; once the
    // bit clears, both Shift keys go up, because the bit does not tell which side the library has
    // recorded as held.
    for (const auto& m : kModifiers) {
        const bool held = (modifiers & m.bit) != 0;
        if (held && !context.getSystemKeys().isPressed(m.key)) {
            context.injectKeyDown(m.left);
        } else if (!held && context.getSystemKeys().isPressed(m.key)) {
            context.injectKeyUp(m.left);
            context.injectKeyUp(m.right);
        }
    }
}

// Ctrl+A: the box's whole text selected, the caret at its end (CEGUI's boxes take no such key);
// a box with selection switched off (SelectionEnabled) selects nothing.
void SelectAll(Window* window) {
    if (!window ||
        (window->isPropertyPresent("SelectionEnabled") && window->getProperty("SelectionEnabled") == "false"))
        return;
    const size_t length = window->getText().length();
    if (auto* box = dynamic_cast<Editbox*>(window)) {
        box->setCaretIndex(length);
        box->setSelection(0, length);
    } else if (auto* lines = dynamic_cast<MultiLineEditbox*>(window)) {
        lines->setCaretIndex(length);
        lines->setSelection(0, length);
    }
}

}  // namespace

// The library's clipboard kept as the system's (through the shell's clipboard); without one (no
// window) it keeps its own text, as the library's clipboard does. The library copies what it
// retrieves at once; the text stays here until the next retrieval all the same.
class GuiEditKeyboard::SystemClipboard : public NativeClipboardProvider {
public:
    void sendToClipboard(const String& mimeType, void* buffer, size_t size) override {
        // Anything but plain text, or a null buffer, is kept as empty text, and that empty text
        // also replaces the system clipboard's.
        d_sent = mimeType == "text/plain" && buffer ? std::string(static_cast<const char*>(buffer), size) : "";
        if (NativeTextInput_HasSystemClipboard())
            NativeTextInput_SetClipboardText(d_sent);
    }
    void retrieveFromClipboard(String& mimeType, void*& buffer, size_t& size) override {
        // The buffer handed out points into d_text, a member, so it outlives this call and changes
        // only with the next retrieval. Empty text gives a null buffer with size 0.
        d_text = NativeTextInput_HasSystemClipboard() ? NativeTextInput_GetClipboardText() : d_sent;
        mimeType = "text/plain";
        buffer = d_text.empty() ? nullptr : &d_text[0];
        size = d_text.size();
    }

private:
    std::string d_sent;
    std::string d_text;
};

struct GuiEditKeyboard::Impl {
    SystemClipboard clipboard;
    std::vector<Event::Connection> connections;
};

// Subscribing at the global event set covers every window, including those created later; the
// handlers therefore have to filter by window type themselves. The connections are kept so that
// the destructor can end them.
GuiEditKeyboard::GuiEditKeyboard() : d_impl(new Impl) {
    System::getSingleton().getClipboard()->setNativeProvider(&d_impl->clipboard);
    GlobalEventSet& global = GlobalEventSet::getSingleton();
    d_impl->connections.push_back(
        global.subscribeEvent("Window/" + Window::EventActivated, Event::Subscriber(&TakeKeyboardFromNativeControl)));
    for (const String& name : {Editbox::EventNamespace + "/" + Editbox::EventTextSelectionChanged,
                               MultiLineEditbox::EventNamespace + "/" + MultiLineEditbox::EventTextSelectionChanged})
        d_impl->connections.push_back(global.subscribeEvent(name, Event::Subscriber(&OfferEditboxSelection)));
}

GuiEditKeyboard::~GuiEditKeyboard() {
    for (Event::Connection& c : d_impl->connections)
        c->disconnect();
    // System may already be gone at shutdown, hence the pointer form. The provider is cleared only
    // if it is still this one, so another set since then stays in place, and the library never
    // keeps a pointer to the clipboard that dies with d_impl.
    if (System* system = System::getSingletonPtr())
        if (system->getClipboard()->getNativeProvider() == &d_impl->clipboard)
            system->getClipboard()->setNativeProvider(nullptr);
}

namespace {
// The text fields a Tab goes through, in the windows' order.
void CollectTextFields(Window* window, std::vector<Window*>& fields) {
    // A hidden or disabled window ends the walk for its whole subtree. The rest is visited depth
    // first by child index, which makes the Tab order.
    if (!window->isEffectiveVisible() || window->isEffectiveDisabled())
        return;
    if (const auto* own = dynamic_cast<const CEditboxText*>(window)) {
        // Without a native control the field has nothing that could take the keyboard, so Tab
        // passes over it.
        if (own->getNativeControl())
            fields.push_back(window);
        return;
    }
    if (const auto* box = dynamic_cast<const Editbox*>(window)) {
        if (!box->isReadOnly())
            fields.push_back(window);
        return;
    }
    for (size_t i = 0; i < window->getChildCount(); ++i)
        CollectTextFields(window->getChildAtIdx(i), fields);
}
}  // namespace

bool GuiEditKeyboard::FocusNextField(GUIContext& context, Window* from, bool backwards) {
    Window* root = context.getRootWindow();
    if (!root || !from)
        return false;
    // A stock single-line box takes the Tab as CEGUI 0.7.1's did, firing "TextAccepted" (and its
    // "KeyDown" first), before the focus moves on. A handler that took the focus elsewhere, hid or
    // destroyed the box has moved it already.
    if (dynamic_cast<Editbox*>(from) && FocusedBox(context) == from) {
        touch::Typed(context);
        context.injectKeyDown(Key::Tab);
        // Here `from` is only compared, never dereferenced, since a handler of the Tab may have
        // destroyed it. FocusNextFieldFrom keeps to the same rule by searching for the pointer in
        // a freshly collected list.
        if (FocusedBox(context) != from)
            return true;
        // The result is ignored and true returned even when there is no other field, because the
        // box has already been given the Tab.
        FocusNextFieldFrom(context, from, backwards);
        return true;
    }
    return FocusNextFieldFrom(context, from, backwards);
}

bool GuiEditKeyboard::FocusNextFieldFrom(GUIContext& context, Window* from, bool backwards) {
    Window* root = context.getRootWindow();
    if (!root)
        return false;
    std::vector<Window*> fields;
    CollectTextFields(root, fields);
    const auto at = std::find(fields.begin(), fields.end(), from);
    // A window that is not in the list, such as a multi-line box, or a lone field moves nothing,
    // and the caller learns so from false.
    if (at == fields.end() || fields.size() < 2)
        return false;
    const size_t n = fields.size(), i = static_cast<size_t>(at - fields.begin());
    // Wraps at both ends. With three fields, going backwards from index 0 gives (0 + 3 - 1) % 3 =
    // 2, the last one; adding n first keeps the unsigned index from going below zero.
    Window* next = fields[backwards ? (i + n - 1) % n : (i + 1) % n];
    if (auto* own = dynamic_cast<CEditboxText*>(next)) {
        // The stock box that had the keyboard lets it go as the native field takes it.
        ReleaseFocus(context);
        NativeTextInput_BecomeFirstResponder(own->getNativeControl());
        return true;
    }
    // The cast holds because CollectTextFields gathers only CEditboxText and Editbox windows, and
    // the former was dealt with above.
    auto* box = static_cast<Editbox*>(next);
    box->activate();  // NOLINT(clang-analyzer-core.CallAndMessage): CollectTextFields keeps no null window
    box->setCaretIndex(box->getText().length());
    return true;
}

bool GuiEditKeyboard::PasteAt(GUIContext& context, const Vector2f& point, const char* utf8) {
    auto* box = dynamic_cast<Editbox*>(touch::PressTargetWindow(context, point));
    if (!box || box->isReadOnly() || box->isEffectiveDisabled() || !box->isEffectiveVisible())
        return false;
    // Activation comes first because InjectText names no target: the characters go to the active
    // window.
    box->activate();
    // With a renderer of another kind the point cannot be turned into a text index, and the caret
    // stays where it was.
    if (auto* look = dynamic_cast<EditboxWindowRenderer*>(box->getWindowRenderer()))
        box->setCaretIndex(look->getTextIndexFromPosition(point));
    std::string text = utf8 ? utf8 : "";
    // InjectText drops control characters, so a line break or tab would join the words around it.
    // As a space it keeps them apart: "a\nb" is pasted as "a b", not "ab".
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    InjectText(context, text.c_str());
    return true;
}

// Returns the active window only if it is a stock box with input focus that is visible and
// enabled, counting its ancestors; otherwise null, also when the context has no root.
Window* GuiEditKeyboard::FocusedBox(GUIContext& context) {
    Window* root = context.getRootWindow();
    Window* active = root ? root->getActiveChild() : nullptr;
    if (!active || !HasInputFocus(active) || !active->isEffectiveVisible() || active->isEffectiveDisabled())
        return nullptr;
    return active;
}

void GuiEditKeyboard::InjectText(GUIContext& context, const char* utf8) {
    if (!utf8)
        return;
    touch::Typed(context);
    const std::string text = platform::nativetext::SanitizeUtf8(utf8, std::strlen(utf8));
    for (char32_t c : platform::nativetext::DecodeUtf8(text))
        if (c >= 0x20 && c != 0x7F && c <= 0xFFFF)  // GUI text is of the Basic Multilingual Plane
            context.injectChar(static_cast<utf32>(c));
}

void GuiEditKeyboard::InjectKey(GUIContext& context, platform::IGuiManager::EditKey key, bool down, int modifiers) {
    // Modifiers are matched before the key so that the library sees the right combination when the
    // key arrives, and they are matched even for a key that ScanOf does not know.
    MatchModifiers(context, modifiers);
    const Key::Scan scan = ScanOf(key);
    if (scan == Key::Unknown)
        return;
    if (down) {
        touch::Typed(context);
        context.injectKeyDown(scan);
    } else {
        context.injectKeyUp(scan);
    }
}

void GuiEditKeyboard::InjectScanCode(GUIContext& context, int scanCode, bool down, int modifiers) {
    if (scanCode <= Key::Unknown || scanCode > 0xFF)
        return;
    const auto scan = static_cast<Key::Scan>(scanCode);
    // A modifier's own event sets its state by itself. Matching first could inject the wrong side:
    // RightShift going down with the Shift bit already set would first press LeftShift.
    const bool modifier = scan == Key::LeftShift || scan == Key::RightShift || scan == Key::LeftControl ||
                          scan == Key::RightControl || scan == Key::LeftAlt || scan == Key::RightAlt;
    if (!modifier)
        MatchModifiers(context, modifiers);
    if (down) {
        if (FocusedBox(context))
            touch::Typed(context);
        context.injectKeyDown(scan);
    } else {
        context.injectKeyUp(scan);
    }
}

void GuiEditKeyboard::InjectRequest(GUIContext& context, platform::IGuiManager::EditRequest request) {
    switch (request) {
    case platform::IGuiManager::RequestCopy:
        context.injectCopyRequest();
        break;
    case platform::IGuiManager::RequestCut:
        context.injectCutRequest();
        break;
    case platform::IGuiManager::RequestPaste:
        context.injectPasteRequest();
        break;
    case platform::IGuiManager::RequestSelectAll:
        // FocusedBox may give null, which SelectAll accepts and ignores.
        SelectAll(FocusedBox(context));
        break;
    }
}

void GuiEditKeyboard::Press(GUIContext& context, const std::function<void()>& press) {
    // The count seen last is static, so all contexts share it. An unchanged count means no native
    // press came between, and the press runs with the normal multi-click timeout; a changed one
    // keeps this press from pairing with an earlier click as a double click.
    static unsigned s_nativePresses = 0;
    const unsigned presses = NativeTextInput_GetPressCount();
    if (presses == s_nativePresses) {
        press();
        return;
    }
    s_nativePresses = presses;
    // Past a timeout this short every press is a single one.
    const float timeout = context.getMouseButtonMultiClickTimeout();
    context.setMouseButtonMultiClickTimeout(1e-6f);
    // The timeout belongs to the context and outlasts this call, so it is put back on both ways
    // out, also when a handler run by the press throws.
    try {
        press();
    } catch (...) {
        context.setMouseButtonMultiClickTimeout(timeout);
        throw;
    }
    context.setMouseButtonMultiClickTimeout(timeout);
}

void GuiEditKeyboard::ReleaseFocus(GUIContext& context) {
    if (Window* box = FocusedBox(context))
        box->deactivate();
}

}  // namespace CEGUI
