// Feeds arbitrary bytes to the material tile reader, the cell grid (cells per side, cell side)
// taken from the first two bytes. Checks that an accepted tile's masks match its counts, lie in
// the input, and that writing the tile and reading it back gives the same record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/streaming/MaterialTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int cells = 1 + data[0] % 8, g = data[1] % 10;
    D3D_Engine::MaterialTile tile;
    std::string error;
    if (!D3D_Engine::ReadMaterialTile(data + 2, size - 2, cells, g, tile, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (tile.index.size() != static_cast<size_t>(cells) * cells || tile.masks.size() != tile.index.size())
        std::abort();
    for (size_t i = 0; i < tile.index.size(); ++i)
        if (tile.masks[i].size() !=
            static_cast<size_t>(D3D_Engine::MaterialMaskCount(tile.index[i].layerCount)) * g * g)
            std::abort();
    const std::vector<uint8_t> written = D3D_Engine::WriteMaterialTile(tile);
    D3D_Engine::MaterialTile again;
    if (!D3D_Engine::ReadMaterialTile(written.data(), written.size(), cells, g, again, error) ||
        again.masks != tile.masks)
        std::abort();
    for (size_t i = 0; i < tile.index.size(); ++i)
        if (again.index[i].layerCount != tile.index[i].layerCount ||
            again.index[i].textureIds != tile.index[i].textureIds)
            std::abort();
    return 0;
}
