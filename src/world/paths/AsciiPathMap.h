#pragma once
// The ASCII path map, the text form people use to check path data by eye: a rectangle of
// characters, '.' open, '#' blocked, 'S' the start and 'G' the goal (exactly one each; both count
// as open). Lines end with "\n" or "\r\n"; empty lines are skipped. The reader turns the bytes
// into a record and touches nothing else.
#include <cstddef>
#include <string>
#include <vector>

namespace world {

struct AsciiPathMap {
    std::vector<std::string> rows;  // every row has `width` characters
    int width = 0;
    int height = 0;
    int startX = -1, startY = -1;
    int goalX = -1, goalY = -1;

    bool IsOpen(int x, int y) const { return rows[y][x] != '#'; }
};

// The largest map side accepted, in cells.
constexpr int kAsciiPathMapMaxSide = 4096;

// Reads a map from `size` bytes; false with a one-line reason in `error` (and `map` unchanged)
// for a map that is empty, not rectangular, larger than the limit, has an unknown character, or
// lacks exactly one 'S' and one 'G'.
bool ReadAsciiPathMap(const char* data, size_t size, AsciiPathMap* map, std::string* error);

}  // namespace world
