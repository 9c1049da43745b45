// Heights, normals, picks, light levels and materials of the terrain object on generated flat,
// slope and sine maps, checked against values computed here from the generator's own heights.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "support/WideText.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;

namespace {

using testsupport::Wide;

using Shape = TerrainMapSpec::Heights;

class TerrainQueryTest : public terraintest::TerrainMapTest {
protected:
    // Generates a map of one shape in its own folder, loads it and streams the whole map round
    // its centre.
    void Open(Shape shape, const std::string& lighting = std::string()) {
        m_shape = m_spec;
        m_shape.heights = shape;
        const std::string dir = m_dir.path() + "/shape" + std::to_string(static_cast<int>(shape));
        std::string error;
        ASSERT_TRUE(GenerateTerrainMap(dir, m_shape, error)) << error;
        if (!lighting.empty()) {
            std::string table = terraintest::ReadBytes(dir + "/terrain.txt");
            table.replace(table.find("TerrainLightingFile = null"), 26, "TerrainLightingFile = Lighting.bin");
            m_dir.write("shape" + std::to_string(static_cast<int>(shape)) + "/terrain.txt", table);
            m_dir.write("shape" + std::to_string(static_cast<int>(shape)) + "/lighting.bin", lighting);
        }
        ASSERT_EQ(m_terrain.Load(Wide(dir + "/terrain.txt").c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1);
        ASSERT_EQ(m_terrain.SetRange(1000, 0), 1);
        ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0));
    }
    // The stored height of vertex (x, y): tenths, truncated.
    float Sample(int x, int y) const { return static_cast<int>(GeneratedHeight(m_shape, x, y) * 10.0f) / 10.0f; }
    float Bilinear(float wx, float wy) const {
        const float vx = wx / 2, vy = wy / 2;
        const int i = static_cast<int>(std::floor(vx)), j = static_cast<int>(std::floor(vy));
        const float fx = vx - i, fy = vy - j;
        return (1 - fx) * (1 - fy) * Sample(i, j) + fx * (1 - fy) * Sample(i + 1, j) +
               (1 - fx) * fy * Sample(i, j + 1) + fx * fy * Sample(i + 1, j + 1);
    }
    // The ground of the grid triangles: cells split along (i, j)-(i+1, j+1) when i and j have the
    // same parity, else along (i, j+1)-(i+1, j).
    float GridHeight(float wx, float wy) const {
        const float vx = wx / 2, vy = wy / 2;
        const int i = static_cast<int>(std::floor(vx)), j = static_cast<int>(std::floor(vy));
        const float u = vx - i, v = vy - j;
        const float h00 = Sample(i, j), h10 = Sample(i + 1, j), h01 = Sample(i, j + 1), h11 = Sample(i + 1, j + 1);
        if (((i + j) & 1) == 0)
            return v >= u ? h00 + u * (h11 - h01) + v * (h01 - h00) : h00 + u * (h10 - h00) + v * (h11 - h10);
        return u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                          : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
    }

    TerrainMapSpec m_shape;
    CTerrain m_terrain;
};

const float kPoints[][2] = {{10.0f, 10.0f}, {17.3f, 40.9f},   {50.5f, 12.25f}, {64.0f, 64.0f},
                            {99.9f, 3.1f},  {120.2f, 121.7f}, {33.0f, 87.5f},  {2.0f, 126.0f}};

TEST_F(TerrainQueryTest, HeightsAgreeWithTheGeneratorOnEveryShape) {
    for (Shape shape : {Shape::Flat, Shape::Slope, Shape::Sine}) {
        m_terrain.Release();
        Open(shape);
        for (const auto& p : kPoints) {
            EXPECT_NEAR(m_terrain.GetTerrainHeight(p[0], p[1]), Bilinear(p[0], p[1]), 1e-4f)
                << int(shape) << " at " << p[0] << "," << p[1];
        }
        // On a vertex: that vertex's height.
        EXPECT_FLOAT_EQ(m_terrain.GetTerrainHeight(24.0f, 30.0f), Sample(12, 15));
    }
    // The slope is a plane: 5 + 0.5 (x - 21) + 0.25 y in vertex units, within the stored tenths.
    m_terrain.Release();
    Open(Shape::Slope);
    for (const auto& p : kPoints)
        EXPECT_NEAR(m_terrain.GetTerrainHeight(p[0], p[1]), 5.0f + 0.5f * (p[0] / 2 - 21) + 0.25f * p[1] / 2, 0.1f);
    TerrainPickResult r;
    std::vector<ObjectPickResult> list;
    EXPECT_NEAR(m_terrain.GetHeight(30.0f, 40.0f, &r, &list, 0), Bilinear(30.0f, 40.0f), 1e-4f);
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id[0], -1);
}

