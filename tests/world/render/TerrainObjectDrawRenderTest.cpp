// Placed objects drawn by the object passes on a running engine and read back, on the shader and
// the fixed-function paths: an opaque cube in its colour, a blended cube mixed into the
// background in the blended pass only, and a highlight pass that leaves the colours alone.
#include <cstring>
#include <fstream>
#include <iterator>

#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/MaterialRecord.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshShadow.h"
#include "support/ImageWriters.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"
#include "world/objects/TerrainModelServices.h"
#include "world/objects/TerrainObjectManager.h"

namespace {

using namespace D3D_Engine;

// A grey square of side 2 x half in the plane z = 0.
p3dwriter::Mesh Ground(float half) {
    p3dwriter::Mesh m;
    m.name = "ground";
    m.material.push_back({});
    m.colors = {{0.5f, 0.5f, 0.5f}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        p3dwriter::Vertex v;
        v.pos[0] = c[0] * half, v.pos[1] = c[1] * half;
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    p3dwriter::Face a, b;
    // Wound to face a camera above it.
    a.v[0] = 0, a.v[1] = 2, a.v[2] = 1;
    b.v[0] = 0, b.v[1] = 3, b.v[2] = 2;
    m.faces = {a, b};
    return m;
}

class ObjectDrawRenderTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
        ASSERT_EQ(Start(), 0u) << report;
        m_caps = g_DeviceCaps.dwDeviceCaps;
        m_terrainCaps = g_DeviceCaps.dwTerrainCaps;
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(
            {p3dwriter::Cube("green", 1.0f, 0x00FF00), p3dwriter::Cube("red", 1.0f, 0xFF0000), Ground(6.0f)}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override {
        g_DeviceCaps.dwDeviceCaps = m_caps;
        g_DeviceCaps.dwTerrainCaps = m_terrainCaps;
        SetShadowLight(0, 0, 0, 0, 0, 0);
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }
    int Add(CTerrainObjectManager& m, const char* mesh, float x, float z = 1.0f, const char* file = "m.p3d") {
        TObjectAABB box;
        box.vMin = _POINT3(-1, -1, -1);
        box.vMax = _POINT3(1, 1, 1);
        D3DXMATRIX at;
        D3DXMatrixIdentity(&at);
        at._41 = x;
        at._42 = 100.0f;
        at._43 = z;
        const std::wstring path = std::wstring(dir.path().begin(), dir.path().end()) + L"/models/" +
                                  std::wstring(file, file + std::strlen(file));
        return m.AddObject(path.c_str(), mesh, &box, &at, -1, 3, -1);
    }
    // One frame looking at (x, 100, 1) from the south: the collecting pass, then the given passes.
    std::vector<uint8_t> Frame(CTerrainObjectManager& m, float x, std::initializer_list<DWORD> passes,
                               DWORD background = 0xFF000000) {
        const _POINT3 eye(x, 94.0f, 1.0f), target(x, 100.0f, 1.0f);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(background);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        TObjectViewInfo view;
        view.inFrustum = OBBInFrustum;
        m.SetViewInfo(view);
        for (const DWORD pass : passes)
            m.Render(pass, nullptr);
        EndDraw(true);
        return this->view->ReadPixels();
    }
    static bool Near(const enginetest::Pixel& p, int r, int g, int b, int tolerance = 12) {
        return std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance;
    }

    testsupport::TempDir dir;
    TCamera camera;
    DWORD m_caps = 0, m_terrainCaps = 0;
};

TEST_F(ObjectDrawRenderTest, OpaqueBlendedAndHighlightedObjects) {
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        g_DeviceCaps.dwDeviceCaps = shaders ? (m_caps | DEVICECAPS_SHADER20) : (m_caps & ~DWORD(DEVICECAPS_SHADER20));
        CTerrainObjectManager m;
        const std::wstring base(dir.path().begin(), dir.path().end());
        m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
        m.SetSceneRange(250, 0);
        const int green = Add(m, "green", 100.0f);
        const int red = Add(m, "red", 110.0f);
        m.SetObjectRenderState(red, 1, 128);  // blended, half opaque
        ASSERT_EQ(m.SetPosition(105.0f, 100.0f, 0, -1, 0), 1);

        ASSERT_NE(m.GetObject(green)->pInstance, nullptr);
        // The opaque cube fills the middle of the view; the corner keeps the background.
        std::vector<uint8_t> pixels = Frame(m, 100.0f, {0});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 0))
            << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
        EXPECT_TRUE(Near(ViewPixel(pixels, 1, 1), 0, 0, 0));

