// Queries over the placed objects: the nearest hit of a ray or segment (object boxes, meshes and
// the collision triangles along the line's blocks and cells), the highest object surface under a
// point, and triangle and box queries against the collision triangles. Every object and every
// triangle is tested at most once per query however many blocks and cells hold it: objects by the
// frame stamp, triangles by the object's triangle mark, retired when the query ends.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Engine.h"
#include "foundation/NumberConversions.h"
#include "scene/shape/PickTests.h"
#include "scene/shape/Shape.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Answers pick, height and overlap queries by walking only the blocks and triangle cells that a
// query touches. Pick follows the line block by block: PickBlock tests boxes and meshes and defers
// objects with triangle marks to a list, then PickBlockTriangles tests the triangles of listed
// objects in that block's cells. PickRecord keeps the nearest hit, and the walk ends early once
// that hit lies in the current block. TriangleQuery serves both the triangle and the box query,
// and GetHeight reads a single cell or block. Queries write to the shared stamps, triangle marks
// and pick-list flags, so they must not overlap and must clear their marks before returning.
constexpr float kTriangleEpsilon = 1e-5f;

// The direction depends on the corner order: swapping two corners turns the normal round.
_POINT3 TriangleNormal(const _POINT3 t[3]) {
    const _POINT3 ca = t[2] - t[0], ba = t[1] - t[0];
    _POINT3 n;
    Vector3_X_Vector3(&ca, &ba, &n);
    Vector3_ReduceToUnit(&n);
    return n;
}

void Corners(const TTerrainTriangle& t, _POINT3 out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = _POINT3(t.v[k][0], t.v[k][1], t.v[k][2]);
}

// Visits, in order from the line's start, the cells of side `size` that the plan view of the
// line crosses, inside cells [cx0, cx1] x [cy0, cy1]; `visit` returns false to stop. A line with
// no plan-view extent visits the cell of its start only. A point on a border belongs to the cell
// with the larger index.
template <class Visit>
void WalkLine(const _POINT3 line[2], bool segment, float size, int cx0, int cy0, int cx1, int cy1, Visit visit) {
    if (size <= 0.0f || cx1 < cx0 || cy1 < cy0)
        return;
    const double ax = line[0].x, ay = line[0].y;
    const double dx = static_cast<double>(line[1].x) - ax, dy = static_cast<double>(line[1].y) - ay;
    // Cell bounds are computed in double, and the upper bound is the far border of the last cell,
    // so the rectangle covers lo up to but not including hi.
    const double lo[2] = {cx0 * static_cast<double>(size), cy0 * static_cast<double>(size)};
    const double hi[2] = {(cx1 + 1) * static_cast<double>(size), (cy1 + 1) * static_cast<double>(size)};
    if (dx == 0.0 && dy == 0.0) {
        if (ax < lo[0] || ay < lo[1] || ax >= hi[0] || ay >= hi[1])
            return;
        visit(static_cast<int>(ax / size), static_cast<int>(ay / size));
        return;
    }
    // Clip the line to the cells' rectangle.
    double t0 = 0.0, t1 = segment ? 1.0 : std::numeric_limits<double>::infinity();
    // Each axis narrows the stretch [t0, t1] of the line that lies in the rectangle. For x from
    // -10 with dx = 40 and borders 0 and 30, ta is 0.25 and tb is 1, so the walk starts a quarter
    // of the way along.
    const double a[2] = {ax, ay}, d[2] = {dx, dy};
    for (int k = 0; k < 2; ++k) {
        // A line parallel to this axis never crosses its borders, and dividing by zero is avoided
        // by testing the start alone.
        if (d[k] == 0.0) {
            if (a[k] < lo[k] || a[k] >= hi[k])
                return;
            continue;
        }
        double ta = (lo[k] - a[k]) / d[k], tb = (hi[k] - a[k]) / d[k];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    if (t0 > t1)
        return;
    int cell[2];
    double tMax[2], tDelta[2];
    int step[2];
    for (int k = 0; k < 2; ++k) {
        const double p = a[k] + d[k] * t0;
        const int first = k == 0 ? cx0 : cy0, last = k == 0 ? cx1 : cy1;
        // A line that enters from the high side starts exactly on the far border: at 30 with cells
        // 0 to 2 of size 10, the floor gives 3 and the clamp brings it back to 2. Rounding errors
        // at the entry are caught the same way.
        cell[k] = std::clamp(static_cast<int>(std::floor(p / size)), first, last);
        if (d[k] > 0.0) {
            step[k] = 1;
            // tMax is the line parameter at the next border of this axis and tDelta the step
            // between borders. With size 10, start 5 and d = 20, the first border comes at 0.25
            // and the next at 0.75. Both count from the line's start, not from t0, so they compare
            // directly with t1.
            tMax[k] = ((cell[k] + 1) * static_cast<double>(size) - a[k]) / d[k];
            tDelta[k] = size / d[k];
        } else if (d[k] < 0.0) {
            step[k] = -1;
            tMax[k] = (cell[k] * static_cast<double>(size) - a[k]) / d[k];
            tDelta[k] = -size / d[k];
        } else {
            step[k] = 0;
            tMax[k] = tDelta[k] = std::numeric_limits<double>::infinity();
        }
    }
    // Each step moves at least one cell in a fixed direction, so a path through 3 by 3 cells
    // visits at most 5. The limit, 8 there, only guarantees that the loop ends.
    const int limit = (cx1 - cx0 + 1) + (cy1 - cy0 + 1) + 2;
    for (int n = 0; n < limit; ++n) {
        if (cell[0] < cx0 || cell[0] > cx1 || cell[1] < cy0 || cell[1] > cy1)
            return;
        if (!visit(cell[0], cell[1]))
            return;
        const double next = std::min(tMax[0], tMax[1]);
        // The test is strict, so a line ending exactly on a border still visits the cell beyond
        // it, if that cell is in range.
        if (next > t1)
            return;
        // Both borders at once: the diagonal neighbour.
        const bool sx = tMax[0] <= next, sy = tMax[1] <= next;
        if (sx) {
            cell[0] += step[0];
            tMax[0] += tDelta[0];
        }
        if (sy) {
            cell[1] += step[1];
            tMax[1] += tDelta[1];
        }
    }
}

// The normal of the local box face that `hit` (world) lies on, in world space.
_POINT3 BoxFaceNormal(const TObjectAABB& box, const D3DXMATRIX& world, const _POINT3& hit) {
    D3DXMATRIX inv;
    // A matrix that cannot be inverted has no local space to look in, so straight up is the
    // answer.
    if (!D3DXMatrixInverse(&inv, nullptr, &world))
        return _POINT3(0, 0, 1);
    _POINT3 local;
    Vector3_X_Matrix(&hit, &inv, &local);
    const float p[3] = {local.x, local.y, local.z};
    const float mn[3] = {box.vMin.x, box.vMin.y, box.vMin.z}, mx[3] = {box.vMax.x, box.vMax.y, box.vMax.z};
    // The face is the one whose plane lies nearest to the local point. For a box from -1 to 1 and
    // the point (1, 0.2, 0), the distance to the upper x plane is 0, so the local normal is (1, 0,
    // 0). On an edge or corner the face tested first wins, as the comparison is strict.
    int axis = 2;
    float sign = 1.0f, best = std::numeric_limits<float>::max();
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(p[k] - mn[k]) < best) {
            best = std::fabs(p[k] - mn[k]);
            axis = k;
            sign = -1.0f;
        }
        if (std::fabs(p[k] - mx[k]) < best) {
            best = std::fabs(p[k] - mx[k]);
            axis = k;
            sign = 1.0f;
        }
    }
    _POINT3 n(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f), out;
    // Normals go through the inverse transpose.
    D3DXMATRIX it;
    // With uneven scaling, the world matrix itself would tilt the normal off the face.
    D3DXMatrixTranspose(&it, &inv);
    Vector3_X_Matrix3(&n, &it, &out);
    Vector3_ReduceToUnit(&out);
    return out;
}

