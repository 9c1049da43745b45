/*
 * Draws, measures, splits and copies the pieces a rich text line is made of: text, dates,
 * countdowns and icons. A layout pass asks a piece for its size and cuts text to the line width;
 * each cut gives a new piece for the line and leaves the rest in the old one. Drawing then places
 * the piece vertically, mixes its colours with those of the window, and records the visible area
 * of link pieces with the hyperlink manager. That record is keyed by the piece's address, so a
 * piece remembers the window it was recorded for and takes the record back when destroyed.
 * Per-draw state, such as how many characters may still be shown, sits in a member that const draw
 * calls change, and copies start with a new one.
 */
#include "gui/richtext/RichTextComponents.h"

#include "gui/richtext/HyperLinkManager.h"
#include "gui/text/FontText.h"
#include "gui/text/GuiString.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/Image.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <algorithm>
#include <limits>

namespace CEGUI {

namespace {

// The last link id given out. Ids start at 1, as 0 stands for a piece without an id in the hover
// test. The counter is a plain integer, so ids must be taken on one thread.
uint64_t g_nextLinkId = 0;

// The corner order is top left, top right, bottom left, bottom right. isSameFormat compares two
// such results and toRun exports them, so both rely on this one order.
gui::RichColours ToRich(const ColourRect& c) {
    return {c.d_top_left.getARGB(), c.d_top_right.getARGB(), c.d_bottom_left.getARGB(), c.d_bottom_right.getARGB()};
}

// The modulating colours with a look text's own alpha on every corner (white without any).
const ColourRect* WithSelfAlpha(const ColourRect* mod, float selfAlpha, ColourRect& storage) {
    // Exactly -1 means no alpha of its own. Otherwise the own alpha replaces the modulating one
    // instead of multiplying it: a window alpha of 0.5 and an own alpha of 0.8 give 0.8. The
    // result then points into the caller's storage, which must live as long as the pointer is
    // used.
    if (selfAlpha == -1.0f)
        return mod;
    storage = mod ? *mod : ColourRect(Colour(0xFFFFFFFF));
    storage.setAlpha(selfAlpha);
    return &storage;
}

// Compares the whole value and not just the alpha, so 0x00FFFFFF does not count as transparent
// here. Zero in all four corners is how a text piece says that it has no hover colour.
bool AllTransparent(const ColourRect& c) {
    return c.d_top_left.getARGB() == 0 && c.d_top_right.getARGB() == 0 && c.d_bottom_left.getARGB() == 0 &&
           c.d_bottom_right.getARGB() == 0;
}

// Leaves the alpha alone, because text pieces can ignore the colour and the alpha of the window
// separately.
void MultiplyRgb(Colour& c, const Colour& m) {
    c.set(c.getRed() * m.getRed(), c.getGreen() * m.getGreen(), c.getBlue() * m.getBlue(), c.getAlpha());
}

// Moves `position` down for the vertical formatting within `space`; the y scale for stretching.
Vector2f Place(const Vector2f& position, VerticalFormatting formatting, float space, float height, float* yScale,
               const char* message) {
    Vector2f at = position;
    *yScale = 1.0f;
    switch (formatting) {
    case VF_TOP_ALIGNED:
        break;
    case VF_CENTRE_ALIGNED:
        // With a space of 30 and a height of 20 the piece moves down by 5. A piece taller than its
        // space gets a negative offset and sticks out evenly above and below.
        at.d_y += (space - height) / 2.0f;
        break;
    case VF_BOTTOM_ALIGNED:
        at.d_y += space - height;
        break;
    case VF_STRETCHED:
        // The check avoids a division by zero; a piece without height keeps the scale 1.
        if (height > 0.0f)
            *yScale = space / height;
        break;
    default:
        CEGUI_THROW(InvalidRequestException(message));
    }
    return at;
}

// Records a drawn link piece for the window it was drawn for: window geometry is drawn in window
// coordinates (CEGUI translates each window's buffer to its place).
void RecordLink(const Window* window, const RenderedStringComponent* component, Rectf area, const Rectf* clip,
                const Window** linkWindow) {
    HyperLinkManager* links = HyperLinkManager::getSingletonPtr();
    if (!links || !window)
        return;
    // Just the part inside the clip can be hit by the mouse, and a piece clipped away entirely is
    // not recorded at all.
    if (clip)
        area = area.getIntersection(*clip);
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    links->registerRect(window, component, area);
    *linkWindow = window;
}

// A null window means that no area of the piece was ever recorded, so there is nothing to take
// back.
void DropLinks(const Window* window, const RenderedStringComponent* component) {
    if (!window)
        return;
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->cleanUpLinks(String(), window, component);
}

bool IsHovered(const RichComponentBase& self, const RenderedStringComponent* selfComponent) {
    HyperLinkManager* links = HyperLinkManager::getSingletonPtr();
    if (!links || !links->getHoverComponent())
        return false;
    const RenderedStringComponent* hovered = links->getHoverComponent();
    if (hovered == selfComponent)
        return true;
    // A link broken over several lines consists of several pieces with the same id, since copies
    // keep it, so hovering one lights them all. Id 0 is left out, or every piece without an id
    // would match every other.
    const RichComponentBase* rich = AsRich(hovered);
    return rich && self.d_linkId != 0 && rich->d_linkId == self.d_linkId;
}

}  // namespace

// Increments before returning, so the first id is 1 and 0 stays free for "none".
uint64_t NextRichLinkId() {
    return ++g_nextLinkId;
}

// Gives null for a null pointer and for the library's own components, which do not derive from the
// rich base. Callers must check the result.
RichComponentBase* AsRich(RenderedStringComponent* component) {
    return dynamic_cast<RichComponentBase*>(component);
}

const RichComponentBase* AsRich(const RenderedStringComponent* component) {
    return dynamic_cast<const RichComponentBase*>(component);
}

// Copies field by field, so a field added to the base must be added here too, or clones and cut
// pieces lose it. The window a link was recorded for is left out on purpose: the copy has another
// address and has no record of its own yet.
void RichComponentBase::copyBase(const RichComponentBase& o) {
    d_tagName = o.d_tagName;
    d_blink = o.d_blink;
    d_underline = o.d_underline;
    d_hyperLink = o.d_hyperLink;
    d_useInitialColours = o.d_useInitialColours;
    d_noExplicitColour = o.d_noExplicitColour;
    d_textColourSet = o.d_textColourSet;
    d_gradientColourSet = o.d_gradientColourSet;
    d_edgeColourSet = o.d_edgeColourSet;
    d_linkId = o.d_linkId;
    d_linkName = o.d_linkName;
    d_selfAlpha = o.d_selfAlpha;
    // Per-draw state starts afresh on a copy.
    d_splitRemainder = false;
    d_draw = RichDrawState();
}

// Text.

CGuiRenderedStringTextComponent::CGuiRenderedStringTextComponent() : CGuiRenderedStringTextComponent(String()) {}

CGuiRenderedStringTextComponent::CGuiRenderedStringTextComponent(const String& text, const Font* font)
    : RenderedStringTextComponent(text, font), d_edgeColours(Colour(gui::kRichDefaultEdgeColour)),
      d_hoverColours(Colour(0u)) {}

// The hyperlink manager knows this piece by its address, so the record must go before the memory
// does.
CGuiRenderedStringTextComponent::~CGuiRenderedStringTextComponent() {
    DropLinks(d_linkWindow, this);
}

// Shared by the clone methods of the text, date and countdown pieces. A new text field belongs
// here; a field of a derived class has to be copied in that class's own clone.
void CGuiRenderedStringTextComponent::copyText(const CGuiRenderedStringTextComponent& o) {
    copyBase(o);
    d_padding = o.d_padding;
    d_verticalFormatting = o.d_verticalFormatting;
    d_aspectLock = o.d_aspectLock;
    d_text = o.d_text;
    d_font = o.d_font;
    d_colours = o.d_colours;
    d_edgeColours = o.d_edgeColours;
    d_hoverColours = o.d_hoverColours;
    d_ignoreColourMod = o.d_ignoreColourMod;
    d_ignoreAlphaMod = o.d_ignoreAlphaMod;
    d_timeMode = o.d_timeMode;
    d_extraInt = o.d_extraInt;
    d_dateValue = o.d_dateValue;
    d_linkText = o.d_linkText;
    d_timeValue = o.d_timeValue;
    d_extraInt64 = o.d_extraInt64;
}

CGuiRenderedStringTextComponent* CGuiRenderedStringTextComponent::clone() const {
    CGuiRenderedStringTextComponent* c = new CGuiRenderedStringTextComponent();
    c->copyText(*this);
    return c;
}

// The padding counts even when there is no font. widthFrom must add up the same terms in the same
// order, as layout may compare the two results.
Sizef CGuiRenderedStringTextComponent::getPixelSize(const Window* ref_wnd) const {
    const Font* font = getEffectiveFont(ref_wnd);
    Sizef size(0.0f, 0.0f);
    if (font) {
        size.d_width = GetFontTextExtent(*font, d_text);
        size.d_height = GetFontLineHeight(*font);
    }
    size.d_width += d_padding.d_min.d_x + d_padding.d_max.d_x;
    size.d_height += d_padding.d_min.d_y + d_padding.d_max.d_y;
    return size;
}

bool CGuiRenderedStringTextComponent::canSplit() const {
    return !d_text.empty() && !isLineBreak();
}

// A width of -1 skips the width test. Otherwise the space must be at least one line height wide:
// with a line height of 16, a remaining width of 10 is refused.
bool CGuiRenderedStringTextComponent::canSplitAt(const Window* window, float width) const {
    const Font* font = getEffectiveFont(window);
    if (!font || !canSplit())
        return false;
    return width == -1.0f || width >= GetFontLineHeight(*font);
}

// Cuts off what fits and keeps the rest here. With "ab cd" and room for "ab", the returned piece
// holds "ab" and this one becomes "cd", the blank at the break being dropped. When nothing is cut
// the text stays as it was. The caller owns the returned piece.
CGuiRenderedStringTextComponent* CGuiRenderedStringTextComponent::split(const Window* ref_wnd, float split_point,
                                                                        bool first_component) {
    size_t from = 0;
    CGuiRenderedStringTextComponent* left = cutFrom(ref_wnd, from, split_point, first_component);
    if (left)
        dropFront(from);
    return left;
}

// Cuts a piece starting at `from` and moves `from` to where the next one starts, without erasing
// anything from the text. A caller can so cut a long text into many lines and call dropFront once
// at the end, instead of shifting the rest for every line. A null result leaves `from` unchanged.
// Throws when there is no font.
CGuiRenderedStringTextComponent* CGuiRenderedStringTextComponent::cutFrom(const Window* ref_wnd, size_t& from,
                                                                          float split_point, bool first_component) {
    const Font* font = getEffectiveFont(ref_wnd);
    if (!font)
        CEGUI_THROW(InvalidRequestException("RenderedStringTextComponent::split: unable to split with no font set."));
    const size_t length = d_text.length();
    const float scale = GetFontScaleX(font);
    size_t n = 0;
    float sum = 0.0f;
    for (; from + n < length; ++n) {
        const FontGlyph* glyph = font->getGlyphData(d_text[from + n]);
        sum += glyph ? glyph->getAdvance(scale) : 0.0f;
        // A character that ends exactly on the limit still fits. With advances of 10 and a limit
        // of 30, three characters are taken, and the fourth brings the sum to 40 and stops the
        // loop. A character without a glyph adds no width and goes along with its neighbours.
        if (sum > split_point)
            break;
    }
    // A line holds at least one character, however narrow: a glyph wider than the line (a line of no
    // width, or less, in a window smaller than its frame) goes on a line of its own, as the library's
    // own text pieces do. The library's word wrapper splits until the rest fits, and a split that took
    // nothing made it wrap for ever, a line more each time.
    if (n == 0 && first_component && from < length)
        n = 1;
    // Nothing fits behind what the line already holds, or the text is used up; the caller gets
    // null and this piece is unchanged.
    if (n == 0)
        return nullptr;
    // The copy takes this one's attributes, not its whole text.
    String whole;
    // The text is moved aside during the clone, so a long text is not copied whole for every line
    // cut from it. It must be back in place before the substr below reads it. Clone is called
    // instead of a constructor so that a date or countdown piece yields one of its own kind.
    whole.swap(d_text);
    CGuiRenderedStringTextComponent* left = clone();
    d_text.swap(whole);
    left->d_text = d_text.substr(from, n);
    from += n;
    // The rest starts after the blanks at the break (unless it is all blanks).
    size_t skip = from;
    // With "ab cd" cut after "ab", `from` goes from 2 to 3. With "ab" followed by three blanks the
    // loop reaches the end, so `from` stays 2 and the blanks remain as the rest.
    while (skip < length &&
           (d_text[skip] == ' ' || d_text[skip] == '\n' || d_text[skip] == '\t' || d_text[skip] == '\r'))
        ++skip;
    if (skip < length)
        from = skip;
    // The colour flags mark a piece that begins with a colour change. The part cut off was cloned
    // before this line and keeps them; the rest merely continues in the same colours, so
    // isSameFormat may match it with the part before it.
    d_textColourSet = d_gradientColourSet = d_edgeColourSet = false;
    d_splitRemainder = true;
    return left;
}

// Measures the text from `from` on, for a line that already holds a width of `acc`. Infinity means
// that it certainly does not fit: with `acc` 80, a limit of 100 and advances of 10, the third
// character gives 110 and ends the loop. This saves measuring a long text to its end for each
// line.
float CGuiRenderedStringTextComponent::widthFrom(const Window* ref_wnd, size_t from, float acc, float limit) const {
    const float padding = d_padding.d_min.d_x + d_padding.d_max.d_x;
    const Font* font = getEffectiveFont(ref_wnd);
    if (!font)
        return 0.0f + padding;
    // Summed in getPixelSize's order, so that a width measured to the end is the same float. Early
    // only while nothing can make the whole narrower than the part measured.
    const float scale = GetFontScaleX(font);
    // Negative padding or a negative advance could still bring the total back under the limit, so
    // from then on the text is measured to its end.
    bool growing = padding >= 0.0f;
    float sum = 0.0f;
    for (size_t i = from; i < d_text.length(); ++i) {
        const FontGlyph* glyph = font->getGlyphData(d_text[i]);
        if (!glyph)
            continue;
        const float advance = glyph->getAdvance(scale);
        growing = growing && advance >= 0.0f;
        sum += advance;
        if (growing && sum > 0.0f && acc + sum > limit)
            return std::numeric_limits<float>::infinity();
    }
    return std::max(sum, 0.0f) + padding;
}

// A count beyond the end is cut down to the length and leaves the text empty.
void CGuiRenderedStringTextComponent::dropFront(size_t count) {
    if (count > 0)
        d_text.erase(0, std::min(count, d_text.length()));
}

// Adds up the lengths first, so that joining many pieces needs one allocation at most.
void CGuiRenderedStringTextComponent::appendTexts(const std::vector<const CGuiRenderedStringTextComponent*>& pieces) {
    size_t length = d_text.length();
    for (const CGuiRenderedStringTextComponent* piece : pieces)
        length += piece->d_text.length();
    d_text.reserve(length);
    for (const CGuiRenderedStringTextComponent* piece : pieces)
        d_text += piece->d_text;
}

// Whether `o`, coming after this piece, could continue it. The test is not symmetric: just the
// colour flags of `o` count, as they say that a colour change begins there. Swapping the two can
// change the answer.
bool CGuiRenderedStringTextComponent::isSameFormat(const CGuiRenderedStringTextComponent& o,
                                                   bool ignoreColourFlags) const {
    if (d_blink != o.d_blink || d_underline != o.d_underline || d_hyperLink != o.d_hyperLink ||
        d_useInitialColours != o.d_useInitialColours || d_noExplicitColour != o.d_noExplicitColour)
        return false;
    if (!ignoreColourFlags && (o.d_textColourSet || o.d_gradientColourSet || o.d_edgeColourSet))
        return false;
    if (ToRich(d_colours) != ToRich(o.d_colours) || ToRich(d_edgeColours) != ToRich(o.d_edgeColours) ||
        ToRich(d_hoverColours) != ToRich(o.d_hoverColours))
        return false;
    if (d_tagName.empty() != o.d_tagName.empty() || d_linkId != o.d_linkId)
        return false;
    // The time and date values matter for tagged pieces alone; plain text has passed every test by
    // now.
    return o.d_tagName.empty() ||
           (d_timeMode == o.d_timeMode && d_extraInt == o.d_extraInt && d_dateValue == o.d_dateValue &&
            d_timeValue == o.d_timeValue && d_extraInt64 == o.d_extraInt64);
}

// showCount limits the characters shown: negative means no limit, 0 draws nothing. Drawing uses it
// up, so it has to be set again before each pass that is to be limited.
void CGuiRenderedStringTextComponent::draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position,
                                           const ColourRect* mod_colours, const Rectf* clip_rect, float vertical_space,
                                           float space_extra) const {
    const Font* font = getEffectiveFont(ref_wnd);
    RichDrawState& state = d_draw;
    if (!font || state.showCount == 0 || isLineBreak())
        return;
    const Sizef size = getPixelSize(ref_wnd);
    float yScale = 1.0f;
    Vector2f at = Place(position, d_verticalFormatting, vertical_space, size.d_height, &yScale,
                        "RenderedStringTextComponent::draw: unknown VerticalFormatting option specified.");
    at.d_x += d_padding.d_min.d_x;
    at.d_y += d_padding.d_min.d_y;

    ColourRect selfAlphaColours;
    // Must come before the colours are mixed, as both the colour and the alpha steps below read
    // the replaced values.
    mod_colours = WithSelfAlpha(mod_colours, d_selfAlpha, selfAlphaColours);
    ColourRect colours = d_colours;
    if (mod_colours && !d_ignoreColourMod) {
        MultiplyRgb(colours.d_top_left, mod_colours->d_top_left);
        MultiplyRgb(colours.d_top_right, mod_colours->d_top_right);
        MultiplyRgb(colours.d_bottom_left, mod_colours->d_bottom_left);
        MultiplyRgb(colours.d_bottom_right, mod_colours->d_bottom_right);
    }
    // The hover colour replaces the mixed one after the window's tint and before its alpha. A
    // hovered link thus shows its exact colour but still fades with the window.
    if (!AllTransparent(d_hoverColours) && IsHovered(*this, this))
        colours = d_hoverColours;
    if (mod_colours && !d_ignoreAlphaMod) {
        colours.d_top_left.setAlpha(colours.d_top_left.getAlpha() * mod_colours->d_top_left.getAlpha());
        colours.d_top_right.setAlpha(colours.d_top_right.getAlpha() * mod_colours->d_top_right.getAlpha());
        colours.d_bottom_left.setAlpha(colours.d_bottom_left.getAlpha() * mod_colours->d_bottom_left.getAlpha());
        colours.d_bottom_right.setAlpha(colours.d_bottom_right.getAlpha() * mod_colours->d_bottom_right.getAlpha());
    }
    ColourRect edge = d_edgeColours;
    // The edge colour is replaced by the modulating one, not multiplied with it.
    if (state.modEdgeColours && !d_ignoreColourMod)
        edge = *state.modEdgeColours;
    // Blinking comes last and overwrites the alpha worked out so far, for the text and its edge
    // alike, so that both pulse together.
    if (d_blink) {
        const float alpha = GetFontBlinkAlpha();
        colours.setAlpha(alpha);
        edge.setAlpha(alpha);
    }

    FontDrawStyle style;
    style.colours = colours;
    style.edgeColours = &edge;
    style.yScale = yScale;
    style.spaceExtra = space_extra;
    style.underline = d_underline;
    style.ellipsis = state.ellipsis;
    const int length = static_cast<int>(d_text.length());
    // With 5 left and a text of 3, all of it is drawn and 2 remain. With 5 left and a text of 8,
    // five characters are drawn and 0 remains.
    if (state.showCount >= 0) {
        style.maxChars = state.showCount;
        state.showCount = state.showCount < length ? 0 : state.showCount - length;
    }
    DrawFontText(*font, buffer, d_text, at, clip_rect, style);
    if (d_hyperLink)
        RecordLink(ref_wnd, this, Rectf(at, size), clip_rect, &d_linkWindow);
}

