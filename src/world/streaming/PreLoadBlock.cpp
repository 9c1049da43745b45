/*
 * Streams a square world from a grid of tile files through a window of 2 x 2 blocks around a
 * position. Init opens the tiles, a block side has to be set before anything loads, and
 * SetPosition then moves the window once the position leaves its middle. LoadFileRequire works out
 * which part of which tile a block covers, and LoadBlock and SaveBlock do the transfer. Locate
 * maps world vertices to the four slots, whose roles swap by parity so that blocks can stay in
 * place when the window moves.
 */
#include "world/streaming/PreLoadBlock.h"
#include "foundation/NumberConversions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"

namespace D3D_Engine {
namespace {

// More tiles than any map has: keeps a corrupt size from opening millions of files.
constexpr int kMaxTilesPerSide = 256;

}  // namespace

// A null file fails, which is how tiles left out by Init are passed over. A short read fails too,
// though part of data may already be overwritten.
bool ReadAt(FILE* file, long offset, void* data, size_t size) {
    if (!file || FileSeek(file, offset, SEEK_SET) != 0)
        return false;
    return size == 0 || std::fread(data, 1, size, file) == size;
}

bool WriteAt(FILE* file, long offset, const void* data, size_t size) {
    if (!file || FileSeek(file, offset, SEEK_SET) != 0)
        return false;
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Names run row by row, so tile (tx, ty) has index ty * n + tx, the order LoadFileRequire expects.
// With n = 2, index 2 is the file ending in _1_0.
std::vector<std::wstring> MakeTileNames(const std::wstring& dir, const wchar_t* prefix, const wchar_t* ext, int n) {
    std::vector<std::wstring> names;
    for (int ty = 0; ty < n; ++ty)
        for (int tx = 0; tx < n; ++tx)
            names.push_back(dir + L"/" + prefix + L"_" + std::to_wstring(ty) + L"_" + std::to_wstring(tx) + L"." + ext);
    return names;
}

CPreLoadBlockBase::~CPreLoadBlockBase() {
    CloseFileHandles();
}

bool CPreLoadBlockBase::TileFileSize(size_t index, long* size) {
    if (FileSeek(m_files[index], 0, SEEK_END) != 0)
        return Fail("tile file " + std::to_string(index) + " cannot be read");
    *size = FileTell(m_files[index]);
    return true;
}

bool CPreLoadBlockBase::Fail(const std::string& message) {
    m_error = message;
    return false;
}

void CPreLoadBlockBase::CloseFileHandles() {
    for (FILE*& f : m_files) {
        FileClose(f);
        f = nullptr;
    }
    m_files.clear();
}

// An origin of -1 means that no window is loaded. Slots are cleared without saving, so changes in
// them are gone.
void CPreLoadBlockBase::ResetWindow() {
    m_originX = m_originY = -1;
    m_parityX = m_parityY = 0;
    for (SlotState& s : m_slots)
        s = SlotState();
}

// Opens and checks the new tiles before it lets go of the old ones, so a refused configuration or
// a bad tile leaves the earlier tiles in use. A tile that cannot be opened also returns 0 with an
// error, but then the new set has been installed.
int CPreLoadBlockBase::Init(int granularity, int fileSize, int worldSize, float unitNum, const wchar_t* const* files,
                            bool writable) {
    m_error.clear();
    if (worldSize < 0 || (fileSize > 0 && worldSize / fileSize > kMaxTilesPerSide))
        return Fail("a world of " + std::to_string(worldSize) + " units in tiles of " + std::to_string(fileSize) +
                    " is out of range");
    if (granularity == 1)
        return Fail("a cell grid of 1 is refused: blocks share an edge unit that would form a cell");
    m_pending = PendingInit{granularity, fileSize, worldSize, unitNum, writable};
    if (!CheckConfig())
        return false;
    std::vector<FILE*> opened;
    // Only whole tiles count: a world of 1024 in tiles of 512 gives n = 2 and 4 files, and a world
    // smaller than one tile opens none.
    const int n = fileSize > 0 ? worldSize / fileSize : 0;
    const int count = n * n;
    if (count > 0 && !files)
        return Fail("no tile file names given");
    bool ok = true;
    // A tile that cannot be opened ends the opening: it and the tiles after it stay null (every
    // read and write skips them) while the tiles opened before it stream as usual.
    bool missing = false;
    std::string missingError;
    // One look at the client's own files serves every tile.
    std::optional<clientfiles::ClientFileGuard> guard;
    if (writable)
        guard.emplace(clientfiles::Use::ScriptWrite);
    for (int i = 0; i < count && ok && !missing; ++i) {
        FILE* f = nullptr;
        // Tile names come from the terrain's table, which a script may have written: a tile saved
        // into may not be one of the client's own files.
        if (writable) {
            if (const char* own = clientfiles::FileOpenWriteReachesClientFile(*guard, files[i])) {
                ok = Fail("tile file " + std::to_string(i) + " is the client's own file " + own);
                break;
            }
            f = FileOpenW(files[i], L"rb+", FILE_LOCATION_DISK);
        }
        // A file that does not open for writing is still opened for reading, so its data can be
        // streamed.
        if (!f)
            f = FileOpenW(files[i], L"rb", FILE_LOCATION_DISK);
        struct stat st;
        // Opening a directory for reading can succeed, so the type is tested as well; the size
        // handed to CheckTile has a meaning only for a regular file.
        if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::string name;
            WideToUtf8String(files[i], name);
            missingError = (f ? "tile file " + name + " is not a regular file" : "cannot open tile file " + name) +
                           "; the tiles from it on are left out";
            FileClose(f);
            missing = true;
            break;
        }
        // Stored before the check so that the failure path below closes this file too.
        opened.push_back(f);
        if (!CheckTile(f, i, static_cast<uint64_t>(st.st_size))) {
            m_error = "tile file " + std::to_string(i) + ": " + m_error;
            ok = false;
        }
    }
    if (!ok) {
        CommitTiles(false);
        for (FILE* f : opened)
            FileClose(f);
        return 0;
    }
    CloseFiles();
    CloseFileHandles();
    m_writable = writable;
    m_granularity = granularity;
    m_worldSize = worldSize;
    m_unitNum = unitNum;
    m_fileSize = fileSize;
    m_count = count;
    // Fills the list up with nulls, so that tile indices stay valid after an early end.
    opened.resize(static_cast<size_t>(count), nullptr);
    m_files = std::move(opened);
    // With a range of 0, SetPosition and Locate refuse to work until a new block side is set.
    m_range = 0;
    m_blocksRead = 0;
    ResetWindow();
    CommitTiles(true);
    if (missing)
        return Fail(missingError);
    return 1;
}

// Returns 0 while the position is in the middle of the window, -1 when a full reload is needed,
// otherwise bits for the side it drifted to: 1 and 2 for low and high x, 8 and 4 for low and high
// y. With origin 64 and range 32, x from 80 up to 112 stays, 75 gives 1, 115 gives 2, and below 48
// or from 144 on gives -1.
int CPreLoadBlockBase::PreLoadRequire(float x, float y) const {
    if (m_range <= 0)
        return 0;
    if (m_originX == -1 || m_originY == -1)
        return -1;
    const int h = m_range / 2;
    const float ox = static_cast<float>(m_originX), oy = static_cast<float>(m_originY);
    if (x < ox - h || x >= ox + 2 * m_range + h || y < oy - h || y >= oy + 2 * m_range + h)
        return -1;
    int r = 0;
    if (x < ox + h)
        r |= 1;
    if (x >= ox + m_range + h)
        r |= 2;
    if (y < oy + h)
        r |= 8;
    if (y >= oy + m_range + h)
        r |= 4;
    return r;
}

// Picks the first block so that the position lands in the middle of the new window: with range 32,
// x = 75 gives 2 - 1 + 0 = 1 (origin 32) and x = 115 gives 3 - 1 + 1 = 3 (origin 96). The range
// must be at least 2, or half would be 0. Near the world's edge the first block can be -1.
void CPreLoadBlockBase::WindowFor(float x, float y, int require, int& parityX, int& parityY, int& x0, int& y0) const {
    parityX = m_parityX;
    parityY = m_parityY;
    if (require == -1) {
        parityX = parityY = 0;
    } else {
        // Moving by one block flips the parity on that axis, so the column or row that stays keeps
        // its slots and the new one takes over those of the one dropped.
        if (require & (4 | 8))
            parityY ^= 1;
        if (require & (1 | 2))
            parityX ^= 1;
    }
    const int ix = NumberConversions::SaturateToInt32(x), iy = NumberConversions::SaturateToInt32(y);
    const int half = m_range / 2;
    x0 = ix / m_range - 1 + (ix / half) % 2;
    y0 = iy / m_range - 1 + (iy / half) % 2;
}

int CPreLoadBlockBase::SetPosition(float x, float y) {
    // The negated comparisons also turn away NaN.
    if (m_range <= 0 || !(x >= 0.0f) || !(y >= 0.0f) || x >= m_worldSize || y >= m_worldSize)
        return 0;
    const int r = PreLoadRequire(x, y);
    if (r == 0)
        return 0;
    int x0 = 0, y0 = 0;
    WindowFor(x, y, r, m_parityX, m_parityY, x0, y0);
    m_lastRead.clear();
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            ::D3D_Engine::LoadFileRequire request;
            // Blocks outside the world yield no request and are passed over, which is normal for a
            // window at the border.
            if (LoadFileRequire((x0 + j) * m_range, (y0 + i) * m_range, request) && LoadBlock(request, j, i) == 1) {
                ++m_blocksRead;
                m_lastRead.emplace_back(request.x, request.y);
            }
        }
    }
    m_originX = x0 * m_range;
    m_originY = y0 * m_range;
    return 1;
}

