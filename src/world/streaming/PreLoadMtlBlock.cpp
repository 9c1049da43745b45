/*
 * Keeps cells of texture ids and weight masks in four slots and moves them to and from tile files
 * through cell indexes held in memory. Checking the tiles stages one index per tile, and
 * CommitTiles puts the whole set into force or drops it. SetRange allocates the cells, after which
 * LoadBlock and SaveBlock hand small per-cell functions to shared indexed walks. GetMaterialData
 * reads loaded cells, while GetUsedTextureList needs just the indexes.
 */
#include "world/streaming/PreLoadMtlBlock.h"

#include <algorithm>
#include <cstring>

#include "foundation/FileSystem.h"

namespace D3D_Engine {

CPreLoadMtlBlock::~CPreLoadMtlBlock() {
    CloseFiles();
}

// Sizes of zero or less pass, and CheckTile then stages no index. Otherwise the cells must fill
// the side exactly: 1024 units in cells of 64 give 16 per side, while 1000 leave 40 over and fail.
bool CPreLoadMtlBlock::CheckConfig() {
    const int g = m_pending.granularity, f = m_pending.fileSize;
    if (g <= 0 || f <= 0)
        return true;
    if (g > kMaxTexMaskSize || f % g != 0 || f / g > kMaxTileCellsPerSide)
        return Fail("material tiles of " + std::to_string(f) + " units do not divide into cells of " +
                    std::to_string(g));
    return true;
}

bool CPreLoadMtlBlock::ReadIndex(FILE* file, uint64_t fileBytes, int fileSize, int g,
                                 std::vector<MaterialIndexEntry>& out) {
    const int c = fileSize / g;
    const size_t indexBytes = static_cast<size_t>(c) * c * kMaterialIndexEntryBytes;
    std::vector<uint8_t> bytes(std::min<uint64_t>(indexBytes, fileBytes));
    if (!ReadAt(file, 0, bytes.data(), bytes.size()))
        return Fail("the cell index cannot be read");
    return ReadMaterialIndex(bytes.data(), bytes.size(), fileBytes, c, g, out, m_error);
}

bool CPreLoadMtlBlock::CheckTile(FILE* file, int index, uint64_t fileBytes) {
    if (m_pending.granularity <= 0 || m_pending.fileSize <= 0)
        return true;
    // Tile 0 starts a fresh set and later tiles append to it, so tiles must be checked in
    // ascending order for a table's position to match its tile index.
    if (index == 0)
        m_stagedIndex.clear();
    m_stagedIndex.emplace_back();
    return ReadIndex(file, fileBytes, m_pending.fileSize, m_pending.granularity, m_stagedIndex.back());
}

// After the swap the staging vector holds the old tables, so the clear drops either those or the
// rejected set.
void CPreLoadMtlBlock::CommitTiles(bool accepted) {
    if (accepted)
        m_cellIndex.swap(m_stagedIndex);
    m_stagedIndex.clear();
}

bool CPreLoadMtlBlock::LoadCellIndex() {
    return ReloadCellIndex(m_cellIndex, [this](FILE* file, uint64_t bytes, auto& table) {
        return ReadIndex(file, bytes, m_fileSize, m_granularity, table);
    });
}

void CPreLoadMtlBlock::CloseFiles() {
    FreeIndexedCells(m_cells, m_maskStore, m_cellIndex);
}

int CPreLoadMtlBlock::SetRange(int range) {
    const int begin = BeginSetRange(range);
    if (begin != 2)
        return begin;
    m_range = range;
    ResetWindow();
    const size_t g2 = MaskBytes();
    // A cell's masks lie end to end in one run of bytes: with 64 x 64 texels a mask takes 4096
    // bytes and layer 2 starts at byte 8192. Loading and saving rely on this when they move
    // several masks at once from masks[0].
    AllocateIndexedCells(m_cells, m_maskStore, CellsPerBlock(), kMaxTexLayers * g2,
                         [g2](TerBlockMaterial& cell, uint8_t* bytes) {
                             for (int l = 0; l < kMaxTexLayers; ++l)
                                 cell.masks[l] = bytes + l * g2;
                         });
    return 1;
}

// Masks past the layer count may still hold bytes of earlier contents, so they are cleared. A
// single layer gets 255 on every texel, whatever was read; a negative count clears all masks.
void CPreLoadMtlBlock::FixSingleLayer(TerBlockMaterial& cell) const {
    const size_t g2 = MaskBytes();
    if (cell.layerCount == 1)
        std::memset(cell.masks[0], 255, g2);
    for (int l = std::max(cell.layerCount, 0); l < kMaxTexLayers; ++l)
        std::memset(cell.masks[l], 0, g2);
}

int CPreLoadMtlBlock::LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const size_t g2 = MaskBytes();
    // The stored count is capped because it later serves as an index into the masks. A count
    // without stored masks skips the read and leaves the masks to FixSingleLayer.
    const auto readCell = [this, g2](FILE* file, const MaterialIndexEntry& e, TerBlockMaterial& cell) {
        cell.layerCount = std::min<int>(e.layerCount, kMaxTexLayers);
        cell.textureIds = e.textureIds;
        const int masks = MaterialMaskCount(e.layerCount);
        const bool ok = masks <= 0 || ReadAt(file, e.offset, cell.masks[0], masks * g2);
        FixSingleLayer(cell);
        return ok;
    };
    return LoadIndexedBlock(request, column, row, m_cellIndex, m_cells, m_maskStore, CellsPerBlock(),
                            "a material tile could not be read", readCell);
}