// A place far past the ground, at infinity or no number samples nothing, as a place just off the map does:
// its vertex (its block, its cell of objects) is not made an int it does not fit, which the sanitizers
// stop at.
TEST_F(TerrainQueryTest, PlacesFarPastTheGroundSampleNothing) {
    Open(Shape::Slope);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const _POINT3 off = m_terrain.GetTerrainNormal(-500.0f, 10.0f);
    ASSERT_EQ(m_terrain.GetTerrainHeight(-500.0f, 10.0f), 0.0f);
    for (const float far : {1e10f, -1e10f, 4.3e9f, inf, -inf, nan}) {
        for (const auto& place : {std::make_pair(far, 10.0f), std::make_pair(10.0f, far)}) {
            EXPECT_EQ(m_terrain.GetTerrainHeight(place.first, place.second), 0.0f) << far;
            const _POINT3 n = m_terrain.GetTerrainNormal(place.first, place.second);
            EXPECT_TRUE(n.x == off.x && n.y == off.y && n.z == off.z) << far;
            // The picks through the objects and the material edits likewise find nothing there.
            TerrainPickResult r;
            std::vector<ObjectPickResult> list;
            m_terrain.GetHeight(place.first, place.second, &r, &list, 0);
            m_terrain.GetNormal(place.first, place.second, &list, 0);
            EXPECT_EQ(m_terrain.RemoveTexLayer(place.first, place.second, 0), 0) << far;
            EXPECT_EQ(m_terrain.GetShadowBlockTex(place.first, place.second, 0), -1) << far;
        }
    }
}

TEST_F(TerrainQueryTest, NormalsAgreeWithTheSurfaceGradient) {
    Open(Shape::Slope);
    // dz/dx = 0.5 / 2 and dz/dy = 0.25 / 2 per world unit.
    const float len = std::sqrt(0.25f * 0.25f + 0.125f * 0.125f + 1.0f);
    for (const auto& p : kPoints) {
        if (p[0] < 4.0f || p[1] < 4.0f || p[0] > 124.0f || p[1] > 124.0f)
            continue;
        const _POINT3 n = m_terrain.GetTerrainNormal(p[0], p[1]);
        EXPECT_NEAR(n.x, -0.25f / len, 0.01f);
        EXPECT_NEAR(n.y, -0.125f / len, 0.01f);
        EXPECT_NEAR(n.z, 1.0f / len, 0.01f);
    }
    m_terrain.Release();
    Open(Shape::Sine);
    // Height 12 + 4 sin(0.4 x) cos(0.3 y) in vertex units, at vertices.
    for (int x = 3; x < 60; x += 7) {
        for (int y = 5; y < 60; y += 9) {
            const float dx = 4 * 0.4f * std::cos(0.4f * x) * std::cos(0.3f * y) / 2;
            const float dy = -4 * 0.3f * std::sin(0.4f * x) * std::sin(0.3f * y) / 2;
            const float l = std::sqrt(dx * dx + dy * dy + 1);
            const _POINT3 n = m_terrain.GetNormal(x * 2.0f, y * 2.0f, nullptr, 0);
            EXPECT_NEAR(n.x, -dx / l, 0.05f) << x << "," << y;
            EXPECT_NEAR(n.y, -dy / l, 0.05f) << x << "," << y;
            EXPECT_NEAR(n.z, 1 / l, 0.05f) << x << "," << y;
        }
    }
}

