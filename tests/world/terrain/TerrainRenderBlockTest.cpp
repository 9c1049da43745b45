// The grid of a terrain render block: vertex and triangle counts per level, index lists, heights,
// normals and colours from the records, and edges stitched against a coarser neighbour.
#include <gtest/gtest.h>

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
    for (int row = 0; row <= 8; ++row) {
        const TerrainVertex& s = stitched[static_cast<size_t>(row) * 9];
        if (row % 2 == 1) {
            // Halfway between the even rows around it along column 0.
            EXPECT_FLOAT_EQ(s.z, (stitched[(row - 1) * 9].z + stitched[(row + 1) * 9].z) / 2) << "row " << row;
            EXPECT_EQ((s.colour >> 8) & 0xFF, static_cast<DWORD>(10 * row)) << "row " << row;
        } else {
            EXPECT_FLOAT_EQ(s.z, plain[static_cast<size_t>(row) * 9].z) << "row " << row;
        }
    }
    for (int col = 1; col < 8; col += 2) {
        const TerrainVertex& s = stitched[8 * 9 + col];
        EXPECT_FLOAT_EQ(s.z, (stitched[8 * 9 + col - 1].z + stitched[8 * 9 + col + 1].z) / 2) << "col " << col;
    }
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

}  // namespace
