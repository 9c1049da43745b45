// Texture-layer painting of the material streamer: paint, erase, set the base layer, remove a
// layer and drop empty layers. Positions and radii are in vertex units.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "world/streaming/PreLoadMtlBlock.h"

namespace D3D_Engine {
namespace {

// Truncates instead of rounding, so 100.5 becomes 100. The brushes count what this loses and hand
// it back to a layer.
uint8_t ClampByte(float v) {
    return static_cast<uint8_t>(std::min(std::max(static_cast<int>(v), 0), 255));
}

// Ids are stored in one byte, so only the low byte of textureId is compared: 258 finds a layer
// stored as 2. Gives -1 when the cell lacks the texture.
int FindLayer(const TerBlockMaterial& cell, int textureId) {
    for (int i = 0; i < cell.layerCount; ++i)
        if (TextureIdOfLayer(cell.textureIds, i) == (textureId & 0xFF))
            return i;
    return -1;
}

}  // namespace

// Takes world cell coordinates, makes them relative to the window's origin and splits them into a
// block (0 or 1 on each axis) and a cell inside it. With 8 cells per block side, a relative column
// of 10 is block 1, cell 2. The result points into the slot's own cells, so edits through it
// change the streamer's data, and slotOut tells which slot to mark dirty.
TerBlockMaterial* CPreLoadMtlBlock::WindowCell(int cx, int cy, int* slotOut) {
    const int g = m_granularity, k = CellsPerBlock();
    if (g <= 0 || k <= 0 || m_originX == -1)
        return nullptr;
    const int wx = cx - m_originX / g, wy = cy - m_originY / g;
    if (wx < 0 || wy < 0 || wx / k > 1 || wy / k > 1)
        return nullptr;
    const int slot = SlotOf(wx / k, wy / k);
    if (m_slots[slot].x == -1)
        return nullptr;
    if (slotOut)
        *slotOut = slot;
    return &m_cells[slot][static_cast<size_t>(wy % k) * k + wx % k];
}

bool CPreLoadMtlBlock::CellRange(float cx, float cy, int r, int& a0, int& a1, int& b0, int& b1) const {
    const int g = m_granularity;
    if (g <= 0 || m_range <= 0 || m_originX == -1)
        return false;
    const int ix = static_cast<int>(cx), iy = static_cast<int>(cy);
    // Rejects a brush whose bounding square misses the two-block window; merely touching the edge
    // counts as a miss. With an origin of 512 and a range of 512 the window ends before 1536, so a
    // brush at 1540 with radius 4 is refused.
    if (ix - r >= m_originX + 2 * m_range || m_originX >= ix + r)
        return false;
    if (iy - r >= m_originY + 2 * m_range || m_originY >= iy + r)
        return false;
    // The cell range is inclusive at both ends and cut to the world, so a brush over the border
    // never asks for a negative cell or one past the last.
    const int last = m_worldSize / g - 1;
    a0 = std::max((ix - r) / g, 0);
    a1 = std::min((ix + r) / g, last);
    b0 = std::max((iy - r) / g, 0);
    b1 = std::min((iy + r) / g, last);
    return true;
}

// Shared loop of PaintLayer and EraseLayer. startCell picks the layer to work on, or a negative
// number to skip the cell; brushTexel then runs for the texels inside the circle, and endCell once
// after them. The result is 1 when the brush reached the window, even if startCell turned down the
// cells.
template <class StartCell, class BrushTexel, class EndCell>
int CPreLoadMtlBlock::WalkBrush(float x, float y, int radius, float power, const float* slopeRange,
                                const float* heightBand, const ITerrainSurface* terrain, StartCell&& startCell,
                                BrushTexel&& brushTexel, EndCell&& endCell) {
    if (m_granularity <= 0 || m_range <= 0)
        return 0;
    if (!terrain || terrain->GetHeightBlockSize() <= 0 || terrain->GetTexMaskSize() <= 0)
        return 0;
    int a0, a1, b0, b1;
    if (!CellRange(x, y, radius, a0, a1, b0, b1))
        return 0;
    // Leaves before the distance is divided by the radius; a brush without extent changes nothing
    // but still reports success.
    if (radius <= 0)
        return 1;
    const int g = m_granularity;
    const float step = terrain->GetVertexStep();
    ForEachWindowCell(a0, a1, b0, b1, [&](TerBlockMaterial& cell, int slot, int cx, int cy) {
        const int layer = startCell(cell);
        if (layer < 0)
            return;
        m_slots[slot].dirty = true;
        for (int v = 0; v < g; ++v) {
            for (int u = 0; u < g; ++u) {
                const int px = cx * g + u, py = cy * g + v;
                // Distance as a share of the radius, 0 at the centre and 1 at the rim. The falloff
                // is (1 - d) to the given power: halfway out with power 2 it is 0.25.
                const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y)) / radius;
                if (d >= 1.0f)
                    continue;
                const float band = BrushBandFactor(terrain->GetTerrainHeight(px * step, py * step), heightBand);
                // The quad diagonals alternate like a chessboard, so texels whose u and v are both
                // even or both odd use the other diagonal than their neighbours.
                const float slope = BrushSlopeFactor(*terrain, px, py, (u & 1) == (v & 1), slopeRange);
                brushTexel(cell, layer, static_cast<size_t>(v) * g + u, band, slope, std::pow(1.0f - d, power));
            }
        }
        endCell(cell);
    });
    return 1;
}

