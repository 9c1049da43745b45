/*
 * Parses the text of a texture table into TTexInfo entries: a header with the table's name and
 * count, then one line of quoted fields per texture. The public functions all start with
 * ReadHeader; the two that return entries go on through EntryLines and ParseLine. A texture's
 * index is its place among the non-empty lines after the header, so a line that fails to parse
 * keeps its slot and the later indexes do not shift. Nothing is kept between calls.
 */
#include "world/terrain/TextureTable.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text/StringConvert.h"

namespace D3D_Engine {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsSpace(char c) {
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The header: the name token and the count. `rest` is where the entry lines begin.
int ReadHeader(const std::string& text, size_t& rest) {
    // Returns -1 when the first token is not the table name, 0 when the count is missing,
    // unreadable or not positive, and the count otherwise. `rest` is set only once a number has
    // been read, so callers must not rely on it after -1 or 0.
    size_t p = 0;
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    const size_t start = p;
    while (p < text.size() && !IsSpace(text[p]))
        ++p;
    // Compares the whole token, so a longer word that merely begins with the name is refused.
    if (text.compare(start, p - start, "TTTable") != 0)
        return -1;
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    static const char kKey[] = "TextureNum";
    if (text.compare(p, sizeof(kKey) - 1, kKey) != 0)
        return 0;
    p += sizeof(kKey) - 1;
    while (p < text.size() && IsSpace(text[p]))
        ++p;
    if (p >= text.size() || text[p] != '=')
        return 0;
    ++p;
    // A short copy bounds what strtol can scan; it skips leading spaces itself, and they count
    // towards the 32 characters.
    const std::string number = text.substr(p, 32);
    char* end = nullptr;
    const long count = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str())
        return 0;
    rest = p + static_cast<size_t>(end - number.c_str());
    // Clamped to the int range: -3 gives 0, and a number too large for an int gives 0x7FFFFFFF.
    return count < 0 ? 0 : (count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count));
}

struct EntryLine {
    std::string text;
    int number = 0;  // in the file, from 1
};

// Non-empty lines after the header, leading blanks dropped (as the "%[^\r\n]\r\n" reading does),
// with their numbers in the file. At most `limit` are taken.
std::vector<EntryLine> EntryLines(const std::string& text, size_t rest, size_t limit) {
    std::vector<EntryLine> lines;
    int number = 1;
    for (size_t i = 0; i < rest && i < text.size(); ++i)
        number += text[i] == '\n';
    size_t p = rest;
    while (p < text.size() && lines.size() < limit) {
        while (p < text.size() && IsSpace(text[p]))
            number += text[p++] == '\n';
        const size_t start = p;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n')
            ++p;
        // Empty only when the skipping above reached the end of the text.
        if (p > start)
            lines.push_back({text.substr(start, p - start), number});
    }
    return lines;
}

// The next double-quoted token of a line; false when there is none (a missing token is empty).
bool QuotedToken(const std::string& line, size_t& p, std::string& out) {
    while (p < line.size() && IsBlank(line[p]))
        ++p;
    // Cleared before the tests, so a failed call leaves an empty token. `p` then stays where the
    // quote was missing or unclosed, and the next call on the line fails there too.
    out.clear();
    if (p >= line.size())
        return false;
    if (line[p] != '"')
        return false;
    const size_t end = line.find('"', p + 1);
    if (end == std::string::npos)
        return false;
    out = line.substr(p + 1, end - p - 1);
    p = end + 1;
    return true;
}

// Cuts at '|' and drops empty pieces: "a||b" gives "a" and "b", and an empty text gives no items.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        const size_t end = bar == std::string::npos ? text.size() : bar;
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// A file name converted to wide characters and joined to the directory; false when it does not
// fit in a TTexInfo path.
bool JoinPath(const std::string& file, const wchar_t* dir, wchar_t (&out)[kTexInfoChars]) {
    std::wstring wide;
    if (!Utf8ToWideString(file.c_str(), wide) && !file.empty())
        return false;
    if (dir && dir[0])
        wide = std::wstring(dir) + L"\\" + wide;
    // The terminator needs a place too, so the length must stay below kTexInfoChars; the copy
    // below takes size + 1 characters.
    if (wide.size() >= kTexInfoChars)
        return false;
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
    return true;
}

// Text after the number is ignored ("1.5x" gives 1.5). Without a number `out` keeps its value,
// which for ParseLine is the entry's default.
bool ParseFloat(const std::string& text, float& out) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    out = value;
    return true;
}