// The maximum goes first in the ShapeAABB constructor; swapping the two would turn the box inside
// out.
ShapeAABB ToShape(const TObjectAABB& b) {
    return ShapeAABB(b.vMax, b.vMin);
}

bool Inside(const _POINT3& p, const _POINT3& mn, const _POINT3& mx);

// Distance to where the line enters the box (placed by world, or null), 0 when it starts inside,
// -1 when it misses.
float EnterBox(const _POINT3 line[2], bool segment, const TObjectAABB& box, const D3DXMATRIX* world, _POINT3* hit) {
    _POINT3 start = line[0];
    if (world) {
        D3DXMATRIX inv;
        if (!D3DXMatrixInverse(&inv, nullptr, world))
            return -1.0f;
        // The start is moved into the box's own space because vMin and vMax are local when a world
        // matrix is given.
        Vector3_X_Matrix(&line[0], &inv, &start);
    }
    // A line starting inside would cross no front face on its way out, so this case is settled
    // first, with the start itself as the hit.
    if (Inside(start, box.vMin, box.vMax)) {
        if (hit)
            *hit = line[0];
        return 0.0f;
    }
    const ShapeAABB shape = ToShape(box);
    return segment ? IntersectSegmentBox(line, shape, world, hit, PICK_FACE_FRONT)
                   : IntersectRayBox(line, shape, world, hit, PICK_FACE_FRONT);
}

// Points on the border count as inside, and a NaN coordinate makes the test fail.
bool Inside(const _POINT3& p, const _POINT3& mn, const _POINT3& mx) {
    return p.x >= mn.x && p.y >= mn.y && p.z >= mn.z && p.x <= mx.x && p.y <= mx.y && p.z <= mx.z;
}

// The box's six faces as twelve outward triangles.
void BoxTriangles(const _POINT3& mn, const _POINT3& mx, _POINT3 out[12][3]) {
    // The bits of the corner number choose the maximum on x, y and z: corner 5 is binary 101, so
    // it has the larger x, the smaller y and the larger z.
    const auto c = [&](int i) { return _POINT3(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z); };
    static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; ++f) {
        // Each quad is split along the diagonal from its first to its third corner: {0, 2, 3, 1}
        // becomes 0-2-3 and 0-3-1, both wound the same way.
        const int* q = kFaces[f];
        out[2 * f][0] = c(q[0]);
        out[2 * f][1] = c(q[1]);
        out[2 * f][2] = c(q[2]);
        out[2 * f + 1][0] = c(q[0]);
        out[2 * f + 1][1] = c(q[2]);
        out[2 * f + 1][2] = c(q[3]);
    }
}

}  // namespace

// The working state of one Pick call, passed through the block and triangle steps. The default
// window, with last below first, holds no block, and best = -1 means that nothing has been hit
// yet.
struct CTerrainObjectManager::PickQuery {
    _POINT3 line[2];
    bool segment = false;
    int faceMode = PICK_FACE_FRONT;
    DWORD flags = 0;
    DWORD bitMark = 0;
    std::vector<ObjectPickResult>* results = nullptr;
    int firstX = 0, firstY = 0, lastX = -1, lastY = -1;
    std::vector<int> list;  // objects left to the triangle search, in the order met (m_PickOnList)
    int best = -1;
    float bestDist = -1.0f;
    _POINT3 bestPoint, bestNormal{0.0f, 0.0f, 1.0f};
    int bestDetail[2] = {-1, -1};
    uint8_t bestClass = 0;
};