TEST_F(TerrainQueryTest, RaysHitTheGridTrianglesFirst) {
    for (Shape shape : {Shape::Flat, Shape::Slope, Shape::Sine}) {
        m_terrain.Release();
        Open(shape);
        // Straight down: the height under the start.
        _POINT3 down[2] = {_POINT3(41.3f, 77.7f, 200.0f), _POINT3(41.3f, 77.7f, 150.0f)};
        TerrainPickResult r;
        ASSERT_TRUE(m_terrain.Pick(down, TERRAIN_PICK_TERRAIN, &r, nullptr, 0));
        EXPECT_NEAR(r.point.z, m_terrain.GetTerrainHeight(41.3f, 77.7f), 1e-4f);
        EXPECT_EQ(r.code, 1);
        // Oblique rays in several directions: the hit lies on the ray and on the grid triangles,
        // and the ray is above the ground before it.
        const float dirs[][3] = {{1.0f, 0.7f, -0.9f}, {-0.6f, 0.3f, -0.5f}, {0.2f, -1.0f, -0.7f},
                                 {1.0f, 0.0f, -1.2f}, {0.0f, 1.0f, -1.2f},  {-1.0f, -1.0f, -1.0f}};
        for (const auto& d : dirs) {
            const _POINT3 o(64.0f, 64.0f, 40.0f);
            _POINT3 ray[2] = {o, _POINT3(o.x + d[0], o.y + d[1], o.z + d[2])};
            std::vector<ObjectPickResult> list;
            ASSERT_TRUE(m_terrain.Pick(ray, TERRAIN_PICK_TERRAIN, &r, &list, 0))
                << int(shape) << " " << d[0] << "," << d[1];
            const float t = (r.point.x - o.x) != 0.0f ? (r.point.x - o.x) / d[0] : (r.point.y - o.y) / d[1];
            EXPECT_NEAR(r.point.z, o.z + t * d[2], 1e-2f);
            EXPECT_NEAR(r.point.z, GridHeight(r.point.x, r.point.y), 1e-2f) << int(shape);
            for (float s = 0.0f; s < t - 0.05f; s += 0.05f)
                ASSERT_GT(o.z + s * d[2], GridHeight(o.x + s * d[0], o.y + s * d[1]) - 1e-3f) << "missed at " << s;
            ASSERT_EQ(list.size(), 1u);
            EXPECT_NEAR(list[0].value, std::sqrt(t * t * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2])), 1e-2f);
        }
        // With bit 31 the segment ends above the ground: no hit; without it the ground beyond counts.
        _POINT3 shortRay[2] = {_POINT3(64.0f, 64.0f, 40.0f), _POINT3(65.0f, 64.5f, 39.0f)};
        EXPECT_FALSE(m_terrain.Pick(shortRay, TERRAIN_PICK_TERRAIN | TERRAIN_PICK_SEGMENT, &r, nullptr, 0));
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(m_terrain.Pick(shortRay, TERRAIN_PICK_TERRAIN, &r, nullptr, 0));
        // Looking up from below the ground with the front faces only: nothing.
        _POINT3 up[2] = {_POINT3(30.0f, 30.0f, -50.0f), _POINT3(31.0f, 30.0f, -40.0f)};
        EXPECT_FALSE(m_terrain.Pick(up, TERRAIN_PICK_TERRAIN, &r, nullptr, 0));
        EXPECT_TRUE(m_terrain.Pick(up, TERRAIN_PICK_TERRAIN | TERRAIN_PICK_FACE_BOTH, &r, nullptr, 0));
        EXPECT_FALSE(m_terrain.Pick(down, 0, &r, nullptr, 0));  // no terrain bit
    }
    // Every hit along a ray through the sine hills, in order.
    _POINT3 skim[2] = {_POINT3(0.5f, 60.0f, 12.0f), _POINT3(1.5f, 60.0f, 12.0f)};
    std::vector<ObjectPickResult> all;
    TerrainPickResult r;
    ASSERT_TRUE(
        m_terrain.Pick(skim, TERRAIN_PICK_TERRAIN | TERRAIN_PICK_ALL_HITS | TERRAIN_PICK_FACE_BOTH, &r, &all, 0));
    EXPECT_GT(all.size(), 2u);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i].value, all[i - 1].value);
    EXPECT_FLOAT_EQ(r.point.x, all[0].point.x);
}

