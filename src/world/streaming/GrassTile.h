#pragma once
// Grass tile files (".grass"): a cell index of c x c entries of 8 bytes from offset 0 (cell column
// a, row b at entry a + c * b: int32 item count, int32 absolute offset of the items), then for every
// cell with items its count items of 4 bytes at that offset. All little-endian. An item: x and y
// inside the cell (bits 0-4 whole 32nds, bits 5-7 eighths of one), type | variant << 5, scale * 64.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct GrassIndexEntry {
    int32_t itemCount = 0;
    int32_t offset = 0;
};
constexpr size_t kGrassIndexEntryBytes = 8;
constexpr size_t kGrassItemBytes = 4;

// Encodes a position in 32nds of the cell side (0 <= v < 32) as an item byte, and back.
uint8_t EncodeGrassFraction(float v);
float DecodeGrassFraction(uint8_t b);  // fraction of the cell side, 0..1

// Reads the index at the start of a tile of `fileBytes` bytes (a shorter index leaves the rest
// zero) and checks every entry: a count from 0 to maxItems (the items a cell can hold) whose items
// lie inside the file. False with a clear error, output untouched.
bool ReadGrassIndex(const uint8_t* data, size_t size, uint64_t fileBytes, int cellsPerSide, int maxItems,
                    std::vector<GrassIndexEntry>& out, std::string& error);

struct GrassTile {
    int cellsPerSide = 0;
    std::vector<GrassIndexEntry> index;
    std::vector<std::vector<uint8_t>> items;  // itemCount * 4 bytes per cell
};
bool ReadGrassTile(const uint8_t* data, size_t size, int cellsPerSide, int maxItems, GrassTile& out,
                   std::string& error);
// Packs the items in cell order right behind the index and sets every entry's offset.
std::vector<uint8_t> WriteGrassTile(const GrassTile& tile);

}  // namespace D3D_Engine
