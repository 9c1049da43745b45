#include "gui/text/GlyphPageFont.h"

#include "gui/budget/GuiMemoryBudget.h"
#include "gui/system/GuiResourceProvider.h"
#include "gui/text/FontSizeBound.h"
#include "gui/text/FreeTypeHeap.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace CEGUI {

namespace {

// FreeType's 26.6 fixed-point positions in pixels.
const float kPositionToPixels = 1.0f / 64.0f;

}  // namespace

GlyphPageFont::GlyphPageFont(const String& name, float pointSize, bool antiAliased, const String& filename,
                             const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                             float lineSpacing)
    // The size is checked before CEGUI's font is made, which would read the font file first.
    : FreeTypeFont(name, gui::CheckedFontSize(name, pointSize, autoScaled, nativeResolution), antiAliased, filename,
                   resourceGroup, autoScaled, nativeResolution, lineSpacing),
      d_drawnSize(pointSize) {
    // CEGUI's constructor set the font up before this class took part, with a font file of the font's
    // own, which the library frees should its constructor fail. The file is shared now with the fonts
    // made of it after (read and charged once); when one made before shares it already, the font is set
    // up again on the shared file.
    auto* provider = dynamic_cast<CGuiResourceProvider*>(System::getSingleton().getResourceProvider());
    if (provider && !provider->shareFontFile(d_fontData))
        updateOnSharedFile();
    setMaxCodepoint(0x10FFFF);
    // A program that links FreeType's own library functions ahead of the client's (FreeTypeHeap.h) makes
    // fonts whose faces the count does not see: said once.
    static bool toldUncounted = false;
    if (d_fontFace && d_fontFace->memory != gui::CountedFreeTypeMemory() && !toldUncounted) {
        toldUncounted = true;
        Logger::getSingleton().logEvent("GlyphPageFont: FreeType allocates outside the GUI's memory count", Errors);
    }
}

void GlyphPageFont::updateOnSharedFile() {
    auto* provider = dynamic_cast<CGuiResourceProvider*>(System::getSingleton().getResourceProvider());
    std::optional<CGuiResourceProvider::SharingFontFiles> sharing;
    if (provider)
        sharing.emplace(*provider);
    try {
        FreeTypeFont::updateFont();
    } catch (...) {
        // Left without a face (FreeType could not open the bytes, out of memory), the library's font would
        // give its file back only as it is destroyed, with delete[]: a shared file is given back now.
        if (!d_fontFace && d_fontData.getDataPtr())
            System::getSingleton().getResourceProvider()->unloadRawDataContainer(d_fontData);
        throw;
    }
}

namespace {

// The font manager's addition of a font it made, which its own create entries use.
struct FontManagerAddition : FontManager {
    using FontManager::doExistingObjectAction;
};

}  // namespace

Font& GlyphPageFont::create(const String& name, float pointSize, bool antiAliased, const String& filename,
                            const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution,
                            XMLResourceExistsAction action) {
    Logger::getSingleton().logEvent("Attempting to create FreeType font '" + name + "' using font file '" + filename +
                                    "'.");
    Font* font = make(name, pointSize, antiAliased, filename, resourceGroup, autoScaled, nativeResolution, 0.0f);
    FontManager& manager = FontManager::getSingleton();
    return (manager.*(&FontManagerAddition::doExistingObjectAction))(name, font, action);
}

GlyphPageFont* GlyphPageFont::make(const String& name, float pointSize, bool antiAliased, const String& filename,
                                   const String& resourceGroup, AutoScaledMode autoScaled,
                                   const Sizef& nativeResolution, float lineSpacing) {
    auto* provider = dynamic_cast<CGuiResourceProvider*>(System::getSingleton().getResourceProvider());
    const unsigned long filesMark = provider ? provider->fontFilesMark() : 0;
    const size_t heldBefore = gui::GuiMemoryInUse();
    const unsigned long refusalsBefore = gui::GuiMemoryRefusals();
    GlyphPageFont* font = nullptr;
    try {
        const gui::NeverRefusedGuiWork whole;
        font = new GlyphPageFont(name, pointSize, antiAliased, filename, resourceGroup, autoScaled, nativeResolution,
                                 lineSpacing);
    } catch (...) {
        if (provider)
            provider->forgetFontFilesSince(filesMark);
        throw;
    }
    // The client's own fonts are made whatever the scripts hold.
    if (!gui::InsideScriptEntry() || gui::GuiMemoryRefusals() == refusalsBefore)
        return font;
    const size_t held = gui::GuiMemoryInUse() - std::min(gui::GuiMemoryInUse(), heldBefore);
    delete font;
    gui::NoteGuiMemoryRefusal(("the font '" + std::string(name.c_str()) + "'").c_str(), held);
    CEGUI_THROW(InvalidRequestException(gui::LastGuiMemoryRefusal()));
}

