#include "gui/text/GlyphPageFont.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <algorithm>
#include <vector>

namespace CEGUI {

namespace {

// FreeType's 26.6 fixed-point positions in pixels.
const float kPositionToPixels = 1.0f / 64.0f;

}  // namespace

GlyphPageFont::GlyphPageFont(const String& name, float pointSize, bool antiAliased, const String& filename,
                             const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                             float lineSpacing)
    : FreeTypeFont(name, pointSize, antiAliased, filename, resourceGroup, autoScaled, nativeResolution, lineSpacing) {}

const FontGlyph* GlyphPageFont::findFontGlyph(const utf32 codepoint) const {
    const FontGlyph* glyph = FreeTypeFont::findFontGlyph(codepoint);
    if (glyph && !glyph->getImage())
        renderGlyph(d_cp_map.find(codepoint));
    return glyph;
}

void GlyphPageFont::rasterise(utf32, utf32) const {}

void GlyphPageFont::updateFont() {
    // FreeType's set-up anew destroys the pages with the glyph images.
    d_page = nullptr;
    d_pageSide = d_x = d_y = d_rowHeight = 0;
    FreeTypeFont::updateFont();
}

void GlyphPageFont::newPage(uint side) const {
    uint size = PageSize;
    while (size < side)
        size *= 2;
    Renderer* renderer = System::getSingleton().getRenderer();
    size = std::min(size, std::max<uint>(renderer->getMaxTextureSize(), PageSize));
    const String name =
        d_name + "_glyph_page_" + PropertyHelper<uint>::toString(static_cast<uint>(d_glyphTextures.size()));
    Texture& page = renderer->createTexture(name, Sizef(static_cast<float>(size), static_cast<float>(size)));
    d_glyphTextures.push_back(&page);
    d_page = &page;
    d_pageSide = size;
    d_x = d_y = GlyphPadding;
    d_rowHeight = 0;
}

void GlyphPageFont::renderGlyph(CodepointMap::iterator glyph) const {
    if (glyph == d_cp_map.end())
        return;
    const String imageName = d_name + "/" + PropertyHelper<uint>::toString(glyph->first);
    const FT_Int32 flags =
        FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT | (d_antiAliased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Char(d_fontFace, glyph->first, flags) != 0) {
        // An empty image, so that the glyph keeps its advance and draws nothing.
        Logger::getSingleton().logEvent("GlyphPageFont: font " + d_name + " cannot render code point " +
                                            PropertyHelper<uint>::toString(glyph->first),
                                        Errors);
        BasicImage* image =
            new BasicImage(imageName, d_page, Rectf(0, 0, 0, 0), Vector2f(0, 0), ASM_Disabled, d_nativeResolution);
        d_glyphImages.push_back(image);
        glyph->second.setImage(image);
        return;
    }
    const FT_GlyphSlot slot = d_fontFace->glyph;
    const uint width = slot->bitmap.width;
    const uint rows = slot->bitmap.rows;

    // Rows fill pages from the top; a glyph that does not fit the row starts the next one, one that
    // does not fit the page starts a new page.
    if (d_page && d_x + width + GlyphPadding > d_pageSide) {
        d_x = GlyphPadding;
        d_y += d_rowHeight;
        d_rowHeight = 0;
    }
    if (!d_page || d_y + rows + GlyphPadding > d_pageSide)
        newPage(std::max(width, rows) + 2 * GlyphPadding);
    const Rectf area(Vector2f(static_cast<float>(d_x), static_cast<float>(d_y)),
                     Sizef(static_cast<float>(width), static_cast<float>(rows)));
    if (width > 0 && rows > 0) {
        std::vector<argb_t> pixels(static_cast<size_t>(width) * rows, 0);
        drawGlyphToBuffer(pixels.data(), width);
        d_page->blitFromMemory(pixels.data(), area);
    }
    const Vector2f offset(slot->metrics.horiBearingX * kPositionToPixels,
                          -slot->metrics.horiBearingY * kPositionToPixels);
    // An auto-scaled font is scaled in its FreeType size: its glyph images are not scaled again.
    BasicImage* image = new BasicImage(imageName, d_page, area, offset, ASM_Disabled, d_nativeResolution);
    d_glyphImages.push_back(image);
    glyph->second.setImage(image);
    d_x += width + GlyphPadding;
    d_rowHeight = std::max(d_rowHeight, rows + GlyphPadding);
    ++d_rendered;
}

}  // namespace CEGUI
