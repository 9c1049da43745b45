#pragma once
// Reader of the tab-separated data tables: line 1 names the columns, line 2 is a second header
// row, line 3 holds the defaults (an empty cell of a data row reads as the same column's default),
// data rows follow. The whole file is read at once; cells point into that buffer.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CTableFile {
public:
    CTableFile() = default;
    ~CTableFile();
    CTableFile(const CTableFile&) = delete;
    CTableFile& operator=(const CTableFile&) = delete;

    // Reads the file through the application file layer and its first three lines. False when it
    // cannot be read, or line 2 or 3 is missing or has a cell count other than the header's.
    bool Open(const char* path);
    // Callers pass 0: reads the next data row. False at the end of the data, or when the row's
    // cell count differs from the header's (a message is printed and reading should stop).
    bool ReadRow(int defaults = 0);
    // The named cell (its default when empty) as a decimal number. False, leaving `value` as it
    // was, for an unknown column or a cell that does not start with a number.
    bool GetValue(const char* column, int32_t& value) const;
    // The named cell (its default when empty) as text. False for an unknown column.
    bool GetString(const char* column, std::string& value) const;

private:
    void SplitLine(std::vector<char*>& cells);
    const char* Cell(const char* column) const;

    std::string m_path;
    std::map<std::string, int> m_columns;
    std::vector<std::string> m_names;
    std::vector<char*> m_secondLine;
    std::vector<char*> m_defaults;
    std::vector<char*> m_row;
    int m_lineCount = 0;
    char* m_buffer = nullptr;
    size_t m_cursor = 0;
    size_t m_size = 0;
};
