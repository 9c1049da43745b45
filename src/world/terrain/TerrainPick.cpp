// Where the ground is: heights and normals under a point, rays and segments against the grid
// triangles of the streamed store, and the grid triangles that touch a triangle or a box.
#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/PointMath.h"
#include "engine/frame/Camera.h"
#include "scene/SceneContent.h"
#include "scene/shape/PickTests.h"
#include "scene/shape/Shape.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

float Decode(uint8_t code) {
    return 2.0f * code / 255.0f - 1.0f;
}

// The unit normal of a grid triangle in its listed order: it points up.
_POINT3 TriangleNormal(const _POINT3 t[3]) {
    return Normalised(Cross(t[2] - t[0], t[1] - t[0]));
}

float Distance(const _POINT3& a, const _POINT3& b) {
    const _POINT3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

int FaceMode(DWORD flags) {
    if (flags & TERRAIN_PICK_FACE_BOTH)
        return (flags & TERRAIN_PICK_FACE_BACK) ? PICK_FACE_BACK : PICK_FACE_BOTH;
    return PICK_FACE_FRONT;
}

// The cells first..last (inclusive) of one axis that the grid-space span lo..hi touches, each end
// truncated as a cell index: false when none. The span is clamped to the cells before it becomes
// an integer, so a span of any size costs only the cells in range, and one reaching past the
// integers (or to infinity) converts nothing out of range. NaN touches nothing.
bool CellSpan(float lo, float hi, int first, int last, int& c0, int& c1) {
    if (!(lo <= hi))
        return false;
    const double a = std::max(std::trunc(static_cast<double>(lo)), static_cast<double>(first));
    const double b = std::min(std::trunc(static_cast<double>(hi)), static_cast<double>(last));
    if (!(a <= b))
        return false;
    c0 = static_cast<int>(a);
    c1 = static_cast<int>(b);
    return true;
}

// The cells of the streamed store, in grid space: columns left..right - 1, rows bottom..top - 1. Only
// they can answer a pick (the heights past them are not the store's), so every bound on the cells a
// pick visits is read from here.
struct StoreCells {
    StoreCells(const RECT& store, int vertexStep)
        : left(store.left / vertexStep), right(store.right / vertexStep), bottom(store.bottom / vertexStep),
          top(store.top / vertexStep) {}

    // Whether the cell is the store's. A cell in doubles, not yet an integer (it may lie past the
    // integers, or be no number), is not when it lies outside.
    bool Holds(double col, double row) const { return col >= left && col < right && row >= bottom && row < top; }
    // The store's columns, and rows, that a span touches (CellSpan).
    bool Columns(float lo, float hi, int& first, int& last) const {
        return CellSpan(lo, hi, left, right - 1, first, last);
    }
    bool Rows(float lo, float hi, int& first, int& last) const {
        return CellSpan(lo, hi, bottom, top - 1, first, last);
    }

    int left, right, bottom, top;
};

bool InsideBox(const _POINT3& p, const BOUNDINGBOX& b) {
    return p.x >= b.vMin.x && p.x <= b.vMax.x && p.y >= b.vMin.y && p.y <= b.vMax.y && p.z >= b.vMin.z &&
           p.z <= b.vMax.z;
}

}  // namespace

bool CTerrain::HeightSample(int x, int y, TerrainHeightData& out) const {
    out = TerrainHeightData{0, 0, 0, 0};
    return x >= 0 && y >= 0 && m_HmpBlock.GetHeightData(x, y, out) == 1;
}

