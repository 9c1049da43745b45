#include "world/streaming/PreLoadMtlBlock.h"

#include <algorithm>
#include <cstring>

#include "foundation/FileSystem.h"

namespace D3D_Engine {

CPreLoadMtlBlock::~CPreLoadMtlBlock() {
    CloseFiles();
}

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
    if (index == 0)
        m_stagedIndex.clear();
    m_stagedIndex.emplace_back();
    return ReadIndex(file, fileBytes, m_pending.fileSize, m_pending.granularity, m_stagedIndex.back());
}

void CPreLoadMtlBlock::CommitTiles(bool accepted) {
    if (accepted)
        m_cellIndex.swap(m_stagedIndex);
    m_stagedIndex.clear();
}

bool CPreLoadMtlBlock::LoadCellIndex() {
    if (m_fileSize <= 0 || m_granularity <= 0)
        return true;
    std::vector<std::vector<MaterialIndexEntry>> tables(m_files.size());
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (FileSeek(m_files[i], 0, SEEK_END) != 0)
            return Fail("tile file " + std::to_string(i) + " cannot be read");
        const long size = FileTell(m_files[i]);
        if (size < 0 || !ReadIndex(m_files[i], static_cast<uint64_t>(size), m_fileSize, m_granularity, tables[i])) {
            m_error = "tile file " + std::to_string(i) + ": " + m_error;
            return false;
        }
    }
    m_cellIndex.swap(tables);
    return true;
}

void CPreLoadMtlBlock::CloseFiles() {
    CloseFileHandles();
    for (int s = 0; s < 4; ++s) {
        std::vector<TerBlockMaterial>().swap(m_cells[s]);
        std::vector<uint8_t>().swap(m_maskStore[s]);
    }
    m_cellIndex.clear();
}

int CPreLoadMtlBlock::SetRange(int range) {
    const int begin = BeginSetRange(range);
    if (begin != 2)
        return begin;
    m_range = range;
    ResetWindow();
    const int k = CellsPerBlock();
    const size_t g2 = MaskBytes();
    for (int s = 0; s < 4; ++s) {
        m_cells[s].assign(static_cast<size_t>(k) * k, TerBlockMaterial());
        m_maskStore[s].assign(m_cells[s].size() * kMaxTexLayers * g2, 0);
        for (size_t c = 0; c < m_cells[s].size(); ++c)
            for (int l = 0; l < kMaxTexLayers; ++l)
                m_cells[s][c].masks[l] = &m_maskStore[s][(c * kMaxTexLayers + l) * g2];
    }
    return 1;
}

void CPreLoadMtlBlock::FixSingleLayer(TerBlockMaterial& cell) const {
    const size_t g2 = MaskBytes();
    if (cell.layerCount == 1)
        std::memset(cell.masks[0], 255, g2);
    for (int l = std::max(cell.layerCount, 0); l < kMaxTexLayers; ++l)
        std::memset(cell.masks[l], 0, g2);
}

int CPreLoadMtlBlock::LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const int g = m_granularity;
    if (m_fileSize <= 0 || g <= 0 || m_range <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    SlotState& state = m_slots[slot];
    if (state.x == request.x && state.y == request.y)
        return 0;
    const int k = CellsPerBlock(), c = m_fileSize / g;
    const size_t g2 = MaskBytes();
    // A failed read puts the slot back as it was.
    const std::vector<TerBlockMaterial> cellsBefore = m_cells[slot];
    const std::vector<uint8_t> storeBefore = m_maskStore[slot];
    const bool done = ForEachRequestTile(request, g, m_cellIndex.size(), [&](const RequestTile& tile) {
        const size_t t = tile.t;
        const int across = tile.across, down = tile.down, colOffset = tile.colOffset, rowOffset = tile.rowOffset;
        bool ok = true;
        const std::vector<MaterialIndexEntry>& index = m_cellIndex[request.tileIndex[t]];
        const int a0 = tile.a0, b0 = tile.b0;
        for (int rr = 0; rr < down && ok; ++rr) {
            for (int l = 0; l < across && ok; ++l) {
                const int destRow = rowOffset + rr, destColumn = colOffset + l;
                if (destRow >= k || destColumn >= k)
                    continue;
                const MaterialIndexEntry& e = index[static_cast<size_t>(b0 + rr) * c + a0 + l];
                TerBlockMaterial& cell = m_cells[slot][static_cast<size_t>(destRow) * k + destColumn];
                cell.layerCount = std::min<int>(e.layerCount, kMaxTexLayers);
                cell.textureIds = e.textureIds;
                const int masks = MaterialMaskCount(e.layerCount);
                if (masks > 0)
                    ok = ReadAt(request.files[t], e.offset, cell.masks[0], masks * g2);
                FixSingleLayer(cell);
            }
        }
        return ok;
    });
    if (!done) {
        m_error = "a material tile could not be read";
        m_cells[slot] = cellsBefore;
        std::copy(storeBefore.begin(), storeBefore.end(), m_maskStore[slot].begin());
        return -1;
    }
    state.x = request.x;
    state.y = request.y;
    state.dirty = false;
    return 1;
}

