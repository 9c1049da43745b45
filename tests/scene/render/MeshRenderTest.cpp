// Meshes drawn headless on the fixed-function path and read back: a cube in its sub-material's
// colour, a two-material quad with each half in its own sub-material's colour, a cube at the same
// depth on both paths.
#include "scene/mesh/MeshRender.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/shape/Shape.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

class MeshRenderTest : public enginetest::EngineCoreTest {
protected:
    // The engine starts on a bundle of the test's own that holds the sample shader pack.
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
    }

    void TearDown() override {
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    void Bundle(const std::vector<p3dwriter::Mesh>& meshes) {
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
    }

    std::vector<uint8_t> Draw(CMesh* mesh, const _POINT3& eye, DWORD flags) {
        const _POINT3 target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        // White ambient light and no scene light: the shader path shows the sub-material's colour
        // as it is, like the fixed path without lighting.
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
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

// Both paths: the fixed-function one and the shader one.
const DWORD kPaths[] = {RENDER_FIXPIPELINE, 0};

TEST_F(MeshRenderTest, CubeInItsColour) {
    ASSERT_EQ(Start(), 0u) << report;
    ASSERT_GE(g_DeviceCaps.dwShaderVersion, 2u);
    Bundle({p3dwriter::Cube("cube", 1.0f, 0x00FF80)});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "cube", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    for (DWORD path : kPaths) {
        SCOPED_TRACE(path ? "fixed function" : "shaders");
        const std::vector<uint8_t> pixels = Draw(mesh, _POINT3(0, -6, 0), path);
        const Pixel centre = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(centre, 0, 255, 128)) << enginetest::Describe(centre);
        const Pixel corner = ViewPixel(pixels, 2, 2);
        EXPECT_TRUE(Near(corner, 0, 0, 0)) << enginetest::Describe(corner);
    }
    EXPECT_EQ(ReleaseMesh(mesh), 1);
    EXPECT_EQ(ReleaseMesh(nullptr), 0);
}

TEST_F(MeshRenderTest, TwoMaterialsEachOnItsHalf) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::TwoMaterialQuad()});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "twomat", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    for (DWORD path : kPaths) {
        SCOPED_TRACE(path ? "fixed function" : "shaders");
        const std::vector<uint8_t> pixels = Draw(mesh, _POINT3(0, -1.5f, 2.5f), path);
        const Pixel left = ViewPixel(pixels, kWidth / 2 - 6, kHeight / 2);
        const Pixel right = ViewPixel(pixels, kWidth / 2 + 6, kHeight / 2);
        EXPECT_TRUE(Near(left, 255, 0, 0)) << enginetest::Describe(left);
        EXPECT_TRUE(Near(right, 0, 0, 255)) << enginetest::Describe(right);
    }
    EXPECT_EQ(ReleaseMesh(mesh), 1);
}

TEST_F(MeshRenderTest, SkinnedTubeFollowsItsSkinMatrices) {
    ASSERT_EQ(Start(), 0u) << report;
    p3dwriter::Mesh tube = p3dwriter::SkinnedTube("tube", 5, 2.0f, 0.5f);
    tube.material[0].diffuse[0] = 0.0f;  // cyan
    tube.colors = {{0.5f, 0.5f, 0.5f}};
    Bundle({tube});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "tube", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    for (DWORD path : kPaths) {
        SCOPED_TRACE(path ? "fixed function" : "shaders");
        // The tube runs along +y, away from the camera. Moved by its frame matrix to the right of
        // the view, its skin matrices (no bone group moves them) follow the world matrix.
        D3DXMatrixIdentity(&mesh->m_CurrentTM);
        mesh->m_CurrentTM._41 = 1.5f;
        mesh->m_CurrentTM._42 = -1.0f;
        const std::vector<uint8_t> pixels = Draw(mesh, _POINT3(0, -6, 0), path);
        EXPECT_FLOAT_EQ(mesh->m_pSkinBones[1].SkinTM._41, 1.5f);
        const Pixel right = ViewPixel(pixels, kWidth / 2 + 8, kHeight / 2);
        const Pixel left = ViewPixel(pixels, kWidth / 2 - 8, kHeight / 2);
        EXPECT_TRUE(Near(right, 0, 255, 255)) << enginetest::Describe(right);
        EXPECT_TRUE(Near(left, 0, 0, 0)) << enginetest::Describe(left);
    }
    EXPECT_EQ(ReleaseMesh(mesh), 1);
}

