#pragma once
// The REGION table: named map regions, each with the weathers it may show (by WEATHER name, -1
// where a name matched nothing). A region's current weather slot is 0 when it lists any weather,
// else -1.
//
//   REGION
//   RegionNum = 1
//   Name = Valley
//   WeatherNum = 2
//   Weather = Sunny
//   Weather = Rain
#include "world/weather/WeatherTables.h"

namespace D3D_Engine {

// True with `out` replaced; false with `error` set and `out` untouched when the first word is not
// "REGION", a line does not match, there are no regions, a count is negative or does not fit, or a
// name is too long.
bool ParseRegionTable(const char* text, size_t size, const std::vector<TWeatherInfo>& weathers,
                      std::vector<TRegionInfo>& out, std::string& error);

// The table of a missing or refused file: one region "Unnamed" with weather 0.
std::vector<TRegionInfo> DefaultRegionTable();

}  // namespace D3D_Engine
