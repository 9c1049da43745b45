// The --max-patch-size value: a whole number of bytes or of K, M or G, from 1 to 2^62; anything
// else, however many digits, is refused without its value ever passing what int64_t holds.
#include "net/PatchLimits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PatchLimits, SizesAreReadUpTo2To62AndRefusedBeyondWithoutOverflow) {
    const int64_t most = int64_t(1) << 62;
    const struct {
        const char* text;
        int64_t bytes;  // 0: refused
    } cases[] = {
        {"1", 1},
        {"512m", 512ll << 20},
        {"4G", 4ll << 30},
        {"4611686018427387904", most},
        {"4294967296G", most},
        {"4611686018427387905", 0},
        {"4294967297G", 0},
        {"46116860184273879030", 0},
        // Multiplied past 2^64 this would wrap to 4.
        {"18446744073709551620", 0},
        {"99999999999999999999999999999999", 0},
        {"0", 0},
        {"", 0},
        {"12X", 0},
        {"-5", 0},
    };
    for (const auto& c : cases) {
        int64_t bytes = 0;
        EXPECT_EQ(ParsePatchSize(c.text, &bytes), c.bytes != 0) << c.text;
        if (c.bytes != 0) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

}  // namespace
