/*
 * Checks the picking functions on a small triangle and box whose hits can be worked out by hand.
 * Segments and rays are both passed as two points; a segment ends at the second, while a ray uses
 * it for direction and runs on. Triangle tests return a bool and box tests a distance, with -1 for
 * a miss and 0 for a start inside with no face hit. Each call also updates a global counter when
 * it tests a triangle, so one test compares that counter before and after.
 */
#include "scene/shape/PickTests.h"
#include "engine/Engine.h"
#include "scene/shape/Shape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace D3D_Engine;

constexpr float kPickEps = 1e-4f;

void ExpectPoint(const _POINT3& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, kPickEps);
    EXPECT_NEAR(p.y, y, kPickEps);
    EXPECT_NEAR(p.z, z, kPickEps);
}

// Normal (T2 - T0) x (T1 - T0) = (0, 0, -1) for this winding: the front side is below.
const _POINT3 kTri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(PickTests, SegmentAgainstTriangle) {
    // side packs two 16-bit values, the start point in the low half and the end point in the high
    // half: 1 is the front side, 0xFFFF the back and 0 on the plane. Front to back is thus
    // 0xFFFF0001. It is filled in for misses too, as the "outside" and "short of the plane" rows
    // show.
    const struct {
        _POINT3 p0, p1;
        int faceMode;
        bool hit;
        unsigned side;
        const char* what;
    } cases[] = {
        {{0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, PICK_FACE_FRONT, true, 0xFFFF0001, "front to back"},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, PICK_FACE_FRONT, false, 0x0001FFFF, "back to front, front only"},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, PICK_FACE_BACK, true, 0x0001FFFF, "back to front, back only"},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, PICK_FACE_BOTH, true, 0x0001FFFF, "both"},
        {{0.2f, 0.2f, -1}, {0.2f, 0.2f, 0.000001f}, PICK_FACE_BOTH, true, 0x00000001, "end on the plane"},
        {{0.2f, 0.2f, -2}, {0.2f, 0.2f, -1}, PICK_FACE_BOTH, false, 0x00010001, "short of the plane"},
        {{-1, 0.2f, 0}, {2, 0.2f, 0}, PICK_FACE_BOTH, false, 0, "lying in the plane"},
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, PICK_FACE_BOTH, true, 0xFFFF0001, "through the hypotenuse"},
        {{0.6f, 0.6f, -1}, {0.6f, 0.6f, 1}, PICK_FACE_BOTH, false, 0xFFFF0001, "outside"},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, 1}, PICK_FACE_BOTH, false, 0xFFFFFFFF, "zero length"},
    };
    for (const auto& c : cases) {
        const _POINT3 seg[2] = {c.p0, c.p1};
        _POINT3 hit;
        int side = 0;
        // With epsilon 0.00001, an end point at z = 0.000001 counts as on the plane, giving a high
        // half of 0.
        EXPECT_EQ(IntersectSegmentTriangle(seg, kTri, &hit, c.faceMode, &side, 0.00001f), c.hit) << c.what;
        EXPECT_EQ(static_cast<unsigned>(side), c.side) << c.what;
        // The hit point is looked at only after a hit; a miss promises nothing about it here.
        if (c.hit) {
            EXPECT_NEAR(hit.z, 0.0f, kPickEps) << c.what;
        }
    }
    // The counter is global and earlier calls have raised it, so the difference is checked and not
    // the total.
    const int before = g_PerformanceMeter.m_iPickTriangleNum;
    const _POINT3 seg[2] = {{0, 0, -1}, {0, 0, 1}};
    _POINT3 hit;
    EXPECT_TRUE(IntersectSegmentTriangle(seg, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.0f)) << "a corner is inside";
    EXPECT_EQ(g_PerformanceMeter.m_iPickTriangleNum, before + 1);
}

TEST(PickTests, RayAgainstTriangle) {
    _POINT3 hit;
    // Both points stop short of the plane. As a segment this would miss, but the ray continues
    // past the second point to z = 0.
    const _POINT3 approaching[2] = {{0.2f, 0.2f, -3}, {0.2f, 0.2f, -2}};
    EXPECT_TRUE(IntersectRayTriangle(approaching, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.00001f));
    ExpectPoint(hit, 0.2f, 0.2f, 0);
    const _POINT3 leaving[2] = {{0.2f, 0.2f, -2}, {0.2f, 0.2f, -3}};
    EXPECT_FALSE(IntersectRayTriangle(leaving, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.00001f));
    const _POINT3 parallel[2] = {{0.2f, 0.2f, -1}, {1.2f, 0.2f, -1}};
    EXPECT_FALSE(IntersectRayTriangle(parallel, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.00001f));
    // Within epsilon of an edge the ray still hits; the segment test has no tolerance.
    const _POINT3 nearEdge[2] = {{-0.000005f, 0.5f, -1}, {-0.000005f, 0.5f, 1}};
    // The ray passes 0.000005 outside the x = 0 edge, half the epsilon given to both calls.
    EXPECT_TRUE(IntersectRayTriangle(nearEdge, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.00001f));
    EXPECT_FALSE(IntersectSegmentTriangle(nearEdge, kTri, &hit, PICK_FACE_BOTH, nullptr, 0.00001f));
}

