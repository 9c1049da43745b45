/*
 * Turns the text of a weather table into records that refer to environments, skies and flares by
 * index. One cursor walks the text from the heading through the count to the records, and each
 * successful line read leaves it at the start of the next line. The three referenced tables must
 * already be filled, since names are looked up as each record is read.
 */
#include "world/weather/WeatherTableReader.h"

#include "world/weather/WeatherText.h"

namespace D3D_Engine {

bool ParseWeatherTable(const char* text, size_t size, const std::vector<TEnvironmentInfo>& environments,
                       const std::vector<TSkyInfo>& skies, const std::vector<TFlareInfo>& flares,
                       std::vector<TWeatherInfo>& out, std::string& error) {
    WeatherTextCursor c(text, size);
    const auto fail = [&](const std::string& what) {
        error = "WEATHER table, " + WeatherTextError(c, what);
        return false;
    };
    std::string word;
    if (!c.Word(word) || word != "WEATHER") {
        error = "WEATHER table: the first word is not WEATHER";
        return false;
    }
    c.SkipBlanks();
    int count = 0;
    if (!c.IntLine("WeatherNum = ", count))
        return fail("expected \"WeatherNum = <count>\"");
    // Dividing the remaining size avoids overflow in a multiplication: with 80 bytes left, a count
    // above 10 is refused before the loop starts.
    if (count < 0 || static_cast<size_t>(count) > c.Remaining() / 8)
        return fail("WeatherNum " + std::to_string(count) + " does not fit the file");
    std::vector<TWeatherInfo> table;
    for (int w = 0; w < count; ++w) {
        TWeatherInfo weather;
        std::string env, sky, flare;
        if (!c.WordLine("Name = ", weather.name))
            return fail("expected \"Name = <name>\" of weather " + std::to_string(w));
        if (!c.WordLine("Environment = ", env) || !c.WordLine("Sky = ", sky) || !c.WordLine("Flare = ", flare))
            return fail("expected the Environment, Sky and Flare lines of weather " + weather.name);
        // A name without a match is stored as -1 and parsing goes on, so users of the record must
        // check each index.
        weather.environment = FindWeatherTableName(environments, env);
        weather.sky = FindWeatherTableName(skies, sky);
        weather.flare = FindWeatherTableName(flares, flare);
        table.push_back(std::move(weather));
    }
    out = std::move(table);
    return true;
}

}  // namespace D3D_Engine