// Both paths put a cube at the same depth. The cube is drawn on one path, then again on the other
// (or the same) path scaled about the eye by a thousandth, which changes nothing on the screen but
// its depth: pulled nearer by that much it must cover the first draw everywhere, pushed away it
// must stay hidden everywhere. The cube stands far from the world's origin, about 40 units from
// the eye.
TEST_F(MeshRenderTest, BothPathsPutACubeAtTheSameDepth) {
    ASSERT_EQ(Start(), 0u) << report;
    ASSERT_GE(g_DeviceCaps.dwShaderVersion, 2u);
    Bundle({p3dwriter::Cube("first", 1.0f, 0xFF0000), p3dwriter::Cube("second", 1.0f, 0x00FF00)});
    CMesh* first = CreateMesh(L"models/m.p3d", "first", LOADMESH_BUILD, 0);
    CMesh* second = CreateMesh(L"models/m.p3d", "second", LOADMESH_BUILD, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const _POINT3 eye(223.0f, 270.0f, 20.0f), target(200.0f, 300.0f, 5.0f);
    BuildCamera(&camera, &eye, &target, 9.0f, 4.5f, 0.5f, 1000.0f);
    // The frame's pixels with the first cube on `firstPath` and, when `scale` is not 0, the second
    // cube on `secondPath` scaled about the eye by `scale`.
    auto frame = [&](DWORD firstPath, DWORD secondPath, float scale) {
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        Begin3D();
        D3DXMatrixIdentity(&first->m_CurrentTM);
        first->m_CurrentTM._41 = target.x, first->m_CurrentTM._42 = target.y, first->m_CurrentTM._43 = target.z;
        RenderMesh(first, firstPath, 1.0f);
        if (scale != 0.0f) {
            D3DXMatrixIdentity(&second->m_CurrentTM);
            second->m_CurrentTM._11 = second->m_CurrentTM._22 = second->m_CurrentTM._33 = scale;
            second->m_CurrentTM._41 = eye.x + (target.x - eye.x) * scale;
            second->m_CurrentTM._42 = eye.y + (target.y - eye.y) * scale;
            second->m_CurrentTM._43 = eye.z + (target.z - eye.z) * scale;
            RenderMesh(second, secondPath, 1.0f);
        }
        End3D();
        EndDraw(true);
        return view->ReadPixels();
    };
    const struct {
        DWORD firstPath, secondPath;
        const char* what;
    } orders[] = {{RENDER_FIXPIPELINE, 0, "fixed function then shaders"},
                  {0, RENDER_FIXPIPELINE, "shaders then fixed function"},
                  {RENDER_FIXPIPELINE, RENDER_FIXPIPELINE, "fixed function twice"},
                  {0, 0, "shaders twice"}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        // The pixels inside the first cube's outline, one pixel in from its edge.
        const std::vector<uint8_t> alone = frame(order.firstPath, 0, 0.0f);
        auto covered = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < kWidth && y < kHeight && Near(ViewPixel(alone, x, y), 255, 0, 0);
        };
        std::vector<std::pair<int, int>> inside;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (covered(x, y) && covered(x - 1, y) && covered(x + 1, y) && covered(x, y - 1) && covered(x, y + 1))
                    inside.emplace_back(x, y);
        ASSERT_GT(inside.size(), 200u) << "the cube fills much of the view";
        for (const float scale : {1.0f - 1.0f / 1000.0f, 1.0f + 1.0f / 1000.0f}) {
            const bool nearer = scale < 1.0f;
            SCOPED_TRACE(nearer ? "second draw nearer" : "second draw farther");
            const std::vector<uint8_t> both = frame(order.firstPath, order.secondPath, scale);
            int wrong = 0;
            for (const auto& [x, y] : inside)
                wrong += nearer ? !Near(ViewPixel(both, x, y), 0, 255, 0) : !Near(ViewPixel(both, x, y), 255, 0, 0);
            EXPECT_EQ(wrong, 0) << "of " << inside.size() << " pixels";
        }
    }
    EXPECT_EQ(ReleaseMesh(first), 1);
    EXPECT_EQ(ReleaseMesh(second), 1);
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

// A mesh drawn through its shaders leaves them bound; the debug lines drawn next on the fixed
// pipeline must unbind them, so they show in their own colour and the mesh keeps its own.
TEST_F(MeshRenderTest, FixedFunctionLinesAfterAShaderMeshDrawInTheirColour) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::Cube("cube", 1.0f, 0x00FF80)});
    CMesh* mesh = CreateMesh(L"models/m.p3d", "cube", LOADMESH_BUILD, 0);
    ASSERT_NE(mesh, nullptr);
    const _POINT3 eye(0, -6, 0), target(0, 0, 0);
    BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
    SetBackgroundColor(0xFF000000);
    ASSERT_TRUE(BeginDraw(true));
    g_Viewport.lpCamera = &camera;
    SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    RenderMesh(mesh, 0, 1.0f);
    ShapeAABB box(_POINT3(3, 1, 1), _POINT3(1.5f, -1, -1));
    const DWORD red = 0xFFFF0000;
    g_lpD3DDevice->SetTransform(D3DTS_VIEW, &camera.MatrixCamera);
    g_lpD3DDevice->SetTransform(D3DTS_PROJECTION, &camera.MatrixProjection);
    EXPECT_TRUE(box.Render(&red));
    // The mesh again through its shaders, now after the lines.
    D3DXMatrixIdentity(&mesh->m_CurrentTM);
    mesh->m_CurrentTM._41 = -1.5f;
    RenderMesh(mesh, 0, 1.0f);
    EndDraw(true);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    int redPixels = 0;
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            redPixels += Near(ViewPixel(pixels, x, y), 255, 0, 0);
    EXPECT_GT(redPixels, 10);
    for (const int x : {kWidth / 2, kWidth / 2 - 9}) {
        const Pixel cube = ViewPixel(pixels, x, kHeight / 2);
        EXPECT_TRUE(Near(cube, 0, 255, 128)) << x << ": " << enginetest::Describe(cube);
    }
    EXPECT_EQ(ReleaseMesh(mesh), 1);
}

}  // namespace
