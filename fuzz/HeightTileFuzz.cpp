// Feeds arbitrary bytes to the height tile reader with a tile side taken from the first byte.
// Checks that a tile is accepted only at its exact size and that writing it back gives the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "world/streaming/HeightTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int side = data[0] % 24;
    std::vector<D3D_Engine::TerrainHeightData> records;
    std::string error;
    if (!D3D_Engine::ReadHeightTile(data + 1, size - 1, side, records, error)) {
        if (error.empty() || !records.empty())
            std::abort();
        return 0;
    }
    const std::vector<uint8_t> written = D3D_Engine::WriteHeightTile(records);
    if (written.size() != size - 1 || !std::equal(written.begin(), written.end(), data + 1))
        std::abort();
    return 0;
}
