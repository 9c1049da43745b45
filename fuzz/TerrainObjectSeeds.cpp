// Writes the seed corpora of the terrain object's readers under the corpus root it is given: the
// TERRAIN table of a small generated map and a small lighting grid.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "world/TerrainGenerator.h"
#include "world/TerrainLightingFile.h"

namespace {

bool WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-root>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string map = root + "/terrain-object-map";
    std::string error;
    if (!D3D_Engine::GenerateTerrainMap(map, D3D_Engine::TerrainMapSpec(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ifstream in(map + "/terrain.txt", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    D3D_Engine::TerrainLightingGrid grid;
    grid.size = 3;
    grid.cells.assign(9, {{0.0f, 100, 50}, {10.0f, 200, 150}});
    grid.cells[4].clear();
    const std::vector<uint8_t> lighting = D3D_Engine::WriteTerrainLighting(grid);
    const bool ok = WriteSeed(root + "/TerrainConfigFuzz", "terrain", table) &&
                    WriteSeed(root + "/TerrainLightingFuzz", "grid", std::string(lighting.begin(), lighting.end()));
    std::filesystem::remove_all(map);
    return ok ? 0 : 1;
}
