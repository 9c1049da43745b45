#pragma once
// The client's FreeType fonts (font files of type "FreeType", read through GuiXmlParser.h): CEGUI's
// FreeType font, except that a glyph is rendered on the first use of its own code point and packed
// into the font's shared glyph pages (256 x 256 textures, larger only for a glyph that does not fit
// one), where CEGUI renders all 256 code points of a code point's page at its first use and sizes a
// texture to them. A few Chinese characters thus cost a few glyphs, not a few thousand: rendering
// whole pages was the largest part of the GUI's start.
//
// Each glyph looks as CEGUI's own would: the same FreeType rendering (forced auto-hinting, a
// monochrome target for fonts without antialiasing), the same pixels written the same way, the same
// image area, offset and advance, and two empty pixels around it in its page.
//
// A character the font has no glyph for (an emoji in a name, a script the font lacks) is drawn,
// measured and hit as a placeholder: a hollow box one pixel thick standing on the baseline, about
// as high as a capital letter, with a pixel of space on each side. Control characters and the
// characters that are not drawn by nature (joiners, variation selectors, direction marks, tags)
// still have no glyph.
#include <CEGUI/FreeTypeFont.h>
#include <CEGUI/NamedXMLResourceManager.h>

namespace CEGUI {

class GlyphPageFont : public FreeTypeFont {
public:
    // Makes a font as FontManager::createFreeTypeFont does, of this class, and adds it to the font
    // manager: the create entry scripts have (a font of CEGUI's own class renders 256 glyphs into
    // one texture at a time, a gigabyte at a large size, and writes past its texture when one glyph
    // is larger than the renderer's largest).
    static Font& create(const String& name, float pointSize, bool antiAliased, const String& filename,
                        const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                        XMLResourceExistsAction action);

    // Makes a font of this class: where its construction fails, the library's font has freed the font file
    // it was handed, and the resource provider forgets it. What the font holds is counted in the GUI's
    // memory for scripts (gui/budget/GuiMemoryBudget.h), the library's glyph entry of every code point of the
    // face and FreeType's face among it (FreeTypeHeap.h); the font file's bytes are charged once for the
    // fonts that share them. A font is made whole, never refused part way (the library's constructor,
    // stopped, would leave its FreeType face unfreed): past the bound, in a script's call, it is destroyed
    // as soon as it is made, and the call fails with the refusal of the font of what it held.
    static GlyphPageFont* make(const String& name, float pointSize, bool antiAliased, const String& filename,
                               const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                               float lineSpacing);

    // Side of a glyph page in pixels.
    static constexpr uint PageSize = 256;
    // Empty pixels between glyphs and around the page's edges.
    static constexpr uint GlyphPadding = 2;

    GlyphPageFont(const String& name, float pointSize, bool antiAliased, const String& filename,
                  const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                  float lineSpacing);

    // Glyph pages made so far, and glyphs rendered into them.
    size_t getPageCount() const { return d_glyphTextures.size(); }
    size_t getRenderedGlyphCount() const { return d_rendered; }
    // Whether a code point the font lacks is drawn as the placeholder box.
    static bool ShowsPlaceholder(utf32 codepoint);

protected:
    // The glyph of a code point, rendered into a page if it has no image yet.
    const FontGlyph* findFontGlyph(const utf32 codepoint) const override;
    // Nothing: glyphs are rendered one at a time as they are first looked up.
    void rasterise(utf32 startCodepoint, utf32 endCodepoint) const override;
    // The pages go with the glyphs when the font is set up anew (size, antialiasing, display size).
    void updateFont() override;

private:
    // FreeType's font set up anew on the shared file of its font file (the resource provider's).
    void updateOnSharedFile();
    void renderGlyph(CodepointMap::iterator glyph) const;
    // A new page of at least `side` pixels a side, made current.
    void newPage(uint side) const;
    // Room for a glyph image of width x rows pixels in the pages.
    Rectf placeGlyph(uint width, uint rows) const;
    // The placeholder's glyph, its box drawn into a page on first use.
    const FontGlyph* placeholderGlyph() const;

    mutable Texture* d_page = nullptr;  // the page being filled
    mutable uint d_pageSide = 0;
    mutable uint d_x = 0;          // where the next glyph of the row goes
    mutable uint d_y = 0;          // top of the current row
    mutable uint d_rowHeight = 0;  // tallest glyph of the row
    mutable size_t d_rendered = 0;
    mutable FontGlyph d_placeholder;
    mutable bool d_placeholderReady = false;
    float d_drawnSize;  // the size the font was last set up at (FontSizeBound.h)
};

}  // namespace CEGUI
