// Feeds arbitrary bytes to the data-table reader as a table file: its three header lines, then every
// row, each read as the game's table loaders do (numbers and texts of named columns).
#include "FuzzBundle.h"
#include "foundation/TableFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    bundle.Write("table.txt", data, size);
    // The first two column names as the input spells them, plus one that is not there.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string firstLine = text.substr(0, text.find_first_of("\r\n"));
    const size_t tab = firstLine.find('\t');
    const std::string columns[] = {firstLine.substr(0, tab),
                                   tab == std::string::npos ? std::string() : firstLine.substr(tab + 1, 8), "none"};

    CTableFile table;
    if (!table.Open("table.txt"))
        return 0;
    for (int row = 0; row < 4096 && table.ReadRow(0); ++row) {
        for (const std::string& column : columns) {
            int32_t value = 0;
            std::string cell;
            table.GetValue(column.c_str(), value);
            if (table.GetString(column.c_str(), cell) && cell.size() > size)
                std::abort();
        }
    }
    return 0;
}
