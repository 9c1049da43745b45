// Rich text in the GUI: components (sizes, splits, typewriter counts), the formatted text drawing,
// the blink alpha, and static texts drawn headless with their pixels read back: colours,
// outlines, blinking, links with hover colours, icons, countdowns, the typewriter and the end ellipsis.
#include "gui/GuiManagerFixture.h"

#include "gui/renderer/SurfaceScale.h"
#include "gui/richtext/HyperLinkManager.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextFormatter.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWrap.h"
#include "gui/text/FontText.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ScrollView.h"
#include "gui/widgets/StaticTextRenderer.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/Window.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class RichTextTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(320, 192, 320, 192);
        if (HasFatalFailure())
            return;
        SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
        // A font of fixed size: the scheme's scales with the display, which is small here.
        Font& font = FontManager::getSingleton().createFreeTypeFont("RichTextTest-14", 14, true, "DejaVuSans.ttf",
                                                                    "fonts", ASM_Disabled);
        Context().setDefaultFont(&font);
        // Icon 3: an 8 x 8 red image.
        Texture& texture = gui->GetRenderer()->createTexture("icon", Sizef(8, 8));
        const std::vector<uint32_t> red(64, 0xFF0000FFu);  // RGBA bytes FF 00 00 FF
        texture.loadFromMemory(red.data(), Sizef(8, 8), Texture::PF_RGBA);
        icon = &static_cast<BasicImage&>(ImageManager::getSingleton().create("BasicImage", "Test/Icon"));
        icon->setTexture(&texture);
        icon->setArea(Rectf(0, 0, 8, 8));
        SetRichIconResolver([this](int id) -> const Image* { return id == 3 ? icon : nullptr; });
    }

    void TearDown() override {
        SetRichIconResolver(nullptr);
        GuiManagerTest::TearDown();
    }

    const Font& DefaultFont() { return *root->getFont(); }

    Window* MakeText(const String& text, float x, float y, float w, float h) {
        Window* t = Windows().createWindow("TaharezLook/StaticText");
        t->setArea(UVector2(UDim(0, x), UDim(0, y)), USize(UDim(0, w), UDim(0, h)));
        t->setProperty("FrameEnabled", "false");
        t->setProperty("BackgroundEnabled", "false");
        t->setProperty("VertFormatting", "TopAligned");
        t->setText(text);
        root->addChild(t);
        return t;
    }

    void Draw(float pulse = 0.0f) {
        gui->InjectTimePulse(pulse);
        ClearTo(0xFF000000);
        gui->Render();
        pixels = view->ReadPixels();
    }

    // Pixels in [x0, x1) x [y0, y1) (top row first) that pass `test`.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * 320 + x) * 4];
                n += test(p[0], p[1], p[2]);
            }
        return n;
    }
    int Lit(int x0, int y0, int x1, int y1, int threshold = 60) const {
        return Count(x0, y0, x1, y1, [threshold](int r, int g, int b) { return r + g + b > threshold; });
    }
    int Brightest(int x0, int y0, int x1, int y1) const {
        int best = 0;
        Count(x0, y0, x1, y1, [&best](int r, int g, int b) {
            best = std::max(best, r + g + b);
            return false;
        });
        return best;
    }

    RichStaticTextRenderer& Renderer(Window* w) {
        return *static_cast<RichStaticTextRenderer*>(w->getWindowRenderer());
    }

    Window* root = nullptr;
    BasicImage* icon = nullptr;
    std::vector<uint8_t> pixels;
};

bool Red(int r, int g, int b) {
    return r > 150 && g < 70 && b < 70;
}
bool Green(int r, int g, int b) {
    return g > 120 && r < 90 && b < 90;
}
bool Orange(int r, int g, int b) {
    return r > 170 && g > 70 && g < 170 && b < 70;
}

TEST_F(RichTextTest, ComponentsMeasureSplitAndMerge) {
    const Font& font = DefaultFont();
    CGuiRenderedStringTextComponent ab(GuiStr("ab"), &font);
    const float width = ab.getPixelSize(nullptr).d_width;
    EXPECT_GT(width, 5.0f);
    EXPECT_FLOAT_EQ(ab.getPixelSize(nullptr).d_height, font.getFontHeight());
    SetFontScaleX(&font, 2.0f);
    EXPECT_FLOAT_EQ(ab.getPixelSize(nullptr).d_width, 2.0f * width);
    SetFontScale(&font, 1.0f);

    // Splits keep the characters that fit and drop the blanks at the break.
    CGuiRenderedStringTextComponent words(GuiStr("ab cd"), &font);
    words.d_textColourSet = true;
    words.d_hyperLink = true;
    words.d_linkId = 9;
    std::unique_ptr<CGuiRenderedStringTextComponent> left(
        words.split(nullptr, GetFontTextExtent(font, GuiStr("ab ")) + 0.5f, true));
    ASSERT_TRUE(left);
    EXPECT_EQ(left->getText(), String("ab "));
    EXPECT_EQ(words.getText(), String("cd"));
    EXPECT_TRUE(left->d_textColourSet);   // the serialiser writes the colour with the first part
    EXPECT_FALSE(words.d_textColourSet);  // only
    EXPECT_EQ(left->d_linkId, 9u);        // and both parts stay one link
    // Nothing fits: no split, except that the first component of a line keeps one character.
    CGuiRenderedStringTextComponent wide(GuiStr("MMM"), &font);
    EXPECT_EQ(wide.split(nullptr, 1.0f, false), nullptr);
    std::unique_ptr<CGuiRenderedStringTextComponent> one(wide.split(nullptr, 1.0f, true));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->getText(), String("M"));
    // A split needs room for a line height; an empty text never splits.
    EXPECT_FALSE(wide.canSplitAt(nullptr, font.getFontHeight() - 1.0f));
    EXPECT_TRUE(wide.canSplitAt(nullptr, -1.0f));
    EXPECT_FALSE(CGuiRenderedStringTextComponent(String(), &font).canSplitAt(nullptr, 100.0f));

    // Same format: equal attributes merge, a colour-set piece or a countdown never.
    CGuiRenderedStringTextComponent a(GuiStr("a"), &font), b(GuiStr("b"), &font);
    EXPECT_TRUE(a.isSameFormat(b, false));
    b.d_textColourSet = true;
    EXPECT_FALSE(a.isSameFormat(b, false));
    EXPECT_TRUE(a.isSameFormat(b, true));
    b.d_blink = true;
    EXPECT_FALSE(a.isSameFormat(b, true));
    CGuiRenderedStringTimeComponent countdown;
    EXPECT_FALSE(countdown.isSameFormat(a, true));
    EXPECT_FALSE(countdown.canSplit());

    // Icons hold a reference on their image for their whole life.
    {
        CGuiRenderedStringImageComponent picture;
        picture.setImage(icon);
        std::unique_ptr<CGuiRenderedStringImageComponent> copy(picture.clone());
        EXPECT_EQ(GetImageRefCount(icon), 2);
        EXPECT_EQ(copy->getPixelSize(nullptr), Sizef(8, 8));
        copy->setSize(Sizef(24, 20));
        EXPECT_EQ(copy->getPixelSize(nullptr), Sizef(24, 20));
    }
    EXPECT_EQ(GetImageRefCount(icon), 0);
}

