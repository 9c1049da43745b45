// Debug drawing of shapes on the engine device, drawn headless and read back: the outline lands
// on the pixels of the shape's edges in its colour, and the inside stays the background.
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Frame.h"
#include "scene/shape/Shape.h"

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// Each test calls the inherited Start first, since Draw uses the device and the view, and prints
// report if that fails.
class ShapeRender : public enginetest::EngineCoreTest {
protected:
    // Draws the shape over a blue background with pixel coordinates as world coordinates.
    std::vector<uint8_t> Draw(Shape& shape, const DWORD* colour, bool* drawn) {
        // Opaque blue as alpha, red, green, blue bytes; IsColour(p, 0, 0, 255) is how the tests
        // recognise untouched background.
        SetBackgroundColor(0xFF0000FF);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(BeginDraw(true));
        // Set before Render so that a vertex at 40.5 falls on the centre of pixel column 40.
        enginetest::UsePixelProjection(g_lpD3DDevice, kWidth, kHeight);
        *drawn = shape.Render(colour);
        EndDraw(true);
        // Read after EndDraw, when the frame is complete.
        return view->ReadPixels();
    }

    // The bytes promote to int, so a difference may go negative before abs. The limit is
    // exclusive: 248 passes for 255, 247 does not.
    static bool IsColour(const Pixel& p, uint8_t r, uint8_t g, uint8_t b) {
        return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
    }
};

TEST_F(ShapeRender, BoxEdgesInTheirColour) {
    ASSERT_EQ(Start(), 0u) << report;
    // The larger corner comes first. Equal z values make the box flat, so its front and back edges
    // cover the same pixels.
    ShapeAABB box(_POINT3(40.5f, 24.5f, 0.5f), _POINT3(8.5f, 8.5f, 0.5f));
    const DWORD red = 0xFFFF0000;
    bool drawn = false;
    const std::vector<uint8_t> pixels = Draw(box, &red, &drawn);
    EXPECT_TRUE(drawn);
    // The outline runs along columns 8 and 40 and rows 8 and 24. Three samples sit on it, (24, 16)
    // lies inside and (50, 16) beyond the right edge.
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 20, 8), 255, 0, 0)) << enginetest::Describe(ViewPixel(pixels, 20, 8));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 8, 16), 255, 0, 0)) << enginetest::Describe(ViewPixel(pixels, 8, 16));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 40, 16), 255, 0, 0)) << enginetest::Describe(ViewPixel(pixels, 40, 16));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 24, 16), 0, 0, 255)) << enginetest::Describe(ViewPixel(pixels, 24, 16));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 50, 16), 0, 0, 255)) << enginetest::Describe(ViewPixel(pixels, 50, 16));
}

TEST_F(ShapeRender, SphereCirclesAndOrientedBoxEdges) {
    ASSERT_EQ(Start(), 0u) << report;
    ShapeSphere ball(10.0f, _POINT3(32.5f, 16.5f, 0.5f));
    const DWORD green = 0xFF00FF00;
    bool drawn = false;
    std::vector<uint8_t> pixels = Draw(ball, &green, &drawn);
    EXPECT_TRUE(drawn);
    // The circle in the x-y plane passes through (centre.x + r, centre.y) and (centre.x, centre.y + r).
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 42, 16), 0, 255, 0)) << enginetest::Describe(ViewPixel(pixels, 42, 16));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 32, 26), 0, 255, 0)) << enginetest::Describe(ViewPixel(pixels, 32, 26));
    // Offset (4, 4) from the centre is about 5.7, inside the radius of 10, and off row 16 and
    // column 32, where a circle seen edge-on would project.
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 36, 20), 0, 0, 255)) << enginetest::Describe(ViewPixel(pixels, 36, 20));

    ShapeOBB box;
    // Extents are full edge lengths: 20 by 10 around (32.5, 16.5) spans x 22.5 to 42.5 and y 11.5
    // to 21.5, hence the samples on row 11 and column 42.
    box.SetLocal(_POINT3(0, 0, 0), _POINT3(20, 10, 0), _POINT4(0, 0, 0, 1));
    box.SetWorldPos(_POINT3(32.5f, 16.5f, 0.5f));
    box.SetNull(false);
    pixels = Draw(box, &green, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 30, 11), 0, 255, 0)) << enginetest::Describe(ViewPixel(pixels, 30, 11));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 42, 14), 0, 255, 0)) << enginetest::Describe(ViewPixel(pixels, 42, 14));
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 32, 16), 0, 0, 255)) << enginetest::Describe(ViewPixel(pixels, 32, 16));
}

TEST_F(ShapeRender, DefaultColourIsWhiteAndNullShapesDrawNothing) {
    ASSERT_EQ(Start(), 0u) << report;
    ShapeTri tri;
    // Unlike the oriented box above, the triangle is drawn after SetLocal alone, without
    // SetNull(false).
    tri.SetLocal(_POINT3(4.5f, 4.5f, 0.5f), _POINT3(60.5f, 4.5f, 0.5f), _POINT3(4.5f, 28.5f, 0.5f));
    bool drawn = false;
    std::vector<uint8_t> pixels = Draw(tri, nullptr, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 30, 4), 255, 255, 255)) << enginetest::Describe(ViewPixel(pixels, 30, 4));
    // At y = 10.5 the sloping edge is at x = 60.5 - 56 * 6 / 24 = 46.5, so this pixel is well
    // inside.
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 10, 10), 0, 0, 255)) << enginetest::Describe(ViewPixel(pixels, 10, 10));

    ShapeSphere empty;
    // drawn is still true from the triangle, so the false below must come from this call.
    pixels = Draw(empty, nullptr, &drawn);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(IsColour(ViewPixel(pixels, 32, 16), 0, 0, 255));
}

}  // namespace
