/*
 * Draws a static text window from rich text instead of through CEGUI's own text layout.
 * refreshLayout is the centre: it parses the window text into d_rich, builds a formatter over it
 * and formats that to the text area, and each stage reruns only when its inputs have changed.
 * Setters just mark the layout stale and ask for a redraw; render, the getters and the blink check
 * in update then pull the layout through refreshLayout. Fonts carry zoom only between paired
 * applyFontScale calls. The install and remove functions at the end hook the renderer and its
 * parsers into CEGUI and take down what they share.
 */
#include "gui/widgets/StaticTextRenderer.h"

#include "foundation/ScriptValues.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/FontText.h"
#include "gui/widgets/RichItemText.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/PixelAlign.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/Font.h>
#include <CEGUI/System.h>
#include <CEGUI/TplWindowRendererFactory.h>
#include <CEGUI/TplWindowRendererProperty.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowRendererManager.h>

#include <cmath>

namespace CEGUI {

namespace {

// The names of the formatting values, as read back, and CEGUI's own spellings of the same values.
const char* const kFormattingNames[] = {"LeftAligned",     "RightAligned",        "HorzCentred",
                                        "HorzJustified",   "WordWrapLeftAligned", "WordWrapRightAligned",
                                        "WordWrapCentred", "WordWrapJustified",   "EndEllipsis"};
// Both tables run in the order of the RichFormatting values, since an index found here is cast
// straight to that enum. A new formatting needs an entry at the same place in each table and a
// higher kFormattingCount.
const char* const kLibraryFormattingNames[] = {
    "LeftAligned",          "RightAligned",          "CentreAligned",     "Justified",  "WordWrapLeftAligned",
    "WordWrapRightAligned", "WordWrapCentreAligned", "WordWrapJustified", "EndEllipsis"};
constexpr int kFormattingCount = 9;

// HorzFormatting of the rich static text; an unknown name changes nothing.
class HorzFormattingProperty : public Property {
public:
    HorzFormattingProperty()
        : Property("HorzFormatting",
                   "Property to get/set the horizontal formatting mode.  Value is one of \"LeftAligned\", "
                   "\"RightAligned\", \"HorzCentred\", \"HorzJustified\", \"WordWrapLeftAligned\", "
                   "\"WordWrapRightAligned\", \"WordWrapCentred\", \"WordWrapJustified\" or \"EndEllipsis\".",
                   "LeftAligned", true, "HorizontalTextFormatting", "FalagardStaticText") {}

