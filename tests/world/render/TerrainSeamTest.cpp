// Neighbouring height blocks at different levels of detail meet without cracks: a camera swept
// over a wavy map looks steeply down at every seam of the store, on both drawing paths and for
// every pair of neighbouring levels, and no background pixel may show through the ground.
#include "TerrainDrawFixture.h"

namespace {

using namespace D3D_Engine;

class TerrainSeamTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        spec.heights = TerrainMapSpec::Heights::Sine;
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        PlainLight();
    }

    // Background (black) pixels of a frame.
    static int CountBackground(const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] < 8 && pixels[i + 1] < 8 && pixels[i + 2] < 8 ? 1 : 0;
        return n;
    }
};

// The viewer stands at the middle of the 128-unit map with a range of 40 units: centre blocks
// 48..96 at the base level, ring 2 (32..48, 96..112) one level coarser, ring 3 two. Base levels
// 0, 1 and 2 give the pairs 0/1 (stitched), 1/2 (same edge spacing), 2/3 and 3/4 (stitched). The
// camera looks down steeply (it sees about 8 units behind the target and 15 ahead and aside), so
// every pixel is ground inside the store.
TEST_F(TerrainSeamTest, NoBackgroundShowsThroughTheSeamsAtAnyLevelPair) {
    for (int base : {0, 1, 2}) {
        LoadMap(64.0f, 64.0f, 40);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(terrain->SetRange(40, base), 1) << terrain->GetLastError();
        ASSERT_TRUE(
            terrain->SetPosition(64.0f, 64.0f, terrain->GetTerrainHeight(64.0f, 64.0f) + 2.0f, 0, nullptr, true));
        for (bool shaders : {true, false}) {
            UseShaders(shaders);
            int frames = 0, total = 0;
            std::string where;
            for (float ty = 36.0f; ty <= 100.0f; ty += 4.0f) {
                for (float tx = 36.0f; tx <= 100.0f; tx += 4.0f) {
                    const float h = terrain->GetTerrainHeight(tx, ty);
                    LookAt(_POINT3(tx - 3.0f, ty - 6.0f, h + 16.0f), _POINT3(tx, ty, h));
                    const int n = CountBackground(Frame([&] { terrain->Render(0, SHOW_TERRAIN); }));
                    ++frames;
                    total += n;
                    if (n > 0 && where.size() < 200)
                        where +=
                            " (" + std::to_string(int(tx)) + "," + std::to_string(int(ty)) + "):" + std::to_string(n);
                }
            }
            EXPECT_EQ(total, 0) << "base level " << base << (shaders ? ", shaders" : ", fixed function") << ": "
                                << frames << " frames, background at" << where;
        }
    }
}

}  // namespace