TEST_F(RichTextTest, ParsedStringsCarryTheMarkupAndWriteItBack) {
    CGuiRenderedStringParser& parser = *GetRichTextParser();
    const RenderedString rs =
        parser.parse(GuiStr("#b#cFF0000red#aBlink#aE#(icon,3,16,16)#(icon,99)#(time,90.5,3)\nx"), nullptr, nullptr);
    const std::vector<RenderedStringComponent*>& c = RenderedStringComponents(rs);
    ASSERT_EQ(c.size(), 7u);  // red, link, icon, countdown, the empty piece before the line feed, line break, x
    EXPECT_EQ(rs.getLineCount(), 2u);
    EXPECT_TRUE(AsRich(c[0])->d_blink);
    EXPECT_TRUE(AsRich(c[1])->d_hyperLink);
    EXPECT_NE(AsRich(c[1])->d_linkId, 0u);
    ASSERT_NE(dynamic_cast<CGuiRenderedStringImageComponent*>(c[2]), nullptr);
    EXPECT_EQ(static_cast<CGuiRenderedStringImageComponent*>(c[2])->getImage(), icon);
    EXPECT_EQ(static_cast<CGuiRenderedStringTimeComponent*>(c[3])->getText(), String("91"));
    EXPECT_TRUE(AsRich(c[5])->isLineBreak());
    // Icons take nothing from the toggles; a line break carries none of them either.
    EXPECT_EQ(parser.serialise(rs), GuiStr("#b#cFF0000red#aBlink#b#aE#(icon,3,16,16)#b#(time,90.5,3)#b#r#bx"));

    // The typewriter length: icons count one, line breaks nothing.
    const RenderedString typed = parser.parse(GuiStr("ab#(icon,3)cdef"), nullptr, nullptr);
    RichFormattedString formatter(typed, RichFormatting::LeftAligned);
    formatter.format(root, Sizef(300, 50));
    EXPECT_EQ(formatter.getCanDrawCount(), 7);
}

// The lines of a rendered string as text: its pieces' texts, "[icon]" for an icon.
std::vector<std::string> LineTexts(const RenderedString& rs) {
    std::vector<std::string> out;
    const std::vector<RenderedStringComponent*>& c = RenderedStringComponents(rs);
    for (const std::pair<size_t, size_t>& line : RenderedStringLines(rs)) {
        std::string text;
        for (size_t i = line.first; i < line.first + line.second; ++i)
            if (const auto* piece = dynamic_cast<const CGuiRenderedStringTextComponent*>(c[i]))
                text += GuiUtf8(piece->getText());
            else
                text += "[icon]";
        out.push_back(text);
    }
    return out;
}

// A parsed text wrapped in place: a line breaks at the piece that passes the width (text between
// characters, the blanks at the break dropped), wrapping again at a larger width takes the rest back
// and merges the parts, line breaks of the text's own stay, and a piece that cannot be cut keeps a
// line to itself.
TEST_F(RichTextTest, WrappingParsedTextBreaksTakesBackAndMerges) {
    CGuiRenderedStringParser& parser = *GetRichTextParser();
    const Font& font = DefaultFont();
    using Lines = std::vector<std::string>;
    const uint32_t word = WrapWidth(GetFontTextExtent(font, GuiStr("aaaa ")) + 1.0f);

    RenderedString rs = parser.parse(GuiStr("aaaa aaaa aaaa"), &font, nullptr);
    WrapRenderedStringLines(rs, 0, root);
    EXPECT_EQ(LineTexts(rs), Lines{"aaaa aaaa aaaa"});
    WrapRenderedStringLines(rs, word, root);
    EXPECT_EQ(LineTexts(rs), (Lines{"aaaa ", "aaaa ", "aaaa"}));
    WrapRenderedStringLines(rs, 1000, root);
    EXPECT_EQ(LineTexts(rs), Lines{"aaaa aaaa aaaa"});
    EXPECT_EQ(rs.getComponentCount(), 1u);  // the parts merged again

    // A break of the text's own stays; wrapped lines join up to it at any width.
    RenderedString broken = parser.parse(GuiStr("aaaa bbbb#rcc"), &font, nullptr);
    WrapRenderedStringLines(broken, word, root);
    EXPECT_EQ(LineTexts(broken), (Lines{"aaaa ", "bbbb", "cc"}));
    WrapRenderedStringLines(broken, 0xFFFFFFFFu, root);
    EXPECT_EQ(LineTexts(broken), (Lines{"aaaa bbbb", "cc"}));

    // An icon wider than the width has a line of its own.
    RenderedString iconic = parser.parse(GuiStr("#(icon,3,40,8)ab#aBlink text#aE"), &font, nullptr);
    WrapRenderedStringLines(iconic, 20, root);
    ASSERT_GE(LineTexts(iconic).size(), 3u);
    EXPECT_EQ(LineTexts(iconic)[0], "[icon]");

    // A link cut in two stays one link.
    RenderedString linked = parser.parse(GuiStr("#aBaaaa aaaa#aE"), &font, nullptr);
    WrapRenderedStringLines(linked, word, root);
    EXPECT_EQ(LineTexts(linked), (Lines{"aaaa ", "aaaa"}));
    const std::vector<RenderedStringComponent*>& c = RenderedStringComponents(linked);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(AsRich(c[0])->d_hyperLink && AsRich(c[1])->d_hyperLink);
    EXPECT_NE(AsRich(c[0])->d_linkId, 0u);
    EXPECT_EQ(AsRich(c[0])->d_linkId, AsRich(c[1])->d_linkId);
    EXPECT_EQ(WrapWidth(-3.0f), 0u);
    EXPECT_EQ(WrapWidth(12.9f), 12u);
}

