/*
 * Reads a FLARE table strictly in sequence into nested records: flares, their time slots and the
 * ghost sprites of each slot. ParseFlareTable drives one cursor through the text, while the
 * helpers File and Size each consume one line and set the error text themselves. There is no
 * recovery: the first line that does not match ends the parse. Records are built in locals and
 * moved outward level by level, so the caller's vector changes only on success.
 */
#include "world/weather/FlareTableReader.h"

#include "world/weather/WeatherText.h"

namespace D3D_Engine {

namespace {

// Always returns false so that callers can write `return Fail(...)`. Call it while the cursor
// still stands where the reading failed, as it is passed on to WeatherTextError.
bool Fail(const WeatherTextCursor& c, const std::string& what, std::string& error) {
    error = "FLARE table, " + WeatherTextError(c, what);
    return false;
}

int Mode(const std::string& word) {
    return word == "SCREEN" ? FLARE_MODE_SCREEN : FLARE_MODE_NORMAL;
}

// "File = x", lower-cased first; "null" means none when `nullable`.
bool File(WeatherTextCursor& c, const std::wstring& dir, bool nullable, std::wstring& out, std::string& error) {
    std::string word;
    if (!c.WordLine("File = ", word))
        return Fail(c, "expected \"File = <file>\"", error);
    // Only A to Z are changed, byte by byte. Lower-casing before the test below makes "NULL" and
    // "Null" count as "null" too.
    for (char& ch : word)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    // With `nullable` false, as for the ghosts, "null" is taken as an ordinary file name.
    if (nullable && word == "null") {
        out.clear();
        return true;
    }
    if (!WeatherFileName(word, dir, out))
        return Fail(c, "the path of " + word + " is longer than 259 characters", error);
    return true;
}

// The array reference fixes the target at two floats at compile time, matching the count given to
// Floats.
bool Size(WeatherTextCursor& c, const char* key, float (&out)[2], std::string& error) {
    if (!c.Floats(key, out, 2))
        return Fail(c, std::string("expected \"") + key + "<w>,<h>\"", error);
    return true;
}

}  // namespace

bool ParseFlareTable(const char* text, size_t size, const std::wstring& dir, std::vector<TFlareInfo>& out,
                     std::string& error) {
    WeatherTextCursor c(text, size);
    std::string word;
    if (!c.Word(word) || word != "FLARE") {
        error = "FLARE table: the first word is not FLARE";
        return false;
    }
    c.SkipBlanks();
    int count = 0;
    if (!c.IntLine("FlareNum = ", count))
        return Fail(c, "expected \"FlareNum = <count>\"", error);
    // The sign test guards the cast, and the limit stops an absurd count before the loop: 400
    // bytes left allow at most 50. TimeNum and Frontground below follow the same rule with the
    // bytes left at their point.
    if (count < 0 || static_cast<size_t>(count) > c.Remaining() / 8)
        return Fail(c, "FlareNum " + std::to_string(count) + " does not fit the file", error);
    std::vector<TFlareInfo> table;
    for (int s = 0; s < count; ++s) {
        TFlareInfo flare;
        int times = 0;
        if (!c.WordLine("Name = ", flare.name))
            return Fail(c, "expected \"Name = <name>\" of flare " + std::to_string(s), error);
        if (!c.IntLine("TimeNum = ", times))
            return Fail(c, "expected \"TimeNum = <count>\" of flare " + flare.name, error);
        if (times < 0 || static_cast<size_t>(times) > c.Remaining() / 8)
            return Fail(c, "TimeNum " + std::to_string(times) + " of flare " + flare.name + " does not fit the file",
                        error);
        for (int t = 0; t < times; ++t) {
            TFlareTime slot;
            if (!c.Literal("Time: ") || !c.Literal("Background: "))
                return Fail(c, "expected \"Time:\" and \"Background:\" of flare " + flare.name, error);
            // File must consume its line before Size reads the next one, which the left-to-right
            // `||` ensures. Whichever fails has set `error`, so a plain return is enough.
            if (!File(c, dir, true, slot.backgroundFile, error) || !Size(c, "Size = ", slot.backgroundSize, error))
                return false;
            if (!c.WordLine("Mode = ", word))
                return Fail(c, "expected \"Mode = <mode>\"", error);
            slot.backgroundMode = Mode(word);
            int ghosts = 0;
            if (!c.IntLine("Frontground = ", ghosts))
                return Fail(c, "expected \"Frontground = <count>\"", error);
            if (ghosts < 0 || static_cast<size_t>(ghosts) > c.Remaining() / 8)
                return Fail(c, "Frontground " + std::to_string(ghosts) + " does not fit the file", error);
            // The occlusion size line is expected only when ghosts follow. With "Frontground = 0"
            // it is not read, and slot.occultationSize keeps its initial value.
            if (ghosts > 0 && !Size(c, "OccultationSize = ", slot.occultationSize, error))
                return false;
            for (int g = 0; g < ghosts; ++g) {
                TFlareElement element;
                if (!File(c, dir, false, element.file, error) || !Size(c, "Size = ", element.size, error))
                    return false;
                if (!c.WordLine("Mode = ", word))
                    return Fail(c, "expected \"Mode = <mode>\"", error);
                element.mode = Mode(word);
                if (!c.Floats("Length = ", &element.length, 1))
                    return Fail(c, "expected \"Length = <length>\"", error);
                slot.elements.push_back(std::move(element));
            }
            flare.times.push_back(std::move(slot));
        }
        table.push_back(std::move(flare));
    }
    out = std::move(table);
    return true;
}

}  // namespace D3D_Engine