TEST_F(TerrainQueryTest, TrianglesAndBoxesFindTheCellsTheyCross) {
    Open(Shape::Flat);  // ground at 5
    const _POINT3 wall[3] = {_POINT3(20.0f, 21.0f, 0.0f), _POINT3(30.0f, 21.0f, 0.0f), _POINT3(25.0f, 21.0f, 20.0f)};
    EXPECT_TRUE(m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN));
    std::vector<TrianglePickResult> list;
    ASSERT_TRUE(m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN, &list));
    for (const TrianglePickResult& t : list) {
        EXPECT_EQ(t.object, -1);
        EXPECT_NEAR(t.segment[0].z, 5.0f, 1e-4f);
        EXPECT_NEAR(t.segment[1].z, 5.0f, 1e-4f);
        EXPECT_NEAR(t.normal.z, 1.0f, 1e-5f);
        const int cell = t.triangle / 2;  // grid space: row 10, columns 10..14
        EXPECT_EQ(cell / 64, 10);
        EXPECT_GE(cell % 64, 10);
        EXPECT_LE(cell % 64, 14);
    }
    const _POINT3 high[3] = {_POINT3(20.0f, 21.0f, 10.0f), _POINT3(30.0f, 21.0f, 10.0f), _POINT3(25.0f, 21.0f, 20.0f)};
    EXPECT_FALSE(m_terrain.TrianglePick(high, TERRAIN_PICK_TERRAIN));
    list.clear();
    EXPECT_FALSE(m_terrain.TrianglePick(high, TERRAIN_PICK_TERRAIN, &list));

    // A box round the ground over cells 10..11 x 10..11: every cell triangle inside it is listed.
    BOUNDINGBOX box{_POINT3(20.5f, 20.5f, 0.0f), _POINT3(23.5f, 23.5f, 10.0f)};
    EXPECT_TRUE(m_terrain.AABBPick(&box, TERRAIN_PICK_TERRAIN));
    list.clear();
    ASSERT_TRUE(m_terrain.AABBPick(&box, TERRAIN_PICK_TERRAIN, &list));
    std::set<int> triangles;
    for (const TrianglePickResult& t : list) {
        triangles.insert(t.triangle);
        for (const _POINT3& p : t.segment) {
            EXPECT_NEAR(p.z, 5.0f, 1e-4f);
            EXPECT_GE(p.x, 10.25f - 1e-4f);
            EXPECT_LE(p.x, 11.75f + 1e-4f);
        }
    }
    EXPECT_EQ(triangles.size(), 8u);  // 2 x 2 cells, two triangles each
    BOUNDINGBOX above{_POINT3(20.5f, 20.5f, 6.0f), _POINT3(23.5f, 23.5f, 10.0f)};
    list.clear();
    EXPECT_FALSE(m_terrain.AABBPick(&above, TERRAIN_PICK_TERRAIN, &list));
    EXPECT_TRUE(list.empty());
}

// Triangles and boxes of any size visit only the store's cells: a wall as wide as the integers
// reach, or wider, or reaching to infinity, finds the ground of the store's row as a wall of the
// store's width does (and returns at once). So does a ray from far outside: it starts off the
// store and finds nothing.
TEST_F(TerrainQueryTest, PicksOfAnySizeVisitOnlyTheStore) {
    Open(Shape::Flat);  // ground at 5; the store holds the whole map, cells 0..63
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::set<int> row10 = [] {
        std::set<int> ids;
        for (int col = 0; col < 64; ++col)
            ids.insert(col + 64 * 10);
        return ids;
    }();
    const struct {
        const char* what;
        float left, right;  // the wall's lower corners, world x, at y 21 and z 0; its top at (64, 21, 20)
        bool crosses;       // whether it crosses the ground of every cell of row 10
    } walls[] = {
        {"a little wider than the store", -30.0f, 160.0f, true},
        {"2e9 units", -1e9f, 1e9f, true},
        {"past the integers", -1e11f, 1e11f, true},
        {"to the largest float", -3.4e38f, 3.4e38f, true},
        {"a corner at infinity", -inf, 129.0f, false},
        {"a corner that is no number", nan, 129.0f, false},
    };
    for (const auto& w : walls) {
        SCOPED_TRACE(w.what);
        const _POINT3 wall[3] = {_POINT3(w.left, 21.0f, 0.0f), _POINT3(w.right, 21.0f, 0.0f),
                                 _POINT3(64.0f, 21.0f, 20.0f)};
        std::vector<TrianglePickResult> list;
        const bool picked = m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN, &list);
        std::set<int> cells;
        for (const TrianglePickResult& t : list)
            cells.insert(t.triangle / 2);
        if (w.crosses) {
            EXPECT_TRUE(picked);
            EXPECT_TRUE(m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN));
            EXPECT_EQ(cells, row10);
        } else {
            // Whatever the corner makes of the triangle test, nothing outside the store is met.
            for (const int cell : cells)
                EXPECT_EQ(cell / 64, 10) << cell;
        }
    }

    // A slab round the ground over rows 10 and 11, as wide as above: both rows' triangles, whole.
    for (const float half : {70.0f, 1e9f, 1e11f, inf}) {
        SCOPED_TRACE(half);
        BOUNDINGBOX box{_POINT3(64.0f - half, 20.5f, 0.0f), _POINT3(64.0f + half, 23.5f, 10.0f)};
        std::vector<TrianglePickResult> list;
        const bool picked = m_terrain.AABBPick(&box, TERRAIN_PICK_TERRAIN, &list);
        std::set<int> triangles;
        for (const TrianglePickResult& t : list) {
            triangles.insert(t.triangle);
            EXPECT_TRUE(t.triangle / 128 == 10 || t.triangle / 128 == 11) << t.triangle;
        }
        if (half != inf) {
            EXPECT_TRUE(picked);
            EXPECT_EQ(triangles.size(), 2u * 2u * 64u);
        }
    }

    // Rays from far off the store, or from infinity, towards the ground: the walk starts outside.
    for (const float far : {-1e11f, -inf, nan}) {
        SCOPED_TRACE(far);
        const _POINT3 ray[2] = {_POINT3(far, 21.0f, 10.0f), _POINT3(25.0f, 21.0f, 0.0f)};
        EXPECT_FALSE(m_terrain.Pick(ray, TERRAIN_PICK_TERRAIN, nullptr, nullptr, 0));
    }
}

