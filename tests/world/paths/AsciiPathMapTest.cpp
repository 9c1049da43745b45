/*
 * Drives the text map reader through well-formed and malformed maps. A small helper hands over
 * each string with its length; one test checks the sizes, start, goal and open cells that come
 * back, the other the exact error text and that a refusal leaves the caller's record as it was.
 */
#include "world/paths/AsciiPathMap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using world::AsciiPathMap;
using world::ReadAsciiPathMap;

// The length goes along so that a zero byte inside the text reaches the reader instead of ending
// the string.
bool Read(const std::string& text, AsciiPathMap* map, std::string* error) {
    return ReadAsciiPathMap(text.data(), text.size(), map, error);
}

TEST(AsciiPathMap, ReadsRectanglesWithOneStartAndGoal) {
    AsciiPathMap map;
    std::string error;
    // The carriage return is no cell and the blank line no row, which leaves 3 x 2 cells.
    ASSERT_TRUE(Read("S.#\r\n\n..G\n", &map, &error)) << error;
    EXPECT_EQ(map.width, 3);
    EXPECT_EQ(map.height, 2);
    EXPECT_EQ(map.startX, 0);
    EXPECT_EQ(map.goalX, 2);
    EXPECT_EQ(map.goalY, 1);
    EXPECT_FALSE(map.IsOpen(2, 0));
    EXPECT_TRUE(map.IsOpen(0, 0));
    ASSERT_TRUE(Read("SG", &map, &error)) << "no final line end";
}

TEST(AsciiPathMap, RefusesBadMapsAndKeepsTheRecord) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "the map is empty"},
        {"\n\n", "the map is empty"},
        {"S..\n..\nG..\n", "row 2 has 2 cells, the first row 3"},
        {"S.x\n..G\n", "unknown cell in row 1 (use . # S G)"},
        {"S.S\n..G\n", "more than one 'S'"},
        {"S..\n...\n", "the map needs one 'S' and one 'G'"},
        {std::string("S.\0G", 4), "unknown cell in row 1 (use . # S G)"},
        {"S" + std::string(4096, '.') + "G\n", "the map is larger than 4096 x 4096 cells"},
    };
    for (const auto& c : cases) {
        AsciiPathMap map;
        // A marker value: a refused read must not overwrite it.
        map.width = 99;
        std::string error;
        EXPECT_FALSE(Read(c.text, &map, &error)) << c.reason;
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(map.width, 99);
        EXPECT_TRUE(map.rows.empty());
    }
    std::string error;
    EXPECT_FALSE(ReadAsciiPathMap(nullptr, 3, nullptr, &error));
}

}  // namespace
