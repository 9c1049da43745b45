// Object picks, heights and triangle and box queries over generated objects, checked against
// answers computed here from the objects' planes; the mesh path (through the model services) and
// the collision-triangle path must agree.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "scene/shape/Shape.h"
#include "support/FakeTerrainModels.h"
#include "support/TempDir.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

using namespace D3D_Engine;

namespace {

// A flat square at height z facing up (or down), attribute 7.
TerrainMeshGeometry Flat(float x0, float y0, float x1, float y1, float z, bool up = true) {
    TerrainMeshGeometry g = faketerrain::Quad(x0, y0, x1, y1, z);
    if (up)
        g.faces = {0, 2, 1, 7, 0, 3, 2, 7};
    return g;
}

class ObjectPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        m_base = std::wstring(m_dir.path().begin(), m_dir.path().end());
        m_caps = g_DeviceCaps.dwTerrainCaps;
    }
    void TearDown() override {
        m_m.Release();
        g_DeviceCaps.dwTerrainCaps = m_caps;
        SetBundleDirectory(nullptr);
    }
    // A world of 1024 units in blocks of 256, all loaded round (512, 512); triangle cells of 16
    // units unless `grid` is off.
    void World(bool grid) {
        m_m.Load(1024, 256, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
        m_m.SetSceneRange(1024, grid ? 16 : 0);
        m_m.SetPosition(512, 512, 0, -1, 0);
    }
    // A mesh object whose geometry is `g`, placed by identity.
    int Mesh(const char* name, const TerrainMeshGeometry& g, DWORD flags = 3 | TERRAIN_OBJECT_FLAGS_COLLISION) {
        m_fake.models.geometry[name] = g;
        TObjectAABB box;
        box.vMin = _POINT3(g.positions[0], g.positions[1], g.positions[2] - 1.0f);
        box.vMax = _POINT3(g.positions[6], g.positions[7], g.positions[8] + 1.0f);
        return m_m.AddObject(L"m.p3d", name, &box, nullptr, -1, flags, -1);
    }

    testsupport::TempDir m_dir;
    std::wstring m_base;
    DWORD m_caps = 0;
    faketerrain::ScopedTerrainModels m_fake;
    CTerrainObjectManager m_m;
};