int CPreLoadMtlBlock::SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const int g = m_granularity;
    if (m_fileSize <= 0 || g <= 0 || m_range <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    const int k = CellsPerBlock(), c = m_fileSize / g;
    const size_t g2 = MaskBytes(), indexBytes = static_cast<size_t>(c) * c * kMaterialIndexEntryBytes;
    const bool done = ForEachRequestTile(request, g, m_cellIndex.size(), [&](const RequestTile& tile) {
        const size_t t = tile.t;
        const int across = tile.across, down = tile.down, colOffset = tile.colOffset, rowOffset = tile.rowOffset;
        FILE* file = request.files[t];
        bool ok = true;
        std::vector<MaterialIndexEntry> index = m_cellIndex[request.tileIndex[t]];
        const int a0 = tile.a0, b0 = tile.b0;
        std::vector<uint8_t> bytes(indexBytes);
        for (int b = 0; b < c && ok; ++b) {
            for (int a = 0; a < c && ok; ++a) {
                MaterialIndexEntry& e = index[static_cast<size_t>(b) * c + a];
                const int l = a - a0, rr = b - b0;
                const bool inside =
                    l >= 0 && l < across && rr >= 0 && rr < down && colOffset + l < k && rowOffset + rr < k;
                const size_t length = bytes.size();
                if (inside) {
                    const TerBlockMaterial& cell =
                        m_cells[slot][static_cast<size_t>(rowOffset + rr) * k + colOffset + l];
                    e.layerCount = cell.layerCount;
                    e.textureIds = cell.textureIds;
                    const int masks = MaterialMaskCount(cell.layerCount);
                    bytes.insert(bytes.end(), cell.masks[0], cell.masks[0] + masks * g2);
                } else {
                    // A count above four keeps only its first four masks: the file stays readable.
                    const int masks = MaterialMaskCount(e.layerCount);
                    e.layerCount = std::min<int32_t>(e.layerCount, kMaxTexLayers);
                    bytes.resize(length + masks * g2);
                    if (masks > 0)
                        ok = ReadAt(file, e.offset, bytes.data() + length, masks * g2);
                }
                e.offset = static_cast<int32_t>(length);
            }
        }
        for (size_t i = 0; i < index.size(); ++i)
            EncodeMaterialIndexEntry(index[i], bytes.data() + i * kMaterialIndexEntryBytes);
        ok = ok && WriteAt(file, 0, bytes.data(), bytes.size()) && std::fflush(file) == 0;
        if (ok)
            m_cellIndex[request.tileIndex[t]].swap(index);
        return ok;
    });
    if (!done) {
        m_error = "a material tile could not be written";
        return 0;
    }
    m_slots[slot].dirty = false;
    return 1;
}

int CPreLoadMtlBlock::GetData(int x, int y, TPLBlockRef<TerBlockMaterial>& out) {
    int slot = 0, lx = 0, ly = 0;
    if (m_granularity <= 0 || !Locate(x, y, slot, lx, ly))
        return 0;
    const int k = CellsPerBlock();
    out = {x, y, k, &m_cells[slot][static_cast<size_t>(ly / m_granularity) * k + lx / m_granularity]};
    return 1;
}

int CPreLoadMtlBlock::GetMaterialData(int x, int y, TerrainMaterialData* out) const {
    const int g = m_granularity;
    if (g <= 0 || m_range <= 0 || m_originX == -1)
        return 0;
    if (!(m_originX < x && x < m_originX + 2 * m_range && m_originY < y && y < m_originY + 2 * m_range))
        return 0;
    const int last = m_worldSize / g - 1;
    const int cellColumn = std::min(std::max(x / g, 0), last) - m_originX / g;
    const int cellRow = std::min(std::max(y / g, 0), last) - m_originY / g;
    const int k = CellsPerBlock();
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
    for (int i = 0; i < cell.layerCount; ++i)
        out->weights |= static_cast<uint32_t>(cell.masks[i][texel]) << (8 * i);
    return 1;
}

void CPreLoadMtlBlock::GetUsedTextureList(std::vector<int>& out) const {
    std::set<int> used;
    for (const std::vector<MaterialIndexEntry>& table : m_cellIndex)
        for (const MaterialIndexEntry& e : table)
            for (int i = 0; i < std::min<int>(e.layerCount, kMaxTexLayers); ++i)
                used.insert(TextureIdOfLayer(e.textureIds, i));
    out.assign(used.begin(), used.end());
}

}  // namespace D3D_Engine