// An object must carry all the bits of bitMark, not just one of them; a bitMark of 0 asks for
// nothing. Hide bits shared with the manager's mask normally exclude an object, but with
// OBJECT_HIDE_FLAG_INVHIDE in the mask they are what admits it.
bool CTerrainObjectManager::PickAdmits(const TTerrainObject& o, DWORD bitMark) const {
    if (!o.bUsed.load() || !PassVisibleItem(o))
        return false;
    if (bitMark && (o.dwBitMark & bitMark) != bitMark)
        return false;
    const DWORD c = o.dwHideMark & m_dwHideMask;
    return (m_dwHideMask & OBJECT_HIDE_FLAG_INVHIDE) ? c != 0 : c == 0;
}

// Returns true the first time an object is met in a mark frame, then stores a stamp above
// m_byStamp, so later calls in that frame return false. This needs m_byStamp to stay below 255,
// because 255 + 1 would be stored as 0.
bool CTerrainObjectManager::StampObject(int index) {
    uint8_t& s = m_Stamps[size_t(index)];
    if (s > m_byStamp)
        return false;
    s = static_cast<uint8_t>(m_byStamp + 1);
    return true;
}

// Objects without a mesh have no mask to consult, so their triangles pass. The corners and the hit
// go to the model services as plain float arrays.
bool CTerrainObjectManager::TriangleMaskPasses(const TTerrainObject& o, int triangle, const _POINT3 tri[3],
                                               const _POINT3& hit) const {
    const TTerrainModel* model = GetModel(o.iModel);
    if (!model || model->iKind != TERRAIN_MODEL_MESH)
        return true;
    void* mesh = model->pResource ? model->pResource : o.pInstance;
    if (!mesh)
        return true;
    const float corners[3][3] = {
        {tri[0].x, tri[0].y, tri[0].z}, {tri[1].x, tri[1].y, tri[1].z}, {tri[2].x, tri[2].y, tri[2].z}};
    const float point[3] = {hit.x, hit.y, hit.z};
    return GetTerrainModelServices()->FaceMaskPasses(mesh, triangle, corners, point);
}

// Clips a block's box where it meets another block of the window, so that space is not tested
// twice, but leaves the window's outer sides open for objects hanging over them. With size 64, a
// box from x = 180 to 270 in block 3, the last of the window, becomes 192 to 270. Heights are not
// clipped.
TObjectAABB CTerrainObjectManager::CullingBox(int bx, int by, int firstX, int firstY, int lastX, int lastY) const {
    const float bs = static_cast<float>(m_iBlockSize);
    TObjectAABB box = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)].Box;
    if (bx > firstX)
        box.vMin.x = std::max(box.vMin.x, bx * bs);
    if (by > firstY)
        box.vMin.y = std::max(box.vMin.y, by * bs);
    if (bx < lastX)
        box.vMax.x = std::min(box.vMax.x, (bx + 1) * bs);
    if (by < lastY)
        box.vMax.y = std::min(box.vMax.y, (by + 1) * bs);
    return box;
}

CTerrainObjectManager::RingWindow CTerrainObjectManager::WindowAt(float x, float y) const {
    RingWindow w;
    if (m_iBlockSize <= 0)
        return w;
    const float bs = static_cast<float>(m_iBlockSize);
    w.cx = NumberConversions::SaturateToInt32(x / bs);
    w.cy = NumberConversions::SaturateToInt32(y / bs);
    // Both ends are clamped to 0..n before the 1 is subtracted. With ring size 8 and the centre in
    // block 2, x0 is -2 and the window runs from 0 to 5; one wholly below the grid becomes 0 to
    // -1, which loops treat as empty.
    const long long x0 = w.cx - m_iRingSize / 2, y0 = w.cy - m_iRingSize / 2, n = m_iBlockNum;
    w.firstX = static_cast<int>(std::clamp(x0, 0LL, n));
    w.firstY = static_cast<int>(std::clamp(y0, 0LL, n));
    w.lastX = static_cast<int>(std::clamp(x0 + m_iRingSize, 0LL, n)) - 1;
    w.lastY = static_cast<int>(std::clamp(y0 + m_iRingSize, 0LL, n)) - 1;
    return w;
}

void CTerrainObjectManager::PickRecord(PickQuery& q, int object, float dist, const _POINT3& point,
                                       const _POINT3& normal, int d0, int d1, uint8_t hitClass) {
    if (q.best >= 0 && !(dist < q.bestDist))
        return;  // the first of equally near hits stays
    q.best = object;
    q.bestDist = dist;
    q.bestPoint = point;
    q.bestNormal = normal;
    q.bestDetail[0] = d0;
    q.bestDetail[1] = d1;
    q.bestClass = hitClass;
}

