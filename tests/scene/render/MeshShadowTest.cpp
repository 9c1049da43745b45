// Shadow volumes of meshes: triangle counts of the extruded volume, caching of unchanged volumes,
// the wrap of the mark generation, the 16-bit limit, and a cube's shadow darkening the ground in a
// headless frame (drawn into the view's depth-stencil buffer, colours read back).
#include "scene/mesh/MeshShadow.h"
#include "engine/Engine.h"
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

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// A closed cube of 8 shared vertices and 12 consistently wound triangles.
p3dwriter::Mesh SharedCube(const std::string& name, float half) {
    p3dwriter::Mesh m;
    m.name = name;
    m.material.push_back({});
    for (int i = 0; i < 8; ++i) {
        p3dwriter::Vertex v;
        v.pos[0] = (i & 1) ? half : -half;
        v.pos[1] = (i & 2) ? half : -half;
        v.pos[2] = (i & 4) ? half : -half;
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    // Each side counter-clockwise seen from outside.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        p3dwriter::Face a, b;
        a.v[0] = s[0], a.v[1] = s[1], a.v[2] = s[2];
        b.v[0] = s[0], b.v[1] = s[2], b.v[2] = s[3];
        m.faces.push_back(a);
        m.faces.push_back(b);
    }
    return m;
}

// One triangle in the plane z = 0.
p3dwriter::Mesh Triangle(const std::string& name) {
    p3dwriter::Mesh m;
    m.name = name;
    m.material.push_back({});
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& c : corners) {
        p3dwriter::Vertex v;
        v.pos[0] = c[0], v.pos[1] = c[1];
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    p3dwriter::Face f;
    f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
    m.faces.push_back(f);
    return m;
}

// A white square of side 2 x half in the plane z = 0.
p3dwriter::Mesh Ground(const std::string& name, float half) {
    p3dwriter::Mesh m;
    m.name = name;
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
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    m.faces = {a, b};
    return m;
}

// Stencil `value` written over the target's top-left 8 x 8 pixels, as a pass other than the
// volumes could: by a draw, or by a clear.
void ForeignStencil(DWORD value, bool draw) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!draw) {
        const D3DRECT corner = {0, 0, 8, 8};
        d->Clear(1, &corner, D3DCLEAR_STENCIL, 0, 1.0f, value);
        return;
    }
    struct V {
        float x, y, z, rhw;
    };
    const V quad[4] = {{0, 0, 0, 1}, {8, 0, 0, 1}, {0, 8, 0, 1}, {8, 8, 0, 1}};
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    d->SetRenderState(D3DRS_STENCILREF, value);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZRHW);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}

class MeshShadowTest : public enginetest::EngineCoreTest {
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
        savedFlags = g_DeviceCaps.dwFunctionFlags;
    }

    void TearDown() override {
        g_DeviceCaps.dwFunctionFlags = savedFlags;
        SetShadowLight(0, 0, 0, 0, 0, 0);
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    void Bundle(const std::vector<p3dwriter::Mesh>& meshes) {
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
    }

    CMesh* Load(const char* name) {
        return CreateMesh(L"models/m.p3d", name, LOADMESH_BUILD | LOADMESH_BUILD_SHADOW, 0);
    }

    // A cube of side 1 floating at z 1..2 over a 12 x 12 ground square at z 0.
    void LoadCubeOverGround(CMesh** cube, CMesh** ground) {
        p3dwriter::Mesh floating = p3dwriter::Cube("cube", 0.5f, 0x00FF00);
        floating.frames = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1.5f}};
        Bundle({floating, Ground("ground", 6.0f)});
        *cube = Load("cube");
        *ground = Load("ground");
        ASSERT_NE(*cube, nullptr);
        ASSERT_NE(*ground, nullptr);
    }
    static TMeshGeometry& Geometry(CMesh* mesh) { return *GetMeshData(mesh)->lpGeometry; }

    // Triangles one fresh build adds to the counter.
    static int BuildCount(CMesh* mesh, float extrusion) {
        const int before = g_PerformanceMeter.m_iBuildShadowTriangleNum;
        EXPECT_EQ(ComputeMeshShadow(mesh, extrusion, nullptr), 1);
        return g_PerformanceMeter.m_iBuildShadowTriangleNum - before;
    }

    testsupport::TempDir dir;
    TCamera camera;
    DWORD savedFlags = 0;
};

