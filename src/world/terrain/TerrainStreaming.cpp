// The height, material and grass stores round the viewer: ring walks, levels of detail, seams and
// the per-frame SetPosition that refills what a change of block brings into view.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

using Clock = std::chrono::steady_clock;

float SecondsSince(Clock::time_point since) {
    return std::chrono::duration<float>(Clock::now() - since).count();
}

// Wraps into 0..n-1 for a positive n, where plain % keeps the sign of a: Mod(-1, 3) is 2. The
// wrapped block arrays use it for their indices, so a move towards lower coordinates stays inside
// them.
int Mod(int a, int n) {
    const int m = a % n;
    return m < 0 ? m + n : m;
}

}  // namespace

// The ring helpers work in 64 bits: a script may pass any int, and the packed results keep the
// low 16 bits of each half as they always have.
unsigned GetPositionByRing(int ringIndex, int stepIndex, int n) {
    // Ring k is the square of 8 * k cells at distance k from the centre cell c. Steps start at its
    // low row, low column corner and run up the rows, along the high row, back down the rows and
    // home along the low row. For n = 7, k = 2, i = 5: c = 3, the second side applies, row = 5 and
    // col = 1 + 1 = 2. A step outside the ring yields row 0, column 0.
    const long long c = n / 2, k = ringIndex, i = stepIndex;
    long long row = 0, col = 0;
    if (k == 0) {
        row = col = c;
    } else if (i >= 0 && i < 2 * k) {
        row = c - k + i;
        col = c - k;
    } else if (i >= 2 * k && i < 4 * k) {
        row = c + k;
        col = c - k + (i - 2 * k);
    } else if (i >= 4 * k && i < 6 * k) {
        row = c + k - (i - 4 * k);
        col = c + k;
    } else if (i >= 6 * k && i < 8 * k) {
        row = c - k;
        col = c + k - (i - 6 * k);
    }
    return (static_cast<unsigned>(row) & 0xFFFFu) | (static_cast<unsigned>(col) << 16);
}

// The inverse of GetPositionByRing, with p and q the row and column counted from the ring's first
// corner. For n = 7, row 5, col 2: k = 2, p = 4, q = 1, and p == 2 * k gives i = 4 + 1 = 5. The
// centre cell has q = 0 and p = 0, hence ring 0, step 0.
unsigned GetRingByPosition(int rowIndex, int colIndex, int n) {
    const long long c = n / 2, row = rowIndex, col = colIndex;
    const long long k = std::max(std::llabs(row - c), std::llabs(col - c));
    const long long p = k + row - c, q = k + col - c;
    long long i = 0;
    if (q == 0)
        i = p;
    else if (p == 2 * k)
        i = 2 * k + q;
    else if (q == 2 * k)
        i = 6 * k - p;
    else
        i = 8 * k - q;
    return (static_cast<unsigned>(k) & 0xFFFFu) | (static_cast<unsigned>(i) << 16);
}

// Neighbouring rings differ by at most one level (rings 2, 3, 10 and 11 give 1, 2, 9 and 10), so a
// seam has to bridge a single step.
int GetLODLevel(int k) {
    if (k <= 2)
        return 1;
    if (k <= 10)
        return k - 1;
    return 10;
}

// The first level whose halvings bring the side down to one cell. For size 16, level 7 has (7 + 1)
// / 2 = 4 halvings and 1 << 4 reaches 16, while level 6 stops at 8.
int GetMaxLevel(int size) {
    if (size < 2)
        return 0;
    for (int level = 0; level < 62; ++level)
        if ((1 << ((level + 1) / 2)) >= size)
            return level;
    return 62;
}

namespace {

// Counts past what an int holds (a script may ask for any size) saturate.
int SaturateCount(long long count) {
    return static_cast<int>(std::min<long long>(count, INT_MAX));
}

// The side of a block at a level, kept within 2^20 either way: a larger side already counts past
// an int, and the squares below stay within 64 bits.
long long LevelSide(int size, int level) {
    // The side is halved once for every two levels, rounded up, so levels 1 and 2 of a 16-cell
    // block both have side 8. Clamping the shift to 0..30 keeps it defined for any level passed
    // in.
    const long long s = size / (1LL << std::max(0, std::min(level / 2 + level % 2, 30)));
    return std::max(-(1LL << 20), std::min(s, 1LL << 20));
}

}  // namespace

