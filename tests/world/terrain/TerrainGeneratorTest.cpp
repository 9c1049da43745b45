/*
 * Checks the map generator by reading back the table and tiles it writes to a temporary folder,
 * and by calling its height function directly for each shape. A final call with an unusable tile
 * size has to fail with a message.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "support/TempDir.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;

namespace {

TEST(TerrainGeneratorTest, WritesTheTerrainTableInKeyOrderAndEveryTile) {
    testsupport::TempDir dir;
    TerrainMapSpec spec;
    std::string error;
    ASSERT_TRUE(GenerateTerrainMap(dir.path(), spec, error)) << error;
    std::istringstream table(terraintest::ReadBytes(dir.path() + "/terrain.txt"));
    std::string line, keys;
    std::getline(table, line);
    // The table's lines end in CRLF: getline drops the line feed and leaves the carriage return in
    // the text.
    EXPECT_EQ(line, "TERRAIN\r");
    while (std::getline(table, line))
        keys += line.substr(0, line.find(' ')) + ",";
    // Compared as one string, so order and repeats count: GrassTypeUV has to come three times in a
    // row.
    EXPECT_EQ(keys, "WorldSize,BlockSize,HeightFileDir,HeightFileSize,VertexStep,CollisionMapRadius,TexWarp,"
                    "TexMaskSize,TexMaskFileDir,TexMaskFileSize,TexTabFile,SceneBlockSize,ObjectFileDir,ModelFileDir,"
                    "AnimateFileDir,SkySegment,RegionBlockSize,RegionListFile,RegionBlockFile,EnvironmentListFile,"
                    "SkyListFile,FlareListFile,WeatherListFile,WaterColorFile,WaterBumpFile,WaterTexSize,"
                    "WaterTexSpeed,WaterMaskType,FilterFile,GradientFile,CloudShadowFile,CloudShadowSize,"
                    "RadiosityFile,TerrainRain,WeatherRain,Snow,GrassBlockSize,GrassFileSize,GrassUnitNum,"
                    "GrassFileDir,GrassGradientFile,GrassTexFile,GrassTypeNum,GrassTypeUV,GrassTypeUV,GrassTypeUV,"
                    "TerrainLightingFile,");
    // ReadBytes gives an empty string for a file it cannot open, so a missing tile fails here too.
    for (const char* tile : {"heights/h_1_0.hmap", "masks/m_0_1.tmat", "grass/g_1_1.grass", "tttable.txt"})
        EXPECT_FALSE(terraintest::ReadBytes(dir.path() + "/" + tile).empty()) << tile;
}

TEST(TerrainGeneratorTest, HeightShapesAndUnusableSizes) {
    TerrainMapSpec spec;
    spec.heights = TerrainMapSpec::Heights::Flat;
    EXPECT_EQ(GeneratedHeight(spec, 3, 9), GeneratedHeight(spec, 50, 1));
    spec.heights = TerrainMapSpec::Heights::Slope;
    // The slope is 5 + 0.5 (x - 21) + 0.25 y, which gives -1.75 and -1.25 here.
    EXPECT_LT(GeneratedHeight(spec, 3, 9), GeneratedHeight(spec, 4, 9));
    spec.heights = TerrainMapSpec::Heights::Sine;
    for (int x = 0; x < 64; x += 7)
        EXPECT_NEAR(GeneratedHeight(spec, x, x), 12.0f, 4.0f);
    testsupport::TempDir dir;
    std::string error;
    spec.texMaskFileSize = 30;
    EXPECT_FALSE(GenerateTerrainMap(dir.path(), spec, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