void CTerrain::CornerSamples(float x, float y, TerrainHeightData s[4], float* a, float* b) const {
    const float S = static_cast<float>(m_cfg.vertexStep);
    const float vx = x / S, vy = y / S;
    // A place far past any ground (or not a number) samples nothing: its vertex would not fit an int.
    constexpr double kFarthest = 1 << 24;
    const double fx = std::floor(static_cast<double>(vx)), fy = std::floor(static_cast<double>(vy));
    if (!(std::fabs(fx) <= kFarthest && std::fabs(fy) <= kFarthest)) {
        for (int k = 0; k < 4; ++k)
            s[k] = TerrainHeightData{0, 0, 0, 0};
        *a = *b = 1.0f;
        return;
    }
    const int i = static_cast<int>(fx), j = static_cast<int>(fy);
    HeightSample(i, j, s[0]);
    HeightSample(i + 1, j, s[1]);
    HeightSample(i, j + 1, s[2]);
    HeightSample(i + 1, j + 1, s[3]);
    *a = 1.0f - (vx - i);
    *b = 1.0f - (vy - j);
}

float CTerrain::GetTerrainHeight(float x, float y) const {
    if (!m_bInit || m_cfg.blockSize < 1)
        return 0.0f;
    TerrainHeightData s[4];
    float a = 0.0f, b = 0.0f;
    CornerSamples(x, y, s, &a, &b);
    return (a * b * s[0].height + (1 - a) * b * s[1].height + a * (1 - b) * s[2].height +
            (1 - a) * (1 - b) * s[3].height) /
           10.0f;
}

_POINT3 CTerrain::GetTerrainNormal(float x, float y) const {
    if (!m_bInit || m_cfg.blockSize < 1)
        return _POINT3(0.0f, 0.0f, 1.0f);
    TerrainHeightData s[4];
    float a = 0.0f, b = 0.0f;
    CornerSamples(x, y, s, &a, &b);
    const float w[4] = {a * b, (1 - a) * b, a * (1 - b), (1 - a) * (1 - b)};
    _POINT3 n(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 4; ++k) {
        n.x += w[k] * Decode(s[k].normalX);
        n.y += w[k] * Decode(s[k].normalY);
        n.z += w[k] * g_SphereTable[s[k].normalX][s[k].normalY];
    }
    return n;
}

float CTerrain::GetHeight(float x, float y, TerrainPickResult* pResult, std::vector<ObjectPickResult>* pList,
                          int iParam) {
    if (!m_bInit)
        return 0.0f;
    TerrainPickResult r;
    float h = 0.0f;
    const bool ground = m_cfg.blockSize >= 1;
    if (ground) {
        h = GetTerrainHeight(x, y);
        const _POINT3 n = GetTerrainNormal(x, y);
        r.code = 1;
        r.terrainPoint = r.point = _POINT3(x, y, h);
        r.terrainNormal = r.normal = n;
        if (pList) {
            ObjectPickResult e;
            e.point = r.point;
            e.normal = n;
            e.value = h;
            pList->push_back(e);
        }
    }
    // The highest object surface under the point wins over the ground when it lies above it.
    float objectHeight = 0.0f;
    _POINT3 objectNormal(0.0f, 0.0f, 1.0f);
    int detail[2] = {-1, -1}, object = -1;
    if (m_ObjectManager.GetHeight(x, y, &objectHeight, &objectNormal, &detail[0], &detail[1], &object, pList, iParam) ==
        1) {
        r.objectPoint = _POINT3(x, y, objectHeight);
        r.objectNormal = objectNormal;
        r.objectId[0] = detail[0];
        r.objectId[1] = detail[1];
        if (!ground || objectHeight > h) {
            h = objectHeight;
            r.code = 4;
            r.point = r.objectPoint;
            r.normal = objectNormal;
            r.id[0] = detail[0];
            r.id[1] = detail[1];
            r.object = object;
        }
    }
    if (pResult)
        *pResult = r;
    return h;
}

_POINT3 CTerrain::GetNormal(float x, float y, std::vector<ObjectPickResult>* pList, int iParam) {
    if (!m_bInit)
        return _POINT3(0.0f, 0.0f, 1.0f);
    TerrainPickResult r;
    GetHeight(x, y, &r, pList, iParam);
    return r.code != 0 ? r.normal : _POINT3(0.0f, 0.0f, 1.0f);
}