// Even levels are a plain grid; odd ones add a vertex in the middle of each cell. Size 16 gives 17
// * 17 = 289 at level 0, 81 + 64 = 145 at level 1 and 81 at level 2.
int GetVertexNum(int size, int level) {
    const long long s = LevelSide(size, level);
    return SaturateCount(level % 2 == 0 ? (s + 1) * (s + 1) : (s + 1) * (s + 1) + s * s);
}

// Two triangles per cell at even levels, four round the middle vertex at odd ones, so each level
// halves the count while the side divides evenly: 512, 256, 128 for size 16.
int GetTriangleNum(int size, int level) {
    const long long s = LevelSide(size, level);
    return SaturateCount(level % 2 == 0 ? 2 * s * s : 4 * s * s);
}

// ---- Height blocks ----

bool CTerrainBlock::Create(int size, int level, int, int) {
    *this = CTerrainBlock();
    // The block was reset just before, so a refused size or level leaves it empty, not with its
    // former shape.
    if (size < 1 || level < 0)
        return false;
    const long long vertices = GetVertexNum(size, level);
    // Size 255 at level 0 has exactly 65536 vertices and passes; size 256 has 66049 and is
    // refused.
    if (vertices > 65536)  // 16-bit indices: refused, never wrapped
        return false;
    m_iSize = size;
    m_iLevel = level;
    m_iVertexNum = static_cast<int>(vertices);
    m_iTriangleNum = GetTriangleNum(size, level);
    return true;
}

// Size, level and seam stay, as they belong to the range; losing the data flag is enough to make
// the next Update refill the block.
void CTerrainBlock::Release() {
    m_bHasData = false;
    m_iOriginX = m_iOriginY = -1;
}

// Returns whether the block was refilled. It reads m_bHasData but does not set it: RefillBlock
// does that afterwards, because the flag's old value decides here whether an unchanged origin may
// be skipped.
bool CTerrainBlock::Update(int x, int y, const TPLBlockRef<TerrainHeightData>& data, bool centre, bool force) {
    if (!force && m_bHasData && x == m_iOriginX && y == m_iOriginY)
        return false;
    m_iOriginX = x;
    m_iOriginY = y;
    m_bCentre = centre;
    ++m_iFills;
    // The height range of the block's vertices, for culling and picking bounds.
    float lo = 0.0f, hi = 0.0f;
    // Stored heights are divided by ten, so 125 becomes 12.5. Both loops run to m_iSize inclusive,
    // as a block of that many cells has one more point per side. Null data gives the range 0 to 0.
    if (data.data) {
        lo = hi = data.data[0].height / 10.0f;
        for (int j = 0; j <= m_iSize; ++j) {
            for (int i = 0; i <= m_iSize; ++i) {
                const float h = data.data[static_cast<size_t>(j) * data.stride + i].height / 10.0f;
                lo = std::min(lo, h);
                hi = std::max(hi, h);
            }
        }
    }
    m_fMinZ = lo;
    m_fMaxZ = hi;
    return true;
}

unsigned CTerrain::GetPositionByRing(int k, int i) const {
    if (m_cfg.blockSize < 1)
        return 0xFFFFFFFFu;
    // With R = range / block size, the window has the viewer's block and R + 1 blocks on either
    // side: 2 * (R + 1) + 1 = 2 * R + 3.
    return D3D_Engine::GetPositionByRing(k, i, 2 * (m_iRange / m_cfg.blockSize) + 3);
}

unsigned CTerrain::GetRingByPosition(int row, int col) const {
    if (m_cfg.blockSize < 1)
        return 0xFFFFFFFFu;
    return D3D_Engine::GetRingByPosition(row, col, 2 * (m_iRange / m_cfg.blockSize) + 3);
}