TEST_F(MeshShadowTest, TriangleCountsOfLitFacesAndSilhouettes) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({SharedCube("cube", 1.0f), Triangle("tri")});
    CMesh* cube = Load("cube");
    CMesh* tri = Load("tri");
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(tri, nullptr);
    ASSERT_TRUE(Geometry(cube).shadow.bValid);
    g_DeviceCaps.dwFunctionFlags = 0;
    struct Case {
        CMesh* mesh;
        _POINT3 light;
        int triangles;
    } cases[] = {
        // Six lit triangles capped twice, six silhouette edges of two triangles each.
        {cube, _POINT3(1, 1, 1), 24},
        {cube, _POINT3(-1, -1, -1), 24},
        // A single lit triangle: two caps, all three edges are silhouettes.
        {tri, _POINT3(0, 0, -1), 8},
        // Facing away: nothing.
        {tri, _POINT3(0, 0, 1), 0},
    };
    for (const Case& c : cases) {
        SetShadowLight(0, 1, 0, c.light.x, c.light.y, c.light.z);
        EXPECT_EQ(BuildCount(c.mesh, 10.0f), c.triangles) << c.light.x << " " << c.light.z;
        EXPECT_EQ(Geometry(c.mesh).shadow.iTriangleNum, c.triangles);
    }
    // A point light above the triangle's lit side sees it too.
    SetShadowLight(0, 1, 1, 0.2f, 0.2f, -3.0f);
    EXPECT_EQ(BuildCount(tri, 10.0f), 8);
    // With the light off nothing is built and the call still succeeds.
    SetShadowLight(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(BuildCount(tri, 10.0f), 0);
    EXPECT_EQ(ComputeMeshShadow(nullptr, 10.0f, nullptr), 0);
    EXPECT_EQ(ReleaseMesh(cube), 1);
    EXPECT_EQ(ReleaseMesh(tri), 1);
}

TEST_F(MeshShadowTest, UnchangedVolumeIsReusedOnlyWithSmartShadows) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({SharedCube("cube", 1.0f)});
    CMesh* cube = Load("cube");
    ASSERT_NE(cube, nullptr);
    SetShadowLight(0, 1, 0, 1, 1, 1);
    g_DeviceCaps.dwFunctionFlags = FF_SMART_SHADOWVOLUME;
    EXPECT_EQ(BuildCount(cube, 10.0f), 24);
    EXPECT_EQ(BuildCount(cube, 10.0f), 0);
    EXPECT_EQ(Geometry(cube).shadow.iTriangleNum, 24) << "the cached volume stays";
    // A new extrusion, light or world matrix rebuilds.
    EXPECT_EQ(BuildCount(cube, 12.0f), 24);
    SetShadowLight(0, 1, 0, 1, 1, 2);
    EXPECT_EQ(BuildCount(cube, 12.0f), 24);
    cube->m_CurrentTM._41 = 3.0f;
    EXPECT_EQ(BuildCount(cube, 12.0f), 24);
    EXPECT_EQ(BuildCount(cube, 12.0f), 0);
    g_DeviceCaps.dwFunctionFlags = 0;
    EXPECT_EQ(BuildCount(cube, 12.0f), 24);
    EXPECT_EQ(ReleaseMesh(cube), 1);
}

TEST_F(MeshShadowTest, GenerationWrapsAfter253Builds) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({SharedCube("cube", 1.0f)});
    CMesh* cube = Load("cube");
    ASSERT_NE(cube, nullptr);
    SetShadowLight(0, 1, 0, 1, 1, 1);
    TMeshGeometry& g = Geometry(cube);
    TMeshData* data = GetMeshData(cube);
    g_DeviceCaps.dwFunctionFlags = 0;
    ASSERT_EQ(ComputeMeshShadow(cube, 5.0f, nullptr), 1);  // the working positions, generation 1
    for (int build = 2; build <= 252; ++build)
        ASSERT_EQ(BuildShadowVolume(data, 5.0f, nullptr), 1);
    EXPECT_EQ(g.shadowGeneration, 252);
    EXPECT_EQ(*std::max_element(g.shadowEdgeMarks.begin(), g.shadowEdgeMarks.end()), 252);
    EXPECT_EQ(BuildShadowVolume(data, 5.0f, nullptr), 1);
    EXPECT_EQ(g.shadowGeneration, 0);
    EXPECT_EQ(std::count(g.shadowEdgeMarks.begin(), g.shadowEdgeMarks.end(), 0),
              static_cast<long>(g.shadowEdgeMarks.size()));
    EXPECT_EQ(g.shadowVertexMarks, std::vector<uint8_t>(g.shadowVertexMarks.size(), 0));
    // The build after the wrap uses generation 1 and still finds every silhouette.
    EXPECT_EQ(BuildShadowVolume(data, 5.0f, nullptr), 1);
    EXPECT_EQ(g.shadowGeneration, 1);
    EXPECT_EQ(g.shadow.iTriangleNum, 24);
    EXPECT_EQ(ReleaseMesh(cube), 1);
}

