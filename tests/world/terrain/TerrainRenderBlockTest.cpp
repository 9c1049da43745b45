// The grid of a terrain render block: vertex and triangle counts per level, index lists, heights,
// normals and colours from the records, and edges stitched against a coarser neighbour.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "world/terrain/TerrainRenderBlock.h"

namespace {

using namespace D3D_Engine;

TEST(TerrainRenderBlock, LevelsLayOutTheirGrids) {
    struct Case {
        int level, spacing, vertices, triangles;
    };
    // A block of 8 vertex units: d = 8, 4, 4, 2 cells a side.
    const Case cases[] = {{0, 1, 81, 128}, {1, 2, 25 + 16, 64}, {2, 2, 25, 32}, {3, 4, 9 + 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        TerrainGridLayout layout;
        ASSERT_TRUE(layout.Set(8, c.level));
        EXPECT_EQ(layout.spacing, c.spacing);
        EXPECT_EQ(layout.vertexCount, c.vertices);
        EXPECT_EQ(layout.triangleCount, c.triangles);
        std::vector<uint16_t> indices;
        layout.Indices(indices);
        ASSERT_EQ(indices.size(), static_cast<size_t>(c.triangles) * 3);
        std::vector<TerrainVertex> v;
        layout.Template(2.0f, v);
        ASSERT_EQ(v.size(), static_cast<size_t>(c.vertices));
        // Every triangle is real, faces up (clockwise seen from above, as the fans run) and all
        // vertices are used; the triangles cover the block's 16 x 16 world units exactly.
        std::set<uint16_t> used;
        float area = 0.0f;
        for (size_t t = 0; t < indices.size(); t += 3) {
            const TerrainVertex &a = v[indices[t]], &b = v[indices[t + 1]], &d = v[indices[t + 2]];
            const float cross = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
            EXPECT_LT(cross, 0.0f) << "triangle " << t / 3;
            area += -cross / 2.0f;
            used.insert(indices[t]);
            used.insert(indices[t + 1]);
            used.insert(indices[t + 2]);
        }
        EXPECT_EQ(used.size(), v.size());
        EXPECT_FLOAT_EQ(area, 256.0f);
    }
    TerrainGridLayout layout;
    EXPECT_FALSE(layout.Set(0, 0));
    EXPECT_FALSE(layout.Set(8, 7)) << "spacing 16 leaves no cell";
    EXPECT_FALSE(layout.Set(256, 0)) << "257 x 257 vertices do not fit 16-bit indices";
}

// Records of a 9 x 9 block: height row^2 + col^2 (stored in tenths), normals and colours by place.
std::vector<TerrainHeightData> Records() {
    std::vector<TerrainHeightData> r(81);
    for (int row = 0; row <= 8; ++row) {
        for (int col = 0; col <= 8; ++col) {
            TerrainHeightData& d = r[static_cast<size_t>(row) * 9 + col];
            d.height = static_cast<int16_t>(10 * (row * row + col * col));
            d.normalX = static_cast<uint8_t>(20 * col);
            d.normalY = static_cast<uint8_t>(20 * row);
            d.colour = 0xFF000000u | static_cast<uint32_t>(10 * row) << 8 | static_cast<uint32_t>(10 * col);
        }
    }
    return r;
}

TEST(TerrainRenderBlock, FillReadsRecordsAndStitchesCoarserEdges) {
    const std::vector<TerrainHeightData> records = Records();
    TerrainGridLayout layout;
    ASSERT_TRUE(layout.Set(8, 0));
    std::vector<TerrainVertex> plain, stitched;
    float lo = 0, hi = 0;
    layout.Fill(2.0f, records.data(), 9, 0, true, plain, lo, hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 128.0f);
    const TerrainVertex& v = plain[3 * 9 + 5];  // row 3, column 5
    EXPECT_FLOAT_EQ(v.x, 10.0f);
    EXPECT_FLOAT_EQ(v.y, 6.0f);
    EXPECT_FLOAT_EQ(v.z, 34.0f);
    EXPECT_FLOAT_EQ(v.nx, 100 / 255.0f * 2 - 1);
    EXPECT_EQ(v.colour, 0xFF000000u | 30u << 8 | 50u);
    // Without shaders the second colour byte stands for the light in all four bytes.
    std::vector<TerrainVertex> grey;
    layout.Fill(2.0f, records.data(), 9, 0, false, grey, lo, hi);
    EXPECT_EQ(grey[3 * 9 + 5].colour, 0x1E1E1E1Eu);

    layout.Fill(2.0f, records.data(), 9, TERRAIN_EDGE_LEFT | TERRAIN_EDGE_TOP, true, stitched, lo, hi);
    for (int row = 1; row < 8; row += 2) {
        // The vertex the coarser neighbour lacks repeats the one before it along column 0.
        const TerrainVertex &s = stitched[static_cast<size_t>(row) * 9], &before = stitched[(row - 1) * 9];
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "row " << row;
        EXPECT_FLOAT_EQ(before.z, plain[(row - 1) * 9].z);
    }
    for (int col = 1; col < 8; col += 2)
        EXPECT_EQ(std::memcmp(&stitched[8 * 9 + col], &stitched[8 * 9 + col - 1], sizeof(TerrainVertex)), 0)
            << "col " << col;
    // Vertices away from the stitched edges are untouched.
    EXPECT_FLOAT_EQ(stitched[3 * 9 + 5].z, plain[3 * 9 + 5].z);
    EXPECT_FLOAT_EQ(stitched[9 + 8].z, plain[9 + 8].z) << "the right edge was not asked for";

    // An odd level's centres take the record in the middle of their cell.
    ASSERT_TRUE(layout.Set(8, 1));
    std::vector<TerrainVertex> odd;
    layout.Fill(2.0f, records.data(), 9, 0, true, odd, lo, hi);
    const TerrainVertex& centre = odd[5];  // row 0 of centres, column 0: record (1, 1)
    EXPECT_FLOAT_EQ(centre.x, 2.0f);
    EXPECT_FLOAT_EQ(centre.z, 2.0f);
}

// Stitched against a coarser neighbour on any set of sides, at every level, the grid still
// covers its block exactly with triangles that face up, and along a stitched side its outline is
// made of the neighbour's edges only (two spacings long): no vertex of the side lies inside a
// neighbour's edge, so the two blocks share their edges and nothing shows between them.
TEST(TerrainRenderBlock, StitchedSidesMatchTheCoarserNeighbourEdgeForEdge) {
    const std::vector<TerrainHeightData> records = Records();
    for (int level = 0; level <= 4; ++level) {
        TerrainGridLayout layout;
        ASSERT_TRUE(layout.Set(8, level));
        std::vector<uint16_t> indices;
        layout.Indices(indices);
        for (int edges = 0; edges < 16; ++edges) {
            SCOPED_TRACE("level " + std::to_string(level) + ", edges " + std::to_string(edges));
            std::vector<TerrainVertex> v;
            float lo = 0, hi = 0;
            layout.Fill(2.0f, records.data(), 9, edges, true, v, lo, hi);
            float area = 0.0f;
            // Directed edges of the triangles (x, y pairs); an outline edge has no reverse twin.
            std::map<std::array<float, 4>, int> directed;
            for (size_t t = 0; t < indices.size(); t += 3) {
                const TerrainVertex* p[3] = {&v[indices[t]], &v[indices[t + 1]], &v[indices[t + 2]]};
                const float cross =
                    (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[1]->y - p[0]->y) * (p[2]->x - p[0]->x);
                EXPECT_LE(cross, 0.0f) << "triangle " << t / 3 << " turned over";
                if (cross == 0.0f)
                    continue;
                area += -cross / 2.0f;
                for (int e = 0; e < 3; ++e)
                    ++directed[{p[e]->x, p[e]->y, p[(e + 1) % 3]->x, p[(e + 1) % 3]->y}];
            }
            EXPECT_FLOAT_EQ(area, 256.0f);
            const float fine = 2.0f * layout.spacing;
            for (const auto& [e, count] : directed) {
                if (directed.count({e[2], e[3], e[0], e[1]}))
                    continue;  // inside
                const bool left = e[0] == 0 && e[2] == 0, right = e[0] == 16 && e[2] == 16;
                const bool bottom = e[1] == 0 && e[3] == 0, top = e[1] == 16 && e[3] == 16;
                ASSERT_TRUE(left || right || bottom || top) << "a hole inside the block";
                const bool stitched = (left && (edges & TERRAIN_EDGE_LEFT)) ||
                                      (right && (edges & TERRAIN_EDGE_RIGHT)) ||
                                      (bottom && (edges & TERRAIN_EDGE_BOTTOM)) || (top && (edges & TERRAIN_EDGE_TOP));
                const float length = std::abs(e[2] - e[0]) + std::abs(e[3] - e[1]);
                const float want = stitched && layout.cells > 1 ? 2.0f * fine : fine;
                EXPECT_FLOAT_EQ(length, want)
                    << "outline edge (" << e[0] << "," << e[1] << ")-(" << e[2] << "," << e[3] << ")";
            }
        }
    }
}

}  // namespace