// Words of 2 to 9 characters, a blank after each, `count` characters in all; `multiByte` takes
// two-byte letters and cuts the UTF-8 inside its last character, as a byte-counted cut does.
std::string LongWords(size_t count, bool multiByte) {
    const char* const accented[] = {"\xC3\xA9", "\xC3\xA0", "\xC3\xBC", "\xC3\xB6", "\xC3\xA7", "\xC3\xB1"};
    std::string text;
    unsigned seed = 7;
    for (size_t n = 0; n < count;) {
        seed = seed * 1103515245u + 12345u;
        for (unsigned i = 0, length = 2 + (seed >> 16) % 8; i < length && n < count; ++i, ++n)
            text += multiByte ? std::string(accented[(seed >> (i + 4)) % 6]) : std::string(1, 'a' + (seed >> i) % 26);
        if (n < count) {
            text += ' ';
            ++n;
        }
    }
    if (multiByte)
        text.back() = '\xC3';  // the last character's first byte alone
    return text;
}

// A long text, one piece or many, wrapped in place and by the static text's formatter: the lines
// hold the text in order, less the blanks at each break; each line is as long as fits (a single
// piece's lines are checked character by character); both layouts break alike; and a wrap without
// limit joins the lines into one piece again.
TEST_F(RichTextTest, LongTextsWrapIntoTheLinesThatFitWithNothingLost) {
    CGuiRenderedStringParser& parser = *GetRichTextParser();
    const Font& font = DefaultFont();
    const std::string words = LongWords(3000, false);
    std::string coloured;  // a colour code every few words: many pieces
    for (size_t at = 0; at < words.size(); at += 37)
        coloured += "#c" + std::string(at % 2 ? "FF0000" : "00FF00") + words.substr(at, 37);
    struct Case {
        const char* name;
        std::string markup;
        bool onePiece;
    };
    const Case cases[] = {{"ASCII", words, true},
                          {"multi-byte, cut inside a character", LongWords(3000, true), true},
                          {"colour codes", coloured, false}};
    // The narrowest width that cuts a text (a cut needs a line height of room), and wider ones.
    const float narrowest = std::ceil(GetFontLineHeight(font));
    for (const Case& c : cases) {
        for (const float width : {narrowest, 57.0f, 300.0f}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            RenderedString rs = parser.parse(GuiStr(c.markup), &font, nullptr);
            ASSERT_EQ(c.onePiece, rs.getComponentCount() == 1);
            const String text =
                static_cast<CGuiRenderedStringTextComponent*>(RenderedStringComponents(rs)[0])->getText();
            WrapRenderedStringLines(rs, WrapWidth(width), root);
            const std::vector<std::string> lines = LineTexts(rs);
            ASSERT_GT(lines.size(), 10u);

            const RenderedString again = parser.parse(GuiStr(c.markup), &font, nullptr);
            RichFormattedString formatted(again, RichFormatting::WordWrapLeftAligned);
            formatted.format(root, Sizef(width, 100));
            ASSERT_EQ(formatted.getFormattedLineCount(), lines.size());
            for (size_t l = 0; l < lines.size(); ++l) {
                std::string drawn;
                for (size_t k = 0; k < formatted.getComponentCount(l); ++k)
                    drawn += GuiUtf8(
                        static_cast<const CGuiRenderedStringTextComponent*>(formatted.getComponent(l, k))->getText());
                EXPECT_EQ(drawn, lines[l]) << "line " << l;
            }
            if (!c.onePiece)
                continue;
            size_t at = 0;
            for (size_t l = 0; l < lines.size(); ++l) {
                const String line = GuiStr(lines[l]);
                ASSERT_EQ(text.substr(at, line.length()), line) << "line " << l;
                at += line.length();
                const float extent = GetFontTextExtent(font, line);
                EXPECT_TRUE(extent <= width || line.length() == 1) << "line " << l;
                if (at < text.length()) {
                    EXPECT_GT(extent + GetFontTextExtent(font, text.substr(at, 1)), width) << "line " << l;
                    size_t blank = at;
                    while (blank < text.length() && text[blank] == ' ')
                        ++blank;
                    at = blank < text.length() ? blank : at;
                }
            }
            EXPECT_EQ(at, text.length());
            WrapRenderedStringLines(rs, 0xFFFFFFFFu, root);
            EXPECT_EQ(rs.getLineCount(), 1u);
            EXPECT_EQ(rs.getComponentCount(), 1u);
        }
    }
}

