// The static text's horizontal formattings, drawn headless and read back, and the scripts' access
// to its laid-out text (the typewriter on the formatter) and to rendered strings.
#include "gui/GuiManagerFixture.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/StaticTextRenderer.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/Window.h>

#include <string>
#include <vector>

using namespace CEGUI;

namespace {

class StaticTextTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        // A font of fixed size: the scheme's scales with the display.
        font = &FontManager::getSingleton().createFreeTypeFont("StaticTextTest-14", 14, true, "DejaVuSans.ttf", "fonts",
                                                               ASM_Disabled);
        Context().setDefaultFont(font);
    }

    // A frameless static text at (kLeft, top), kWidth wide.
    Window* MakeText(const char* name, const char* text, float top, float height) {
        Window* t = Windows().createWindow("TaharezLook/StaticText", name);
        t->setArea(UVector2(UDim(0, kLeft), UDim(0, top)), USize(UDim(0, kWidth), UDim(0, height)));
        t->setProperty("FrameEnabled", "false");
        t->setProperty("BackgroundEnabled", "false");
        t->setProperty("VertFormatting", "TopAligned");
        t->setText(text);
        root->addChild(t);
        return t;
    }

    void Draw() { pixels = TaharezSheetTest::Draw(); }

    bool Lit(int x, int y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
        return p[0] + p[1] + p[2] > 150;
    }

    // The lit extent of each line of ink in rows [y0, y1): lines are runs of rows with ink.
    struct Line {
        int top, bottom, left, right;
    };
    std::vector<Line> Lines(int y0, int y1) const {
        std::vector<Line> lines;
        bool inLine = false;
        for (int y = y0; y < y1; ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < kSize; ++x)
                if (Lit(x, y)) {
                    left = left < 0 ? x : left;
                    right = x;
                }
            if (left < 0) {
                inLine = false;
                continue;
            }
            if (!inLine)
                lines.push_back({y, y, left, right});
            Line& line = lines.back();
            line.bottom = y;
            line.left = std::min(line.left, left);
            line.right = std::max(line.right, right);
            inLine = true;
        }
        return lines;
    }

    // The window's script value as the scripts see it.
    std::string RunOn(Window* window, const std::string& body) {
        return Run("local text = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():getChild('" +
                   std::string(window->getName().c_str()) + "')\n" + body);
    }

    static constexpr float kLeft = 20.0f;
    static constexpr float kWidth = 200.0f;
    Font* font = nullptr;
    std::vector<uint8_t> pixels;
};

enum class Expect { Left, Right, Centre };

