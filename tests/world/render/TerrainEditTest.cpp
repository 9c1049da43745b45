// Editing a loaded map: the height and texture-layer brushes change the caches and the next frame
// draws the edit.
#include "TerrainDrawFixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Pixel;

class TerrainEditTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadMap(40.0f, 60.0f, 40, 0, TERRAIN_INIT_FLAGS_EDIT);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
    }
};

TEST_F(TerrainEditTest, RaisedGroundIsDrawnRaised) {
    const std::vector<uint8_t> before = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    const float h0 = terrain->GetTerrainHeight(30.0f, 62.0f);
    // Mode 2 edits no height but still refreshes the blocks under the square.
    EXPECT_EQ(
        terrain->SetHeight(TERRAIN_ERASE_BASE_MODE, -1, _POINT2(30.0f, 62.0f), 8, 1, 1, 6.0f, -1.0f, nullptr, nullptr),
        1);
    EXPECT_FLOAT_EQ(terrain->GetTerrainHeight(30.0f, 62.0f), h0);
    EXPECT_EQ(terrain->SetHeight(TERRAIN_DRAW_MODE, -1, _POINT2(30.0f, 62.0f), 8, 1, 1, 6.0f, -1.0f, nullptr, nullptr),
              1);
    EXPECT_GT(terrain->GetTerrainHeight(30.0f, 62.0f), h0 + 1.0f);
    EXPECT_EQ(
        terrain->SetHeight(TERRAIN_DRAW_MODE, -1, _POINT2(126.0f, 126.0f), 2, 1, 1, 6.0f, -1.0f, nullptr, nullptr), 0)
        << "beyond the store";
    const std::vector<uint8_t> after = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    // The raised ground now covers the pixel where the flat ground behind the hill showed.
    const Pixel behind = AtGround(before, 30.0f, 70.0f), covered = AtGround(after, 30.0f, 70.0f);
    EXPECT_NE(behind, covered) << Describe(behind) << " " << Describe(covered);
}

TEST_F(TerrainEditTest, BaseLayerPaintedIsDrawn) {
    const std::vector<uint8_t> before = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    // Texture 3 (yellow), which the cells round (30, 62) do not hold, becomes their base layer in
    // place of the cyan one.
    EXPECT_EQ(terrain->SetTexLayer(TERRAIN_BASE_MODE, 3, _POINT2(30.0f, 62.0f), 6, 1.0f, 1.0f, nullptr, nullptr), 1);
    const std::vector<uint8_t> after = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    const Pixel a = AtGround(before, 30.0f, 62.0f), b = AtGround(after, 30.0f, 62.0f);
    EXPECT_NE(a, b) << Describe(a);
    const TerrainMaterialData m = terrain->GetMaterial(30.0f, 62.0f);
    EXPECT_EQ(TextureIdOfLayer(m.textureIds, 0), 3);
    EXPECT_GT(b[0], a[0] + 100) << Describe(b) << ": yellow brings red";
    EXPECT_EQ(terrain->RemoveTexLayer(300.0f, 62.0f, 2), 0) << "outside the store";
    // A place anywhere a float reaches, or no number, reads as the farthest place an int holds.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(terrain->GetMaterial(inf, -inf).layerCount, terrain->GetMaterial(3e9f, -3e9f).layerCount);
    EXPECT_EQ(terrain->GetMaterial(std::nanf(""), 62.0f).textureIds, terrain->GetMaterial(0.0f, 62.0f).textureIds);
    for (bool vertexLightOnly : {false, true})
        EXPECT_EQ(terrain->GetLighting(inf, -inf, 1e30f, vertexLightOnly),
                  terrain->GetLighting(3e9f, -3e9f, 1e30f, vertexLightOnly));
}

}  // namespace
