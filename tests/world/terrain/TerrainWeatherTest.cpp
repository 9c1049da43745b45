// The terrain's weather: a generated map whose TERRAIN table names the weather tables, a region
// map and the falling rain; the regions follow the terrain's viewer, the rain follows the
// environment, and the PRT parameters come from the applied environment.
#include "foundation/FileSystem.h"
#include "support/TempDir.h"
#include "support/WeatherTableWriters.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;

// Binary mode keeps the table's "\r\n" line ends, which the searches below match literally. A file
// that cannot be opened gives an empty string, so the ASSERT_NE after each find catches it.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test starts from a complete map on disk that is not loaded yet, so it can still edit
// terrain.txt before calling Load. Members are destroyed in reverse order: the terrain goes before
// the directory it was loaded from.
class TerrainWeatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(dir.path().c_str());
        std::string error;
        ASSERT_TRUE(GenerateTerrainMap(dir.path(), TerrainMapSpec(), error)) << error;
        dir.write("sky.txt", testsupport::SampleSkyTable());
        dir.write("flare.txt", testsupport::SampleFlareTable());
        dir.write("weather.txt", testsupport::SampleWeatherTable());
        dir.write("region.txt", testsupport::SampleRegionTable());
        // Day's PRT values run from 2 to 9 without a repeat, so a lookup that picks the wrong
        // block or field shows up as a wrong number. Rain has no PRT section, which lets the test
        // see the value used when none is given.
        dir.write("environment.txt",
                  "ENVIRONMENT\nEnvironmentNum = 2\nName = Day\nTimeNum = 1\nTime:\n"
                  "PRT:\nPRTAmbientScale = 2\nPRTSunScale = 3\nPRTAmbientContrast = 4\nPRTSunContrast = 5\n"
                  "PRTGrass:\nPRTAmbientScale = 6\nPRTSunScale = 7\nPRTAmbientContrast = 8\nPRTSunContrast = 9\n"
                  "Name = Rain\nTimeNum = 1\nTime:\nRain:\nTerrainRainStr = 0.5\nWeatherRainStr = 0.8\n");
        // 128 world units in cells of 32: the columns from x = 64 on are the marsh.
        std::string map;
        // A cell is two bytes, low byte first, so the map is 4 x 4 x 2 = 32 bytes. The bytes are
        // appended as counted characters because a string literal would end at the first zero.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                map += std::string(1, x >= 2 ? '\x01' : '\x00') + '\0';
        dir.write("region.map", map);
        std::string table = Read(dir.path() + "/terrain.txt");
        // The generated table has the falling rain switched off. The replacement switches it on
        // and names null for its files, so the rain can be created without any picture or emitter
        // on disk.
        const std::string off = "WeatherRain = 0\r\n";
        const size_t at = table.find(off);
        // With npos, the replace below would throw instead of giving a readable failure.
        ASSERT_NE(at, std::string::npos);
        table.replace(at, off.size(),
                      "WeatherRain = 1\r\nWeatherRainTexFile = null\r\nWeatherRainMaskTexFile = null\r\n"
                      "WeatherRainEmitterFile = null\r\nWeatherRainDisEmitterFile = null\r\n"
                      "WeatherRainTexSize = 8\r\nWeatherRainHeight = 40\r\nWeatherRainRadius = 10\r\n");
        dir.write("terrain.txt", table);
    }
    // The terrain is released while the bundle directory is still set. A test that has already
    // released it comes through here again, so a second Release has to be harmless.
    void TearDown() override {
        terrain.Release();
        SetBundleDirectory(nullptr);
    }
    std::wstring Table() const {
        const std::string p = dir.path() + "/terrain.txt";
        return std::wstring(p.begin(), p.end());
    }

    testsupport::TempDir dir;
    CTerrain terrain;
};