// A store smaller than the map: its last column and row are the last a pick meets, though the map's
// heights go on past them. Triangles and boxes across its right or top edge find the store's cells up to
// the edge, a ray leaving the store stops at its edge, and one starting past it finds nothing.
TEST_F(TerrainQueryTest, PicksAtTheStoresRightAndTopEdgesMeetOnlyItsCells) {
    Open(Shape::Flat);  // ground at 5
    // 16 units of range round (64, 64): the store is world 32..112 each way, cells 16..55 of the map's 63.
    ASSERT_EQ(m_terrain.SetRange(16, 0), 1);
    m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0, nullptr, true);
    const RECT store = m_terrain.GetVisualBlockRect();
    ASSERT_EQ(store.right, 112);
    ASSERT_EQ(store.top, 112);
    ASSERT_NEAR(m_terrain.GetTerrainHeight(113.0f, 113.0f), 5.0f, 1e-4f);  // ground past the store

    // Walls standing on the ground of row 20 from x 95.5 on (column 47), and of column 20 from y 95.5 on (row
    // 47), to 128.5: cells 47 to 55 of each are the store's.
    const struct {
        const char* what;
        _POINT3 wall[3];
        bool alongRow;
    } walls[] = {
        {"across the right edge", {{90.0f, 41.0f, 0.0f}, {134.0f, 41.0f, 0.0f}, {112.0f, 41.0f, 20.0f}}, true},
        {"across the top edge", {{41.0f, 90.0f, 0.0f}, {41.0f, 134.0f, 0.0f}, {41.0f, 112.0f, 20.0f}}, false},
    };
    for (const auto& w : walls) {
        SCOPED_TRACE(w.what);
        std::vector<TrianglePickResult> list;
        ASSERT_TRUE(m_terrain.TrianglePick(w.wall, TERRAIN_PICK_TERRAIN, &list));
        std::set<std::pair<int, int>> cells;  // column, row
        for (const TrianglePickResult& t : list)
            cells.insert({t.triangle / 2 % 64, t.triangle / 2 / 64});
        std::set<std::pair<int, int>> expected;
        for (int k = 47; k <= 55; ++k)
            expected.insert(w.alongRow ? std::make_pair(k, 20) : std::make_pair(20, k));
        EXPECT_EQ(cells, expected);
    }
    // A box round the ground over the store's top right corner and past it: the corner's 2 x 2 cells.
    BOUNDINGBOX box{_POINT3(108.5f, 108.5f, 0.0f), _POINT3(118.5f, 118.5f, 10.0f)};
    std::vector<TrianglePickResult> list;
    ASSERT_TRUE(m_terrain.AABBPick(&box, TERRAIN_PICK_TERRAIN, &list));
    std::set<int> triangles;
    for (const TrianglePickResult& t : list)
        triangles.insert(t.triangle);
    EXPECT_EQ(triangles,
              (std::set<int>{2 * (54 * 64 + 54), 2 * (54 * 64 + 54) + 1, 2 * (54 * 64 + 55), 2 * (54 * 64 + 55) + 1,
                             2 * (55 * 64 + 54), 2 * (55 * 64 + 54) + 1, 2 * (55 * 64 + 55), 2 * (55 * 64 + 55) + 1}));

    // Rays sinking to the ground 2.4 units along: from the store's last cell out past its edge (the ground
    // there lies in the first cell past it) or back into it, and from that first cell past it into the store.
    const struct {
        const char* what;
        _POINT3 from, step;
        bool hits;
    } rays[] = {
        {"out of the right edge", {111.0f, 41.0f, 6.2f}, {1.0f, 0.0f, -0.5f}, false},
        {"out of the top edge", {41.0f, 111.0f, 6.2f}, {0.0f, 1.0f, -0.5f}, false},
        {"back from the right edge", {111.0f, 41.0f, 6.2f}, {-1.0f, 0.0f, -0.5f}, true},
        {"in from past the right edge", {113.0f, 41.0f, 6.2f}, {-1.0f, 0.0f, -0.5f}, false},
        {"in from past the top edge", {41.0f, 113.0f, 6.2f}, {0.0f, -1.0f, -0.5f}, false},
    };
    for (const auto& r : rays) {
        SCOPED_TRACE(r.what);
        const _POINT3 ray[2] = {r.from, _POINT3(r.from.x + r.step.x, r.from.y + r.step.y, r.from.z + r.step.z)};
        TerrainPickResult result;
        EXPECT_EQ(m_terrain.Pick(ray, TERRAIN_PICK_TERRAIN, &result, nullptr, 0), r.hits);
        if (r.hits) {
            EXPECT_NEAR(result.point.x, 108.6f, 1e-3f);
        }
    }
}