bool CTerrain::CellData(int col, int row) const {
    TerrainHeightData s;
    return col >= 0 && row >= 0 && m_HmpBlock.GetHeightData(col, row, s) == 1;
}

void CTerrain::CellTriangles(int col, int row, _POINT3 first[3], _POINT3 second[3]) const {
    TerrainHeightData s;
    const auto P = [&](int i, int j) {
        HeightSample(i, j, s);
        return _POINT3(static_cast<float>(i), static_cast<float>(j), s.height / 10.0f);
    };
    const int i = col, j = row;
    if (((i ^ j) & 1) == 0) {
        first[0] = P(i, j), first[1] = P(i, j + 1), first[2] = P(i + 1, j + 1);
        second[0] = P(i, j), second[1] = P(i + 1, j + 1), second[2] = P(i + 1, j);
    } else {
        first[0] = P(i, j), first[1] = P(i, j + 1), first[2] = P(i + 1, j);
        second[0] = P(i, j + 1), second[1] = P(i + 1, j + 1), second[2] = P(i + 1, j);
    }
}

bool CTerrain::Pick(const _POINT3 ray[2], DWORD dwFlags, TerrainPickResult* pResult,
                    std::vector<ObjectPickResult>* pList, int iParam) {
    if (!m_bInit || !ray)
        return false;
    TerrainPickResult result;
    if (m_cfg.blockSize >= 1 && (dwFlags & TERRAIN_PICK_TERRAIN)) {
        const float S = static_cast<float>(m_cfg.vertexStep);
        const bool segment = (dwFlags & TERRAIN_PICK_SEGMENT) != 0;
        const bool allHits = (dwFlags & TERRAIN_PICK_ALL_HITS) && pList;
        const int faceMode = FaceMode(dwFlags);
        const _POINT3 g[2] = {_POINT3(ray[0].x / S, ray[0].y / S, ray[0].z),
                              _POINT3(ray[1].x / S, ray[1].y / S, ray[1].z)};
        const float dx = g[1].x - g[0].x, dy = g[1].y - g[0].y;
        bool hit = false;
        _POINT3 first;
        const size_t listStart = pList ? pList->size() : 0;
        const auto addHit = [&](const _POINT3& world) {
            if (!hit)
                first = world;
            hit = true;
            if (pList) {
                ObjectPickResult e;
                e.point = world;
                e.normal = GetTerrainNormal(world.x, world.y);
                e.value = Distance(ray[0], world);
                pList->push_back(e);
            }
        };
        if (dx == 0.0f && dy == 0.0f) {
            const float h = GetTerrainHeight(ray[0].x, ray[0].y);
            const float z0 = g[0].z, z1 = g[1].z;
            bool touches = false;
            if (z0 == z1)
                touches = h == z0;
            else if (segment)
                touches = (h - z0) * (z1 - h) >= 0.0f;
            else
                touches = (h - z0) * (z1 - z0) >= 0.0f;
            if (touches)
                addHit(_POINT3(ray[0].x, ray[0].y, h));
        } else {
            const StoreCells store(GetVisualBlockRect(), m_cfg.vertexStep);
            // The start cell, found in doubles: the walk ends at once outside the store, so a
            // start outside it (far away, or at infinity) never becomes an integer.
            double startCol = std::trunc(static_cast<double>(g[0].x));
            double startRow = std::trunc(static_cast<double>(g[0].y));
            if (dy != 0.0f && dx < 0.0f && g[0].x == std::floor(g[0].x))
                startCol -= 1.0;
            if (dx != 0.0f && dy < 0.0f && g[0].y == std::floor(g[0].y))
                startRow -= 1.0;
            const bool startsIn = store.Holds(startCol, startRow);
            int col = startsIn ? static_cast<int>(startCol) : store.left - 1;
            int row = startsIn ? static_cast<int>(startRow) : store.bottom - 1;
            const float minX = std::min(g[0].x, g[1].x), maxX = std::max(g[0].x, g[1].x);
            const float minY = std::min(g[0].y, g[1].y), maxY = std::max(g[0].y, g[1].y);
            float px = g[0].x, py = g[0].y;
            const float s = dx != 0.0f ? dy / dx : 0.0f;
            const int stepX = dx > 0.0f ? 1 : -1, stepY = dy > 0.0f ? 1 : -1;
            const bool alongRow = dy == 0.0f && g[0].y == std::floor(g[0].y);
            const bool alongCol = dx == 0.0f && g[0].x == std::floor(g[0].x);
            for (;;) {
                if (!store.Holds(col, row))
                    break;
                if (segment && !(row + 1 >= minY && col + 1 >= minX && row <= maxY && col <= maxX))
                    break;
                if (!CellData(col, row))
                    break;
                // A ray running exactly along a cell border touches the cells on both sides: the
                // one across the border is tested too, or a hit on the shared edge could be lost
                // to rounding and the ray would pass through the ground.
                const int sides = (alongRow && row > 0) || (alongCol && col > 0) ? 2 : 1;
                bool crossedCell = false;
                for (int side = 0; side < sides && !crossedCell; ++side) {
                    const int c = side == 1 && alongCol ? col - 1 : col, rw = side == 1 && alongRow ? row - 1 : row;
                    if (side == 1 && (!CellData(c, rw) || !store.Holds(c, rw)))
                        break;
                    _POINT3 tri[2][3];
                    CellTriangles(c, rw, tri[0], tri[1]);
                    for (int t = 0; t < 2; ++t) {
                        _POINT3 p;
                        const bool crossed = segment ? IntersectSegmentTriangle(g, tri[t], &p, faceMode, nullptr, 1e-5f)
                                                     : IntersectRayTriangle(g, tri[t], &p, faceMode, nullptr, 1e-5f);
                        if (crossed) {
                            addHit(_POINT3(p.x * S, p.y * S, p.z));
                            crossedCell = true;
                            break;
                        }
                    }
                }
                if (hit && !allHits)
                    break;
                // Step into the next cell along the ray's horizontal projection.
                const float ex = dx > 0.0f ? (col + 1) - px : col - px;
                const float ey = dy > 0.0f ? (row + 1) - py : row - py;
                if (dy == 0.0f) {
                    col += stepX;
                    px += ex;
                } else if (dx == 0.0f) {
                    row += stepY;
                    py += ey;
                } else if (std::fabs(std::fabs(ey) - std::fabs(s * ex)) < 1e-5f) {
                    col += stepX;
                    row += stepY;
                    px += ex;
                    py += ey;
                } else if (std::fabs(ey) < std::fabs(s * ex)) {
                    row += stepY;
                    px += ey / s;
                    py += ey;
                } else {
                    col += stepX;
                    px += ex;
                    py += s * ex;
                }
            }
        }
        if (hit) {
            if (allHits)
                first = (*pList)[listStart].point;
            result.code = 1;
            result.terrainPoint = result.point = first;
            result.terrainNormal = result.normal = GetTerrainNormal(first.x, first.y);
            result.id[0] = result.id[1] = -1;
        }
    }
    // The placed objects, with the kinds of bits 1-6 of the flags as the manager's object mask
    // for the call unless bit 7 keeps its own, and the caller's bit-mark filter. An object hit wins
    // when it is nearer than the ground's.
    if (dwFlags & 0xFEu) {
        TObjectPickRecord record;
        record.byClass = result.code;
        record.vReference = result.terrainPoint;
        const DWORD savedItems = m_ObjectManager.GetVisibleItem();
        if (!(dwFlags & 0x80u))
            m_ObjectManager.SetVisibleItem((dwFlags >> 1) & 0x3Fu);
        const float distance = m_ObjectManager.Pick(ray, dwFlags, &record, pList, static_cast<DWORD>(iParam));
        m_ObjectManager.SetVisibleItem(savedItems);
        if (distance >= 0.0f && record.byClass != 0) {
            result.objectAnswer = record.byClass;
            result.objectPoint = record.vPoint;
            result.objectNormal = record.vNormal;
            result.objectId[0] = record.iDetail[0];
            result.objectId[1] = record.iDetail[1];
            if (result.code == 0 || distance < Distance(ray[0], result.terrainPoint)) {
                result.code = record.byClass;
                result.point = record.vPoint;
                result.normal = record.vNormal;
                result.id[0] = record.iDetail[0];
                result.id[1] = record.iDetail[1];
                result.object = record.iObject;
            }
        }
    }
    if (pResult)
        *pResult = result;
    return result.code != 0;
}

