/*
 * Measures and draws text glyph by glyph from a font's images, applying scales and an underline
 * switch kept per font outside CEGUI's Font. DrawFormattedText cuts the text at line feeds and
 * gives each piece to DrawOneLine or DrawWrapped; wrapped lines go through DrawOneLine too, which
 * aligns a line and calls DrawFontText for the glyphs. The font's own scales are multiplied in by
 * the measuring and drawing functions, so callers pass only their extra scale. The settings map
 * and the blink state are unsynchronised globals of this module.
 */
#include "gui/text/FontText.h"

#include "gui/renderer/Direct3D9Renderer.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/Image.h>
#include <CEGUI/System.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace CEGUI {

namespace {

struct FontSettings {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    bool underline = false;
};

// Keyed by the font's address, which is never dereferenced through the map. Entries stay until
// ClearFontSettings.
std::map<const Font*, FontSettings>& Settings() {
    static std::map<const Font*, FontSettings> settings;
    return settings;
}

// Looks up without inserting, so reading a font that has no settings gives the defaults and leaves
// the map as it was.
const FontSettings& Find(const Font* font) {
    static const FontSettings none;
    auto it = Settings().find(font);
    return it == Settings().end() ? none : it->second;
}

// The setters ignore a scale that fails this test, and the font keeps its former one. NaN,
// infinity, zero and negative values fail.
bool ValidScale(float s) {
    return std::isfinite(s) && s > 0.0f;
}

bool HasOutline(const ColourRect* edge) {
    if (!edge)
        return false;
    // Compares the whole ARGB value, so one nonzero corner is enough for an outline.
    for (const Colour& c : {edge->d_top_left, edge->d_top_right, edge->d_bottom_left, edge->d_bottom_right})
        if (c.getARGB() != 0)
            return true;
    return false;
}

float RoundHalfAway(float v) {
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5)
    // alone would give -2.
    return v < 0.0f ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f);
}

struct BlinkState {
    float alpha = 1.0f;
    bool falling = false;
};
BlinkState g_blink;

}  // namespace

void SetFontScale(const Font* font, float scale) {
    if (font && ValidScale(scale))
        Settings()[font].scaleX = Settings()[font].scaleY = scale;
}
void SetFontScaleX(const Font* font, float scale) {
    if (font && ValidScale(scale))
        Settings()[font].scaleX = scale;
}
void SetFontScaleY(const Font* font, float scale) {
    if (font && ValidScale(scale))
        Settings()[font].scaleY = scale;
}
float GetFontScaleX(const Font* font) {
    return Find(font).scaleX;
}
float GetFontScaleY(const Font* font) {
    return Find(font).scaleY;
}
void SetFontUnderline(const Font* font, bool underline) {
    if (font)
        Settings()[font].underline = underline;
}
bool GetFontUnderline(const Font* font) {
    return Find(font).underline;
}
void ClearFontSettings() {
    Settings().clear();
}

// Characters without a glyph add nothing, as in DrawFontText, so the two agree on width. A style's
// spaceExtra is not part of this sum.
float GetFontTextExtent(const Font& font, const String& text, float xScale) {
    const float scale = xScale * GetFontScaleX(&font);
    float sum = 0.0f;
    for (size_t i = 0; i < text.length(); ++i)
        if (const FontGlyph* glyph = font.getGlyphData(text[i]))
            sum += glyph->getAdvance(scale);
    return std::max(sum, 0.0f);
}

float GetFontLineHeight(const Font& font, float yScale) {
    return font.getFontHeight(yScale * GetFontScaleY(&font));
}

namespace {

void DrawGlyph(const FontGlyph& glyph, GeometryBuffer& buffer, float x, float baseline, float xs, float ys,
               const Rectf* clip, const ColourRect& colours, const ColourRect* edge) {
    const Image* image = glyph.getImage();
    if (!image)
        return;
    // The image adds its own (unscaled) offset; move the glyph so that its scaled offset applies.
    const float offsetY = image->getRenderedOffset().d_y;
    // With an offset of -10 and ys 2 the image is placed at baseline - 10; its own -10 then brings
    // it to baseline - 20, the scaled offset.
    const Vector2f at(x, baseline - (offsetY - offsetY * ys));
    const Sizef size = glyph.getSize(xs, ys);
    // The outline copies come first so that the glyph itself covers their middle.
    if (HasOutline(edge))
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    image->render(buffer, Vector2f(at.d_x + dx, at.d_y + dy), size, clip, *edge);
    image->render(buffer, at, size, clip, colours);
}

}  // namespace

