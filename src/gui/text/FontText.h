#pragma once
// The client's text drawing on CEGUI 0.8.7 fonts. CEGUI's Font::drawText cannot be changed, so
// rich text draws its glyphs here, from the font's own glyph images: per-font horizontal and
// vertical scales, an underline, an outline (each glyph drawn first at the eight one-pixel
// offsets in the outline colours) and the end ellipsis (the characters from where the pen plus
// the width of "...." reaches the clip edge become at most three dots). Also the formatted
// drawing of a text into an area with its line count and height, and the one blink alpha that all
// blinking text shares. Main thread only.
#include <CEGUI/ColourRect.h>
#include <CEGUI/Rect.h>
#include <CEGUI/String.h>
#include <CEGUI/Vector.h>
#include <CEGUI/falagard/Enums.h>

#include <cstdint>

namespace CEGUI {

class Font;
class GeometryBuffer;

// Per-font scales (multiplying glyph advances and widths, and heights and line spacing).
void SetFontScale(const Font* font, float scale);
void SetFontScaleX(const Font* font, float scale);
void SetFontScaleY(const Font* font, float scale);
float GetFontScaleX(const Font* font);
float GetFontScaleY(const Font* font);
// The font's underline switch, used by the formatted drawing.
void SetFontUnderline(const Font* font, bool underline);
bool GetFontUnderline(const Font* font);
// Forgets every font's settings (the GUI is going).
void ClearFontSettings();

// The sum of the glyph advances of `text` times `xScale` and the font's horizontal scale.
float GetFontTextExtent(const Font& font, const String& text, float xScale = 1.0f);
// Line height: (ascender - descender) times `yScale` and the font's vertical scale.
float GetFontLineHeight(const Font& font, float yScale = 1.0f);

struct FontDrawStyle {
    ColourRect colours{Colour(1.0f, 1.0f, 1.0f, 1.0f)};
    const ColourRect* edgeColours = nullptr;  // null or fully transparent: no outline
    float xScale = 1.0f;
    float yScale = 1.0f;
    float spaceExtra = 0.0f;
    bool underline = false;
    bool ellipsis = false;  // needs a clip rectangle
    int maxChars = -1;      // draw only the first n code units (-1: all)
};

// Draws `text` with its top-left at `position`; returns the pen advance (dots included).
float DrawFontText(const Font& font, GeometryBuffer& buffer, const String& text, const Vector2f& position,
                   const Rectf* clip, const FontDrawStyle& style);

struct DrawTextResult {
    int32_t d_lineCount = 0;
    float d_totalHeight = 0.0f;
};

// Lays `text` out in `area` (cut at line feeds; the word-wrapping values wrap by characters) and
// draws it clipped to `clip`. HTF_JUSTIFIED and values above HTF_WORDWRAP_JUSTIFIED are refused
// with InvalidRequestException; the full lines of word-wrapped justified text are drawn left-aligned.
DrawTextResult DrawFormattedText(const Font& font, GeometryBuffer& buffer, const String& text, const Rectf& area,
                                 const Rectf* clip, HorizontalTextFormatting formatting, const ColourRect& colours,
                                 const ColourRect* edgeColours, float xScale = 1.0f, float yScale = 1.0f);

// The blink alpha: starts at 1.0 rising; every pulse moves it by elapsed / 0.8 s between 0.2 and 1.0.
float GetFontBlinkAlpha();
void PulseFontBlink(float elapsed);
void ResetFontBlink();

}  // namespace CEGUI