void CTerrain::ReleaseBlocks() {
    for (CTerrainBlock& b : m_CentreBlocks)
        b.Release();
    // GetHeightBlockByPosition lent these to the scripts: a range set anew makes other blocks.
    ScriptValues::GoneRange(m_RingBlocks.data(), m_RingBlocks.size() * sizeof(CTerrainBlock));
    // Clearing must follow the notice to the scripts, which takes its address and length from this
    // vector.
    m_RingBlocks.clear();
    // No block holds a slot any more, so the counts go straight to zero and are not given back one
    // by one.
    for (auto& slot : m_PRTSlots) {
        ReleaseTextureOf(*slot);
        slot->state = 0;
        slot->count = 0;
    }
    m_MtlBlocks.clear();
}

void CTerrain::ReleaseTextureOf(TerrainPRTSlot& slot) {
    // The exchange takes the pointer and leaves null behind, so a second call finds nothing to
    // release and the meter drops once per texture.
    if (IDirect3DTexture9* t = slot.texture.exchange(nullptr)) {
        t->Release();
        --g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
    }
}

// Lays out the window of n * n blocks: nine in m_CentreBlocks, the rest ring by ring in
// m_RingBlocks. The blocks are given shape and place here but no heights; SetPosition fills them.
// A result of 1 does not mean that the stores took their new range: their failure is reported
// through m_error.
int CTerrain::SetRange(int iRange, int iLevel) {
    if (!m_bInit || m_cfg.blockSize < 1)
        return 0;
    const int B = m_cfg.blockSize;
    const float clamped = std::min(std::max(static_cast<float>(iRange), 0.0f), 1.5f * m_cfg.worldSize);
    // From here on the range counts grid points, not world units. A range of 200 with a vertex
    // step of 2 is 100 points; with 32-cell blocks that makes R = 3 and n = 9.
    const int range = static_cast<int>(clamped) / m_cfg.vertexStep;
    const int R = range / B;
    const int M = GetMaxLevel(B);
    // Checked before anything is released, so a bad level leaves the present window in place.
    if (iLevel < 0 || iLevel > M) {
        m_error = "level of detail " + std::to_string(iLevel) + " outside 0.." + std::to_string(M);
        return 0;
    }
    const int n = 2 * R + 3;
    if (m_bRangeSet)
        ReleaseBlocks();
    m_iRange = range;
    m_bRangeSet = true;
    // The nine blocks round the viewer share the finest level in use, iLevel, and carry all four
    // seam bits.
    for (int j = 0; j < 9; ++j) {
        CTerrainBlock& b = m_CentreBlocks[j];
        b.Create(B, iLevel, m_cfg.texWarp, m_cfg.vertexStep);
        b.m_iRow = R + j / 3;
        b.m_iCol = R + j % 3;
        b.m_iSeam = 15;
    }
    // With zero offsets, slot j stands at row R + j / 3 and column R + j % 3, matching the loop
    // above.
    m_iCentreRow = m_iCentreCol = 0;
    m_RingBlocks.assign(static_cast<size_t>(n) * n - 9, CTerrainBlock());
    for (int k = 2; k <= R + 1; ++k) {
        // A is the level of this ring and K that of the next one out, both capped at the coarsest
        // level the block size allows.
        const int A = std::min(iLevel + GetLODLevel(k), M);
        const int K = std::min(iLevel + GetLODLevel(k + 1), M);
        for (int i = 0; i < 8 * k; ++i) {
            // Rings 2 to k - 1 hold (k + 1) * (4 * k - 8) blocks together: 0 before ring 2, 16
            // before ring 3, 40 before ring 4. GetHeightBlockByPosition uses the same formula, so
            // the two must change together.
            CTerrainBlock& b = m_RingBlocks[static_cast<size_t>((k + 1) * (4 * k - 8) + i)];
            b.Create(B, A, m_cfg.texWarp, m_cfg.vertexStep);
            const unsigned pos = D3D_Engine::GetPositionByRing(k, i, n);
            b.m_iRow = static_cast<int>(pos & 0xFFFFu);
            b.m_iCol = static_cast<int>(pos >> 16);
            // One bit for each outer side that meets a ring of another level: 1 low column, 2 high
            // row, 4 high column, 8 low row. A corner gets two, such as 1 + 2 at i = 2 * k. Once
            // both rings are capped at M there is no seam.
            int seam = 0;
            if (K != A) {
                if (i <= 2 * k)
                    seam += 1;
                if (i >= 2 * k && i <= 4 * k)
                    seam += 2;
                if (i >= 4 * k && i <= 6 * k)
                    seam += 4;
                if (i >= 6 * k || i == 0)
                    seam += 8;
            }
            b.m_iSeam = seam;
        }
    }
    m_MtlBlocks.assign(static_cast<size_t>(n) * n, CTerrainMtlBlock());
    m_iMtlRow = m_iMtlCol = 0;
    // The store must cover the whole window of n * B points. A failure counts as an error only
    // when the store has files.
    if (!m_HmpBlock.SetRange(n * B) && m_HmpBlock.GetFileCount() > 0)
        m_error = "heights: " + m_HmpBlock.GetLastError();
    if (m_cfg.texMaskSize >= 1 && !m_MtlBlock.SetRange(n * B) && m_MtlBlock.GetFileCount() > 0)
        m_error = "materials: " + m_MtlBlock.GetLastError();
    return 1;
}

