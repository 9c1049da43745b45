// Feeds arbitrary bytes to the terrain lighting file reader. Checks that a refused file says why
// and leaves the grid as it was, and that an accepted one has size x size cells and writes back
// to the same bytes.
#include "FuzzCheck.h"
#include "world/terrain/TerrainLightingFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::TerrainLightingGrid grid;
    grid.size = -3;
    std::string error;
    if (!D3D_Engine::ParseTerrainLighting(data, size, grid, error)) {
        check(!error.empty());
        check(grid.size == -3 && grid.cells.empty());
        return 0;
    }
    check(grid.size >= 0);
    check(grid.cells.size() == static_cast<size_t>(grid.size) * static_cast<size_t>(grid.size));
    const std::vector<uint8_t> bytes = D3D_Engine::WriteTerrainLighting(grid);
    check(bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data));
    return 0;
}