TEST_F(MeshShadowTest, VolumesBeyond16BitIndicesAreRefused) {
    ASSERT_EQ(Start(), 0u) << report;
    // 181 x 181 = 32761 vertices fit (their copies end at index 65521); 182 x 182 = 33124 do not.
    Bundle({p3dwriter::Grid("fits", 181 * 181), p3dwriter::Grid("big", 182 * 182)});
    CMesh* fits = Load("fits");
    CMesh* big = Load("big");
    ASSERT_NE(fits, nullptr);
    ASSERT_NE(big, nullptr);
    SetShadowLight(0, 1, 0, 0, 0, -1);
    EXPECT_TRUE(Geometry(fits).shadow.bValid);
    EXPECT_EQ(BuildCount(fits, 1.0f), 2 * 180 * 180 * 2 + 4 * 180 * 2);
    EXPECT_FALSE(Geometry(big).shadow.bValid);
    EXPECT_EQ(ComputeMeshShadow(big, 1.0f, nullptr), 0);
    EXPECT_EQ(DrawMeshShadow(big, 0, nullptr), 0);
    // A caller's own record with buffers does not make the big volume buildable either.
    TMeshShadow own = Geometry(fits).shadow;
    EXPECT_EQ(BuildShadowVolume(GetMeshData(big), 1.0f, &own), 0);
    // Nor is a record whose buffers were made for a smaller mesh.
    Bundle({p3dwriter::Grid("small", 100), p3dwriter::Grid("fits", 181 * 181)});
    CMesh* small = Load("small");
    ASSERT_NE(small, nullptr);
    TMeshShadow smallOwn = Geometry(small).shadow;
    EXPECT_EQ(BuildShadowVolume(GetMeshData(fits), 1.0f, &smallOwn), 0);
    EXPECT_EQ(BuildShadowVolume(GetMeshData(small), 1.0f, &own), 1) << "a larger record is fine";
    EXPECT_EQ(ReleaseMesh(small), 1);
    EXPECT_EQ(ReleaseMesh(fits), 1);
    EXPECT_EQ(ReleaseMesh(big), 1);
}