TEST_F(TerrainQueryTest, VertexLightAndMaterials) {
    Open(Shape::Sine);
    // The generator's vertex colour: 0xFF808080 + ((x + y) & 63).
    const auto colour = [](int x, int y) { return 0xFF808080u + static_cast<uint32_t>((x + y) & 0x3F); };
    EXPECT_EQ(m_terrain.GetLighting(20.0f, 30.0f, 0.0f, false), colour(10, 15));
    // Half way between (10, 15) and (11, 15): byte 0 interpolated, truncated.
    EXPECT_EQ(m_terrain.GetLighting(21.0f, 30.0f, 0.0f, false) & 0xFF, (0x80u + 25 + 0x80u + 26) / 2);
    // Material cells are blocks here (8 vertices): cell (ca, cb) has 1 + (ca + 2 cb) % 4 layers with
    // texture ids (ca + cb + i) % 5.
    for (const auto& p : kPoints) {
        const int ca = static_cast<int>(p[0] / 16), cb = static_cast<int>(p[1] / 16);
        const int layers = 1 + (ca + 2 * cb) % 4;
        EXPECT_EQ(m_terrain.GetBlockTexNum(p[0], p[1]), layers) << p[0] << "," << p[1];
        for (int i = 0; i < layers; ++i)
            EXPECT_EQ(m_terrain.GetBlockTexID(p[0], p[1], i), (ca + cb + i) % 5);
        EXPECT_EQ(m_terrain.GetBlockTexID(p[0], p[1], layers), -1);
    }
    EXPECT_EQ(m_terrain.GetBlockTexNum(-500.0f, 10.0f), -1);
    const std::vector<int> used = m_terrain.GetUseMaterialList();
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(m_terrain.GetUseGrassList().empty());
}

