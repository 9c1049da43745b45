// Render flags of mesh drawing, headless: frustum culling on both paths, the displacement target
// and the screen block of the shader path, and the caller-managed state of RENDER_TEROBJMGR.
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9TestSupport.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

class MeshRenderFlagsTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile({p3dwriter::Cube("cube", 1.0f, 0x00FF80)}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
        ASSERT_EQ(Start(), 0u) << report;
        ASSERT_GE(g_DeviceCaps.dwShaderVersion, 2u);
        cube = CreateMesh(L"models/m.p3d", "cube", LOADMESH_BUILD, 0);
        ASSERT_NE(cube, nullptr);
        const _POINT3 eye(0, -6, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
    }

    void TearDown() override {
        ReleaseMesh(cube);
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    // One frame over `background` with the cube placed by `place`; the drawn vertex count comes back
    // in `vertices`.
    std::vector<uint8_t> Draw(const D3DXMATRIX& place, DWORD flags, DWORD background = 0xFF000000,
                              int* vertices = nullptr) {
        SetBackgroundColor(background);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        cube->m_CurrentTM = place;
        const int before = g_PerformanceMeter.m_iRenderObjectVertexNum;
        RenderMesh(cube, flags, 1.0f);
        if (vertices)
            *vertices = g_PerformanceMeter.m_iRenderObjectVertexNum - before;
        EndDraw(true);
        return view->ReadPixels();
    }

    static D3DXMATRIX Placed(float x, float y, float z, float turn = 0.0f) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        m._11 = m._22 = std::cos(turn);
        m._12 = std::sin(turn);
        m._21 = -m._12;
        m._41 = x, m._42 = y, m._43 = z;
        return m;
    }

    static bool Near(const Pixel& p, int r, int g, int b, int tolerance = 10) {
        return std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance;
    }

    testsupport::TempDir dir;
    TCamera camera;
    CMesh* cube = nullptr;
};

TEST_F(MeshRenderFlagsTest, CullingSkipsBoxesOutsideTheFrustumOnBothPaths) {
    const struct {
        const char* name;
        float x, y;
        bool drawn;
    } cases[] = {
        {"in view", 0, 0, true},
        {"beyond the far distance", 0, 200, false},
        {"nearer than the near distance (behind the eye)", 0, -20, false},
        {"off to the right", 60, 0, false},
        {"straddling the right edge", 4.5f, 0, true},
    };
    for (DWORD path : {static_cast<DWORD>(RENDER_FIXPIPELINE), DWORD{0}})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (path ? ", fixed function" : ", shaders"));
            int vertices = 0;
            Draw(Placed(c.x, c.y, 0), path | RENDER_CULLING, 0xFF000000, &vertices);
            EXPECT_EQ(vertices > 0, c.drawn) << vertices;
            // Culled or not, the current frame matrix follows parameter 7 (the cube's one frame).
            EXPECT_FLOAT_EQ(cube->m_CurrentTM._42, 0.0f);
            // Without culling the box is drawn (and clipped by GL).
            Draw(Placed(c.x, c.y, 0), path, 0xFF000000, &vertices);
            EXPECT_GT(vertices, 0);
        }
    // In view with culling, the cube shows.
    const std::vector<uint8_t> pixels = Draw(Placed(0, 0, 0), RENDER_CULLING);
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 128));
}

TEST_F(MeshRenderFlagsTest, DisplacementDrawsViewNormalsIntoItsTargetOnly) {
    ASSERT_NE(g_Effect3D.lpDisplacementSurf, nullptr);
    // Turned 45 degrees about z: the left visible face looks to the left of the view, the right one
    // to the right.
    const std::vector<uint8_t> scene = Draw(Placed(0, 0, 0, 0.785398f), RENDER_DISPLACEMENT);
    EXPECT_TRUE(Near(ViewPixel(scene, kWidth / 2 - 3, kHeight / 2), 0, 0, 0)) << "the scene is left alone";
    EXPECT_EQ(g_Effect3D.bApplyDisplacement, 1);
    const std::vector<uint8_t> texels =
        d3d9test::ReadTexture(g_Effect3D.lpDisplacementSurf->GetGLTexture(), kWidth, kHeight);
    auto at = [&](int x, int y) { return ViewPixel(texels, x, kHeight - 1 - y); };
    EXPECT_TRUE(Near(at(2, 2), 0x7F, 0x80, 0xFF, 3)) << "cleared: " << enginetest::Describe(at(2, 2));
    // View-space normals (-0.71, 0) and (0.71, 0): red 0.5 -/+ 0.35, green 0.5, blue 1.
    EXPECT_TRUE(Near(at(kWidth / 2 - 3, kHeight / 2), 38, 128, 255)) << enginetest::Describe(at(kWidth / 2 - 3, 16));
    EXPECT_TRUE(Near(at(kWidth / 2 + 3, kHeight / 2), 218, 128, 255)) << enginetest::Describe(at(kWidth / 2 + 3, 16));
}

