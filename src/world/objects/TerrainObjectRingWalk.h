#pragma once
// The ring walks of the object blocks (see CTerrainObjectManager::WalkRings and SetPosition);
// included by the files that walk.
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

#include <algorithm>
#include <cstdlib>

namespace D3D_Engine {

// Visits the cells of rings 0..lastRing round (cx, cy) that lie in the square [0, n) x [0, n), as
// visit(x, y), in the order GetPositionByRing numbers them: ring by ring from the centre, each ring
// from its corner (cx - k, cy - k) along increasing y, then increasing x, then decreasing y, then
// decreasing x. Rings and sides that miss the square are stepped over without visiting their cells:
// the walk costs what it visits, however far a script's range makes the rings reach (a range past the
// map visits the map).
template <class Visit>
void WalkRingCells(long long cx, long long cy, long long lastRing, int n, Visit&& visit) {
    if (n <= 0 || lastRing < 0)
        return;
    const long long far = n - 1;
    const auto outside = [far](long long v) { return v < 0 ? -v : v > far ? v - far : 0; };
    const long long nearest = std::max(outside(cx), outside(cy));
    const long long farthest =
        std::max(std::max(std::llabs(cx), std::llabs(far - cx)), std::max(std::llabs(cy), std::llabs(far - cy)));
    // One side of ring k: 2k cells from `start` by `step` along one axis, the other fixed.
    const auto side = [&](long long fixed, long long start, long long step, bool fixedIsX, long long k) {
        if (fixed < 0 || fixed > far)
            return;
        const long long first = step > 0 ? std::max(0LL, -start) : std::max(0LL, start - far);
        const long long end = std::min(2 * k, step > 0 ? far + 1 - start : start + 1);
        for (long long t = first; t < end; ++t) {
            const int moving = static_cast<int>(start + step * t);
            if (fixedIsX)
                visit(static_cast<int>(fixed), moving);
            else
                visit(moving, static_cast<int>(fixed));
        }
    };
    if (nearest == 0)
        visit(static_cast<int>(cx), static_cast<int>(cy));
    const long long last = std::min(lastRing, farthest);
    for (long long k = std::max(nearest, 1LL); k <= last; ++k) {
        side(cx - k, cy - k, 1, true, k);
        side(cy + k, cx - k, 1, false, k);
        side(cx + k, cy + k, -1, true, k);
        side(cy - k, cx + k, -1, false, k);
    }
}

template <class Visit>
void CTerrainObjectManager::WalkRings(long long lastRing, Visit&& visit) {
    const RingWindow w = WindowAt(m_fLastX, m_fLastY);
    WalkRingCells(w.cx, w.cy, std::min<long long>(m_iRingSize / 2, lastRing), m_iBlockNum, [&](int bx, int by) {
        CTerrainObjectBlock& block = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)];
        if (!block.Objects.empty())
            visit(block, bx, by, CullingBox(bx, by, w.firstX, w.firstY, w.lastX, w.lastY));
    });
}

}  // namespace D3D_Engine