// Tests the objects of one block. Those with triangle marks are only put on the list here, so
// PickBlockTriangles has to follow for the same block.
void CTerrainObjectManager::PickBlock(PickQuery& q, int bx, int by) {
    const CTerrainObjectBlock& block = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)];
    if (block.Objects.empty())
        return;
    const TObjectAABB cull = CullingBox(bx, by, q.firstX, q.firstY, q.lastX, q.lastY);
    if (EnterBox(q.line, q.segment, cull, nullptr, nullptr) < 0.0f)
        return;
    const bool boxesShown = (m_dwVisibleItem & 0x4) != 0;
    for (const int32_t index : block.Objects) {
        // StampObject comes last because it changes state: an object that is not admitted must not
        // be stamped.
        if (!Valid(index) || !PickAdmits(m_Objects[size_t(index)], q.bitMark) || !StampObject(index))
            continue;
        TTerrainObject& o = m_Objects[size_t(index)];
        const bool redBox = boxesShown && (o.dwFlags & TERRAIN_OBJECT_FLAGS_BOX);
        // A shown box takes precedence, so such an object is picked by its box even when it has
        // collision triangles.
        if (!o.TriMarks.empty() && (g_DeviceCaps.dwTerrainCaps & TC_OBJECT_FIXBLOCKOBB) && !redBox) {
            q.list.push_back(index);
            m_PickOnList[size_t(index)] = 1;
            continue;
        }
        const ShapeAABB local = ToShape(o.LocalBox);
        _POINT3 hit;
        // This test comes before the costlier mesh pick. It gives 0 for a line starting inside the
        // box, so a mesh surrounding the start is not lost.
        float d = EnterBox(q.line, q.segment, o.LocalBox, &o.World, &hit);
        if (d < 0.0f)
            continue;
        const TTerrainModel* model = GetModel(o.iModel);
        const int kind = model ? model->iKind : TERRAIN_MODEL_NONE;
        // Bits 0x1E are kept as they are and 0x800 moves down to 0x20, so flags 0x804 give class
        // 0x24. If none of these is set, 0x40 keeps the class from being 0, which in the record
        // means no hit.
        DWORD c = (o.dwFlags & 0x1E) | ((o.dwFlags & 0x800) >> 6);
        const uint8_t hitClass = static_cast<uint8_t>(c ? c : 0x40);
        if (redBox || kind == TERRAIN_MODEL_NONE || kind == TERRAIN_MODEL_EMITTER || kind == TERRAIN_MODEL_PACKAGE) {
            // Shown boxes and objects without a model are solid boxes, so they are tested again
            // with the caller's face mode. Emitters and packages keep the first result, where a
            // start inside the box is a hit at distance 0.
            if (redBox || kind == TERRAIN_MODEL_NONE) {
                d = q.segment ? IntersectSegmentBox(q.line, local, &o.World, &hit, q.faceMode)
                              : IntersectRayBox(q.line, local, &o.World, &hit, q.faceMode);
                if (d < 0.0f)
                    continue;
            }
            const _POINT3 normal = BoxFaceNormal(o.LocalBox, o.World, hit);
            if (q.results) {
                ObjectPickResult r;
                r.id[0] = index;
                r.point = hit;
                r.normal = normal;
                r.value = d;
                q.results->push_back(r);
            }
            PickRecord(q, index, d, hit, normal, -1, -1, hitClass);
            continue;
        }
        // The model's shared mesh comes first, and the object's own instance is used when there is
        // none.
        void* mesh = model->pResource ? model->pResource : o.pInstance;
        if (!mesh)
            continue;
        const float line[2][3] = {{q.line[0].x, q.line[0].y, q.line[0].z}, {q.line[1].x, q.line[1].y, q.line[1].z}};
        TerrainMeshHit nearest;
        std::vector<TerrainMeshHit> hits;
        // A skinned mesh is picked in the pose of the object's own bones.
        TerrainMeshPose pose;
        std::vector<int32_t> boneMap;
        // boneMap must outlive the pick call, since the pose holds only a pointer to its data.
        if (o.pBoneGroup && !o.Bones.empty()) {
            for (const TObjectBone& bone : o.Bones)
                boneMap.push_back(bone.iBone);
            pose.group = o.pBoneGroup;
            pose.instance = o.iBoneInstance;
            pose.boneMap = boneMap.data();
            pose.boneMapNum = static_cast<int>(boneMap.size());
        }
        // The full list of hits is requested only when the caller wants results; otherwise just
        // the nearest is filled in.
        d = GetTerrainModelServices()->PickMeshPosed(mesh, o.World, pose, line, q.segment, q.faceMode,
                                                     (q.flags & OBJECT_PICK_MASK) != 0, &nearest,
                                                     q.results ? &hits : nullptr);
        if (q.results)
            for (const TerrainMeshHit& h : hits) {
                ObjectPickResult r;
                r.id[0] = index;
                r.id[1] = h.iDetail[0];
                r.id[2] = h.iDetail[1];
                r.point = _POINT3(h.vPoint[0], h.vPoint[1], h.vPoint[2]);
                r.normal = _POINT3(h.vNormal[0], h.vNormal[1], h.vNormal[2]);
                r.value = h.fDist;
                q.results->push_back(r);
            }
        if (d >= 0.0f)
            PickRecord(q, index, d, _POINT3(nearest.vPoint[0], nearest.vPoint[1], nearest.vPoint[2]),
                       _POINT3(nearest.vNormal[0], nearest.vNormal[1], nearest.vNormal[2]), nearest.iDetail[0],
                       nearest.iDetail[1], hitClass);
    }
}

