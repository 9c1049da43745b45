/*
 * Turns the text of a REGION table into region records whose weathers are indexes into a WEATHER
 * list, and supplies the one-region table used without such a text. One cursor walks the text once
 * and each read moves it on, so the reads must keep the order of the file. Weather names are
 * looked up on the way, so the WEATHER list has to be filled beforehand. The records grow in a
 * local vector that replaces the caller's only after the last region.
 */
#include "world/weather/RegionTableReader.h"

#include "world/weather/WeatherText.h"

namespace D3D_Engine {

bool ParseRegionTable(const char* text, size_t size, const std::vector<TWeatherInfo>& weathers,
                      std::vector<TRegionInfo>& out, std::string& error) {
    WeatherTextCursor c(text, size);
    const auto fail = [&](const std::string& what) {
        error = "REGION table, " + WeatherTextError(c, what);
        return false;
    };
    std::string word;
    if (!c.Word(word) || word != "REGION") {
        error = "REGION table: the first word is not REGION";
        return false;
    }
    c.SkipBlanks();
    int count = 0;
    if (!c.IntLine("RegionNum = ", count))
        return fail("expected \"RegionNum = <count>\"");
    // Every map cell names a region (its value modulo the count): a table without regions has
    // nothing to name.
    if (count < 1)
        return fail("RegionNum " + std::to_string(count) + ": a map needs at least one region");
    // Bounds the count before the loop trusts it: even the shortest name line, "Name = x", takes 8
    // characters, so with 80 characters left a count of 11 is refused.
    if (static_cast<size_t>(count) > c.Remaining() / 8)
        return fail("RegionNum " + std::to_string(count) + " does not fit the file");
    std::vector<TRegionInfo> table;
    for (int r = 0; r < count; ++r) {
        TRegionInfo region;
        int n = 0;
        if (!c.WordLine("Name = ", region.name))
            return fail("expected \"Name = <name>\" of region " + std::to_string(r));
        if (!c.IntLine("WeatherNum = ", n))
            return fail("expected \"WeatherNum = <count>\" of region " + region.name);
        if (n < 0 || static_cast<size_t>(n) > c.Remaining() / 8)
            return fail("WeatherNum " + std::to_string(n) + " of region " + region.name + " does not fit the file");
        for (int i = 0; i < n; ++i) {
            if (!c.WordLine("Weather = ", word))
                return fail("expected \"Weather = <name>\" of region " + region.name);
            // An unmatched name still takes its place as -1, so currentWeather can be 0 while slot
            // 0 holds -1.
            region.weathers.push_back(FindWeatherTableName(weathers, word));
        }
        region.currentWeather = region.weathers.empty() ? -1 : 0;
        table.push_back(std::move(region));
    }
    out = std::move(table);
    return true;
}

std::vector<TRegionInfo> DefaultRegionTable() {
    TRegionInfo region;
    region.name = "Unnamed";
    region.weathers.push_back(0);
    region.currentWeather = 0;
    return {region};
}

}  // namespace D3D_Engine