        // The blended cube: absent from the collecting pass, drawn in its replay, with the blue
        // background showing through by half on both paths.
        pixels = Frame(m, 110.0f, {0}, 0xFF0000FF);
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 0, 255))
            << enginetest::Describe(ViewPixel(pixels, kWidth / 2, kHeight / 2));
        pixels = Frame(m, 110.0f, {0, OBJECT_PASS_BLENDED}, 0xFF0000FF);
        const enginetest::Pixel mixed = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(mixed, 128, 0, 128, 24)) << enginetest::Describe(mixed);

        // A highlight pass writes no colour: the frame is what the collecting pass drew.
        m.SetObjectRenderState(green, 0x80, 255);
        pixels = Frame(m, 100.0f, {0, OBJECT_PASS_HIGHLIGHT});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 255, 0));
        m.SetObjectVisible(green, 0);
        pixels = Frame(m, 100.0f, {0, OBJECT_PASS_HIGHLIGHT});
        EXPECT_TRUE(Near(ViewPixel(pixels, kWidth / 2, kHeight / 2), 0, 0, 0));
        m.Release();
    }
}

// A shadow caster is deferred to the shadow pass, whose stencil volume darkens the ground object
// drawn by the collecting pass on the side away from the light. That takes object shadows in the
// engine's settings and the engine's second render target (the effect depth surface, which the
// engine does not make on this platform: the test puts a target there); without either the caster
// is drawn plain in the collecting pass and nothing darkens.
TEST_F(ObjectDrawRenderTest, ShadowCastersDarkenTheGroundInTheShadowPass) {
    const std::wstring base(dir.path().begin(), dir.path().end());
    const _POINT3 eye(100, 95, 7), target(100, 100, 0);
    BuildCamera(&camera, &eye, &target, 70.0f, 40.0f, 0.5f, 100.0f);
    const auto screen = [&](float x, float y) {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &camera.MatrixCamera, &camera.MatrixProjection);
        D3DXVECTOR3 p(x, y, 0), s;
        D3DXVec3TransformCoord(&s, &p, &vp);
        return std::make_pair(static_cast<int>((s.x + 1) * 0.5f * kWidth),
                              static_cast<int>((1 - s.y) * 0.5f * kHeight));
    };
    // The light shines down from +x: the shadow of the cube floating over (100, 100) falls west.
    const auto shadowed = screen(98.5f, 100.0f), lit = screen(102.0f, 100.0f);
    struct DepthTarget {
        ~DepthTarget() {
            g_Effect3D.lpEffectDepthSurf = nullptr;
            g_Effect3D.lpCurDepthSurf = nullptr;
            if (surface)
                surface->Release();
            if (texture)
                texture->Release();
        }
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
    } depth;
    ASSERT_EQ(g_Effect3D.lpEffectDepthSurf, nullptr);
    ASSERT_EQ(g_lpD3DDevice->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                           &depth.texture, nullptr),
              D3D_OK);
    ASSERT_EQ(depth.texture->GetSurfaceLevel(0, &depth.surface), D3D_OK);
    // late: the caster is made one after it was loaded, which reloads it for its volume streams.
    const struct {
        bool caps, target, late;
    } cases[] = {{true, true, false}, {true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        const bool shadows = c.caps && c.target;
        SCOPED_TRACE(std::string(c.caps ? "object shadows" : "no object shadows") +
                     (c.target ? ", second render target" : ", no second render target") +
                     (c.late ? ", made a caster when loaded" : ""));
        g_DeviceCaps.dwTerrainCaps =
            c.caps ? (m_terrainCaps | TC_OBJECT_SHADOW) : (m_terrainCaps & ~DWORD(TC_OBJECT_SHADOW));
        g_Effect3D.lpEffectDepthSurf = c.target ? depth.surface : nullptr;
        SetShadowLight(0, 1, 0, 1, 0, 1);
        CTerrainObjectManager m;
        m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
        m.SetSceneRange(250, 0);
        Add(m, "ground", 100.0f, 0.0f);
        const int caster = Add(m, "green", 100.0f, 2.0f);
        if (!c.late)
            m.SetObjectRenderState(caster, 0x800, 255);
        ASSERT_EQ(m.SetPosition(100.0f, 100.0f, 0, -1, 0), 1);
        if (c.late)
            m.SetObjectRenderState(caster, 0x800, 255);
        // The caster's buffers carry the volume streams only while volumes are on.
        const TTerrainModel* model = m.GetModel(m.GetObject(caster)->iModel);
        ASSERT_TRUE(model && model->pResource);
        const TMeshData* data = GetMeshData(static_cast<CMesh*>(model->pResource));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ((data->dwBuildFlags & TERRAIN_BUILD_EXTRA) != 0, shadows);
        SetBackgroundColor(0xFF000000);
        ASSERT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        m.Render(0, nullptr);
        EXPECT_EQ(m.GetDeferredNum(2), shadows ? 1 : 0);
        EXPECT_EQ(m.Render(OBJECT_PASS_SHADOW, nullptr), shadows ? 1 : 0);
        EndDraw(true);
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const enginetest::Pixel dark = ViewPixel(pixels, shadowed.first, shadowed.second);
        const enginetest::Pixel bright = ViewPixel(pixels, lit.first, lit.second);
        EXPECT_GT(bright[0], 60) << enginetest::Describe(bright);
        if (shadows)
            EXPECT_LT(dark[0] + 30, bright[0]) << enginetest::Describe(dark) << " " << enginetest::Describe(bright);
        else
            EXPECT_NEAR(dark[0], bright[0], 10) << enginetest::Describe(dark) << " " << enginetest::Describe(bright);
        m.Release();
    }
}