int CPreLoadMtlBlock::SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const size_t g2 = MaskBytes();
    const auto storeCell = [g2](MaterialIndexEntry& e, const TerBlockMaterial& cell, std::vector<uint8_t>& bytes) {
        e.layerCount = cell.layerCount;
        e.textureIds = cell.textureIds;
        const int masks = MaterialMaskCount(cell.layerCount);
        bytes.insert(bytes.end(), cell.masks[0], cell.masks[0] + masks * g2);
    };
    // Where storeCell takes the masks from memory, this reads them from the file at the entry's
    // offset and puts them behind the first length bytes.
    const auto copyCell = [g2](FILE* file, MaterialIndexEntry& e, std::vector<uint8_t>& bytes, size_t length) {
        // A count above four keeps only its first four masks: the file stays readable.
        const int masks = MaterialMaskCount(e.layerCount);
        e.layerCount = std::min<int32_t>(e.layerCount, kMaxTexLayers);
        bytes.resize(length + masks * g2);
        return masks <= 0 || ReadAt(file, e.offset, bytes.data() + length, masks * g2);
    };
    return SaveIndexedBlock(request, column, row, m_cellIndex, m_cells, CellsPerBlock(), kMaterialIndexEntryBytes,
                            "a material tile could not be written", storeCell, copyCell, EncodeMaterialIndexEntry);
}

int CPreLoadMtlBlock::GetData(int x, int y, TPLBlockRef<TerBlockMaterial>& out) {
    return GetCellData(x, y, m_cells, CellsPerBlock(), out);
}

int CPreLoadMtlBlock::GetMaterialData(int x, int y, TerrainMaterialData* out) const {
    const int g = m_granularity;
    if (g <= 0 || m_range <= 0 || m_originX == -1)
        return 0;
    if (!(m_originX < x && x < m_originX + 2 * m_range && m_originY < y && y < m_originY + 2 * m_range))
        return 0;
    // The far world edge falls into the last cell: with a world of 1024 and cells of 64, x = 1024
    // gives cell 16, which is lowered to 15.
    const int last = m_worldSize / g - 1;
    const int cellColumn = std::min(std::max(x / g, 0), last) - m_originX / g;
    const int cellRow = std::min(std::max(y / g, 0), last) - m_originY / g;
    const int k = CellsPerBlock();
    // The window is two blocks wide and high. With 4 cells per block side, cell column 6 is column
    // 2 of block 1, while 8 would be block 2 and is refused.
    if (cellColumn < 0 || cellRow < 0 || cellColumn / k > 1 || cellRow / k > 1)
        return 0;
    if (!out)
        return 1;
    const int slot = SlotOf(cellColumn / k, cellRow / k);
    const TerBlockMaterial& cell = m_cells[slot][static_cast<size_t>(cellRow % k) * k + cellColumn % k];
    out->layerCount = cell.layerCount;
    out->textureIds = cell.textureIds;
    out->weights = 0;
    const size_t texel = static_cast<size_t>(y % g) * g + x % g;
    // Each layer takes one byte, layer 0 the lowest: weights 200 and 55 give 200 + 55 * 256 =
    // 14280. LoadBlock's cap on the count keeps the shifts within 32 bits.
    for (int i = 0; i < cell.layerCount; ++i)
        out->weights |= static_cast<uint32_t>(cell.masks[i][texel]) << (8 * i);
    return 1;
}

// An index entry can carry a larger count than a cell may hold, so it is capped here as in
// LoadBlock; the set sorts and removes duplicates.
void CPreLoadMtlBlock::GetUsedTextureList(std::vector<int>& out) const {
    std::set<int> used;
    for (const std::vector<MaterialIndexEntry>& table : m_cellIndex)
        for (const MaterialIndexEntry& e : table)
            for (int i = 0; i < std::min<int>(e.layerCount, kMaxTexLayers); ++i)
                used.insert(TextureIdOfLayer(e.textureIds, i));
    out.assign(used.begin(), used.end());
}

}  // namespace D3D_Engine