TEST_F(RichTextTest, FormattedDrawingCountsLinesAndHeights) {
    const Font& font = DefaultFont();
    GeometryBuffer& buffer = root->getGeometryBuffer();
    const ColourRect white(Colour(0xFFFFFFFFu));
    const float line = font.getFontHeight() + 1.0f;
    struct Case {
        const char* text;
        HorizontalTextFormatting formatting;
        float width;
        int lines;
    };
    const float oneChar = GetFontTextExtent(font, GuiStr("M")) + 0.5f;
    for (const Case& c : {Case{"", HTF_LEFT_ALIGNED, 100, 1}, Case{"a\nb", HTF_LEFT_ALIGNED, 100, 2},
                          Case{"a\nb", HTF_CENTRE_ALIGNED, 100, 2}, Case{"abc", HTF_WORDWRAP_LEFT_ALIGNED, oneChar, 3},
                          Case{"MMMMMMM", HTF_WORDWRAP_JUSTIFIED, oneChar * 3, 3}}) {
        SCOPED_TRACE(c.text);
        const DrawTextResult r = DrawFormattedText(font, buffer, GuiStr(c.text), Rectf(0, 0, c.width, 100), nullptr,
                                                   c.formatting, white, nullptr);
        EXPECT_EQ(r.d_lineCount, c.lines);
        EXPECT_FLOAT_EQ(r.d_totalHeight, *c.text ? c.lines * line : 0.0f);
    }
    EXPECT_THROW(
        DrawFormattedText(font, buffer, GuiStr("a"), Rectf(0, 0, 100, 100), nullptr, HTF_JUSTIFIED, white, nullptr),
        InvalidRequestException);
    buffer.reset();

    // The blink alpha ramps 1.0 -> 0.2 -> 1.0 at 1/0.8 per second.
    ResetFontBlink();
    PulseFontBlink(0.01f);
    EXPECT_FLOAT_EQ(GetFontBlinkAlpha(), 1.0f);
    PulseFontBlink(0.16f);
    EXPECT_NEAR(GetFontBlinkAlpha(), 0.8f, 1e-5);
    PulseFontBlink(2.0f);
    EXPECT_FLOAT_EQ(GetFontBlinkAlpha(), 0.2f);
    PulseFontBlink(0.16f);
    EXPECT_NEAR(GetFontBlinkAlpha(), 0.4f, 1e-5);
}

TEST_F(RichTextTest, StaticTextShowsColoursOutlinesBlinkingAndLinks) {
    Window* red = MakeText(GuiStr("#cFF0000MMMMMM"), 10, 10, 150, 24);
    Window* outlined = MakeText(GuiStr("#e00FF00#c000000MMMMMM"), 10, 40, 150, 24);
    Window* blink = MakeText(GuiStr("#cFFFFFF#bMMMMMM"), 10, 70, 150, 24);
    Window* link = MakeText(GuiStr("#aBMMMMMM#aE"), 10, 100, 150, 24);
    Draw();
    EXPECT_GT(Count(10, 10, 160, 34, Red), 20);
    EXPECT_EQ(Count(10, 10, 160, 34, Green), 0);
    EXPECT_GT(Count(10, 40, 160, 64, Green), 20);  // the outline round black glyphs
    const int bright = Brightest(10, 70, 160, 94);
    EXPECT_GT(bright, 600);
    // Underlined link text: a lit row right under the glyphs, and a rectangle for the link.
    ASSERT_NE(HyperLinkManager::getSingleton().getLink(GuiStr("MMMMMM")), nullptr);
    const HyperLink::LinkRect rect = HyperLinkManager::getSingleton().getLink(GuiStr("MMMMMM"))->getRects().at(0);
    EXPECT_EQ(rect.window, link);
    EXPECT_EQ(Count(10, 100, 160, 124, Orange), 0);

    // Blinking text dims with the shared alpha; hovering the link draws it in the hover colour.
    Draw(0.01f);
    Draw(0.5f);
    EXPECT_LT(Brightest(10, 70, 160, 94), bright * 6 / 10);
    const Vector2f centre = rect.screenArea().getPosition() + Vector2f(rect.screenArea().getWidth() / 2, 5);
    HyperLinkManager::getSingleton().updateHover(link, centre);
    InvalidateWindow(link, false);
    Draw();
    EXPECT_GT(Count(10, 100, 160, 124, Orange), 20);
    (void)red;
    (void)outlined;
    (void)blink;
}

// The window's BorderColours is the outline colour until markup changes it.
TEST_F(RichTextTest, BorderColoursOutlineTheText) {
    Window* text = MakeText(GuiStr("#c000000MMMMMM"), 10, 40, 150, 24);
    Draw();
    EXPECT_EQ(Count(10, 40, 160, 64, Green), 0);
    text->setProperty("BorderColours", "tl:FF00FF00 tr:FF00FF00 bl:FF00FF00 br:FF00FF00");
    Draw();
    EXPECT_GT(Count(10, 40, 160, 64, Green), 20);
    text->setText(GuiStr("#eFF0000#c000000MMMMMM"));
    Draw();
    EXPECT_EQ(Count(10, 40, 160, 64, Green), 0);
    EXPECT_GT(Count(10, 40, 160, 64, Red), 20);
}

// A new static text reads back the border colours it is drawn with (7F000000), which are not the
// property's default (8C000000): writing back what it reads draws the same outline, writing the
// default draws a darker one. White text over white shows only the outline.
TEST_F(RichTextTest, BorderColoursReadBackWhatIsDrawn) {
    Window* text = MakeText(GuiStr("#cFFFFFFMMMMMM"), 10, 40, 150, 24);
    const String initial = "tl:7F000000 tr:7F000000 bl:7F000000 br:7F000000";
    const String declared = "tl:8C000000 tr:8C000000 bl:8C000000 br:8C000000";
    EXPECT_EQ(text->getProperty("BorderColours"), initial);
    EXPECT_EQ(text->getPropertyDefault("BorderColours"), declared);
    EXPECT_FALSE(text->isPropertyDefault("BorderColours"));
    // The outline's darkness over the text's area: it grows with the outline's alpha.
    const auto darkness = [&] {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFFFFFFFF);
        gui->Render();
        pixels = view->ReadPixels();
        long total = 0;
        Count(10, 40, 160, 64, [&total](int r, int g, int b) {
            total += 3 * 255 - (r + g + b);
            return false;
        });
        return total;
    };
    const long drawn = darkness();
    EXPECT_GT(drawn, 3 * 255 * 50) << "an outline is drawn";
    text->setProperty("BorderColours", text->getProperty("BorderColours"));
    EXPECT_EQ(text->getProperty("BorderColours"), initial);
    EXPECT_EQ(darkness(), drawn);
    text->setProperty("BorderColours", text->getPropertyDefault("BorderColours"));
    EXPECT_EQ(text->getProperty("BorderColours"), declared);
    EXPECT_TRUE(text->isPropertyDefault("BorderColours"));
    EXPECT_GT(darkness(), drawn + drawn / 50) << drawn;  // about 5% darker
}