TEST(PickTests, RayAndSegmentAgainstBox) {
    const ShapeAABB box(_POINT3(1, 1, 1), _POINT3(-1, -1, -1));
    _POINT3 hit;
    const _POINT3 ray[2] = {{-5, 0, 0}, {-4, 0, 0}};
    // The start is 5 from the centre and the face is at 1, so the distance is 5 - 1 = 4.
    EXPECT_NEAR(IntersectRayBox(ray, box, nullptr, &hit, PICK_FACE_FRONT), 4.0f, kPickEps);
    ExpectPoint(hit, -1, 0, 0);
    const _POINT3 inside[2] = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_NEAR(IntersectRayBox(inside, box, nullptr, &hit, PICK_FACE_BOTH), 1.0f, kPickEps);
    ExpectPoint(hit, 1, 0, 0);
    // From inside, the face ahead is seen from behind, so accepting front faces alone gives a
    // miss.
    EXPECT_EQ(IntersectRayBox(inside, box, nullptr, &hit, PICK_FACE_FRONT), -1.0f);
    const _POINT3 within[2] = {{0, 0, 0}, {0.5f, 0, 0}};
    // The segment ends at 0.5, before the face at x = 1. Starting inside still gives 0, which
    // callers must tell apart from -1.
    EXPECT_EQ(IntersectSegmentBox(within, box, nullptr, &hit, PICK_FACE_BOTH), 0.0f);
    const _POINT3 zeroLength[2] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    EXPECT_EQ(IntersectRayBox(zeroLength, box, nullptr, nullptr, PICK_FACE_BOTH), 0.0f);
    const _POINT3 away[2] = {{-5, 0, 0}, {-6, 0, 0}};
    // Marker values show that a miss leaves the caller's point unchanged.
    hit = _POINT3(9, 9, 9);
    EXPECT_EQ(IntersectRayBox(away, box, nullptr, &hit, PICK_FACE_BOTH), -1.0f);
    ExpectPoint(hit, 9, 9, 9);
    // A zero-size box has no faces to hit from outside.
    const ShapeAABB flat(_POINT3(0, 0, 0), _POINT3(0, 0, 0));
    EXPECT_EQ(IntersectRayBox(ray, flat, nullptr, nullptr, PICK_FACE_BOTH), -1.0f);

    // A box placed by a matrix: the hit comes back in world space.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = 10;
    const _POINT3 worldRay[2] = {{0, 0, 0}, {1, 0, 0}};
    // The matrix shifts the box to x from 9 to 11, so the near face is 9 away.
    EXPECT_NEAR(IntersectRayBox(worldRay, box, &m, &hit, PICK_FACE_FRONT), 9.0f, kPickEps);
    ExpectPoint(hit, 9, 0, 0);
    const _POINT3 shortSegment[2] = {{0, 0, 0}, {5, 0, 0}};
    // The segment ends at x = 5, short of that face.
    EXPECT_EQ(IntersectSegmentBox(shortSegment, box, &m, &hit, PICK_FACE_BOTH), -1.0f);
}

TEST(PickTests, TriangleAgainstTriangle) {
    const _POINT3 a[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    // This triangle lies in the plane x = 0.5 and cuts z = 0 from y = -3 to 0.5. The first
    // triangle covers y from 0 to 1.5 there, so the shared segment runs from (0.5, 0, 0) to (0.5,
    // 0.5, 0).
    const _POINT3 crossing[3] = {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {0.5f, -3, 0}};
    _POINT3 segment[2];
    int edges = 0;
    ASSERT_TRUE(IntersectTriangleTriangle(a, crossing, segment, &edges, 0, 0.00001f));
    EXPECT_NEAR(segment[0].z, 0.0f, kPickEps);
    EXPECT_NEAR(segment[1].z, 0.0f, kPickEps);
    EXPECT_NEAR(segment[0].x, 0.5f, kPickEps);
    // The first point comes from edge 0 of the first triangle, the second from edge 0 of the other.
    EXPECT_EQ(edges, 0x00010000);
    EXPECT_NEAR(segment[1].y, 0.5f, kPickEps);

    const _POINT3 coplanar[3] = {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}};
    // These two overlap in an area, not along a single segment, and that is reported as no
    // intersection.
    EXPECT_FALSE(IntersectTriangleTriangle(a, coplanar, segment, &edges, 0, 0.00001f));
    // Its corners straddle z = 0, so the first triangle's plane cannot rule it out; its own plane,
    // y = 5, has the whole first triangle on one side.
    const _POINT3 apart[3] = {{5, 5, -1}, {5, 5, 1}, {6, 5, 0}};
    EXPECT_FALSE(IntersectTriangleTriangle(a, apart, nullptr, nullptr, 0, 0.00001f));
}

}  // namespace