// Each formatting name reads back as written (CEGUI's own spellings read back as the client's) and
// lays the text out by it: short text on one line, long text wrapped with its last line aligned,
// end ellipsis on one line ending in dots.
TEST_F(StaticTextTest, HorizontalFormattingsLayTheTextOutByName) {
    struct Case {
        const char* written;
        const char* read;
        bool wraps;
        Expect align;
    };
    const Case cases[] = {
        {"LeftAligned", "LeftAligned", false, Expect::Left},
        {"RightAligned", "RightAligned", false, Expect::Right},
        {"HorzCentred", "HorzCentred", false, Expect::Centre},
        {"CentreAligned", "HorzCentred", false, Expect::Centre},
        {"HorzJustified", "HorzJustified", false, Expect::Left},
        {"Justified", "HorzJustified", false, Expect::Left},
        {"WordWrapLeftAligned", "WordWrapLeftAligned", true, Expect::Left},
        {"WordWrapRightAligned", "WordWrapRightAligned", true, Expect::Right},
        {"WordWrapCentred", "WordWrapCentred", true, Expect::Centre},
        {"WordWrapCentreAligned", "WordWrapCentred", true, Expect::Centre},
        {"WordWrapJustified", "WordWrapJustified", true, Expect::Left},
    };
    Window* shortText = MakeText("short", "MWM", 10, 30);
    // A few lines at 200 pixels, the last one short.
    Window* longText = MakeText("long", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 60, 120);
    Draw();
    const Line plain = Lines(10, 40).at(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        Window* t = c.wraps ? longText : shortText;
        t->setProperty("HorzFormatting", c.written);
        EXPECT_EQ(t->getProperty("HorzFormatting"), c.read);
        Draw();
        const std::vector<Line> lines = Lines(c.wraps ? 60 : 10, c.wraps ? 180 : 40);
        if (c.wraps)
            ASSERT_GE(lines.size(), 2u);
        else
            ASSERT_EQ(lines.size(), 1u);
        const Line& last = lines.back();
        ASSERT_LT(last.right - last.left, 150) << "the last line is the short one";
        switch (c.align) {
        case Expect::Left:
            EXPECT_NEAR(last.left, kLeft, 3);
            break;
        case Expect::Right:
            EXPECT_NEAR(last.right, kLeft + kWidth - 1, 3);
            break;
        case Expect::Centre:
            EXPECT_NEAR((last.left + last.right) / 2.0, kLeft + kWidth / 2, 3);
            break;
        }
        if (!c.wraps) {
            EXPECT_EQ(last.right - last.left, plain.right - plain.left) << "the same text, moved";
        }
        t->setProperty("HorzFormatting", "LeftAligned");
    }
    // A name it does not know changes nothing.
    shortText->setProperty("HorzFormatting", "HorzCentred");
    shortText->setProperty("HorzFormatting", "Sideways");
    EXPECT_EQ(shortText->getProperty("HorzFormatting"), "HorzCentred");

    // End ellipsis: one line, its glyphs stop short of the right edge and dots on the baseline follow.
    longText->setProperty("HorzFormatting", "EndEllipsis");
    EXPECT_EQ(longText->getProperty("HorzFormatting"), "EndEllipsis");
    EXPECT_EQ(longText->getProperty("EndEllipsis"), "true");
    Draw();
    const std::vector<Line> ellipsis = Lines(60, 180);
    ASSERT_EQ(ellipsis.size(), 1u);
    const int baseline = 60 + static_cast<int>(font->getBaseline());
    const std::vector<Line> capitals = Lines(60, baseline - 4);
    const std::vector<Line> dots = Lines(baseline - 3, baseline + 1);
    ASSERT_EQ(capitals.size(), 1u);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_GT(dots[0].right, capitals[0].right + 4) << "dots after the last glyph";
    EXPECT_LE(dots[0].right, kLeft + kWidth);
    // The EndEllipsis switch takes the text back to the formatting it had.
    longText->setProperty("HorzFormatting", "WordWrapCentred");
    longText->setProperty("EndEllipsis", "true");
    longText->setProperty("EndEllipsis", "false");
    EXPECT_EQ(longText->getProperty("HorzFormatting"), "WordWrapCentred");
}

// Scripts read and write every name.
TEST_F(StaticTextTest, ScriptsSetEveryFormattingName) {
    Window* t = MakeText("named", "abc", 10, 30);
    ASSERT_EQ(RunOn(t, R"(
        read = ""
        for _, name in ipairs({"LeftAligned", "RightAligned", "HorzCentred", "HorzJustified", "WordWrapLeftAligned",
                               "WordWrapRightAligned", "WordWrapCentred", "WordWrapJustified", "EndEllipsis"}) do
            text:setProperty("HorzFormatting", name)
            read = read .. (text:getProperty("HorzFormatting") == name and "+" or name)
        end
    )"),
              "");
    EXPECT_EQ(Global("read"), "+++++++++");
}