// A window drawn through a texture is drawn again only when something in it changed: a countdown
// whose shown seconds stay the same and a typewriter count set again to its value change nothing;
// a new second, a new count and a blink step that moves the text's alpha do.
TEST_F(RichTextTest, TextureWindowsRedrawOnlyWhenTheirTextChanges) {
    Window* frame = Windows().createWindow("DefaultWindow", "cached");
    frame->setArea(UVector2(UDim(0, 0), UDim(0, 0)), USize(UDim(0, 320), UDim(0, 100)));
    frame->setUsingAutoRenderingSurface(true);
    root->addChild(frame);
    Window* clock = MakeText(GuiStr("#(time,10.5,3) left"), 10, 10, 200, 30);
    Window* story = MakeText(GuiStr("once upon a time"), 10, 50, 200, 30);
    root->removeChild(clock);
    root->removeChild(story);
    frame->addChild(clock);
    frame->addChild(story);
    story->setProperty("ShowCount", "4");
    Draw();
    RenderingSurface* surface = frame->getRenderingSurface();
    ASSERT_NE(surface, nullptr);
    ASSERT_FALSE(surface->isInvalidated());

    gui->InjectTimePulse(0.1f);  // 10.4 s still shows 11
    story->setProperty("ShowCount", "4");
    EXPECT_FALSE(surface->isInvalidated());
    Draw();
    gui->InjectTimePulse(1.0f);  // 9.4 s shows 10
    EXPECT_TRUE(surface->isInvalidated());
    Draw();
    story->setProperty("ShowCount", "5");
    EXPECT_TRUE(surface->isInvalidated());
    Draw();
    clock->setText(GuiStr("#bblinking#b"));
    Draw();
    gui->InjectTimePulse(0.05f);
    EXPECT_TRUE(surface->isInvalidated());
}

// Blinking text fades a little at every pulse, but its window is drawn again only when the fade
// moves the alpha byte the text is drawn with, and not while the typewriter hides the blinking
// text. A pulse that is skipped leaves the same pixels as a full redraw would.
TEST_F(RichTextTest, BlinkingTextRedrawsWhenItsAlphaByteChanges) {
    Window* frame = Windows().createWindow("DefaultWindow", "cached");
    frame->setArea(UVector2(UDim(0, 0), UDim(0, 0)), USize(UDim(0, 320), UDim(0, 100)));
    frame->setUsingAutoRenderingSurface(true);
    root->addChild(frame);
    Window* story = MakeText(GuiStr("#cFFFFFFplain #bblinking#b"), 10, 10, 300, 30);
    root->removeChild(story);
    frame->addChild(story);
    story->setProperty("ShowCount", "3");
    ResetFontBlink();
    Draw(0.1f);  // the alpha turns at 1.0 and falls from here
    RenderingSurface* surface = frame->getRenderingSurface();
    ASSERT_NE(surface, nullptr);
    ASSERT_FALSE(surface->isInvalidated());

    // Hidden behind the typewriter the blinking text changes nothing.
    gui->InjectTimePulse(0.05f);
    EXPECT_FALSE(surface->isInvalidated());
    ResetFontBlink();
    gui->InjectTimePulse(0.1f);
    story->setProperty("ShowCount", "-1");
    EXPECT_TRUE(surface->isInvalidated());
    Draw();
    ASSERT_FALSE(surface->isInvalidated());
    const int bright = Brightest(80, 10, 200, 40);

    // Steps of 1/800 of the ramp, the byte being alpha x 255 cut: 255 -> 254 -> 254 -> 254 -> 253.
    const bool redraws[] = {true, false, false, true};
    for (size_t i = 0; i < sizeof redraws / sizeof redraws[0]; ++i) {
        SCOPED_TRACE(i);
        gui->InjectTimePulse(0.001f);
        EXPECT_EQ(surface->isInvalidated(), redraws[i]);
        Draw();
        const std::vector<uint8_t> kept = pixels;
        frame->invalidate(true);
        Draw();
        EXPECT_TRUE(kept == pixels) << "a skipped redraw left other pixels than a full one";
    }
    // The text is drawn, and a larger step dims it.
    EXPECT_GT(bright, 300);
    Draw(0.3f);
    EXPECT_LT(Brightest(80, 10, 200, 40), bright);
}

TEST_F(RichTextTest, IconsCountdownsAndTheTypewriter) {
    Window* t = MakeText(GuiStr("#cFFFFFFab#(icon,3,16,16)cdef"), 10, 10, 200, 30);
    Draw();
    EXPECT_GE(Count(10, 10, 210, 40, Red), 200);  // the whole 16 x 16 icon
    EXPECT_EQ(t->getProperty("CanDrawCount"), String("7"));
    t->setProperty("CanDrawCount", "2");  // read only
    EXPECT_EQ(t->getProperty("CanDrawCount"), String("7"));
    EXPECT_EQ(t->getProperty("ShowCount"), String("-1"));
    struct Step {
        int count;
        bool icon;
        bool afterIcon;
    };
    const float iconRight = 10 + GetFontTextExtent(DefaultFont(), GuiStr("ab")) + 16;
    for (const Step& s : {Step{2, false, false}, Step{3, true, false}, Step{5, true, true}, Step{0, false, false},
                          Step{-1, true, true}}) {
        SCOPED_TRACE(s.count);
        t->setProperty("ShowCount", PropertyHelper<int>::toString(s.count));
        Draw();
        EXPECT_EQ(Count(10, 10, 210, 40, Red) >= 200, s.icon);
        EXPECT_EQ(Lit(static_cast<int>(iconRight) + 1, 10, 210, 40) > 10, s.afterIcon);
        EXPECT_EQ(Lit(10, 10, 14, 40) > 0, s.count != 0);
    }

    // A countdown shows whole seconds; a change of its width is announced on the window, the
    // first change after parsing too.
    std::vector<std::string> events;
    Window* clock = MakeText(GuiStr("#(time,10,3)"), 10, 50, 200, 30);
    Event::Connection c = clock->subscribeEvent("TextLengthChanged", Event::Subscriber([&events](const EventArgs&) {
                                                    events.push_back("changed");
                                                    return false;
                                                }));
    Draw();
    auto shown = [&]() {
        const RichFormattedString* f = Renderer(clock).refreshLayout();
        const auto* piece = dynamic_cast<const CGuiRenderedStringTextComponent*>(f->getComponent(0, 0));
        return piece ? std::string(piece->getText().c_str()) : std::string("<none>");
    };
    EXPECT_EQ(shown(), "10");
    EXPECT_TRUE(events.empty());
    Draw(1.0f);
    EXPECT_EQ(shown(), "9");
    EXPECT_EQ(events, std::vector<std::string>{"changed"});
    Draw(1.0f);
    EXPECT_EQ(shown(), "8");
    EXPECT_EQ(events.size(), 1u);
    Draw(20.0f);
    EXPECT_EQ(shown(), "0");
    c->disconnect();
}

