/*
 * Walks the buffer once, line by line, and hands each line that is neither blank nor led by a
 * slash to ParseRow. That cuts it at tabs, gives the first field to ParseFrames and converts the
 * rest in place. No step reports an error: a missing or unreadable field becomes a default or
 * zero.
 */
#include "scene/anim/AnimateTableReader.h"

#include <cstdio>
#include <cstdlib>

namespace D3D_Engine {

namespace {

void ParseFrames(const std::string& field, AnimateTableRow* row) {
    row->iStart = row->iEnd = -1;
    row->fSpeed = 1.0f;
    if (field.empty() || field[0] == '-')
        return;
    int start = 0, end = 0;
    float speed = 1.0f;
    // sscanf stops at the first mismatch and returns how many values it read. "10-20-1.5" sets all
    // three; "10" reads one, giving the single-frame range 10 to 10 at speed 1.
    const int read = std::sscanf(field.c_str(), "%d-%d-%f", &start, &end, &speed);
    if (read < 1)
        return;
    row->iStart = start;
    row->iEnd = read >= 2 ? end : start;
    row->fSpeed = read >= 3 ? speed : 1.0f;
}

AnimateTableRow ParseRow(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else if (fields.back().size() < kAnimateTableField)
            fields.back() += c;
    }
    // A short line is padded with empty fields, so the fixed indices 0 to 5 below exist.
    fields.resize(6 > fields.size() ? 6 : fields.size());
    AnimateTableRow row;
    ParseFrames(fields[0], &row);
    row.bBlendInPlay = std::atoi(fields[1].c_str()) != 0;
    row.bBlendOutPlay = std::atoi(fields[2].c_str()) != 0;
    row.fBlendTime = static_cast<float>(std::atof(fields[3].c_str()));
    row.extra = fields[4];
    for (char& c : fields[5])
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    row.name = fields[5];
    return row;
}

}  // namespace

std::vector<AnimateTableRow> ParseAnimateTable(const char* text, size_t size) {
    std::vector<AnimateTableRow> rows;
    // A table that opens with an empty line holds no rows.
    if (size == 0 || text[0] == '\n' || text[0] == '\r')
        return rows;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        size_t stop = end;
        if (stop > at && text[stop - 1] == '\r')
            --stop;
        size_t begin = at;
        while (begin < stop && (text[begin] == ' ' || text[begin] == '\t'))
            ++begin;
        // Must move on before the continue below, or a skipped line would be scanned forever.
        at = end + 1;
        if (begin == stop || text[begin] == '/')
            continue;
        if (stop - begin > kAnimateTableLine)
            stop = begin + kAnimateTableLine;
        rows.push_back(ParseRow(std::string(text + begin, stop - begin)));
    }
    return rows;
}

}  // namespace D3D_Engine