bool CTerrain::Pick(float fScreenX, float fScreenY, DWORD dwFlags, TerrainPickResult* pResult,
                    std::vector<ObjectPickResult>* pList, int iParam) {
    if (!m_bInit || !g_Viewport.lpCamera)
        return false;
    _POINT3 ray[2];
    ScreenToRay(g_Viewport.lpCamera, static_cast<int>(fScreenX), static_cast<int>(fScreenY), ray);
    return Pick(ray, dwFlags, pResult, pList, iParam);
}

void CTerrain::TerrainPickCells(float x0, float x1, float y0, float y1, const _POINT3 (*tris)[3], int triNum, bool box,
                                const LPBOUNDINGBOX pBox, std::vector<TrianglePickResult>* pList, bool& found) {
    // Only cells of the store can answer: the span is cut to the store's rectangle first, so a
    // triangle or box of any size visits at most the store's cells.
    const StoreCells store(GetVisualBlockRect(), m_cfg.vertexStep);
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    if (!store.Columns(x0, x1, c0, c1) || !store.Rows(y0, y1, r0, r1))
        return;
    for (int row = r0; row <= r1 && !(found && !pList); ++row) {
        for (int col = c0; col <= c1 && !(found && !pList); ++col) {
            if (!CellData(col, row))
                continue;
            _POINT3 cell[2][3];
            CellTriangles(col, row, cell[0], cell[1]);
            const int id = 2 * (row * m_cfg.worldSize + col);
            if (!pList) {
                for (int k = 0; k < triNum && !found; ++k)
                    for (int t = 0; t < 2 && !found; ++t)
                        found = IntersectTriangleTriangle(tris[k], cell[t], nullptr, nullptr, 0, 1e-5f);
                continue;
            }
            for (int t = 0; t < 2; ++t) {
                const _POINT3 normal = TriangleNormal(cell[t]);
                bool noted[3] = {false, false, false};
                _POINT3 onEdge[3];
                for (int k = 0; k < triNum; ++k) {
                    _POINT3 seg[2];
                    int edges = 0;
                    if (!IntersectTriangleTriangle(tris[k], cell[t], seg, &edges, 0, 1e-5f))
                        continue;
                    TrianglePickResult r;
                    r.triangle = id + t;
                    r.segment[0] = seg[0];
                    r.segment[1] = seg[1];
                    r.normal = normal;
                    pList->push_back(r);
                    found = true;
                    for (int e = 0; e < 2; ++e) {
                        const int origin = (edges >> (16 * e)) & 0xFF, edge = (edges >> (16 * e + 8)) & 0xFF;
                        if (origin == 1 && edge < 3 && !noted[edge]) {
                            noted[edge] = true;
                            onEdge[edge] = seg[e];
                        }
                    }
                }
                if (!box)
                    continue;
                // Cell triangles wholly or partly inside the box add the edges that lie inside.
                bool inside[3];
                for (int c = 0; c < 3; ++c)
                    inside[c] = InsideBox(cell[t][c], *pBox);
                for (int e = 0; e < 3; ++e) {
                    if (!inside[e])
                        continue;
                    const int next = (e + 1) % 3;
                    if (!inside[next] && !noted[e])
                        continue;
                    TrianglePickResult r;
                    r.triangle = id + t;
                    r.segment[0] = cell[t][e];
                    r.segment[1] = inside[next] ? cell[t][next] : onEdge[e];
                    r.normal = normal;
                    pList->push_back(r);
                    found = true;
                }
            }
        }
    }
}