// A static text's laid-out text, reached through its renderer: the typewriter count set on it is
// drawn, survives a new layout (text, font or formatting changed), and a value of a layout that was
// replaced, or of a renderer whose window went, is dead.
TEST_F(StaticTextTest, ScriptsDriveTheTypewriterThroughTheFormatter) {
    Window* t = MakeText("typed", "MMMMMMMM", 10, 30);
    Window* reference = MakeText("reference", "MM", 50, 30);
    Draw();
    const Line full = Lines(10, 40).at(0);
    const Line twoGlyphs = Lines(50, 80).at(0);
    EXPECT_GT(full.right - full.left, 3 * (twoGlyphs.right - twoGlyphs.left)) << "all eight shown before a count";
    root->destroyChild(reference);
    ASSERT_EQ(RunOn(t, R"(
        local function try(f, ...)
            local ok, err = pcall(f, ...)
            return ok and "ok" or tostring(err)
        end
        renderer = tolua.cast(text:getWindowRenderer(), "CEGUI::FalagardStaticText")
        formatter = renderer:getFormattedRenderedString()
        total = formatter:getCanDrawCount()
        formatter:setShowCount(2.9)
        shown = formatter:getShowCount()
        viaWindow = GuiText.getShowCount(text)
        wrongCount = try(formatter.setShowCount, formatter, "many")
        noSelf = try(formatter.getShowCount, nil)
        noRenderer = try(renderer.getFormattedRenderedString, nil)
    )"),
              "");
    EXPECT_EQ(Global("total"), "8");
    EXPECT_EQ(Global("shown"), "2");
    EXPECT_EQ(Global("viaWindow"), "2");
    EXPECT_NE(Global("wrongCount").find("error in function 'setShowCount'."), std::string::npos)
        << Global("wrongCount");
    EXPECT_NE(Global("noSelf").find("invalid 'self' in function 'getShowCount'"), std::string::npos)
        << Global("noSelf");
    EXPECT_NE(Global("noRenderer").find("invalid 'self' in function 'getFormattedRenderedString'"), std::string::npos)
        << Global("noRenderer");
    Draw();
    const Line two = Lines(10, 40).at(0);
    EXPECT_EQ(two.left, twoGlyphs.left);
    EXPECT_EQ(two.right, twoGlyphs.right) << "two glyphs of eight";

    // A new layout keeps the count; the old one's value is dead.
    ASSERT_EQ(RunOn(t, R"(
        text:setProperty("HorzFormatting", "HorzCentred")
        text:setText("MMMMMM")
        local again = renderer:getFormattedRenderedString()
        kept = again:getShowCount()
        local ok, err = pcall(formatter.getShowCount, formatter)
        old = ok and "alive" or tostring(err)
        again:setShowCount(-1)
        formatter = again
    )"),
              "");
    EXPECT_EQ(Global("kept"), "2");
    EXPECT_NE(Global("old").find("destroyed"), std::string::npos) << Global("old");
    Draw();
    EXPECT_GT(Lines(10, 40).at(0).right - Lines(10, 40).at(0).left, two.right - two.left + 20) << "all shown";

    root->destroyChild(t);
    Windows().cleanDeadPool();
    ASSERT_EQ(Run(R"(
        local function dead(f, ...)
            local ok, err = pcall(f, ...)
            return not ok and tostring(err):find("destroyed") ~= nil
        end
        gone = tostring(dead(renderer.getFormattedRenderedString, renderer)) .. " " ..
            tostring(dead(formatter.getShowCount, formatter))
    )"),
              "");
    EXPECT_EQ(Global("gone"), "true true");
}

