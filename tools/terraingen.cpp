// Writes a small terrain map: the TERRAIN table, the TTTable texture table and the height,
// material and grass tiles.
//   terraingen <out-dir> [--world N] [--heights flat|slope|sine|mixed] [--seed N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "world/terrain/TerrainGenerator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out-dir> [--world N] [--heights flat|slope|sine|mixed] [--seed N]\n", argv[0]);
        return 2;
    }
    D3D_Engine::TerrainMapSpec spec;
    // Options come in pairs, and the condition keeps argv[i + 1] in range. Fields without an
    // option keep the defaults of TerrainMapSpec.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--world") {
            spec.worldSize = std::atoi(value.c_str());
        } else if (option == "--seed") {
            spec.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--heights") {
            using H = D3D_Engine::TerrainMapSpec::Heights;
            if (value == "flat")
                spec.heights = H::Flat;
            else if (value == "slope")
                spec.heights = H::Slope;
            else if (value == "sine")
                spec.heights = H::Sine;
            else if (value == "mixed")
                spec.heights = H::Mixed;
            else {
                // A misspelt shape or option ends the run with status 2 before anything is
                // written, while a failed generation gives 1.
                std::fprintf(stderr, "unknown height shape %s\n", value.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    std::string error;
    if (!D3D_Engine::GenerateTerrainMap(argv[1], spec, error)) {
        std::fprintf(stderr, "terraingen: %s\n", error.c_str());
        return 1;
    }
    // Tiles along one side, squared when printed: a world of 128 with height files of 64 gives 2
    // per side and 4 tiles.
    const int heightTiles = spec.worldSize / spec.heightFileSize, maskTiles = spec.worldSize / spec.texMaskFileSize;
    // Grass files are measured in world units, not vertices, hence the vertex step: 128 vertices
    // at a step of 2 with files of 64 give 4 per side and 16 tiles.
    const int grassTiles = spec.worldSize * spec.vertexStep / spec.grassFileSize;
    std::printf("terrain map in %s: %d x %d vertices, %d height, %d material and %d grass tiles, %d textures\n",
                argv[1], spec.worldSize, spec.worldSize, heightTiles * heightTiles, maskTiles * maskTiles,
                grassTiles * grassTiles, spec.textureCount);
    return 0;
}