TEST_F(RichTextTest, EndEllipsisEndsLinesThatDoNotFitWithDots) {
    Window* t = MakeText(GuiStr("MMMMMMMMMMMMMMMMMMMMMMMM"), 10, 10, 100, 24);
    const float baseline = DefaultFont().getBaseline();
    const int upperTop = 10 + static_cast<int>(baseline * 0.45f);
    const int upperBottom = 10 + static_cast<int>(baseline * 0.8f);
    const int dotsTop = 10 + static_cast<int>(baseline - 2.5f);
    const int dotsBottom = 10 + static_cast<int>(baseline + 1.5f);
    // The rightmost column lit in rows [y0, y1), or -1.
    auto rightmost = [&](int y0, int y1) {
        for (int x = 119; x >= 0; --x)
            if (Lit(x, y0, x + 1, y1) > 0)
                return x;
        return -1;
    };
    // Without the ellipsis the clipped glyphs reach the right edge at full height.
    Draw();
    const int plain = rightmost(upperTop, upperBottom);
    EXPECT_GE(plain, 106);
    EXPECT_LE(plain, 109);
    // With it the line ends in dots on the baseline after the last whole glyph, inside the area.
    t->setProperty("EndEllipsis", "true");
    Draw();
    const int glyphs = rightmost(upperTop, upperBottom);
    EXPECT_LT(glyphs, plain - 2);
    EXPECT_GT(glyphs, 60);
    const int dots = rightmost(dotsTop, dotsBottom);
    EXPECT_GT(dots, glyphs + 2);
    EXPECT_LE(dots, 109);
    // A line that fits is unchanged.
    t->setText(GuiStr("MM"));
    Draw();
    EXPECT_GT(Lit(10, upperTop, 50, upperBottom), 10);
    EXPECT_EQ(Lit(50, 10, 110, 34), 0);
}

TEST_F(RichTextTest, WrappedStaticTextBreaksBetweenCharactersAndKeepsLinksTogether) {
    Window* t = MakeText(GuiStr("#aBabcdefghijkl#aE"), 10, 10, 60, 120);
    t->setProperty("HorzFormatting", "WordWrapLeftAligned");
    const RichFormattedString* f = Renderer(t).refreshLayout();
    ASSERT_NE(f, nullptr);
    ASSERT_GE(f->getFormattedLineCount(), 2u);
    for (size_t l = 0; l < f->getFormattedLineCount(); ++l)
        EXPECT_LE(f->getLineWidth(t, l), 60.0f);
    const RichComponentBase* first = AsRich(f->getComponent(0, 0));
    const RichComponentBase* second = AsRich(f->getComponent(1, 0));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->d_linkId, second->d_linkId);
    // A typewriter count reaching into the second line draws the first line whole and nothing below.
    const int firstLength = AsRich(f->getComponent(0, 0))->getLength();
    t->setProperty("ShowCount", PropertyHelper<int>::toString(firstLength + 1));
    Draw();
    const int lineHeight = static_cast<int>(DefaultFont().getFontHeight());
    EXPECT_GT(Lit(10, 10, 70, 10 + lineHeight), 20);
    EXPECT_GT(Lit(10, 10 + lineHeight, 70, 10 + 2 * lineHeight), 0);
    EXPECT_EQ(Lit(10, 10 + 2 * lineHeight + 4, 70, 130), 0);  // below the second line's underline
}

}  // namespace