// Works on a local entry and copies it to `info` at the end, so a refused line leaves `info`
// untouched.
bool ParseLine(const std::string& line, const wchar_t* dir, TTexInfo& info, std::string& error) {
    size_t p = 0;
    std::string name, files, params;
    if (!QuotedToken(line, p, name)) {
        error = "has no quoted name";
        return false;
    }
    if (name.size() >= kTexInfoChars) {
        error = "has a name longer than 127 characters";
        return false;
    }
    // The results are ignored on purpose: a missing token is empty, and the entry then has no
    // files or keeps its default parameters.
    QuotedToken(line, p, files);
    QuotedToken(line, p, params);
    TTexInfo result;
    std::memcpy(result.name, name.c_str(), name.size() + 1);
    for (const std::string& item : Split(files)) {
        const bool keyed = item.size() >= 2 && item[1] == '=';
        // "n=b.dds" sets the normal path to b.dds and a plain "a.dds" the diffuse path. Another
        // letter, as in "x=c.dds", is taken as part of the file name and goes whole to the diffuse
        // path. A later item for the same path replaces the earlier one.
        const char key = keyed ? static_cast<char>(std::tolower(static_cast<unsigned char>(item[0]))) : 'd';
        const std::string file = keyed && (key == 'd' || key == 'n') ? item.substr(2) : item;
        if (!JoinPath(file, dir, key == 'n' ? result.normal : result.diffuse)) {
            error = "has a texture path longer than 127 characters";
            return false;
        }
    }
    for (const std::string& item : Split(params)) {
        // Parameters need the form letter, '=', value; anything else is passed over without an
        // error.
        if (item.size() < 2 || item[1] != '=')
            continue;
        const std::string value = item.substr(2);
        switch (std::tolower(static_cast<unsigned char>(item[0]))) {
        case 'a':
            ParseFloat(value, result.a);
            break;
        case 'd':
            ParseFloat(value, result.d);
            break;
        case 's':
            ParseFloat(value, result.s);
            break;
        case 'i':
            ParseFloat(value, result.i);
            break;
        case 'f':
            ParseFloat(value, result.f);
            break;
        case 'u':
            ParseFloat(value, result.u);
            break;
        case 'v':
            ParseFloat(value, result.v);
            break;
        case 'w':
            ParseFloat(value, result.w);
            break;
        case 'm': {
            char* end = nullptr;
            const long m = std::strtol(value.c_str(), &end, 10);
            // Changed only when digits were read, as ParseFloat does for the others.
            if (end != value.c_str())
                result.m = static_cast<int>(m);
            break;
        }
        default:
            break;  // 'o' and unknown letters leave the entry as it is
        }
    }
    info = result;
    return true;
}

}  // namespace

// Gives the count the header declares, which may be more than the lines present, or -1 when the
// text is not a table.
int ReadTextureTableCount(const char* text, size_t size) {
    size_t rest = 0;
    return ReadHeader(std::string(text, size), rest);
}

bool ReadTextureTable(const char* text, size_t size, const wchar_t* textureDir, std::vector<TTexInfo>& out,
                      std::string& error, std::vector<std::string>* skipped) {
    const std::string all(text, size);
    size_t rest = 0;
    const int count = ReadHeader(all, rest);
    if (count < 0) {
        error = "not a TTTable";
        return false;
    }
    // For a count of 0 `rest` may be unset, so the scan starts at the end of the text and finds
    // nothing.
    const std::vector<EntryLine> lines = EntryLines(all, count > 0 ? rest : all.size(), static_cast<size_t>(count));
    // One default entry per line found; a line that fails keeps it and is reported by index and
    // file line.
    std::vector<TTexInfo> entries(lines.size());
    std::vector<std::string> faults;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string why;
        if (!ParseLine(lines[i].text, textureDir, entries[i], why))
            faults.push_back("texture " + std::to_string(i) + " (line " + std::to_string(lines[i].number) + ") " + why +
                             ": it has no textures");
    }
    // With a count of 5 and 3 lines the message names textures 3 to 4; with 4 lines it names
    // texture 4 alone. `out` then holds fewer entries than the count.
    if (lines.size() < static_cast<size_t>(count)) {
        const std::string held = std::to_string(lines.size());
        faults.push_back("the table names " + std::to_string(count) + " textures but holds " + held +
                         (lines.size() == 1 ? " line: " : " lines: ") +
                         (static_cast<size_t>(count) - lines.size() == 1
                              ? "texture " + held + " has none"
                              : "textures " + held + " to " + std::to_string(count - 1) + " have none"));
    }
    // Reached only with a valid header, so a refused text leaves the caller's list as it was.
    // Faulty lines do not make the call fail.
    out.swap(entries);
    if (skipped)
        skipped->swap(faults);
    return true;
}

int ReadTextureTableEntry(const char* text, size_t size, int index, const wchar_t* textureDir, TTexInfo& out) {
    const std::string all(text, size);
    size_t rest = 0;
    const int count = ReadHeader(all, rest);
    if (count < 0 || index < 0 || index >= count)
        return -1;
    // Reading stops at the wanted line. The index test above proves the count positive, so `rest`
    // is set here.
    const std::vector<EntryLine> lines = EntryLines(all, rest, static_cast<size_t>(index) + 1);
    std::string why;
    TTexInfo info;
    // The size test must come first, since the table may hold fewer lines than it declares. Unlike
    // ReadTextureTable, a faulty line gives -1 here and `out` is not touched.
    if (lines.size() <= static_cast<size_t>(index) || !ParseLine(lines[index].text, textureDir, info, why))
        return -1;
    out = info;
    return index;
}

}  // namespace D3D_Engine
