#pragma once
// The ring walk the object draws share (see CTerrainObjectManager::WalkRings); included by the
// files that walk.
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

#include <algorithm>

namespace D3D_Engine {

template <class Visit>
void CTerrainObjectManager::WalkRings(int lastRing, Visit&& visit) {
    const int bs = m_iBlockSize, R = m_iRingSize;
    const int column = static_cast<int>(m_fLastX / bs), row = static_cast<int>(m_fLastY / bs);
    const int c0 = column - R / 2, r0 = row - R / 2;
    const int lastX = std::min(c0 + R, m_iBlockNum) - 1, lastY = std::min(r0 + R, m_iBlockNum) - 1;
    const int firstX = std::max(c0, 0), firstY = std::max(r0, 0);
    for (int h = 0; h <= std::min(R / 2, lastRing); ++h) {
        const int count = h == 0 ? 1 : 8 * h;
        for (int i = 0; i < count; ++i) {
            const unsigned packed = GetPositionByRing(h, i, R);
            const int bx = c0 + static_cast<int>(packed >> 16), by = r0 + static_cast<int>(packed & 0xFFFF);
            if (bx < 0 || by < 0 || bx >= m_iBlockNum || by >= m_iBlockNum)
                continue;
            CTerrainObjectBlock& block = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)];
            if (!block.Objects.empty())
                visit(block, bx, by, CullingBox(bx, by, firstX, firstY, lastX, lastY));
        }
    }
}

}  // namespace D3D_Engine