bool GlyphPageFont::ShowsPlaceholder(utf32 cp) {
    // Controls, and what Unicode leaves undrawn by default (soft hyphen, joiners and marks of
    // direction, variation selectors, fillers, tags).
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp > 0x10FFFF)
        return false;
    static const utf32 kUndrawn[][2] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const auto& range : kUndrawn)
        if (cp >= range[0] && cp <= range[1])
            return false;
    return true;
}

const FontGlyph* GlyphPageFont::findFontGlyph(const utf32 codepoint) const {
    const FontGlyph* glyph = FreeTypeFont::findFontGlyph(codepoint);
    if (glyph && !glyph->getImage())
        renderGlyph(d_cp_map.find(codepoint));
    if (!glyph && d_fontFace && ShowsPlaceholder(codepoint))
        return placeholderGlyph();
    return glyph;
}

void GlyphPageFont::rasterise(utf32, utf32) const {}

void GlyphPageFont::updateFont() {
    // A new size (the PointSize property) or display size the client cannot draw at leaves the font
    // at its size.
    const std::string fault = gui::FontSizeFault(d_ptSize, d_autoScaled, d_nativeResolution);
    if (!fault.empty()) {
        const float asked = d_ptSize;
        d_ptSize = d_drawnSize;
        CEGUI_THROW(InvalidRequestException(
            "The font '" + d_name + "' stays at " + PropertyHelper<float>::toString(d_drawnSize) +
            " points: " + PropertyHelper<float>::toString(asked) + " are refused: " + String(fault.c_str())));
    }
    d_drawnSize = d_ptSize;
    // FreeType's set-up anew destroys the pages with the glyph images.
    d_page = nullptr;
    d_pageSide = d_x = d_y = d_rowHeight = 0;
    d_placeholderReady = false;
    d_placeholder = FontGlyph();
    updateOnSharedFile();
    // Every code point is looked up, so that those the font lacks get the placeholder.
    setMaxCodepoint(0x10FFFF);
}

Rectf GlyphPageFont::placeGlyph(uint width, uint rows) const {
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
    d_x += width + GlyphPadding;
    d_rowHeight = std::max(d_rowHeight, rows + GlyphPadding);
    return area;
}

const FontGlyph* GlyphPageFont::placeholderGlyph() const {
    if (d_placeholderReady)
        return &d_placeholder;
    // About a capital letter's height, a little over half as wide.
    const uint rows = static_cast<uint>(std::max(4L, std::lround(d_ascender * 0.7f)));
    const uint width = static_cast<uint>(std::max(3L, std::lround(static_cast<float>(rows) * 0.6f)));
    const Rectf area = placeGlyph(width, rows);
    std::vector<argb_t> pixels(static_cast<size_t>(width) * rows, 0);
    for (uint y = 0; y < rows; ++y)
        for (uint x = 0; x < width; ++x)
            if (y == 0 || y + 1 == rows || x == 0 || x + 1 == width)
                pixels[static_cast<size_t>(y) * width + x] = 0xFFFFFFFF;
    d_page->blitFromMemory(pixels.data(), area);
    BasicImage* image = new BasicImage(d_name + "/placeholder", d_page, area, Vector2f(1.0f, -static_cast<float>(rows)),
                                       ASM_Disabled, d_nativeResolution);
    d_glyphImages.push_back(image);
    d_placeholder = FontGlyph(static_cast<float>(width + 2), image, true);
    d_placeholderReady = true;
    return &d_placeholder;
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
    const unsigned long refusalsBefore = gui::GuiMemoryRefusals();
    if (FT_Load_Char(d_fontFace, glyph->first, flags) != 0) {
        // FreeType refused its memory (the GUI's bound): the drawing or the call fails as a refused block
        // fails it, and the glyph is rendered when it is next drawn.
        if (gui::GuiMemoryRefusals() != refusalsBefore)
            CEGUI_THROW(gui::GuiMemoryRefused());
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
    const Rectf area = placeGlyph(width, rows);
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
    ++d_rendered;
}

}  // namespace CEGUI
