// The rich-text markup read into its record and written back.
#include "gui/richtext/RichTextMarkup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using gui::ParseRichText;
using gui::RichColours;
using gui::RichParseOptions;
using gui::RichRun;
using gui::RichRunKind;
using gui::RichText;

// One line per text line: the runs as "tag:text", joined by "|".
std::string Describe(const RichText& t) {
    std::string out;
    for (size_t l = 0; l < t.lines.size(); ++l) {
        // The separator goes in front of each line but the first, so it also appears beside a line
        // without text: "\nx" gives ":|r: / :x", where the break run closes the first line.
        if (l)
            out += " / ";
        for (size_t i = 0; i < t.lines[l].runs.size(); ++i) {
            const RichRun& r = t.lines[l].runs[i];
            if (i)
                out += "|";
            // The tag is empty for plain text, which is why ordinary runs start with a bare ":",
            // while an escaped "##" shows as "#:#" and a line break as "r:".
            out += std::string(r.Tag()) + ":" + r.text;
        }
    }
    return out;
}

// The reference points into `t`, so callers keep the parsed text in a named local. A missing line
// or run makes at() throw, which fails the test rather than reading out of range.
const RichRun& RunAt(const RichText& t, size_t line, size_t index) {
    return t.lines.at(line).runs.at(index);
}

TEST(RichTextMarkupTest, TextCodesAndMalformedMarkupGiveTheExpectedRuns) {
    struct Case {
        std::string in;
        std::string runs;
    };
    // A ")" closes the earliest open "#(": in "#(a#(b)c#(d" the code is "a#(b", which is dropped,
    // and the later "#(d" has no end and stays text. Colour codes with bad or too few digits
    // vanish, and a trailing toggle adds no run. The "\x1f" literal is split because the following
    // "b" would otherwise be read as another hex digit of the escape.
    const std::vector<Case> cases = {
        {"Hello", ":Hello"},
        {"a#cFF0000b#nc", ":a|:b|:c"},
        {"##", "#:#"},
        {"###", "#:#|:#"},
        {"line1\nline2", ":line1|r: / :line2"},
        {"line1#rline2", ":line1|r: / :line2"},
        {"\nx", ":|r: / :x"},
        {"a\r\nb", ":a|r: / :b"},
        {"50%#", ":50%#"},
        {"#", ":#"},
        {"#x1", ":#x1"},
        {"a#5b", ":a#5b"},
        {"#aXy", ":#aXy"},
        {"#A", ":#A"},
        {"#(web,text,link)end", ":end"},
        {"#(leavetime,60)", ""},
        {"x#(anything)y", ":x|:y"},
        {"#()z", ":#()z"},
        {"#(unclosed", ":#(unclosed"},
        {"#(time)", ""},
        {"a\x1f"
         "b",
         ":ab"},
        {"#cZZ", ""},
        {"#c12", ""},
        {"ab#", ":ab#"},
        {"#bx#b", ":x"},
        {"#(a#(b)c#(d", ":c#(d"},
        {"#(a#(#(b)#(x)y", ":y"},
        {"#(#(#(", ":#(#(#("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Describe(ParseRichText(c.in, RichParseOptions())), c.runs);
    }
}

// A text of many unclosed "#(" (a chat line a player typed) is read in one pass: read once per
// "#(", 100000 of them took seconds of one frame.
TEST(RichTextMarkupTest, ManyUnclosedCodesAreReadInOnePass) {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "#(";
    // With no ")" anywhere, no code is ever complete, so the whole text must come back as a single
    // plain run.
    EXPECT_EQ(Describe(ParseRichText(text, RichParseOptions())), ":" + text);
    // One ")" at the end closes the very first "#(", so everything up to it is one unknown code
    // and only "y" is left.
    EXPECT_EQ(Describe(ParseRichText(text + "x)y", RichParseOptions())), ":y");
}

