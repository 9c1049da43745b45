/*
 * Builds five text tables that refer to one another by name, so that they can be loaded together
 * as one map: a region lists weathers, and a weather picks an environment, a sky and a flare. A
 * name changed in one table must be changed in those that refer to it. Within a table, the counts
 * written ahead of the entries must match the entries that follow, and lines end in CRLF.
 */
#pragma once
// Small weather tables of a sample map (SKY, ENVIRONMENT, FLARE, WEATHER, REGION), for tests, the
// fuzz seeds and the sky demo: a clear day with a sun flare and a rainy one, two regions.
#include <string>

namespace testsupport {

// TimeNum counts the `Time:` blocks under a name: Clear has two, day and dusk, and Overcast one.
// NULL stands where a file is left out, as for Overcast's clouds.
inline std::string SampleSkyTable() {
    return "SKY\r\nSkyNum = 2\r\n"
           "Name = Clear\r\nTimeNum = 2\r\n"
           "Time:\r\nSkyFile = sky_day.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n"
           "Time:\r\nSkyFile = sky_dusk.tga\r\nCloudFile = clouds.tga\r\nReflectFile = NULL\r\n"
           "Name = Overcast\r\nTimeNum = 1\r\n"
           "Time:\r\nSkyFile = sky_grey.tga\r\nCloudFile = NULL\r\nReflectFile = NULL\r\n";
}

// The blocks differ in which sections they carry: only Day's first time has Ambient, HDR, Glow and
// Speed, and only Rain has SkyColor and Rain, so a reader meets both present and absent sections.
inline std::string SampleEnvironmentTable() {
    return "ENVIRONMENT\r\nEnvironmentNum = 2\r\n"
           "Name = Day\r\nTimeNum = 2\r\n"
           "Time:\r\nFog:\r\nColor = 0.6,0.7,0.8\r\nRange = 200,900\r\n"
           "Background:\r\nColor = 0.5,0.6,0.9\r\n"
           "Ambient:\r\nColor = 0.4,0.4,0.4\r\nStrength = 1\r\n"
           "Light:\r\nColor = 1,0.95,0.9\r\nStrength = 1.2\r\nPosition = 0,400,300\r\n"
           "HDR:\r\nStrength = 0.2,0.6\r\nGlow:\r\nStrength = 0.5\r\n"
           "Water:\r\nColor = 0.1,0.3,0.4\r\nOpacity = 0.8\r\nDeep = 3\r\nRefStr = 0.5\r\nHeight = 4\r\n"
           "Speed:\r\nWaterSpeed = 2\r\nCloudSpeed = 3\r\nGrassSpeed = 1\r\n"
           "Time:\r\nFog:\r\nColor = 0.8,0.5,0.4\r\nRange = 150,700\r\n"
           "Background:\r\nColor = 0.9,0.5,0.3\r\n"
           "Light:\r\nColor = 1,0.6,0.4\r\nStrength = 0.8\r\nPosition = 0,400,100\r\n"
           "Water:\r\nColor = 0.3,0.2,0.2\r\nOpacity = 0.8\r\nDeep = 3\r\nRefStr = 0.5\r\nHeight = 4\r\n"
           "Name = Rain\r\nTimeNum = 1\r\n"
           "Time:\r\nFog:\r\nColor = 0.35,0.35,0.4\r\nRange = 50,400\r\n"
           "Background:\r\nColor = 0.3,0.3,0.35\r\n"
           "Light:\r\nColor = 0.6,0.6,0.7\r\nStrength = 0.6\r\nPosition = 0,400,300\r\n"
           "Water:\r\nColor = 0.2,0.25,0.3\r\nOpacity = 0.9\r\nDeep = 2\r\nRefStr = 0.3\r\nHeight = 4\r\n"
           "SkyColor:\r\nColor = 0.6,0.6,0.65\r\n"
           "Rain:\r\nTerrainRainStr = 0.5\r\nWeatherRainStr = 0.8\r\n";
}

// One background followed by the two images that `Frontground = 2` announces, with a different
// Mode and Length each.
inline std::string SampleFlareTable() {
    return "FLARE\r\nFlareNum = 1\r\n"
           "Name = Sun\r\nTimeNum = 1\r\n"
           "Time:\r\nBackground:\r\nFile = sun.tga\r\nSize = 0.25,1\r\nMode = SCREEN\r\nFrontground = 2\r\n"
           "OccultationSize = 0.05,1\r\n"
           "File = ghost.tga\r\nSize = 0.1,1\r\nMode = SCREEN\r\nLength = 0.8\r\n"
           "File = ghost.tga\r\nSize = 0.05,1\r\nMode = NORMAL\r\nLength = 1.2\r\n";
}

// Rainy names the flare None, which has no entry in the flare table: the case of a weather without
// a flare.
inline std::string SampleWeatherTable() {
    return "WEATHER\r\nWeatherNum = 2\r\n"
           "Name = Sunny\r\nEnvironment = Day\r\nSky = Clear\r\nFlare = Sun\r\n"
           "Name = Rainy\r\nEnvironment = Rain\r\nSky = Overcast\r\nFlare = None\r\n";
}

// Marsh repeats the `Weather` key, once for each of its two weathers.
inline std::string SampleRegionTable() {
    return "REGION\r\nRegionNum = 2\r\n"
           "Name = Meadow\r\nWeatherNum = 1\r\nWeather = Sunny\r\n"
           "Name = Marsh\r\nWeatherNum = 2\r\nWeather = Rainy\r\nWeather = Sunny\r\n";
}

}  // namespace testsupport
