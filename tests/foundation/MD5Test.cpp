/*
 * Checks both hex forms of the MD5 digest, lower and upper case, against known digests and at
 * input lengths where the padding needs a second block.
 */
#include "foundation/MD5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

TEST(MD5, MatchesTheRfc1321TestSuite) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        std::string lower, upper;
        GetMD5HexString(lower, v.first.data(), v.first.size());
        EXPECT_EQ(lower, v.second) << v.first;
        GetMD5HexStringUpper(upper, v.first.data(), v.first.size());
        std::string expectUpper = v.second;
        // Only the letters a to f change and digits pass through, so one table serves both forms.
        for (char& c : expectUpper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(upper, expectUpper);
    }
}

TEST(MD5, BlockBoundaryLengths) {
    // 55, 56 and 64 bytes straddle the padding's length field; a known digest pins one of them.
    std::string out;
    // The 0x80 marker and the 8-byte length need 9 bytes: 56 + 9 = 65, one more than a block
    // holds, so the padding runs into a second block.
    std::string s(56, 'a');
    GetMD5HexString(out, s.data(), s.size());
    EXPECT_EQ(out, "3b0c8ac703f828b04c6c197006d17218");
    // The data fills one block exactly, which leaves the padding a block of its own.
    std::string s64(64, 'a');
    GetMD5HexString(out, s64.data(), s64.size());
    EXPECT_EQ(out, "014842d480b571495a4a0363793f7367");
}
