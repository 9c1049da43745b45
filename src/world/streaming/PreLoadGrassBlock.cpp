/*
 * Streams grass as cells of four-byte items and lets brushes plant and remove them in the loaded
 * window. A per-tile index gives each cell's item count and file offset; the base class walks
 * blocks and tiles, while the lambdas here read, copy and encode single cells. Cells hold pointers
 * into their slot's item store, so both are made and freed together. Brush strokes go through
 * WalkBrush, which rebuilds a one-cell occupancy map before touching that cell and marks its slot
 * dirty. That map exists only in a writable streamer.
 */
#include "world/streaming/PreLoadGrassBlock.h"
#include "foundation/NumberConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FileSystem.h"
#include "world/streaming/MaterialTile.h"

namespace D3D_Engine {
namespace {

// Sub-positions per cell side beyond which the item buffers would be unreasonably large.
constexpr int kMaxGrassUnits = 128;

// Sub-positions along one cell side, truncated: 8 units at 2.5 per unit give 20. 0 means out of
// range, and a NaN product also ends there because both comparisons fail.
int UnitsOf(int g, float unitNum) {
    const float n = g * unitNum;
    return n >= 1.0f && n <= kMaxGrassUnits ? static_cast<int>(n) : 0;
}

}  // namespace

// The files are closed here because a base destructor can no longer reach this override or the
// members it frees.
CPreLoadGrassBlock::~CPreLoadGrassBlock() {
    CloseFiles();
}

bool CPreLoadGrassBlock::CheckConfig() {
    const int g = m_pending.granularity, f = m_pending.fileSize;
    if (g <= 0)
        return true;
    if (UnitsOf(g, m_pending.unitNum) == 0)
        return Fail("grass cells of " + std::to_string(g) + " units with " + std::to_string(m_pending.unitNum) +
                    " sub-positions per unit are out of range");
    // Cells must fill a tile exactly, since the index is addressed as c x c entries with c = f /
    // g. The cap bounds that table.
    if (f > 0 && (f % g != 0 || f / g > kMaxTileCellsPerSide))
        return Fail("grass tiles of " + std::to_string(f) + " units do not divide into cells of " + std::to_string(g));
    return true;
}

// Takes the sizes as arguments because CheckTile runs with the pending configuration and
// LoadCellIndex with the committed one. A 64-unit tile with 8-unit cells has c = 8, so 64 entries
// are expected. No more than the file's own length is read.
bool CPreLoadGrassBlock::ReadIndex(FILE* file, uint64_t fileBytes, std::vector<GrassIndexEntry>& out, int fileSize,
                                   int g, int units) {
    const int c = fileSize / g;
    const size_t indexBytes = static_cast<size_t>(c) * c * kGrassIndexEntryBytes;
    std::vector<uint8_t> bytes(std::min<uint64_t>(indexBytes, fileBytes));
    if (!ReadAt(file, 0, bytes.data(), bytes.size()))
        return Fail("the cell index cannot be read");
    return ReadGrassIndex(bytes.data(), bytes.size(), fileBytes, c, units * units, out, m_error);
}

bool CPreLoadGrassBlock::CheckTile(FILE* file, int index, uint64_t fileBytes) {
    if (m_pending.granularity <= 0 || m_pending.fileSize <= 0)
        return true;
    // Tile 0 starts a new Init, so tables staged earlier are dropped. Tables are appended, so the
    // tiles must be checked in file order for table i to belong to tile i.
    if (index == 0)
        m_stagedIndex.clear();
    m_stagedIndex.emplace_back();
    return ReadIndex(file, fileBytes, m_stagedIndex.back(), m_pending.fileSize, m_pending.granularity,
                     UnitsOf(m_pending.granularity, m_pending.unitNum));
}

// Uses m_granularity, m_unitNum and m_writable rather than m_pending, so these must hold the new
// values before an accepting call. m_units is set before CreateEditBuffer, which tests it.
void CPreLoadGrassBlock::CommitTiles(bool accepted) {
    if (accepted) {
        m_cellIndex.swap(m_stagedIndex);
        m_units = m_granularity > 0 ? UnitsOf(m_granularity, m_unitNum) : 0;
        CreateEditBuffer(m_writable);
    }
    m_stagedIndex.clear();
}

// Rereads with the committed sizes; the current index is replaced only when every opened tile's
// table was read.
bool CPreLoadGrassBlock::LoadCellIndex() {
    return ReloadCellIndex(m_cellIndex, [this](FILE* file, uint64_t bytes, auto& table) {
        return ReadIndex(file, bytes, table, m_fileSize, m_granularity, m_units);
    });
}

// The buffer holds one byte per sub-position of a single cell. An empty buffer is what BrushFrame
// takes as "not editable", and the swap also gives the memory back.
void CPreLoadGrassBlock::CreateEditBuffer(bool writable) {
    if (writable && m_granularity > 0 && m_units > 0)
        m_editBuffer.assign(ItemsPerCell(), 0);
    else
        std::vector<uint8_t>().swap(m_editBuffer);
}

void CPreLoadGrassBlock::CloseFiles() {
    FreeIndexedCells(m_cells, m_itemStore, m_cellIndex);
    std::vector<uint8_t>().swap(m_editBuffer);
}

// Answers 0 or 1 from BeginSetRange end here with the slots untouched. Otherwise all four slots
// get new zeroed stores, and each cell is pointed at its own fixed stretch of them.
int CPreLoadGrassBlock::SetRange(int range) {
    const int begin = BeginSetRange(range);
    if (begin != 2)
        return begin;
    m_range = range;
    ResetWindow();
    AllocateIndexedCells(m_cells, m_itemStore, CellsPerBlock(), ItemsPerCell() * kGrassItemBytes,
                         [](TerBlockGrass& cell, uint8_t* bytes) { cell.items = bytes; });
    return 1;
}

// Items are read straight into the cell's stretch of the store. Bytes past itemCount keep what was
// there, so only the count tells which items are valid.
int CPreLoadGrassBlock::LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const auto readCell = [](FILE* file, const GrassIndexEntry& e, TerBlockGrass& cell) {
        cell.itemCount = e.itemCount;
        return e.itemCount <= 0 || ReadAt(file, e.offset, cell.items, e.itemCount * kGrassItemBytes);
    };
    return LoadIndexedBlock(request, column, row, m_cellIndex, m_cells, m_itemStore, CellsPerBlock(),
                            "a grass tile could not be read", readCell);
}