float DrawFontText(const Font& font, GeometryBuffer& buffer, const String& text, const Vector2f& position,
                   const Rectf* clip, const FontDrawStyle& style) {
    const float xs = style.xScale * GetFontScaleX(&font);
    const float ys = style.yScale * GetFontScaleY(&font);
    // The position is the top of the line, while glyphs are placed from the baseline.
    const float baseline = position.d_y + font.getBaseline(ys);
    const FontGlyph* dot = font.getGlyphData('.');
    // Room for four dots is kept though at most three are drawn. With a dot advance of 3 and a
    // clip edge at 100, dots begin once the pen reaches 88, stand at 88, 91 and 94, and leave the
    // pen at 97.
    const float ellipsisWidth = dot ? dot->getAdvance(xs) * 4.0f : 0.0f;
    float pen = position.d_x;
    float dotsWidth = 0.0f;
    int dots = 0;
    size_t count = text.length();
    // Characters without a glyph count toward this limit too, since it bounds the index and not
    // the glyphs drawn.
    if (style.maxChars >= 0)
        count = std::min(count, static_cast<size_t>(style.maxChars));
    for (size_t i = 0; i < count; ++i) {
        const FontGlyph* glyph = font.getGlyphData(text[i]);
        if (!glyph)
            continue;
        if (style.ellipsis && clip && dot && pen + ellipsisWidth >= clip->right()) {
            if (dots > 2)
                break;
            // Each dot takes the place of one remaining character, so a text that ends soon after
            // this point gets fewer than three.
            DrawGlyph(*dot, buffer, pen, baseline, xs, ys, clip, style.colours, style.edgeColours);
            const float step = dot->getAdvance(xs);
            pen += step;
            dotsWidth += step;
            ++dots;
            continue;
        }
        DrawGlyph(*glyph, buffer, pen, baseline, xs, ys, clip, style.colours, style.edgeColours);
        pen += glyph->getAdvance(xs);
        // The extra is added as given, not multiplied by the horizontal scale.
        if (text[i] == ' ')
            pen += style.spaceExtra;
    }
    if (style.underline) {
        Direct3D9Renderer* renderer = System::getSingletonPtr()
                                          ? dynamic_cast<Direct3D9Renderer*>(System::getSingleton().getRenderer())
                                          : nullptr;
        // One pixel thick: the line fills the pixel row just above y, and is centred on it so that
        // it is clipped as that row. Centred on y itself it would lie on the edge of an item's
        // clip rectangle, whose height is the line's (a list item), and be clipped away whole.
        const float y = position.d_y + font.getLineSpacing(ys) - 0.5f;
        // Leaves the dots out of the underline. From position 10 with the pen at 50 and no dots
        // the line runs from 12 to 49; a text too narrow for that insets gets none.
        const float end = pen - dotsWidth - 1.0f;
        if (renderer && end > position.d_x + 2.0f)
            renderer->drawLine(buffer, Vector2f(position.d_x + 2.0f, y), Vector2f(end, y), clip,
                               style.colours.d_top_left.getARGB(), 1.0f);
    }
    return pen - position.d_x;
}

namespace {

struct LineResult {
    int lines = 0;
    float height = 0.0f;
};

// Draws one line with its top at `top`; of the area only the horizontal extent is used. The height
// returned has one pixel added as the gap to the next line.
LineResult DrawOneLine(const Font& font, GeometryBuffer& buffer, const String& text, const Rectf& area, float top,
                       const Rectf* clip, HorizontalTextFormatting formatting, const ColourRect& colours,
                       const ColourRect* edge, float xs, float ys) {
    const float vs = GetFontScaleY(&font);
    float tallest = 0.0f;
    for (size_t i = 0; i < text.length(); ++i)
        if (const FontGlyph* glyph = font.getGlyphData(text[i]))
            tallest = std::max(tallest, glyph->getHeight(ys * vs));
    // The font's height is the minimum, so a line without glyphs still takes up room. The caller's
    // ys enters only through the tallest glyph.
    const float height = std::max(font.getFontHeight(vs), tallest);
    float x = area.left();
    // Takes xs alone, because GetFontTextExtent multiplies in the font's scale itself; the style
    // below gets xs and ys bare for the same reason.
    const float extent = GetFontTextExtent(font, text, xs);
    if (formatting == HTF_RIGHT_ALIGNED)
        x = area.right() - extent;
    else if (formatting == HTF_CENTRE_ALIGNED)
        x = RoundHalfAway(area.left() + (area.getWidth() - extent) / 2.0f) + 1.0f;
    FontDrawStyle style;
    style.colours = colours;
    style.edgeColours = edge;
    style.xScale = xs;
    style.yScale = ys;
    style.underline = GetFontUnderline(&font);
    DrawFontText(font, buffer, text, Vector2f(x, top), clip, style);
    return {1, height + 1.0f};
}

// Fills lines character by character, without regard to word ends. The area is a copy, so moving
// it down here leaves the caller's in place; the caller advances by the height returned.
LineResult DrawWrapped(const Font& font, GeometryBuffer& buffer, const String& text, Rectf area, const Rectf* clip,
                       HorizontalTextFormatting lineFormatting, const ColourRect& colours, const ColourRect* edge,
                       float xs, float ys) {
    LineResult total;
    String line;
    auto emit = [&](HorizontalTextFormatting f) {
        const LineResult r = DrawOneLine(font, buffer, line, area, area.top(), clip, f, colours, edge, xs, ys);
        area.d_min.d_y += r.height;
        area.d_max.d_y += r.height;
        total.lines += r.lines;
        total.height += r.height;
    };
    const float width = area.getWidth();
    for (size_t i = 0; i < text.length();) {
        String tried = line;
        tried += text[i];
        // The character that does not fit is not consumed but tried again on the next, empty line.
        // With a width of 25 and advances of 10, "abcde" becomes "ab", "cd" and "e". A character
        // too wide for an empty line must be skipped, or the loop would not end; an empty line is
        // still emitted and counted for it.
        if (GetFontTextExtent(font, tried, xs) > width) {
            const bool wasEmpty = line.empty();
            emit(lineFormatting);
            line.clear();
            if (wasEmpty)
                ++i;  // a character wider than the area on its own is dropped
            continue;
        }
        line = tried;
        ++i;
    }
    // Runs even when nothing is left over, so an empty piece between two line feeds still takes
    // one line.
    emit(lineFormatting == HTF_JUSTIFIED ? HTF_LEFT_ALIGNED : lineFormatting);
    return total;
}

}  // namespace

