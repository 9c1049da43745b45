// The client's FreeType fonts: glyphs rendered one at a time into shared pages, each one as CEGUI's
// own FreeType font renders it (metrics, image and pixels), read from font files through the GUI's
// XML parser.
#include "gui/text/GlyphPageFont.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/FontManager.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

// CEGUI keeps a basic image's texture and source rectangle protected; member pointers named through
// a derived class read them.
struct ImageAccess : BasicImage {
    static constexpr auto texture = &ImageAccess::d_texture;
    static constexpr auto area = &ImageAccess::d_area;
};
Texture* TextureOf(const BasicImage& image) {
    return image.*ImageAccess::texture;
}
const Rectf& AreaOf(const BasicImage& image) {
    return image.*ImageAccess::area;
}

class GlyphPageFontTest : public GuiManagerTest {
protected:
    void SetUp() override { Start(320, 192, 320, 192); }

    GlyphPageFont& Load(const std::string& file, const std::string& xml) {
        tmp.write("gamedata/gui/fonts/" + file, xml);
        Font& font = FontManager::getSingleton().createFromFile(file.c_str());
        GlyphPageFont* paged = dynamic_cast<GlyphPageFont*>(&font);
        EXPECT_NE(paged, nullptr) << "a FreeType font file gives the client's font";
        return *paged;
    }

    // The RGBA bytes of an image's area in its texture.
    static std::vector<uint8_t> Pixels(const BasicImage& image) {
        auto* texture = dynamic_cast<Direct3D9Texture*>(TextureOf(image));
        if (!texture)
            return {};
        const Sizef size = texture->getSize();
        std::vector<uint8_t> whole(static_cast<size_t>(size.d_width) * static_cast<size_t>(size.d_height) * 4);
        texture->blitToMemory(whole.data());
        const Rectf area = AreaOf(image);
        std::vector<uint8_t> out;
        for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y)
            for (int x = static_cast<int>(area.left()); x < static_cast<int>(area.right()); ++x)
                for (int c = 0; c < 4; ++c)
                    out.push_back(whole[(static_cast<size_t>(y) * static_cast<size_t>(size.d_width) + x) * 4 + c]);
        return out;
    }

    // Every glyph of `text` as `paged` and `stock` give it: the same advance, image size, offset,
    // rendered size and pixels; where CEGUI's has none, ours is the placeholder.
    static void ExpectSameGlyphs(const Font& paged, const Font& stock, const std::u32string& text) {
        for (char32_t cp : text) {
            SCOPED_TRACE(static_cast<unsigned>(cp));
            const FontGlyph* ours = paged.getGlyphData(cp);
            const FontGlyph* theirs = stock.getGlyphData(cp);
            if (!theirs) {
                EXPECT_EQ(ours != nullptr, GlyphPageFont::ShowsPlaceholder(cp));
                continue;
            }
            ASSERT_NE(ours, nullptr);
            EXPECT_EQ(ours->getAdvance(1.0f), theirs->getAdvance(1.0f));
            const auto* a = dynamic_cast<const BasicImage*>(ours->getImage());
            const auto* b = dynamic_cast<const BasicImage*>(theirs->getImage());
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(AreaOf(*a).getSize(), AreaOf(*b).getSize());
            EXPECT_EQ(a->getRenderedOffset(), b->getRenderedOffset());
            EXPECT_EQ(a->getRenderedSize(), b->getRenderedSize());
            EXPECT_EQ(ours->getRenderedAdvance(1.0f), theirs->getRenderedAdvance(1.0f));
            EXPECT_EQ(Pixels(*a), Pixels(*b));
        }
    }
};

const std::u32string kSample = U"Ag Wy.,!?0 \u00e9\u00df\u0416\u03a9\u20ac\u2122\u4e00";

