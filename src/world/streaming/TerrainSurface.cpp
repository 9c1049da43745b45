/*
 * Turns ground slope and ground height into factors for the brushes, each being 1 when its range
 * pointer is null.
 */
#include "world/streaming/TerrainSurface.h"

#include <algorithm>
#include <cmath>

namespace D3D_Engine {

float BrushSlopeFactor(const ITerrainSurface& terrain, int x, int y, bool even, const float* slopeRange) {
    if (!slopeRange)
        return 1.0f;
    const float step = terrain.GetVertexStep();
    const float ax = static_cast<float>(x), ay = static_cast<float>(even ? y : y + 1);
    const float bx = static_cast<float>(x + 1), by = static_cast<float>(even ? y + 1 : y);
    float n1[3], n2[3];
    terrain.GetTerrainNormal(ax * step, ay * step, n1[0], n1[1], n1[2]);
    terrain.GetTerrainNormal(bx * step, by * step, n2[0], n2[1], n2[2]);
    const float sx = n1[0] + n2[0], sy = n1[1] + n2[1], sz = n1[2] + n2[2];
    const float length = std::sqrt(sx * sx + sy * sy + sz * sz);
    float z = length > 0.0f ? sz / length : 1.0f;
    // Rounds to thousandths, so that nearly flat ground counts as flat: 0.9998 becomes 1.0 and the
    // angle 0.
    z = static_cast<int>((z + 0.0005f) * 1000.0f) / 1000.0f;
    const float angle = (z < 0.0f || z > 1.0f) ? 90.0f : std::acos(z) * 180.0f / 3.141592654f;
    const float lo = slopeRange[0], hi = slopeRange[1];
    if (lo == hi)
        return 1.0f;
    // With a range of 20 to 40 degrees, 30 gives 0.5. A lo above hi turns the ramp round, so
    // flatter ground gets the larger factor.
    return std::min(std::max((angle - lo) / (hi - lo), 0.0f), 1.0f);
}

float BrushBandFactor(float h, const float* band) {
    if (!band)
        return 1.0f;
    if (h < band[0] || h > band[3])
        return 0.0f;
    // Equal b0 and b1 never reach this division, since h would have to be both at least b0 and
    // below b1.
    if (h < band[1])
        return (h - band[0]) / (band[1] - band[0]);
    if (h > band[2])
        return (h - band[3]) / (band[2] - band[3]);
    return 1.0f;
}

}  // namespace D3D_Engine