int CPreLoadGrassBlock::SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    const auto storeCell = [](GrassIndexEntry& e, const TerBlockGrass& cell, std::vector<uint8_t>& bytes) {
        e.itemCount = cell.itemCount;
        bytes.insert(bytes.end(), cell.items, cell.items + cell.itemCount * kGrassItemBytes);
    };
    // Runs before SaveIndexedBlock overwrites e.offset and before the file is written, so the
    // entry still points at the old items. `length` is where this cell begins in the new image.
    const auto copyCell = [](FILE* file, const GrassIndexEntry& e, std::vector<uint8_t>& bytes, size_t length) {
        bytes.resize(length + e.itemCount * kGrassItemBytes);
        return e.itemCount <= 0 || ReadAt(file, e.offset, bytes.data() + length, e.itemCount * kGrassItemBytes);
    };
    // Count first, then offset, each with its lowest byte first: a count of 300 is stored as 44,
    // 1, 0, 0.
    const auto encodeEntry = [](const GrassIndexEntry& e, uint8_t* p) {
        for (int s = 0; s < 4; ++s) {
            p[s] = static_cast<uint8_t>(static_cast<uint32_t>(e.itemCount) >> (8 * s));
            p[4 + s] = static_cast<uint8_t>(static_cast<uint32_t>(e.offset) >> (8 * s));
        }
    };
    return SaveIndexedBlock(request, column, row, m_cellIndex, m_cells, CellsPerBlock(), kGrassIndexEntryBytes,
                            "a grass tile could not be written", storeCell, copyCell, encodeEntry);
}