TEST(RichTextMarkupTest, ColoursFlagsAndLinksFollowTheCodes) {
    const RichText plain = ParseRichText("Hello", RichParseOptions());
    EXPECT_EQ(RunAt(plain, 0, 0).colours, RichColours::All(0xFFDED9C5u));
    EXPECT_EQ(RunAt(plain, 0, 0).edgeColours, RichColours::All(0x7F000000u));
    EXPECT_TRUE(RunAt(plain, 0, 0).noExplicitColour);

    const RichText colours = ParseRichText("a#cFF0000b#nc", RichParseOptions());
    // A colour takes exactly six digits and gets full alpha: the "b" after "FF0000" could pass for
    // a hex digit but is the run's text.
    EXPECT_EQ(RunAt(colours, 0, 1).colours, RichColours::All(0xFFFF0000u));
    EXPECT_TRUE(RunAt(colours, 0, 1).textColourSet);
    EXPECT_TRUE(RunAt(colours, 0, 1).ignoreColourMod);  // an explicit colour is never recoloured
    EXPECT_EQ(RunAt(colours, 0, 2).colours, RichColours::All(0xFFDED9C5u));
    // The initial colours are marked by a flag of their own, which tells this run from one given
    // the same value by "#c".
    EXPECT_TRUE(RunAt(colours, 0, 2).useInitialColours);
    EXPECT_FALSE(RunAt(colours, 0, 2).textColourSet);

    const RichText gradient = ParseRichText("#cFF0000#g0000ffx", RichParseOptions());
    const RichRun& x = RunAt(gradient, 0, 0);
    // "#c" sets all four corners and "#g" then replaces the bottom two, so the order of the codes
    // matters here.
    EXPECT_EQ(x.colours.topLeft, 0xFFFF0000u);
    EXPECT_EQ(x.colours.topRight, 0xFFFF0000u);
    EXPECT_EQ(x.colours.bottomLeft, 0xFF0000FFu);
    EXPECT_EQ(x.colours.bottomRight, 0xFF0000FFu);
    EXPECT_TRUE(x.textColourSet && x.gradientColourSet);

    // Only the first piece after a colour code carries the flag.
    const RichText first = ParseRichText("#e00FF00a#bb", RichParseOptions());
    EXPECT_TRUE(RunAt(first, 0, 0).edgeColourSet);
    EXPECT_EQ(RunAt(first, 0, 0).edgeColours, RichColours::All(0xFF00FF00u));
    EXPECT_FALSE(RunAt(first, 0, 1).edgeColourSet);
    EXPECT_TRUE(RunAt(first, 0, 1).blink);

    const RichText link = ParseRichText("#aBclick here#aE.", RichParseOptions());
    // The later checks index both runs, so a wrong split has to stop the test here.
    ASSERT_EQ(Describe(link), ":click here|:.");
    EXPECT_TRUE(RunAt(link, 0, 0).hyperLink && RunAt(link, 0, 0).underline);
    EXPECT_EQ(RunAt(link, 0, 0).hoverColours, RichColours::All(0xFFFF8821u));
    EXPECT_FALSE(RunAt(link, 0, 1).hyperLink || RunAt(link, 0, 1).underline);

    // Initial colours given to the parse, and "#n" going back to them.
    RichParseOptions options;
    const RichColours white = RichColours::All(0xFFFFFFFFu);
    // The options hold a pointer, so `white` has to outlive the parse.
    options.colours = &white;
    options.ignoreAlphaMod = true;
    const RichText given = ParseRichText("a#c000000b#nc", options);
    EXPECT_EQ(RunAt(given, 0, 0).colours, white);
    EXPECT_EQ(RunAt(given, 0, 2).colours, white);
    EXPECT_TRUE(RunAt(given, 0, 2).ignoreAlphaMod);

    // Without line breaks "#r" and line feeds stay text.
    options = RichParseOptions();
    options.lineBreaks = false;
    EXPECT_EQ(Describe(ParseRichText("a#rb", options)), ":a#rb");
    // The line feed is not kept as a byte: it becomes the two characters "#r", giving the same run
    // as the written code.
    EXPECT_EQ(Describe(ParseRichText("a\nb", options)), ":a#rb");
}

