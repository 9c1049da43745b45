// Writes the seed corpora of the terrain object's readers under the corpus root it is given: the
// TERRAIN table of a small generated map and a small lighting grid.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/terrain/TerrainLightingFile.h"

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string map = root + "/terrain-object-map";
    std::string error;
    if (!D3D_Engine::GenerateTerrainMap(map, D3D_Engine::TerrainMapSpec(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string table = fuzzseeds::Read(map + "/terrain.txt");
    D3D_Engine::TerrainLightingGrid grid;
    grid.size = 3;
    grid.cells.assign(9, {{0.0f, 100, 50}, {10.0f, 200, 150}});
    grid.cells[4].clear();
    const std::vector<uint8_t> lighting = D3D_Engine::WriteTerrainLighting(grid);
    const bool ok = fuzzseeds::Write(root + "/TerrainConfigFuzz/terrain", table) &&
                    fuzzseeds::Write(root + "/TerrainLightingFuzz/grid", lighting);
    std::filesystem::remove_all(map);
    return ok ? 0 : 1;
}
