// Feeds arbitrary bytes to the TERRAIN table reader. Checks what the terrain relies on: a refused
// table says why and leaves the record as it was; an accepted one has a vertex step to divide by,
// block sizes that fit 16-bit indices, tile name tables of the sizes they claim and paths that
// fit 260 characters.
#include "FuzzCheck.h"
#include "world/terrain/TerrainConfig.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::TerrainConfig config;
    config.texWarp = 12345;
    std::string error;
    if (!D3D_Engine::ParseTerrainConfig(reinterpret_cast<const char*>(data), size, L"/map", config, error)) {
        check(!error.empty());
        check(config.texWarp == 12345 && config.worldSize == 0);
        return 0;
    }
    check(config.vertexStep >= 1);
    check(config.blockSize >= 0 && config.blockSize <= D3D_Engine::kTerrainMaxBlockSize);
    check(static_cast<int64_t>(config.worldSize) * config.vertexStep <= D3D_Engine::kTerrainMaxWorldUnits);
    check(static_cast<int>(config.grassTypeUV.size()) == config.grassTypeNum);
    check(config.grassTypeNum <= D3D_Engine::kTerrainMaxGrassTypes);
    if (config.heightFileSize >= 1) {
        const size_t n = static_cast<size_t>(config.worldSize / config.heightFileSize);
        check(config.heightFiles.size() == n * n);
        check(config.blockSize >= 1);
    }
    for (const std::wstring* path : {&config.heightFileDir, &config.texTabFile, &config.lightingFile})
        check(path->size() < 260);
    return 0;
}