namespace {

// A window drawing through its own rendering window is drawn scaled about its top-left corner;
// the window and static text font scales zoom its text.
TEST_F(RichTextTest, SurfaceAndFontScalesZoomWhatIsDrawn) {
    Window* picture = Windows().createWindow("TaharezLook/StaticImage");
    picture->setArea(UVector2(UDim(0, 20), UDim(0, 20)), USize(UDim(0, 20), UDim(0, 20)));
    picture->setProperty("FrameEnabled", "false");
    picture->setProperty("BackgroundEnabled", "false");
    picture->setProperty("Image", "Test/Icon");
    root->addChild(picture);
    EXPECT_FALSE(SetWindowSurfaceScale(picture, 2.0f, 2.0f));  // no rendering window of its own yet
    picture->setUsingAutoRenderingSurface(true);
    Draw();
    EXPECT_TRUE(Red(pixels[(30 * 320 + 30) * 4], pixels[(30 * 320 + 30) * 4 + 1], pixels[(30 * 320 + 30) * 4 + 2]));
    EXPECT_EQ(Count(45, 45, 55, 55, Red), 0);
    for (float bad : {0.0f, -1.0f, std::nanf("")})
        EXPECT_FALSE(SetWindowSurfaceScale(picture, bad, 1.0f));
    ASSERT_TRUE(SetWindowSurfaceScale(picture, 2.0f, 2.0f));
    EXPECT_EQ(GetWindowSurfaceScale(picture), Vector2f(2.0f, 2.0f));
    Draw();
    EXPECT_EQ(Count(45, 45, 55, 55, Red), 100);
    EXPECT_EQ(Count(62, 30, 70, 40, Red), 0);
    ASSERT_TRUE(SetWindowSurfaceScaleX(picture, 1.0f));
    Draw();
    EXPECT_EQ(Count(45, 45, 55, 55, Red), 0);
    EXPECT_EQ(Count(30, 45, 38, 55, Red), 80);

    // Font scale: text twice as wide, and the window's zoom multiplies it.
    Window* t = MakeText(GuiStr("#cFFFFFFMMMM"), 10, 100, 300, 60);
    Draw();
    auto rightmost = [&]() {
        for (int x = 309; x >= 10; --x)
            if (Lit(x, 100, x + 1, 160) > 0)
                return x;
        return -1;
    };
    const int plain = rightmost();
    t->setProperty("FontScaleX", "2");
    Draw();
    EXPECT_NEAR(rightmost() - 10, 2 * (plain - 10), 3);
    EXPECT_EQ(t->getProperty("FontScaleX"), String("2"));
}

// A scroll view's zoom draws its content zoomed about the container's top-left, both when a
// script sets it and when two fingers pinch.
TEST_F(RichTextTest, ScrollViewZoomDrawsTheContentScaled) {
    auto* view = static_cast<ScrollView*>(Windows().createWindow("CEGUI/ScrollView", "view"));
    root->addChild(view);
    view->setPosition(UVector2(UDim(0, 20), UDim(0, 20)));
    ASSERT_TRUE(view->initWithViewSize(Sizef(200, 150), false));
    view->setContentSize(Sizef(200, 150));
    Window* picture = Windows().createWindow("TaharezLook/StaticImage");
    picture->setArea(UVector2(UDim(0, 0), UDim(0, 0)), USize(UDim(0, 20), UDim(0, 20)));
    picture->setProperty("FrameEnabled", "false");
    picture->setProperty("BackgroundEnabled", "false");
    picture->setProperty("Image", "Test/Icon");
    view->getContainer()->addChild(picture);
    Draw();
    ASSERT_EQ(Count(22, 22, 38, 38, Red), 16 * 16);
    EXPECT_EQ(Count(45, 45, 55, 55, Red), 0);

    view->setZoomScale(2.0f);
    Draw();
    EXPECT_EQ(Count(22, 22, 58, 58, Red), 36 * 36);  // 20 pixels drawn as 40
    EXPECT_EQ(Count(62, 22, 80, 58, Red), 0);
    view->setZoomScale(1.0f);
    Draw();
    EXPECT_EQ(Count(45, 45, 55, 55, Red), 0);

    // A pinch at the view's top-left corner: the zoom doubles there and the corner stays put.
    GetWindowAdditionState(view)->touchScaleEnabled = true;
    view->setMaxScale(3.0f);
    gui->InjectFingerScale(20, 20, 2.0f);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);
    Draw();
    EXPECT_EQ(Count(22, 22, 58, 58, Red), 36 * 36);
    EXPECT_EQ(Count(62, 22, 80, 58, Red), 0);
}

}  // namespace

namespace {

// Scripts reach the icon list and a static text's typewriter through GuiText and CImageManager.
TEST_F(RichTextTest, ScriptsDriveTheTypewriterAndReadIcons) {
    tmp.write("gamedata/system/iconlist.txt",
              "ID\tStartX\tStartY\tWidth\tHeight\tSourceFileName\tImageName\tIconManager\n"
              "id\tx\ty\tw\th\tfile\tname\tcategory\n0\t0\t0\t0\t0\t\t\t-1\n5\t0\t0\t0\t0\t\tTest/Icon\t-1\n");
    Window* t = MakeText(GuiStr("abc#(icon,3)def"), 10, 10, 200, 30);
    t->setName("typed");
    ASSERT_EQ(Run(R"(
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        local text = root:getChild("typed")
        total = GuiText.getCanDrawCount(text)
        GuiText.setShowCount(text, 4)
        shown = GuiText.getShowCount(text)
        GuiText.setEndEllipsis(text, true)
        GuiText.setFontScale(text, 1.5)
        local icons = CImageManager:GetImageManager(true)
        read = tostring(icons:Initialize())
        local icon = icons:GetIconsInfo(5)
        image = icon and icon.m_strImageSet or "none"
        size = icon and (icon.m_iWidth .. "x" .. icon.m_iHeight) or "none"
        missing = tostring(icons:GetIconsInfo(6))
        nothing = GuiText.getShowCount(root)
    )"),
              "");
    EXPECT_EQ(Global("total"), "7");
    EXPECT_EQ(Global("shown"), "4");
    EXPECT_EQ(t->getProperty("ShowCount"), String("4"));
    EXPECT_EQ(t->getProperty("EndEllipsis"), String("true"));
    EXPECT_EQ(t->getProperty("FontScaleY"), String("1.5"));
    EXPECT_EQ(Global("read"), "true");
    EXPECT_EQ(Global("image"), "Test/Icon");
    EXPECT_EQ(Global("size"), "8x8");
    EXPECT_EQ(Global("missing"), "nil");
    EXPECT_EQ(Global("nothing"), "-1");
}

}  // namespace

