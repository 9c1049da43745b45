/*
 * Converts a lighting file's bytes to a grid of light layers and back. The parser moves one read
 * position through the buffer, checks each count against the bytes left before allocating for it,
 * and fills a local grid that replaces the caller's only after the whole input is accepted. The
 * writer checks nothing, so the number of cells must equal size * size for its bytes to parse
 * again.
 */
#include "world/terrain/TerrainLightingFile.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

bool ReadInt(const uint8_t* data, size_t size, size_t& at, int32_t& out) {
    // `at` never passes `size`, so this unsigned difference cannot wrap.
    if (size - at < 4)
        return false;
    std::memcpy(&out, data + at, 4);
    at += 4;
    return true;
}

}  // namespace

bool ParseTerrainLighting(const uint8_t* data, size_t size, TerrainLightingGrid& out, std::string& error) {
    size_t at = 0;
    int32_t n = 0;
    if (!data || !ReadInt(data, size, at, n)) {
        error = "lighting file: no size";
        return false;
    }
    // Every cell takes at least its 4-byte count.
    if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(n) > (size - at) / 4) {
        // In a 12-byte file 8 bytes follow the size, room for two counts: size 1 passes, size 2
        // needs four and ends here.
        error = "lighting file: size " + std::to_string(n) + " does not fit the file";
        return false;
    }
    TerrainLightingGrid grid;
    grid.size = n;
    grid.cells.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (size_t c = 0; c < grid.cells.size(); ++c) {
        int32_t count = 0;
        // This bound covers the cell's whole list, so the reads below need no check of their own:
        // with 20 bytes left, 3 layers pass and 4 fail.
        if (!ReadInt(data, size, at, count) || count < 0 || static_cast<uint64_t>(count) > (size - at) / 6) {
            error = "lighting file: the layer count of cell " + std::to_string(c) + " does not fit the file";
            return false;
        }
        std::vector<TTerrainLightingLayer>& layers = grid.cells[c];
        layers.resize(static_cast<size_t>(count));
        for (TTerrainLightingLayer& layer : layers) {
            // Records of 6 bytes leave the float unaligned, hence the copy.
            std::memcpy(&layer.fHeight, data + at, 4);
            layer.byLevel0 = data[at + 4];
            layer.byLevel1 = data[at + 5];
            at += 6;
            if (!std::isfinite(layer.fHeight)) {
                error = "lighting file: a layer height of cell " + std::to_string(c) + " is not a number";
                return false;
            }
        }
    }
    if (at != size) {
        error = "lighting file: " + std::to_string(size - at) + " bytes after the last cell";
        return false;
    }
    out = std::move(grid);
    return true;
}

std::vector<uint8_t> WriteTerrainLighting(const TerrainLightingGrid& grid) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &grid.size, 4);
    for (const auto& cell : grid.cells) {
        const int32_t count = static_cast<int32_t>(cell.size());
        const size_t at = bytes.size();
        bytes.resize(at + 4 + cell.size() * 6);
        std::memcpy(bytes.data() + at, &count, 4);
        size_t p = at + 4;
        for (const TTerrainLightingLayer& layer : cell) {
            std::memcpy(bytes.data() + p, &layer.fHeight, 4);
            bytes[p + 4] = layer.byLevel0;
            bytes[p + 5] = layer.byLevel1;
            p += 6;
        }
    }
    return bytes;
}

}  // namespace D3D_Engine