TEST_F(TerrainWeatherTest, RegionsFollowTheViewerAndTheRainFollowsTheWeather) {
    EXPECT_EQ(terrain.GetRegionManager(), nullptr);
    ASSERT_EQ(terrain.Load(Table().c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1) << terrain.GetLastError();
    // Load's return value is not enough here: it is 1 even when the region layout is refused, as
    // the last test shows. Only the empty error text says the weather side was accepted.
    EXPECT_TRUE(terrain.GetLastError().empty()) << terrain.GetLastError();
    CTerrainRegionManager* regions = terrain.GetRegionManager();
    ASSERT_NE(regions, nullptr);
    ASSERT_EQ(regions->GetRegions().size(), 2u);
    CWeatherManager* weather = regions->GetWeatherManager();
    ASSERT_NE(weather, nullptr);
    EXPECT_TRUE(terrain.GetWeatherRain()->IsCreated());
    EXPECT_FALSE(terrain.GetTerrainRain()->IsCreated());  // switched off in the table

    // x = 10 lies in column 10 / 32 = 0, which is region 0 with weather 0.
    terrain.SetPosition(10.0f, 10.0f, 20.0f, 0);
    EXPECT_EQ(weather->GetCurrentWeather(), 0);
    // The environment needs a time of day first; without one ApplyEnvironment returns 0 and there
    // are no PRT values to read.
    weather->SetTime(0.0f);
    ASSERT_EQ(weather->ApplyEnvironment(10, 10, 20, 1.0f, 0, nullptr), 1);
    // The selector is a set of bits: with two of them given, the ambient scale wins over the sun
    // contrast, hence 6 and not 9. A selector that names no parameter, or an index that is neither
    // terrain nor grass, gives -1.
    const struct {
        DWORD which;
        int index;
        float value;
    } params[] = {{PRT_AMBIENT_SCALE, PRT_PARAM_TERRAIN, 2},
                  {PRT_SUN_SCALE, PRT_PARAM_TERRAIN, 3},
                  {PRT_AMBIENT_CONTRAST, PRT_PARAM_GRASS, 8},
                  {PRT_SUN_CONTRAST, PRT_PARAM_GRASS, 9},
                  {PRT_AMBIENT_SCALE | PRT_SUN_CONTRAST, PRT_PARAM_GRASS, 6},
                  {16, PRT_PARAM_TERRAIN, -1},
                  {PRT_SUN_SCALE, 2, -1}};
    for (const auto& p : params)
        EXPECT_EQ(terrain.GetPRTRenderParam(p.which, p.index), p.value) << p.which << " " << p.index;
    // Update carries the applied environment on to the rain's colour and the object manager's fog
    // distance, so it has to come after ApplyEnvironment.
    terrain.Update(0.1f);
    // The top byte is the alpha: by day the rain exists but is fully transparent.
    EXPECT_EQ(terrain.GetWeatherRain()->GetColor() >> 24, 0u);
    // The objects' visible ranges are measured against the environment's far fog distance.
    ASSERT_NE(weather->GetEnvironmentData(), nullptr);
    EXPECT_EQ(terrain.GetObjectManager()->GetViewInfo().fFogFar, weather->GetEnvironmentData()->FogRange[1]);
    // Without this check the comparison above would also pass if both distances were 0.
    EXPECT_GT(terrain.GetObjectManager()->GetViewInfo().fFogFar, 0.0f);

    // Into the marsh: rain.
    terrain.SetPosition(100.0f, 10.0f, 20.0f, 0);
    // x = 100 is column 100 / 32 = 3, in the marsh. Moving only selects the weather; the values
    // change with the next ApplyEnvironment, and its blend of 1 shows the rain in full whatever
    // the state of the fade.
    EXPECT_EQ(weather->GetCurrentWeather(), 1);
    ASSERT_EQ(weather->ApplyEnvironment(100, 10, 20, 1.0f, 0, nullptr), 1);
    terrain.Update(0.1f);
    EXPECT_EQ(terrain.GetWeatherRain()->GetColor(), 0xCCFFFFFFu);  // int(0.8 x 255) = 204
    // The Rain environment gives no PRT values, so the scale is the default 1 and not Day's 3.
    EXPECT_EQ(terrain.GetPRTRenderParam(PRT_SUN_SCALE, PRT_PARAM_TERRAIN), 1.0f);

    EXPECT_EQ(terrain.Release(), 1);
    EXPECT_EQ(terrain.GetRegionManager(), nullptr);
    // The rain object itself outlives Release, so its pointer can still be asked for its state.
    EXPECT_FALSE(terrain.GetWeatherRain()->IsCreated());
}

// The water's tiling size and speed, changed on a loaded map, reach the water at once: the next
// frames tile and animate with them, not with the table's values until the next load.
TEST_F(TerrainWeatherTest, WaterSizeAndSpeedReachTheWaterAtOnce) {
    ASSERT_EQ(terrain.Load(Table().c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1) << terrain.GetLastError();
    CWeatherManager* weather = terrain.GetRegionManager()->GetWeatherManager();
    ASSERT_NE(weather, nullptr);
    // The table's values are checked first so that 37 and 9 below can only come from the setters.
    EXPECT_EQ(weather->GetWaterTexSize(), 1.0f);  // the table's
    EXPECT_EQ(weather->GetWaterTexSpeed(), 0u);

    EXPECT_EQ(terrain.SetWaterTexSize(37.0f), 1);
    EXPECT_EQ(terrain.SetWaterTexSpeed(9), 1);
    EXPECT_EQ(terrain.GetWaterTexSize(), 37.0f);
    EXPECT_EQ(terrain.GetWaterTexSpeed(), 9);
    EXPECT_EQ(weather->GetWaterTexSize(), 37.0f);
    EXPECT_EQ(weather->GetWaterTexSpeed(), 9u);
    terrain.Update(0.5f);
    // 9 frames a second x 0.5 s = 4.5.
    EXPECT_FLOAT_EQ(weather->GetWaterFrameCounter(), 4.5f);

    // A negative speed is kept as given and stills the water, as it does from the table.
    EXPECT_EQ(terrain.SetWaterTexSpeed(-2), 1);
    // The terrain keeps the signed number while the weather manager's speed is unsigned, so -2 has
    // to become 0 there and must not wrap to a huge speed.
    EXPECT_EQ(terrain.GetWaterTexSpeed(), -2);
    EXPECT_EQ(weather->GetWaterTexSpeed(), 0u);
    EXPECT_EQ(weather->GetWaterTexSize(), 37.0f);
    terrain.Update(0.5f);
    // The counter reads 0 and not the 4.5 reached earlier: progress made at the old speed is not
    // carried over.
    EXPECT_FLOAT_EQ(weather->GetWaterFrameCounter(), 0.0f);
}

// The world is 128 units wide and 128 = 2 x 48 + 32, so cells of 48 leave a remainder.
TEST_F(TerrainWeatherTest, ARegionLayoutThatDoesNotDivideTheWorldIsReported) {
    std::string table = Read(dir.path() + "/terrain.txt");
    const size_t at = table.find("RegionBlockSize = ");
    ASSERT_NE(at, std::string::npos);
    // The length runs up to the line end, so a value of any width is replaced and the "\r\n" stays
    // in place.
    table.replace(at, table.find("\r\n", at) - at, "RegionBlockSize = 48");
    dir.write("terrain.txt", table);
    // The terrain still loads: the refused layout shows only in the error text, in the missing
    // weather manager and in PRT lookups that answer -1.
    ASSERT_EQ(terrain.Load(Table().c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1);
    EXPECT_NE(terrain.GetLastError().find("not a multiple"), std::string::npos) << terrain.GetLastError();
    EXPECT_EQ(terrain.GetRegionManager()->GetWeatherManager(), nullptr);
    EXPECT_EQ(terrain.GetPRTRenderParam(PRT_SUN_SCALE, PRT_PARAM_TERRAIN), -1.0f);
}

}  // namespace