// The count goes to zero with the blocks, which makes GetGrassBlock return null and not index an
// empty array.
void CTerrain::ReleaseGrassBlocks() {
    m_GrassBlocks.clear();
    m_iGrassBlockNum = 0;
}

int CTerrain::SetGrassRange(int iRange) {
    if (!m_bInit || m_cfg.grassBlockSize < 1)
        return 0;
    const float clamped = std::min(std::max(static_cast<float>(iRange), 0.0f), 1.5f * m_cfg.worldSize);
    if (m_bGrassRangeSet)
        ReleaseGrassBlocks();
    // Unlike the height range, this one stays in world units and is not divided by the vertex
    // step.
    m_iGrassRange = static_cast<int>(clamped);
    m_bGrassRangeSet = true;
    const int q = m_iGrassRange / m_cfg.grassBlockSize, r = m_iGrassRange % m_cfg.grassBlockSize;
    // A range that is no multiple of the block size needs one more block on each side. With blocks
    // of 10, range 30 gives 7 per side and range 35 gives 9. The count is odd either way, so the
    // viewer's block is in the middle.
    const int g = r == 0 ? 2 * q + 1 : 2 * q + 3;
    m_iGrassBlockNum = g;
    m_GrassBlocks.assign(static_cast<size_t>(g) * g, CTerrainGrassBlock());
    m_iGrassRow = m_iGrassCol = 0;
    if (!m_GrassBlock.SetRange(g * m_cfg.grassBlockSize) && m_GrassBlock.GetFileCount() > 0)
        m_error = "grass: " + m_GrassBlock.GetLastError();
    return 1;
}

CTerrainBlock* CTerrain::GetHeightBlockByPosition(int row, int col) {
    if (m_cfg.blockSize < 1 || !m_bRangeSet)
        return nullptr;
    const int R = m_iRange / m_cfg.blockSize, n = 2 * R + 3;
    if (row < 0 || col < 0 || row >= n || col >= n)
        return nullptr;
    // The centre blocks form a ring buffer in both directions: the offsets that SetPosition
    // advances say which slot stands at window row R and column R.
    if (row >= R && row <= R + 2 && col >= R && col <= R + 2)
        return &m_CentreBlocks[Mod(row - R + m_iCentreRow, 3) * 3 + Mod(col - R + m_iCentreCol, 3)];
    // Outside the centre, a block's place in the array follows from its ring and step alone, with
    // no offset.
    const unsigned ki = D3D_Engine::GetRingByPosition(row, col, n);
    const int k = static_cast<int>(ki & 0xFFFFu), i = static_cast<int>(ki >> 16);
    const size_t index = static_cast<size_t>((k + 1) * (4 * k - 8) + i);
    return index < m_RingBlocks.size() ? &m_RingBlocks[index] : nullptr;
}

// Takes grid points, the unit of m_fLastX, not world units. The difference in block numbers from
// the last position is added to the middle of the window, R + 1: with blocks of 16, last x = 40
// and x = 70 give 4 - 2 + R + 1. A place outside the window ends as null in the other overload.
CTerrainBlock* CTerrain::GetHeightBlockByPosition(float x, float y) {
    if (m_cfg.blockSize < 1)
        return nullptr;
    const int B = m_cfg.blockSize, R = m_iRange / B;
    const int row =
        NumberConversions::SaturateToInt32(y) / B - NumberConversions::SaturateToInt32(m_fLastY) / B + R + 1;
    const int col =
        NumberConversions::SaturateToInt32(x) / B - NumberConversions::SaturateToInt32(m_fLastX) / B + R + 1;
    return GetHeightBlockByPosition(row, col);
}

