// The height brushes of the height streamer: raise, flatten and smooth, and the vertex normals.
#include <algorithm>
#include <cmath>

#include "world/streaming/PreLoadHmpBlock.h"

namespace D3D_Engine {
namespace {

// In tenths this is 30000, which still fits the int16 height of a record (at most 32767).
constexpr float kHeightLimit = 3000.0f;

// Gives 1 at the centre and, for a positive power, falls to 0 at the rim: d = 0.5 with power 2
// gives 0.25. Callers must keep d below 1, because a negative base with a fractional power yields
// NaN.
float Falloff(float d, float power) {
    return std::pow(1.0f - d, power);
}

// Tenths of a height, truncated; a value within float noise of a whole tenth counts as that tenth,
// so that writing back an unchanged height keeps its record.
int16_t HeightTenths(float height) {
    const float tenths = height * 10.0f;
    const float nearest = std::round(tenths);
    return static_cast<int16_t>(std::fabs(tenths - nearest) < 1e-3f ? nearest : std::trunc(tenths));
}

// Rounds a non-negative z to three decimals: 0.70711 becomes 707.61, is cut to 707 and returns as
// 0.707.
float RoundNormalZ(float z) {
    return static_cast<int>((z + 0.0005f) * 1000.0f) / 1000.0f;
}

}  // namespace

// Gives the inclusive vertex square of the brush, or false when no window is loaded or the square
// misses it. The square is clipped to the world but not to the window, so callers still have to
// pass each vertex through Locate.
bool CPreLoadHmpBlock::BrushSquare(float cx, float cy, int radius, int& x0, int& x1, int& y0, int& y1) const {
    if (m_range <= 0 || m_originX == -1)
        return false;
    const int ix = static_cast<int>(cx), iy = static_cast<int>(cy), r = radius;
    if (ix - r >= m_originX + 2 * m_range || m_originX >= ix + r)
        return false;
    if (iy - r >= m_originY + 2 * m_range || m_originY >= iy + r)
        return false;
    x0 = std::max(ix - r, 0);
    x1 = std::min(ix + r, m_worldSize - 1);
    y0 = std::max(iy - r, 0);
    y1 = std::min(iy + r, m_worldSize - 1);
    return true;
}

bool CPreLoadHmpBlock::HeightAt(int x, int y, float& h) const {
    TerrainHeightData record;
    if (!GetHeightData(x, y, record))
        return false;
    h = record.height / 10.0f;
    return true;
}

// Neighbouring blocks both store the vertices on their common edge. Locate names the later block
// as the owner, with local column or row 0, so the duplicates lie at index m_range of the blocks
// before it. With origin 64 and range 32, x = 96 is local 0 of column 1 and is copied to local 32
// of column 0.
void CPreLoadHmpBlock::CopyShared(int x, int y) {
    int slot = 0, lx = 0, ly = 0;
    if (!Locate(x, y, slot, lx, ly))
        return;
    const int column = (x - m_originX) / m_range, row = (y - m_originY) / m_range;
    const TerrainHeightData record = *Record(slot, lx, ly);
    const THeightEdit* edit = m_extra[slot].empty() ? nullptr : Edit(slot, lx, ly);
    auto copyTo = [&](int toColumn, int toRow, int tx, int ty) {
        const int target = SlotOf(toColumn, toRow);
        if (m_slots[target].x == -1)
            return;
        *Record(target, tx, ty) = record;
        if (edit && !m_extra[target].empty())
            *Edit(target, tx, ty) = *edit;
        m_slots[target].dirty = true;
    };
    const bool left = lx == 0 && column == 1, lower = ly == 0 && row == 1;
    if (left)
        copyTo(0, row, m_range, ly);
    if (lower)
        copyTo(column, 0, lx, m_range);
    // A vertex where the four blocks meet has a third duplicate, in the diagonal block.
    if (left && lower)
        copyTo(0, 0, m_range, m_range);
}

// The record takes the height in tenths while the edit data keeps the full float, so that changes
// smaller than a tenth add up over repeated strokes. With recordOnly the float, the dirty flag and
// the shared copies stay as they were, which lets SmoothHeight use the record as a scratch buffer.
void CPreLoadHmpBlock::WriteHeight(int slot, int lx, int ly, int x, int y, float height, bool recordOnly) {
    Record(slot, lx, ly)->height = HeightTenths(height);
    if (recordOnly)
        return;
    Edit(slot, lx, ly)->current = height;
    m_slots[slot].dirty = true;
    CopyShared(x, y);
}

void CPreLoadHmpBlock::UpdateNormals(int x0, int x1, int y0, int y1, float step) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            UpdateNormal(x, y, step);
}

bool CPreLoadHmpBlock::HeightBrushesReady() {
    if (m_range <= 0)
        return false;
    if (!m_writable || m_extra[0].empty()) {
        m_error = "height brushes need a streamer opened for editing";
        return false;
    }
    return true;
}