// Rays and segments against flat objects in several blocks, on both the mesh path and the
// collision-triangle path: distance, point, normal, details and hit class agree with the plane
// arithmetic done here.
TEST_F(ObjectPickTest, RaysAndSegmentsFindTheNearestObjectOnBothPaths) {
    for (const bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "triangle grid" : "mesh picks");
        g_DeviceCaps.dwTerrainCaps = triangles ? TC_OBJECT_FIXBLOCKOBB | TC_OBJECT_QUICKLYPICK : 0;
        World(true);
        const int low = Mesh("low", Flat(100, 100, 140, 140, 5));
        const int high = Mesh("high", Flat(110, 110, 130, 130, 20));
        const int far = Mesh("far", Flat(600, 100, 700, 140, 2), 3 | TERRAIN_OBJECT_FLAGS_PICK);
        struct Case {
            _POINT3 a, b;
            DWORD flags;
            int object;  // -1: no hit
            float z;     // height of the plane hit
        };
        const Case cases[] = {
            {{125, 115, 100}, {125, 115, 0}, 0, high, 20},                   // vertical, the upper one first
            {{105, 105, 100}, {105, 105, 90}, 0, low, 5},                    // a ray goes past its second point
            {{105, 105, 100}, {105, 105, 90}, OBJECT_PICK_SEGMENT, -1, 0},   // a segment does not
            {{125, 115, 0}, {125, 115, 100}, 0, -1, 0},                      // from below: back faces
            {{125, 115, 0}, {125, 115, 100}, OBJECT_PICK_CULL, low, 5},      // both faces
            {{50, 120, 62}, {650, 120, 2}, 0, far, 2},                       // slanted over three blocks
            {{1010, 120, 60}, {10, 120, 0}, 0, -1, 0},                       // the other way: below ground at x=10
            {{650, 130, 50}, {650, 130, -50}, OBJECT_PICK_SEGMENT, far, 2},  //
        };
        for (const Case& c : cases) {
            const _POINT3 seg[2] = {c.a, c.b};
            TObjectPickRecord rec;
            const float d = m_m.Pick(seg, c.flags, &rec, nullptr, 0);
            const std::string at =
                std::to_string(c.a.x) + "," + std::to_string(c.a.z) + " flags " + std::to_string(c.flags);
            if (c.object < 0) {
                EXPECT_EQ(d, -1.0f) << at;
                EXPECT_EQ(rec.byClass, 0) << at;
                continue;
            }
            // Independent answer: the line reaches z = c.z at parameter s.
            const float s = (c.a.z - c.z) / (c.a.z - c.b.z);
            const _POINT3 p = c.a + (c.b - c.a) * s;
            const _POINT3 diff = p - c.a;
            EXPECT_NEAR(d, std::sqrt(diff * diff), 1e-3f) << at;
            EXPECT_NEAR(rec.vPoint.x, p.x, 1e-3f) << at;
            EXPECT_NEAR(rec.vPoint.z, c.z, 1e-3f) << at;
            EXPECT_NEAR(std::fabs(rec.vNormal.z), 1.0f, 1e-5f) << at;
            EXPECT_EQ(rec.byClass, c.object == far ? (triangles ? 0x10 : 0x12) : (triangles ? 0x4 : 0x6)) << at;
            EXPECT_EQ(rec.iDetail[1] == 7 || rec.iDetail[0] == 7 ? 7 : -1, 7) << at;  // the attribute is reported
            // The nearest is the same object the checked plane belongs to.
            std::vector<ObjectPickResult> all;
            m_m.Pick(seg, c.flags | OBJECT_PICK_ALL, nullptr, &all, 0);
            ASSERT_FALSE(all.empty()) << at;
            bool found = false;
            for (const ObjectPickResult& r : all)
                found = found || (r.id[0] == c.object && std::fabs(r.value - d) < 1e-3f);
            EXPECT_TRUE(found) << at;
        }
        // Collecting every hit of the vertical ray finds both stacked objects.
        const _POINT3 down[2] = {{125, 115, 100}, {125, 115, 0}};
        std::vector<ObjectPickResult> all;
        EXPECT_NEAR(m_m.Pick(down, OBJECT_PICK_ALL, nullptr, &all, 0), 80.0f, 1e-3f);
        int seenLow = 0, seenHigh = 0;
        for (const ObjectPickResult& r : all) {
            seenLow += r.id[0] == low;
            seenHigh += r.id[0] == high;
        }
        EXPECT_EQ(seenLow, 1);
        EXPECT_EQ(seenHigh, 1);
        // A bit mark the objects lack admits none of them.
        EXPECT_EQ(m_m.Pick(down, 0, nullptr, nullptr, 0x4), -1.0f);
        // The queries retired their triangle marks: no triangle carries the next query's mark.
        for (int i = 0; i < m_m.GetObjectNum(); ++i) {
            const TTerrainObject* o = m_m.GetObject(i);
            EXPECT_EQ(o->TriMarks.empty(), !triangles && o->TriMarks.empty());
            for (const uint16_t mark : o->TriMarks)
                EXPECT_NE(mark, static_cast<uint16_t>(o->wTriMark + 1)) << i;
        }
        m_m.Release();
    }
}

// With the mask check, a collision-triangle hit the face's pick mask drops is no hit; the mesh
// path takes the object's pose along.
TEST_F(ObjectPickTest, PickMasksDropTriangleHits) {
    g_DeviceCaps.dwTerrainCaps = TC_OBJECT_FIXBLOCKOBB | TC_OBJECT_QUICKLYPICK;
    World(true);
    Mesh("masked", Flat(100, 100, 140, 140, 5));
    m_fake.models.maskedFaces["masked"] = {0, 1};
    const _POINT3 down[2] = {{105, 135, 100}, {105, 135, 0}};
    EXPECT_NEAR(m_m.Pick(down, 0, nullptr, nullptr, 0), 95.0f, 1e-3f);
    EXPECT_EQ(m_m.Pick(down, OBJECT_PICK_MASK, nullptr, nullptr, 0), -1.0f);
    // Only the face that is hit counts: with face 0 alone masked, a hit on face 1 stays.
    m_fake.models.maskedFaces["masked"] = {0};
    const _POINT3 other[2] = {{135, 105, 100}, {135, 105, 0}};
    const float a = m_m.Pick(down, OBJECT_PICK_MASK, nullptr, nullptr, 0);
    const float b = m_m.Pick(other, OBJECT_PICK_MASK, nullptr, nullptr, 0);
    EXPECT_TRUE((a < 0.0f) != (b < 0.0f)) << a << " " << b;
    m_m.Release();

    g_DeviceCaps.dwTerrainCaps = 0;
    World(true);
    Mesh("masked", Flat(100, 100, 140, 140, 5));
    m_fake.models.pickPoses.clear();
    EXPECT_NEAR(m_m.Pick(down, 0, nullptr, nullptr, 0), 95.0f, 1e-3f);
    ASSERT_EQ(m_fake.models.pickPoses.size(), 1u);
    EXPECT_EQ(m_fake.models.pickPoses[0], nullptr);  // no bone group: nothing lent
}

