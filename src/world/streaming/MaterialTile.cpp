/*
 * Parses and packs material tiles, an index with one entry per cell followed by the blend masks of
 * the cells that have them. MaterialMaskCount decides how many masks an entry stands for, and the
 * index check, the tile reader and the writer all use it, so they agree on the length of a cell's
 * data. ReadMaterialTile copies masks only after ReadMaterialIndex has accepted the index, and
 * output is replaced only on success.
 */
#include "world/streaming/MaterialTile.h"

#include "foundation/LittleEndian.h"
#include "world/streaming/TerrainTiles.h"

namespace D3D_Engine {
namespace {

// The bounds come before any size is computed, so the cell count and g * g stay small enough for
// the products that follow.
bool CheckGeometry(int cellsPerSide, int g, std::string& error) {
    if (cellsPerSide <= 0 || cellsPerSide > kMaxTileCellsPerSide || g < 2 || g > kMaxTexMaskSize) {
        error = "material tile of " + std::to_string(cellsPerSide) + " cells of side " + std::to_string(g) +
                " is out of range";
        return false;
    }
    return true;
}

}  // namespace

// Counts of 0 and 1 give 0, 2 gives 2, and 7 gives the maximum. The entry itself keeps its
// original count; only the stored masks are capped.
int MaterialMaskCount(int32_t layerCount) {
    if (layerCount < 2)
        return 0;
    return layerCount > kMaxTexLayers ? kMaxTexLayers : layerCount;
}

// ReadMaterialIndex decodes the same four fields at the same places, so a change here needs one
// there.
void EncodeMaterialIndexEntry(const MaterialIndexEntry& e, uint8_t* b) {
    LittleEndian::Write32(b, static_cast<uint32_t>(e.layerCount));
    LittleEndian::Write32(b + 4, e.textureIds);
    LittleEndian::Write32(b + 8, static_cast<uint32_t>(e.offset));
    LittleEndian::Write32(b + 12, static_cast<uint32_t>(e.reserved));
}

bool ReadMaterialIndex(const uint8_t* data, size_t size, uint64_t fileBytes, int cellsPerSide, int g,
                       std::vector<MaterialIndexEntry>& out, std::string& error) {
    if (!CheckGeometry(cellsPerSide, g, error))
        return false;
    const size_t cells = static_cast<size_t>(cellsPerSide) * cellsPerSide;
    const uint64_t maskBytes = static_cast<uint64_t>(g) * g;
    std::vector<MaterialIndexEntry> index(cells);
    for (size_t i = 0; i < cells && (i + 1) * kMaterialIndexEntryBytes <= size; ++i) {
        const uint8_t* b = data + i * kMaterialIndexEntryBytes;
        MaterialIndexEntry& e = index[i];
        e.layerCount = static_cast<int32_t>(LittleEndian::Read32(b));
        e.textureIds = LittleEndian::Read32(b + 4);
        e.offset = static_cast<int32_t>(LittleEndian::Read32(b + 8));
        e.reserved = static_cast<int32_t>(LittleEndian::Read32(b + 12));
        if (e.layerCount < 0) {
            error = "material cell " + std::to_string(i) + " has a negative layer count";
            return false;
        }
        const int masks = MaterialMaskCount(e.layerCount);
        // Entries without masks may hold any offset. For three masks of side 64 at offset 256, the
        // file needs at least 256 + 3 * 4096 = 12544 bytes.
        if (masks > 0 && (e.offset < 0 || static_cast<uint64_t>(e.offset) + masks * maskBytes > fileBytes)) {
            error = "material cell " + std::to_string(i) + " has masks at offset " + std::to_string(e.offset) +
                    " beyond the tile's " + std::to_string(fileBytes) + " bytes";
            return false;
        }
    }
    out.swap(index);
    return true;
}

bool ReadMaterialTile(const uint8_t* data, size_t size, int cellsPerSide, int g, MaterialTile& out,
                      std::string& error) {
    MaterialTile tile;
    // The buffer's size is passed as the file size too, so an accepted offset lies inside data and
    // the copy below needs no further check.
    if (!ReadMaterialIndex(data, size, size, cellsPerSide, g, tile.index, error))
        return false;
    tile.cellsPerSide = cellsPerSide;
    tile.g = g;
    tile.masks.resize(tile.index.size());
    const size_t maskBytes = static_cast<size_t>(g) * g;
    for (size_t i = 0; i < tile.index.size(); ++i) {
        const int masks = MaterialMaskCount(tile.index[i].layerCount);
        if (masks > 0) {
            const uint8_t* from = data + tile.index[i].offset;
            tile.masks[i].assign(from, from + masks * maskBytes);
        }
    }
    out = std::move(tile);
    return true;
}

std::vector<uint8_t> WriteMaterialTile(const MaterialTile& tile) {
    const size_t cells = tile.index.size();
    const size_t maskBytes = static_cast<size_t>(tile.g) * tile.g;
    std::vector<uint8_t> bytes(cells * kMaterialIndexEntryBytes);
    for (size_t i = 0; i < cells; ++i) {
        // Works on a copy, so the caller's tile keeps its old offsets. Cells without masks also
        // get the current end as their offset.
        MaterialIndexEntry e = tile.index[i];
        e.offset = static_cast<int32_t>(bytes.size());
        const size_t length = MaterialMaskCount(e.layerCount) * maskBytes;
        const std::vector<uint8_t>* masks = i < tile.masks.size() ? &tile.masks[i] : nullptr;
        // Writes the length the layer count calls for: missing mask bytes become 0 and surplus
        // ones are dropped. Otherwise the reader would take the next cell's bytes for this one's.
        for (size_t k = 0; k < length; ++k)
            bytes.push_back(masks && k < masks->size() ? (*masks)[k] : 0);
        // The entry's address is taken only now because the appends above may have moved the
        // buffer.
        EncodeMaterialIndexEntry(e, bytes.data() + i * kMaterialIndexEntryBytes);
    }
    return bytes;
}

}  // namespace D3D_Engine
