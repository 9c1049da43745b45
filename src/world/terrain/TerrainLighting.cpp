// What the ground looks like at a position: light levels, materials, the texture layers of the
// material block under a point, the materials and grass types in use, and the grass brush.
#include <algorithm>
#include <cmath>

#include "foundation/NumberConversions.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

int Mod(int a, int n) {
    const int m = a % n;
    return m < 0 ? m + n : m;
}

// A place a script gives may be anywhere a float reaches, or no number: it is held within 2^24 (far past
// any map, where a float has no fraction left), so that a neighbour's number or a multiple of a vertex
// step stays within an int.
int Trunc(float f) {
    constexpr int32_t kFarthest = 1 << 24;
    return std::clamp(NumberConversions::SaturateToInt32(f), -kFarthest, kFarthest);
}

// The two light levels of a lighting cell at `height`.
void CellLevels(const std::vector<TTerrainLightingLayer>* layers, float height, int& first, int& second) {
    first = second = 255;
    if (!layers || layers->empty())
        return;
    const TTerrainLightingLayer* previous = &(*layers)[0];
    for (const TTerrainLightingLayer& layer : *layers) {
        if (layer.fHeight > height) {
            if (layer.fHeight == previous->fHeight) {
                first = previous->byLevel0;
                second = previous->byLevel1;
                return;
            }
            float t = 1.0f - (height - previous->fHeight) / (layer.fHeight - previous->fHeight);
            t = std::min(std::max(t, 0.0f), 1.0f);
            first = Trunc(previous->byLevel0 * t + layer.byLevel0 * (1.0f - t));
            second = Trunc(previous->byLevel1 * t + layer.byLevel1 * (1.0f - t));
            return;
        }
        previous = &layer;
    }
    first = previous->byLevel0;
    second = previous->byLevel1;
}

int Bilinear(float a, float b, float c, float d, float fx, float fy) {
    return Trunc(((1.0f - fx) * a + fx * b) * (1.0f - fy) + ((1.0f - fx) * c + fx * d) * fy);
}

}  // namespace

TerrainMaterialData CTerrain::GetMaterial(float x, float y) const {
    TerrainMaterialData out;
    if (!m_bInit || m_cfg.blockSize < 1 || m_cfg.texMaskSize < 1)
        return out;
    m_pSurface->GetMaterial(x, y, out);
    return out;
}

DWORD CTerrain::GetLighting(float x, float y, float height, bool vertexLightOnly) const {
    if (!m_bInit)
        return 0;
    if (m_Lighting.size <= 0 || vertexLightOnly) {
        if (m_cfg.blockSize < 1)
            return 0xFFFFFFFFu;
        const float vx = x / m_cfg.vertexStep, vy = y / m_cfg.vertexStep;
        const int ix = Trunc(vx), iy = Trunc(vy);
        const float fx = vx - ix, fy = vy - iy;
        TerrainHeightData s[4];
        HeightSample(ix, iy, s[0]);
        HeightSample(ix + 1, iy, s[1]);
        HeightSample(ix, iy + 1, s[2]);
        HeightSample(ix + 1, iy + 1, s[3]);
        DWORD packed = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const auto v = [&](int k) { return static_cast<float>((s[k].colour >> (8 * byte)) & 0xFFu); };
            const int value = Bilinear(v(0), v(1), v(2), v(3), fx, fy);
            packed |= static_cast<DWORD>(value & 0xFF) << (8 * byte);
        }
        return packed;
    }
    const int n = m_Lighting.size;
    if (!(x >= 0.0f && y >= 0.0f && x < n && y < n))
        return 0;
    const int ix = Trunc(x), iy = Trunc(y);
    const float fx = x - ix, fy = y - iy;
    const auto cell = [&](int cx, int cy) -> const std::vector<TTerrainLightingLayer>* {
        if (cx >= n || cy >= n)
            return nullptr;
        return &m_Lighting.cells[static_cast<size_t>(cy) * n + cx];
    };
    int l0[4], l1[4];
    CellLevels(cell(ix, iy), height, l0[0], l1[0]);
    CellLevels(cell(ix + 1, iy), height, l0[1], l1[1]);
    CellLevels(cell(ix, iy + 1), height, l0[2], l1[2]);
    CellLevels(cell(ix + 1, iy + 1), height, l0[3], l1[3]);
    const int first = Bilinear(l0[0], l0[1], l0[2], l0[3], fx, fy);
    const int second = Bilinear(l1[0], l1[1], l1[2], l1[3], fx, fy);
    return static_cast<DWORD>(first & 0xFF) | (static_cast<DWORD>(second & 0xFF) << 8);
}