int CPreLoadGrassBlock::GetData(int x, int y, TPLBlockRef<TerBlockGrass>& out) {
    return GetCellData(x, y, m_cells, CellsPerBlock(), out);
}

// Reads the tile files, not the slots, so unsaved edits do not show. Cells that cannot be read are
// skipped, and the set makes the result ascending without duplicates.
void CPreLoadGrassBlock::GetUsedGrassList(std::vector<int>& out) {
    std::set<int> used;
    std::vector<uint8_t> items;
    for (size_t t = 0; t < m_cellIndex.size() && t < m_files.size(); ++t) {
        for (const GrassIndexEntry& e : m_cellIndex[t]) {
            if (e.itemCount <= 0)
                continue;
            items.resize(e.itemCount * kGrassItemBytes);
            if (!ReadAt(m_files[t], e.offset, items.data(), items.size()))
                continue;
            for (int i = 0; i < e.itemCount; ++i)
                used.insert(items[i * kGrassItemBytes + 2] & 31);
        }
    }
    out.assign(used.begin(), used.end());
}

// A linear congruential step that relies on unsigned wrap-around. The result is bits 16 to 30 (0
// to 32767), as the low bits of such a generator repeat quickly.
int CPreLoadGrassBlock::Rand() {
    m_random = m_random * 1103515245u + 12345u;
    return static_cast<int>((m_random >> 16) & 0x7FFF);
}

// Finds a cell by its world cell number. With g = 8, origin 64 and 4 cells per block, cx = 13
// gives wx = 5: window column 1, cell 1 within it. Negative values are tested before dividing,
// because -1 / 4 would truncate to column 0.
TerBlockGrass* CPreLoadGrassBlock::WindowCell(int cx, int cy, int* slotOut) {
    const int g = m_granularity, k = CellsPerBlock();
    const int wx = cx - m_originX / g, wy = cy - m_originY / g;
    if (k <= 0 || wx < 0 || wy < 0 || wx / k > 1 || wy / k > 1)
        return nullptr;
    const int slot = SlotOf(wx / k, wy / k);
    if (m_slots[slot].x == -1)
        return nullptr;
    *slotOut = slot;
    return &m_cells[slot][static_cast<size_t>(wy % k) * k + wx % k];
}

// When this returns false, `answer` is the stroke's result: 0 refused, 1 accepted with nothing to
// do. When true, a0..a1 and b0..b1 are the inclusive cell ranges under the brush.
bool CPreLoadGrassBlock::BrushFrame(float x, float y, float radius, int& a0, int& a1, int& b0, int& b1, int& answer) {
    answer = 0;
    const int g = m_granularity;
    if (g <= 0 || m_range <= 0 || m_originX == -1)
        return false;
    if (m_editBuffer.empty()) {
        m_error = "grass brushes need a streamer opened for editing";
        return false;
    }
    const float ox = static_cast<float>(m_originX), oy = static_cast<float>(m_originY), w = 2.0f * m_range;
    // The whole circle must lie in the window: with origin 0 and range 32, x = 60 with radius 8
    // reaches 68 and is refused.
    if (x - radius < ox || x + radius > ox + w || y - radius < oy || y + radius > oy + w)
        return false;
    answer = 1;
    // Written as a negation so that a NaN radius stops here too.
    if (!(radius > 0.0f))
        return false;
    // For x = 20, radius 6 and g = 8 the columns are 1 to 3. A brush touching the far window edge
    // yields one column beyond it, for which WindowCell answers null.
    a0 = NumberConversions::SaturateToInt32(x - radius) / g;
    a1 = NumberConversions::SaturateToInt32(x + radius) / g;
    b0 = NumberConversions::SaturateToInt32(y - radius) / g;
    b1 = NumberConversions::SaturateToInt32(y + radius) / g;
    return a0 <= a1 && b0 <= b1;
}