namespace {

// A finger press on drawn link text reports the link through the hyperlink manager; a press on
// plain text beside it reports nothing.
TEST_F(RichTextTest, PressingDrawnLinkTextFiresTheLinkEvent) {
    std::vector<std::string> events;
    Event::Connection c = GlobalEventSet::getSingleton().subscribeEvent(
        "HyperLinkManager/" + HyperLinkManager::EventHyperLinkLeftActive,
        Event::Subscriber([&events](const EventArgs& a) {
            const auto& args = static_cast<const HyperLinkEventArgs&>(a);
            events.push_back(std::string(args.window->getName().c_str()) + ":" +
                             HyperLinkManager::LinkName(args.component).c_str());
            return false;
        }));
    Window* t = MakeText(GuiStr("go #aBthere#aE now"), 10, 10, 200, 30);
    t->setName("linked");
    Draw();
    const float start = 10 + GetFontTextExtent(DefaultFont(), GuiStr("go "));
    const float width = GetFontTextExtent(DefaultFont(), GuiStr("there"));
    gui->InjectFingerDown(static_cast<int>(start + width / 2), 18);
    gui->InjectFingerUp(static_cast<int>(start + width / 2), 18, 0, 0);
    gui->InjectFingerDown(static_cast<int>(start - 8), 18);  // on "go"
    gui->InjectFingerUp(static_cast<int>(start - 8), 18, 0, 0);
    EXPECT_EQ(events, std::vector<std::string>{"linked:there"});
    c->disconnect();
}

}  // namespace

namespace {

void Press(CGuiManager* gui, const Vector2f& at) {
    gui->InjectFingerDown(static_cast<int>(at.d_x), static_cast<int>(at.d_y));
    gui->InjectFingerUp(static_cast<int>(at.d_x), static_cast<int>(at.d_y), 0, 0);
}

Vector2f Centre(const Rectf& r) {
    return Vector2f((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

// A link cut over lines is one link: a press on any of its pieces gives a script's handler the
// whole link, as the sample's handler opens it.
TEST_F(RichTextTest, EveryPieceOfAWrappedLinkReportsTheWholeLink) {
    ASSERT_EQ(Run(R"(
        pressed = {}
        function LinkPressed(args) table.insert(pressed, CGuiManager:GetHyperLinkText(args)) return true end
        CEGUI.GlobalEventSet:getSingleton():subscribeEvent("HyperLinkManager/HyperLinkLeftActive", "LinkPressed")
    )"),
              "");
    Window* t = MakeText(GuiStr("see #aBhttps://example.org/#c00FF00tank#aE"), 10, 10, 110, 80);
    t->setProperty("HorzFormatting", "WordWrapLeftAligned");
    Draw();
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    EXPECT_EQ(links.getLinkCount(), 1u);
    const HyperLink* link = links.getLink(GuiStr("https://example.org/tank"));
    ASSERT_NE(link, nullptr);
    const std::vector<HyperLink::LinkRect> pieces = link->getRects();
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_GT(pieces.back().area.top(), pieces.front().area.top());  // on lines of their own
    std::string expected;
    for (const HyperLink::LinkRect& piece : pieces) {
        Press(gui, Centre(piece.screenArea()));
        expected += std::string(expected.empty() ? "" : " ") + "https://example.org/tank";
    }
    ASSERT_EQ(Run("result = table.concat(pressed, ' ')"), "");
    EXPECT_EQ(Global("result"), expected);
}

// A link is hit where it shows now: after its window moved (not drawn again), and after it moved
// within its window; a window drawn again every frame keeps one rectangle per piece.
TEST_F(RichTextTest, LinkRectanglesFollowTheirWindowAndHoldOnlyTheLastDrawing) {
    int fired = 0;
    Event::Connection c = GlobalEventSet::getSingleton().subscribeEvent(
        "HyperLinkManager/" + HyperLinkManager::EventHyperLinkLeftActive, Event::Subscriber([&fired](const EventArgs&) {
            ++fired;
            return false;
        }));
    HyperLinkManager& links = HyperLinkManager::getSingleton();
    Window* t = MakeText(GuiStr("#aBgo#aE"), 10, 10, 200, 24);
    Draw();
    ASSERT_NE(links.getLink("go"), nullptr);
    const Rectf drawn = links.getLink("go")->getRects().at(0).area;
    Press(gui, Centre(drawn) + Vector2f(10, 10));
    EXPECT_EQ(fired, 1);

    t->setPosition(UVector2(UDim(0, 100), UDim(0, 120)));
    Draw();
    Press(gui, Centre(drawn) + Vector2f(100, 120));
    EXPECT_EQ(fired, 2);

    for (int frame = 0; frame < 30; ++frame) {
        t->setPosition(UVector2(UDim(0, 10.0f + frame), UDim(0, 10)));
        InvalidateWindow(t, false);
        Draw();
    }
    EXPECT_EQ(links.getLink("go")->getRects().size(), 1u);

    // Moved within the window: where it was is plain text area now.
    t->setPosition(UVector2(UDim(0, 10), UDim(0, 10)));
    t->setProperty("HorzFormatting", "RightAligned");
    Draw();
    ASSERT_EQ(links.getLink("go")->getRects().size(), 1u);
    Press(gui, Centre(drawn) + Vector2f(10, 10));
    EXPECT_EQ(fired, 2);
    Press(gui, Centre(links.getLink("go")->getRects()[0].screenArea()));
    EXPECT_EQ(fired, 3);
    c->disconnect();
}

}  // namespace

namespace {

// Every window reads its text as rich text: a button draws its markup through CEGUI's text drawing
// with the client's components. A window may keep CEGUI's own parser instead (the codes then show
// as text), and take the rich parser back.
TEST_F(RichTextTest, WindowsReadTheirTextAsRichTextUnlessTheyKeepTheLibraryParser) {
    Window* button = Windows().createWindow("TaharezLook/Button");
    button->setArea(UVector2(UDim(0, 10), UDim(0, 10)), USize(UDim(0, 150), UDim(0, 40)));
    button->setText(GuiStr("#cFF0000MMMM"));
    button->setFont(&DefaultFont());
    root->addChild(button);
    Draw();
    const int rich = Count(10, 10, 160, 50, Red);
    EXPECT_GT(rich, 40);
    ASSERT_TRUE(SetWindowRichText(button, false));
    Draw();
    EXPECT_EQ(Count(10, 10, 160, 50, Red), 0);
    ASSERT_TRUE(SetWindowRichText(button, true));
    Draw();
    EXPECT_EQ(Count(10, 10, 160, 50, Red), rich);
    EXPECT_FALSE(SetWindowRichText(nullptr, true));
}

}  // namespace
