// Writes the terrain fuzz seed corpora under the corpus root it is given: the tiles and texture
// table of a small generated map, each behind the geometry bytes its target reads first.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "world/TerrainGenerator.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteSeed(const std::string& dir, const std::string& name, const std::string& prefix, const std::string& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << prefix << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-root>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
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
    bool ok = true;
    // Height tiles of side 8: the first byte selects the side modulo 24.
    ok = WriteSeed(root + "/HeightTileFuzz", "h_0_0", std::string(1, '\x08'), ReadFile(map + "/heights/h_0_0.hmap")) &&
         ok;
    ok = WriteSeed(root + "/HeightTileFuzz", "h_1_1", std::string(1, '\x08'), ReadFile(map + "/heights/h_1_1.hmap")) &&
         ok;
    // Material tiles of 2 x 2 cells of side 4: bytes (cells - 1, g).
    ok = WriteSeed(root + "/MaterialTileFuzz", "m_0_0", std::string("\x01\x04", 2),
                   ReadFile(map + "/masks/m_0_0.tmat")) &&
         ok;
    ok = WriteSeed(root + "/MaterialTileFuzz", "m_1_0", std::string("\x01\x04", 2),
                   ReadFile(map + "/masks/m_1_0.tmat")) &&
         ok;
    // The grass tile: 2 x 2 cells of 4 x 4 sub-positions: bytes (cells - 1, items per cell).
    ok =
        WriteSeed(root + "/GrassTileFuzz", "g_0_0", std::string("\x01\x10", 2), ReadFile(map + "/grass/g_0_0.grass")) &&
        ok;
    ok = WriteSeed(root + "/TextureTableFuzz", "tttable", "", ReadFile(map + "/tttable.txt")) && ok;
    std::filesystem::remove_all(map);
    return ok ? 0 : 1;
}