// Splits the m_range + 1 vertices per side of a block over the tiles they fall in. With tiles of
// 64, range 32 and x = 32, the columns are 32 to 63 of one tile and column 0 of the next. The
// lists are filled row by row with cols * rows entries.
int CPreLoadBlockBase::LoadFileRequire(int x, int y, ::D3D_Engine::LoadFileRequire& request) const {
    if (m_fileSize <= 0 || m_range <= 0 || x < 0 || y < 0 || x >= m_worldSize || y >= m_worldSize)
        return 0;
    const int f = m_fileSize;
    const int n = m_worldSize / f;
    const int tx0 = x / f, tx1 = (x + m_range) / f, ty0 = y / f, ty1 = (y + m_range) / f;
    ::D3D_Engine::LoadFileRequire out;
    out.x = x;
    out.y = y;
    out.cols = tx1 - tx0 + 1;
    out.rows = ty1 - ty0 + 1;
    int row = y, height = m_range + 1;
    for (int ty = ty0; ty <= ty1; ++ty) {
        const int first = row % f;
        const int end = std::min(first + height, f);
        int column = x, width = m_range + 1;
        for (int tx = tx0; tx <= tx1; ++tx) {
            const int firstColumn = column % f;
            const int endColumn = std::min(firstColumn + width, f);
            RECT rect = {0, 0, 0, 0};
            if (tx < n && ty < n) {
                const int index = ty * n + tx;
                out.tileIndex.push_back(index);
                out.files.push_back(index < static_cast<int>(m_files.size()) ? m_files[index] : nullptr);
                // Right and top are exclusive, and top is the larger row number. Ranges are local
                // to the tile.
                rect.left = firstColumn;
                rect.top = end;
                rect.right = endColumn;
                rect.bottom = first;
            } else {
                // The last vertex line of a block at the world's far edge lies in no tile; an
                // empty entry keeps the lists in step with cols and rows.
                out.tileIndex.push_back(-1);
                out.files.push_back(nullptr);
            }
            out.rect.push_back(rect);
            column += endColumn - firstColumn;
            width -= endColumn - firstColumn;
        }
        row += end - first;
        height -= end - first;
    }
    request = std::move(out);
    return 1;
}