TEST_F(GlyphPageFontTest, GlyphsAreCEGUIsOwnRenderedOneAtATime) {
    struct Case {
        const char* file;
        const char* xml;
        float points;
        bool antialiased;
        AutoScaledMode scaled;
        Sizef native;
    } cases[] = {
        {"plain.font", "<Font version='3' name='Plain' filename='DejaVuSans.ttf' type='FreeType' size='14'/>", 14.0f,
         true, ASM_Disabled, Sizef(640, 480)},
        {"mono.font",
         "<Font version='3' name='Mono' filename='DejaVuSans.ttf' type='FreeType' size='11' antiAlias='false'/>", 11.0f,
         false, ASM_Disabled, Sizef(640, 480)},
        {"scaled.font",
         "<Font version='3' name='Scaled' filename='DejaVuSans.ttf' type='FreeType' size='12' nativeHorzRes='1280' "
         "nativeVertRes='720' autoScaled='vertical'/>",
         12.0f, true, ASM_Vertical, Sizef(1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GlyphPageFont& paged = Load(c.file, c.xml);
        Font& stock = FontManager::getSingleton().createFreeTypeFont(String(c.file) + "-stock", c.points, c.antialiased,
                                                                     "DejaVuSans.ttf", "fonts", c.scaled, c.native);
        EXPECT_EQ(paged.getRenderedGlyphCount(), 0u);
        ExpectSameGlyphs(paged, stock, kSample);
        // One glyph per code point used, all on one page; CEGUI's own rendered whole pages.
        EXPECT_EQ(paged.getRenderedGlyphCount(), kSample.size() - 2);  // U+4E00 is not in the font; two Ws
        EXPECT_EQ(paged.getPageCount(), 1u);
        EXPECT_EQ(paged.getLineSpacing(), stock.getLineSpacing());
        EXPECT_EQ(paged.getTextExtent("Wavy text"), stock.getTextExtent("Wavy text"));
        FontManager::getSingleton().destroy(stock);
    }
}

// The sample's Chinese font: its characters as CEGUI's own, a few glyphs where CEGUI rendered a page
// of 256 for each of them.
TEST_F(GlyphPageFontTest, ChineseGlyphsAreCEGUIsOwn) {
    const std::string wqy = std::string(CLIENT_SAMPLE_BUNDLE) + "/gamedata/gui/fonts/wqy-microhei.ttc";
    if (!std::filesystem::exists(wqy))
        GTEST_SKIP() << "no Chinese font in the sample bundle (fonts-wqy-microhei)";
    std::filesystem::create_directories(tmp.path() + "/gamedata/gui/fonts");
    // A copy: the GUI reads nothing a link leads to outside the bundle and the documents folder.
    std::filesystem::copy_file(wqy, tmp.path() + "/gamedata/gui/fonts/wqy-microhei.ttc");
    GlyphPageFont& paged = Load("cjk.font", "<Font version='3' name='Cjk' filename='wqy-microhei.ttc' "
                                            "type='FreeType' size='10' nativeHorzRes='800' nativeVertRes='600'/>");
    Font& stock = FontManager::getSingleton().createFreeTypeFont("Cjk-stock", 10, true, "wqy-microhei.ttc", "fonts",
                                                                 ASM_Disabled, Sizef(800, 600));
    const std::u32string text = U"坦克大战：欢迎你，指挥官！ GUI";
    ExpectSameGlyphs(paged, stock, text);
    EXPECT_EQ(paged.getRenderedGlyphCount(), text.size());
    EXPECT_EQ(paged.getPageCount(), 1u);
}

// A new size sets the font up anew: the pages go, and the glyphs are rendered again at that size,
// still as CEGUI's own at that size.
TEST_F(GlyphPageFontTest, ANewSizeRendersTheGlyphsAgain) {
    GlyphPageFont& paged =
        Load("sized.font", "<Font version='3' name='Sized' filename='DejaVuSans.ttf' type='FreeType' size='10'/>");
    ExpectSameGlyphs(paged, FontManager::getSingleton().createFreeTypeFont("Sized10", 10, true, "DejaVuSans.ttf"),
                     U"Size");
    paged.setPointSize(20.0f);
    EXPECT_EQ(paged.getPageCount(), 0u);
    ExpectSameGlyphs(paged, FontManager::getSingleton().createFreeTypeFont("Sized20", 20, true, "DejaVuSans.ttf"),
                     U"Size");
    EXPECT_EQ(paged.getPageCount(), 1u);
}

// Glyphs fill a page row by row with two empty pixels between them and around the page's edges, and
// go on to new pages; a glyph larger than a page gets a page of its own size.
TEST_F(GlyphPageFontTest, PagesFillRowByRowWithoutOverlap) {
    GlyphPageFont& paged =
        Load("many.font", "<Font version='3' name='Many' filename='DejaVuSans.ttf' type='FreeType' size='16'/>");
    std::vector<const BasicImage*> images;
    for (char32_t cp = 0x21; cp < 0x500; ++cp)
        if (const FontGlyph* glyph = paged.getGlyphData(cp)) {
            const auto* image = dynamic_cast<const BasicImage*>(glyph->getImage());
            // Code points the font lacks share the placeholder's image.
            if (std::find(images.begin(), images.end(), image) == images.end())
                images.push_back(image);
        }
    ASSERT_GT(images.size(), 500u);
    EXPECT_GT(paged.getPageCount(), 1u);
    for (size_t i = 0; i < images.size(); ++i) {
        ASSERT_NE(images[i], nullptr);
        const Rectf a = AreaOf(*images[i]);
        const Sizef page = TextureOf(*images[i])->getSize();
        EXPECT_EQ(page, Sizef(256, 256));
        EXPECT_GE(a.left(), 2.0f);
        EXPECT_GE(a.top(), 2.0f);
        EXPECT_LE(a.right() + 2.0f, page.d_width);
        EXPECT_LE(a.bottom() + 2.0f, page.d_height);
        for (size_t j = 0; j < i; ++j) {
            if (TextureOf(*images[j]) != TextureOf(*images[i]))
                continue;
            const Rectf b = AreaOf(*images[j]);
            const bool apart = a.left() >= b.right() + 2.0f || b.left() >= a.right() + 2.0f ||
                               a.top() >= b.bottom() + 2.0f || b.top() >= a.bottom() + 2.0f;
            ASSERT_TRUE(apart) << "glyphs " << i << " and " << j << " touch";
        }
    }

    GlyphPageFont& large =
        Load("large.font", "<Font version='3' name='Large' filename='DejaVuSans.ttf' type='FreeType' size='300'/>");
    const FontGlyph* glyph = large.getGlyphData(U'W');
    ASSERT_NE(glyph, nullptr);
    const auto* image = dynamic_cast<const BasicImage*>(glyph->getImage());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(TextureOf(*image)->getSize(), Sizef(512, 512));
    ExpectSameGlyphs(large, FontManager::getSingleton().createFreeTypeFont("Large-stock", 300, true, "DejaVuSans.ttf"),
                     U"W");
}

// A code point the font lacks (above U+FFFF too) gets the placeholder: a box outlined one pixel
// thick on the baseline, measured like any glyph. Controls and the characters drawn as nothing
// (joiners, variation selectors) get none. The box is made anew with the font's new size.
TEST_F(GlyphPageFontTest, CodePointsTheFontLacksGetABox) {
    GlyphPageFont& font =
        Load("boxed.font", "<Font version='3' name='Boxed' filename='DejaVuSans.ttf' type='FreeType' size='16'/>");
    const FontGlyph* placeholder = font.getGlyphData(0x1F9D9);
    // (The font has glyphs of its own for some of these.)
    for (char32_t cp : {U'\n', U'\t', char32_t(0x1F), char32_t(0x200D), char32_t(0xFE0F), char32_t(0xE0041)}) {
        const FontGlyph* glyph = font.getGlyphData(cp);
        EXPECT_TRUE(!glyph || glyph != placeholder) << static_cast<unsigned>(cp);
    }
    for (int size : {16, 24}) {
        SCOPED_TRACE(size);
        font.setPointSize(static_cast<float>(size));
        const FontGlyph* box = font.getGlyphData(0x1F9D9);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(font.getGlyphData(0x4E00), box);  // one box for all
        const auto* image = dynamic_cast<const BasicImage*>(box->getImage());
        ASSERT_NE(image, nullptr);
        const Sizef area = AreaOf(*image).getSize();
        EXPECT_GT(area.d_height, font.getBaseline() * 0.5f);
        EXPECT_LT(area.d_height, font.getBaseline());
        EXPECT_EQ(box->getAdvance(1.0f), area.d_width + 2.0f);
        EXPECT_EQ(image->getRenderedOffset(), Vector2f(1.0f, -area.d_height));
        const std::vector<uint8_t> pixels = Pixels(*image);
        const int w = static_cast<int>(area.d_width), h = static_cast<int>(area.d_height);
        auto alpha = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * w + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 255);
        EXPECT_EQ(alpha(w - 1, h / 2), 255);
        EXPECT_EQ(alpha(w / 2, h - 1), 255);
        EXPECT_EQ(alpha(w / 2, h / 2), 0);
        String text("a");
        text += static_cast<utf32>(0x1F9D9);
        text += 'b';
        EXPECT_EQ(font.getTextExtent(text), font.getTextExtent("ab") + box->getAdvance(1.0f));
    }
}

}  // namespace