TEST_F(MeshShadowTest, CubeShadowDarkensTheGround) {
    ASSERT_EQ(Start(), 0u) << report;
    CMesh* cube = nullptr;
    CMesh* ground = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadCubeOverGround(&cube, &ground));
    // The cube floats over the ground (z 1..2); the light shines down from +x, so the shadow
    // falls on x in [-2.5, -0.5].
    const _POINT3 eye(0, -5, 7), target(0, 0, 0);
    BuildCamera(&camera, &eye, &target, 70.0f, 40.0f, 0.5f, 100.0f);
    auto screen = [&](float x, float y) {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &camera.MatrixCamera, &camera.MatrixProjection);
        D3DXVECTOR3 p(x, y, 0), s;
        D3DXVec3TransformCoord(&s, &p, &vp);
        return std::make_pair(static_cast<int>((s.x + 1) * 0.5f * kWidth),
                              static_cast<int>((1 - s.y) * 0.5f * kHeight));
    };
    auto frame = [&](bool castShadow, int visualise) {
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        RenderMesh(ground, RENDER_FIXPIPELINE | RENDER_2SIDE, 1.0f);
        RenderMesh(cube, RENDER_FIXPIPELINE, 1.0f);
        EXPECT_EQ(ClearShadow(128), 1);
        if (castShadow) {
            SetShadowLight(0, 1, 0, 1, 0, 1);
            EXPECT_EQ(ComputeMeshShadow(cube, 50.0f, nullptr), 1);
            EXPECT_EQ(DrawMeshShadow(cube, visualise, nullptr), 1);
        }
        EXPECT_EQ(RenderShadow(0.5f, -1.0f, 128, false), 1);
        EndDraw(true);
        return view->ReadPixels();
    };
    const auto shadowed = screen(-1.5f, 0.0f);
    const auto lit = screen(2.0f, 0.0f);
    const auto litNear = screen(-1.5f, -2.5f);
    // One two-sided stencil draw, or two one-sided draws on a device without two-sided stencil.
    const DWORD stencilCaps = g_d3dCaps.StencilCaps;
    const DWORD capsTried[] = {stencilCaps, 0};
    for (const DWORD caps : capsTried)
        for (int visualise : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "stencil caps " << caps << ", visualise " << visualise);
            g_d3dCaps.StencilCaps = caps;
            const std::vector<uint8_t> pixels = frame(true, visualise);
            const Pixel dark = ViewPixel(pixels, shadowed.first, shadowed.second);
            const Pixel bright = ViewPixel(pixels, lit.first, lit.second);
            const Pixel brightNear = ViewPixel(pixels, litNear.first, litNear.second);
            EXPECT_NEAR(bright[0], 255, 10) << enginetest::Describe(bright);
            EXPECT_NEAR(brightNear[0], 255, 10) << enginetest::Describe(brightNear);
            if (visualise == 0) {
                EXPECT_NEAR(dark[0], 128, 12) << enginetest::Describe(dark);
                EXPECT_NEAR(dark[1], 128, 12) << enginetest::Describe(dark);
            } else {
                // The volume shows in translucent magenta, and the ground under it is still darkened.
                EXPECT_LT(dark[0], 200) << enginetest::Describe(dark);
                EXPECT_GT(dark[0], dark[1] + 60) << enginetest::Describe(dark);
            }
        }
    g_d3dCaps.StencilCaps = stencilCaps;
    EXPECT_GT(g_PerformanceMeter.m_iRenderShadowTriangleNum, 0);
    // Without a volume the darkening quad leaves every pixel alone.
    const std::vector<uint8_t> plain = frame(false, 0);
    const Pixel ground1 = ViewPixel(plain, shadowed.first, shadowed.second);
    EXPECT_NEAR(ground1[0], 255, 10) << enginetest::Describe(ground1);
    EXPECT_EQ(ReleaseMesh(cube), 1);
    EXPECT_EQ(ReleaseMesh(ground), 1);
}

