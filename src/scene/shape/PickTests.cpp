/*
 * Decides where a line meets a triangle, a box or another triangle. LineTriangle does the work for
 * segments and rays: it measures both ends against the plane, finds the crossing and checks it
 * against the three edges. LineBox runs it over twelve faces and keeps the nearest hit, and the
 * triangle pair test runs it over the edges of each triangle in turn. The only shared state
 * touched is the performance meter's counter.
 */
#include "scene/shape/PickTests.h"

#include "engine/Engine.h"
#include "engine/PointMath.h"
#include "scene/shape/Shape.h"

#include <cmath>

namespace D3D_Engine {

namespace {

_POINT3 Unit(_POINT3 v) {
    Vector3_ReduceToUnit(&v);
    return v;
}
float Distance(const _POINT3& a, const _POINT3& b) {
    const _POINT3 d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}

int SideOf(float v) {
    // The exact comparison with zero works because LineTriangle first snaps distances within
    // epsilon to 0.
    return v == 0.0f ? 0 : (v > 0.0f ? 1 : 0xFFFF);
}

// The shared body of the two triangle tests.
bool LineTriangle(const _POINT3 line[2], const _POINT3 tri[3], _POINT3* hit, int faceMode, int* sideCode, float epsilon,
                  bool ray) {
    ++g_PerformanceMeter.m_iPickTriangleNum;
    const _POINT3 n = Unit(Cross(Sub(tri[2], tri[0]), Sub(tri[1], tri[0])));
    float a = Dot(Sub(line[0], tri[0]), n);
    float b = Dot(Sub(line[1], tri[0]), n);
    if (std::fabs(a) <= epsilon)
        a = 0.0f;
    if (std::fabs(b) <= epsilon)
        b = 0.0f;
    // P0 in front and P1 behind give 0xFFFF0001. The code is written before any rejection, so it
    // is valid on a miss too.
    if (sideCode)
        *sideCode = static_cast<int>(static_cast<unsigned>(SideOf(a)) | (static_cast<unsigned>(SideOf(b)) << 16));
    // Both ends are on one side. A segment cannot reach the plane; a ray can if P1 is nearer to it
    // than P0. Distances 3 and 2 pass and cross at 3 / (3 - 2) = 3 lengths along, while 2 and 3
    // lead away.
    if (a * b > 0.0f && (!ray || std::fabs(a) <= std::fabs(b)))
        return false;
    // Equal distances mean the line is parallel to the plane or lies in it, and would make the
    // division below one by zero. A rising distance is a crossing from back to front.
    if (a == b || (a < b && faceMode == PICK_FACE_FRONT) || (a > b && faceMode == PICK_FACE_BACK))
        return false;
    const _POINT3 x = Add(line[0], Scale(Sub(line[1], line[0]), a / (a - b)));
    if (hit)
        *hit = x;
    const float tolerance = ray ? -epsilon : 0.0f;
    for (int i = 0; i < 3; ++i) {
        const _POINT3& q = tri[(i + 1) % 3];
        const _POINT3& r = tri[(i + 2) % 3];
        // This vector lies in the triangle's plane, perpendicular to the edge, and points inward,
        // so a negative product puts the crossing outside that edge.
        const _POINT3 m = Unit(Cross(Sub(r, q), n));
        if (Dot(Sub(tri[i], q), m) < tolerance || Dot(Sub(x, q), m) < tolerance)
            return false;
    }
    return true;
}

bool Inside(const _POINT3& p, const _POINT3& mn, const _POINT3& mx) {
    return mn.x <= p.x && p.x <= mx.x && mn.y <= p.y && p.y <= mx.y && mn.z <= p.z && p.z <= mx.z;
}

float LineBox(const _POINT3 line[2], const ShapeAABB& box, const D3DXMATRIX* boxMatrix, _POINT3* hit, int faceMode,
              bool ray) {
    const _POINT3& m = box.m_vMin;
    const _POINT3& M = box.m_vMax;
    const _POINT3 c[8] = {{m.x, m.y, m.z}, {M.x, m.y, m.z}, {M.x, M.y, m.z}, {m.x, M.y, m.z},
                          {m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, M.y, M.z}, {m.x, M.y, M.z}};
    static const int kFaces[12][3] = {{4, 7, 6}, {4, 6, 5}, {4, 5, 1}, {4, 1, 0}, {4, 0, 3}, {4, 3, 7},
                                      {2, 3, 0}, {2, 0, 1}, {2, 5, 6}, {2, 1, 5}, {2, 6, 7}, {2, 7, 3}};
    // The line is moved into box space instead of moving twelve triangles into the world, so
    // boxMatrix must be invertible.
    _POINT3 local[2] = {line[0], line[1]};
    if (boxMatrix) {
        D3DXMATRIX inverse;
        MatrixInverse(boxMatrix, &inverse);
        Vector3_X_Matrix(&line[0], &inverse, &local[0]);
        Vector3_X_Matrix(&line[1], &inverse, &local[1]);
    }
    bool found = false;
    float best = 0.0f;
    _POINT3 nearest;
    for (const auto& face : kFaces) {
        const _POINT3 tri[3] = {c[face[0]], c[face[1]], c[face[2]]};
        // A scratch point, since LineTriangle may write a crossing even when it returns false.
        _POINT3 x;
        if (LineTriangle(local, tri, &x, faceMode, nullptr, 0.0f, ray)) {
            // Measured in box space. The order of points along a line survives the matrix, so the
            // nearest here is also the nearest in the world.
            const float d = Distance(x, local[0]);
            if (!found || d < best) {
                found = true;
                best = d;
                nearest = x;
            }
        }
    }
    // Reached only when no face was crossed, as with a segment wholly inside the box, which hits
    // at P0 with distance 0.
    if (!found && faceMode != PICK_FACE_FRONT) {
        if (Inside(local[0], m, M)) {
            found = true;
            nearest = local[0];
        } else if (!ray && Inside(local[1], m, M)) {
            found = true;
            nearest = local[1];
        }
    }
    if (!found)
        return -1.0f;
    if (boxMatrix) {
        _POINT3 world;
        Vector3_X_Matrix(&nearest, boxMatrix, &world);
        nearest = world;
    }
    if (hit)
        *hit = nearest;
    // Both points are in world space here, so the distance includes the scale of boxMatrix.
    return Distance(nearest, line[0]);
}

}  // namespace

bool IntersectSegmentTriangle(const _POINT3 seg[2], const _POINT3 tri[3], _POINT3* hit, int faceMode, int* sideCode,
                              float epsilon) {
    return LineTriangle(seg, tri, hit, faceMode, sideCode, epsilon, false);
}

bool IntersectRayTriangle(const _POINT3 ray[2], const _POINT3 tri[3], _POINT3* hit, int faceMode, int* sideCode,
                          float epsilon) {
    return LineTriangle(ray, tri, hit, faceMode, sideCode, epsilon, true);
}

float IntersectRayBox(const _POINT3 ray[2], const ShapeAABB& box, const D3DXMATRIX* boxMatrix, _POINT3* hit,
                      int faceMode) {
    return LineBox(ray, box, boxMatrix, hit, faceMode, true);
}

float IntersectSegmentBox(const _POINT3 seg[2], const ShapeAABB& box, const D3DXMATRIX* boxMatrix, _POINT3* hit,
                          int faceMode) {
    return LineBox(seg, box, boxMatrix, hit, faceMode, false);
}

bool IntersectTriangleTriangle(const _POINT3 a[3], const _POINT3 b[3], _POINT3 segment[2], int* edgeCode, int,
                               float epsilon) {
    // Rejects pairs whose extents are apart on some axis before the costlier edge tests; extents
    // that just touch go on.
    for (int axis = 0; axis < 3; ++axis) {
        auto get = [axis](const _POINT3& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
        const float aMin = std::fmin(std::fmin(get(a[0]), get(a[1])), get(a[2]));
        const float aMax = std::fmax(std::fmax(get(a[0]), get(a[1])), get(a[2]));
        const float bMin = std::fmin(std::fmin(get(b[0]), get(b[1])), get(b[2]));
        const float bMax = std::fmax(std::fmax(get(b[0]), get(b[1])), get(b[2]));
        if (aMax < bMin || bMax < aMin)
            return false;
    }
    _POINT3 points[3];
    int origin[3][2];
    int count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const _POINT3* edges = pass == 0 ? a : b;
        const _POINT3* other = pass == 0 ? b : a;
        // The edges of a stop at two points. The edges of b may bring the total to three, which is
        // the size of both arrays.
        const int limit = pass == 0 ? 2 : 3;
        if (count >= 2)
            break;
        for (int e = 0; e < 3 && count < limit; ++e) {
            const _POINT3 seg[2] = {edges[e], edges[(e + 1) % 3]};
            _POINT3 x;
            if (IntersectSegmentTriangle(seg, other, &x, PICK_FACE_BOTH, nullptr, epsilon)) {
                points[count] = x;
                origin[count][0] = pass;
                origin[count][1] = e;
                ++count;
            }
        }
    }
    // Triangles in one plane end here, because their edges run parallel to the other's plane and
    // give no crossing.
    if (count < 2)
        return false;
    // Of three points the last two are used. With one from a and two from b, the segment is the
    // pair from b.
    const int first = count == 3 ? 1 : 0;
    const int second = first + 1;
    if (segment) {
        segment[0] = points[first];
        segment[1] = points[second];
    }
    // Edge 1 of a followed by edge 2 of b gives 0x02010100.
    if (edgeCode) {
        *edgeCode = static_cast<int>(
            static_cast<unsigned>(origin[first][0]) | (static_cast<unsigned>(origin[first][1]) << 8) |
            (static_cast<unsigned>(origin[second][0]) << 16) | (static_cast<unsigned>(origin[second][1]) << 24));
    }
    return true;
}

}  // namespace D3D_Engine
