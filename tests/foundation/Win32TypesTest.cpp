/*
 * Checks how the macros split and pack bytes and words, and how result codes are judged.
 */
#include "foundation/Win32Types.h"

#include <gtest/gtest.h>

TEST(Win32Types, MacrosPackBytesLowFirst) {
    EXPECT_EQ(MAKEFOURCC('C', 'T', 'A', 'B'), 0x42415443u);
    EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
    EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
    EXPECT_TRUE(FAILED((HRESULT)0x88760001u));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
