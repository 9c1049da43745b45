// Editing the ground: height and texture-layer brushes through the caches, then the blocks that
// show the edited square refilled so that the next frame draws the edit.
#include <algorithm>
#include <cmath>

#include "foundation/NumberConversions.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Rounds down before converting, so -0.5 becomes -1 where a plain cast would give 0.
int Floor(float v) {
    return NumberConversions::SaturateToInt32(std::floor(v));
}

// A brush's optional slope range (x, y) and height band (x, y, z, w) as the streamers take them:
// arrays, null when not given.
struct TerrainBrushLimits {
    // The values are copied, but the pointers lead into this object, so it must live until the
    // brush call returns.
    TerrainBrushLimits(const _POINT2* slope, const _POINT4* band) {
        if (slope) {
            slopeValues[0] = slope->x;
            slopeValues[1] = slope->y;
            slopeRange = slopeValues;
        }
        if (band) {
            bandValues[0] = band->x;
            bandValues[1] = band->y;
            bandValues[2] = band->z;
            bandValues[3] = band->w;
            heightBand = bandValues;
        }
    }
    // A copied object's pointers would still lead into the arrays of the one it was copied from.
    TerrainBrushLimits(const TerrainBrushLimits&) = delete;
    TerrainBrushLimits& operator=(const TerrainBrushLimits&) = delete;

    float slopeValues[2] = {};
    float bandValues[4] = {};
    const float* slopeRange = nullptr;
    const float* heightBand = nullptr;
};

}  // namespace

// The store's squares of blocks (block indices) that the square of half-side `radius` around
// (vx, vy) (vertex units) covers, clamped to the map; false when the square misses the store.
bool CTerrain::EditedBlocks(float vx, float vy, int radius, int& bx0, int& bx1, int& by0, int& by1) const {
    const int B = m_cfg.blockSize, S = m_cfg.vertexStep;
    if (B < 1 || S < 1 || !m_bRangeSet)
        return false;
    const RECT store = GetVisualBlockRect();
    const float x0 = vx - radius, x1 = vx + radius, y0 = vy - radius, y1 = vy + radius;
    // Dividing by the vertex step brings the rectangle to vertex units. `bottom` is the low y edge
    // and `top` the high one; a square that just touches a low edge counts as inside, one that
    // starts at a high edge does not.
    if (x1 < store.left / S || x0 >= store.right / S || y1 < store.bottom / S || y0 >= store.top / S)
        return false;
    const int last = m_iBlockNum - 1;
    // With B = 16, vx = 40 and radius 10 the square runs from 30 to 50 and covers blocks 1 to 3.
    // The clamp is to the map, not to the store, so the range can include blocks that the refresh
    // methods then turn down with 0.
    bx0 = std::max(0, Floor(x0) / B);
    bx1 = std::min(last, Floor(x1) / B);
    by0 = std::max(0, Floor(y0) / B);
    by1 = std::min(last, Floor(y1) / B);
    return bx0 <= bx1 && by0 <= by1;
}

int CTerrain::RefreshHeightBlock(int x, int y, DWORD dwFlags) {
    const int B = m_cfg.blockSize;
    // x and y are vertex units, and bit 0 of dwFlags must be set for anything to happen.
    if (!(dwFlags & 1) || B < 1 || x < 0 || y < 0 || x >= m_cfg.worldSize || y >= m_cfg.worldSize)
        return 0;
    const int R = m_iRange / B;
    // Distance is counted in whole blocks from the block of the last position. With B = 16, a
    // range of 64 and a last x of 100, R is 4 and the centre block 6, so x = 200 in block 12 is 6
    // away and rejected.
    if (std::abs(x / B - static_cast<int>(m_fLastX) / B) > R + 1 ||
        std::abs(y / B - static_cast<int>(m_fLastY) / B) > R + 1)
        return 0;
    CTerrainBlock* block = GetHeightBlockByPosition(static_cast<float>(x), static_cast<float>(y));
    if (!block)
        return 0;
    // The divisions drop the rest to reach the block's origin: x = 37 with B = 16 gives 32. The
    // block keeps its m_bCentre setting.
    RefillBlock(*block, (x / B) * B, (y / B) * B, block->m_bCentre, true);
    return 1;
}

int CTerrain::SetHeight(int iMode, int iParam, const _POINT2& pos, int iRadius, int iParam2, int iParam3, float fValue,
                        float fValue2, const _POINT2* pOpt, const _POINT4* pOpt2) {
    const int B = m_cfg.blockSize;
    if (!m_bInit || B < 1)
        return 0;
    const float S = static_cast<float>(m_cfg.vertexStep);
    const float vx = pos.x / S, vy = pos.y / S;
    // Whole vertices only: a radius of 5 world units with a step of 2 becomes 2.
    const int radius = iRadius / m_cfg.vertexStep;
    if (iMode == TERRAIN_SMOOTH_MODE) {
        // Any negative value goes on as exactly -1, not scaled by the vertex step.
        const int smooth = fValue < 0.0f ? -1 : NumberConversions::SaturateToInt32(fValue / S);
        m_HmpBlock.SmoothHeight(S, vx, vy, radius, static_cast<float>(iParam2), static_cast<float>(iParam3), smooth);
    } else if (iMode == TERRAIN_DRAW_MODE) {
        const TerrainBrushLimits limits(pOpt, pOpt2);
        m_HmpBlock.RaiseHeight(fValue, S, vx, vy, radius, static_cast<float>(iParam2), static_cast<float>(iParam3),
                               fValue2, iParam, limits.slopeRange, limits.heightBand, m_pSurface.get());
    }
    int bx0 = 0, bx1 = -1, by0 = 0, by1 = -1;
    // The brush has run by now, so a 0 from here means that no stored block shows the square, not
    // that the edit was skipped.
    if (!EditedBlocks(vx, vy, radius, bx0, bx1, by0, by1))
        return 0;
    for (int by = by0; by <= by1; ++by)
        for (int bx = bx0; bx <= bx1; ++bx)
            RefreshHeightBlock(bx * B, by * B, 1);
    return 1;
}

