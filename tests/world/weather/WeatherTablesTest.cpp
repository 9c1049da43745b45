// The five weather table readers: layouts that parse, the environment block rules (absent
// sections, section order, the PRT pairs), name resolution, and files that are refused.
#include "world/weather/EnvironmentTableReader.h"
#include "world/weather/FlareTableReader.h"
#include "world/weather/RegionTableReader.h"
#include "world/weather/SkyTableReader.h"
#include "world/weather/WeatherTableReader.h"

#include <gtest/gtest.h>

namespace {

using namespace D3D_Engine;

// These tests feed small table texts to the five weather readers and check the filled records, the
// error text and what happens to the output vector. Most build a text in memory, parse it with a
// pointer and a length, and compare fields, so no file is touched. The environment, sky and flare
// tables come before the weather table, which turns their names into indices, and the region table
// does the same with weather names. Sky, flare and region texts are refused as a whole, leaving
// the caller's vector alone, while a damaged environment costs just its own remaining blocks. The
// last test covers the choice and weighting of two time slots for a time of day.
bool Env(const std::string& text, std::vector<TEnvironmentInfo>& out, std::string& error) {
    return ParseEnvironmentTable(text.data(), text.size(), out, error);
}

// The text mixes CRLF and LF line ends, has a blank line between entries and spells one file in
// capitals, so a single successful parse covers all of these. The second sky has no time slots,
// which is allowed.
const std::string kSky = "SKY\r\nSkyNum = 2\r\nName = Clear\r\nTimeNum = 2\r\n"
                         "Time:\r\nSkyFile = Day.TGA\r\nCloudFile = NULL\r\nReflectFile = Ref.tga\r\n"
                         "Time:\r\nSkyFile = NULL\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n"
                         "\r\nName = Empty\nTimeNum = 0\n";

// The directory and the file name are joined with a slash and the whole path is lower-cased:
// "maps/One" and "Day.TGA" give "maps/one/day.tga". The word NULL stands for no picture and
// becomes an empty path without the directory in front.
TEST(SkyTable, ReadsSlotsWithLowerCasedJoinedFiles) {
    std::vector<TSkyInfo> skies;
    std::string error;
    ASSERT_TRUE(ParseSkyTable(kSky.data(), kSky.size(), L"maps/One", skies, error)) << error;
    ASSERT_EQ(skies.size(), 2u);
    EXPECT_EQ(skies[0].name, "Clear");
    ASSERT_EQ(skies[0].times.size(), 2u);
    EXPECT_EQ(skies[0].times[0].skyFile, L"maps/one/day.tga");
    EXPECT_TRUE(skies[0].times[0].cloudFile.empty());
    EXPECT_EQ(skies[0].times[0].reflectFile, L"maps/one/ref.tga");
    EXPECT_TRUE(skies[0].times[1].skyFile.empty());
    EXPECT_EQ(skies[0].times[1].cloudFile, L"maps/one/clouds.tga");
    EXPECT_EQ(skies[1].name, "Empty");
    EXPECT_TRUE(skies[1].times.empty());
    // Parsing chooses no time of day. The time and the first slot index hold -1 until something
    // sets them, so a fresh sky can't be mistaken for one standing at time 0 in slot 0.
    EXPECT_EQ(skies[0].time, -1.0f);
    EXPECT_EQ(skies[0].slot[0], -1);
}

TEST(WeatherTables, RefusedFilesSayWhyAndKeepTheTable) {
    // Used as a sky name below: a word of 300 letters is refused with an error naming its key, not
    // cut short.
    const std::string longName(300, 'a');
    const struct {
        const char* what;
        std::string text;
        // A fragment the message must contain, usually the key where reading stopped. The two big
        // counts fail differently: 2000000000 fits a 32-bit int but is more than the text can
        // hold, so it "does not fit", while 99999999999 overflows the number itself and the error
        // names SkyNum.
        std::string error;
    } cases[] = {
        {"first word", "SKYS\nSkyNum = 0\n", "first word"},
        {"blank around =", "SKY\nSkyNum= 1\n", "SkyNum"},
        {"negative count", "SKY\nSkyNum = -1\n", "does not fit"},
        {"huge count", "SKY\nSkyNum = 2000000000\nName = a\n", "does not fit"},
        {"truncated slot", "SKY\nSkyNum = 1\nName = a\nTimeNum = 1\nTime:\nSkyFile = x\n", "CloudFile"},
        {"long word", "SKY\nSkyNum = 1\nName = " + longName + "\nTimeNum = 0\n", "Name"},
        {"number overflow", "SKY\nSkyNum = 99999999999\n", "SkyNum"},
    };
    for (const auto& c : cases) {
        // Three default entries stand in for a table loaded earlier. The size check at the end of
        // the loop shows that a refused text neither clears nor shortens it.
        std::vector<TSkyInfo> skies(3);
        std::string error;
        EXPECT_FALSE(ParseSkyTable(c.text.data(), c.text.size(), L"", skies, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(skies.size(), 3u) << c.what;
    }
    // A path that the directory makes too long.
    const std::string text = "SKY\nSkyNum = 1\nName = a\nTimeNum = 1\nTime:\nSkyFile = " + std::string(200, 'b') +
                             "\nCloudFile = NULL\nReflectFile = NULL\n";
    std::vector<TSkyInfo> skies;
    std::string error;
    // Directory and file are each acceptable in length, but joined they come to 100 + 1 + 200 =
    // 301 characters. The length is therefore checked after joining, and the message quotes the
    // limit of 259.
    EXPECT_FALSE(ParseSkyTable(text.data(), text.size(), std::wstring(100, L'd'), skies, error));
    EXPECT_NE(error.find("259"), std::string::npos) << error;
}

// The first slot has Frontground = 0 and so ends right there, with no OccultationSize line. The
// second announces two ghosts, so the occlusion size and then two groups of File, Size, Mode and
// Length must follow.
TEST(FlareTable, ReadsBackgroundsGhostsAndModes) {
    const std::string text = "FLARE\nFlareNum = 1\nName = Sun\nTimeNum = 2\n"
                             "Time:\nBackground:\nFile = NULL\nSize = 0.2,1\nMode = SCREEN\nFrontground = 0\n"
                             "Time:\nBackground:\nFile = Sun.TGA\nSize = 0.3,0.5\nMode = ADD\nFrontground = 2\n"
                             "OccultationSize = 0.05,1\n"
                             "File = G1.tga\nSize = 0.1,1\nMode = SCREEN\nLength = 0.5\n"
                             "File = g2.tga\nSize = 0.2,2\nMode = WEIRD\nLength = 1\n";
    std::vector<TFlareInfo> flares;
    std::string error;
    ASSERT_TRUE(ParseFlareTable(text.data(), text.size(), L"d", flares, error)) << error;
    ASSERT_EQ(flares.size(), 1u);
    ASSERT_EQ(flares[0].times.size(), 2u);
    const TFlareTime& a = flares[0].times[0];
    EXPECT_TRUE(a.backgroundFile.empty());
    EXPECT_EQ(a.backgroundMode, FLARE_MODE_SCREEN);
    EXPECT_TRUE(a.elements.empty());
    // With no ghosts there is no size line to read, and the field keeps its zero.
    EXPECT_EQ(a.occultationSize[0], 0.0f);
    const TFlareTime& b = flares[0].times[1];
    EXPECT_EQ(b.backgroundFile, L"d/sun.tga");
    // The text says ADD here and WEIRD for the second ghost. Both come out as FLARE_MODE_NORMAL,
    // so an unknown mode word is not an error.
    EXPECT_EQ(b.backgroundMode, FLARE_MODE_NORMAL);
    EXPECT_FLOAT_EQ(b.backgroundSize[1], 0.5f);
    EXPECT_FLOAT_EQ(b.occultationSize[0], 0.05f);
    ASSERT_EQ(b.elements.size(), 2u);
    EXPECT_EQ(b.elements[0].file, L"d/g1.tga");
    EXPECT_EQ(b.elements[0].mode, FLARE_MODE_SCREEN);
    EXPECT_FLOAT_EQ(b.elements[0].length, 0.5f);
    EXPECT_EQ(b.elements[1].mode, FLARE_MODE_NORMAL);
    EXPECT_FLOAT_EQ(b.elements[1].size[1], 2.0f);

    // A slot that declares ghosts must give the occlusion size first.
    const std::string bad = "FLARE\nFlareNum = 1\nName = Sun\nTimeNum = 1\nTime:\nBackground:\nFile = null\n"
                            "Size = 0,0\nMode = NORMAL\nFrontground = 1\nFile = g.tga\n";
    EXPECT_FALSE(ParseFlareTable(bad.data(), bad.size(), L"", flares, error));
    EXPECT_NE(error.find("OccultationSize"), std::string::npos) << error;
    // The vector still holds the flare from the first, successful parse: the refused text has not
    // replaced it.
    EXPECT_EQ(flares.size(), 1u);
}

// Names become indices into the tables passed in. A name that isn't found gives -1 and the parse
// still succeeds, so users of these indices have to expect -1.
TEST(WeatherAndRegionTables, ResolveNamesExactlyAndMarkMissesWithMinusOne) {
    std::vector<TEnvironmentInfo> envs(2);
    envs[0].name = "Day";
    envs[1].name = "Night";
    std::vector<TSkyInfo> skies(1);
    skies[0].name = "Clear";
    std::vector<TFlareInfo> flares(1);
    flares[0].name = "Sun";
    const std::string text = "WEATHER\nWeatherNum = 2\n"
                             "Name = Sunny\nEnvironment = Night\nSky = Clear\nFlare = Sun\n"
                             "Name = Odd\nEnvironment = day\nSky = Cloudy\nFlare = Sun\n";
    std::vector<TWeatherInfo> weathers;
    std::string error;
    ASSERT_TRUE(ParseWeatherTable(text.data(), text.size(), envs, skies, flares, weathers, error)) << error;
    ASSERT_EQ(weathers.size(), 2u);
    // "Night" is the second entry of the environment vector, hence index 1. The indices hold just
    // as long as the order of that vector does.
    EXPECT_EQ(weathers[0].environment, 1);
    EXPECT_EQ(weathers[0].sky, 0);
    EXPECT_EQ(weathers[0].flare, 0);
    EXPECT_EQ(weathers[1].environment, -1);  // case-sensitive
    EXPECT_EQ(weathers[1].sky, -1);

    const std::string regions = "REGION\nRegionNum = 2\nName = Valley\nWeatherNum = 2\nWeather = Odd\n"
                                "Weather = Storm\nName = Bare\nWeatherNum = 0\n";
    std::vector<TRegionInfo> out;
    ASSERT_TRUE(ParseRegionTable(regions.data(), regions.size(), weathers, out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    // "Odd" is weather 1 and "Storm" is unknown. The miss keeps its place as -1 instead of being
    // dropped, so positions in the list match the lines of the file.
    EXPECT_EQ(out[0].weathers, (std::vector<int>{1, -1}));
    // A region with weathers starts on position 0 of its own list, which here is weather 1. It is
    // a position in that list, not a weather index; the region without weathers gets -1.
    EXPECT_EQ(out[0].currentWeather, 0);
    EXPECT_TRUE(out[1].weathers.empty());
    EXPECT_EQ(out[1].currentWeather, -1);

    for (const std::string bad :
         {"REGION\nRegionNum = 1\nName = Valley\nWeatherNum = 1\nWeathers = Odd\n", "REGION\nRegionNum = 0\n"}) {
        EXPECT_FALSE(ParseRegionTable(bad.data(), bad.size(), weathers, out, error)) << bad;
        EXPECT_EQ(out.size(), 2u);
    }
    // The message is left over from the last text in the loop, the one with RegionNum = 0. Adding
    // another bad text after it, or swapping the two, would break this check.
    EXPECT_NE(error.find("at least one region"), std::string::npos) << error;
    // The fallback for when no region table is read: one region whose single weather is index 0.
    const std::vector<TRegionInfo> def = DefaultRegionTable();
    ASSERT_EQ(def.size(), 1u);
    EXPECT_EQ(def[0].name, "Unnamed");
    EXPECT_EQ(def[0].weathers, std::vector<int>{0});
}

TEST(EnvironmentTable, AbsentSectionsTakeTheirOwnValues) {
    const std::string text = "ENVIRONMENT\nEnvironmentNum = 1\nName = Lake\nTimeNum = 1\nTime:\nWater:\n"
                             "Color = 0.1,0.2,0.3\nOpacity = 0.4\nDeep = 2\nRefStr = 0.6\nHeight = 12\n";
    std::vector<TEnvironmentInfo> envs;
    std::string error;
    ASSERT_TRUE(Env(text, envs, error)) << error;
    ASSERT_EQ(envs.size(), 1u);
    ASSERT_EQ(envs[0].blocks.size(), 1u);
    // Water is the only section in this block. The values checked after the water colour, opacity
    // and height are therefore what the reader fills in for sections that are missing.
    const TEnvironmentData& d = envs[0].blocks[0];
    EXPECT_FLOAT_EQ(d.WaterColor[2], 0.3f);
    EXPECT_FLOAT_EQ(d.WaterOpacity, 0.4f);
    EXPECT_FLOAT_EQ(d.WaterHeight, 12.0f);
    // Absent-section values where they differ from the record default.
    EXPECT_EQ(d.AmbientColor[0], 0.0f);
    EXPECT_EQ(d.GlowStrength, 0.0f);
    EXPECT_EQ(d.LightPosition[2], 0.0f);
    EXPECT_EQ(d.HDRStrength[1], 0.0f);
    EXPECT_EQ(d.WaterAmbientStr, 0.0f);
    EXPECT_EQ(d.WaterSpecularStr, 1.0f);
    EXPECT_EQ(d.AtmosphereRange[1], 0.0f);
    EXPECT_EQ(d.SnowAngleFalloff, 0.0f);
    EXPECT_EQ(d.FogRange[1], 100.0f);
    EXPECT_EQ(d.DOFRange[0], 50.0f);
    EXPECT_EQ(d.PRTSunScale[0], 1.0f);
    EXPECT_EQ(d.PRTSunScale[1], 1.0f);
}

TEST(EnvironmentTable, SectionsAreReadInTheFixedOrderOnly) {
    // Glow before Radiosity: Glow is taken, the later Radiosity line is never recognised and the
    // rest of the block is left at absent values; the block still ends on the next Time: line.
    const std::string text = "ENVIRONMENT\nEnvironmentNum = 1\nName = A\nTimeNum = 2\n"
                             "Time:\nFog:\nColor = 1,0,0\nRange = 5,50\nGlow:\nStrength = 0.7\n"
                             "Radiosity:\nStrength = 0.9\nPRT:\nPRTAmbientScale = 2\nPRTSunScale = 3\n"
                             "PRTAmbientContrast = 4\nPRTSunContrast = 5\n"
                             "Time:\nPRT:\nPRTAmbientScale = 2\nPRTSunScale = 3\nPRTAmbientContrast = 4\n"
                             "PRTSunContrast = 5\nPRTGrass:\nPRTAmbientScale = 6\nPRTSunScale = 7\n"
                             "PRTAmbientContrast = 8\nPRTSunContrast = 9\n";
    std::vector<TEnvironmentInfo> envs;
    std::string error;
    ASSERT_TRUE(Env(text, envs, error)) << error;
    // The lines passed over in the first block neither fail the parse nor count as a block, so the
    // second Time: line is still found.
    ASSERT_EQ(envs[0].blocks.size(), 2u);
    const TEnvironmentData& a = envs[0].blocks[0];
    EXPECT_FLOAT_EQ(a.FogColor[0], 1.0f);
    EXPECT_FLOAT_EQ(a.FogRange[1], 50.0f);
    EXPECT_FLOAT_EQ(a.GlowStrength, 0.7f);
    // The text gives 0.9, but this line stands after Glow, where Radiosity is no longer looked
    // for. The value for a missing section stays.
    EXPECT_EQ(a.RadiosityStrength, 0.0f);
    EXPECT_EQ(a.PRTAmbientScale[0], 1.0f);  // never reached
    const TEnvironmentData& b = envs[0].blocks[1];
    EXPECT_EQ(b.PRTAmbientScale[0], 2.0f);
    // Index 0 is the terrain's value from PRT and index 1 the grass value from PRTGrass. Both
    // sections use the same key names, so the section header alone decides which index is filled.
    EXPECT_EQ(b.PRTAmbientScale[1], 6.0f);
    EXPECT_EQ(b.PRTSunContrast[0], 5.0f);
    EXPECT_EQ(b.PRTSunContrast[1], 9.0f);
    // The block before set its fog range to end at 50. Seeing 100 here shows that a block starts
    // from the absent-section values and inherits nothing from the previous one.
    EXPECT_EQ(b.FogRange[1], 100.0f);
}

TEST(EnvironmentTable, GrassCopiesTerrainPRTAndBlocksStopAtTimeNum) {
    const std::string text = "ENVIRONMENT\nEnvironmentNum = 2\nName = A\nTimeNum = 1\n"
                             "Time:\nPRT:\nPRTAmbientScale = 2\nPRTSunScale = 3\nPRTAmbientContrast = 4\n"
                             "PRTSunContrast = 5\n"
                             "Name = B\nTimeNum = 0\n";
    std::vector<TEnvironmentInfo> envs;
    std::string error;
    ASSERT_TRUE(Env(text, envs, error)) << error;
    ASSERT_EQ(envs.size(), 2u);
    // There is no PRTGrass section, so index 1 takes the terrain's 3 and not the 1 that it has
    // when both sections are missing.
    EXPECT_EQ(envs[0].blocks[0].PRTSunScale[1], 3.0f);
    EXPECT_EQ(envs[1].name, "B");
    EXPECT_TRUE(envs[1].blocks.empty());

    // End of text ends an environment that promised more blocks.
    std::vector<TEnvironmentInfo> more;
    // An unknown line before the first Time: is passed over. The single Time: line, though nothing
    // follows it, counts as one complete block out of the five announced.
    ASSERT_TRUE(Env("ENVIRONMENT\nEnvironmentNum = 1\nName = A\nTimeNum = 5\nskipped line\nTime:\n", more, error));
    EXPECT_EQ(more[0].blocks.size(), 1u);
    // Running out of text is a normal end, unlike damage within a block, so nothing is reported.
    EXPECT_TRUE(error.empty()) << error;
}

// A damaged environment ends where the damage is, keeping the blocks read before it, and the
// reader goes on with the next environment; the error names each environment so ended.
TEST(EnvironmentTable, ADamagedEnvironmentDropsItselfOnly) {
    const std::string good = "Time:\nGlow:\nStrength = 0.5\n";
    const struct {
        const char* what;
        std::string damaged;  // environment B, between two sound ones
        // Blocks of B that were finished before the damage. In the first case the sound Glow block
        // stays and the broken Fog block is dropped, giving 1; in the others nothing was complete
        // yet. With "TimeNum = two" even the sound block after it is skipped, since no valid count
        // precedes it.
        size_t blocksKept;
        // A misspelt first key is reported by its section, "Fog:", while a bad value or a missing
        // later key is reported by the key itself.
        const char* error;
    } cases[] = {
        {"misspelt key", "Name = B\nTimeNum = 2\n" + good + "Time:\nFog:\nColour = 1,1,1\nRange = 5,50\n", 1, "Fog:"},
        {"bad number", "Name = B\nTimeNum = 1\nTime:\nFog:\nColor = 1,nan,1\nRange = 5,50\n", 0, "Color"},
        {"cut before the next name", "Name = B\nTimeNum = 1\nTime:\nFog:\nColor = 1,1,1\n", 0, "Range"},
        {"bad block count", "Name = B\nTimeNum = two\n" + good, 0, "TimeNum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "ENVIRONMENT\nEnvironmentNum = 3\nName = A\nTimeNum = 1\n" + good + c.damaged +
                                 "Name = C\nTimeNum = 1\nTime:\nGlow:\nStrength = 0.25\n";
        std::vector<TEnvironmentInfo> envs;
        std::string error;
        // Success and a filled error go together here: for environments the error is a report
        // about dropped parts, not a sign that the call failed.
        ASSERT_TRUE(Env(text, envs, error)) << error;
        ASSERT_EQ(envs.size(), 3u);
        EXPECT_EQ(envs[0].name, "A");
        ASSERT_EQ(envs[0].blocks.size(), 1u);
        EXPECT_FLOAT_EQ(envs[0].blocks[0].GlowStrength, 0.5f);
        EXPECT_EQ(envs[1].name, "B");
        EXPECT_EQ(envs[1].blocks.size(), c.blocksKept);
        // Finding C proves that the reader picks up at the next Name line. In the "cut" case that
        // very line stands where Range was expected, so it must not be swallowed by the failed
        // read.
        EXPECT_EQ(envs[2].name, "C");
        ASSERT_EQ(envs[2].blocks.size(), 1u);
        EXPECT_FLOAT_EQ(envs[2].blocks[0].GlowStrength, 0.25f);
        EXPECT_NE(error.find("environment B ends there"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("line "), std::string::npos) << error;
        EXPECT_EQ(error.find("environment A"), std::string::npos) << error;
        EXPECT_EQ(error.find("environment C"), std::string::npos) << error;
    }
}

TEST(TimeSlots, PairAndWeightsFollowTheTimeOfDay) {
    const struct {
        float t;
        int n;
        // When the position falls exactly on a slot, both indices name it: 0.5 x 2 = 1 gives 1 and
        // 1 with weight 1. At t = 1 the day has come round, so slot 0 is expected and not the
        // index n.
        int first, second;
        float w0;
    } cases[] = {
        {0.5f, 3, 1, 2, 0.5f}, {0.9f, 3, 2, 0, 0.3f}, {1.0f, 3, 0, 0, 1.0f},
        {0.0f, 3, 0, 0, 1.0f}, {0.5f, 2, 1, 1, 1.0f}, {0.25f, 1, 0, 0, 0.75f},
    };
    for (const auto& c : cases) {
        TimeSlotPair p;
        ASSERT_TRUE(ComputeTimeSlots(c.t, c.n, p)) << c.t;
        EXPECT_EQ(p.first, c.first) << c.t << " of " << c.n;
        EXPECT_EQ(p.second, c.second) << c.t << " of " << c.n;
        // A tolerance is needed because 0.9 has no exact float form and the fraction of 2.7 comes
        // out slightly off.
        EXPECT_NEAR(p.FirstWeight(), c.w0, 1e-5f) << c.t << " of " << c.n;
    }
    TimeSlotPair p;
    // Times outside 0 to 1 and an empty slot list are refused, not clamped or wrapped.
    EXPECT_FALSE(ComputeTimeSlots(-0.1f, 3, p));
    EXPECT_FALSE(ComputeTimeSlots(1.1f, 3, p));
    EXPECT_FALSE(ComputeTimeSlots(0.5f, 0, p));
}

}  // namespace
