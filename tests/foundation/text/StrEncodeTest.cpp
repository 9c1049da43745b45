/*
 * Pins down the XOR transform, the keyed hex form of a text, and the splitting and cleaning of
 * strings. Encoder and decoder must be given the same key. They are checked as a pair and against
 * fixed texts, so a change made alike to both still shows.
 */
#include "foundation/text/StrEncode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StrEncode, XorWordTransformWorksOnLittleEndianWords) {
    unsigned char bytes[] = {0x00, 0x00, 0x10, 0x20, 0xFF};
    // The key's bytes are used low first, 34 then 12, and a last odd byte takes the low one: FF ^
    // 34 = CB.
    XorWordTransform(0xABCD1234u, bytes, 5);  // only the low 16 bits count
    const unsigned char expect[] = {0x34, 0x12, 0x24, 0x32, 0xCB};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), std::vector<unsigned char>(expect, expect + 5));
    XorWordTransform(0x1234, bytes, 5);
    const unsigned char original[] = {0x00, 0x00, 0x10, 0x20, 0xFF};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), std::vector<unsigned char>(original, original + 5));
}

TEST(StrEncode, HexFormPutsTheLowNibbleFirst) {
    std::string hex;
    const unsigned char b = 0x4A;
    EncodeToHexString(hex, 0, &b, 1);
    EXPECT_EQ(hex, "a4");
    const unsigned char three[] = {0x01, 0x02, 0x03};
    // The results 11, 0D and 13 are written low digit first, as 11, d0 and 31.
    EncodeToHexString(hex, 0x0F10, three, 3);  // 01^10, 02^0F, 03^10
    EXPECT_EQ(hex, "11d031");
}

TEST(StrEncode, HexFormRoundTrips) {
    const unsigned keys[] = {0, 0x1234, 0xFFFF};
    const std::string texts[] = {"a", "hello world", "\xE4\xB8\xAD\xE6\x96\x87 odd", std::string(301, 'x')};
    for (unsigned key : keys) {
        for (const std::string& t : texts) {
            std::string hex, back;
            EncodeToHexString(hex, key, t.data(), t.size());
            EXPECT_EQ(hex.size(), t.size() * 2);
            DecodeFromHexString(back, key, hex.c_str(), hex.size());
            EXPECT_EQ(back, t);
        }
    }
    // Decoding stops at the first zero byte, an odd last digit is ignored, and a length past
    // the text's terminator reads no further.
    std::string back;
    // The pair 16 is 0x61, the letter a, and the pair 00 ends the text before 0262 is read.
    DecodeFromHexString(back, 0, "16000262", 8);
    EXPECT_EQ(back, "a");
    DecodeFromHexString(back, 0, "162", 3);
    EXPECT_EQ(back, "a");
    DecodeFromHexString(back, 0, "1626", 1000);
    EXPECT_EQ(back, "ab");
    DecodeFromHexString(back, 0, nullptr, 4);
    EXPECT_EQ(back, "");
}

TEST(StrEncode, SplitAndRemoveSeparators) {
    struct Case {
        std::string text, delimiter;
        // An empty piece is kept at the front and in the middle, but not at the end.
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"a::b", "::", {"a", "b"}},
    };
    for (const Case& c : cases) {
        // Shows that pieces are appended and the vector's old content stays.
        std::vector<std::string> out{"kept"};
        StrEncode::StringSplit(out, c.text, c.delimiter);
        std::vector<std::string> expect{"kept"};
        expect.insert(expect.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expect) << c.text;
    }
    std::string out;
    // The literal is cut because b and c are hex digits and would be read as part of the escape
    // \x1F.
    StrEncode::RemoveSeparatorChars(out, "a\x1F"
                                         "b\x1F\x1F"
                                         "c");
    EXPECT_EQ(out, "abc");
}