TEST_F(TerrainQueryTest, LightingGridLayers) {
    TerrainLightingGrid grid;
    grid.size = 4;
    grid.cells.assign(16, {{0.0f, 100, 50}, {10.0f, 200, 150}});
    const std::vector<uint8_t> bytes = WriteTerrainLighting(grid);
    Open(Shape::Flat, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(m_terrain.GetLightingSize(), 4) << m_terrain.GetLastError();
    EXPECT_EQ(m_terrain.GetLighting(1.5f, 1.5f, 5.0f, false), 150u | (100u << 8));
    EXPECT_EQ(m_terrain.GetLighting(1.5f, 1.5f, -5.0f, false), 100u | (50u << 8));   // below the first layer
    EXPECT_EQ(m_terrain.GetLighting(1.5f, 1.5f, 50.0f, false), 200u | (150u << 8));  // above the last
    EXPECT_EQ(m_terrain.GetLighting(4.0f, 1.0f, 5.0f, false), 0u);                   // outside the grid
    // Cells beyond the grid read 255: half way into the last column mixes both.
    EXPECT_EQ(m_terrain.GetLighting(3.5f, 1.0f, 5.0f, false) & 0xFF, (150u + 255u) / 2);
    // Vertex light only: the vertex colour.
    EXPECT_EQ(m_terrain.GetLighting(20.0f, 30.0f, 0.0f, true), 0xFF808080u + 25u);
}

TEST_F(TerrainQueryTest, MalformedLightingFileIsRefused) {
    TerrainLightingGrid grid;
    grid.size = 2;
    grid.cells.assign(4, {{0.0f, 1, 2}});
    std::vector<uint8_t> bytes = WriteTerrainLighting(grid);
    bytes[0] = 200;  // 200 x 200 cells do not fit the file
    Open(Shape::Flat, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(m_terrain.GetLightingSize(), 0);
    EXPECT_NE(m_terrain.GetLastError().find("lighting"), std::string::npos) << m_terrain.GetLastError();

    const auto parse = [](std::vector<uint8_t> b) {
        TerrainLightingGrid g;
        std::string e;
        return ParseTerrainLighting(b.data(), b.size(), g, e);
    };
    std::vector<uint8_t> good = WriteTerrainLighting(grid);
    EXPECT_TRUE(parse(good));
    std::vector<uint8_t> count = good;
    count[4] = 0xFF;  // the first cell's layer count beyond the file
    EXPECT_FALSE(parse(count));
    std::vector<uint8_t> tail = good;
    tail.push_back(0);
    EXPECT_FALSE(parse(tail));
    std::vector<uint8_t> negative = good;
    negative[3] = 0x80;
    EXPECT_FALSE(parse(negative));
    EXPECT_FALSE(parse({}));
}

// A map that lost tile files (a partly patched bundle): the tiles before the first missing one of
// a kind stream as usual, the missing one and those after it are left out, and a line names the
// missing file of each kind.
TEST_F(TerrainQueryTest, AMapMissingATileStreamsTheOthersAndSaysWhichIsMissing) {
    m_shape = m_spec;
    m_shape.heights = Shape::Slope;
    const std::string dir = m_dir.path() + "/partial";
    std::string error;
    ASSERT_TRUE(GenerateTerrainMap(dir, m_shape, error)) << error;
    ASSERT_TRUE(std::filesystem::remove(dir + "/heights/h_1_1.hmap"));  // the last of four
    ASSERT_TRUE(std::filesystem::remove(dir + "/masks/m_0_1.tmat"));    // the second: 2 and 3 unopened
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_terrain.Load(Wide(dir + "/terrain.txt").c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The terrain's paths are lower-cased, the temporary folder's name too.
    EXPECT_NE(printed.find("Terrain heights: cannot open tile file /"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/partial/heights/h_1_1.hmap"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Terrain materials: cannot open tile file /"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/partial/masks/m_0_1.tmat"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("m_1_0"), std::string::npos) << "files after the missing one are not tried";
    EXPECT_NE(m_terrain.GetLastError().find("h_1_1.hmap"), std::string::npos) << m_terrain.GetLastError();
    ASSERT_EQ(m_terrain.SetRange(1000, 0), 1);
    ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0));
    // The three height tiles that opened give the ground; the missing tile's quarter stays flat.
    for (const auto& p : {std::make_pair(10.0f, 10.0f), {100.0f, 20.0f}, {20.0f, 100.0f}, {60.0f, 60.0f}})
        EXPECT_NEAR(m_terrain.GetTerrainHeight(p.first, p.second), GridHeight(p.first, p.second), 0.01f)
            << p.first << "," << p.second;
    EXPECT_NEAR(m_terrain.GetTerrainHeight(100.0f, 100.0f), 0.0f, 0.01f);
    EXPECT_GT(std::fabs(GridHeight(100.0f, 100.0f)), 1.0f) << "the slope is not flat there";
}

}  // namespace
