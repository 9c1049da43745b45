#pragma once
// Material tile files (".tmat"): a cell index of c x c entries of 16 bytes from offset 0 (cell
// column a, row b at entry a + c * b: int32 layer count, uint32 packed texture ids, int32 absolute
// offset of the masks, int32 reserved), then for every cell with two or more layers its masks of
// g x g bytes, one per layer, at that offset. A count above four stands for four masks; cells with
// no or one layer have no mask data. All little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct MaterialIndexEntry {
    int32_t layerCount = 0;
    uint32_t textureIds = 0;
    int32_t offset = 0;
    int32_t reserved = 0;
};
constexpr size_t kMaterialIndexEntryBytes = 16;
// Bounds of a tile's geometry, so that every size and offset fits a 32-bit file.
constexpr int kMaxTileCellsPerSide = 1024;
constexpr int kMaxTexMaskSize = 256;

// Masks stored for an entry: none below two layers, at most four.
int MaterialMaskCount(int32_t layerCount);

// Reads the index at the start of a tile of `fileBytes` bytes from `data` (its first `size`
// bytes; a shorter index leaves the rest of the entries zero) and checks every entry against the
// file: no negative count, masks inside the file. False with a clear error, output untouched.
bool ReadMaterialIndex(const uint8_t* data, size_t size, uint64_t fileBytes, int cellsPerSide, int g,
                       std::vector<MaterialIndexEntry>& out, std::string& error);

// A whole tile: the index and each cell's masks (MaterialMaskCount * g * g bytes).
struct MaterialTile {
    int cellsPerSide = 0;
    int g = 0;
    std::vector<MaterialIndexEntry> index;
    std::vector<std::vector<uint8_t>> masks;
};
bool ReadMaterialTile(const uint8_t* data, size_t size, int cellsPerSide, int g, MaterialTile& out, std::string& error);
// Packs the masks in cell order right behind the index and sets every entry's offset.
std::vector<uint8_t> WriteMaterialTile(const MaterialTile& tile);
void EncodeMaterialIndexEntry(const MaterialIndexEntry& entry, uint8_t* bytes);

}  // namespace D3D_Engine