// The objects one pick leaves to the triangle search are its own: the next pick, which admits
// only the lower of two stacked objects, does not hit the upper one.
TEST_F(ObjectPickTest, ATriangleSearchTestsOnlyTheObjectsItsOwnPickAdmits) {
    g_DeviceCaps.dwTerrainCaps = TC_OBJECT_FIXBLOCKOBB | TC_OBJECT_QUICKLYPICK;
    World(true);
    const int low = Mesh("low", Flat(100, 100, 140, 140, 5));
    Mesh("high", Flat(110, 110, 130, 130, 20));
    TTerrainObject* lower = const_cast<TTerrainObject*>(m_m.GetObject(low));
    ASSERT_NE(lower, nullptr);
    lower->dwBitMark = 0x4;
    const _POINT3 down[2] = {{125, 115, 100}, {125, 115, 0}};
    EXPECT_NEAR(m_m.Pick(down, 0, nullptr, nullptr, 0), 80.0f, 1e-3f);
    TObjectPickRecord rec;
    EXPECT_NEAR(m_m.Pick(down, 0, &rec, nullptr, 0x4), 95.0f, 1e-3f);
    EXPECT_EQ(rec.iObject, low);
    m_m.Release();
}

// An emitter's box is its pick: a ray starting inside hits at distance 0; the nearest of two
// equally near hits is the first tested; nothing hits on an unloaded map.
TEST_F(ObjectPickTest, EmitterBoxesAndUnloadedMaps) {
    g_DeviceCaps.dwTerrainCaps = 0;
    World(true);
    TObjectAABB box;
    box.vMin = _POINT3(-5, -5, 0);
    box.vMax = _POINT3(5, 5, 10);
    D3DXMATRIX at;
    D3DXMatrixIdentity(&at);
    at._41 = at._42 = 300;
    const int fx = m_m.AddObject(L"f.ptl", "", &box, &at, -1, 3, -1);
    const _POINT3 inside[2] = {{300, 300, 5}, {400, 300, 5}};
    TObjectPickRecord rec;
    EXPECT_EQ(m_m.Pick(inside, 0, &rec, nullptr, 0), 0.0f);
    EXPECT_EQ(rec.byClass, 0x2);
    EXPECT_EQ(rec.iDetail[0], -1);
    const _POINT3 side[2] = {{250, 300, 5}, {400, 300, 5}};
    std::vector<ObjectPickResult> all;
    EXPECT_NEAR(m_m.Pick(side, OBJECT_PICK_ALL, &rec, &all, 0), 45.0f, 1e-3f);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id[0], fx);
    EXPECT_NEAR(rec.vNormal.x, -1.0f, 1e-5f);  // the face the ray entered
    m_m.SetSceneRange(0, 0);
    EXPECT_EQ(m_m.Pick(side, 0, &rec, nullptr, 0), -1.0f);
    EXPECT_EQ(m_m.GetHeight(300, 300, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

// Heights over stacked and overhanging objects, from the triangle grid and from the meshes.
TEST_F(ObjectPickTest, HeightsTakeTheHighestSurfaceTheFaceModeAccepts) {
    for (const bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "triangle grid" : "meshes");
        World(grid);
        Mesh("a", Flat(100, 100, 140, 140, 5));
        const int b = Mesh("b", Flat(110, 110, 130, 130, 20));
        const int roof = Mesh("roof", Flat(100, 100, 140, 140, 30, false));  // faces down
        Mesh("ghost", Flat(100, 100, 140, 140, 50), 3);                      // no collision flag
        const int edge = Mesh("edge", Flat(-10, -10, 20, 20, 7));            // reaches past the map's edge
        struct Case {
            float x, y;
            int mode;
            int found;
            float height;
            int object;
        };
        const Case cases[] = {
            {120, 120, 0, 1, 20, b},     // the higher of two stacked objects
            {105, 105, 0, 1, 5, -2},     // only the lower one there
            {120, 120, 1, 1, 30, roof},  // any face: the overhang counts
            {120, 120, 2, 1, 30, roof},  // down faces only
            {130, 130, 0, 1, 20, b},     // on the corner: inside
            {200, 200, 0, 0, 0, -1},     // nothing there
            {-5, 5, 0, 1, 7, edge},      // less than a cell below 0 reads the first cell
            {-17, 5, 0, 0, 0, -1},       // a cell or more below 0: outside the map
        };
        for (const Case& c : cases) {
            float h = 0;
            _POINT3 n;
            int object = -1;
            EXPECT_EQ(m_m.GetHeight(c.x, c.y, &h, &n, nullptr, nullptr, &object, nullptr, c.mode), c.found)
                << c.x << " mode " << c.mode;
            if (!c.found)
                continue;
            EXPECT_NEAR(h, c.height, 1e-4f) << c.x << " mode " << c.mode;
            if (c.object != -2) {
                EXPECT_EQ(object, c.object) << c.x << " mode " << c.mode;
            }
            EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5f);
        }
        m_m.Release();
    }
}