TEST(RichTextMarkupTest, CountdownsDatesAndIcons) {
    const RichText t = ParseRichText("#(time,90.5,3)#(icon,3)#(icon,4,24,20)#(datetime,0)", RichParseOptions());
    ASSERT_EQ(t.RunCount(), 4u);
    EXPECT_EQ(RunAt(t, 0, 0).kind, RichRunKind::Time);
    // Mode 3 shows whole seconds rounded up, so 90.5 reads 91.
    EXPECT_EQ(gui::CountdownText(RunAt(t, 0, 0).timeValue, RunAt(t, 0, 0).timeMode), "91");
    EXPECT_EQ(RunAt(t, 0, 1).iconId, 3);
    // An icon code without a size leaves it at zero; the image's own size is not looked up here.
    EXPECT_EQ(RunAt(t, 0, 1).iconWidth, 0);
    EXPECT_EQ(RunAt(t, 0, 2).iconWidth, 24);
    EXPECT_EQ(RunAt(t, 0, 2).iconHeight, 20);
    // Zero gives the fixed 1900 text, not the 1970 epoch, and so does not depend on the machine's
    // time zone.
    EXPECT_EQ(RunAt(t, 0, 3).text, "1900-01-01 00:00");

    struct Step {
        double value;
        int mode;
        const char* text;
    };
    // Fractions round up unless they are tiny: 0.5 shows 1, but 2.03 shows 2 and 0.02 shows 0.
    // Modes -1 and 2 show nothing, and a huge value stops at the largest int.
    for (const Step& s : {Step{5, 3, "5"}, Step{0.5, 3, "1"}, Step{2.03, 3, "2"}, Step{0.02, 3, "0"}, Step{0, 3, "0"},
                          Step{5, -1, ""}, Step{5, 2, ""}, Step{1e30, 3, "2147483647"}}) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(gui::CountdownText(s.value, s.mode), s.text);
    }
    double left = 5.0;
    // 5.0 less 4.5 leaves 0.5, shown as "1"; the next step would pass zero and stops there, and a
    // NaN also ends at zero.
    left = gui::CountdownStep(left, 4.5);
    EXPECT_EQ(gui::CountdownText(left, 3), "1");
    left = gui::CountdownStep(left, 3.0);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(gui::CountdownStep(std::atof("nan"), 0.0), 0.0);

    // A date in local time: set the zone for a known text.
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(gui::FormatRichDate(86400 * 365 + 3600 * 5 + 60 * 7), "1971-01-01 05:07");
    EXPECT_EQ(gui::FormatRichDate(-5), "1900-01-01 00:00");
    EXPECT_EQ(gui::FormatRichDate(INT64_MAX), "1900-01-01 00:00");
    // The year is 2147483647 + 1900, the most an int year counted from 1900 can hold; negative and
    // later times fall back to the 1900 text.
    EXPECT_EQ(gui::FormatRichDate(67768036191676799), "2147485547-12-31 23:59");  // the latest time there is
    // After the change `zone` only tells whether the variable existed; its text comes from the
    // copy. The checks above are EXPECTs, so a failure still reaches this restore.
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(RichTextMarkupTest, SerialisingWritesOnlyTheNeededCodesAndReadsBackTheSameRuns) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A link is underlined anyway, so the "#u" around one is not written back, and an icon without
    // a size is written with explicit zeros.
    const std::vector<Case> cases = {
        {"#b#cFF0000red", "#b#cFF0000red"},
        {"plain", "plain"},
        {"a#cFF0000b#nc", "a#cFF0000b#nc"},
        {"#u#aBlink#aE#u.", "#aBlink#aE."},
        {"x#rY##", "x#rY##"},
        {"#cFF0000#g0000FF#e00FF00grad", "#cFF0000#g0000FF#e00FF00grad"},
        {"#(icon,7,24,20)", "#(icon,7,24,20)"},
        {"#(icon,7)", "#(icon,7,0,0)"},
        {"#(time,12.5,3)#(datetime,86400)", "#(time,12.5,3)#(datetime,86400)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const RichText first = ParseRichText(c.in, RichParseOptions());
        const std::string written = gui::SerialiseRichText(first);
        EXPECT_EQ(written, c.out);
        // This compares only tags and texts; colours and flags are covered by the exact string
        // above.
        EXPECT_EQ(Describe(ParseRichText(written, RichParseOptions())), Describe(first));
    }
    // Separated codes: each code is followed by the unit separator, and only such codes count.
    const std::string separated = gui::SerialiseRichText(ParseRichText("#b#cFF0000red", RichParseOptions()), true);
    EXPECT_EQ(separated, "#b\x1f#cFF0000\x1fred");
    RichParseOptions options;
    options.separatedCodes = true;
    const RichText back = ParseRichText(separated, options);
    // A single run shows that the separators were consumed with their codes and left no text
    // behind.
    ASSERT_EQ(back.RunCount(), 1u);
    EXPECT_EQ(RunAt(back, 0, 0).text, "red");
    EXPECT_TRUE(RunAt(back, 0, 0).blink);
    // Without a separator after them, "#b" and "#cFF0000" are ordinary characters under these
    // options.
    EXPECT_EQ(Describe(ParseRichText("#bno#cFF0000", options)), ":#bno#cFF0000");
}

}  // namespace
