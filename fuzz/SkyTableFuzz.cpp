// Feeds arbitrary text to the SKY table reader: a refusal says why and leaves the table as it was;
// an accepted table has every file name within the path limit.
#include "FuzzCheck.h"
#include "world/weather/SkyTableReader.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<D3D_Engine::TSkyInfo> table(1);
    std::string error;
    if (!D3D_Engine::ParseSkyTable(reinterpret_cast<const char*>(data), size, L"dir", table, error)) {
        check(!error.empty() && table.size() == 1);
        return 0;
    }
    for (const auto& sky : table)
        for (const auto& slot : sky.times)
            check(slot.skyFile.size() <= 259 && slot.cloudFile.size() <= 259);
    return 0;
}
