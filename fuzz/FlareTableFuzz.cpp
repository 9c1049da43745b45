// Feeds arbitrary text to the FLARE table reader: a refusal says why and leaves the table as it
// was; an accepted table's modes are NORMAL or SCREEN.
#include "FuzzCheck.h"
#include "world/weather/FlareTableReader.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<D3D_Engine::TFlareInfo> table(1);
    std::string error;
    if (!D3D_Engine::ParseFlareTable(reinterpret_cast<const char*>(data), size, L"dir", table, error)) {
        check(!error.empty() && table.size() == 1);
        return 0;
    }
    for (const auto& flare : table)
        for (const auto& slot : flare.times) {
            check(slot.backgroundMode == 0 || slot.backgroundMode == 4);
            for (const auto& e : slot.elements)
                check(e.mode == 0 || e.mode == 4);
        }
    return 0;
}