    // A window without this renderer reads as "LeftAligned", the same value as the property's
    // default.
    String get(const PropertyReceiver* receiver) const override {
        const RichStaticTextRenderer* r = Of(receiver);
        return HorzFormattingName(r ? r->getFormatting() : RichFormatting::LeftAligned);
    }
    void set(PropertyReceiver* receiver, const String& value) override {
        const int formatting = HorzFormattingFromName(value);
        RichStaticTextRenderer* r = Of(receiver);
        if (r && formatting >= 0)
            r->setFormatting(static_cast<RichFormatting>(formatting));
    }
    Property* clone() const override { return new HorzFormattingProperty(*this); }

private:
    // The receiver must be a Window, as the static cast checks nothing. The dynamic cast gives
    // null when the window has no renderer or one of another class, and both accessors handle
    // that.
    static RichStaticTextRenderer* Of(const PropertyReceiver* receiver) {
        const Window* window = static_cast<const Window*>(receiver);
        return dynamic_cast<RichStaticTextRenderer*>(window->getWindowRenderer());
    }
};

// One instance serves every renderer of this class. It holds no state of its own and finds the
// renderer through the receiver at each call, so sharing it is enough.
HorzFormattingProperty g_horzFormatting;

}  // namespace

// A value outside the tables reads as the first name, "LeftAligned", so the array is never indexed
// out of bounds.
String HorzFormattingName(RichFormatting formatting) {
    const int i = static_cast<int>(formatting);
    return kFormattingNames[i >= 0 && i < kFormattingCount ? i : 0];
}

// Either spelling gives the same index: "Justified" matches the second table at 3, and 3 reads
// back as "HorzJustified". The match is exact, including case.
int HorzFormattingFromName(const String& name) {
    for (int i = 0; i < kFormattingCount; ++i)
        if (name == kFormattingNames[i] || name == kLibraryFormattingNames[i])
            return i;
    return -1;
}

const String RichStaticTextRenderer::TypeName("Core/StaticText");

RichStaticTextRenderer::RichStaticTextRenderer(const String& type) : FalagardStaticText(type) {
    // CEGUI's HorzFormatting knows eight values by their library names; this one takes its place.
    for (PropertyEntry& entry : d_properties)
        if (entry.first->getName() == g_horzFormatting.getName())
            entry.first = &g_horzFormatting;
    // The last argument of these definitions is the property's default. It has to agree with the
    // initial value of the member behind it, such as -1 for d_showCount and 1.0f for the zooms.
    CEGUI_DEFINE_WINDOW_RENDERER_PROPERTY(RichStaticTextRenderer, bool, "EndEllipsis",
                                          "Property to get/set whether lines that do not fit end in dots. Value is "
                                          "either \"true\" or \"false\".",
                                          &RichStaticTextRenderer::setEndEllipsis,
                                          &RichStaticTextRenderer::isEndEllipsis, false);
    CEGUI_DEFINE_WINDOW_RENDERER_PROPERTY(RichStaticTextRenderer, int, "ShowCount",
                                          "Property to get/set how many characters of the text are shown (-1: all). "
                                          "Value is an integer.",
                                          &RichStaticTextRenderer::setShowCount, &RichStaticTextRenderer::getShowCount,
                                          -1);
    CEGUI_DEFINE_WINDOW_RENDERER_PROPERTY_NO_XML(
        RichStaticTextRenderer, int, "CanDrawCount",
        "Property to get the number of characters a full reveal of the text takes. Read only.",
        &RichStaticTextRenderer::ignoreCanDrawCount, &RichStaticTextRenderer::getCanDrawCount, 0);
    CEGUI_DEFINE_WINDOW_RENDERER_PROPERTY(
        RichStaticTextRenderer, float, "FontScaleX", "Property to get/set the horizontal text zoom. Value is a float.",
        &RichStaticTextRenderer::setFontScaleX, &RichStaticTextRenderer::getFontScaleX, 1.0f);
    CEGUI_DEFINE_WINDOW_RENDERER_PROPERTY(
        RichStaticTextRenderer, float, "FontScaleY", "Property to get/set the vertical text zoom. Value is a float.",
        &RichStaticTextRenderer::setFontScaleY, &RichStaticTextRenderer::getFontScaleY, 1.0f);
}

// The body runs while d_rich still exists, so its address is still valid for the lookup.
// Afterwards d_formatter is destroyed before d_rich, because it is declared later; keep that
// order, as the formatter is built from d_rich.
RichStaticTextRenderer::~RichStaticTextRenderer() {
    // Scripts' values of this renderer and of its parsed text go dead (the layout's own go with it).
    ScriptValues::Gone(static_cast<WindowRenderer*>(this));
    ScriptValues::Gone(&d_rich);
}

void RichStaticTextRenderer::setFormatting(RichFormatting formatting) {
    if (formatting == d_formatting)
        return;
    d_formatting = formatting;
    // CEGUI's own value (its scroll bars read it) for the formattings it knows.
    d_horzFormatting = formatting == RichFormatting::EndEllipsis ? HTF_LEFT_ALIGNED
                                                                 : static_cast<HorizontalTextFormatting>(formatting);
    // The parse stays valid, since formatting does not affect markup. refreshLayout sees that
    // d_formattedAs differs and builds a new formatter over the same d_rich.
    d_layoutValid = false;
    if (d_window)
        d_window->invalidate();
}

void RichStaticTextRenderer::setEndEllipsis(bool on) {
    if (on == isEndEllipsis())
        return;
    // Saved before setFormatting overwrites it. With "WordWrapCentred" set, turning the ellipsis
    // on and off again comes back to "WordWrapCentred".
    if (on)
        d_formattingBeforeEllipsis = d_formatting;
    setFormatting(on ? RichFormatting::EndEllipsis : d_formattingBeforeEllipsis);
}

void RichStaticTextRenderer::setShowCount(int count) {
    // Anything below -1 means the same as -1, so -5 is stored as -1 and compares equal to it
    // below.
    count = count < -1 ? -1 : count;
    // The same count each frame (a finished reveal) changes no pixel: no redraw.
    if (count == getShowCount())
        return;
    d_showCount = count;
    if (d_formatter)
        d_formatter->setShowCount(count);
    else if (d_window)
        d_window->invalidate();
}

// While a layout exists its count is the one that holds, because it can be set there directly;
// d_showCount may then lag behind until the next remake copies it back.
int RichStaticTextRenderer::getShowCount() const {
    return d_formatter ? d_formatter->getShowCount() : d_showCount;
}

// The pointer is good only until the next remake: a later refresh after a change of text, font,
// border colours or formatting destroys this object and puts another in its place.
RichFormattedString* RichStaticTextRenderer::getFormattedRenderedString() {
    refreshLayout();
    return d_formatter.get();
}

// Reading this can parse and format the text, so the answer fits the current window text even
// before the first render. Without a window it is 0.
int RichStaticTextRenderer::getCanDrawCount() const {
    const RichFormattedString* layout = refreshLayout();
    return layout ? layout->getCanDrawCount() : 0;
}

void RichStaticTextRenderer::setFontScaleX(float scale) {
    // NaN, infinities, zero and negative zooms are ignored and the old zoom stays. isfinite is
    // needed for NaN, which would pass both comparisons after it.
    if (!std::isfinite(scale) || scale <= 0.0f || scale == d_fontScaleX)
        return;
    d_fontScaleX = scale;
    d_layoutValid = false;
    if (d_window)
        d_window->invalidate();
}

void RichStaticTextRenderer::setFontScaleY(float scale) {
    if (!std::isfinite(scale) || scale <= 0.0f || scale == d_fontScaleY)
        return;
    d_fontScaleY = scale;
    d_layoutValid = false;
    if (d_window)
        d_window->invalidate();
}

// The scale is set on the Font object, which other windows may share. Each call with true
// therefore needs a call with false once measuring or drawing is done, or the zoom would leak into
// their text.
void RichStaticTextRenderer::applyFontScale(bool on) const {
    const Font* font = d_window ? d_window->getFont() : nullptr;
    if (!font)
        return;
    if (!on) {
        SetFontScale(font, 1.0f);
        return;
    }
    // The two zooms multiply: a window scale of 1.5 with a d_fontScaleX of 2 measures and draws at
    // 3.
    SetFontScaleX(font, GetWindowScaleX(d_window, false) * d_fontScaleX);
    SetFontScaleY(font, GetWindowScaleY(d_window, false) * d_fontScaleY);
}

namespace {
// The alpha byte blinking text reaches the vertices with (blinking sets the alpha outright).
int BlinkLevel() {
    return static_cast<int>(Colour(1.0f, 1.0f, 1.0f, GetFontBlinkAlpha()).getARGB() >> 24);
}

// Exact comparison of the four corners; a difference in any one of them leads to a new parse, as
// the border colours are fed to the parser.
bool SameColours(const ColourRect& a, const ColourRect& b) {
    return a.d_top_left == b.d_top_left && a.d_top_right == b.d_top_right && a.d_bottom_left == b.d_bottom_left &&
           a.d_bottom_right == b.d_bottom_right;
}
// The width a countdown's text takes in its own font, or the window's.
float CountdownWidth(const CGuiRenderedStringTimeComponent& countdown, const Window* window) {
    // Called outside the applyFontScale pairs, so this renderer's zoom is not in the result and
    // changing the zoom does not look like a change of text length.
    const Font* font = countdown.effectiveFont(window);
    return font ? GetFontTextExtent(*font, countdown.getText()) : 0.0f;
}

}  // namespace

// Three stages, each forcing the ones after it: a new parse sets remake, a new formatter clears
// d_layoutValid, and a stale layout or a changed area formats again. The state is mutable so that
// const getters can bring it up to date. Returns null only without a window.
const RichFormattedString* RichStaticTextRenderer::refreshLayout() const {
    if (!d_window)
        return nullptr;
    const Font* font = d_window->getFont();
    const String& text = d_window->getTextVisual();
    // The outline starts in the window's BorderColours; markup may change it further on.
    const ColourRect edges = GetStaticTextBorderColours(d_window);
    bool remake = !d_formatter || d_formatting != d_formattedAs;
    // These four inputs are compared with the copies taken at the last parse. A countdown that
    // rewrites its own piece leaves the window text alone, so it does not cause a parse that would
    // start it over.
    if (!d_parsed || text != d_parsedText || font != d_parsedFont || !SameColours(edges, d_parsedEdges)) {
        const WindowAdditionState* ext = FindWindowAdditionState(d_window);
        if (d_window->isTextParsingEnabled() && GetRichTextParser()) {
            d_rich = GetRichTextParser()->parse(text, nullptr, nullptr, &edges, ext && ext->disabledTextAlphaMod,
                                                ext && ext->disabledTextColourMod, true, false);
        } else {
            // Plain text: one piece per line, drawn in the default colours.
            d_rich = RenderedString();
            // Splits at line feeds and keeps empty lines: "a\nb\n" gives the pieces "a", "b" and
            // "" with two breaks between them, and an empty text gives one empty piece.
            size_t start = 0;
            for (;;) {
                const size_t feed = text.find('\n', start);
                CGuiRenderedStringTextComponent piece(
                    text.substr(start, feed == String::npos ? String::npos : feed - start));
                piece.setColours(Colour(gui::kRichDefaultTextColour));
                d_rich.appendComponent(piece);
                if (feed == String::npos)
                    break;
                d_rich.appendLineBreak();
                start = feed + 1;
            }
        }
        d_parsedText = text;
        d_parsedFont = font;
        d_parsedEdges = edges;
        d_parsed = true;
        remake = true;
        // A countdown catches up the time its text waited unparsed, and its first width is taken
        // here: the parser's own update measured nothing, and the first change of the text must
        // find a width to compare with ("10" -> "9" is a change of length).
        for (RenderedStringComponent* c : RenderedStringComponents(d_rich)) {
            auto* countdown = dynamic_cast<CGuiRenderedStringTimeComponent*>(c);
            if (!countdown)
                continue;
            // Applies to the first parse only: update adds to d_unparsedElapsed just while
            // d_parsed is false, and it is zeroed below, so later parses find 0 here.
            if (d_unparsedElapsed > 0.0f)
                countdown->update(d_unparsedElapsed);
            // A negative width means not measured yet.
            if (countdown->d_lastWidth < 0.0f)
                countdown->d_lastWidth = CountdownWidth(*countdown, d_window);
        }
        d_unparsedElapsed = 0.0f;
    }
    if (remake) {
        // The new layout keeps the typewriter count of the old one.
        if (d_formatter)
            d_showCount = d_formatter->getShowCount();
        // The old count must be read before this line, which destroys the old formatter. A new
        // parse has to come through here too, since the formatter works on the contents of d_rich.
        d_formatter.reset(new RichFormattedString(d_rich, d_formatting));
        d_formatter->setShowCount(d_showCount);
        d_formatter->setOwnerWindow(d_window);
        d_formattedAs = d_formatting;
        d_layoutValid = false;
    }
    const Sizef area = getTextRenderArea().getSize();
    if (!d_layoutValid || area != d_formattedArea) {
        // Formatting measures glyphs, so it needs the same zoom that render sets for drawing;
        // otherwise line breaks and ellipses would not match the drawn width.
        applyFontScale(true);
        d_formatter->format(d_window, area);
        applyFontScale(false);
        d_formattedArea = area;
        d_layoutValid = true;
    }
    return d_formatter.get();
}

void RichStaticTextRenderer::render() {
    FalagardStatic::render();  // NOLINT(bugprone-parent-virtual-call): the frame only; the text is drawn below
    const RichFormattedString* layout = refreshLayout();
    if (!layout)
        return;
    // Window geometry is drawn in window coordinates (CEGUI translates each window's buffer).
    const Rectf area = getTextRenderArea();
    // Text that overflows the area is cut at its edges.
    const Rectf clip = area;
    // Set after refreshLayout, which resets the scale to 1 when it formats, and before the height
    // is read, so that measuring and drawing use one zoom.
    applyFontScale(true);
    Vector2f position = area.getPosition();
    const float height = layout->getVerticalExtent(d_window);
    switch (d_vertFormatting) {
    case VTF_CENTRE_ALIGNED:
        // An area 100 high with text 40 high starts 30 down. Text taller than the area gives a
        // negative offset, so it overflows equally above and below and the clip trims both ends.
        position.d_y += AlignedToPixels((area.getHeight() - height) * 0.5f);
        break;
    case VTF_BOTTOM_ALIGNED:
        position.d_y = area.bottom() - height;
        break;
    default:
        break;
    }
    // A copy, because modulateAlpha changes it in place; applied to d_textCols itself, the alpha
    // would shrink further with each render.
    ColourRect colours = d_textCols;
    colours.modulateAlpha(d_window->getEffectiveAlpha());
    d_formatter->draw(d_window, d_window->getGeometryBuffer(), position, &colours, &clip);
    applyFontScale(false);
    // update compares against this value to decide whether the blink needs another redraw.
    d_drawnBlinkLevel = layout->drawsBlinkingText() ? BlinkLevel() : -1;
}

void RichStaticTextRenderer::update(float elapsed) {
    FalagardStaticText::update(elapsed);
    if (!d_parsed) {
        // A new text restarts the wait before this tick is added. After 5 seconds with one text, a
        // change followed by a 0.1 second tick leaves 0.1, not 5.1.
        if (d_window && d_window->getTextVisual() != d_unparsedText) {
            d_unparsedText = d_window->getTextVisual();
            d_unparsedElapsed = 0.0f;
        }
        d_unparsedElapsed += elapsed;
        return;
    }
    bool redraw = false;
    bool changed = false;
    bool blinking = false;
    for (RenderedStringComponent* c : RenderedStringComponents(d_rich)) {
        RichComponentBase* rich = AsRich(c);
        if (!rich || !rich->needsUpdate())
            continue;
        blinking = blinking || rich->isBlinking();
        // A countdown only shows a change when its text changes.
        auto* countdown = dynamic_cast<CGuiRenderedStringTimeComponent*>(c);
        if (!countdown || !countdown->update(elapsed))
            continue;
        redraw = true;
        changed = true;
        // Kept before the new width replaces it. Going from "10" to "9" normally narrows the text
        // and flags the window, while a change between equally wide texts only redraws.
        const float before = countdown->d_lastWidth;
        countdown->d_lastWidth = CountdownWidth(*countdown, d_window);
        if (before >= 0.0f && before != countdown->d_lastWidth)
            SetTextLengthChangedPending(d_window);
    }
    // The pieces changed in place, so formatting again is enough; the parse and the formatter
    // stay.
    if (changed)
        d_layoutValid = false;
    // Blinking text changes the picture when its alpha byte changes, and only while the
    // typewriter has reached it.
    if (!redraw && blinking) {
        const RichFormattedString* layout = refreshLayout();
        // Text the typewriter has not reached counts as -1, so blinking text coming into or going
        // out of view also differs from the drawn level and redraws once.
        const int level = layout && layout->drawsBlinkingText() ? BlinkLevel() : -1;
        redraw = level != d_drawnBlinkLevel;
    }
    if (redraw)
        InvalidateWindow(d_window, false);
}

void InstallRichText() {
    InstallWindowTextParsers();
    RichItemText::Install();
    WindowRendererManager& renderers = WindowRendererManager::getSingleton();
    // CEGUI keeps one factory per type name, so whichever holds "Core/StaticText" has to go before
    // this one is added. That also lets the function run more than once.
    if (renderers.isFactoryPresent(RichStaticTextRenderer::TypeName))
        renderers.removeFactory(RichStaticTextRenderer::TypeName);
    WindowRendererManager::addFactory<TplWindowRendererFactory<RichStaticTextRenderer>>();
    ResetFontBlink();
    InstallIconResolver();
}

void RemoveRichText() {
    RichItemText::Remove();
    RemoveWindowTextParsers();
    // Icons and atlases belong to the GUI that goes.
    if (CImageManager* icons = CImageManager::GetImageManager(false)) {
        icons->Release();
        icons->ForgetIconPictures();
    }
    ClearFontSettings();
    ClearImageRefs();
}

}  // namespace CEGUI
