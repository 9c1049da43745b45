// Collision triangles of terrain objects: a square grid finer than the object blocks in which the
// world-space triangles of referenced static meshes are filed per cell, with each cell's height
// ranges of collision and pick objects.
#include <algorithm>
#include <cmath>

#include "world/objects/TerrainObjectManager.h"

namespace D3D_Engine {

namespace {

// Maps a world coordinate to a cell index, clamped to 0..m-1. The clamp is decided while the value
// is still a double, so a huge coordinate is never cast to int out of range. With size 16 and m 8,
// -40 gives cell 0, 50 gives 3 and 200 gives 12, which becomes 7.
int CellOf(float v, int size, int m) {
    const double c = std::trunc(static_cast<double>(v) / size);
    if (c < 0)
        return 0;
    return c >= m ? m - 1 : static_cast<int>(c);
}

// The set flag, not the stored values, says whether the range holds anything. Cleared ranges are
// 0..0, so taking min and max straight away would drag them to height 0: a first triangle at
// 50..60 must give 50..60, not 0..60.
void Widen(float& lo, float& hi, int32_t& set, float zmin, float zmax) {
    if (!set) {
        lo = zmin;
        hi = zmax;
        set = 1;
    } else {
        lo = std::min(lo, zmin);
        hi = std::max(hi, zmax);
    }
}

}  // namespace

int CTerrainObjectManager::BuildObjectTriangles(int index) {
    if (m_iTriCellSize == 0 || !Used(index))
        return 0;
    TTerrainObject& o = m_Objects[size_t(index)];
    if (!o.bTriBuild)
        return 0;
    // Other kinds of model have no triangles to file, which counts as success.
    if (m_Models[size_t(o.iModel)].iKind != TERRAIN_MODEL_MESH)
        return 1;
    // Objects tied to bones are refused, and so is an object that is already built: a second build
    // would file its triangles twice. ClearObjectTriangles has to run before a rebuild.
    if (o.iMatchedBones > 0 || o.iAttachBone != -1 || !o.TriMarks.empty() || o.iTriX0 != -1 || o.iTriY0 != -1)
        return 0;
    o.iTriX0 = o.iTriY0 = -1;
    o.iTriX1 = o.iTriY1 = 0;
    if (!o.pInstance)
        return 0;
    // The grid spans 0 to e on both axes. An object whose box lies wholly outside is dropped here,
    // before its geometry is fetched.
    const float e = static_cast<float>(m_iTriCellSize) * static_cast<float>(m_iTriCellNum);
    const TObjectAABB box = GetObjectAABB(index, 1);
    if (box.vMax.x < 0.0f || box.vMax.y < 0.0f || box.vMin.x >= e || box.vMin.y >= e)
        return 0;
    TerrainMeshGeometry g;
    if (!GetTerrainModelServices()->GetMeshGeometry(o.pInstance, g))
        return 0;
    const int t = g.TriangleNum(), v = g.VertexNum();
    const D3DXMATRIX& m = o.World;
    std::vector<float> world(g.positions.size());
    for (int i = 0; i < v; ++i) {
        const float x = g.positions[size_t(3 * i)], y = g.positions[size_t(3 * i + 1)],
                    z = g.positions[size_t(3 * i + 2)];
        // Row vector times matrix, with the translation in the fourth row. Each vertex is
        // transformed once, however many faces share it.
        world[size_t(3 * i)] = x * m._11 + y * m._21 + z * m._31 + m._41;
        world[size_t(3 * i + 1)] = x * m._12 + y * m._22 + z * m._32 + m._42;
        world[size_t(3 * i + 2)] = x * m._13 + y * m._23 + z * m._33 + m._43;
    }
    // One mark per triangle of the mesh, including those that end up in no cell. A non-empty array
    // is also one of the signs of a built object tested above.
    if (t > 0)
        o.TriMarks.assign(size_t(t), 0);
    const DWORD flags = o.dwFlags;
    for (int i = 0; i < t; ++i) {
        TTerrainTriangle tri;
        tri.iIndex = i;
        // A face takes four entries: three vertex indices, then the attribute.
        tri.iAttribute = g.faces[size_t(4 * i + 3)];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            const int vi = g.faces[size_t(4 * i + k)];
            if (vi >= v) {
                ok = false;
                break;
            }
            std::copy(&world[size_t(3 * vi)], &world[size_t(3 * vi)] + 3, tri.v[k]);
        }
        // A face naming a vertex the mesh does not have is skipped, never read past the vertices.
        if (ok)
            AddTriangle(index, tri, flags);
    }
    TTerrainObject& now = m_Objects[size_t(index)];
    now.iTriNum = t;
    now.wTriMark = 0;
    now.iMeshDataIndex = g.meshDataIndex;
    now.iMaterialIndex = g.materialIndex;
    return 1;
}