bool CTerrain::TrianglePick(const _POINT3 tri[3], DWORD dwFlags, std::vector<TrianglePickResult>* pList) {
    if (!m_bInit || !tri)
        return false;
    bool found = false;
    if ((dwFlags & TERRAIN_PICK_TERRAIN) && m_cfg.blockSize >= 1) {
        const float S = static_cast<float>(m_cfg.vertexStep);
        _POINT3 g[1][3];
        for (int k = 0; k < 3; ++k)
            g[0][k] = _POINT3(tri[k].x / S, tri[k].y / S, tri[k].z);
        const float x0 = std::min({g[0][0].x, g[0][1].x, g[0][2].x}), x1 = std::max({g[0][0].x, g[0][1].x, g[0][2].x});
        const float y0 = std::min({g[0][0].y, g[0][1].y, g[0][2].y}), y1 = std::max({g[0][0].y, g[0][1].y, g[0][2].y});
        TerrainPickCells(x0, x1, y0, y1, g, 1, false, nullptr, pList, found);
    }
    if (pList ? !pList->empty() : found)
        return true;
    // The objects' collision (bit 2) and pick (bit 4) triangles when the ground gave nothing.
    if (dwFlags & 0x14u)
        return m_ObjectManager.TrianglePick(tri, dwFlags, pList) == 1;
    return false;
}

