// A ribbon trailing an animated bone, drawn headless and read back. The camera looks down +Z with
// pixel coordinates as world x and y (y down); the two bones sweep from left to right.
#include "scene/particles/Strip.h"
#include "support/PixelSceneTest.h"

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;
using enginetest::Sweep;

class StripRender : public enginetest::PixelSceneTest {
protected:
    void SetUp() override {
        PixelSceneTest::SetUp();
        std::srand(5);
    }

    // Pixels in [x0, x1) x [y0, y1) brighter than 60 in any channel.
    int Lit(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = ViewPixel(pixels, x, y);
                n += p[0] > 60 || p[1] > 60 || p[2] > 60;
            }
        return n;
    }
};

TEST_F(StripRender, RibbonTrailsTheBonesAndFadesFromRedToBlue) {
    ASSERT_EQ(Start(), 0u) << report;
    // Red at the new end, blue at the old end, cut to 20 units; no fall-out.
    dir.write("trail.stp", "Tex = white.tga\r\nFallOutSpeed = 0\r\nMaxLength = 20\r\nSegmentLength = 1\r\n"
                           "Layer = 0,0,0,0\r\n"
                           "LayerColor = 255,0,0,255,255,0,0,255,0,0,255,255,0,0,255,255\r\n");
    CStrip* strip = LoadStrip(L"trail.stp");
    ASSERT_NE(strip, nullptr);
    auto group = Sweep(11);
    ASSERT_NE(group, nullptr);
    const int32_t instance = group->CreateInstance();
    ASSERT_EQ(strip->SetBoneByName(group.get(), instance, "low", "high"), 1);
    D3DXMATRIX owner;
    D3DXMatrixIdentity(&owner);
    for (int k = 0; k < 11; ++k) {
        group->SetBoneFrame(instance, -1, static_cast<float>(k), 0);
        strip->Update(&owner);
        strip->UpdateFallOut(1.0f / 30.0f);
    }
    ASSERT_EQ(strip->GetStripNum(), 1);
    // Four units a frame with segments of one unit: four nodes a frame.
    EXPECT_EQ(strip->GetStrips().front().nodes.size(), 21u);

    const std::vector<uint8_t> pixels = Frame([&] { strip->Render(1.0f); });
    // The band spans the last 20 units behind the bones (x 28..48) between y 10 and 22.
    EXPECT_GT(Lit(pixels, 30, 12, 46, 20), 16 * 8 - 4);
    EXPECT_EQ(Lit(pixels, 0, 0, 26, 32), 0);
    EXPECT_EQ(Lit(pixels, 50, 0, 64, 32), 0);
    EXPECT_EQ(Lit(pixels, 0, 0, 64, 8), 0);
    EXPECT_EQ(Lit(pixels, 0, 24, 64, 32), 0);
    const Pixel fresh = ViewPixel(pixels, 46, 16);
    const Pixel old = ViewPixel(pixels, 30, 16);
    EXPECT_GT(fresh[0], 160);
    EXPECT_LT(fresh[2], 90);
    EXPECT_GT(old[2], 160);
    EXPECT_LT(old[0], 90);

    // The alpha multiplier 0 on a blended layer draws nothing visible.
    const std::vector<uint8_t> faded = Frame([&] { strip->Render(0.0f); });
    EXPECT_EQ(Lit(faded, 0, 0, 64, 32), 0);
    FreeStrip(strip);
}

TEST_F(StripRender, LongRibbonIsDrawnInChunksWithoutLosingASegment) {
    ASSERT_EQ(Start(), 0u) << report;
    dir.write("long.stp", "Tex = white.tga\r\nFallOutSpeed = 0\r\nMaxLength = 100\r\nSegmentLength = 20\r\n"
                          "Layer = 0,0,0,0\r\nLayerColor = 0,255,0,255,0,255,0,255,0,255,0,255,0,255,0,255\r\n");
    CStrip* strip = LoadStrip(L"long.stp");
    ASSERT_NE(strip, nullptr);
    auto group = Sweep(1);
    ASSERT_NE(group, nullptr);
    const int32_t instance = group->CreateInstance();
    ASSERT_EQ(strip->SetBoneByName(group.get(), instance, "low", "high"), 1);
    // The bones stand at x = 8: the owner carries them from x = 4 to 14 in one step (the oldest
    // segment), then on in a hundred small steps of one node each.
    D3DXMATRIX owner;
    D3DXMatrixIdentity(&owner);
    owner._41 = -4.0f;
    strip->Update(&owner);
    owner._41 = 6.0f;
    strip->Update(&owner);
    for (int i = 1; i <= 100; ++i) {
        owner._41 = 6.0f + 0.3f * static_cast<float>(i);
        strip->Update(&owner);
    }
    strip->UpdateFallOut(0.0f);
    ASSERT_EQ(strip->GetStrips().front().nodes.size(), 102u);
    const std::vector<uint8_t> pixels = Frame([&] { strip->Render(1.0f); });
    // The segment between nodes 100 and 101 lies in the second allocation.
    EXPECT_GT(Lit(pixels, 5, 12, 13, 20), 8 * 8 - 2);
    EXPECT_GT(Lit(pixels, 15, 12, 43, 20), 28 * 8 - 4);
    EXPECT_EQ(Lit(pixels, 0, 0, 3, 32), 0);
    EXPECT_EQ(Lit(pixels, 46, 0, 64, 32), 0);
    FreeStrip(strip);
}

}  // namespace
