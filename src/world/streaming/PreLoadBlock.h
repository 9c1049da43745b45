#pragma once
// The block streamer: keeps a window of 2 x 2 square blocks (PL blocks) of one kind of terrain data
// round the viewer, reading each block from rectangles of the kind's tile files and writing edited
// blocks back. The kinds (heights, texture layers, grass) supply reading, writing and addressing.
//
// A world of worldSize x worldSize units is cut into n x n tile files of fileSize units (tile
// (tx, ty) is entry ty * n + tx of the file list). A block of `range` units holds range + 1 units
// per side, so neighbouring blocks share their edge row and column. The window block at column j,
// row i (0 or 1) lives in slot ((j + parityX) & 1) + 2 * ((i + parityY) & 1): a one-block move
// re-uses the two slots whose blocks stay.
//
// Every tile is checked when Init opens it (its size, and for the indexed kinds every count and
// offset of its index); a malformed tile or an unusable configuration makes Init fail with a clear
// error (GetLastError) and leaves the streamer as it was. One thread at a time uses a streamer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Win32Types.h"

#include <algorithm>

namespace D3D_Engine {

// Where one block lies in the tile files: per touched tile (row-major, cols x rows) the file
// index (-1 outside the world), the open file (null outside the world or when it failed to open)
// and the covered part in tile-local units: left = first column, right = end column (exclusive),
// bottom = first row, top = end row (exclusive); all zero outside the world.
struct LoadFileRequire {
    int x = -1;
    int y = -1;
    int cols = 0;
    int rows = 0;
    std::vector<int> tileIndex;
    std::vector<FILE*> files;
    std::vector<RECT> rect;
};

// A loaded element and its row stride inside the slot that holds it.
template <class T>
struct TPLBlockRef {
    int x = 0;
    int y = 0;
    int stride = 0;
    T* data = nullptr;
};

class CPreLoadBlockBase {
public:
    CPreLoadBlockBase() = default;
    virtual ~CPreLoadBlockBase();
    CPreLoadBlockBase(const CPreLoadBlockBase&) = delete;
    CPreLoadBlockBase& operator=(const CPreLoadBlockBase&) = delete;

    // Opens the (worldSize / fileSize)^2 tile files ("rb+" first when writable, else "rb") through
    // the engine file layer and checks each. 1 ok. A file that cannot be opened (or is no regular
    // file) answers 0 with GetLastError naming it, but the tiles opened before it are taken: they
    // stream, while it and the files after it stay unopened (null) and their parts of a block are
    // skipped by every read and write. A malformed tile or unusable sizes answer 0 with every file
    // opened here closed again and nothing changed. With fileSize <= 0 there are no files and
    // every request is refused.
    int Init(int granularity, int fileSize, int worldSize, float unitNum, const wchar_t* const* files, bool writable);
    // Moves the window round (x, y) (the kind's units), reading the blocks that enter it. 1 when
    // the window was (re)loaded, 0 when nothing had to be done or the position was refused.
    int SetPosition(float x, float y);
    // 0 nothing moves; -1 full reload; else flags 1 left, 2 right, 8 down, 4 up.
    int PreLoadRequire(float x, float y) const;
    // Fills `request` for the block with origin (x, y); 1 ok, 0 refused.
    int LoadFileRequire(int x, int y, ::D3D_Engine::LoadFileRequire& request) const;
    // 1 when moving to (x, y) would drop a block with unsaved edits.
    int GetSaveRequire(float x, float y) const;
    // Writes the four window blocks back; 1 when every block was written.
    int Save();

    virtual int LoadBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) = 0;
    virtual int SaveBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row) = 0;
    virtual void CloseFiles() = 0;
    // Sets the block side (a multiple of the granularity, at least 2) and reallocates the slots;
    // the next SetPosition loads all four blocks. 1 ok or unchanged, 0 refused.
    virtual int SetRange(int range) = 0;

    bool IsWritable() const { return m_writable; }
    int GetRange() const { return m_range; }
    int GetOriginX() const { return m_originX; }
    int GetOriginY() const { return m_originY; }
    int GetWorldSize() const { return m_worldSize; }
    int GetFileSize() const { return m_fileSize; }
    int GetGranularity() const { return m_granularity; }
    int GetFileCount() const { return m_count; }
    bool IsSlotDirty(int slot) const { return slot >= 0 && slot < 4 && m_slots[slot].dirty; }
    int GetSlotX(int slot) const { return slot >= 0 && slot < 4 ? m_slots[slot].x : -1; }
    int GetSlotY(int slot) const { return slot >= 0 && slot < 4 ? m_slots[slot].y : -1; }
    // 1 when (x, y) lies in the window and its block was read (a block outside the world is not).
    int HoldsBlockData(int x, int y) const;
    // Blocks read from the tile files since Init (a block already in its slot is not counted),
    // and the origins of those the last SetPosition read.
    int GetBlocksRead() const { return m_blocksRead; }
    const std::vector<std::pair<int, int>>& GetLastBlocksRead() const { return m_lastRead; }
    // The last failure in words; empty when none.
    const std::string& GetLastError() const { return m_error; }

