/*
 * Loads a tab-separated table into one buffer and cuts it into cells in place, so rows are vectors
 * of pointers and not copies. Open reads the header and the two lines after it, and each later
 * ReadRow moves the shared cursor on by one line. GetValue and GetString then look at the current
 * row through Cell, which falls back to the defaults row. Cell pointers die with the buffer, so
 * Open clears the row vectors whenever it frees it.
 */
#include "foundation/TableFile.h"

#include "foundation/FileSystem.h"

#include <cstdio>
#include <new>
#include <sstream>

CTableFile::~CTableFile() {
    delete[] m_buffer;
}

void CTableFile::SplitLine(std::vector<char*>& cells) {
    cells.clear();
    char* cell = m_buffer + m_cursor;
    while (m_cursor < m_size) {
        // Tabs and line ends are overwritten with zeros, which turns each cell into a C string.
        // "a\tb\r\n" yields "a" and "b", and an empty line yields one empty cell.
        char& c = m_buffer[m_cursor++];
        if (c == '\t') {
            c = 0;
            cells.push_back(cell);
            cell = m_buffer + m_cursor;
        } else if (c == '\r') {
            c = 0;
        } else if (c == '\n') {
            c = 0;
            cells.push_back(cell);
            return;
        }
    }
    // A last line without its line end keeps its last cell (the buffer has a zero after the data):
    // dropping it would fail that row's cell count, and a table saved without a final line end
    // would lose its last row.
    cells.push_back(cell);
}

bool CTableFile::Open(const char* path) {
    delete[] m_buffer;
    m_buffer = nullptr;
    m_cursor = m_size = 0;
    m_columns.clear();
    m_names.clear();
    m_secondLine.clear();
    m_defaults.clear();
    m_row.clear();
    m_lineCount = 0;
    m_path = path ? path : "";
    if (!path)
        return false;

    FILE* file = OpenAppFileA(path, "rb");
    if (!file)
        return false;
    long size = -1;
    if (FileSeek(file, 0, SEEK_END) == 0)
        size = FileTell(file);
    if (size < 0 || FileSeek(file, 0, SEEK_SET) != 0) {
        FileClose(file);
        return false;
    }
    // The extra byte holds the zero that ends the last cell when the file has no final line end.
    m_buffer = new (std::nothrow) char[static_cast<size_t>(size) + 1];
    if (!m_buffer) {
        FileClose(file);
        return false;
    }
    const size_t got = std::fread(m_buffer, 1, static_cast<size_t>(size), file);
    FileClose(file);
    if (got < static_cast<size_t>(size)) {
        delete[] m_buffer;
        m_buffer = nullptr;
        return false;
    }
    m_buffer[size] = 0;
    m_size = static_cast<size_t>(size);

    if (m_size > 0) {
        std::vector<char*> header;
        SplitLine(header);
        for (size_t i = 0; i < header.size(); ++i) {
            std::istringstream in(header[i]);
            std::string name;
            in >> name;
            // Only the first blank-separated word of a header cell becomes the name. m_names also
            // keeps duplicate and empty names, because its size is the cell count every row must
            // match.
            m_columns.emplace(name, static_cast<int>(i));  // the first of duplicate names wins
            m_names.push_back(name);
        }
    }
    m_lineCount = 1;
    if (!ReadRow(0))
        return false;
    return ReadRow(1);
}

bool CTableFile::ReadRow(int defaults) {
    // Cleared before the end test, so after the last row the lookups see the defaults and not
    // stale cells.
    m_row.clear();
    if (!m_buffer || m_cursor >= m_size)
        return false;
    std::vector<char*>& cells = defaults ? m_defaults : m_row;
    SplitLine(cells);
    if (cells.size() != m_names.size()) {
        std::printf("file:%s \xD0\xD0 %d \xB4\xED\xCE\xF3 \xC1\xD0\xCA\xFD\xD3\xEB\xB1\xED\xCD\xB7\xB2\xBB\xB8\xBD"
                    " line:%d names:%d",
                    m_path.c_str(), m_lineCount, static_cast<int>(cells.size()), static_cast<int>(m_names.size()));
        std::fflush(stdout);
        cells.clear();
        return false;
    }
    if (m_lineCount == 1 && !defaults)
        m_secondLine = m_row;
    ++m_lineCount;
    return true;
}

const char* CTableFile::Cell(const char* column) const {
    if (!column)
        return nullptr;
    auto it = m_columns.find(column);
    // Null means an unknown column; a known column with no text anywhere gives "" instead.
    // GetString tells the two apart.
    if (it == m_columns.end())
        return nullptr;
    const size_t index = static_cast<size_t>(it->second);
    const char* cell = index < m_row.size() ? m_row[index] : nullptr;
    if ((!cell || !*cell) && index < m_defaults.size())
        cell = m_defaults[index];
    return cell ? cell : "";
}

bool CTableFile::GetValue(const char* column, int32_t& value) const {
    const char* cell = Cell(column);
    if (!cell)
        return false;
    std::istringstream in(cell);
    int32_t parsed = 0;
    // Reads the leading number, so "12abc" gives 12, while an empty or out-of-range cell fails.
    if (!(in >> parsed))
        return false;
    value = parsed;
    return true;
}

bool CTableFile::GetString(const char* column, std::string& value) const {
    const char* cell = Cell(column);
    if (!cell)
        return false;
    value = cell;
    return true;
}