// The window's bounds in world units, with top as the larger y and bottom the smaller. For B = 16,
// S = 2, R = 3 and bx = 5, left is 1 * 32 = 32 and right 10 * 32 = 320, which is nine blocks.
RECT CTerrain::GetVisualBlockRect() const {
    if (m_cfg.blockSize < 1)
        return RECT{-1, -1, -1, -1};
    const int B = m_cfg.blockSize, S = m_cfg.vertexStep, R = m_iRange / B;
    const int bx = static_cast<int>(m_fLastX) / B, by = static_cast<int>(m_fLastY) / B;
    RECT r;
    r.left = (bx - R - 1) * B * S;
    r.top = (by + R + 2) * B * S;
    r.right = (bx + R + 2) * B * S;
    r.bottom = (by - R - 1) * B * S;
    return r;
}

const CTerrainGrassBlock* CTerrain::GetGrassBlock(int row, int col) const {
    const int g = m_iGrassBlockNum;
    if (g < 1 || row < 0 || col < 0 || row >= g || col >= g)
        return nullptr;
    // Row and column count from the window's low corner; the offsets turn them into the slot that
    // now stands there.
    return &m_GrassBlocks[static_cast<size_t>(Mod(row + m_iGrassRow, g) * g + Mod(col + m_iGrassCol, g))];
}

const CTerrainMtlBlock* CTerrain::GetMtlBlock(int row, int col) const {
    if (m_cfg.blockSize < 1 || m_MtlBlocks.empty())
        return nullptr;
    const int n = 2 * (m_iRange / m_cfg.blockSize) + 3;
    if (row < 0 || col < 0 || row >= n || col >= n)
        return nullptr;
    return &m_MtlBlocks[static_cast<size_t>(Mod(row + m_iMtlRow, n) * n + Mod(col + m_iMtlCol, n))];
}

// A refilled block gives back the PRT slot of its old origin and takes the one of its new origin:
// a centre block's light map loads at once, a ring block's may go through the loading thread.
void CTerrain::MovePRTSlot(const CTerrainBlock& block, int oldX, int oldY, bool hadData) {
    if (m_PRTSlots.empty() || m_cfg.blockSize < 1)
        return;
    const float S = static_cast<float>(m_cfg.vertexStep);
    // A block without data, or with a negative origin, took no slot, so it has none to give back.
    // The old origin must come from the caller, since the block already carries the new one.
    if (hadData && oldX >= 0 && oldY >= 0)
        PutShadowBlockTex(oldX * S, oldY * S);
    if (block.m_bHasData && block.m_iOriginX >= 0 && block.m_iOriginY >= 0)
        GetShadowBlockTex(block.m_iOriginX * S, block.m_iOriginY * S, block.m_bCentre ? 0u : 0x800000u);
}

// Returns true only if the heights were filled anew. Where the store has no data, the block keeps
// the new origin but loses its data flag, and its old PRT slot is given back.
bool CTerrain::RefillBlock(CTerrainBlock& block, int ox, int oy, bool centre, bool force) {
    TPLBlockRef<TerrainHeightData> ref;
    // Saved first, because Update overwrites the origin that MovePRTSlot needs.
    const int oldX = block.m_iOriginX, oldY = block.m_iOriginY;
    const bool hadData = block.m_bHasData;
    if (ox >= 0 && oy >= 0 && m_HmpBlock.GetData(ox, oy, ref) == 1) {
        const bool refilled = block.Update(ox, oy, ref, centre, force);
        block.m_bHasData = true;
        if (refilled || !hadData)
            MovePRTSlot(block, oldX, oldY, hadData);
        return refilled;
    }
    block.m_bHasData = false;
    block.m_iOriginX = ox;
    block.m_iOriginY = oy;
    MovePRTSlot(block, oldX, oldY, hadData);
    return false;
}

