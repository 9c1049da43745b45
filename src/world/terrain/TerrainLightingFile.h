#pragma once
// The terrain lighting file: a grid of size x size cells, one per world unit, each with a list of
// light layers ordered by height. Layout (little-endian): int32 size; then per cell, row by row,
// int32 count and count layers of 6 bytes (float height, first level, second level).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct TTerrainLightingLayer {
    float fHeight = 0.0f;
    uint8_t byLevel0 = 0;
    uint8_t byLevel1 = 0;
};

struct TerrainLightingGrid {
    int size = 0;
    std::vector<std::vector<TTerrainLightingLayer>> cells;  // index y * size + x
};

// Turns the file's bytes into a grid. False with a clear error, `out` untouched, when the size or a
// count does not fit the bytes, a height is not finite, or bytes are left over.
bool ParseTerrainLighting(const uint8_t* data, size_t size, TerrainLightingGrid& out, std::string& error);

// The bytes of a grid, for tools and tests.
std::vector<uint8_t> WriteTerrainLighting(const TerrainLightingGrid& grid);

}  // namespace D3D_Engine
