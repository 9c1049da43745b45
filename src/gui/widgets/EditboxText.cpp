#include "gui/widgets/EditboxText.h"

#include "foundation/Utf8.h"
#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/text/GuiString.h"
#include "platform/NativeTextDelegate.h"
#include "platform/NativeTextInput.h"

#include "platform/DeviceServices.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/Logger.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace CEGUI {

const String CEditboxText::WidgetTypeName("CEGUI/EditboxText");
const String CEditboxText::EventNamespace("EditboxText");
const String CEditboxText::EventActualTextChanged("ActualTextChanged");
const char* const CEditboxText::MaskedText = "******";

namespace {

CGuiManager* Manager() {
    return CGuiManager::GetGuiManager(false);
}

platform::NativeTextDelegate* ViewController() {
    CGameManager* game = CGameManager::GetGameManager(0);
    return game ? static_cast<platform::NativeTextDelegate*>(game->GetViewController()) : nullptr;
}

// The window's rectangle on the screen in whole pixels.
void ScreenRect(Window* win, int* x, int* y, int* w, int* h) {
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
    for (int i = 0; i < count && text[i]; ++i) {
        const unsigned c = static_cast<unsigned>(text[i]);
        if (c < 0x10000)
            ::utf8::Append(out, c);
    }
    return out;
}

void StoreEditboxColour(float (&colour)[4], float r, float g, float b, float a) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

}  // namespace

CEditboxText::CEditboxText(const String& type, const String& name) : Window(type, name) {
    if (CGuiManager* gui = Manager())
        gui->AddEditBox(this);
}

CEditboxText::~CEditboxText() {
    hideNativeField();
    if (CGuiManager* gui = Manager())
        gui->RemoveEditBox(this);
}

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
    return d_account ? 7 : (d_masked ? 1 : 0);
}

void CEditboxText::showNativeField() {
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
    if (!d_control)
        return;
    if (CGuiManager* gui = Manager())
        gui->InsertTextField(d_control, this);
    // Presses on the control place the caret under the text this box draws.
    d_pointsToPixels = platform::GetUserInterfaceIdiom() == 0 ? 2.0f : 1.0f;
    d_control->setHitTest(&CEditboxText::hitTest, this);
    NativeTextInput_SetTextColor(d_control, d_actualColour[0], d_actualColour[1], d_actualColour[2], d_actualColour[3]);
    NativeTextInput_SetPlaceholderColor(d_control, d_emptyColour[0], d_emptyColour[1], d_emptyColour[2],
                                        d_emptyColour[3]);
    invalidate();
}

void CEditboxText::hideNativeField() {
    if (!d_control)
        return;
    platform::NativeTextControl* control = d_control;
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

void CEditboxText::onMouseButtonUp(MouseEventArgs&) {}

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
    NativeTextInput_SetTextAlignment(d_control, alignmentOf(getShowTextWin()));
}

void CEditboxText::placeNativeField() {
    if (!d_control)
        return;
    int x, y, w, h;
    ScreenRect(getShowTextWin(), &x, &y, &w, &h);
    NativeTextInput_SetFrame(d_control, x, y, w, h, 1.0f);
}

void CEditboxText::notifyScreenAreaChanged(bool recursive) {
    Window::notifyScreenAreaChanged(recursive);
    placeNativeField();
}

Window* CEditboxText::getShowTextWin() {
    return d_showTextWin ? d_showTextWin : this;
}

void CEditboxText::setActualText(const String& text, bool fire) {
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
        if (!d_emptyText.empty())
            NativeTextInput_SetPlaceholder(d_control, GuiUtf8(d_emptyText).c_str());
    } else if (d_masked) {
        NativeTextInput_SetText(d_control, MaskedText);
    } else {
        NativeTextInput_SetText(d_control, GuiUtf8(d_actualText).c_str());
    }
}

const String& CEditboxText::getActualText() {
    if (!d_control)
        return d_actualText;
    // The control converts at most MaxReadBack characters and always terminates; only what it
    // reports converted is read.
    static wchar_t buffer[MaxReadBack + 1];
    const int count = NativeTextInput_GetText(d_control, buffer, MaxReadBack + 1);
    const int used = count < 0 ? 0 : (count > MaxReadBack ? MaxReadBack : count);
    d_actualText = GuiStr(WideToUtf8Bounded(buffer, used));
    return d_actualText;
}

