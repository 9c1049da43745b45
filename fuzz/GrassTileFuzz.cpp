// Feeds arbitrary bytes to the grass tile reader, the cells per side and the items a cell may hold
// taken from the first two bytes. Checks the bounds of an accepted tile and its round trip.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/streaming/GrassTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int cells = 1 + data[0] % 8, maxItems = data[1];
    D3D_Engine::GrassTile tile;
    std::string error;
    if (!D3D_Engine::ReadGrassTile(data + 2, size - 2, cells, maxItems, tile, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    for (size_t i = 0; i < tile.index.size(); ++i)
        if (tile.index[i].itemCount > maxItems || tile.items[i].size() != tile.index[i].itemCount * 4u)
            std::abort();
    const std::vector<uint8_t> written = D3D_Engine::WriteGrassTile(tile);
    D3D_Engine::GrassTile again;
    if (!D3D_Engine::ReadGrassTile(written.data(), written.size(), cells, maxItems, again, error) ||
        again.items != tile.items)
        std::abort();
    return 0;
}