protected:
    struct SlotState {
        int x = -1;
        int y = -1;
        bool dirty = false;
    };
    // The arguments of the Init under way, read by CheckConfig and CheckTile.
    struct PendingInit {
        int granularity = 0;
        int fileSize = 0;
        int worldSize = 0;
        float unitNum = 0.0f;
        bool writable = false;
    };
    // Per kind: the kind's own checks of m_pending, and the check of one opened tile of
    // `fileBytes` bytes. Both false with m_error set to refuse the Init.
    virtual bool CheckConfig() { return true; }
    virtual bool CheckTile(FILE* file, int index, uint64_t fileBytes) = 0;
    // After every tile was checked: accepted, the kind takes over what CheckTile staged (after
    // CloseFiles freed the old state); refused, it drops it.
    virtual void CommitTiles(bool accepted) {}

    int SlotOf(int column, int row) const { return ((column + m_parityX) & 1) + 2 * ((row + m_parityY) & 1); }
    // The slot that holds (x, y) of the window, and the local position in it; false outside.
    bool Locate(int x, int y, int& slot, int& localX, int& localY) const;
    void CloseFileHandles();
    void ResetWindow();
    // The common start of SetRange: 0 refused, 1 unchanged (answer 1), 2 go on with the new range.
    int BeginSetRange(int range);
    // One tile of a request as the kinds with a cell index walk it: the tile's number in the request,
    // where its part starts in cells (a0, b0), how many cells it covers, and where those land in
    // the block (colOffset, rowOffset), for cells of g x g units.
    struct RequestTile {
        size_t t;
        int a0, b0, across, down, colOffset, rowOffset;
    };
    // Walks the tiles of `request` row by row, calling visit(tile) for each with an open file, a
    // non-empty part and a tile index below `indexCount`; stops at the first visit that answers
    // false, and answers false then.
    template <class Visit>
    static bool ForEachRequestTile(const ::D3D_Engine::LoadFileRequire& request, int g, size_t indexCount,
                                   Visit&& visit) {
        int rowOffset = 0;
        for (int ty = 0; ty < request.rows; ++ty) {
            int colOffset = 0, rowCells = 0;
            for (int tx = 0; tx < request.cols; ++tx) {
                const size_t t = static_cast<size_t>(ty) * request.cols + tx;
                const RECT& r = request.rect[t];
                const int across = (r.right - r.left) / g, down = (r.top - r.bottom) / g;
                rowCells = std::max(rowCells, down);
                if (request.files[t] && r.left < r.right && r.bottom < r.top &&
                    request.tileIndex[t] < static_cast<int>(indexCount) &&
                    !visit(RequestTile{t, r.left / g, r.bottom / g, across, down, colOffset, rowOffset}))
                    return false;
                colOffset += across;
            }
            rowOffset += rowCells;
        }
        return true;
    }
    // LoadBlock of a kind with a cell index (k x k cells a slot, `store` holding what the cells
    // point into): readCell(file, entry, cell) reads one cell the request covers from its tile's
    // index entry, false when that fails. A failed read sets `error` and puts the slot back.
    template <class Cell, class Entry, class ReadCell>
    int LoadIndexedBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row,
                         const std::vector<std::vector<Entry>>& cellIndex, std::vector<Cell>* cells,
                         std::vector<uint8_t>* store, int k, const char* error, ReadCell&& readCell);
    // SaveBlock of a kind with a cell index: each touched tile is written anew, index first
    // (encodeEntry(entry, bytes) writes one entry of `entryBytes`), then the cells in index order.
    // storeCell(entry, cell, bytes) appends a cell of the block and sets its entry; copyCell(file,
    // entry, bytes, length) appends a cell the block does not cover from the tile as it is (false
    // when the read fails). Each entry's offset is set here. A tile's index is replaced only once
    // its file is written; a failure sets `error`.
    template <class Cell, class Entry, class StoreCell, class CopyCell, class EncodeEntry>
    int SaveIndexedBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row,
                         std::vector<std::vector<Entry>>& cellIndex, const std::vector<Cell>* cells, int k,
                         size_t entryBytes, const char* error, StoreCell&& storeCell, CopyCell&& copyCell,
                         EncodeEntry&& encodeEntry);
    // CloseFiles of a kind with a cell index: the tiles closed, the slots' cells, what they point
    // into and the index freed.
    template <class Cell, class Entry>
    void FreeIndexedCells(std::vector<Cell>* cells, std::vector<uint8_t>* store,
                          std::vector<std::vector<Entry>>& cellIndex) {
        CloseFileHandles();
        for (int s = 0; s < 4; ++s) {
            std::vector<Cell>().swap(cells[s]);
            std::vector<uint8_t>().swap(store[s]);
        }
        cellIndex.clear();
    }
    // The slots of a kind with a cell index made anew: k x k cells each, `cellBytes` of the slot's
    // store a cell, which point(cell, bytes) points the cell into.
    template <class Cell, class Point>
    static void AllocateIndexedCells(std::vector<Cell>* cells, std::vector<uint8_t>* store, int k, size_t cellBytes,
                                     Point&& point) {
        for (int s = 0; s < 4; ++s) {
            cells[s].assign(static_cast<size_t>(k) * k, Cell());
            store[s].assign(cells[s].size() * cellBytes, 0);
            for (size_t c = 0; c < cells[s].size(); ++c)
                point(cells[s][c], &store[s][c * cellBytes]);
        }
    }
    // GetData of a kind whose slots hold k x k cells of m_granularity units each.
    template <class Cell>
    int GetCellData(int x, int y, std::vector<Cell>* cells, int k, TPLBlockRef<Cell>& out) const {
        int slot = 0, lx = 0, ly = 0;
        if (m_granularity <= 0 || !Locate(x, y, slot, lx, ly))
            return 0;
        out = {x, y, k, &cells[slot][static_cast<size_t>(ly / m_granularity) * k + lx / m_granularity]};
        return 1;
    }
    // LoadCellIndex of a kind with a cell index: reads every tile's index anew with
    // readIndex(file, fileBytes, table), false with m_error set for a malformed tile. Nothing
    // changes when one fails; with no tiles or no granularity there is nothing to read.
    template <class Entry, class ReadIndex>
    bool ReloadCellIndex(std::vector<std::vector<Entry>>& cellIndex, ReadIndex&& readIndex);
    // The size of tile file `index` in bytes (negative when it cannot be told); false, with the
    // error set, when the file cannot be sought.
    bool TileFileSize(size_t index, long* size);
    bool Fail(const std::string& message);

    bool m_writable = false;
    std::vector<FILE*> m_files;
    int m_granularity = 0;
    int m_worldSize = 0;
    float m_unitNum = 0.0f;
    int m_count = 0;
    int m_fileSize = 0;
    int m_range = 0;
    int m_originX = -1;
    int m_originY = -1;
    int m_parityY = 0;
    int m_parityX = 0;
    SlotState m_slots[4];
    int m_blocksRead = 0;
    std::vector<std::pair<int, int>> m_lastRead;
    std::string m_error;
    PendingInit m_pending;