void CTerrainObjectManager::PickBlockTriangles(PickQuery& q, int bx, int by) {
    if (m_iTriCellSize <= 0 || q.list.empty())
        return;
    // With blocks of 64 and cells of 16 there are 4 cells to a side, so block 2 covers cells 8 to
    // 11. The minimum trims blocks that reach past the last cell.
    const int per = std::max(m_iBlockSize / m_iTriCellSize, 1);
    const int cx0 = bx * per, cy0 = by * per;
    const int cx1 = std::min(cx0 + per, m_iTriCellNum) - 1, cy1 = std::min(cy0 + per, m_iTriCellNum) - 1;
    WalkLine(q.line, q.segment, static_cast<float>(m_iTriCellSize), cx0, cy0, cx1, cy1, [&](int cx, int cy) {
        const TTerrainTriCell& cell = m_TriCells[size_t(cx) + size_t(cy) * size_t(m_iTriCellNum)];
        for (const TTerrainTriEntry& e : cell.Entries) {
            // Only objects that PickBlock deferred are searched, so the admission rules checked
            // there hold here as well. They may have been listed in an earlier block of the walk.
            if (!Valid(e.iObject) || !m_PickOnList[size_t(e.iObject)])
                continue;
            TTerrainObject& o = m_Objects[size_t(e.iObject)];
            // A triangle counts as seen when its mark equals wTriMark + 1. ClearTriMark retires
            // these marks at the end of the query.
            const uint16_t mark = static_cast<uint16_t>(o.wTriMark + 1);
            uint8_t hitClass = (o.dwFlags & TERRAIN_OBJECT_FLAGS_COLLISION) ? 0x4 : 0;
            if (o.dwFlags & TERRAIN_OBJECT_FLAGS_PICK)
                hitClass |= 0x10;
            for (const TTerrainTriangle& t : e.Triangles) {
                // A triangle whose index does not fit the marks is tested without the mark, rather
                // than reading outside the array.
                if (t.iIndex >= 0 && t.iIndex < o.iTriNum && size_t(t.iIndex) < o.TriMarks.size()) {
                    if (o.TriMarks[size_t(t.iIndex)] == mark)
                        continue;
                    // Marked before the test, so a triangle that is missed is not tried again in
                    // the next cell either.
                    o.TriMarks[size_t(t.iIndex)] = mark;
                }
                _POINT3 tri[3], hit;
                Corners(t, tri);
                const bool crossed =
                    q.segment ? IntersectSegmentTriangle(q.line, tri, &hit, q.faceMode, nullptr, kTriangleEpsilon)
                              : IntersectRayTriangle(q.line, tri, &hit, q.faceMode, nullptr, kTriangleEpsilon);
                if (!crossed)
                    continue;
                if ((q.flags & OBJECT_PICK_MASK) && !TriangleMaskPasses(o, t.iIndex, tri, hit))
                    continue;
                const _POINT3 normal = TriangleNormal(tri);
                const float d = Vector3_Distance(&hit, &q.line[0]);
                if (q.results) {
                    ObjectPickResult r;
                    r.id[0] = e.iObject;
                    r.id[1] = t.iIndex;
                    r.id[2] = t.iAttribute;
                    r.point = hit;
                    r.normal = normal;
                    r.value = d;
                    q.results->push_back(r);
                }
                PickRecord(q, e.iObject, d, hit, normal, t.iIndex, t.iAttribute, hitClass);
            }
        }
        // The walk goes on through all of the block's cells; Pick decides between blocks whether
        // to stop.
        return true;
    });
}

float CTerrainObjectManager::Pick(const _POINT3 seg[2], DWORD flags, TObjectPickRecord* record,
                                  std::vector<ObjectPickResult>* results, DWORD bitMark) {
    // Nothing can be searched: the record gets class 0 and distance -1, and its other fields keep
    // what they held.
    if (m_iSceneRange == 0 || !seg || m_iBlockNum <= 0 || m_iBlockSize <= 0) {
        if (record) {
            record->byClass = 0;
            record->fDist = -1.0f;
        }
        return -1.0f;
    }
    // A fresh mark frame has to start before the first StampObject, or objects stamped by an
    // earlier pass would be skipped.
    NewMarkFrame();
    PickQuery q;
    q.line[0] = seg[0];
    q.line[1] = seg[1];
    q.segment = (flags & OBJECT_PICK_SEGMENT) != 0;
    q.faceMode = (flags & OBJECT_PICK_CULL) ? ((flags & OBJECT_PICK_CULL_BACK) ? 2 : 1) : 0;
    q.flags = flags;
    q.bitMark = bitMark;
    q.results = results;
    // Every mark is clear between picks: only a changed object count resizes the marks.
    m_PickOnList.resize(m_Objects.size(), 0);
    // Going past the nearest hit makes sense only when there is a list to fill, so the flag has no
    // effect without one.
    const bool all = results && (flags & OBJECT_PICK_ALL);
    const int bs = m_iBlockSize;
    int refX = -1, refY = -1;
    // The record is read here as input: class 1 with a non-negative reference point names the
    // block after which the walk stops. Otherwise refX and refY stay -1, which matches no block.
    if (record && record->byClass == 1 && record->vReference.x >= 0.0f && record->vReference.y >= 0.0f) {
        refX = NumberConversions::SaturateToInt32(record->vReference.x / bs);
        refY = NumberConversions::SaturateToInt32(record->vReference.y / bs);
    }
    // The ring window round the viewer, as the drawing walks it.
    const RingWindow window = WindowAt(m_fLastX, m_fLastY);
    q.firstX = window.firstX;
    q.firstY = window.firstY;
    q.lastX = window.lastX;
    q.lastY = window.lastY;
    WalkLine(q.line, q.segment, static_cast<float>(bs), 0, 0, m_iBlockNum - 1, m_iBlockNum - 1, [&](int bx, int by) {
        // Blocks outside the window are passed over, not taken as the end, because the line may
        // enter the window further on.
        if (bx < q.firstX || by < q.firstY || bx > q.lastX || by > q.lastY)
            return true;
        PickBlock(q, bx, by);
        PickBlockTriangles(q, bx, by);
        if (all)
            return true;
        if (bx == refX && by == refY)
            return false;
        if (q.best >= 0) {
            // A hit may belong to an object that reaches far beyond this block, and a nearer one
            // may still wait in a block between. The walk therefore stops only when the best point
            // lies within this block's clipped box in plan view.
            const TObjectAABB box = CullingBox(bx, by, q.firstX, q.firstY, q.lastX, q.lastY);
            if (q.bestPoint.x >= box.vMin.x && q.bestPoint.x <= box.vMax.x && q.bestPoint.y >= box.vMin.y &&
                q.bestPoint.y <= box.vMax.y)
                return false;
        }
        return true;
    });
    // Only objects put on the list need clearing. Leaving a flag set would make the next pick
    // search the triangles of an object it has not admitted.
    for (const int index : q.list) {
        m_Objects[size_t(index)].ClearTriMark();
        m_PickOnList[size_t(index)] = 0;
    }
    if (record) {
        record->byClass = q.best >= 0 ? q.bestClass : 0;
        record->fDist = q.best >= 0 ? q.bestDist : -1.0f;
        record->vPoint = q.best >= 0 ? q.bestPoint : _POINT3();
        record->vNormal = q.best >= 0 ? q.bestNormal : _POINT3(0, 0, 1);
        record->iDetail[0] = q.bestDetail[0];
        record->iDetail[1] = q.bestDetail[1];
        record->iObject = q.best;
    }
    return q.best >= 0 ? q.bestDist : -1.0f;
}