void CEditboxText::setActualColor(float r, float g, float b, float a) {
    StoreEditboxColour(d_actualColour, r, g, b, a);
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
    StoreEditboxColour(d_emptyColour, r, g, b, a);
    if (d_control)
        NativeTextInput_SetPlaceholderColor(d_control, r, g, b, a);
}

void CEditboxText::refreshShownText() {
    invalidate();
    if (d_actualText.empty() || !d_control)
        return;
    NativeTextInput_SetText(d_control, d_masked ? MaskedText : GuiUtf8(d_actualText).c_str());
}

void CEditboxText::setTextMasked(bool masked) {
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
    if (CGuiManager* gui = Manager())
        gui->SetFocusExitBox(this);
    invalidate();
}

void CEditboxText::onTextFieldShouldEndEditing() {
    if (CGuiManager* gui = Manager())
        gui->SetFocusExitBox(nullptr);
    invalidate();
}

void CEditboxText::onTextFieldReturn() {
    if (d_control)
        NativeTextInput_ResignFirstResponder(d_control);
    if (d_relevance && d_relevance->getNativeControl())
        NativeTextInput_BecomeFirstResponder(d_relevance->getNativeControl());
}

namespace {

// A white picture of the current renderer, for the caret, the selection and the focus line.
const Image* SolidImage() {
    static const String kName("__EditboxTextSolid");
    static BasicImage* image = nullptr;
    static Texture* texture = nullptr;
    Renderer* renderer = System::getSingletonPtr() ? System::getSingleton().getRenderer() : nullptr;
    if (!renderer)
        return nullptr;
    if (!renderer->isTextureDefined(kName)) {
        // A new renderer (or none made yet): the old picture went with its renderer.
        delete image;
        image = nullptr;
        texture = nullptr;
        try {
            static const uint32 kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            texture = &renderer->createTexture(kName);
            texture->loadFromMemory(kWhite, Sizef(2.0f, 2.0f), Texture::PF_RGBA);
            image = new BasicImage(kName, texture, Rectf(0.5f, 0.5f, 1.5f, 1.5f), Vector2f(0.0f, 0.0f), ASM_Disabled,
                                   Sizef(640.0f, 480.0f));
        } catch (const CEGUI::Exception&) {
            return nullptr;
        }
    }
    return image;
}

void FillRect(GeometryBuffer& buffer, const Rectf& rect, const Rectf* clip, const Colour& colour) {
    if (const Image* solid = SolidImage())
        solid->render(buffer, rect, clip, ColourRect(colour));
}

String CodePoints(const std::u32string& text) {
    return GuiStr(platform::nativetext::EncodeUtf8(text));
}

}  // namespace

float CEditboxText::textOrigin(const Font& font, const String& shown, float caretX, const Rectf& area) {
    const float width = font.getTextExtent(shown);
    const float room = area.getWidth() - kCaretWidth;
    if (width <= room) {
        // It all fits: placed as the window says.
        d_scroll = 0.0f;
        const int alignment = d_control ? d_control->textAlignment() : 0;
        if (alignment == 1)
            return area.left() + (area.getWidth() - width) * 0.5f;
        if (alignment == 2)
            return area.right() - kCaretWidth - width;
        return area.left();
    }
    // Too long: it runs from the left and scrolls so that the caret (the end being typed) stays
    // in view, never further than the text's end.
    if (caretX - d_scroll > room)
        d_scroll = caretX - room;
    if (caretX < d_scroll)
        d_scroll = caretX;
    if (d_scroll > width - room)
        d_scroll = width - room;
    if (d_scroll < 0.0f)
        d_scroll = 0.0f;
    return area.left() - d_scroll;
}

std::u32string CEditboxText::shownCodePoints() const {
    std::u32string text = platform::nativetext::DecodeUtf8(d_control->text());
    if (d_control->isSecureTextEntry())
        text.assign(text.size(), static_cast<char32_t>(d_maskCodePoint ? d_maskCodePoint : '*'));
    return text;
}