void CPreLoadGrassBlock::BuildOccupancy(const TerBlockGrass& cell) {
    std::fill(m_editBuffer.begin(), m_editBuffer.end(), 0);
    for (int i = 0; i < cell.itemCount; ++i) {
        const uint8_t* item = cell.items + i * kGrassItemBytes;
        // Clamped because a fraction close to 1 could otherwise land on m_units, outside the map.
        const int u = std::min(static_cast<int>(m_units * DecodeGrassFraction(item[0])), m_units - 1);
        const int v = std::min(static_cast<int>(m_units * DecodeGrassFraction(item[1])), m_units - 1);
        uint8_t& o = m_editBuffer[static_cast<size_t>(v) * m_units + u];
        // Several items may share a sub-position; stopping at 255 keeps the byte from wrapping to
        // 0, which means free.
        o = static_cast<uint8_t>(std::min(o + 1, 255));
    }
}

// 0 at the brush centre, 1 at its edge. With a filter, the summed weight of the listed texture
// layers scales the closeness: d = 0.25 and sum 0.5 give 1 - 0.5 * 0.75 = 0.625.
float CPreLoadGrassBlock::BrushDistance(float wx, float wy, float x, float y, float radius,
                                        const std::vector<int>* filter, float threshold,
                                        const ITerrainSurface* terrain) const {
    float d = std::sqrt((wx - x) * (wx - x) + (wy - y) * (wy - y)) / radius;
    if (d >= 1.0f || !filter || !terrain)
        return d;
    TerrainMaterialData m;
    float sum = 0.0f;
    if (terrain->GetMaterial(wx, wy, m)) {
        for (int l = 0; l < std::min(m.layerCount, kMaxTexLayers); ++l)
            if (std::find(filter->begin(), filter->end(), TextureIdOfLayer(m.textureIds, l)) != filter->end())
                sum += ((m.weights >> (8 * l)) & 0xFF) / 255.0f;
    }
    // Too little matching texture counts as none, which makes the distance 1 and so puts the point
    // outside the brush.
    if (sum < threshold)
        sum = 0.0f;
    return 1.0f - sum * (1.0f - d);
}

template <class Unit, class EndCell>
int CPreLoadGrassBlock::WalkBrush(const GrassStroke& stroke, Unit&& unit, EndCell&& endCell) {
    int a0, a1, b0, b1, answer;
    if (!BrushFrame(stroke.x, stroke.y, stroke.radius, a0, a1, b0, b1, answer))
        return answer;
    const int g = m_granularity, n = m_units;
    for (int cy = b0; cy <= b1; ++cy) {
        for (int cx = a0; cx <= a1; ++cx) {
            int slot = 0;
            TerBlockGrass* cell = WindowCell(cx, cy, &slot);
            if (!cell)
                continue;
            // The map covers one cell at a time, so build, `unit` calls and endCell must finish
            // for a cell before the next begins.
            BuildOccupancy(*cell);
            for (int q = 0; q < n; ++q) {
                for (int i = 0; i < n; ++i) {
                    const float wx = g * cx + i / m_unitNum, wy = g * cy + q / m_unitNum;
                    const float d = BrushDistance(wx, wy, stroke.x, stroke.y, stroke.radius, stroke.filter,
                                                  stroke.threshold, stroke.terrain);
                    // The chance of a hit fades towards the edge: density 0.5, d = 0.5 and power 2
                    // give 0.125. The roll is 0.00 to 0.99, so a product of 1 hits every time.
                    if (d < 1.0f && (Rand() % 100) / 100.0f < stroke.density * std::pow(1.0f - d, stroke.power))
                        unit(*cell, i, q);
                }
            }
            endCell(*cell);
            // Set for every visited cell, whether or not a roll hit.
            m_slots[slot].dirty = true;
        }
    }
    return 1;
}