// Finds the highest surface over (x, y) and returns 1, or returns 0 and leaves the output
// pointers' targets untouched. Every surface found in the cell also goes into results when a list
// is given.
int CTerrainObjectManager::GetHeight(float x, float y, float* height, _POINT3* normal, int* detail0, int* detail1,
                                     int* object, std::vector<ObjectPickResult>* results, int faceMode) {
    if (m_iSceneRange == 0 || m_iBlockSize <= 0)
        return 0;
    bool found = false;
    float bestH = 0.0f;
    _POINT3 bestN(0, 0, 1);
    int bestD[2] = {-1, -1}, bestObject = -1;
    const auto offer = [&](int index, float h, const _POINT3& n, int d0, int d1) {
        if (found && !(h > bestH))
            return;  // a later surface replaces only when strictly higher
        found = true;
        bestH = h;
        bestN = n;
        bestD[0] = d0;
        bestD[1] = d1;
        bestObject = index;
    };
    // Both flags are required, so a hidden object gives no height even if it has collision.
    const DWORD want = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_COLLISION;
    // The block or cell is the point's divided by its size truncated, so a point less than one of
    // them below 0 reads the first, where an object at the map's edge may reach.
    if (m_iTriCellSize <= 0) {
        // Without triangle cells, the meshes of the block's objects are asked for a height one by
        // one.
        const CTerrainObjectBlock* block = GetBlock(NumberConversions::SaturateToInt32(x / m_iBlockSize),
                                                    NumberConversions::SaturateToInt32(y / m_iBlockSize));
        if (!block)
            return 0;
        for (const int32_t index : block->Objects) {
            if (!Used(index))
                continue;
            const TTerrainObject& o = m_Objects[size_t(index)];
            const TTerrainModel* model = GetModel(o.iModel);
            if ((o.dwFlags & want) != want || !model || model->iKind != TERRAIN_MODEL_MESH)
                continue;
            // The transformed box is compared in plan view only, to spare the mesh query for
            // objects that cannot lie over the point.
            const TObjectAABB box = o.LocalBox.Transform(o.World);
            if (x < box.vMin.x || x > box.vMax.x || y < box.vMin.y || y > box.vMax.y)
                continue;
            void* mesh = model->pResource ? model->pResource : o.pInstance;
            TerrainMeshHit hit;
            if (mesh && GetTerrainModelServices()->MeshHeight(mesh, o.World, x, y, faceMode, &hit))
                offer(index, hit.fDist, _POINT3(hit.vNormal[0], hit.vNormal[1], hit.vNormal[2]), hit.iDetail[0],
                      hit.iDetail[1]);
        }
    } else {
        const TTerrainTriCell* cell = GetTriCell(NumberConversions::SaturateToInt32(x / m_iTriCellSize),
                                                 NumberConversions::SaturateToInt32(y / m_iTriCellSize));
        if (!cell)
            return 0;
        for (const TTerrainTriEntry& e : cell->Entries) {
            if (!Used(e.iObject) || (m_Objects[size_t(e.iObject)].dwFlags & want) != want)
                continue;
            for (const TTerrainTriangle& t : e.Triangles) {
                ++g_PerformanceMeter.m_iPickTriangleNum;
                _POINT3 v[3];
                Corners(t, v);
                // Inside in plan view: on no edge's far side from the opposite corner.
                const auto side = [](const _POINT3& a, const _POINT3& b, float px, float py) {
                    // Twice the signed area of the triangle a, b, p: its sign tells on which side
                    // of the edge the point lies.
                    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
                };
                const float area = side(v[0], v[1], v[2].x, v[2].y);
                // A triangle seen edge-on from above has no area in plan, so no single height can
                // be read from it.
                if (area == 0.0f)
                    continue;
                bool inside = true;
                for (int k = 0; k < 3 && inside; ++k) {
                    const _POINT3& a = v[k];
                    const _POINT3& b = v[(k + 1) % 3];
                    const _POINT3& c = v[(k + 2) % 3];
                    // For corners (0,0), (4,0), (0,4), the first edge gives ref = 16. Point (1, 1)
                    // gives s = 4, the same side, while (1, -1) gives -4 and is outside. A point
                    // on the edge gives 0 and counts as inside, so neighbouring triangles leave no
                    // gap.
                    const float s = side(a, b, x, y), ref = side(a, b, c.x, c.y);
                    inside = !(s * ref < 0.0f);
                }
                if (!inside)
                    continue;
                // These differences give a normal facing the same way as TriangleNormal does for
                // the same corners.
                _POINT3 bc = v[1] - v[2], ac = v[0] - v[2], n;
                Vector3_ReduceToUnit(&bc);
                Vector3_ReduceToUnit(&ac);
                Vector3_X_Vector3(&bc, &ac, &n);
                Vector3_ReduceToUnit(&n);
                // Mode 0 keeps surfaces facing up, mode 2 those facing down, and other modes both.
                // A vertical surface is always dropped, as the next step divides by n.z.
                if ((faceMode == 0 && !(n.z > 0.0f)) || (faceMode == 2 && !(n.z < 0.0f)) || n.z == 0.0f)
                    continue;
                // Solves the plane through v[2] for z. For a slope z = x through the origin, n.x /
                // n.z is -1, so x = 3 gives the height 3.
                const float h = v[2].z - (n.x * (x - v[2].x) + n.y * (y - v[2].y)) / n.z;
                if (results) {
                    ObjectPickResult r;
                    r.id[0] = e.iObject;
                    r.id[1] = t.iIndex;
                    r.id[2] = t.iAttribute;
                    r.point = _POINT3(x, y, h);
                    r.normal = n;
                    r.value = h;
                    results->push_back(r);
                }
                // The attribute goes out as the first detail and the triangle index as the second,
                // the other way round from Pick.
                offer(e.iObject, h, n, t.iAttribute, t.iIndex);
            }
        }
    }
    if (!found)
        return 0;
    if (height)
        *height = bestH;
    if (normal)
        *normal = bestN;
    if (detail0)
        *detail0 = bestD[0];
    if (detail1)
        *detail1 = bestD[1];
    if (object)
        *object = bestObject;
    return 1;
}