// Any tag name other than these four leaves the run at its default kind.
gui::RichRun CGuiRenderedStringTextComponent::toRun() const {
    gui::RichRun run;
    if (d_tagName == "r")
        run.kind = gui::RichRunKind::LineBreak;
    else if (d_tagName == "#")
        run.kind = gui::RichRunKind::Hash;
    else if (d_tagName == "time")
        run.kind = gui::RichRunKind::Time;
    else if (d_tagName == "datetime")
        run.kind = gui::RichRunKind::Date;
    run.text = GuiUtf8(d_text);
    run.colours = ToRich(d_colours);
    run.edgeColours = ToRich(d_edgeColours);
    run.hoverColours = ToRich(d_hoverColours);
    run.blink = d_blink;
    run.underline = d_underline;
    run.hyperLink = d_hyperLink;
    run.useInitialColours = d_useInitialColours;
    run.noExplicitColour = d_noExplicitColour;
    run.textColourSet = d_textColourSet;
    run.gradientColourSet = d_gradientColourSet;
    run.edgeColourSet = d_edgeColourSet;
    run.ignoreColourMod = d_ignoreColourMod;
    run.ignoreAlphaMod = d_ignoreAlphaMod;
    run.timeValue = d_timeValue;
    run.timeMode = d_timeMode;
    run.dateValue = d_dateValue;
    return run;
}