int CPreLoadGrassBlock::AddGrass(float x, float y, float radius, float power, float density, int type, float minScale,
                                 float maxScale, const std::vector<int>* filter, float threshold,
                                 const ITerrainSurface* terrain) {
    const int n = m_units;
    const float cellUnits = m_granularity * m_unitNum;
    const auto plant = [&](TerBlockGrass& cell, int i, int q) {
        uint8_t& occupied = m_editBuffer[static_cast<size_t>(q) * n + i];
        // Both tests are needed: items sharing a sub-position can fill the cell's store while
        // other sub-positions are still free.
        if (occupied != 0 || static_cast<size_t>(cell.itemCount) >= ItemsPerCell())
            return;
        uint8_t* item = cell.items + cell.itemCount * kGrassItemBytes;
        // The random part spreads the item within its sub-position, and a full cell side maps to
        // 32: i = 4 with roll 50 and cellUnits 16 gives 4.5 / 16 * 32 = 9.
        item[0] = EncodeGrassFraction((i + (Rand() % 100) / 100.0f) / cellUnits * 32.0f);
        item[1] = EncodeGrassFraction((q + (Rand() % 100) / 100.0f) / cellUnits * 32.0f);
        // The type takes the low five bits, a random 0 to 6 the upper three: type 5 with roll 3 is
        // 5 + 96 = 101.
        item[2] = static_cast<uint8_t>((type & 31) | ((Rand() % 7) << 5));
        // Scales are stored in steps of 1/64: 0.5 to 1.0 gives span 32 and bytes 32 to 63, so
        // maxScale itself is not reached. A span below 1 uses minScale and avoids a modulo by
        // zero.
        const int span = static_cast<int>((maxScale - minScale) * 64.0f);
        const int s = span >= 1 ? Rand() % span : 0;
        item[3] = static_cast<uint8_t>(std::min(std::max(static_cast<int>(minScale * 64.0f + s), 0), 255));
        ++cell.itemCount;
        occupied = 1;
    };
    return WalkBrush({x, y, radius, power, density, filter, threshold, terrain}, plant, [](TerBlockGrass&) {});
}

int CPreLoadGrassBlock::RemoveGrass(float x, float y, float radius, float power, float density, int type,
                                    const std::vector<int>* filter, float threshold, const ITerrainSurface* terrain) {
    const int n = m_units;
    // The brush clears the units it reaches in the occupancy map; the cell then drops the items
    // standing on a cleared unit (of the given type, or of any with -1).
    const auto clear = [&](TerBlockGrass&, int i, int q) { m_editBuffer[static_cast<size_t>(q) * n + i] = 0; };
    // The last item fills the gap, so item order is not kept, and k stays put so that the moved
    // item is tested as well.
    const auto dropCleared = [&](TerBlockGrass& cell) {
        for (int k = 0; k < cell.itemCount;) {
            uint8_t* item = cell.items + k * kGrassItemBytes;
            // Must match the rounding in BuildOccupancy, or an item would be judged by a
            // sub-position it was not counted on.
            const int u = std::min(static_cast<int>(n * DecodeGrassFraction(item[0])), n - 1);
            const int v = std::min(static_cast<int>(n * DecodeGrassFraction(item[1])), n - 1);
            const bool keep =
                m_editBuffer[static_cast<size_t>(v) * n + u] != 0 || (type != -1 && (item[2] & 31) != type);
            if (keep) {
                ++k;
                continue;
            }
            --cell.itemCount;
            std::memmove(item, cell.items + cell.itemCount * kGrassItemBytes, kGrassItemBytes);
        }
    };
    return WalkBrush({x, y, radius, power, density, filter, threshold, terrain}, clear, dropCleared);
}

}  // namespace D3D_Engine