// Adds amount, weighted by falloff, strength, slope and height band, to the vertices within the
// radius; a negative amount lowers them. Returns 0 when the brush cannot run or misses the window,
// otherwise 1, even if no height moved.
int CPreLoadHmpBlock::RaiseHeight(float amount, float step, float cx, float cy, int radius, float power, float strength,
                                  float band, int strokeId, const float* slopeRange, const float* heightBand,
                                  const ITerrainSurface* terrain) {
    if (!HeightBrushesReady())
        return 0;
    if (!terrain || terrain->GetHeightBlockSize() <= 0 || terrain->GetTexMaskSize() <= 0)
        return 0;
    int x0, x1, y0, y1;
    if (!BrushSquare(cx, cy, radius, x0, x1, y0, y1))
        return 0;
    // A brush without extent changes nothing, and leaving here keeps the distance below from being
    // divided by zero.
    if (radius <= 0)
        return 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int slot = 0, lx = 0, ly = 0;
            if (!Locate(x, y, slot, lx, ly))
                continue;
            THeightEdit& edit = *Edit(slot, lx, ly);
            const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / radius;
            float upper = kHeightLimit, lower = -kHeightLimit;
            if (strokeId != -1) {
                // The first touch by a new stroke remembers the height the band is measured from.
                // It happens before the distance test, so vertices in the corners of the square
                // get their base too, before the moving brush reaches them.
                if (edit.strokeId != strokeId) {
                    edit.base = edit.current;
                    edit.strokeId = strokeId;
                }
                if (band >= 0.0f) {
                    lower = edit.base - band;
                    upper = edit.base + band;
                }
            }
            const float h = edit.current;
            float p = BrushBandFactor(h, heightBand);
            if (heightBand) {
                // The first and last values of the height band may come in either order; they only
                // narrow the limits set by the stroke.
                upper = std::min(upper, std::max(heightBand[0], heightBand[3]));
                lower = std::max(lower, std::min(heightBand[0], heightBand[3]));
            }
            if (d >= 1.0f)
                continue;
            p *= BrushSlopeFactor(*terrain, x, y, (x & 1) == (y & 1), slopeRange) * strength * Falloff(d, power);
            // Written this way round so that a NaN weight is skipped as well.
            if (!(p > 0.0f))
                continue;
            float change = p * amount;
            // Stops the change at the limit: with base 10, band 2 and a current height of 11.5, a
            // change of 1 is cut to 0.5. A height already beyond a limit is not pulled back to it.
            if (upper >= h && upper < h + change)
                change = upper - h;
            if (lower <= h && h + change < lower)
                change = lower - h;
            const float next = std::min(std::max(h + change, -kHeightLimit), kHeightLimit);
            WriteHeight(slot, lx, ly, x, y, next, false);
        }
    }
    // Normals read the neighbours' heights, so they have to wait until the whole square has been
    // written.
    UpdateNormals(x0, x1, y0, y1, step);
    return 1;
}