private:
    void WindowFor(float x, float y, int require, int& parityX, int& parityY, int& x0, int& y0) const;
};

// The streamer of element type T: the slot buffers of T live in the kind.
template <class T>
class CPreLoadBlock : public CPreLoadBlockBase {
public:
    // The loaded element that covers (x, y); 0 when (x, y) is not in the window.
    virtual int GetData(int x, int y, TPLBlockRef<T>& out) = 0;
};

// The n x n names of one kind's tiles, "<dir>/<prefix>_<ty>_<tx>.<ext>" at index ty * n + tx
// (the tile row first, as the terrain names them).
std::vector<std::wstring> MakeTileNames(const std::wstring& dir, const wchar_t* prefix, const wchar_t* ext, int n);

// Reads `size` bytes at `offset` of a file; false on a seek or short read.
bool ReadAt(FILE* file, long offset, void* data, size_t size);
bool WriteAt(FILE* file, long offset, const void* data, size_t size);

template <class Entry, class ReadIndex>
bool CPreLoadBlockBase::ReloadCellIndex(std::vector<std::vector<Entry>>& cellIndex, ReadIndex&& readIndex) {
    if (m_fileSize <= 0 || m_granularity <= 0)
        return true;
    std::vector<std::vector<Entry>> tables(m_files.size());
    for (size_t i = 0; i < m_files.size(); ++i) {
        long size = 0;
        if (m_files[i] && !TileFileSize(i, &size))
            return false;
        if (!m_files[i])
            continue;  // a tile left unopened has no index; its parts are skipped
        if (size < 0 || !readIndex(m_files[i], static_cast<uint64_t>(size), tables[i])) {
            m_error = "tile file " + std::to_string(i) + ": " + m_error;
            return false;
        }
    }
    cellIndex.swap(tables);
    return true;
}