// Files a copy of the triangle in every cell that its XY bounding rectangle touches, and grows the
// object's cell rectangle to match. That rectangle is what ClearObjectTriangles later walks, so it
// has to cover every cell written here.
void CTerrainObjectManager::AddTriangle(int index, const TTerrainTriangle& tri, DWORD objectFlags) {
    if (m_iTriCellSize == 0 || !Valid(index))
        return;
    const float e = static_cast<float>(m_iTriCellSize) * static_cast<float>(m_iTriCellNum);
    float minX = tri.v[0][0], maxX = minX, minY = tri.v[0][1], maxY = minY, zmin = tri.v[0][2], zmax = zmin;
    for (int k = 1; k < 3; ++k) {
        minX = std::min(minX, tri.v[k][0]);
        maxX = std::max(maxX, tri.v[k][0]);
        minY = std::min(minY, tri.v[k][1]);
        maxY = std::max(maxY, tri.v[k][1]);
        zmin = std::min(zmin, tri.v[k][2]);
        zmax = std::max(zmax, tri.v[k][2]);
    }
    // The tests are negated so that a NaN bound is rejected too, as it fails every comparison.
    if (!(maxX >= 0.0f) || !(maxY >= 0.0f) || !(minX < e) || !(minY < e))
        return;
    // With cells of 16, a triangle over x 10..40 and y 5..12 covers columns 0..2 of row 0 and is
    // stored three times.
    const int x0 = CellOf(minX, m_iTriCellSize, m_iTriCellNum), x1 = CellOf(maxX, m_iTriCellSize, m_iTriCellNum);
    const int y0 = CellOf(minY, m_iTriCellSize, m_iTriCellNum), y1 = CellOf(maxY, m_iTriCellSize, m_iTriCellNum);
    TTerrainObject& o = m_Objects[size_t(index)];
    // A lower corner of -1 means no cell yet and would win every min, so the first triangle
    // replaces it. The upper corner starts at 0 and needs no such case.
    o.iTriX0 = o.iTriX0 == -1 ? x0 : std::min(o.iTriX0, x0);
    o.iTriY0 = o.iTriY0 == -1 ? y0 : std::min(o.iTriY0, y0);
    o.iTriX1 = std::max(o.iTriX1, x1);
    o.iTriY1 = std::max(o.iTriY1, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            TTerrainTriCell& cell = m_TriCells[size_t(x) + size_t(y) * size_t(m_iTriCellNum)];
            auto it = std::find_if(cell.Entries.begin(), cell.Entries.end(),
                                   [index](const TTerrainTriEntry& en) { return en.iObject == index; });
            if (it == cell.Entries.end()) {
                cell.Entries.emplace_back();
                it = cell.Entries.end() - 1;
                it->iObject = index;
                it->Triangles.reserve(2);
            }
            // Room is asked for two triangles at a time, which keeps the spare capacity of the
            // many small lists low.
            if (it->Triangles.size() == it->Triangles.capacity())
                it->Triangles.reserve(it->Triangles.size() + 2);
            it->Triangles.push_back(tri);
            if (objectFlags & TERRAIN_OBJECT_FLAGS_COLLISION)
                Widen(cell.fCollisionMin, cell.fCollisionMax, cell.bCollisionSet, zmin, zmax);
            if (objectFlags & TERRAIN_OBJECT_FLAGS_PICK)
                Widen(cell.fPickMin, cell.fPickMax, cell.bPickSet, zmin, zmax);
        }
}

// Rebuilds the ranges from the triangles still filed, since Widen can only grow a range and never
// take back what a removed object added. It reads the objects' present flags, where AddTriangle
// uses the flags passed to it.
void CTerrainObjectManager::ComputeCellRanges(TTerrainTriCell& cell) const {
    cell.fCollisionMin = cell.fCollisionMax = cell.fPickMin = cell.fPickMax = 0.0f;
    cell.bCollisionSet = cell.bPickSet = 0;
    for (const TTerrainTriEntry& en : cell.Entries) {
        if (!Used(en.iObject))
            continue;
        const DWORD f = m_Objects[size_t(en.iObject)].dwFlags;
        for (const TTerrainTriangle& tri : en.Triangles)
            for (int k = 0; k < 3; ++k) {
                if (f & TERRAIN_OBJECT_FLAGS_COLLISION)
                    Widen(cell.fCollisionMin, cell.fCollisionMax, cell.bCollisionSet, tri.v[k][2], tri.v[k][2]);
                if (f & TERRAIN_OBJECT_FLAGS_PICK)
                    Widen(cell.fPickMin, cell.fPickMax, cell.bPickSet, tri.v[k][2], tri.v[k][2]);
            }
    }
}

int CTerrainObjectManager::ClearObjectTriangles(int index) {
    if (m_iTriCellSize == 0 || !Used(index))
        return 0;
    TTerrainObject& o = m_Objects[size_t(index)];
    if (m_Models[size_t(o.iModel)].iKind != TERRAIN_MODEL_MESH)
        return 1;
    // The marks and mesh indices are reset before the rectangle is tested, so an object that was
    // built but touched no cell can be built again, even though the call returns 0.
    o.TriMarks.clear();
    o.TriMarks.shrink_to_fit();
    o.iTriNum = 0;
    o.wTriMark = 0;
    o.iMeshDataIndex = o.iMaterialIndex = -1;
    if (o.iTriX0 == -1 || o.iTriY0 == -1)
        return 0;
    for (int y = o.iTriY0; y <= o.iTriY1; ++y)
        for (int x = o.iTriX0; x <= o.iTriX1; ++x) {
            TTerrainTriCell& cell = m_TriCells[size_t(x) + size_t(y) * size_t(m_iTriCellNum)];
            auto it = std::find_if(cell.Entries.begin(), cell.Entries.end(),
                                   [index](const TTerrainTriEntry& en) { return en.iObject == index; });
            if (it == cell.Entries.end())
                continue;
            // The last entry fills the gap, so the order of entries in a cell is not kept. The
            // test avoids moving an entry onto itself.
            if (it != cell.Entries.end() - 1)
                *it = std::move(cell.Entries.back());
            cell.Entries.pop_back();
            ComputeCellRanges(cell);
        }
    // Back to the empty rectangle that BuildObjectTriangles and AddTriangle recognise by its -1
    // corner.
    o.iTriX0 = o.iTriY0 = -1;
    o.iTriX1 = o.iTriY1 = 0;
    return 1;
}

}  // namespace D3D_Engine
