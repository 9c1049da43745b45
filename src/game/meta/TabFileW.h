#pragma once
// Reader of the wide-character tables: UTF-32 little-endian text (one 32-bit unit per character,
// no byte-order mark), cells separated by TAB, lines ended by LF; a CR ends the text of its cell.
// Line 1 names the columns (the first word of each cell), line 2 describes them, line 3 holds the
// defaults that an empty cell of a data row reads as; data rows follow. Every line from line 2 on
// must have as many cells as line 1, and must end with LF (an unterminated last line loses its
// last cell and fails that check).
//
// The file is read with one read into one buffer and cut in place: the cells of every row are
// pointers into it. The reader owns the buffer; cells stay readable until the reader is destroyed
// or opens another file. Used by one thread at a time.
#include "d3d9/d3dx/D3DX9Math.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CTabFileW {
public:
    CTabFileW() = default;
    ~CTabFileW() = default;
    CTabFileW(const CTabFileW&) = delete;
    CTabFileW& operator=(const CTabFileW&) = delete;

    // Reads the file through the application file layer and its three header lines. 1 on success;
    // 0 when it cannot be read or a header line is missing or has the wrong cell count (the row
    // message is printed for a wrong count).
    int Open(const char* fileName);
    // Open on a file's bytes already in memory (a trailing part of a 4-byte unit is not read).
    int OpenMemory(const void* bytes, size_t size, const char* fileName);
    // Splits the next line into the current row, or with intoDefaults non-zero into the default
    // row. 1 when the line had the header's cell count; 0 at the end of the text, or for a line
    // with another count (the row message is printed: reading should stop there).
    int ReadRow(int intoDefaults);

    // The named cell of the current row (the default row's when empty), read with a wide string
    // stream. Each returns 1 whenever the column exists, else 0 leaving `out` untouched. GetInt and
    // GetFloat store what the stream leaves: the number the text starts with, 0 for a text that
    // does not start with one, the type's bound for a number beyond it; GetBool stores (value != 0).
    int GetInt(const std::wstring& column, int& out) const;
    int GetFloat(const std::wstring& column, float& out) const;
    int GetBool(const std::wstring& column, bool& out) const;
    int GetString(const std::wstring& column, std::wstring& out) const;
    // The cell cut at each ';' into `out` (emptied first).
    int GetStringList(const std::wstring& column, std::vector<std::wstring>& out) const;
    // The cell as a point of three floats: "(", "," and "'" are read as separators, ")" ends the
    // text; values that cannot be read stay 0.
    int GetPoint3(const std::wstring& column, D3DXVECTOR3* out) const;

    // The column count, names and the line counter (1 after the header, one more per row read).
    int GetColumnCount() const { return static_cast<int>(m_Names.size()); }
    const std::vector<std::wstring>& GetColumnNames() const { return m_Names; }
    int GetLineCounter() const { return m_iLineCount; }
    const std::vector<const wchar_t*>& GetDescriptionRow() const { return m_Description; }
    const std::vector<const wchar_t*>& GetDefaultRow() const { return m_Defaults; }
    const std::vector<const wchar_t*>& GetCurrentRow() const { return m_Row; }

private:
    void Reset(const char* fileName);
    int OpenBuffer();
    void SplitLine(std::vector<const wchar_t*>& cells);
    const wchar_t* Cell(const std::wstring& column) const;

    std::string m_FileName;
    std::map<std::wstring, int> m_Columns;
    std::vector<std::wstring> m_Names;
    std::vector<const wchar_t*> m_Description;
    std::vector<const wchar_t*> m_Defaults;
    int m_iLineCount = 0;
    std::vector<const wchar_t*> m_Row;
    std::unique_ptr<wchar_t[]> m_Text;  // the units, plus one terminating 0
    size_t m_uCursor = 0;
    size_t m_uUnitCount = 0;
};
