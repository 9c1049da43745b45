// Meshes drawn headless on the fixed-function path and read back: a cube in its sub-material's
// colour, a two-material quad with each half in its own sub-material's colour.
#include "scene/MeshRender.h"
#include "engine/Camera.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "engine/Frame.h"
#include "foundation/FileSystem.h"
#include "scene/MeshBuffers.h"
#include "scene/MeshObject.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

class MeshRenderTest : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    void Bundle(const std::vector<p3dwriter::Mesh>& meshes) {
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
    }

    std::vector<uint8_t> Draw(CMesh* mesh, const _POINT3& eye, DWORD flags) {
        const _POINT3 target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        RenderMesh(mesh, flags, 1.0f);
        EndDraw(true);
        return view->ReadPixels();
    }

    static bool Near(const Pixel& p, int r, int g, int b) {
        return std::abs(p[0] - r) < 10 && std::abs(p[1] - g) < 10 && std::abs(p[2] - b) < 10;
    }

    testsupport::TempDir dir;
    TCamera camera;
};

TEST_F(MeshRenderTest, CubeInItsColour) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::Cube("cube", 1.0f, 0x00FF80)});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "cube", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    const std::vector<uint8_t> pixels = Draw(mesh, _POINT3(0, -6, 0), RENDER_FIXPIPELINE);
    const Pixel centre = ViewPixel(pixels, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(centre, 0, 255, 128)) << enginetest::Describe(centre);
    const Pixel corner = ViewPixel(pixels, 2, 2);
    EXPECT_TRUE(Near(corner, 0, 0, 0)) << enginetest::Describe(corner);
    EXPECT_EQ(ReleaseMesh(mesh), 1);
    EXPECT_EQ(ReleaseMesh(nullptr), 0);
}

TEST_F(MeshRenderTest, TwoMaterialsEachOnItsHalf) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::TwoMaterialQuad()});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "twomat", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    const std::vector<uint8_t> pixels = Draw(mesh, _POINT3(0, -1.5f, 2.5f), RENDER_FIXPIPELINE | RENDER_2SIDE);
    const Pixel left = ViewPixel(pixels, kWidth / 2 - 6, kHeight / 2);
    const Pixel right = ViewPixel(pixels, kWidth / 2 + 6, kHeight / 2);
    EXPECT_TRUE(Near(left, 255, 0, 0)) << enginetest::Describe(left);
    EXPECT_TRUE(Near(right, 0, 0, 255)) << enginetest::Describe(right);
    EXPECT_EQ(ReleaseMesh(mesh), 1);
}

TEST_F(MeshRenderTest, DebugLinesAndBoxOutline) {
    ASSERT_EQ(Start(), 0u) << report;
    const _POINT3 eye(0, -6, 0), target(0, 0, 0);
    BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    SetBackgroundColor(0xFF000000);
    ASSERT_TRUE(BeginDraw(true));
    g_Viewport.lpCamera = &camera;
    // A horizontal red line through the middle of the view; a green box beside it.
    const ShapeAABB box(_POINT3(3, 1, 1), _POINT3(1.5f, -1, -1));
    EXPECT_EQ(DrawAABB(box, green, nullptr, 0), 1);
    EXPECT_EQ(DrawLine(_POINT3(-3, 0, 0.3f), _POINT3(3, 0, 0.3f), red, red, nullptr, 0), 1);
    EndDraw(true);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    int redPixels = 0, greenPixels = 0;
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y) {
            const Pixel p = ViewPixel(pixels, x, y);
            redPixels += Near(p, 255, 0, 0);
            greenPixels += Near(p, 0, 255, 0);
        }
    // Red stays red: the line's colour bytes are in the order the graphics layer draws.
    EXPECT_GT(redPixels, kWidth / 3);
    EXPECT_GT(greenPixels, 10);
    // The inside of the box stays background.
    const Pixel inside = ViewPixel(pixels, kWidth / 2, kHeight / 4);
    EXPECT_TRUE(Near(inside, 0, 0, 0)) << enginetest::Describe(inside);
}

}  // namespace