// Triangle and box queries against the collision triangles: the intersection lies on the object's
// plane, a triangle over four cells is reported once, and the marks are retired after every query.
TEST_F(ObjectPickTest, TriangleAndBoxQueriesReportEachTriangleOnce) {
    World(true);
    const int big = Mesh("big", Flat(8, 8, 24, 24, 10));  // spans cells (0..1, 0..1)
    const _POINT3 wall[3] = {{4, 16, 0}, {28, 16, 0}, {16, 16, 40}};
    std::vector<TrianglePickResult> out;
    for (int round = 0; round < 2; ++round) {
        out.clear();
        EXPECT_EQ(m_m.TrianglePick(wall, TERRAIN_OBJECT_FLAGS_COLLISION, &out), 1);
        ASSERT_EQ(out.size(), 2u) << "one crossing per object triangle, round " << round;
        for (const TrianglePickResult& r : out) {
            EXPECT_EQ(r.object, big);
            EXPECT_EQ(r.unused, 7);
            for (const _POINT3& p : r.segment) {
                EXPECT_NEAR(p.z, 10.0f, 1e-4f);
                EXPECT_NEAR(p.y, 16.0f, 1e-4f);
            }
        }
        EXPECT_EQ(m_m.TrianglePick(wall, TERRAIN_OBJECT_FLAGS_COLLISION, nullptr), 1);
    }
    const _POINT3 above[3] = {{4, 16, 11}, {28, 16, 11}, {16, 16, 40}};
    EXPECT_EQ(m_m.TrianglePick(above, TERRAIN_OBJECT_FLAGS_COLLISION, nullptr), 0);
    EXPECT_EQ(m_m.TrianglePick(wall, TERRAIN_OBJECT_FLAGS_PICK, nullptr), 1);  // collision objects always count

    // A box holding the whole square reports every edge of both triangles; a box beside it none.
    ShapeAABB whole(_POINT3(30, 30, 12), _POINT3(0, 0, 8));
    out.clear();
    EXPECT_EQ(m_m.AABBPick(whole, 0, &out), 1);
    EXPECT_EQ(out.size(), 6u);
    ShapeAABB beside(_POINT3(60, 60, 12), _POINT3(40, 40, 8));
    out.clear();
    EXPECT_EQ(m_m.AABBPick(beside, 0, &out), 0);
    EXPECT_EQ(m_m.AABBPick(beside, 0, nullptr), 0);
    // A box over a corner: the edges from the inside corner to where they leave the box.
    ShapeAABB corner(_POINT3(12, 12, 12), _POINT3(0, 0, 8));
    out.clear();
    EXPECT_EQ(m_m.AABBPick(corner, 0, nullptr), 1);
    EXPECT_EQ(m_m.AABBPick(corner, 0, &out), 1);
    bool edgeFromCorner = false;
    for (const TrianglePickResult& r : out)
        edgeFromCorner =
            edgeFromCorner || (r.segment[0].x == 8 && r.segment[0].y == 8 &&
                               (std::fabs(r.segment[1].x - 12) < 1e-4f || std::fabs(r.segment[1].y - 12) < 1e-4f));
    EXPECT_TRUE(edgeFromCorner);
}

TEST(FillPRTTexels, UnsetTexelsTakeTheirNeighboursMeans) {
    struct Case {
        int w, h;
        std::vector<float> in, out;
    };
    const float u = -2.0f;
    const Case cases[] = {
        // Only the centre unset, all neighbours (0.75, 1).
        {3,
         3,
         {.75f, 1, .75f, 1, .75f, 1, .75f, 1, u, 0, .75f, 1, .75f, 1, .75f, 1, .75f, 1},
         {.75f, 1, .75f, 1, .75f, 1, .75f, 1, -1.25f, 1, .75f, 1, .75f, 1, .75f, 1, .75f, 1}},
        {1, 1, {u, 5}, {-.5f, 0}},
        // A row: the ends see one neighbour each, absolute values are averaged.
        {3, 1, {u, 0, -1, 4, u, 0}, {-1.5f, 4, -1, 4, -1.5f, 4}},
        // A column of two unset texels: no set neighbour.
        {1, 2, {u, 1, u, 1}, {-.5f, 0, -.5f, 0}},
        // Mixed neighbours: (2, 2) and (-4, 0) give -(3 + 0.5) and 1.
        {2, 2, {2, 2, u, 0, -4, 0, u, 9}, {2, 2, -3.5f, 1, -4, 0, -3.5f, 1}},
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.in.size(), 99.0f);
        FillPRTTexels(c.in.data(), out.data(), c.w, c.h);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.w << "x" << c.h << " at " << i;
    }
}

}  // namespace
