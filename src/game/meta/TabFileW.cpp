/*
 * Turns a tab-separated table of 4-byte characters into rows of cell pointers and serves typed
 * reads of the current row by column name. Open reads a file and passes its bytes to OpenMemory,
 * which widens them into m_Text; OpenBuffer then takes the names, the description row and the
 * defaults. Callers next alternate ReadRow(0) with the Get functions, which find their text
 * through Cell. The row vectors point into m_Text, so opening another table invalidates rows
 * handed out earlier.
 */
#include "game/meta/TabFileW.h"

#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <locale>
#include <new>
#include <sstream>

namespace {

constexpr wchar_t kTab = 9;
constexpr wchar_t kLineFeed = 10;
constexpr wchar_t kCarriageReturn = 13;

// "行", "错误", "列数与表头不附" in the GBK code page.
const char kRowMessageLine[] = "\xD0\xD0";
const char kRowMessageError[] = "\xB4\xED\xCE\xF3";
const char kRowMessageCount[] = "\xC1\xD0\xCA\xFD\xD3\xEB\xB1\xED\xCD\xB7\xB2\xBB\xB8\xBD";

wchar_t UnitAt(const unsigned char* p) {
    return static_cast<wchar_t>(LittleEndian::Read32(p));
}

// Leaves value untouched when the text does not parse, so the caller's initial value acts as the
// fallback.
template <class T>
bool ParseCell(const wchar_t* cell, T& value) {
    std::wistringstream in(cell);
    // A new stream takes the global locale; the classic one keeps '.' as the decimal point
    // whatever the program has set.
    in.imbue(std::locale::classic());
    T parsed{};
    if (!(in >> parsed))
        return false;
    value = parsed;
    return true;
}

// What a wide stream leaves in a value it reads: 0 when nothing parses, the type's bound when
// the number is beyond it.
template <typename T>
T StreamValue(const wchar_t* cell) {
    std::wistringstream in(cell);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    return value;
}

}  // namespace

void CTabFileW::Reset(const char* fileName) {
    m_FileName = fileName ? fileName : "";
    m_Columns.clear();
    m_Names.clear();
    m_Description.clear();
    m_Defaults.clear();
    m_Row.clear();
    m_iLineCount = 0;
    m_Text.reset();
    m_uCursor = 0;
    m_uUnitCount = 0;
}

int CTabFileW::Open(const char* fileName) {
    Reset(fileName);
    if (!fileName)
        return 0;
    FILE* file = OpenAppFileA(fileName, "rb");
    if (!file)
        return 0;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
        FileClose(file);
        return 0;
    }
    // Rounds down to whole units: 10 bytes give 2 units, so 8 bytes are read. An empty file gets
    // past the read and fails in OpenBuffer, where no row follows the header.
    const size_t units = static_cast<size_t>(info.st_size) / 4;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[units * 4 + 1]);
    if (!bytes) {
        FileClose(file);
        return 0;
    }
    const size_t got = units ? std::fread(bytes.get(), 4, units, file) : 0;
    FileClose(file);
    if (got < units)
        return 0;
    return OpenMemory(bytes.get(), units * 4, fileName);
}

int CTabFileW::OpenMemory(const void* bytes, size_t size, const char* fileName) {
    Reset(fileName);
    const size_t units = bytes ? size / 4 : 0;
    m_Text.reset(new (std::nothrow) wchar_t[units + 1]);
    if (!m_Text)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < units; ++i)
        m_Text[i] = UnitAt(p + i * 4);
    m_Text[units] = 0;
    m_uUnitCount = units;
    return OpenBuffer();
}

int CTabFileW::OpenBuffer() {
    std::vector<const wchar_t*> header;
    SplitLine(header);
    for (size_t i = 0; i < header.size(); ++i) {
        std::wistringstream in(header[i]);
        in.imbue(std::locale::classic());
        std::wstring name;
        in >> name;
        m_Columns.emplace(name, static_cast<int>(i));  // a repeated name keeps its first column
        // Repeated and empty names are kept here too, so the size of m_Names stays the cell count
        // that ReadRow compares with.
        m_Names.push_back(name);
    }
    // Must be 1 before the first ReadRow, which stores the description row on that value.
    m_iLineCount = 1;
    if (ReadRow(0) != 1)
        return 0;
    // Reading the defaults empties m_Row, so until the next ReadRow(0) the Get functions answer
    // from the defaults.
    return ReadRow(1) == 1 ? 1 : 0;
}