// Date.

CGuiRenderedStringLeaveTimeComponent::CGuiRenderedStringLeaveTimeComponent(const String& text)
    : CGuiRenderedStringTextComponent(text) {}

// Needs its own override: the inherited clone would turn a copied or cut date into a plain text
// piece.
CGuiRenderedStringLeaveTimeComponent* CGuiRenderedStringLeaveTimeComponent::clone() const {
    CGuiRenderedStringLeaveTimeComponent* c = new CGuiRenderedStringLeaveTimeComponent(String());
    c->copyText(*this);
    return c;
}

// Countdown.

CGuiRenderedStringTimeComponent::CGuiRenderedStringTimeComponent() {
    d_tagName = "time";
}

// The last width is no part of copyText and is carried over here, so the copy goes on from the
// same measured state.
CGuiRenderedStringTimeComponent* CGuiRenderedStringTimeComponent::clone() const {
    CGuiRenderedStringTimeComponent* c = new CGuiRenderedStringTimeComponent();
    c->copyText(*this);
    c->d_lastWidth = d_lastWidth;
    return c;
}

// The time value moves on with every call, but the result is true just when the visible text
// changed. A caller can therefore skip a new layout for steps too small to show.
bool CGuiRenderedStringTimeComponent::update(float elapsed) {
    d_timeValue = gui::CountdownStep(d_timeValue, elapsed);
    const String text(GuiStr(gui::CountdownText(d_timeValue, d_timeMode)));
    if (text == d_text)
        return false;
    d_text = text;
    return true;
}

