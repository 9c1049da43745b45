#pragma once
// The WEATHER table: named triples of one environment, one sky and one flare, given by name and
// resolved against the other three tables (first exact, case-sensitive match; -1 when none).
//
//   WEATHER
//   WeatherNum = 1
//   Name = Sunny
//   Environment = Day
//   Sky = Clear
//   Flare = Sun
#include "world/weather/WeatherTables.h"

namespace D3D_Engine {

// True with `out` replaced; false with `error` set and `out` untouched when the first word is not
// "WEATHER", a line does not match, the count is negative or does not fit, or a name is too long.
bool ParseWeatherTable(const char* text, size_t size, const std::vector<TEnvironmentInfo>& environments,
                       const std::vector<TSkyInfo>& skies, const std::vector<TFlareInfo>& flares,
                       std::vector<TWeatherInfo>& out, std::string& error);

}  // namespace D3D_Engine