// Tests query triangles against the collision triangles in the cells under bmin..bmax. Without a
// results list it stops at the first overlap; with one it adds a segment for each crossing.
int CTerrainObjectManager::TriangleQuery(const _POINT3 (*tris)[3], int triNum, bool box, const _POINT3& bmin,
                                         const _POINT3& bmax, DWORD flags, std::vector<TrianglePickResult>* results) {
    if (m_iSceneRange == 0)
        return 0;
    if (m_iTriCellSize <= 0)
        return results && !results->empty() ? 1 : 0;
    const size_t before = results ? results->size() : 0;
    const float cs = static_cast<float>(m_iTriCellSize);
    const auto first = [cs](float v) { return NumberConversions::SaturateToInt32(std::max(v, 0.0f) / cs); };
    // The cell holding the maximum is included: rounding the maximum up would drop the cells of
    // a query lying flat on a cell border.
    const auto end = [cs, this](float v) {
        // The end is exclusive. With cells of 16 and a maximum of 32, the floor plus 1 gives 3, so
        // cell 2 is still read. A maximum of -20 gives -1, clamped to 0, and the loops do not run.
        const double e = std::floor(static_cast<double>(v) / cs) + 1.0;
        return static_cast<int>(std::clamp(e, 0.0, static_cast<double>(m_iTriCellNum)));
    };
    const int c0 = first(bmin.x), r0 = first(bmin.y), c1 = end(bmax.x), r1 = end(bmax.y);
    NewMarkFrame();
    std::vector<int> list;
    // Collision triangles always take part, and those for picking only when the caller's flags ask
    // for them.
    const DWORD kinds = TERRAIN_OBJECT_FLAGS_COLLISION | (flags & TERRAIN_OBJECT_FLAGS_PICK);
    bool found = false;
    for (int r = r0; r < r1 && !(found && !results); ++r)
        for (int c = c0; c < c1 && !(found && !results); ++c) {
            const TTerrainTriCell& cell = m_TriCells[size_t(c) + size_t(r) * size_t(m_iTriCellNum)];
            for (const TTerrainTriEntry& e : cell.Entries) {
                if (found && !results)
                    break;
                if (!Used(e.iObject))
                    continue;
                TTerrainObject& o = m_Objects[size_t(e.iObject)];
                if (!(o.dwFlags & TERRAIN_OBJECT_FLAGS_VISIBLE) || !(o.dwFlags & kinds))
                    continue;
                // The stamp does not skip the object, whose other triangles may lie in further
                // cells; it only puts the object on the clearing list once.
                if (StampObject(e.iObject))
                    list.push_back(e.iObject);
                const uint16_t mark = static_cast<uint16_t>(o.wTriMark + 1);
                for (const TTerrainTriangle& t : e.Triangles) {
                    if (found && !results)
                        break;
                    if (t.iIndex >= 0 && t.iIndex < o.iTriNum && size_t(t.iIndex) < o.TriMarks.size()) {
                        if (o.TriMarks[size_t(t.iIndex)] == mark)
                            continue;
                        o.TriMarks[size_t(t.iIndex)] = mark;
                    }
                    _POINT3 tri[3];
                    Corners(t, tri);
                    if (!results) {
                        for (int k = 0; k < triNum && !found; ++k)
                            found = IntersectTriangleTriangle(tris[k], tri, nullptr, nullptr, 0, kTriangleEpsilon);
                        continue;
                    }
                    const _POINT3 normal = TriangleNormal(tri);
                    const auto add = [&](const _POINT3& a, const _POINT3& b) {
                        TrianglePickResult res;
                        res.object = e.iObject;
                        res.triangle = t.iIndex;
                        res.unused = t.iAttribute;
                        res.segment[0] = a;
                        res.segment[1] = b;
                        res.normal = normal;
                        results->push_back(res);
                    };
                    bool noted[3] = {false, false, false};
                    _POINT3 onEdge[3];
                    for (int k = 0; k < triNum; ++k) {
                        _POINT3 s[2];
                        int edges = 0;
                        if (!IntersectTriangleTriangle(tris[k], tri, s, &edges, 0, kTriangleEpsilon))
                            continue;
                        add(s[0], s[1]);
                        for (int p = 0; p < 2; ++p) {
                            // Each end point has 16 bits: the low byte is its origin and the next
                            // one the edge number. With edges = 0x0201, the first point has origin
                            // 1 and edge 2, so it is kept as the crossing on edge 2 of the
                            // collision triangle. The first crossing on an edge stays.
                            const int origin = (edges >> (16 * p)) & 0xFF, edge = (edges >> (16 * p + 8)) & 0xFF;
                            if (origin == 1 && edge < 3 && !noted[edge]) {
                                noted[edge] = true;
                                onEdge[edge] = s[p];
                            }
                        }
                    }
                    if (!box)
                        continue;
                    bool inside[3];
                    // Face crossings describe only the outline on the box's surface. The corners
                    // inside the box are found here to add the parts of the triangle's edges that
                    // run within it.
                    for (int k = 0; k < 3; ++k)
                        inside[k] = Inside(tri[k], bmin, bmax);
                    for (int k = 0; k < 3; ++k) {
                        const int next = (k + 1) % 3;
                        // A box is convex, so an edge with both ends inside lies wholly within it.
                        // One that starts inside and leaves is cut at its noted crossing.
                        if (inside[k] && inside[next])
                            add(tri[k], tri[next]);
                        else if (inside[k] && noted[k])
                            add(tri[k], onEdge[k]);
                    }
                }
            }
        }
    // The marks can be retired only after the last cell, because a triangle may appear in several
    // of them.
    for (const int index : list)
        m_Objects[size_t(index)].ClearTriMark();
    if (results)
        return results->size() > before || !results->empty() ? 1 : 0;
    return found ? 1 : 0;
}

