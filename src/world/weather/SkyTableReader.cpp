/*
 * Turns the text of a SKY table into sky records with picture paths per time slot, without
 * touching the picture files. The parser walks the text once with a cursor, so its reads must
 * follow the line order of the file, and the first mismatch ends it. The helpers write the message
 * and return false, which the parser passes straight on. The caller's list is replaced only when
 * the whole text was read.
 */
#include "world/weather/SkyTableReader.h"

#include "world/weather/WeatherText.h"

namespace D3D_Engine {

namespace {

bool SkyFail(const WeatherTextCursor& c, const std::string& what, std::string& error) {
    error = "SKY table, " + WeatherTextError(c, what);
    return false;
}

// Reads one picture line. The exact word NULL gives an empty path, which the weather manager takes
// as nothing to load; other words are joined to the directory by WeatherFileName.
bool FileWord(WeatherTextCursor& c, const char* key, const std::wstring& dir, std::wstring& out, std::string& error) {
    std::string word;
    if (!c.WordLine(key, word))
        return SkyFail(c, std::string("expected \"") + key + "<file>\"", error);
    if (word == "NULL") {
        out.clear();
        return true;
    }
    if (!WeatherFileName(word, dir, out))
        return SkyFail(c, "the path of " + word + " is longer than 259 characters", error);
    return true;
}

}  // namespace

bool ParseSkyTable(const char* text, size_t size, const std::wstring& dir, std::vector<TSkyInfo>& out,
                   std::string& error) {
    WeatherTextCursor c(text, size);
    std::string word;
    if (!c.Word(word) || word != "SKY") {
        error = "SKY table: the first word is not SKY";
        return false;
    }
    c.SkipBlanks();
    int count = 0;
    if (!c.IntLine("SkyNum = ", count))
        return SkyFail(c, "expected \"SkyNum = <count>\"", error);
    // A count is checked against the text left before it drives a loop: with 80 characters left,
    // 11 skies are refused.
    if (count < 0 || static_cast<size_t>(count) > c.Remaining() / 8)
        return SkyFail(c, "SkyNum " + std::to_string(count) + " does not fit the file", error);
    std::vector<TSkyInfo> table;
    for (int s = 0; s < count; ++s) {
        TSkyInfo sky;
        int times = 0;
        if (!c.WordLine("Name = ", sky.name))
            return SkyFail(c, "expected \"Name = <name>\" of sky " + std::to_string(s), error);
        if (!c.IntLine("TimeNum = ", times))
            return SkyFail(c, "expected \"TimeNum = <count>\" of sky " + sky.name, error);
        if (times < 0 || static_cast<size_t>(times) > c.Remaining() / 8)
            return SkyFail(c, "TimeNum " + std::to_string(times) + " of sky " + sky.name + " does not fit the file",
                           error);
        for (int t = 0; t < times; ++t) {
            TSkyTime slot;
            if (!c.Literal("Time: "))
                return SkyFail(c, "expected \"Time:\" of sky " + sky.name, error);
            // The chain stops at the first line that fails, so error keeps the message of that
            // line.
            if (!FileWord(c, "SkyFile = ", dir, slot.skyFile, error) ||
                !FileWord(c, "CloudFile = ", dir, slot.cloudFile, error) ||
                !FileWord(c, "ReflectFile = ", dir, slot.reflectFile, error))
                return false;
            sky.times.push_back(std::move(slot));
        }
        table.push_back(std::move(sky));
    }
    out = std::move(table);
    return true;
}

}  // namespace D3D_Engine