// The darkening quad covers only the screen rectangle the volumes reached since the clear, and the
// picture is the one of the quad over the whole target (which it covers once anything else has
// written the stencil): with the volume in front of the camera, with one reaching past the camera,
// and in a viewport away from the target's corner. Stencil that other drawing wrote outside the
// volumes is darkened too.
TEST_F(MeshShadowTest, TheDarkeningCoversTheVolumesRectangleOnly) {
    ASSERT_EQ(Start(), 0u) << report;
    CMesh* cube = nullptr;
    CMesh* ground = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadCubeOverGround(&cube, &ground));
    const D3DVIEWPORT9 whole = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
    const D3DVIEWPORT9 inset = {16, 8, 40, 20, 0.0f, 1.0f};
    const struct Case {
        const char* name;
        _POINT3 eye;
        float light[3];  // towards the light
        D3DVIEWPORT9 viewport;
    } cases[] = {
        {"in front", _POINT3(0, -5, 7), {1, 0, 1}, whole},
        {"past the camera", _POINT3(0, -5, 3), {0, 1, 0.2f}, whole},
        {"inset viewport", _POINT3(0, -5, 7), {1, 0, 1}, inset},
    };
    // Bounded: the volumes alone; Whole: a foreign write of the clear's own value (nothing
    // changes, but the darkening covers the whole target); ForeignDraw, ForeignClear: 200 in the
    // corner.
    enum class Darken { Bounded, Whole, ForeignDraw, ForeignClear };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const _POINT3 target(0, 0, 1);
        BuildCamera(&camera, &c.eye, &target, 70.0f, 40.0f, 0.5f, 100.0f);
        const auto frame = [&](Darken darken, bool cast) {
            SetBackgroundColor(0xFF000000);
            EXPECT_TRUE(BeginDraw(true));
            g_Viewport.lpCamera = &camera;
            g_lpD3DDevice->SetViewport(&c.viewport);
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            RenderMesh(ground, RENDER_FIXPIPELINE | RENDER_2SIDE, 1.0f);
            RenderMesh(cube, RENDER_FIXPIPELINE, 1.0f);
            EXPECT_EQ(ClearShadow(128), 1);
            SetShadowLight(0, 1, 0, c.light[0], c.light[1], c.light[2]);
            if (cast) {
                EXPECT_EQ(ComputeMeshShadow(cube, 50.0f, nullptr), 1);
                EXPECT_EQ(DrawMeshShadow(cube, 0, nullptr), 1);
            }
            if (darken == Darken::Whole)
                ForeignStencil(128, false);
            else if (darken == Darken::ForeignDraw || darken == Darken::ForeignClear)
                ForeignStencil(200, darken == Darken::ForeignDraw);
            EXPECT_EQ(RenderShadow(0.5f, -1.0f, 128, false), 1);
            EndDraw(true);
            return view->ReadPixels();
        };
        const std::vector<uint8_t> plain = frame(Darken::Whole, false);
        const std::vector<uint8_t> bounded = frame(Darken::Bounded, true);
        const std::vector<uint8_t> reference = frame(Darken::Whole, true);
        EXPECT_TRUE(bounded == reference);
        int darkened = 0;
        for (size_t i = 0; i < plain.size(); i += 4)
            darkened += reference[i + 1] + 20 < plain[i + 1];
        EXPECT_GT(darkened, 8) << "the shadow shows";
        if (c.light[1] > 0.5f) {
            // The volume reaches behind the eye: some of its far corners lie behind the camera.
            const TMeshShadow& volume = Geometry(cube).shadow;
            int behind = 0;
            for (const D3DXVECTOR3& p : volume.volumeVertices) {
                D3DXVECTOR3 v;
                D3DXVec3TransformCoord(&v, &p, &camera.MatrixCamera);
                behind += v.z < 0.0f;
            }
            EXPECT_GT(behind, 0);
        }
        // The foreign stencil's corner is darkened, drawn or cleared there.
        if (c.viewport.X == 0) {
            const Pixel corner = ViewPixel(plain, 2, 2);
            for (const Darken foreign : {Darken::ForeignDraw, Darken::ForeignClear})
                EXPECT_LT(ViewPixel(frame(foreign, true), 2, 2)[0], corner[0] * 3 / 4 + 1)
                    << enginetest::Describe(corner);
        }
    }
    EXPECT_EQ(ReleaseMesh(cube), 1);
    EXPECT_EQ(ReleaseMesh(ground), 1);
}

// A second shadow pass clears only the rectangle the first pass's volumes reached, and the
// stencil it leaves is the one of a whole clear: the second darkening, made to cover the whole
// target, darkens exactly what it darkens after a whole clear. Stencil written between the passes
// by other drawing (outside that rectangle) is cleared too.
TEST_F(MeshShadowTest, ASecondPassClearsTheSameStencilAsAWholeClear) {
    ASSERT_EQ(Start(), 0u) << report;
    CMesh* cube = nullptr;
    CMesh* ground = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadCubeOverGround(&cube, &ground));
    const _POINT3 eye(0, -5, 7), target(0, 0, 1);
    BuildCamera(&camera, &eye, &target, 70.0f, 40.0f, 0.5f, 100.0f);
    // Between the passes: nothing, a clear of the clear's own value (the second clear is then
    // whole: the reference), or 200 drawn or cleared in the corner.
    enum class Between { Nothing, Reference, ForeignDraw, ForeignClear };
    const auto frame = [&](Between between, bool secondCast) {
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        RenderMesh(ground, RENDER_FIXPIPELINE | RENDER_2SIDE, 1.0f);
        RenderMesh(cube, RENDER_FIXPIPELINE, 1.0f);
        SetShadowLight(0, 1, 0, 1, 0, 1);
        EXPECT_EQ(ClearShadow(128), 1);
        EXPECT_EQ(ComputeMeshShadow(cube, 50.0f, nullptr), 1);
        EXPECT_EQ(DrawMeshShadow(cube, 0, nullptr), 1);
        EXPECT_EQ(RenderShadow(0.5f, -1.0f, 128, false), 1);
        if (between == Between::Reference)
            ForeignStencil(128, false);
        else if (between != Between::Nothing)
            ForeignStencil(200, between == Between::ForeignDraw);
        EXPECT_EQ(ClearShadow(128), 1);
        if (secondCast) {
            EXPECT_EQ(DrawMeshShadow(cube, 0, nullptr), 1);
        }
        // Written after the clear: the darkening covers the whole target and shows any stencil
        // the clear left behind.
        ForeignStencil(128, false);
        EXPECT_EQ(RenderShadow(0.5f, -1.0f, 128, false), 1);
        EndDraw(true);
        return view->ReadPixels();
    };
    for (const bool secondCast : {false, true}) {
        SCOPED_TRACE(secondCast ? "a volume in the second pass" : "no volume in the second pass");
        const std::vector<uint8_t> reference = frame(Between::Reference, secondCast);
        EXPECT_TRUE(frame(Between::Nothing, secondCast) == reference);
        EXPECT_TRUE(frame(Between::ForeignDraw, secondCast) == reference);
        EXPECT_TRUE(frame(Between::ForeignClear, secondCast) == reference);
    }
    EXPECT_EQ(ReleaseMesh(cube), 1);
    EXPECT_EQ(ReleaseMesh(ground), 1);
}

