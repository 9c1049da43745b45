/*
 * Parses the text line by line into a local record, checking size, row length and characters as it
 * goes. The caller's map is assigned only after the last check, so a failure at any point leaves
 * it as it was.
 */
#include "world/paths/AsciiPathMap.h"

namespace world {

namespace {

// Returns false in every case, so a caller can report and leave in one statement.
bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool ReadAsciiPathMap(const char* data, size_t size, AsciiPathMap* map, std::string* error) {
    // Null data with size 0 passes here and is reported below as an empty map.
    if (map == nullptr || (data == nullptr && size != 0))
        return Fail(error, "no map");
    AsciiPathMap read;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        size_t length = end - at;
        if (length > 0 && data[at + length - 1] == '\r')
            --length;
        const size_t lineStart = at;
        // May step one past size when the last line has no newline, which simply ends the loop.
        at = end + 1;
        if (length == 0)
            continue;
        if (length > static_cast<size_t>(kAsciiPathMapMaxSide) ||
            read.rows.size() >= static_cast<size_t>(kAsciiPathMapMaxSide))
            return Fail(error, "the map is larger than 4096 x 4096 cells");
        if (!read.rows.empty() && length != read.rows[0].size())
            return Fail(error, "row " + std::to_string(read.rows.size() + 1) + " has " + std::to_string(length) +
                                   " cells, the first row " + std::to_string(read.rows[0].size()));
        // Counts stored rows only, so blank lines do not shift the coordinates.
        const int y = static_cast<int>(read.rows.size());
        for (size_t x = 0; x < length; ++x) {
            const char c = data[lineStart + x];
            if (c == 'S' || c == 'G') {
                int& px = c == 'S' ? read.startX : read.goalX;
                int& py = c == 'S' ? read.startY : read.goalY;
                // The coordinates start at -1, so a value of 0 or more means this letter was
                // already seen.
                if (px >= 0)
                    return Fail(error, std::string("more than one '") + c + "'");
                px = static_cast<int>(x);
                py = y;
            } else if (c != '.' && c != '#') {
                return Fail(error, "unknown cell in row " + std::to_string(y + 1) + " (use . # S G)");
            }
        }
        read.rows.emplace_back(data + lineStart, length);
    }
    if (read.rows.empty())
        return Fail(error, "the map is empty");
    if (read.startX < 0 || read.goalX < 0)
        return Fail(error, "the map needs one 'S' and one 'G'");
    read.height = static_cast<int>(read.rows.size());
    read.width = static_cast<int>(read.rows[0].size());
    *map = std::move(read);
    return true;
}

}  // namespace world