TEST_F(MeshRenderFlagsTest, ScreenBlockReachesTheSceneThroughItsRectangle) {
    ASSERT_NE(g_Effect3D.lpEffectSurf[1], nullptr) << "the double-buffered scene target";
    // Turned 45 degrees, the cube leaves the corners of its screen rectangle uncovered: they keep
    // the grey background although the block was cleared to transparent black there.
    const D3DXMATRIX turned = Placed(0, 0, 0, 0.785398f);
    const std::vector<uint8_t> pixels = Draw(turned, RENDER_ZBLOCK, 0xFF808080);
    EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 128))
        << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
    RECT rect = {kWidth, kHeight, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 corner((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        D3DXVECTOR3 world;
        D3DXVec3TransformCoord(&world, &corner, &turned);
        const _POINT3 p(world.x, world.y, world.z);
        _POINT2_INT pixel;
        ASSERT_TRUE(WorldToScreen(&p, &pixel));
        rect = {std::min<LONG>(rect.left, pixel.x), std::min<LONG>(rect.top, pixel.y),
                std::max<LONG>(rect.right, pixel.x), std::max<LONG>(rect.bottom, pixel.y)};
    }
    ASSERT_GT(rect.right - rect.left, 4);
    const Pixel corner = ViewPixel(pixels, static_cast<int>(rect.left) + 1, static_cast<int>(rect.top) + 1);
    EXPECT_TRUE(Near(corner, 128, 128, 128, 4)) << enginetest::Describe(corner);
    // The other scene buffer holds the block: the cube, and transparent black where it is not.
    const int other = (g_Effect3D.iCurEffectSurfID & 1) ^ 1;
    const std::vector<uint8_t> block =
        d3d9test::ReadTexture(g_Effect3D.lpEffectSurf[other]->GetGLTexture(), kWidth, kHeight);
    auto at = [&](int x, int y) { return ViewPixel(block, x, kHeight - 1 - y); };
    EXPECT_TRUE(Near(at(kWidth / 2, kHeight / 2), 0, 255, 128)) << enginetest::Describe(at(kWidth / 2, 16));
    const Pixel cleared = at(static_cast<int>(rect.left) + 1, static_cast<int>(rect.top) + 1);
    EXPECT_TRUE(Near(cleared, 0, 0, 0, 2) && cleared[3] == 0) << enginetest::Describe(cleared);
    // Multiplied through its rectangle: green x grey.
    const std::vector<uint8_t> multiplied = Draw(turned, RENDER_ZBLOCK | RENDER_MULTIPLY, 0xFF808080);
    EXPECT_TRUE(Near(ViewPixel(multiplied, kWidth / 2, kHeight / 2), 0, 128, 64))
        << enginetest::Describe(ViewPixel(multiplied, kWidth / 2, kHeight / 2));
}

TEST_F(MeshRenderFlagsTest, ManagedDrawsLeaveDepthAndFogStatesToTheCaller) {
    SetBackgroundColor(0xFF000000);
    ASSERT_TRUE(BeginDraw(true));
    g_Viewport.lpCamera = &camera;
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    const float sceneFog[4] = {-0.5f, 2.0f, 0.0f, 0.0f};
    d->SetVertexShaderConstantF(238, sceneFog, 1);
    cube->m_CurrentTM = Placed(0, 0, 0);
    RenderMesh(cube, RENDER_TEROBJMGR | RENDER_NOFOG, 1.0f);
    DWORD value = 0;
    d->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    d->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(FALSE));
    float fog[4] = {};
    d->GetVertexShaderConstantF(238, fog, 1);
    EXPECT_FLOAT_EQ(fog[0], -0.5f);
    EXPECT_FLOAT_EQ(fog[1], 2.0f);
    // Unmanaged: the draw sets depth itself and turns the fixed fog off only while the shader fogs.
    RenderMesh(cube, RENDER_NOFOG, 1.0f);
    d->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    d->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    EndDraw(true);
}

}  // namespace
