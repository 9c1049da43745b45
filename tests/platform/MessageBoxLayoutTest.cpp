// The windowed message box's layout: every character of a Chinese and Latin caption, text and
// button has a font of the desktop's, and a long text wraps (at spaces, beside Chinese characters)
// into a box the screen holds, nothing of it lost, or cut with "…" when the screen cannot hold it.
#include "platform/MessageBoxWindow.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The text without its spaces and line ends: what a wrap must keep.
std::string Letters(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

TEST(MessageBoxLayout, ShowsEveryCharacterAndFitsTheScreen) {
    const std::string mixed = Repeat("A long message with words and 中文字符混在一起 ", 12);  // 500 characters
    const struct Case {
        const char* name;
        std::string caption, text;
        int screenWidth, screenHeight;
        size_t textLines;  // 0: more than one
        bool cut;
    } cases[] = {
        {"short", "标题 Caption", "Hello 你好", 1280, 800, 1, false},
        {"500 characters", "标题 Caption", mixed, 1280, 800, 0, false},
        {"a narrow screen", "标题 Caption", mixed, 320, 2000, 0, false},
        {"one long word", "标题", std::string(300, 'W'), 1280, 800, 0, false},
        {"a low screen", "标题 Caption", Repeat(mixed, 4), 1280, 300, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::MessageBoxLayout layout =
            platform::LayOutMessageBox(c.caption.c_str(), c.text.c_str(), "确定", c.screenWidth, c.screenHeight);
        EXPECT_EQ(layout.missingGlyphs, "") << "no font of the desktop has these";
        EXPECT_GT(layout.width, 0);
        EXPECT_LE(layout.width, c.screenWidth);
        EXPECT_LE(layout.height, c.screenHeight);
        EXPECT_LE(layout.widestLine, layout.width);
        if (c.textLines != 0) {
            EXPECT_EQ(layout.textLines.size(), c.textLines);
        } else {
            EXPECT_GT(layout.textLines.size(), 1u);
        }
        std::string shown;
        for (const std::string& line : layout.textLines) {
            EXPECT_NE(line.front(), ' ');
            shown += line + "\n";
        }
        if (c.cut) {
            EXPECT_EQ(layout.textLines.back().substr(layout.textLines.back().size() - 3), "…");
        } else {
            EXPECT_EQ(Letters(shown), Letters(c.text));
            // Lines break between words: no Latin word is cut where the words are short.
            if (c.text == mixed) {
                for (const std::string& line : layout.textLines) {
                    std::istringstream words(line);
                    for (std::string word; words >> word;) {
                        if (static_cast<unsigned char>(word[0]) < 0x80) {
                            EXPECT_NE(std::string(" A long message with words and ").find(" " + word + " "),
                                      std::string::npos)
                                << word << " in " << line;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
