// A text cut for a message, a name's room or a field's keeps whole characters: the cut moves back to the
// start of the character it falls in.
#include "foundation/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ACutFallingInACharacterMovesBackToItsStart) {
    const struct {
        const char* text;
        size_t at;
        size_t start;
    } cases[] = {
        {"abc", 1, 1},
        {"abc", 0, 0},
        {"a\xC3\xA9z", 1, 1},  // before a two-byte character
        {"a\xC3\xA9z", 2, 1},  // inside it
        {"a\xC3\xA9z", 3, 3},  // after it
        {"\xE2\x82\xAC!", 1, 0},
        {"\xE2\x82\xAC!", 2, 0},  // the last byte of a three-byte character, at the text's start
        {"x\xF0\x9F\x98\x80y", 2, 1},
        {"x\xF0\x9F\x98\x80y", 4, 1},
        {"x\xF0\x9F\x98\x80y", 5, 5},
        {"\x80\x80\x80z", 2, 0},  // continuation bytes with no lead before them: nothing of them is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::CharacterStart(c.text, c.at), c.start) << c.text << " at " << c.at;
}

}  // namespace