// A cube's volume does not shadow the cube's own lit faces: the faces towards the light keep their
// colour at every point, while the face turned away from it is darkened.
TEST_F(MeshShadowTest, ACubesVolumeLeavesItsLitFacesLit) {
    ASSERT_EQ(Start(), 0u) << report;
    p3dwriter::Mesh floating = p3dwriter::Cube("cube", 1.0f, 0x00FF00);
    floating.frames = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.3f, 0.2f, 1.5f}};
    Bundle({floating});
    CMesh* cube = Load("cube");
    ASSERT_NE(cube, nullptr);
    // The light comes from +x, +y and above: the top, +x and +y faces are lit. The camera sees
    // the top, the +x face and the -y face (turned away from the light).
    const _POINT3 eye(4.3f, -4.8f, 5.5f), target(0.3f, 0.2f, 1.5f);
    BuildCamera(&camera, &eye, &target, 60.0f, 45.0f, 0.5f, 200.0f);
    auto screen = [&](float x, float y, float z) {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &camera.MatrixCamera, &camera.MatrixProjection);
        D3DXVECTOR3 p(x, y, z), s;
        D3DXVec3TransformCoord(&s, &p, &vp);
        return std::make_pair(static_cast<int>((s.x + 1) * 0.5f * kWidth),
                              static_cast<int>((1 - s.y) * 0.5f * kHeight));
    };
    {
        const DWORD path = RENDER_FIXPIPELINE;
        auto frame = [&](bool castShadow) {
            SetBackgroundColor(0xFF000000);
            EXPECT_TRUE(BeginDraw(true));
            SetViewport(&camera);
            SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
            Begin3D();
            RenderMesh(cube, path, 1.0f);
            EXPECT_EQ(ClearShadow(128), 1);
            if (castShadow) {
                SetShadowLight(0, 1, 0, 0.6f, 0.5f, 1.0f);
                EXPECT_EQ(ComputeMeshShadow(cube, 1000.0f, nullptr), 1);
                EXPECT_EQ(DrawMeshShadow(cube, 0, nullptr), 1);
            }
            EXPECT_EQ(RenderShadow(0.5f, -1.0f, 128, false), 1);
            End3D();
            EndDraw(true);
            return view->ReadPixels();
        };
        const std::vector<uint8_t> plain = frame(false), shaded = frame(true);
        // A grid over the inner 80 % of each lit face seen (the top, z = 2.5; the +x face, x = 1.3).
        int points = 0, darkened = 0;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                const float u = -0.8f + 0.08f * static_cast<float>(i), v = -0.8f + 0.08f * static_cast<float>(j);
                for (const auto& [x, y] : {screen(0.3f + u, 0.2f + v, 2.5f), screen(1.3f, 0.2f + u, 1.5f + v)}) {
                    const Pixel before = ViewPixel(plain, x, y), after = ViewPixel(shaded, x, y);
                    if (before[1] < 40)
                        continue;
                    ++points;
                    darkened += after[1] + 12 < before[1];
                }
            }
        EXPECT_GT(points, 700);
        EXPECT_EQ(darkened, 0) << "of " << points << " points on the lit faces";
        // The -y face, turned away from the light, lies in the volume.
        const auto [x, y] = screen(0.3f, -0.8f, 1.5f);
        const Pixel away = ViewPixel(shaded, x, y), awayPlain = ViewPixel(plain, x, y);
        EXPECT_LT(away[1], awayPlain[1] * 3 / 4) << enginetest::Describe(away);
    }
    EXPECT_EQ(ReleaseMesh(cube), 1);
}