int CPreLoadMtlBlock::PaintLayer(int textureId, float x, float y, int radius, float power, float strength,
                                 const float* slopeRange, const float* heightBand, const ITerrainSurface* terrain) {
    const size_t g2 = MaskBytes();
    // The painted texture's layer, added (on top) when the cell has room for it.
    const auto startCell = [textureId, g2](TerBlockMaterial& cell) {
        int i = FindLayer(cell, textureId);
        if (i >= 0)
            return i;
        // A full cell without this texture is skipped and not marked dirty.
        if (cell.layerCount >= kMaxTexLayers)
            return -1;
        i = cell.layerCount;
        if (i == 0) {
            std::memset(cell.masks[0], 255, g2);
        } else if (i == 1) {
            // Up to now the cell had a single layer. Its mask is filled again so that the two
            // masks add up to 255 at each texel before painting starts.
            std::memset(cell.masks[0], 255, g2);
            std::memset(cell.masks[1], 0, g2);
        } else {
            // The new layer starts at zero, so it adds no weight outside the brush circle and the
            // existing sums stay as they were.
            std::memset(cell.masks[i], 0, g2);
        }
        cell.textureIds = WithTextureIdOfLayer(cell.textureIds, i, textureId);
        ++cell.layerCount;
        return i;
    };
    const auto brushTexel = [strength](TerBlockMaterial& cell, int i, size_t texel, float band, float slope,
                                       float falloff) {
        const float w = band * slope * strength * falloff;
        if (!(w > 0.0f))
            return;
        int lost = 0;
        // Scales the layers by 1 - w and gives w to the painted one. Masks 201 and 54 with w = 0.5
        // on the second give 100.5 and 154.5, stored as 100 and 154.
        for (int l = 0; l < cell.layerCount; ++l) {
            const int old = cell.masks[l][texel];
            const float s = (1.0f - w) * old / 255.0f;
            cell.masks[l][texel] = ClampByte(255.0f * (l == i ? std::min(w + s, 1.0f) : s));
            lost += old - cell.masks[l][texel];
        }
        // The bytes lost to truncation go to the painted layer, so the texel's sum does not shrink
        // stroke by stroke: the 100 and 154 above become 100 and 155, again 255.
        if (lost > 0)
            cell.masks[i][texel] = static_cast<uint8_t>(std::min(cell.masks[i][texel] + lost, 255));
    };
    return WalkBrush(x, y, radius, power, slopeRange, heightBand, terrain, startCell, brushTexel,
                     [](TerBlockMaterial&) {});
}

int CPreLoadMtlBlock::EraseLayer(int textureId, float x, float y, int radius, float power, float strength,
                                 const float* slopeRange, const float* heightBand, const ITerrainSurface* terrain,
                                 int toBase) {
    // Erasing never adds a layer: a cell without the texture gives -1 and stays untouched.
    const auto startCell = [textureId](TerBlockMaterial& cell) { return FindLayer(cell, textureId); };
    const auto brushTexel = [strength, toBase](TerBlockMaterial& cell, int i, size_t texel, float band, float slope,
                                               float falloff) {
        float w = band * strength * falloff * slope;
        if (!(w > 0.0f))
            return;
        const int oldI = cell.masks[i][texel];
        const float a = oldI / 255.0f;
        // No more can be taken than the layer holds, which keeps a - w from going below zero.
        w = std::min(w, a);
        cell.masks[i][texel] = ClampByte(255.0f * (a - w));
        int lost = oldI - cell.masks[i][texel];
        // w reaches 1 only where the layer held the full 255. Nothing is left to scale up then,
        // and the division would be by zero.
        if (w < 1.0f) {
            // The other layers grow to fill the weight taken; a byte never wraps.
            for (int l = 0; l < cell.layerCount; ++l) {
                const int before = cell.masks[l][texel];
                // The loop includes the erased layer's remainder. Masks 155 and 100 with w = 0.1
                // on the second: it drops to 74, then both are divided by 0.9 and stored as 172
                // and 82.
                cell.masks[l][texel] = ClampByte(255.0f * (before / 255.0f) / (1.0f - w));
                lost += before - cell.masks[l][texel];
            }
        }
        if (toBase) {
            int sum = 0;
            for (int l = 0; l < cell.layerCount; ++l)
                sum += cell.masks[l][texel];
            // Layer 0 takes whatever is missing to 255, in the example 1, which makes it 173.
            cell.masks[0][texel] = ClampByte(static_cast<float>(cell.masks[0][texel] + 255 - sum));
        } else if (lost >= 1) {
            // Without toBase the remainder returns to the erased layer, 82 becoming 83. Where no
            // other layer has weight, this gives it back its 255, so the texel is never left bare.
            cell.masks[i][texel] = static_cast<uint8_t>(std::min(cell.masks[i][texel] + lost, 255));
        }
    };
    // Layers whose masks have become all zero are dropped once the cell is done, not during the
    // texel loop, where layer indices must stay put.
    return WalkBrush(x, y, radius, power, slopeRange, heightBand, terrain, startCell, brushTexel,
                     [this](TerBlockMaterial& cell) { CompactLayers(cell); });
}

