// Feeds arbitrary text to the REGION table reader against a two-weather table: a refusal says why
// and leaves the table as it was; an accepted region's slot and indices are in range.
#include "FuzzCheck.h"
#include "world/weather/RegionTableReader.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<D3D_Engine::TWeatherInfo> weathers(2);
    weathers[0].name = "Sunny";
    weathers[1].name = "Rainy";
    std::vector<D3D_Engine::TRegionInfo> table(3);
    std::string error;
    if (!D3D_Engine::ParseRegionTable(reinterpret_cast<const char*>(data), size, weathers, table, error)) {
        check(!error.empty() && table.size() == 3);
        return 0;
    }
    check(!table.empty());
    for (const auto& r : table) {
        check(r.currentWeather == (r.weathers.empty() ? -1 : 0));
        for (int w : r.weathers)
            check(w >= -1 && w <= 1);
    }
    return 0;
}