// Moves the stores first, since the blocks copy from them, then the window offsets and blocks,
// then the objects. It returns false and leaves pInfo alone when the position is outside the world
// or has not changed without bForce. Writing the comparisons as negations also refuses NaN.
bool CTerrain::SetPosition(float x, float y, float z, int iParam, TerrainUpdateInfo* pInfo, bool bForce) {
    if (!m_bInit || !(x >= 0.0f) || !(y >= 0.0f))
        return false;
    const float world = static_cast<float>(m_cfg.worldSize) * m_cfg.vertexStep;
    if (!(x < world) || !(y < world))
        return false;
    // Height and weather follow every position accepted so far, even when x and y are unchanged
    // and the call ends below.
    m_fLastZ = z;
    m_Weather.SetPosition(x, y, z);
    const float S = static_cast<float>(m_cfg.vertexStep);
    const float vx = x / S, vy = y / S;
    if (vx == m_fLastX && vy == m_fLastY && !bForce)
        return false;

    // The thread's current directory, restored at the end; the bundle directory means "no entry".
    wchar_t saved[MAX_PATH + 1] = {}, bundle[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    GetBundleDirectoryW(MAX_PATH, bundle);
    const bool ownEntry = std::wcscmp(saved, bundle) != 0;
    SetCurrentDirectoryW(m_szBaseDir.c_str());
    TerrainUpdateInfo info;
    // While locked, the stores stay where they are, and the blocks are served from what those
    // hold.
    if (!m_bLock) {
        auto t = Clock::now();
        if (m_HmpBlock.SetPosition(vx, vy) == 1)
            info.fHeightCache = SecondsSince(t);
        t = Clock::now();
        if (m_MtlBlock.SetPosition(vx, vy) == 1)
            info.fMaterialCache = SecondsSince(t);
        t = Clock::now();
        // The grass store works in world units, while the height and material stores take grid
        // points.
        if (m_GrassBlock.SetPosition(vx * S, vy * S) == 1)
            info.fGrassCache = SecondsSince(t);
    }
    // A negative last position means there was none, so there is no move by which to turn the
    // offsets.
    const bool hadLast = m_fLastX >= 0.0f && m_fLastY >= 0.0f;
    if (m_cfg.blockSize >= 1 && m_bRangeSet) {
        const int B = m_cfg.blockSize;
        const int bx = static_cast<int>(vx) / B, by = static_cast<int>(vy) / B;
        const int obx = static_cast<int>(m_fLastX) / B, oby = static_cast<int>(m_fLastY) / B;
        if (!hadLast || bx != obx || by != oby || bForce) {
            auto t = Clock::now();
            m_ReleasedSlots.clear();
            const int R = m_iRange / B, n = 2 * R + 3;
            if (hadLast) {
                // Moving one block up in x turns the centre offset from 0 to 1. Window column R +
                // 2 then lands on slot 0, which held the column left behind, while the other two
                // columns keep their origins and Update skips them.
                m_iCentreCol = Mod(m_iCentreCol + (bx - obx), 3);
                m_iMtlCol = Mod(m_iMtlCol + (bx - obx), n);
                m_iCentreRow = Mod(m_iCentreRow + (by - oby), 3);
                m_iMtlRow = Mod(m_iMtlRow + (by - oby), n);
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    CTerrainBlock* b = GetHeightBlockByPosition(R + r, R + c);
                    // The slot may now stand at another window position, so its row and column are
                    // written again.
                    b->m_iRow = R + r;
                    b->m_iCol = R + c;
                    RefillBlock(*b, B * (bx - 1 + c), B * (by - 1 + r), true, bForce);
                }
            }
            // Ring blocks stay at their window place because their level and seam depend on it. A
            // change of block therefore gives each of them a new origin.
            for (CTerrainBlock& b : m_RingBlocks)
                RefillBlock(b, B * (bx - R - 1 + b.m_iCol), B * (by - R - 1 + b.m_iRow), false, bForce);
            // Textures are freed only after all blocks have moved. A slot given up by one block
            // and taken by another has a count again by now and keeps its texture.
            for (TerrainPRTSlot* slot : m_ReleasedSlots) {
                if (slot->count < 1) {
                    ReleaseTextureOf(*slot);
                    slot->state = 0;
                }
            }
            m_ReleasedSlots.clear();
            info.fHeightBlocks = SecondsSince(t);
            if (g_PerformanceMeter.m_bOutputTerrainLoadTime)
                std::printf("LoadHeightBlock:%.3f\n", info.fHeightBlocks);
            t = Clock::now();
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    CTerrainMtlBlock& m =
                        m_MtlBlocks[static_cast<size_t>(Mod(i + m_iMtlRow, n) * n + Mod(j + m_iMtlCol, n))];
                    // Index R + 1 is the viewer's own block: j = R + 1 gives ox = B * bx.
                    const int ox = B * (bx - R - 1 + j), oy = B * (by - R - 1 + i);
                    TPLBlockRef<TerBlockMaterial> ref;
                    if (ox >= 0 && oy >= 0 && m_MtlBlock.GetData(ox, oy, ref) == 1 && ref.data) {
                        m.m_iOriginX = ox;
                        m.m_iOriginY = oy;
                        m.m_iLayerNum = ref.data->layerCount;
                        m.m_dwTexIDs = ref.data->textureIds;
                        m.m_bHasData = true;
                    }
                }
            }
            info.fMaterialBlocks = SecondsSince(t);
            if (g_PerformanceMeter.m_bOutputTerrainLoadTime)
                std::printf("LoadMaterialBlock:%.3f\n", info.fMaterialBlocks);
        }
    }
    if (m_cfg.grassBlockSize >= 1 && m_bGrassRangeSet) {
        const int G = m_cfg.grassBlockSize, g = m_iGrassBlockNum, s = m_cfg.vertexStep;
        // The position is cut to a whole grid point before it becomes world units: vx = 25.5 with
        // s = 2 and G = 10 gives 50 / 10 = block 5. The old position goes through the same steps,
        // so the difference is exact.
        const int gx = static_cast<int>(vx) * s / G, gy = static_cast<int>(vy) * s / G;
        const int ogx = static_cast<int>(m_fLastX) * s / G, ogy = static_cast<int>(m_fLastY) * s / G;
        if (!hadLast || gx != ogx || gy != ogy || bForce) {
            auto t = Clock::now();
            if (hadLast) {
                m_iGrassCol = Mod(m_iGrassCol + (gx - ogx), g);
                m_iGrassRow = Mod(m_iGrassRow + (gy - ogy), g);
            }
            for (int i = 0; i < g; ++i) {
                for (int j = 0; j < g; ++j) {
                    CTerrainGrassBlock& b =
                        m_GrassBlocks[static_cast<size_t>(Mod(i + m_iGrassRow, g) * g + Mod(j + m_iGrassCol, g))];
                    const int ox = G * (gx - g / 2 + j), oy = G * (gy - g / 2 + i);
                    TPLBlockRef<TerBlockGrass> ref;
                    if (ox >= 0 && oy >= 0 && m_GrassBlock.GetData(ox, oy, ref) == 1 && ref.data) {
                        // Counts a fill only for new content; a slot that keeps its origin across
                        // the move is not counted.
                        if (bForce || !b.m_bHasData || b.m_iOriginX != ox || b.m_iOriginY != oy)
                            ++b.m_iFills;
                        b.m_iItemNum = ref.data->itemCount;
                        b.m_bHasData = true;
                    } else {
                        b.m_bHasData = false;
                        b.m_iItemNum = 0;
                    }
                    // Recorded with or without data, so the test above compares with the place the
                    // slot last stood for.
                    b.m_iOriginX = ox;
                    b.m_iOriginY = oy;
                }
            }
            info.fGrassBlocks = SecondsSince(t);
            if (g_PerformanceMeter.m_bOutputTerrainLoadTime)
                std::printf("LoadGrass:%.3f\n", info.fGrassBlocks);
        }
    }
    {
        auto t = Clock::now();
        if (m_ObjectManager.SetPosition(x, y, static_cast<int>(z), iParam, bForce ? 1 : 0) == 1)
            info.fObjects = SecondsSince(t);
    }
    // Stored last, as the block moves above are measured against the previous position.
    m_fLastX = vx;
    m_fLastY = vy;
    if (pInfo)
        *pInfo = info;
    m_fLastZ = z;
    SetCurrentDirectoryW(ownEntry ? saved : nullptr);
    return true;
}

}  // namespace D3D_Engine