// Rendered strings: copies made with new, new_local and the call form, setFont by font or by name
// (on a copy: a renderer's own text is read only), and the errors of wrong arguments.
TEST_F(StaticTextTest, ScriptsCopyRenderedStringsAndSetTheirFont) {
    Window* t = MakeText("source", "ab#c00FF00cd", 10, 30);
    ASSERT_EQ(RunOn(t, R"(
        local function try(f, ...)
            local ok, err = pcall(f, ...)
            return ok and "ok" or tostring(err)
        end
        local renderer = tolua.cast(text:getWindowRenderer(), "CEGUI::FalagardStaticText")
        local own = renderer:getFormattedRenderedString():getRenderedString()
        byNew = CEGUI.RenderedString:new(own)
        byNew:setFont(CEGUI.FontManager:getSingleton():get("StaticTextTest-14"))
        byLocal = CEGUI.RenderedString:new_local(own)
        byLocal:setFont("StaticTextTest-14")
        byCall = CEGUI.RenderedString(own)
        byCall:setFont("")
        readOnly = try(own.setFont, own, "StaticTextTest-14")
        wrongFont = try(byLocal.setFont, byLocal, {})
        noSelf = try(byLocal.setFont, nil, "StaticTextTest-14")
        unknown = try(byLocal.setFont, byLocal, "NoSuchFont")
        types = tolua.type(byNew) .. " " .. tolua.type(own)
    )"),
              "");
    EXPECT_EQ(Global("types"), "CEGUI::RenderedString const CEGUI::RenderedString");
    EXPECT_NE(Global("readOnly").find("error in function 'setFont'."), std::string::npos) << Global("readOnly");
    EXPECT_NE(Global("wrongFont").find("error in function 'setFont'."), std::string::npos) << Global("wrongFont");
    EXPECT_NE(Global("noSelf").find("invalid 'self' in function 'setFont'"), std::string::npos) << Global("noSelf");
    EXPECT_NE(Global("unknown").find("UnknownObjectException"), std::string::npos) << Global("unknown");

    // The copies hold the parsed pieces; their text pieces carry the font given.
    lua_State* L = game->GetLuaManager()->GetLuaState();
    auto fontsOf = [L](const char* name) {
        lua_getglobal(L, name);
        const RenderedString* rs = static_cast<const RenderedString*>(*static_cast<void**>(lua_touserdata(L, -1)));
        lua_pop(L, 1);
        std::vector<const Font*> fonts;
        for (const RenderedStringComponent* c : RenderedStringComponents(*rs))
            if (const auto* text = dynamic_cast<const RenderedStringTextComponent*>(c))
                fonts.push_back(text->getFont());
        return fonts;
    };
    EXPECT_EQ(fontsOf("byNew"), std::vector<const Font*>(2, font));
    EXPECT_EQ(fontsOf("byLocal"), std::vector<const Font*>(2, font));
    EXPECT_EQ(fontsOf("byCall"), std::vector<const Font*>(2, nullptr));
    const RichStaticTextRenderer* renderer = static_cast<RichStaticTextRenderer*>(t->getWindowRenderer());
    for (const RenderedStringComponent* c : RenderedStringComponents(renderer->getRichString()))
        EXPECT_EQ(static_cast<const RenderedStringTextComponent*>(c)->getFont(), nullptr) << "the source is unchanged";
    ASSERT_EQ(Run("byNew:delete()"), "");
}

}  // namespace

namespace {

// What a player typed, shown by a script (a chat line): set as it stands, its codes are read as
// markup (a red word); with every "#" doubled, or with the window's text parsing switched off, it
// shows as typed, codes and all, in the text's own colour.
TEST_F(StaticTextTest, TypedTextShowsAsTypedWhenItsHashesAreDoubled) {
    Window* read = MakeText("read", "", 10.0f, 30.0f);
    Window* doubled = MakeText("doubled", "", 60.0f, 30.0f);
    Window* verbatim = MakeText("verbatim", "", 110.0f, 30.0f);
    ASSERT_EQ(Run("local typed = '#cFF0000red ##1 #u'\n"
                  "local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()\n"
                  "root:getChild('read'):setText(typed)\n"
                  "root:getChild('doubled'):setText((string.gsub(typed, '#', '##')))\n"
                  "root:getChild('verbatim'):setTextParsingEnabled(false)\n"
                  "root:getChild('verbatim'):setText(typed)\n"),
              "");
    Draw();
    auto red = [this](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
                n += p[0] > 150 && p[1] < 90 && p[2] < 90;
            }
        return n;
    };
    EXPECT_GT(red(10, 40), 20);
    EXPECT_EQ(red(60, 90), 0);
    EXPECT_EQ(red(110, 140), 0);
    // The typed codes show: the line is wider than the one whose codes were read.
    const std::vector<Line> shown = Lines(10, 40), typed = Lines(60, 90), plain = Lines(110, 140);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(typed.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_GT(typed[0].right - typed[0].left, shown[0].right - shown[0].left + 40);
    EXPECT_NEAR(plain[0].right - plain[0].left, typed[0].right - typed[0].left, 2);
    EXPECT_EQ(GuiUtf8(doubled->getText()), "##cFF0000red ####1 ##u");
    EXPECT_EQ(GuiUtf8(verbatim->getText()), "#cFF0000red ##1 #u");
    (void)read;
}

}  // namespace
