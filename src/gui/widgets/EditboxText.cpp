#include "gui/widgets/EditboxText.h"

#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "foundation/text/Utf8.h"
#include "game/GameManager.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/EditBoxHost.h"
#include "gui/widgets/GuiEditKeyboard.h"
#include "gui/widgets/TouchInput.h"
#include "platform/NativeTextDelegate.h"
#include "platform/NativeTextInput.h"

#include "platform/DeviceServices.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/Logger.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace CEGUI {

const String CEditboxText::WidgetTypeName("CEGUI/EditboxText");
const String CEditboxText::EventNamespace("EditboxText");
const String CEditboxText::EventActualTextChanged("ActualTextChanged");
const String CEditboxText::EventTextAccepted("TextAccepted");
const char* const CEditboxText::MaskedText = "******";

namespace {

EditBoxHost* (*g_hostLookup)() = nullptr;

EditBoxHost* Manager() {
    return g_hostLookup ? g_hostLookup() : nullptr;
}

platform::NativeTextDelegate* ViewController() {
    CGameManager* game = CGameManager::GetGameManager(0);
    return game ? static_cast<platform::NativeTextDelegate*>(game->GetViewController()) : nullptr;
}

// The window's rectangle on the screen in whole pixels, each saturated at the integers' range (a script
// may place a window anywhere, at an infinity too).
void ScreenRect(Window* win, int* x, int* y, int* w, int* h) {
    const Rectf r = win->getUnclippedOuterRect().get();
    *x = NumberConversions::SaturateToInt32(r.left());
    *y = NumberConversions::SaturateToInt32(r.top());
    *w = NumberConversions::SaturateToInt32(r.getWidth());
    *h = NumberConversions::SaturateToInt32(r.getHeight());
}

// Code points as a GUI string, for the font to draw.
String CodePoints(const std::u32string& text) {
    String out;
    out.reserve(text.size());
    for (char32_t c : text)
        out += static_cast<utf32>(c);
    return out;
}

void StoreEditboxColour(float (&colour)[4], float r, float g, float b, float a) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

}  // namespace

void SetEditBoxHostLookup(EditBoxHost* (*lookup)()) {
    g_hostLookup = lookup;
}

CEditboxText::CEditboxText(const String& type, const String& name) : ClientWindowType<Window>(type, name) {
    const String& propertyOrigin = WidgetTypeName;
    CEGUI_DEFINE_PROPERTY(CEditboxText, int, "MaxTextLength",
                          "Property to get/set the most text the field takes, a character of U+00FF or above "
                          "counting 2 and any other 1; 0 or less for no limit. Value is an integer.",
                          &CEditboxText::setMaxTextLength, &CEditboxText::getMaxTextLength,
                          CEditboxText::DefaultMaxTextLength);
    if (EditBoxHost* gui = Manager())
        gui->AddEditBox(this);
}

CEditboxText::~CEditboxText() {
    hideNativeField();
    if (EditBoxHost* gui = Manager())
        gui->RemoveEditBox(this);
    // Scripts may hold the box's texts (getActualText, getEmptyText): they go with it.
    ScriptValues::Gone(&d_actualText);
    ScriptValues::Gone(&d_emptyText);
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
    // A paste of any length must not make a field the GUI cannot draw or the game cannot take.
    traits.maxCharacters = d_maxTextLength > 0 ? d_maxTextLength : -1;
    traits.multiLine = 0;
    traits.fontSize = -1;
    int x, y, w, h;
    ScreenRect(win, &x, &y, &w, &h);
    const std::string text = GuiUtf8(d_actualText);
    const std::string placeholder = GuiUtf8(d_emptyText);
    d_control = NativeTextInput_Create(ViewController(), x, y, w, h, &traits, text.c_str(), 1.0f, placeholder.c_str());
    if (!d_control)
        return;
    // The field holds GUI text: what is typed, pasted or composed there loses its characters
    // above U+FFFF before the field's limit weighs it, and the player is told as GuiStr tells.
    d_control->setDropsAboveBasicPlane([](char32_t c) { TellDroppedAboveBmp(static_cast<utf32>(c)); });
    d_controlText = d_control->text();
    if (EditBoxHost* gui = Manager())
        gui->InsertTextField(d_control, this);
    // Presses on the control place the caret under the text this box draws.
    d_pointsToPixels = platform::GetUserInterfaceIdiom() == 0 ? 2.0f : 1.0f;
    d_control->setHitTest(&CEditboxText::hitTest, this);
    NativeTextInput_SetTextColor(d_control, d_actualColour[0], d_actualColour[1], d_actualColour[2], d_actualColour[3]);
    NativeTextInput_SetPlaceholderColor(d_control, d_emptyColour[0], d_emptyColour[1], d_emptyColour[2],
                                        d_emptyColour[3]);
    // Back from a hide that took the focus away: the caret where it was and, unless another field
    // has the keyboard now, the focus.
    if (d_savedCaret >= 0) {
        d_control->setCaret(d_savedAnchor);
        d_control->setCaret(d_savedCaret, true);
    }
    d_savedCaret = d_savedAnchor = -1;
    const bool refocus = d_refocus;
    d_refocus = false;
    invalidate();
    if (refocus && !NativeTextInput_GetFirstResponder())
        NativeTextInput_BecomeFirstResponder(d_control);
}