// An animated diffuse layer over a red cube: each frame of its list carries a weight that scales
// the layer's strength, so the white frame with weight 1 covers the red and the one with weight 0
// leaves it; the frame follows the scene time.
TEST_F(ObjectDrawRenderTest, AnimatedLayersFadeByTheirFrameWeights) {
    g_DeviceCaps.dwDeviceCaps = m_caps | DEVICECAPS_SHADER20;
    dir.write("models/white.tga", testsupport::WriteTga(testsupport::Tga(2, 2, 32, 0, std::vector<uint32_t>(4, ~0u))));
    dir.write("models/pulse.ifl", "white.tga 1 1\nwhite.tga 1 0\n");
    p3dwriter::Mesh cube = p3dwriter::Cube("pulse", 1.0f, 0xFF0000);
    p3dwriter::Layer layer;
    layer.flags = MAPTYPE_DIFFUSE;
    layer.texture = "models/pulse.ifl";
    cube.material[0].layers = {layer};
    const std::vector<uint8_t> bytes = p3dwriter::WriteFile({cube}, false);
    dir.write("models/anim.p3d", std::string(bytes.begin(), bytes.end()));

    CTerrainObjectManager m;
    const std::wstring base(dir.path().begin(), dir.path().end());
    m.Load(1000, 250, nullptr, nullptr, base.c_str(), nullptr, base.c_str(), base.c_str(), nullptr);
    m.SetSceneRange(250, 0);
    Add(m, "pulse", 100.0f, 1.0f, "anim.p3d");
    ASSERT_EQ(m.SetPosition(100.0f, 100.0f, 0, -1, 0), 1);
    // A frame and a half of scene time per step: frames 1, 0, 1 of the list.
    const struct {
        int frame;
        int r, g, b;
    } steps[] = {{1, 255, 0, 0}, {0, 255, 255, 255}, {1, 255, 0, 0}};
    m.Update(1.5f / 30.0f);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frame);
        const std::vector<uint8_t> pixels = Frame(m, 100.0f, {0});
        const enginetest::Pixel centre = ViewPixel(pixels, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(Near(centre, step.r, step.g, step.b, 24)) << enginetest::Describe(centre);
        m.Update(1.0f / 30.0f);
    }
    m.Release();
}

}  // namespace