int CTerrain::SetTexLayer(DWORD dwMode, int iLayer, const _POINT2& pos, int iRadius, float fValue, float fValue2,
                          const _POINT2* pOpt, const _POINT4* pOpt2) {
    const int B = m_cfg.blockSize;
    if (!m_bInit || B < 1)
        return 0;
    const float S = static_cast<float>(m_cfg.vertexStep);
    const float vx = pos.x / S, vy = pos.y / S;
    const int radius = iRadius / m_cfg.vertexStep;
    const TerrainBrushLimits limits(pOpt, pOpt2);
    const float* slopeRange = limits.slopeRange;
    const float* heightBand = limits.heightBand;
    switch (dwMode) {
    case TERRAIN_DRAW_MODE:
        m_MtlBlock.PaintLayer(iLayer, vx, vy, radius, fValue, fValue2, slopeRange, heightBand, m_pSurface.get());
        break;
    // Both erase modes share one call; only the last argument tells them apart.
    case TERRAIN_ERASE_MODE:
    case TERRAIN_ERASE_BASE_MODE:
        m_MtlBlock.EraseLayer(iLayer, vx, vy, radius, fValue, fValue2, slopeRange, heightBand, m_pSurface.get(),
                              dwMode == TERRAIN_ERASE_BASE_MODE ? 1 : 0);
        break;
    case TERRAIN_BASE_MODE:
        m_MtlBlock.SetBaseLayer(iLayer, vx, vy, radius);
        break;
    // An unknown mode paints nothing, yet the blocks below are still refreshed and the result can
    // be 1.
    default:
        break;
    }
    int bx0 = 0, bx1 = -1, by0 = 0, by1 = -1;
    if (!EditedBlocks(vx, vy, radius, bx0, bx1, by0, by1))
        return 0;
    // Runs after the brush because the refresh copies from the cache. Its results are ignored: 1
    // means that the square met the store, not that each block was refilled.
    for (int by = by0; by <= by1; ++by)
        for (int bx = bx0; bx <= bx1; ++bx)
            RefreshMaterialBlock(bx * B, by * B);
    return 1;
}

int CTerrain::RemoveTexLayer(float x, float y, int iLayer) {
    const int B = m_cfg.blockSize;
    // Written as !(x >= 0) so that a NaN is turned away along with negative positions.
    if (!m_bInit || B < 1 || !(x >= 0.0f) || !(y >= 0.0f))
        return 0;
    const int vx = NumberConversions::SaturateToInt32(x / m_cfg.vertexStep),
              vy = NumberConversions::SaturateToInt32(y / m_cfg.vertexStep);
    // The layer goes from the whole block around the point, so the position is cut down to the
    // block's origin: vertex 37 with B = 16 gives 32.
    const int ox = (vx / B) * B, oy = (vy / B) * B;
    m_MtlBlock.RemoveLayer(ox, oy, iLayer, 0);
    // Can be 0 although RemoveLayer has been called, as when the block lies outside the store.
    return RefreshMaterialBlock(ox, oy);
}

// Refills the material block of origin (ox, oy) (vertex units) from the cache when it lies in the
// store; 1 when it did.
int CTerrain::RefreshMaterialBlock(int ox, int oy) {
    const int B = m_cfg.blockSize;
    if (B < 1 || m_MtlBlocks.empty())
        return 0;
    const int R = m_iRange / B;
    // The block of the last position sits at index R + 1 in both directions. With B = 16, R = 4
    // and a last x of 100 (block 6), ox = 128 is block 8 and gives column 7.
    const int col = ox / B - static_cast<int>(m_fLastX) / B + R + 1,
              row = oy / B - static_cast<int>(m_fLastY) / B + R + 1;
    const CTerrainMtlBlock* found = GetMtlBlock(row, col);
    if (!found)
        return 0;
    // GetMtlBlock gives a const pointer; its offset from the start of m_MtlBlocks gives the
    // writable element, which holds only while it points into that vector.
    CTerrainMtlBlock& m = m_MtlBlocks[static_cast<size_t>(found - m_MtlBlocks.data())];
    TPLBlockRef<TerBlockMaterial> ref;
    // Fails before any field is written, so a block without cached data keeps what it had.
    if (m_MtlBlock.GetData(ox, oy, ref) != 1 || !ref.data)
        return 0;
    m.m_iOriginX = ox;
    m.m_iOriginY = oy;
    m.m_iLayerNum = ref.data->layerCount;
    m.m_dwTexIDs = ref.data->textureIds;
    m.m_bHasData = true;
    // Goes up only after a refill that succeeded, once the new values are in place.
    ++m.m_iFills;
    return 1;
}

}  // namespace D3D_Engine
