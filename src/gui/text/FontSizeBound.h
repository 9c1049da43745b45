#pragma once
// The sizes the client draws FreeType fonts at. CEGUI sets a FreeType font's size in points at the
// display's DPI, scaled by the display's size against the font's native resolution when the font
// is auto-scaled: a font of 20000 points, or of 100 points auto-scaled against a native resolution
// of 1, asks FreeType for glyphs of tens of thousands of pixels (minutes and gigabytes, or a refusal
// from FreeType as the font is made). A font is drawn at most kMaxFontPixels to the em, and never
// larger than half the renderer's largest texture, so that a glyph fits a glyph page; a size that is
// not a positive finite number is no size.
#include <CEGUI/Font.h>

#include <string>

namespace gui {

constexpr float kMaxFontPixels = 1024.0f;

// Why a FreeType font of `points` with these settings cannot be drawn, or "" when it can. Needs the
// running GUI's renderer.
std::string FontSizeFault(float points, CEGUI::AutoScaledMode autoScaled, const CEGUI::Sizef& nativeResolution);

// FontSizeFault's refusal as an exception naming the font; `points` when there is none.
float CheckedFontSize(const CEGUI::String& font, float points, CEGUI::AutoScaledMode autoScaled,
                      const CEGUI::Sizef& nativeResolution);

}  // namespace gui