template <class Cell, class Entry, class ReadCell>
int CPreLoadBlockBase::LoadIndexedBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row,
                                        const std::vector<std::vector<Entry>>& cellIndex, std::vector<Cell>* cells,
                                        std::vector<uint8_t>* store, int k, const char* error, ReadCell&& readCell) {
    const int g = m_granularity;
    if (m_fileSize <= 0 || m_range <= 0 || g <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    SlotState& state = m_slots[slot];
    if (state.x == request.x && state.y == request.y)
        return 0;
    const int c = m_fileSize / g;
    const std::vector<Cell> cellsBefore = cells[slot];
    const std::vector<uint8_t> storeBefore = store[slot];
    const bool done = ForEachRequestTile(request, g, cellIndex.size(), [&](const RequestTile& tile) {
        const std::vector<Entry>& index = cellIndex[request.tileIndex[tile.t]];
        bool ok = true;
        for (int rr = 0; rr < tile.down && ok; ++rr) {
            for (int l = 0; l < tile.across && ok; ++l) {
                const int destRow = tile.rowOffset + rr, destColumn = tile.colOffset + l;
                if (destRow >= k || destColumn >= k)
                    continue;
                const Entry& e = index[static_cast<size_t>(tile.b0 + rr) * c + tile.a0 + l];
                ok = readCell(request.files[tile.t], e, cells[slot][static_cast<size_t>(destRow) * k + destColumn]);
            }
        }
        return ok;
    });
    if (!done) {
        m_error = error;
        cells[slot] = cellsBefore;
        std::copy(storeBefore.begin(), storeBefore.end(), store[slot].begin());
        return -1;
    }
    state.x = request.x;
    state.y = request.y;
    state.dirty = false;
    return 1;
}

template <class Cell, class Entry, class StoreCell, class CopyCell, class EncodeEntry>
int CPreLoadBlockBase::SaveIndexedBlock(const ::D3D_Engine::LoadFileRequire& request, int column, int row,
                                        std::vector<std::vector<Entry>>& cellIndex, const std::vector<Cell>* cells,
                                        int k, size_t entryBytes, const char* error, StoreCell&& storeCell,
                                        CopyCell&& copyCell, EncodeEntry&& encodeEntry) {
    const int g = m_granularity;
    if (m_fileSize <= 0 || m_range <= 0 || g <= 0)
        return 0;
    const int slot = SlotOf(column, row);
    const int c = m_fileSize / g;
    const size_t indexBytes = static_cast<size_t>(c) * c * entryBytes;
    const bool done = ForEachRequestTile(request, g, cellIndex.size(), [&](const RequestTile& tile) {
        FILE* file = request.files[tile.t];
        bool ok = true;
        std::vector<Entry> index = cellIndex[request.tileIndex[tile.t]];
        std::vector<uint8_t> bytes(indexBytes);
        for (int b = 0; b < c && ok; ++b) {
            for (int a = 0; a < c && ok; ++a) {
                Entry& e = index[static_cast<size_t>(b) * c + a];
                const int l = a - tile.a0, rr = b - tile.b0;
                const bool inside = l >= 0 && l < tile.across && rr >= 0 && rr < tile.down && tile.colOffset + l < k &&
                                    tile.rowOffset + rr < k;
                const size_t length = bytes.size();
                if (inside)
                    storeCell(e, cells[slot][static_cast<size_t>(tile.rowOffset + rr) * k + tile.colOffset + l], bytes);
                else
                    ok = copyCell(file, e, bytes, length);
                e.offset = static_cast<int32_t>(length);
            }
        }
        for (size_t i = 0; i < index.size(); ++i)
            encodeEntry(index[i], bytes.data() + i * entryBytes);
        ok = ok && WriteAt(file, 0, bytes.data(), bytes.size()) && std::fflush(file) == 0;
        if (ok)
            cellIndex[request.tileIndex[tile.t]].swap(index);
        return ok;
    });
    if (!done) {
        m_error = error;
        return 0;
    }
    m_slots[slot].dirty = false;
    return 1;
}

}  // namespace D3D_Engine