// Works on whole cells under the brush's bounding square, with no falloff. A texture already in
// the cell trades places with layer 0, id and mask together, so it keeps its weights; one that is
// absent replaces layer 0's id and takes over its mask.
int CPreLoadMtlBlock::SetBaseLayer(int textureId, float x, float y, int radius) {
    if (m_granularity <= 0 || m_range <= 0)
        return 0;
    int a0, a1, b0, b1;
    if (!CellRange(x, y, radius, a0, a1, b0, b1))
        return 0;
    std::vector<uint8_t> swap(MaskBytes());
    ForEachWindowCell(a0, a1, b0, b1, [&](TerBlockMaterial& cell, int slot, int, int) {
        const int k = FindLayer(cell, textureId);
        if (k > 0) {
            const int id0 = TextureIdOfLayer(cell.textureIds, 0), idK = TextureIdOfLayer(cell.textureIds, k);
            cell.textureIds = WithTextureIdOfLayer(WithTextureIdOfLayer(cell.textureIds, 0, idK), k, id0);
            std::memcpy(swap.data(), cell.masks[0], swap.size());
            std::memcpy(cell.masks[0], cell.masks[k], swap.size());
            std::memcpy(cell.masks[k], swap.data(), swap.size());
        } else if (k < 0) {
            cell.textureIds = WithTextureIdOfLayer(cell.textureIds, 0, textureId);
        }
        m_slots[slot].dirty = true;
    });
    return 1;
}

// Removes one texture from the single cell that holds vertex (x, y). Returns 0 when the place is
// not in the window or the cell lacks the texture.
int CPreLoadMtlBlock::RemoveLayer(int x, int y, int textureId, int merge) {
    const int g = m_granularity;
    if (g <= 0 || m_range <= 0)
        return 0;
    int slot = 0, lx = 0, ly = 0;
    if (!Locate(x, y, slot, lx, ly))
        return 0;
    const int k = CellsPerBlock();
    TerBlockMaterial& cell = m_cells[slot][static_cast<size_t>(ly / g) * k + lx / g];
    const int i = FindLayer(cell, textureId);
    if (i < 0)
        return 0;
    const int n = cell.layerCount;
    const size_t g2 = MaskBytes();
    cell.textureIds = WithTextureIdOfLayer(cell.textureIds, i, TextureIdOfLayer(cell.textureIds, n - 1));
    if (merge == 1) {
        // The removed weight goes to layer 0, or to the last layer when layer 0 itself is removed.
        // This must come before the copy below, which overwrites mask i. For a lone layer both
        // pointers are the same and there is nothing to merge.
        uint8_t* into = i != 0 ? cell.masks[0] : cell.masks[n - 1];
        const uint8_t* from = i != 0 ? cell.masks[i] : cell.masks[0];
        if (into != from)
            for (size_t t = 0; t < g2; ++t)
                into[t] = static_cast<uint8_t>(std::min(into[t] + from[t], 255));
    }
    // The last layer fills the gap, so A, B, C without B becomes A, C. Bytes are copied instead of
    // swapping pointers, because the masks have fixed places in the slot's buffer.
    if (i != n - 1)
        std::memcpy(cell.masks[i], cell.masks[n - 1], g2);
    std::memset(cell.masks[n - 1], 0, g2);
    cell.layerCount = n - 1;
    FixSingleLayer(cell);
    m_slots[slot].dirty = true;
    return 1;
}

// Drops layers without any weight and tells whether it dropped one. The order is not kept: A, B,
// C, D with an empty B becomes A, D, C.
bool CPreLoadMtlBlock::CompactLayers(TerBlockMaterial& cell) {
    const size_t g2 = MaskBytes();
    bool removed = false;
    for (int i = 0; i < cell.layerCount;) {
        const uint8_t* mask = cell.masks[i];
        if (std::any_of(mask, mask + g2, [](uint8_t v) { return v != 0; })) {
            ++i;
            continue;
        }
        const int last = cell.layerCount - 1;
        cell.textureIds = WithTextureIdOfLayer(cell.textureIds, i, TextureIdOfLayer(cell.textureIds, last));
        if (i != last)
            std::memcpy(cell.masks[i], cell.masks[last], g2);
        std::memset(cell.masks[last], 0, g2);
        cell.layerCount = last;
        // i does not advance here, because the layer just moved into its place has yet to be
        // tested.
        removed = true;
    }
    FixSingleLayer(cell);
    return removed;
}

}  // namespace D3D_Engine