int CEditboxText::hitTest(void* owner, float x) {
    CEditboxText* box = static_cast<CEditboxText*>(owner);
    const Font* font = box->getFont();
    if (!box->d_control || !font)
        return 0;
    // x is in points from the control's left edge; the text starts at the last drawn origin.
    const float toPixels = box->d_pointsToPixels;
    const float local = x * toPixels - box->d_drawnOrigin;
    const std::u32string text = box->shownCodePoints();
    float previous = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        const float next = font->getTextExtent(CodePoints(text.substr(0, i + 1)));
        if (local < (previous + next) * 0.5f)
            return static_cast<int>(i);
        previous = next;
    }
    return static_cast<int>(text.size());
}

void CEditboxText::refreshCaret() {
    if (!d_control)
        return;
    const bool focused = d_control->isFirstResponder();
    if (focused != d_drawnFocus || d_control->caret() != d_drawnCaret || d_control->selectionAnchor() != d_drawnAnchor)
        invalidate();
}

void CEditboxText::populateGeometryBuffer() {
    const Font* font = getFont();
    if (!d_control || !font)
        return;
    d_drawnFocus = d_control->isFirstResponder();
    d_drawnCaret = d_control->caret();
    d_drawnAnchor = d_control->selectionAnchor();
    const std::u32string committed = shownCodePoints();
    const std::u32string marked = platform::nativetext::DecodeUtf8(d_control->markedText());
    const size_t caret = std::min(static_cast<size_t>(d_control->caret()), committed.size());
    // The input method's composition is shown at the caret.
    std::u32string shown = committed.substr(0, caret) + marked + committed.substr(caret);
    const float* rgba = d_actualColour;
    const bool placeholder = shown.empty();
    if (placeholder) {
        shown = platform::nativetext::DecodeUtf8(GuiUtf8(d_emptyText));
        rgba = d_emptyColour;
    }
    const String text = CodePoints(shown);
    // The show-text window's rectangle, in this window's own coordinates.
    const Rectf own = getUnclippedOuterRect().get();
    Rectf area = getShowTextWin()->getUnclippedOuterRect().get();
    area.offset(Vector2f(-own.left(), -own.top()));
    const float caretX = placeholder ? 0.0f : font->getTextExtent(CodePoints(shown.substr(0, caret + marked.size())));
    const float x = textOrigin(*font, text, caretX, area);
    d_drawnOrigin = x - area.left();
    const float y = area.top() + (area.getHeight() - font->getFontHeight()) * 0.5f;
    const Colour colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    GeometryBuffer& buffer = getGeometryBuffer();

    if (d_drawnFocus) {
        // The sign of focus: a line under the field, the selection behind the text, the caret.
        const Colour accent(rgba[0], rgba[1], rgba[2], 0.6f);
        FillRect(buffer, Rectf(area.left(), area.bottom() - 2.0f, area.right(), area.bottom()), &area, accent);
        const int selStart = d_control->selectionStart(), selLength = d_control->selectionLength();
        if (!placeholder && selLength > 0) {
            const float from = font->getTextExtent(CodePoints(committed.substr(0, selStart)));
            const float to = font->getTextExtent(CodePoints(committed.substr(0, selStart + selLength)));
            FillRect(buffer, Rectf(x + from, y, x + to, y + font->getFontHeight()), &area,
                     Colour(0.25f, 0.45f, 0.9f, 0.6f));
        }
    }
    if (!text.empty())
        font->drawText(buffer, text, Vector2f(x, y), &area, ColourRect(colour));
    if (d_drawnFocus) {
        const Colour caretColour(d_actualColour[0], d_actualColour[1], d_actualColour[2], 1.0f);
        const float cx = x + caretX;
        FillRect(buffer, Rectf(cx, y, cx + kCaretWidth, y + font->getFontHeight()), &area, caretColour);
    }
}

void CEditboxText::onTextFieldTextChanged() {
    invalidate();
    WindowEventArgs args(this);
    onActualTextChanged(args);
}

}  // namespace CEGUI