DrawTextResult DrawFormattedText(const Font& font, GeometryBuffer& buffer, const String& text, const Rectf& area,
                                 const Rectf* clip, HorizontalTextFormatting formatting, const ColourRect& colours,
                                 const ColourRect* edgeColours, float xScale, float yScale) {
    // Refused before anything is drawn. The range test relies on the order of the enum's values.
    if (formatting == HTF_JUSTIFIED || formatting < HTF_LEFT_ALIGNED || formatting > HTF_WORDWRAP_JUSTIFIED)
        CEGUI_THROW(InvalidRequestException("Font::drawText - Unknown or unsupported TextFormatting value specified."));
    Rectf rounded(RoundHalfAway(area.left()), RoundHalfAway(area.top()), RoundHalfAway(area.right()),
                  RoundHalfAway(area.bottom()));
    // Unwrapped lines move this pen, which starts from the unrounded top; wrapped ones move the
    // top of `rounded` instead. The formatting is fixed for the call, so just one of the two
    // advances.
    float penY = area.top();
    DrawTextResult result;
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find('\n', start);
        // A line feed at the end leaves one more, empty piece: "a\n" gives "a" and "", two lines.
        const String piece = text.substr(start, feed == String::npos ? String::npos : feed - start);
        LineResult r;
        switch (formatting) {
        case HTF_LEFT_ALIGNED:
        case HTF_RIGHT_ALIGNED:
        case HTF_CENTRE_ALIGNED:
            r = DrawOneLine(font, buffer, piece, rounded, penY, clip, formatting, colours, edgeColours, xScale, yScale);
            penY += r.height;
            break;
        default: {
            // Full lines of word-wrapped justified text are drawn left-aligned: spreading them is
            // not supported by the line drawing.
            const HorizontalTextFormatting lineFormatting = formatting == HTF_WORDWRAP_RIGHT_ALIGNED ? HTF_RIGHT_ALIGNED
                                                            : formatting == HTF_WORDWRAP_CENTRE_ALIGNED
                                                                ? HTF_CENTRE_ALIGNED
                                                                : HTF_LEFT_ALIGNED;
            r = DrawWrapped(font, buffer, piece, rounded, clip, lineFormatting, colours, edgeColours, xScale, yScale);
            rounded.d_min.d_y += r.height;
            break;
        }
        }
        result.d_lineCount += r.lines;
        result.d_totalHeight += r.height;
        if (feed == String::npos)
            break;
        start = feed + 1;
    }
    // The loop has already counted an empty piece with a line's height; an empty text is reported
    // as one line of no height instead.
    if (text.empty()) {
        result.d_lineCount = 1;
        result.d_totalHeight = 0.0f;
    }
    return result;
}

float GetFontBlinkAlpha() {
    return g_blink.alpha;
}

void PulseFontBlink(float elapsed) {
    // A NaN let through would stay in the alpha for good, since both comparisons below are false
    // for it.
    if (!std::isfinite(elapsed) || elapsed < 0.0f)
        return;
    // A full fall from 1.0 to 0.2 takes 0.64 s. After a reset the first pulse, say 0.08 s, goes to
    // 1.1, is cut back to 1.0 and turns the direction; the next one of that length gives 0.9.
    const float delta = elapsed / 0.8f;
    g_blink.alpha += g_blink.falling ? -delta : delta;
    // What overshoots a bound is dropped, not reflected, so a long pulse ends exactly on the
    // bound.
    if (g_blink.alpha > 1.0f) {
        g_blink.alpha = 1.0f;
        g_blink.falling = true;
    } else if (g_blink.alpha < 0.2f) {
        g_blink.alpha = 0.2f;
        g_blink.falling = false;
    }
}

void ResetFontBlink() {
    g_blink = BlinkState();
}

}  // namespace CEGUI