// The textured shadow reads the scene's depth: with a fade distance of 50 a shadow 10 units away
// is full and one 45 units away half gone; a negative distance or a plain shadow fades nothing;
// under fog the shadow fades into the fog colour as the scene does.
TEST_F(MeshShadowTest, TheTexturedShadowFadesWithDistance) {
    ASSERT_EQ(Start(), 0u) << report;
    const _POINT3 eye(0, 0, 0), target(0, 10, 0);
    BuildCamera(&camera, &eye, &target, 60.0f, 40.0f, 1.0f, 100.0f);
    // White walls: the left half of the view 10 units away, the right half 45, every pixel marked
    // shadowed.
    const auto frame = [&](float distance, bool plain) {
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        EXPECT_EQ(ClearShadow(128), 1);
        IDirect3DDevice9* d = g_lpD3DDevice;
        struct V {
            float x, y, z;
            DWORD colour;
        };
        // Walls facing the camera: the left one 10 units ahead, the right one 45, each wide
        // enough to fill its half of the view.
        const V quads[8] = {{-20, 10, -20, 0xFFFFFFFF}, {0, 10, -20, 0xFFFFFFFF}, {-20, 10, 20, 0xFFFFFFFF},
                            {0, 10, 20, 0xFFFFFFFF},    {0, 45, -90, 0xFFFFFFFF}, {90, 45, -90, 0xFFFFFFFF},
                            {0, 45, 90, 0xFFFFFFFF},    {90, 45, 90, 0xFFFFFFFF}};
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &camera.MatrixCamera);
        d->SetTransform(D3DTS_PROJECTION, &camera.MatrixProjection);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        d->SetRenderState(D3DRS_STENCILREF, 200);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads, sizeof(V));
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads + 4, sizeof(V));
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        EXPECT_EQ(RenderShadow(1.0f, distance, 128, plain), 1);
        EndDraw(true);
        const std::vector<uint8_t> pixels = view->ReadPixels();
        return std::make_pair(ViewPixel(pixels, kWidth / 4, kHeight / 2),
                              ViewPixel(pixels, 3 * kWidth / 4, kHeight / 2));
    };
    const struct {
        float distance;
        bool plain;
        int nearGrey, farGrey;
    } cases[] = {
        {50.0f, false, 0, 128},            // full at 10 (up to 40), half at 45
        {-1.0f, false, 0, 0},              // no fade
        {50.0f, true, 0, 0},               // plain: flat
        {100.0f / 9.0f, false, 128, 255},  // half at 10, gone at 45
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << (c.plain ? ", plain" : ""));
        const auto [nearPixel, farPixel] = frame(c.distance, c.plain);
        EXPECT_NEAR(nearPixel[0], c.nearGrey, 12) << enginetest::Describe(nearPixel);
        EXPECT_NEAR(farPixel[0], c.farGrey, 12) << enginetest::Describe(farPixel);
        EXPECT_NEAR(farPixel[2], c.farGrey, 12) << enginetest::Describe(farPixel);
    }
    // Fog from 0 to 90 in red: at 45 half the fog, so the shadow there darkens only the scene's
    // share: 0.5 x red fog + 0.5 x black, the fog's red kept.
    SetFog(TRUE, 0xFFFF0000, 0.0f, 90.0f, D3DFOG_LINEAR);
    g_Effect3D.bFog = 1;
    g_Effect3D.FogRange = _POINT2(0.0f, 90.0f);
    g_Effect3D.dwFogColor = 0xFFFF0000;
    const auto fogged = frame(-1.0f, false);
    SetFog(FALSE, 0, 0.0f, 0.0f, D3DFOG_LINEAR);
    g_Effect3D.bFog = 0;
    EXPECT_NEAR(fogged.second[0], 128, 14) << enginetest::Describe(fogged.second);
    EXPECT_NEAR(fogged.second[1], 0, 12) << enginetest::Describe(fogged.second);
}

}  // namespace