// Icon.

CGuiRenderedStringImageComponent::CGuiRenderedStringImageComponent() {
    d_tagName = "icon";
    d_verticalFormatting = VF_CENTRE_ALIGNED;
}

// Gives back the counted reference taken in setImage, without which the icon's picture could not
// be freed once unused.
CGuiRenderedStringImageComponent::~CGuiRenderedStringImageComponent() {
    DropLinks(d_linkWindow, this);
    ReleaseImageRef(d_image);
}

// Holds one counted reference for the image shown. The old one is released while d_image still
// points to it, so the base call that overwrites d_image must come last. Setting the same image
// again returns early and leaves the count alone.
void CGuiRenderedStringImageComponent::setImage(const Image* image) {
    if (image == d_image)
        return;
    AddImageRef(image);
    ReleaseImageRef(d_image);
    RenderedStringImageComponent::setImage(image);
}

CGuiRenderedStringImageComponent* CGuiRenderedStringImageComponent::clone() const {
    CGuiRenderedStringImageComponent* c = new CGuiRenderedStringImageComponent();
    c->copyBase(*this);
    c->d_padding = d_padding;
    c->d_verticalFormatting = d_verticalFormatting;
    c->d_aspectLock = d_aspectLock;
    c->d_iconId = d_iconId;
    // Goes through setImage so that the copy takes its own reference. Assigning d_image directly
    // would make two destructors release a single one.
    c->setImage(d_image);
    c->d_colours = d_colours;
    c->d_size = d_size;
    return c;
}