// A negative smoothRadius pulls the vertices towards one average of the square; otherwise each
// moves towards the weighted mean of its own surroundings.
int CPreLoadHmpBlock::SmoothHeight(float step, float cx, float cy, int radius, float power, float strength,
                                   int smoothRadius) {
    if (!HeightBrushesReady())
        return 0;
    int x0, x1, y0, y1;
    if (!BrushSquare(cx, cy, radius, x0, x1, y0, y1))
        return 0;
    if (radius <= 0)
        return 1;
    // The -1 marks a vertex outside the circle, which blendTowards skips. Inside, the weight mixes
    // target and current: 0.25 moves a height of 10 with target 20 to 12.5.
    auto weightAt = [&](int x, int y) {
        const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / radius;
        return d < 1.0f ? strength * Falloff(d, power) : -1.0f;
    };
    // Moves every vertex the brush reaches towards target(x, y, current) by the brush weight.
    const auto blendTowards = [&](auto&& target, bool recordOnly) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                int slot = 0, lx = 0, ly = 0;
                const float i = weightAt(x, y);
                if (i < 0.0f || !Locate(x, y, slot, lx, ly))
                    continue;
                const float current = Edit(slot, lx, ly)->current;
                WriteHeight(slot, lx, ly, x, y, target(x, y, current) * i + current * (1.0f - i), recordOnly);
            }
        }
    };
    // The average takes in each vertex of the square that lies in the window, including the
    // corners the brush itself does not move.
    if (smoothRadius < 0) {
        float sum = 0.0f;
        int count = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                int slot = 0, lx = 0, ly = 0;
                if (Locate(x, y, slot, lx, ly)) {
                    sum += Edit(slot, lx, ly)->current;
                    ++count;
                }
            }
        }
        const float average = count > 0 ? sum / count : 0.0f;
        blendTowards([&](int, int, float) { return average; }, false);
    } else {
        const int s = smoothRadius;
        const auto kernelMean = [&](int x, int y, float current) {
            // A kernel of radius 0 is the vertex alone: the height stays.
            if (s <= 0)
                return current;
            float weights = 0.0f, sum = 0.0f;
            for (int b = y - s; b <= y + s; ++b) {
                for (int a = x - s; a <= x + s; ++a) {
                    int ns = 0, nx = 0, ny = 0;
                    if (!Locate(a, b, ns, nx, ny))
                        continue;
                    const float e = std::sqrt(static_cast<float>((a - x) * (a - x) + (b - y) * (b - y))) / s;
                    // Vertices at the full kernel radius have no weight. With s = 2 a direct
                    // neighbour has e = 0.5 and weighs about 0.66 against 1 for the centre; with s
                    // = 1 only the centre is left and the height stays.
                    if (e >= 1.0f)
                        continue;
                    const float w = std::pow(1.0f - e, 0.6f);
                    weights += w;
                    sum += w * Edit(ns, nx, ny)->current;
                }
            }
            return weights > 0.0f ? sum / weights : current;
        };
        // Results go into the records only, while kernelMean reads the untouched float heights.
        // Writing both at once would feed smoothed values into later kernels and make the result
        // depend on the visiting order.
        blendTowards(kernelMean, true);
        // The second pass takes the results over into the edit data and the shared copies. It
        // covers the whole square, so the float heights there end up at whole tenths, even outside
        // the circle.
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                int slot = 0, lx = 0, ly = 0;
                if (Locate(x, y, slot, lx, ly))
                    WriteHeight(slot, lx, ly, x, y, Record(slot, lx, ly)->height / 10.0f, false);
            }
        }
    }
    UpdateNormals(x0, x1, y0, y1, step);
    return 1;
}

// Adds up the unit normals of the triangles around the vertex, so each counts equally whatever its
// size, and stores the x and y of the normalised sum. Returns 0 for a vertex outside the window.
int CPreLoadHmpBlock::UpdateNormal(int x, int y, float step) {
    int slot = 0, lx = 0, ly = 0;
    if (!Locate(x, y, slot, lx, ly))
        return 0;
    const float own = Record(slot, lx, ly)->height / 10.0f;
    // A neighbour inside the vertex's own block (which holds R + 1 vertices) comes from there;
    // one before its first row or column from the window block before it; one outside the window
    // counts at the vertex's own height.
    auto heightOf = [&](int dx, int dy) {
        const int nx = lx + dx, ny = ly + dy;
        if (nx >= 0 && ny >= 0 && nx <= m_range && ny <= m_range)
            return Record(slot, nx, ny)->height / 10.0f;
        float h = own;
        return HeightAt(x + dx, y + dy, h) ? h : own;
    };
    // Both rings run from +x towards +y, so the cross product of two consecutive edges points up.
    // Changing the order would flip or break the triangles.
    static const int kRing8[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    static const int kRing4[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // Vertices whose x and y are both even or both odd touch eight triangles, the others four;
    // RaiseHeight passes the same test to the slope factor.
    const bool corner = (x & 1) == (y & 1);
    const int(*ring)[2] = corner ? kRing8 : kRing4;
    const int count = corner ? 8 : 4;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        const int* a = ring[k];
        const int* b = ring[(k + 1) % count];
        const float ax = a[0] * step, ay = a[1] * step, az = heightOf(a[0], a[1]) - own;
        const float bx = b[0] * step, by = b[1] * step, bz = heightOf(b[0], b[1]) - own;
        float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Skips a triangle without area, as with a step of 0; if none is left, x and y stay 0.
        if (!(length > 0.0f))
            continue;
        n[0] /= length;
        n[1] /= length;
        n[2] = RoundNormalZ(n[2] / length);
        for (int i = 0; i < 3; ++i)
            sum[i] += n[i];
    }
    const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    const float nx = length > 0.0f ? sum[0] / length : 0.0f;
    const float ny = length > 0.0f ? sum[1] / length : 0.0f;
    TerrainHeightData* record = Record(slot, lx, ly);
    // Maps -1..1 to 0..255 by truncation, so a flat vertex stores 127. Z is not stored;
    // DecodeTerrainNormal works it out from x and y.
    record->normalX = static_cast<uint8_t>(std::min(std::max(static_cast<int>((nx + 1.0f) * 0.5f * 255.0f), 0), 255));
    record->normalY = static_cast<uint8_t>(std::min(std::max(static_cast<int>((ny + 1.0f) * 0.5f * 255.0f), 0), 255));
    m_slots[slot].dirty = true;
    CopyShared(x, y);
    return 1;
}

}  // namespace D3D_Engine
