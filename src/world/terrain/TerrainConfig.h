#pragma once
// The TERRAIN table: the text file that names a battle map's sizes, tile directories and the
// tables and textures of its weather, water, rain, snow and grass. Lines "Key = value" stand in
// one fixed order; reading stops at the first key that is missing or misspelt, and the values of
// the keys after it keep what they had. Every path is lower-cased and joined to the directory of
// the table. Values that the terrain would divide by, or that overflow what the terrain sizes its
// stores and 16-bit index buffers with, refuse the whole table.
#include <string>
#include <vector>

namespace D3D_Engine {

struct TerrainGrassUV {
    float uMin = 0.0f, vMin = 0.0f, uMax = 0.0f, vMax = 0.0f;
};

// The values of one table. An empty path stands for "no file".
struct TerrainConfig {
    int worldSize = 0;  // vertices per side
    int blockSize = 0;  // vertices per height block side
    std::wstring heightFileDir;
    int heightFileSize = 0;
    int vertexStep = 0;
    float collisionMapRadius = 1.0f;
    int texWarp = 0;
    int texMaskSize = 0;
    std::wstring texMaskFileDir;
    int texMaskFileSize = 0;
    std::wstring texTabFile;
    int sceneBlockSize = 0;
    std::wstring objectFileDir, sceneFileList, sceneObjectList, sceneAnimateList;
    std::wstring modelFileDir, animateFileDir;
    int skySegment = 0;
    int regionBlockSize = 0;
    std::wstring regionListFile, regionBlockFile, environmentListFile, skyListFile, flareListFile, weatherListFile;
    std::wstring waterColorFile, waterBumpFile;
    float waterTexSize = 0.0f;
    int waterTexSpeed = 0;
    int waterMaskType = 0;
    std::wstring filterFile, gradientFile, cloudShadowFile;
    int cloudShadowSize = 0;
    std::wstring radiosityFile;
    int terrainRain = 0;
    std::wstring terrainRainBumpFile, terrainRainBumpWaterFile, terrainRainRefFile;
    float terrainRainBumpTexSize = 0.0f, terrainRainBumpWaterTexSize = 0.0f, terrainRainDistance = 0.0f;
    int weatherRain = 0;
    std::wstring weatherRainTexFile, weatherRainMaskTexFile, weatherRainEmitterFile, weatherRainDisEmitterFile;
    float weatherRainTexSize = 0.0f, weatherRainHeight = 0.0f, weatherRainRadius = 0.0f;
    int snow = 0;
    int snowMatID = -1;
    std::wstring snowEmitterAroundFile, snowEmitterCenterFile;
    int grassBlockSize = 0;  // world units
    int grassFileSize = 0;   // world units
    float grassUnitNum = 0.0f;
    std::wstring grassFileDir, grassGradientFile, grassTexFile, grassColorFile;
    int grassTypeNum = 0;
    std::vector<TerrainGrassUV> grassTypeUV;
    std::wstring lightingFile;

    // Tile names, row-major n x n (empty when the kind's file size is below 1).
    std::vector<std::wstring> heightFiles, texMaskFiles, grassFiles;
};

// The largest sizes the terrain accepts: a height block must fit 16-bit indices ((B + 1)^2 <=
// 65536), world coordinates must stay exact in a float, and a kind has at most 256 x 256 tiles.
constexpr int kTerrainMaxBlockSize = 255;
constexpr int kTerrainMaxWorldUnits = 1 << 24;
constexpr int kTerrainMaxTilesPerSide = 256;
// Cells per side of the block grids the terrain allocates whole (render and light-map blocks,
// scene-object blocks, grass blocks): 1024 x 1024 blocks is far beyond any map, and a grid of one-unit
// blocks over a large world would ask for gigabytes.
constexpr int kTerrainMaxGridSide = 1024;
constexpr int kTerrainMaxGrassTypes = 32;
constexpr int kTerrainMaxGrassUnits = 73;  // 12 * 73^2 grass vertices fit 16-bit indices

// The directory of a table path: absolute paths as given, relative ones joined to `currentDir`;
// everything from the last '/' or '\' on cut off, lower-cased. A path without a separator gives
// the empty text.
std::wstring TerrainBaseDir(const std::wstring& file, const std::wstring& currentDir);

// Reads a table from its bytes into `config`, starting from the values `config` holds. 1 read; 0
// when the first word is not "TERRAIN" or a value is unusable (`error` says which), with `config`
// then unchanged.
int ParseTerrainConfig(const char* text, size_t size, const std::wstring& baseDir, TerrainConfig& config,
                       std::string& error);

}  // namespace D3D_Engine