bool CTerrain::AABBPick(LPBOUNDINGBOX pBox, DWORD dwFlags, std::vector<TrianglePickResult>* pList) {
    if (!m_bInit || !pBox)
        return false;
    bool found = false;
    if ((dwFlags & TERRAIN_PICK_TERRAIN) && m_cfg.blockSize >= 1) {
        const float S = static_cast<float>(m_cfg.vertexStep);
        BOUNDINGBOX b;
        b.vMin = _POINT3(pBox->vMin.x / S, pBox->vMin.y / S, pBox->vMin.z);
        b.vMax = _POINT3(pBox->vMax.x / S, pBox->vMax.y / S, pBox->vMax.z);
        const float a = b.vMin.x, bb = b.vMin.y, c = b.vMin.z, A = b.vMax.x, B = b.vMax.y, C = b.vMax.z;
        const _POINT3 tris[12][3] = {
            {{a, bb, c}, {a, bb, C}, {A, bb, C}}, {{a, bb, c}, {A, bb, C}, {A, bb, c}},
            {{a, B, c}, {a, B, C}, {a, bb, C}},   {{a, B, c}, {a, bb, C}, {a, bb, c}},
            {{A, B, c}, {A, B, C}, {a, B, C}},    {{A, B, c}, {a, B, C}, {a, B, c}},
            {{A, bb, c}, {A, bb, C}, {A, B, C}},  {{A, bb, c}, {A, B, C}, {A, B, c}},
            {{a, B, c}, {a, bb, c}, {A, bb, c}},  {{a, B, c}, {A, bb, c}, {A, B, c}},
            {{a, bb, C}, {a, B, C}, {A, B, C}},   {{a, bb, C}, {A, B, C}, {A, bb, C}},
        };
        TerrainPickCells(a, A, bb, B, tris, 12, true, &b, pList, found);
    }
    if (pList ? !pList->empty() : found)
        return true;
    if (dwFlags & 0x14u)
        return m_ObjectManager.AABBPick(ShapeAABB(pBox->vMax, pBox->vMin), dwFlags, pList) == 1;
    return false;
}

}  // namespace D3D_Engine
