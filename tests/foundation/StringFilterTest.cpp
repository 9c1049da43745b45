/*
 * Checks a word filter that loads a line-separated list under a root node, then either reports
 * whether a text contains a listed word or overwrites matches in place with one asterisk per byte.
 * Purely Latin words match in either case but must stand alone, while other words match anywhere.
 * Chat and name filtering use the same matching on separate process-wide lists.
 */
#include "foundation/StringFilter.h"

#include <gtest/gtest.h>

#include <string>

using namespace StringFilter;

namespace {

// Takes the text by value because masking writes into the buffer. For an empty string &text[0] is
// the terminator, so the call still gets a valid C string.
std::string Masked(const strFilterNode& root, std::string text) {
    ReplaceFiltText(root, &text[0]);
    return text;
}

}  // namespace

TEST(StringFilter, LatinWordsCountOnlyStandingAlone) {
    strFilterNode root;
    LoadWords(root, "ass\n");
    struct Case {
        const char* text;
        int found;
        const char* masked;
    } cases[] = {
        {"class", 0, "class"},
        {"a ass b", 1, "a *** b"},
        {"ASS", 1, "***"},
        {"Ass!", 1, "***!"},
        {"assassin", 0, "assassin"},
        {"class ass", 1, "class ***"},  // keeps scanning past a match inside a word
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FiltText(root, c.text), c.found) << c.text;
        EXPECT_EQ(Masked(root, c.text), c.masked) << c.text;
    }
    EXPECT_EQ(FiltText(root, nullptr), 0);
    EXPECT_EQ(ReplaceFiltText(root, nullptr), nullptr);
}

TEST(StringFilter, NonLatinWordsAndLongestMatch) {
    strFilterNode root;
    // A UTF-8 word, a mixed word and two words where one continues the other.
    LoadWords(root, "\xE5\x9D\x8F\r\n\r\nx1\nbad\nbadly");
    // One three-byte character becomes three asterisks. The literal is split because the b would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(Masked(root, "a\xE5\x9D\x8F"
                           "b"),
              "a***b");
    EXPECT_EQ(Masked(root, "ax1b"), "a**b");  // not Latin-only: counts inside a word
    // The longer word wins, so all five letters are masked and no "ly" is left over.
    EXPECT_EQ(Masked(root, "so badly"), "so *****");
    EXPECT_EQ(Masked(root, "bad bad"), "*** ***");
    // The text leaves "badly" one letter early, and "bad" alone does not count because a letter
    // follows it.
    EXPECT_EQ(FiltText(root, "badl"), 0);
}

TEST(StringFilter, WordThatIsAPrefixOfAnEarlierWordIsFound) {
    strFilterNode root;
    LoadWords(root, "abc\nab");
    EXPECT_EQ(FiltText(root, "ab"), 1);
    // Both words share their first two letters and must still be found whichever was loaded first;
    // "abd" leaves the list at its third letter and stays.
    EXPECT_EQ(Masked(root, "ab abc abd"), "** *** abd");
    strFilterNode last;
    LoadWords(last, "xyz");  // last word without a line end
    EXPECT_EQ(Masked(last, "xyz"), "***");
}

TEST(StringFilter, SingleByteWordsDoNotStallMasking) {
    strFilterNode root;
    LoadWords(root, "*\n#\n");
    // The mask character is itself a listed word here, so the scan has to move past what it has
    // just written or it would match its own output forever.
    EXPECT_EQ(Masked(root, "a#b*"), "a*b*");
}

TEST(StringFilter, ChatAndNameFiltersAreSeparate) {
    SetChatFilter("chatword\n");
    SetNameFilter("nameword\n");
    EXPECT_EQ(FiltChatText("a chatword"), 1);
    EXPECT_EQ(FiltChatText("a nameword"), 0);
    EXPECT_EQ(FiltNameText("nameword"), 1);
    std::string chat = "CHATWORD!";
    EXPECT_EQ(std::string(ReplaceFiltChatText(&chat[0])), "********!");
    std::string name = "chatword";
    EXPECT_EQ(std::string(ReplaceFiltNameText(&name[0])), "chatword");
}
