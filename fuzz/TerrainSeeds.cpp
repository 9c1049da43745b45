// Writes the terrain fuzz seed corpora under the corpus root it is given: the tiles and texture
// table of a small generated map, each behind the geometry bytes its target reads first.
#include <cstdio>
#include <filesystem>
#include <string>

#include "FuzzSeeds.h"
#include "world/terrain/TerrainGenerator.h"

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string map = root + "/terrain-map";
    D3D_Engine::TerrainMapSpec spec;
    spec.worldSize = 16;
    spec.blockSize = 4;
    spec.heightFileSize = 8;
    spec.texMaskSize = 4;
    spec.texMaskFileSize = 8;
    spec.grassBlockSize = 8;
    spec.grassFileSize = 16;
    spec.grassUnitNum = 0.5f;
    std::string error;
    if (!D3D_Engine::GenerateTerrainMap(map, spec, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Each tile behind the geometry bytes its target reads first.
    const struct {
        const char* target;
        const char* name;
        std::string prefix;
        const char* source;
    } seeds[] = {
        // Height tiles of side 8: the first byte selects the side modulo 24.
        {"HeightTileFuzz", "h_0_0", std::string(1, '\x08'), "heights/h_0_0.hmap"},
        {"HeightTileFuzz", "h_1_1", std::string(1, '\x08'), "heights/h_1_1.hmap"},
        // Material tiles of 2 x 2 cells of side 4: bytes (cells - 1, g).
        {"MaterialTileFuzz", "m_0_0", std::string("\x01\x04", 2), "masks/m_0_0.tmat"},
        {"MaterialTileFuzz", "m_1_0", std::string("\x01\x04", 2), "masks/m_1_0.tmat"},
        // The grass tile: 2 x 2 cells of 4 x 4 sub-positions: bytes (cells - 1, items per cell).
        {"GrassTileFuzz", "g_0_0", std::string("\x01\x10", 2), "grass/g_0_0.grass"},
        {"TextureTableFuzz", "tttable", "", "tttable.txt"},
    };
    bool ok = true;
    for (const auto& seed : seeds)
        ok = fuzzseeds::Write(root + "/" + seed.target + "/" + seed.name,
                              seed.prefix + fuzzseeds::Read(map + "/" + seed.source)) &&
             ok;
    std::filesystem::remove_all(map);
    return ok ? 0 : 1;
}