void CGuiRenderedStringImageComponent::draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position,
                                            const ColourRect* mod_colours, const Rectf* clip_rect, float vertical_space,
                                            float /*space_extra*/) const {
    RichDrawState& state = d_draw;
    if (!d_image || state.showCount == 0)
        return;
    const Sizef natural = getPixelSize(ref_wnd);
    // Stretching scales the picture without its padding: a natural height of 24 with 2 above and 2
    // below leaves 20, and a scale of 2 draws it 40 high.
    const float height = natural.d_height - d_padding.d_min.d_y - d_padding.d_max.d_y;
    float yScale = 1.0f;
    Vector2f at = Place(position, d_verticalFormatting, vertical_space, natural.d_height, &yScale,
                        "RenderedStringImageComponent::draw: unknown VerticalFormatting option specified.");
    at.d_x += d_padding.d_min.d_x;
    at.d_y += d_padding.d_min.d_y;
    const Sizef size(natural.d_width - d_padding.d_min.d_x - d_padding.d_max.d_x, height * yScale);
    ColourRect selfAlphaColours;
    mod_colours = WithSelfAlpha(mod_colours, d_selfAlpha, selfAlphaColours);
    ColourRect colours = d_colours;
    if (mod_colours)
        colours *= *mod_colours;
    d_image->render(buffer, Rectf(at, size), clip_rect, colours);
    // An icon counts as one character of the limit; a negative count means no limit and stays as
    // it is.
    if (state.showCount > 0)
        --state.showCount;
    if (d_hyperLink)
        RecordLink(ref_wnd, this, Rectf(at, size), clip_rect, &d_linkWindow);
}

// Sizes are cut to whole pixels, so a width of 23.9 is reported as 23.
gui::RichRun CGuiRenderedStringImageComponent::toRun() const {
    gui::RichRun run;
    run.kind = gui::RichRunKind::Icon;
    run.iconId = d_iconId;
    run.iconWidth = static_cast<int>(d_size.d_width);
    run.iconHeight = static_cast<int>(d_size.d_height);
    run.blink = d_blink;
    run.hyperLink = d_hyperLink;
    run.underline = d_underline;
    return run;
}

}  // namespace CEGUI