void CEditboxText::hideNativeField() {
    if (!d_control)
        return;
    platform::NativeTextControl* control = d_control;
    // What the player typed outlives the control; so do the caret and, for the box's next control,
    // the focus. (A control removed behind the box's back, all at once at shutdown, left nothing.)
    if (NativeTextInput_IsLive(control)) {
        if (control->text() != d_controlText)
            d_actualText = GuiStr(control->text());
        d_refocus = control->isFirstResponder();
        d_savedCaret = control->caret();
        d_savedAnchor = control->selectionAnchor();
    }
    d_control = nullptr;
    if (EditBoxHost* gui = Manager())
        gui->EraseTextField(control);
    NativeTextInput_Remove(nullptr, control);
}

void CEditboxText::endInitialisation() {
    Window::endInitialisation();
    showNativeField();
}

void CEditboxText::setParent(Element* parent) {
    Window::setParent(parent);
    if (parent && !d_initialising && isEffectiveVisible())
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
    if (EditBoxHost* gui = Manager())
        gui->RemoveEditBox(this);
    ClientWindowType<Window>::onDestructionStarted(e);
}

void CEditboxText::onActualTextChanged(WindowEventArgs& e) {
    fireGuarded(EventActualTextChanged, e);
}

void CEditboxText::fireGuarded(const String& event, WindowEventArgs& e) {
    // The events are raised from scripts and from the native control's callbacks: a failing
    // handler (a script error comes back as CEGUI's exception) is logged here and goes no further.
    try {
        fireEvent(event, e, EventNamespace);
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
    String kept = text;
    DropAboveBmp(kept);
    if (kept != d_actualText) {
        d_actualText = kept;
        if (fire) {
            // A handler reading the text back reads the new one (and does not put the old one back).
            struct Telling {
                bool& flag;
                ~Telling() { flag = false; }
            } telling{d_telling = true};
            WindowEventArgs args(this);
            onActualTextChanged(args);
        }
    }
    invalidate();
    if (!d_control)
        return;
    if (d_actualText.empty()) {
        // The field is emptied too, placeholder or not: left with its old text, it would show it, and
        // getActualText would read it back, after the script cleared the box.
        putControlText("");
        if (!d_emptyText.empty())
            NativeTextInput_SetPlaceholder(d_control, GuiUtf8(d_emptyText).c_str());
    } else if (d_masked) {
        putControlText(MaskedText);
    } else {
        putControlText(GuiUtf8(d_actualText));
    }
}

void CEditboxText::putControlText(const std::string& utf8) {
    if (!d_control)
        return;
    NativeTextInput_SetText(d_control, utf8.c_str());
    d_controlText = d_control->text();
}

const String& CEditboxText::getActualText() {
    if (!d_control || d_telling)
        return d_actualText;
    std::string text;
    NativeTextInput_GetTextString(d_control, text);
    d_actualText = GuiStr(text);
    return d_actualText;
}

void CEditboxText::setActualTextUtf8(const std::string& text, bool fire) {
    setActualText(GuiStr(text), fire);
}

std::string CEditboxText::getActualTextUtf8() {
    return GuiUtf8(getActualText());
}

void CEditboxText::setMaxTextLength(int length) {
    d_maxTextLength = length;
    if (d_control)
        NativeTextInput_SetCharacterLimit(d_control, length > 0 ? length : -1);
}

void CEditboxText::setActualColor(float r, float g, float b, float a) {
    StoreEditboxColour(d_actualColour, r, g, b, a);
    if (d_control)
        NativeTextInput_SetTextColor(d_control, r, g, b, a);
}

void CEditboxText::setEmptyText(const String& text) {
    d_emptyText = text;
    DropAboveBmp(d_emptyText);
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
    putControlText(d_masked ? MaskedText : GuiUtf8(d_actualText));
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
    if (EditBoxHost* gui = Manager())
        gui->SetFocusExitBox(this);
    // One text field has the keyboard: a GUI edit box that had it lets it go.
    if (System* system = System::getSingletonPtr())
        GuiEditKeyboard::ReleaseFocus(system->getDefaultGUIContext());
    invalidate();
}

void CEditboxText::onTextFieldShouldEndEditing() {
    if (EditBoxHost* gui = Manager())
        gui->SetFocusExitBox(nullptr);
    invalidate();
}

void CEditboxText::onTextFieldReturn() {
    // The player accepts the text: the handlers read it while the field still has the focus.
    WindowEventArgs args(this);
    fireGuarded(EventTextAccepted, args);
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

// Where each code point of a text is drawn and how far the text reaches, from one pass over its
// glyphs: pen[i] is where Font::drawText puts code point i (the advances before it), edge[i] the
// extent of the first i code points as Font::getTextExtent measures it (an italic glyph may reach
// past its advance). Both have one entry more than the text has code points.
struct TextRun {
    std::vector<float> pen;
    std::vector<float> edge;
};

// One step a code point: the pen's place after it and the extent so far.
struct GlyphWalk {
    explicit GlyphWalk(const Font& f) : font(f) {}
    void step(char32_t c) {
        if (const FontGlyph* glyph = font.getGlyphData(static_cast<utf32>(c))) {
            extent = std::max(extent, pen + glyph->getRenderedAdvance(1.0f));
            pen += glyph->getAdvance(1.0f);
        }
    }
    float edge() const { return std::max(pen, extent); }

    const Font& font;
    float pen = 0.0f;
    float extent = 0.0f;
};

TextRun MeasureRun(const Font& font, const std::u32string& text) {
    TextRun run;
    run.pen.resize(text.size() + 1, 0.0f);
    run.edge.resize(text.size() + 1, 0.0f);
    GlyphWalk walk(font);
    for (size_t i = 0; i < text.size(); ++i) {
        walk.step(text[i]);
        run.pen[i + 1] = walk.pen;
        run.edge[i + 1] = walk.edge();
    }
    return run;
}

}  // namespace

float CEditboxText::textOrigin(float width, float caretX, const Rectf& area) {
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
    // x is in points from the control's left edge; the text starts at the last drawn origin. The
    // nearest boundary is the first whose character's middle lies right of x: one walk over the
    // control's text, as far as that.
    const float local = x * box->d_pointsToPixels - box->d_drawnOrigin;
    const std::string& text = box->d_control->text();
    const bool masked = box->d_control->isSecureTextEntry();
    const char32_t mask = box->d_maskCodePoint ? box->d_maskCodePoint : '*';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    GlyphWalk walk(*font);
    int index = 0;
    for (size_t at = 0; at < text.size(); ++index) {
        char32_t c = 0xFFFD;
        const size_t length = ::utf8::DecodeSequence(bytes + at, text.size() - at, &c);
        at += length ? length : 1;
        const float before = walk.edge();
        walk.step(masked ? mask : c);
        if (local < (before + walk.edge()) * 0.5f)
            return index;
    }
    return index;
}

void CEditboxText::refreshCaret() {
    if (!d_control)
        return;
    const bool focused = d_control->isFirstResponder();
    if (focused != d_drawnFocus || d_control->caret() != d_drawnCaret ||
        d_control->selectionAnchor() != d_drawnAnchor || d_control->lastChangeRefused() != d_drawnRefused)
        invalidate();
}

void CEditboxText::populateGeometryBuffer() {
    const Font* font = getFont();
    if (!d_control || !font)
        return;
    d_drawnFocus = d_control->isFirstResponder();
    d_drawnCaret = d_control->caret();
    d_drawnAnchor = d_control->selectionAnchor();
    d_drawnRefused = d_control->lastChangeRefused();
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
    const TextRun run = MeasureRun(*font, shown);
    // The show-text window's rectangle, in this window's own coordinates.
    const Rectf own = getUnclippedOuterRect().get();
    Rectf area = getShowTextWin()->getUnclippedOuterRect().get();
    area.offset(Vector2f(-own.left(), -own.top()));
    const float caretX = placeholder ? 0.0f : run.edge[caret + marked.size()];
    const float x = textOrigin(run.edge.back(), caretX, area);
    d_drawnOrigin = x - area.left();
    const float y = area.top() + (area.getHeight() - font->getFontHeight()) * 0.5f;
    const Colour colour(rgba[0], rgba[1], rgba[2], rgba[3]);
    GeometryBuffer& buffer = getGeometryBuffer();

    if (d_drawnFocus) {
        // The sign of focus: a line under the field (red while a change was refused), the
        // selection behind the text, the caret.
        const Colour accent =
            d_drawnRefused ? Colour(1.0f, 0.15f, 0.1f, 0.9f) : Colour(rgba[0], rgba[1], rgba[2], 0.6f);
        FillRect(buffer, Rectf(area.left(), area.bottom() - 2.0f, area.right(), area.bottom()), &area, accent);
        const int selStart = d_control->selectionStart(), selLength = d_control->selectionLength();
        if (!placeholder && selLength > 0) {
            // Selection indices count the committed text; the composition sits at the caret.
            auto at = [&](size_t i) { return run.edge[i < caret ? i : std::min(i, committed.size()) + marked.size()]; };
            const float from = at(static_cast<size_t>(selStart));
            const float to = at(static_cast<size_t>(selStart + selLength));
            FillRect(buffer, Rectf(x + from, y, x + to, y + font->getFontHeight()), &area,
                     Colour(0.25f, 0.45f, 0.9f, 0.6f));
        }
    }
    if (!shown.empty()) {
        // Only the code points that reach into the area are drawn: from the last one starting
        // left of it (one more for a glyph overhanging its advance) to the first starting right of it.
        const float left = area.left() - x, right = area.right() - x;
        size_t first =
            static_cast<size_t>(std::upper_bound(run.pen.begin(), run.pen.end() - 1, left) - run.pen.begin());
        first = first > 1 ? first - 2 : 0;
        const size_t last =
            std::min(shown.size(),
                     static_cast<size_t>(std::lower_bound(run.pen.begin(), run.pen.end(), right) - run.pen.begin()));
        if (last > first)
            font->drawText(buffer, CodePoints(shown.substr(first, last - first)), Vector2f(x + run.pen[first], y),
                           &area, ColourRect(colour));
    }
    if (d_drawnFocus) {
        const Colour caretColour(d_actualColour[0], d_actualColour[1], d_actualColour[2], 1.0f);
        const float cx = x + caretX;
        FillRect(buffer, Rectf(cx, y, cx + kCaretWidth, y + font->getFontHeight()), &area, caretColour);
    }
    if (d_drawnFocus && d_drawnRefused && d_maxTextLength > 0) {
        // Why the change was refused, where the player looks: the field's limit, at its right end
        // over a dark patch, until the next edit or caret move.
        const std::u32string note =
            platform::nativetext::DecodeUtf8("Too long (limit " + std::to_string(d_maxTextLength) + ")");
        const float width = MeasureRun(*font, note).edge.back();
        const float pad = 3.0f;
        const float left = std::max(area.left(), area.right() - width - 2.0f * pad);
        FillRect(buffer, Rectf(left, area.top(), area.right(), area.bottom() - 2.0f), &area,
                 Colour(0.0f, 0.0f, 0.0f, 0.8f));
        font->drawText(buffer, CodePoints(note), Vector2f(left + pad, y), &area,
                       ColourRect(Colour(1.0f, 0.35f, 0.3f, 1.0f)));
    }
}

void CEditboxText::onTextFieldTextChanged() {
    if (System* system = System::getSingletonPtr())
        touch::Typed(system->getDefaultGUIContext());
    invalidate();
    WindowEventArgs args(this);
    onActualTextChanged(args);
}

}  // namespace CEGUI
