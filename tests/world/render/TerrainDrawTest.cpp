// The ground of a generated map drawn headless on the shader and fixed-function paths and read
// back at probe points: layered ground, the highlighted block, decals.
#include "TerrainDrawFixture.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;
using terraindraw::Pixel;

class TerrainGroundTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadMap(40.0f, 60.0f);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
    }
};

// Flat ground (height 5 up to x = 42, where the slope begins with a step) around the viewer:
// every probe (a mask texel's centre) shows its layers weighted by their masks, on the shader
// path as they are (white ambient light), on the fixed-function path times the heights' baked
// grey (0x80).
TEST_F(TerrainGroundTest, LayeredGroundOnBothPaths) {
    const float probes[][2] = {{31.0f, 61.0f}, {27.0f, 63.0f}, {33.0f, 65.0f}, {35.0f, 59.0f}, {25.0f, 57.0f}};
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        TerrainRenderInfo info;
        const std::vector<uint8_t> pixels = Frame([&] { info = terrain->Render(0, SHOW_TERRAIN); });
        EXPECT_GT(info.iBlocks, 4);
        EXPECT_GT(info.fGround, 0.0f);
        for (const auto& p : probes) {
            const Pixel got = AtGround(pixels, p[0], p[1]);
            std::array<int, 3> want = LayerMix(p[0], p[1]);
            if (!shaders)
                for (int& c : want)
                    c = c * 128 / 255;
            EXPECT_TRUE(Near(got, want[0], want[1], want[2], shaders ? 48 : 28))
                << "at " << p[0] << "," << p[1] << ": " << Describe(got) << " want " << want[0] << "," << want[1] << ","
                << want[2];
        }
    }
}

TEST_F(TerrainGroundTest, NothingWithoutRangeOrTerrainFlag) {
    const std::vector<uint8_t> pixels = Frame([&] {
        const TerrainRenderInfo info = terrain->Render(0, SHOW_GRASS);
        EXPECT_EQ(info.iBlocks, 0);
        EXPECT_EQ(info.fGround, 0.0f);
    });
    EXPECT_TRUE(Near(AtGround(pixels, 40.0f, 62.0f), 0, 0, 0, 2));
    CTerrain bare;
    const TerrainRenderInfo none = bare.Render(0, SHOW_TERRAIN);
    EXPECT_EQ(none.iBlocks, 0);
    EXPECT_EQ(bare.HighLightBlock(40.0f, 60.0f, 0xFFFFFFFF), 0);
    EXPECT_EQ(bare.Render_PreProcess(0, SHOW_TERRAIN, nullptr), 0);
    EXPECT_EQ(bare.Render_PostProcess(0, SHOW_TERRAIN), 0);
    EXPECT_EQ(terrain->Render_PreProcess(0, SHOW_TERRAIN, nullptr), 1);
    EXPECT_EQ(terrain->Render_PostProcess(0, SHOW_TERRAIN), 1);
    EXPECT_EQ(terrain->GetPhysicsBlock(40.0f, 60.0f), 0) << "no physics table";
}

TEST_F(TerrainGroundTest, HighlightedBlockOnBothPaths) {
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        const std::vector<uint8_t> plain = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        int drawn = -1, outside = -1;
        const std::vector<uint8_t> pixels = Frame([&] {
            terrain->Render(0, SHOW_TERRAIN);
            drawn = terrain->HighLightBlock(36.0f, 60.0f, 0xFF8020E0);
            outside = terrain->HighLightBlock(127.0f, 127.0f, 0xFFFFFFFF);
        });
        EXPECT_EQ(drawn, 1);
        EXPECT_EQ(outside, 0) << "beyond the store";
        // Block (2, 3) covers x 32..48, y 48..64; the blocks beside it keep their colour.
        const Pixel inside = AtGround(pixels, 36.0f, 58.0f);
        EXPECT_TRUE(Near(inside, 0x80, 0x20, 0xE0)) << Describe(inside);
        for (const auto& p : {std::array<float, 2>{35.0f, 66.0f}, std::array<float, 2>{29.0f, 60.0f}}) {
            const Pixel before = AtGround(plain, p[0], p[1]), after = AtGround(pixels, p[0], p[1]);
            EXPECT_TRUE(Near(after, before[0], before[1], before[2], 2)) << Describe(before) << " " << Describe(after);
        }
    }
}

}  // namespace