int CTerrain::GetBlockTexNum(float x, float y) const {
    if (!m_bInit || m_cfg.blockSize < 1 || m_cfg.texMaskSize < 1 || m_MtlBlocks.empty())
        return -1;
    const RECT r = GetVisualBlockRect();
    const float side = static_cast<float>(m_cfg.blockSize * m_cfg.vertexStep);
    const float fx = (x - r.left) / side, fy = (y - r.bottom) / side;
    const int n = 2 * (m_iRange / m_cfg.blockSize) + 3;
    if (!(fx >= 0.0f && fy >= 0.0f && fx < n && fy < n))
        return -1;
    const int bx = Trunc(fx), by = Trunc(fy);
    const CTerrainMtlBlock& b = m_MtlBlocks[static_cast<size_t>(Mod(bx + m_iMtlCol, n) + n * Mod(by + m_iMtlRow, n))];
    return b.m_iLayerNum;
}

int CTerrain::GetBlockTexID(float x, float y, unsigned layer) const {
    const int count = GetBlockTexNum(x, y);
    if (count < 0 || layer >= static_cast<unsigned>(count))
        return -1;
    if (layer >= 4)
        return 0;
    const RECT r = GetVisualBlockRect();
    const float side = static_cast<float>(m_cfg.blockSize * m_cfg.vertexStep);
    const int n = 2 * (m_iRange / m_cfg.blockSize) + 3;
    const int bx = Trunc((x - r.left) / side), by = Trunc((y - r.bottom) / side);
    const CTerrainMtlBlock& b = m_MtlBlocks[static_cast<size_t>(Mod(bx + m_iMtlCol, n) + n * Mod(by + m_iMtlRow, n))];
    return static_cast<int>((b.m_dwTexIDs >> (8 * layer)) & 0xFFu);
}

std::vector<int> CTerrain::GetUseMaterialList() {
    std::vector<int> out;
    if (m_bInit)
        m_MtlBlock.GetUsedTextureList(out);
    return out;
}

std::vector<int> CTerrain::GetUseGrassList() {
    std::vector<int> out;
    if (m_bInit)
        m_GrassBlock.GetUsedGrassList(out);
    return out;
}

bool CTerrain::SetGrass(unsigned mode, _POINT2 center, int radius, float a, float b, int c, _POINT2 d,
                        std::vector<int>* list, float e) {
    const int S = m_cfg.grassBlockSize;
    if (!m_bInit || S < 1)
        return false;
    // The brushes: mode 0 adds grass of type c (scale range d), mode 1 removes it; a is the
    // brush power and b the density.
    if (mode == 0)
        m_GrassBlock.AddGrass(center.x, center.y, static_cast<float>(radius), a, b, c, d.x, d.y, list, e,
                              m_pSurface.get());
    else if (mode == 1)
        m_GrassBlock.RemoveGrass(center.x, center.y, static_cast<float>(radius), a, b, c, list, e, m_pSurface.get());
    if (!m_bGrassRangeSet || m_iGrassBlockNum < 1)
        return false;
    const int R = m_iGrassRange / S;
    const int px = m_cfg.vertexStep * Trunc(m_fLastX), py = m_cfg.vertexStep * Trunc(m_fLastY);
    const int x0 = px - px % S - S * (R + 1), x1 = px - px % S + S * (R + 2);
    const int y0 = py - py % S - S * (R + 1), y1 = py - py % S + S * (R + 2);
    if (center.x - radius < x0 || center.x + radius > x1 || center.y - radius < y0 || center.y + radius > y1)
        return false;
    const int g = m_iGrassBlockNum;
    const int c0 = Trunc((center.x - radius - x0) / S), c1 = Trunc((center.x + radius - x0) / S);
    const int r0 = Trunc((center.y - radius - y0) / S), r1 = Trunc((center.y + radius - y0) / S);
    // The span above starts R + 1 blocks before the viewer's, the store g / 2 blocks before it:
    // the two agree only when g is 2R + 3. Slots are counted from the store's own first block,
    // and a block of the span the store does not hold (g = 2R + 1) is left alone.
    const int storeX = px / S - g / 2, storeY = py / S - g / 2;
    for (int row = r0; row <= r1; ++row) {
        for (int col = c0; col <= c1; ++col) {
            const int ox = x0 + col * S, oy = y0 + row * S;
            const int j = ox / S - storeX, i = oy / S - storeY;
            if (i < 0 || i >= g || j < 0 || j >= g)
                continue;
            TPLBlockRef<TerBlockGrass> ref;
            if (m_GrassBlock.GetData(ox, oy, ref) != 1 || !ref.data)
                continue;
            CTerrainGrassBlock& block =
                m_GrassBlocks[static_cast<size_t>(Mod(i + m_iGrassRow, g) * g + Mod(j + m_iGrassCol, g))];
            block.m_iOriginX = ox;
            block.m_iOriginY = oy;
            block.m_iItemNum = ref.data->itemCount;
            block.m_bHasData = true;
            ++block.m_iFills;
        }
    }
    return true;
}

}  // namespace D3D_Engine