// The triangle's bounding box serves only to choose the cells; the false argument keeps it from
// adding edge pieces.
int CTerrainObjectManager::TrianglePick(const _POINT3 tri[3], DWORD flags, std::vector<TrianglePickResult>* results) {
    if (!tri)
        return 0;
    _POINT3 mn = tri[0], mx = tri[0];
    for (int k = 1; k < 3; ++k) {
        mn = _POINT3(std::min(mn.x, tri[k].x), std::min(mn.y, tri[k].y), std::min(mn.z, tri[k].z));
        mx = _POINT3(std::max(mx.x, tri[k].x), std::max(mx.y, tri[k].y), std::max(mx.z, tri[k].z));
    }
    // Views the three corners as one row of a triangle array, the form that TriangleQuery takes.
    const _POINT3(*one)[3] = reinterpret_cast<const _POINT3(*)[3]>(tri);
    return TriangleQuery(one, 1, false, mn, mx, flags, results);
}

// Passes the box as twelve face triangles, and also as bounds, so a results list gets the edge
// pieces lying inside it.
int CTerrainObjectManager::AABBPick(const ShapeAABB& box, DWORD flags, std::vector<TrianglePickResult>* results) {
    const _POINT3 mn = box.GetMin(), mx = box.GetMax();
    _POINT3 faces[12][3];
    BoxTriangles(mn, mx, faces);
    return TriangleQuery(faces, 12, true, mn, mx, flags, results);
}

// Fills unset texels, marked by -2 in the first of their two floats, from their set neighbours and
// copies the rest. src and dst must be separate buffers, or texels already filled would feed into
// the averages of the next ones.
void FillPRTTexels(const float* src, float* dst, int w, int h) {
    if (!src || !dst || w <= 0 || h <= 0)
        return;
    constexpr float kUnset = -2.0f;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const size_t at = 2 * (size_t(w) * size_t(i) + size_t(j));
            if (src[at] != kUnset) {
                dst[at] = src[at];
                dst[at + 1] = src[at + 1];
                continue;
            }
            int k = 0;
            float sum = 0.0f, abs = 0.0f;
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj) {
                    const int ni = i + di, nj = j + dj;
                    // The texel itself and positions beyond the border are left out, so a corner
                    // texel has at most three neighbours.
                    if ((di == 0 && dj == 0) || ni < 0 || ni >= h || nj < 0 || nj >= w)
                        continue;
                    const size_t n = 2 * (size_t(w) * size_t(ni) + size_t(nj));
                    if (src[n] == kUnset)
                        continue;
                    ++k;
                    sum += src[n + 1];
                    abs += std::fabs(src[n]);
                }
            // The first value becomes minus the mean magnitude minus 0.5: neighbours 0.2 and -0.4
            // average 0.3 and give -0.8. The second is a plain mean. With no set neighbour the
            // pair is -0.5 and 0, which also avoids dividing by zero.
            dst[at] = k ? -(abs / k + 0.5f) : -0.5f;
            dst[at + 1] = k ? sum / k : 0.0f;
        }
}

}  // namespace D3D_Engine
