/*
 * Pairs a CEGUI window with a native text control that takes the typing, while the window draws
 * the text itself. showNativeField creates the control and registers it with CGuiManager, which
 * finds the box again when the control reports an event; hideNativeField undoes both. Text,
 * colours and placeholder are kept in the box and sent on whenever a control exists, so a control
 * created later starts with them. Typed text travels the other way only when getActualText reads
 * it.
 */
#include "gui/EditboxText.h"

#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/GuiString.h"
#include "platform/NativeTextDelegate.h"
#include "platform/NativeTextInput.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/Logger.h>

#include <cstring>
#include <exception>
#include <string>

namespace CEGUI {

const String CEditboxText::WidgetTypeName("CEGUI/EditboxText");
const String CEditboxText::EventNamespace("EditboxText");
const String CEditboxText::EventActualTextChanged("ActualTextChanged");
// Has a fixed length, so a three-character text also shows six asterisks and its real length stays
// hidden.
const char* const CEditboxText::MaskedText = "******";

namespace {

// Passing false means the manager is not created on demand, for instance during shutdown, so
// callers check for null.
CGuiManager* Manager() {
    return CGuiManager::GetGuiManager(false);
}

platform::NativeTextDelegate* ViewController() {
    CGameManager* game = CGameManager::GetGameManager(0);
    return game ? static_cast<platform::NativeTextDelegate*>(game->GetViewController()) : nullptr;
}

// The window's rectangle on the screen in whole pixels.
void ScreenRect(Window* win, int* x, int* y, int* w, int* h) {
    // The unclipped rectangle keeps the full size of a box partly outside its parent. The casts
    // below drop fractions: 10.7 becomes 10.
    const Rectf r = win->getUnclippedOuterRect().get();
    *x = static_cast<int>(r.left());
    *y = static_cast<int>(r.top());
    *w = static_cast<int>(r.getWidth());
    *h = static_cast<int>(r.getHeight());
}

// Wide characters to UTF-8, reading at most `count` of them: below U+0080 one byte, below U+0800
// two, below U+10000 three; larger values add nothing.
std::string WideToUtf8Bounded(const wchar_t* text, int count) {
    std::string out;
    // Stops at the count or at a terminator, whichever comes first. U+00E9 becomes C3 A9, and
    // U+20AC becomes E2 82 AC.
    for (int i = 0; i < count && text[i]; ++i) {
        const unsigned c = static_cast<unsigned>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

CEditboxText::CEditboxText(const String& type, const String& name) : Window(type, name) {
    if (CGuiManager* gui = Manager())
        gui->AddEditBox(this);
}

// Repeats the work of onDestructionStarted for a box that never went through it. A second run does
// nothing, since the control is gone and the box is no longer registered.
CEditboxText::~CEditboxText() {
    hideNativeField();
    if (CGuiManager* gui = Manager())
        gui->RemoveEditBox(this);
}

// Gives 0 for left, 1 for centred and 2 for right, the values populateGeometryBuffer tests. A
// missing property or any other formatting counts as centred.
int CEditboxText::alignmentOf(Window* win) {
    if (!win || !win->isPropertyPresent("HorzFormatting"))
        return 1;
    const String value = win->getProperty("HorzFormatting");
    if (value == "RightAligned")
        return 2;
    if (value == "HorzCentred")
        return 1;
    if (value == "LeftAligned" || value == "WordWrapLeftAligned")
        return 0;
    return 1;
}

int CEditboxText::keyboardType() const {
    // The account flag wins: a box that is both account and masked gives 7, not 1.
    return d_account ? 7 : (d_masked ? 1 : 0);
}

void CEditboxText::showNativeField() {
    // Initialisation, onShown and the manager's handler for a shown ancestor can all call this, so
    // an existing control is kept.
    if (d_control)
        return;
    Window* win = getShowTextWin();
    NativeTextInputTraits traits;
    traits.textAlignment = alignmentOf(win);
    traits.keyboardType = keyboardType();
    traits.returnKeyType = 0;
    traits.secureTextEntry = d_masked ? 1 : 0;
    traits.maxCharacters = -1;
    traits.multiLine = 0;
    traits.fontSize = -1;
    int x, y, w, h;
    ScreenRect(win, &x, &y, &w, &h);
    const std::string text = GuiUtf8(d_actualText);
    const std::string placeholder = GuiUtf8(d_emptyText);
    d_control = NativeTextInput_Create(ViewController(), x, y, w, h, &traits, text.c_str(), 1.0f, placeholder.c_str());
    // A failed creation leaves the box without a control, and the next show tries again.
    if (!d_control)
        return;
    if (CGuiManager* gui = Manager())
        gui->InsertTextField(d_control, this);
    NativeTextInput_SetTextColor(d_control, d_actualColour[0], d_actualColour[1], d_actualColour[2], d_actualColour[3]);
    NativeTextInput_SetPlaceholderColor(d_control, d_emptyColour[0], d_emptyColour[1], d_emptyColour[2],
                                        d_emptyColour[3]);
    invalidate();
}

void CEditboxText::hideNativeField() {
    if (!d_control)
        return;
    platform::NativeTextControl* control = d_control;
    // Cleared before the removal, so anything that calls back into this box meanwhile finds no
    // control. The manager's entry goes first too, so that the control no longer leads to this
    // box.
    d_control = nullptr;
    if (CGuiManager* gui = Manager())
        gui->EraseTextField(control);
    NativeTextInput_Remove(nullptr, control);
}

void CEditboxText::endInitialisation() {
    Window::endInitialisation();
    showNativeField();
}

void CEditboxText::onShown(WindowEventArgs& e) {
    Window::onShown(e);
    showNativeField();
}

void CEditboxText::onHidden(WindowEventArgs& e) {
    Window::onHidden(e);
    hideNativeField();
}

// Deliberately empty: Window's own handling of a button release is not run for this box.
void CEditboxText::onMouseButtonUp(MouseEventArgs&) {}

// Lets go of the control and the manager's entries while the window is still whole, before the
// base class announces the destruction.
void CEditboxText::onDestructionStarted(WindowEventArgs& e) {
    hideNativeField();
    if (CGuiManager* gui = Manager())
        gui->RemoveEditBox(this);
    Window::onDestructionStarted(e);
}

void CEditboxText::onActualTextChanged(WindowEventArgs& e) {
    // The event is raised from scripts and from the native control's callbacks: a failing handler
    // (a script error comes back as CEGUI's exception) is logged here and goes no further.
    try {
        fireEvent(EventActualTextChanged, e, EventNamespace);
    } catch (const CEGUI::Exception& error) {
        if (Logger* logger = Logger::getSingletonPtr())
            logger->logEvent("CEditboxText '" + getName() + "': " + error.getMessage(), Errors);
    } catch (const std::exception& error) {
        // CEGUI::Exception derives from std::exception, so its handler has to stay first to keep
        // the library's message.
        if (Logger* logger = Logger::getSingletonPtr())
            logger->logEvent("CEditboxText '" + getName() + "': " + String(error.what()), Errors);
    }
}

void CEditboxText::setShowTextWin(Window* win) {
    if (win)
        d_showTextWin = win;
    Window* target = win ? win : this;
    if (!d_control)
        return;
    int x, y, w, h;
    ScreenRect(target, &x, &y, &w, &h);
    NativeTextInput_SetFrame(d_control, x, y, w, h, 1.0f);
    // The alignment belongs to the window that shows the text, so it is sent again along with the
    // frame.
    NativeTextInput_SetTextAlignment(d_control, alignmentOf(getShowTextWin()));
}

Window* CEditboxText::getShowTextWin() {
    return d_showTextWin ? d_showTextWin : this;
}

void CEditboxText::setActualText(const String& text, bool fire) {
    // Compares with the last stored text, not with what the control holds. The control is written
    // below even when the two match, since the user may have typed something else.
    if (text != d_actualText) {
        d_actualText = text;
        if (fire) {
            WindowEventArgs args(this);
            onActualTextChanged(args);
        }
    }
    invalidate();
    if (!d_control)
        return;
    if (d_actualText.empty()) {
        NativeTextInput_SetText(d_control, "");
        // An emptied control shows its placeholder, so the current one is sent again.
        if (!d_emptyText.empty())
            NativeTextInput_SetPlaceholder(d_control, GuiUtf8(d_emptyText).c_str());
    } else if (d_masked) {
        NativeTextInput_SetText(d_control, MaskedText);
    } else {
        NativeTextInput_SetText(d_control, GuiUtf8(d_actualText).c_str());
    }
}

// Asks the control each time and stores the answer in d_actualText without firing an event. The
// returned reference changes with the next read or set.
const String& CEditboxText::getActualText() {
    if (!d_control)
        return d_actualText;
    // The control converts at most MaxReadBack characters and always terminates; only what it
    // reports converted is read.
    static wchar_t buffer[MaxReadBack + 1];
    // The static buffer is shared by all boxes, so calls must not overlap. A negative count is
    // taken as 0, and one above MaxReadBack is cut to it.
    const int count = NativeTextInput_GetText(d_control, buffer, MaxReadBack + 1);
    const int used = count < 0 ? 0 : (count > MaxReadBack ? MaxReadBack : count);
    d_actualText = GuiStr(WideToUtf8Bounded(buffer, used));
    return d_actualText;
}

void CEditboxText::setActualColor(float r, float g, float b, float a) {
    d_actualColour[0] = r;
    d_actualColour[1] = g;
    d_actualColour[2] = b;
    d_actualColour[3] = a;
    // The stored colour also serves populateGeometryBuffer and the next control that
    // showNativeField creates.
    if (d_control)
        NativeTextInput_SetTextColor(d_control, r, g, b, a);
}

void CEditboxText::setEmptyText(const String& text) {
    d_emptyText = text;
    invalidate();
    if (d_control)
        NativeTextInput_SetPlaceholder(d_control, GuiUtf8(text).c_str());
}

void CEditboxText::setEmptyColor(float r, float g, float b, float a) {
    d_emptyColour[0] = r;
    d_emptyColour[1] = g;
    d_emptyColour[2] = b;
    d_emptyColour[3] = a;
    if (d_control)
        NativeTextInput_SetPlaceholderColor(d_control, r, g, b, a);
}

void CEditboxText::refreshShownText() {
    invalidate();
    // An empty text is left alone so that the placeholder keeps showing.
    if (d_actualText.empty() || !d_control)
        return;
    NativeTextInput_SetText(d_control, d_masked ? MaskedText : GuiUtf8(d_actualText).c_str());
}

void CEditboxText::setTextMasked(bool masked) {
    // Sent even when the flag is unchanged; only a real change rewrites the shown text.
    if (d_control)
        NativeTextInput_SetSecure(d_control, masked);
    if (masked != d_masked) {
        d_masked = masked;
        refreshShownText();
    }
}

void CEditboxText::setMaskCodePoint(unsigned int codePoint) {
    if (codePoint != d_maskCodePoint) {
        d_maskCodePoint = codePoint;
        refreshShownText();
    }
}

void CEditboxText::SetAccountFlag(bool account) {
    d_account = account;
    if (d_control)
        NativeTextInput_SetKeyboardType(d_control, keyboardType());
}

void CEditboxText::onTextFieldBeginEditing() {
    // The manager refreshes the caret of its focus box on each time pulse, so this box must be the
    // one it holds.
    if (CGuiManager* gui = Manager())
        gui->SetFocusExitBox(this);
}

void CEditboxText::onTextFieldShouldEndEditing() {
    if (CGuiManager* gui = Manager())
        gui->SetFocusExitBox(nullptr);
}

void CEditboxText::onTextFieldReturn() {
    // Giving up focus comes before passing it to the d_relevance box. In the other order, this
    // box's end-of-editing callback could clear the focus box just set.
    if (d_control)
        NativeTextInput_ResignFirstResponder(d_control);
    if (d_relevance && d_relevance->getNativeControl())
        NativeTextInput_BecomeFirstResponder(d_relevance->getNativeControl());
}

void CEditboxText::populateGeometryBuffer() {
    const Font* font = getFont();
    if (!d_control || !font)
        return;
    // Marked text is the part an input method is still composing; it is drawn after the committed
    // text.
    std::string shown = d_control->text() + d_control->markedText();
    const float* rgba = d_actualColour;
    if (shown.empty()) {
        shown = GuiUtf8(d_emptyText);
        rgba = d_emptyColour;
    }
    if (shown.empty())
        return;
    const String text = GuiStr(shown);
    // The show-text window's rectangle, in this window's own coordinates.
    const Rectf own = getUnclippedOuterRect().get();
    Rectf area = getShowTextWin()->getUnclippedOuterRect().get();
    // With this window at (100, 50) and the show-text window at (110, 55), the area starts at (10,
    // 5).
    area.offset(Vector2f(-own.left(), -own.top()));
    const float width = font->getTextExtent(text);
    float x = area.left();
    const int alignment = d_control->textAlignment();
    // In an area starting at 0 and 200 wide, a text 80 wide starts at 60 when centred and at 120
    // when right-aligned.
    if (alignment == 1)
        x = area.left() + (area.getWidth() - width) * 0.5f;
    else if (alignment == 2)
        x = area.right() - width;
    const float y = area.top() + (area.getHeight() - font->getFontHeight()) * 0.5f;
    const Colour colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    font->drawText(getGeometryBuffer(), text, Vector2f(x, y), &area, ColourRect(colour));
}

// The new text is not stored here; a handler gets it through getActualText.
void CEditboxText::onTextFieldTextChanged() {
    invalidate();
    WindowEventArgs args(this);
    onActualTextChanged(args);
}

}  // namespace CEGUI