// Tells whether moving to this position would replace a slot with unsaved changes. It repeats
// SetPosition's choice of window on local copies of the parity and changes nothing, so it has to
// be asked before the move.
int CPreLoadBlockBase::GetSaveRequire(float x, float y) const {
    if (m_range <= 0 || !(x >= 0.0f) || !(y >= 0.0f) || x >= m_worldSize || y >= m_worldSize)
        return 0;
    const int r = PreLoadRequire(x, y);
    if (r == 0)
        return 0;
    int px = 0, py = 0, x0 = 0, y0 = 0;
    WindowFor(x, y, r, px, py, x0, y0);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            ::D3D_Engine::LoadFileRequire request;
            if (!LoadFileRequire((x0 + j) * m_range, (y0 + i) * m_range, request))
                continue;
            const SlotState& s = m_slots[((j + px) & 1) + 2 * ((i + py) & 1)];
            const bool replaced = (s.x != request.x && s.x != -1) || (s.y != request.y && s.y != -1);
            if (replaced && s.dirty)
                return 1;
        }
    }
    return 0;
}

// Without a loaded window there is nothing to write and the result is 1, even for read-only files.
int CPreLoadBlockBase::Save() {
    if (!m_writable && m_range > 0 && m_originX != -1) {
        m_error = "the tile files were opened read-only";
        return 0;
    }
    int result = 1;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            ::D3D_Engine::LoadFileRequire request;
            if (m_originX != -1 && LoadFileRequire(m_originX + j * m_range, m_originY + i * m_range, request))
                result = SaveBlock(request, j, i) && result;
        }
    }
    return result;
}

// Returns 2 when the caller should go on with the change, 1 when there is nothing to do and 0 with
// an error for a side that does not fit the cell grid.
int CPreLoadBlockBase::BeginSetRange(int range) {
    if (m_granularity <= 0 || range <= 0 || range == m_range)
        return 1;
    if (range % m_granularity != 0) {
        m_error = "block side " + std::to_string(range) + " is not a multiple of " + std::to_string(m_granularity);
        return 0;
    }
    return 2;
}

// Being inside the window is not enough: a slot whose block was never loaded still has x = -1.
int CPreLoadBlockBase::HoldsBlockData(int x, int y) const {
    int slot = 0, lx = 0, ly = 0;
    return Locate(x, y, slot, lx, ly) && m_slots[slot].x != -1 ? 1 : 0;
}

// Local coordinates run from 0 to m_range - 1, so a vertex on a common edge belongs to the later
// block. With origin 64 and range 32, x = 100 is column 1, local 4. The world test is needed
// besides the window test because a window at the border reaches outside the world.
bool CPreLoadBlockBase::Locate(int x, int y, int& slot, int& localX, int& localY) const {
    if (m_range <= 0 || m_originX == -1 || x < 0 || y < 0 || x >= m_worldSize || y >= m_worldSize)
        return false;
    if (x < m_originX || x >= m_originX + 2 * m_range || y < m_originY || y >= m_originY + 2 * m_range)
        return false;
    const int column = (x - m_originX) / m_range, row = (y - m_originY) / m_range;
    slot = SlotOf(column, row);
    localX = (x - m_originX) % m_range;
    localY = (y - m_originY) % m_range;
    return true;
}

}  // namespace D3D_Engine
