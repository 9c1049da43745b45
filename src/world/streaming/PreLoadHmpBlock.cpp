/*
 * Moves square blocks of height records between tile files and four slots in memory. SetRange
 * sizes the slots first; LoadBlock then decodes the file parts of a request into the slot chosen
 * by column and row, and SaveBlock encodes that slot back through the same walk over the parts. A
 * load on a writable streamer also resets the edit entries that run parallel to the records.
 * GetData and GetHeightData answer from the slots without touching a file.
 */
#include "world/streaming/PreLoadHmpBlock.h"

#include <algorithm>
#include <cmath>

#include "foundation/FileSystem.h"
#include "world/streaming/HeightTile.h"

namespace D3D_Engine {

namespace {

// Walks the parts of a request, rows of parts in order: part(file index, its rectangle, the
// part's first row and column in the block). Stops at the first part that returns false.
template <typename Part>
bool ForEachHeightTilePart(const ::D3D_Engine::LoadFileRequire& request, Part part) {
    // The rectangles are half open with top above bottom, so sizes are plain differences. Parts 40
    // and 25 wide start at columns 0 and 40 and together fill the 65 columns of a block of range
    // 64.
    int rowOffset = 0;
    for (int ty = 0; ty < request.rows; ++ty) {
        int colOffset = 0, rowHeight = 0;
        for (int tx = 0; tx < request.cols; ++tx) {
            const size_t t = static_cast<size_t>(ty) * request.cols + tx;
            const RECT& r = request.rect[t];
            rowHeight = std::max(rowHeight, static_cast<int>(r.top - r.bottom));
            if (!part(t, r, rowOffset, colOffset))
                return false;
            colOffset += r.right - r.left;
        }
        rowOffset += rowHeight;
    }
    return true;
}

}  // namespace

CPreLoadHmpBlock::~CPreLoadHmpBlock() {
    CloseFiles();
}

bool CPreLoadHmpBlock::CheckConfig() {
    if (m_pending.fileSize > kMaxHeightFileSize)
        return Fail("height tile side " + std::to_string(m_pending.fileSize) + " is out of range");
    return true;
}

bool CPreLoadHmpBlock::CheckTile(FILE* file, int index, uint64_t fileBytes) {
    return CheckHeightTileSize(fileBytes, m_pending.fileSize, m_error);
}

void CPreLoadHmpBlock::CloseFiles() {
    CloseFileHandles();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    for (int s = 0; s < 4; ++s) {
        std::vector<TerrainHeightData>().swap(m_data[s]);
        std::vector<THeightEdit>().swap(m_extra[s]);
    }
}

int CPreLoadHmpBlock::SetRange(int range) {
    const int begin = BeginSetRange(range);
    if (begin != 2)
        return begin;
    const size_t records = static_cast<size_t>(range + 1) * (range + 1);
    m_range = range;
    ResetWindow();
    for (int s = 0; s < 4; ++s) {
        m_data[s].assign(records, TerrainHeightData{0, 127, 127, 0});
        if (m_writable)
            m_extra[s].assign(records, THeightEdit());
        else
            std::vector<THeightEdit>().swap(m_extra[s]);
    }
    return 1;
}

// Answers 1 when the block was read, 0 when there was nothing to do and -1 when a read failed.
int CPreLoadHmpBlock::LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    if (m_fileSize <= 0 || m_range <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    SlotState& state = m_slots[slot];
    if (state.x == request.x && state.y == request.y)
        return 0;
    const int stride = m_range + 1;
    // Read into a copy: a failed read leaves the slot as it was.
    std::vector<TerrainHeightData> block = m_data[slot];
    std::vector<uint8_t> run;
    const bool ok = ForEachHeightTilePart(request, [&](size_t t, const RECT& r, int rowOffset, int colOffset) {
        // A part without a file or with an empty rectangle is skipped, so its records keep what
        // the slot held before.
        if (!request.files[t] || !(r.left < r.right && r.bottom < r.top))
            return true;
        const int width = r.right - r.left;
        run.resize(static_cast<size_t>(width) * kHeightRecordBytes);
        for (int k = 0; k < r.top - r.bottom; ++k) {
            // Records lie row by row across the whole tile: with a side of 1024, row 2, column 3
            // starts at byte (2 * 1024 + 3) * 8 = 16408.
            const long offset = (static_cast<long>(r.bottom + k) * m_fileSize + r.left) * 8;
            if (!ReadAt(request.files[t], offset, run.data(), run.size()))
                return false;
            TerrainHeightData* dest = &block[static_cast<size_t>(rowOffset + k) * stride + colOffset];
            for (int c = 0; c < width; ++c)
                DecodeHeightRecord(run.data() + c * kHeightRecordBytes, dest[c]);
        }
        return true;
    });
    if (!ok) {
        m_error = "a height tile could not be read";
        return -1;
    }
    // Vertex w lies just past the world's last record, so a block that reaches it repeats the
    // neighbouring column and row. With w = 1024, x = 960 and range 64, column 64 copies column
    // 63. The columns go first, so that the row copy also fills the corner.
    const int w = m_worldSize, x = request.x, y = request.y;
    if (x < w && w <= x + m_range)
        for (int r = 0; r <= m_range; ++r)
            block[static_cast<size_t>(r) * stride + (w - x)] = block[static_cast<size_t>(r) * stride + (w - x - 1)];
    if (y < w && w <= y + m_range)
        for (int c = 0; c <= m_range; ++c)
            block[static_cast<size_t>(w - y) * stride + c] = block[static_cast<size_t>(w - y - 1) * stride + c];
    m_data[slot].swap(block);
    if (m_writable) {
        // Records store tenths of a world unit, so 127 becomes 12.7; current and base height start
        // out equal.
        for (size_t i = 0; i < m_data[slot].size(); ++i) {
            const float h = m_data[slot][i].height / 10.0f;
            m_extra[slot][i] = THeightEdit{h, h, -1};
        }
    }
    // The position changes only after a complete read, because the check at the top takes a match
    // as proof that the block is loaded.
    state.x = request.x;
    state.y = request.y;
    state.dirty = false;
    return 1;
}

// A failed write stops the walk and leaves the dirty flag as it was, though parts before it may
// already be in their files.
int CPreLoadHmpBlock::SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) {
    if (m_fileSize <= 0 || m_range <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    const int stride = m_range + 1;
    std::vector<uint8_t> run;
    const bool ok = ForEachHeightTilePart(request, [&](size_t t, const RECT& r, int rowOffset, int colOffset) {
        // A part one unit wide is the edge this block shares with the next tile's block.
        if (!request.files[t] || !(r.right - r.left > 1 && r.top - r.bottom > 1))
            return true;
        const int width = r.right - r.left;
        run.resize(static_cast<size_t>(width) * kHeightRecordBytes);
        for (int k = 0; k < r.top - r.bottom; ++k) {
            const TerrainHeightData* from = &m_data[slot][static_cast<size_t>(rowOffset + k) * stride + colOffset];
            for (int c = 0; c < width; ++c)
                EncodeHeightRecord(from[c], run.data() + c * kHeightRecordBytes);
            const long offset = (static_cast<long>(r.bottom + k) * m_fileSize + r.left) * 8;
            if (!WriteAt(request.files[t], offset, run.data(), run.size()))
                return false;
        }
        return std::fflush(request.files[t]) == 0;
    });
    if (!ok) {
        m_error = "a height tile could not be written";
        return 0;
    }
    m_slots[slot].dirty = false;
    return 1;
}

// The answer points into the slot's own storage. A later load of that slot swaps in another buffer
// and frees this one, so fetch the reference again after loading.
int CPreLoadHmpBlock::GetData(int x, int y, TPLBlockRef<TerrainHeightData>& out) {
    int slot = 0, lx = 0, ly = 0;
    if (!Locate(x, y, slot, lx, ly))
        return 0;
    out = {x, y, m_range + 1, Record(slot, lx, ly)};
    return 1;
}

int CPreLoadHmpBlock::GetHeightData(int x, int y, TerrainHeightData& out) const {
    int slot = 0, lx = 0, ly = 0;
    if (!Locate(x, y, slot, lx, ly))
        return 0;
    out = m_data[slot][static_cast<size_t>(ly) * (m_range + 1) + lx];
    return 1;
}

}  // namespace D3D_Engine