// Cuts one line in place by writing 0 over its separators and leaves the cursor after the LF. "a",
// TAB, "b", CR, LF gives "a" and "b"; a blank line gives one empty cell.
void CTabFileW::SplitLine(std::vector<const wchar_t*>& cells) {
    wchar_t* text = m_Text.get();
    size_t cellStart = m_uCursor;
    while (m_uCursor < m_uUnitCount) {
        wchar_t& unit = text[m_uCursor++];
        if (unit == kTab) {
            unit = 0;
            cells.push_back(text + cellStart);
            cellStart = m_uCursor;
        } else if (unit == kLineFeed) {
            unit = 0;
            cells.push_back(text + cellStart);
            return;
        } else if (unit == kCarriageReturn) {
            unit = 0;
        }
    }
    // The text ended without a line feed: the open cell is not part of the row.
}

int CTabFileW::ReadRow(int intoDefaults) {
    m_Row.clear();
    if (!m_Text || m_uCursor >= m_uUnitCount)
        return 0;
    std::vector<const wchar_t*>& cells = intoDefaults ? m_Defaults : m_Row;
    cells.clear();
    SplitLine(cells);
    if (cells.size() == m_Names.size()) {
        if (m_iLineCount == 1)
            m_Description = cells;
        ++m_iLineCount;
        return 1;
    }
    // The counter has not moved for this line: after a header and two accepted rows it prints 3
    // for the fourth line. The cursor is already past the refused line.
    std::printf("file:%s %s %d %s %s line:%d names:%d", m_FileName.c_str(), kRowMessageLine, m_iLineCount,
                kRowMessageError, kRowMessageCount, static_cast<int>(cells.size()), static_cast<int>(m_Names.size()));
    std::fflush(stdout);
    cells.clear();
    return 0;
}

// Null means an unknown column; a known one yields at least an empty string. With a default of
// "5", an empty cell reads as "5".
const wchar_t* CTabFileW::Cell(const std::wstring& column) const {
    auto found = m_Columns.find(column);
    if (found == m_Columns.end())
        return nullptr;
    const size_t index = static_cast<size_t>(found->second);
    const wchar_t* cell = index < m_Row.size() ? m_Row[index] : nullptr;
    if ((!cell || !*cell) && index < m_Defaults.size())
        cell = m_Defaults[index];
    return cell ? cell : L"";
}

// A cell that does not parse (an empty one among them) reads as 0, as the stream leaves it; the
// answer says only that the column exists.
int CTabFileW::GetInt(const std::wstring& column, int& out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    out = StreamValue<int>(cell);
    return 1;
}

int CTabFileW::GetFloat(const std::wstring& column, float& out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    out = StreamValue<float>(cell);
    return 1;
}

// Text that fails to parse gives false, a number too big for int included, where GetInt would
// store the bound. "2" gives true, "true" gives false.
int CTabFileW::GetBool(const std::wstring& column, bool& out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    int value = 0;
    ParseCell(cell, value);
    out = value != 0;
    return 1;
}

int CTabFileW::GetString(const std::wstring& column, std::wstring& out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    out = cell;
    return 1;
}

int CTabFileW::GetStringList(const std::wstring& column, std::vector<std::wstring>& out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    out.clear();
    std::wstring part;
    // The terminating 0 also closes a part, so "a;;b" gives "a", "" and "b", and an empty cell
    // gives one empty string.
    for (const wchar_t* p = cell;; ++p) {
        if (*p == L';' || *p == 0) {
            out.push_back(part);
            part.clear();
            if (*p == 0)
                break;
        } else {
            part.push_back(*p);
        }
    }
    return 1;
}

int CTabFileW::GetPoint3(const std::wstring& column, D3DXVECTOR3* out) const {
    const wchar_t* cell = Cell(column);
    if (!cell)
        return 0;
    if (!out)
        return 1;
    out->x = out->y = out->z = 0.0f;
    std::wstring copy;
    for (const wchar_t* p = cell; *p && *p != L')' && *p != kTab && *p != kLineFeed && *p != kCarriageReturn; ++p) {
        if (*p == L'(')
            continue;
        // "(1,2.5,3)" becomes "1 2.5 3". Blanks are skipped on reading, so a value left out shifts
        // the rest: "(1,,3)" gives 1, 3, 0.
        copy.push_back(*p == L',' || *p == L'\'' ? L' ' : *p);
    }
    std::wistringstream in(copy);
    in.imbue(std::locale::classic());
    float values[3] = {0.0f, 0.0f, 0.0f};
    for (float& value : values) {
        float parsed = 0.0f;
        // A failed stream stays failed, so the values after the first unreadable one remain 0:
        // "(1,x,3)" gives 1, 0, 0.
        if (!(in >> parsed))
            break;
        value = parsed;
    }
    out->x = values[0];
    out->y = values[1];
    out->z = values[2];
    return 1;
}
