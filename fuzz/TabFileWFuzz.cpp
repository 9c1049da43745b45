// Feeds arbitrary bytes to the UTF-32 tab table reader as a whole file: opening, reading every
// row and asking every column through each getter must stay inside the text, and every row
// read must have the header's cell count.
#include "FuzzCheck.h"
#include "game/meta/TabFileW.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the row messages
    (void)quiet;
    if (size > 1 << 16)
        return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    CTabFileW table;
    if (!table.OpenMemory(bytes.get(), size, "fuzz.tab"))
        return 0;
    const int columns = table.GetColumnCount();
    check(static_cast<int>(table.GetDescriptionRow().size()) == columns);
    check(static_cast<int>(table.GetDefaultRow().size()) == columns);
    std::vector<std::wstring> names = table.GetColumnNames();
    names.push_back(L"NotAColumn");
    for (int rows = 0; rows < 4096 && table.ReadRow(0); ++rows) {
        check(static_cast<int>(table.GetCurrentRow().size()) == columns);
        for (const std::wstring& name : names) {
            int i = 0;
            float f = 0;
            bool b = false;
            std::wstring s;
            std::vector<std::wstring> list;
            D3DXVECTOR3 p;
            table.GetInt(name, i);
            table.GetFloat(name, f);
            table.GetBool(name, b);
            if (table.GetString(name, s))
                check(s.size() < size / 4 + 1);
            table.GetStringList(name, list);
            table.GetPoint3(name, &p);
        }
    }
    return 0;
}
