// Feeds arbitrary text to the WEATHER table reader against one-entry tables: a refusal says why and
// leaves the table as it was; accepted indices are 0 or -1.
#include "FuzzCheck.h"
#include "world/weather/WeatherTableReader.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<D3D_Engine::TEnvironmentInfo> envs(1);
    std::vector<D3D_Engine::TSkyInfo> skies(1);
    std::vector<D3D_Engine::TFlareInfo> flares(1);
    envs[0].name = "Day";
    skies[0].name = "Clear";
    flares[0].name = "Sun";
    std::vector<D3D_Engine::TWeatherInfo> table(2);
    std::string error;
    if (!D3D_Engine::ParseWeatherTable(reinterpret_cast<const char*>(data), size, envs, skies, flares, table, error)) {
        check(!error.empty() && table.size() == 2);
        return 0;
    }
    for (const auto& w : table)
        check(w.environment >= -1 && w.environment <= 0 && w.sky >= -1 && w.sky <= 0 && w.flare >= -1 && w.flare <= 0);
    return 0;
}
