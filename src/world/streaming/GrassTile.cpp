/*
 * Parses and packs grass tiles, an index with one entry per cell followed by the cells' item
 * bytes. ReadGrassTile relies on ReadGrassIndex to check counts and offsets before it copies items
 * out, and WriteGrassTile rebuilds the index from the items themselves. Both readers fill a local
 * result and hand it over only on success. The two fraction functions convert single item bytes
 * and touch no tile.
 */
#include "world/streaming/GrassTile.h"

#include "foundation/LittleEndian.h"
#include "world/streaming/MaterialTile.h"

namespace D3D_Engine {
// For 5.25 the whole part is 5 and the rest is 0.25 * 8 = 2 eighths, which gives 2 << 5 | 5 = 69.
// Anything finer than an eighth is cut off.
uint8_t EncodeGrassFraction(float v) {
    const int whole = static_cast<int>(v);
    return static_cast<uint8_t>((whole & 31) | (static_cast<int>((v - whole) * 8.0f) << 5));
}

// The result is in cell sides, not in the 32nds the encoder takes: 69 gives (5 + 2 / 8) / 32 =
// 0.164, so it has to be multiplied by 32 before it is encoded again.
float DecodeGrassFraction(uint8_t b) {
    return ((b & 31) + (b >> 5) / 8.0f) / 32.0f;
}

bool ReadGrassIndex(const uint8_t* data, size_t size, uint64_t fileBytes, int cellsPerSide, int maxItems,
                    std::vector<GrassIndexEntry>& out, std::string& error) {
    if (cellsPerSide <= 0 || cellsPerSide > kMaxTileCellsPerSide || maxItems < 0) {
        error = "grass tile of " + std::to_string(cellsPerSide) + " cells per side is out of range";
        return false;
    }
    const size_t cells = static_cast<size_t>(cellsPerSide) * cellsPerSide;
    std::vector<GrassIndexEntry> index(cells);
    for (size_t i = 0; i < cells && (i + 1) * kGrassIndexEntryBytes <= size; ++i) {
        const uint8_t* b = data + i * kGrassIndexEntryBytes;
        GrassIndexEntry& e = index[i];
        e.itemCount = static_cast<int32_t>(LittleEndian::Read32(b));
        e.offset = static_cast<int32_t>(LittleEndian::Read32(b + 4));
        if (e.itemCount < 0 || e.itemCount > maxItems) {
            error = "grass cell " + std::to_string(i) + " claims " + std::to_string(e.itemCount) +
                    " items, a cell holds at most " + std::to_string(maxItems);
            return false;
        }
        // The count is known to be non-negative here, so the 64-bit sum cannot wrap. An empty cell
        // may carry any offset, since its items are never read.
        if (e.itemCount > 0 &&
            (e.offset < 0 || static_cast<uint64_t>(e.offset) + e.itemCount * kGrassItemBytes > fileBytes)) {
            error = "grass cell " + std::to_string(i) + " has items at offset " + std::to_string(e.offset) +
                    " beyond the tile's " + std::to_string(fileBytes) + " bytes";
            return false;
        }
    }
    out.swap(index);
    return true;
}

bool ReadGrassTile(const uint8_t* data, size_t size, int cellsPerSide, int maxItems, GrassTile& out,
                   std::string& error) {
    GrassTile tile;
    if (!ReadGrassIndex(data, size, size, cellsPerSide, maxItems, tile.index, error))
        return false;
    tile.cellsPerSide = cellsPerSide;
    tile.items.resize(tile.index.size());
    for (size_t i = 0; i < tile.index.size(); ++i) {
        const GrassIndexEntry& e = tile.index[i];
        if (e.itemCount > 0)
            tile.items[i].assign(data + e.offset, data + e.offset + e.itemCount * kGrassItemBytes);
    }
    out = std::move(tile);
    return true;
}

std::vector<uint8_t> WriteGrassTile(const GrassTile& tile) {
    const size_t cells = tile.index.size();
    std::vector<uint8_t> bytes(cells * kGrassIndexEntryBytes);
    for (size_t i = 0; i < cells; ++i) {
        const std::vector<uint8_t>* items = i < tile.items.size() ? &tile.items[i] : nullptr;
        // The count comes from the item bytes, not from the stored itemCount; an incomplete last
        // item is dropped, so 10 bytes count as 2 items.
        const size_t count = items ? items->size() / kGrassItemBytes : 0;
        uint8_t* entry = bytes.data() + i * kGrassIndexEntryBytes;
        LittleEndian::Write32(entry, static_cast<uint32_t>(count));
        // The entry must be filled in before the insert below, which can reallocate the buffer and
        // leave this pointer dangling.
        LittleEndian::Write32(entry + 4, static_cast<uint32_t>(bytes.size()));
        if (count > 0)
            bytes.insert(bytes.end(), items->begin(), items->begin() + count * kGrassItemBytes);
    }
    return bytes;
}

}  // namespace D3D_Engine
