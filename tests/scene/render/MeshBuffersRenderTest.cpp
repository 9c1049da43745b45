// Mesh buffers on the engine device: mesh data loaded through the engine's pool from a P3D file,
// built at once or on the loading thread (cancelled by generation), kept across device loss and
// rebuilt on reset, and drawn from its stream set with the vertex colours in the right channels.
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "scene/mesh/MeshBuffers.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <chrono>
#include <thread>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// Polls done up to 2000 times, 2 ms apart, so the loading thread gets at least 4 s. A request that
// is never served then fails the test instead of hanging it.
template <typename F>
bool WaitFor(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Builds mesh buffers from P3D files the tests write, and checks the records, the device objects
// and a drawn picture. Start is left to the tests because one of them needs the flag for the
// loading thread. A test then calls Bundle and Acquire, and gives the mesh back with
// ReleaseMeshData.
class MeshBuffersRender : public enginetest::EngineCoreTest {
protected:
    void TearDown() override {
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    // Writes the meshes as "models/m.p3d" of a bundle of the test's own.
    void Bundle(const std::vector<p3dwriter::Mesh>& meshes) {
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
    }

    // Returns null when the mesh is refused, which the pool reports as a negative index. The index
    // goes out as well because ReleaseMeshData takes it, not the pointer.
    TMeshData* Acquire(const char* name, DWORD flags, int* index) {
        *index = AcquireMeshData(L"models/m.p3d", name, flags);
        return *index >= 0 ? GetMeshDataByIndex(static_cast<UINT>(*index), FALSE) : nullptr;
    }

    testsupport::TempDir dir;
};

TEST_F(MeshBuffersRender, PoolLoadsAndBuildsAtOnce) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::Cube(), p3dwriter::TwoMaterialQuad()});
    int index = -1;
    TMeshData* data = Acquire("TwoMat", LOADMESH_BUILD_BUFFERS, &index);
    ASSERT_NE(data, nullptr);
    // Without LOADMESH_ASYNC the buffers are built inside the acquiring call, so the flag can be
    // checked at once.
    EXPECT_EQ(data->bBuilt.load(), 1);
    const auto& sets = data->lpGeometry->renderSets;
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].size(), 2u);
    for (const TRenderSubMesh& r : sets[0]) {
        ASSERT_NE(r.lpStreams, nullptr);
        EXPECT_EQ(r.iVertexNum, 4);
        EXPECT_EQ(r.iTriangleNum, 2);
        EXPECT_EQ(r.dwFVF, kMeshFVF);
        EXPECT_NE(r.lpDecl, nullptr);
        // Position stream plus tangents.
        EXPECT_EQ(r.lpStreams->GetStreamCount(), 2);
    }
    EXPECT_EQ(ReleaseMeshData(static_cast<UINT>(index)), 1);

    // A missing mesh and a missing file are refused with their messages, each naming the file.
    testing::internal::CaptureStdout();
    // Asked for as M.p3d, yet the message expected below names m.p3d: the path is reported in
    // lower case.
    EXPECT_LT(AcquireMeshData(L"models/M.p3d", "nothing", 0), 0);
    EXPECT_LT(AcquireMeshData(L"models/none.p3d", "cube", 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Mesh nothing not Found in P3D file models/m.p3d!"), std::string::npos) << out;
    EXPECT_NE(out.find("P3D file models/none.p3d not found!"), std::string::npos) << out;
}

TEST_F(MeshBuffersRender, LoadingThreadBuildsOnlyTheNewestRequest) {
    ASSERT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u) << report;
    Bundle({p3dwriter::Cube()});
    int index = -1;
    TMeshData* data = Acquire("cube", 0, &index);
    ASSERT_NE(data, nullptr);

    // Holds back the loading thread, which could otherwise serve the request before bQueued and
    // the generation are checked.
    g_iLoadPauseCount = 1;
    EXPECT_EQ(BuildMeshBuffers(data, LOADMESH_ASYNC | LOADMESH_BUILD_BUFFERS, -1), 1);
    EXPECT_EQ(data->bQueued.load(), 1);
    const int first = data->iGeneration.load();
    // A second asynchronous call while one is pending queues nothing.
    EXPECT_EQ(BuildMeshBuffers(data, LOADMESH_ASYNC | LOADMESH_BUILD_BUFFERS, -1), 1);
    EXPECT_EQ(data->iGeneration.load(), first);
    // Releasing cancels it; a new request gets the next generation.
    EXPECT_EQ(ReleaseMeshBuffers(data), 0);
    EXPECT_EQ(data->bQueued.load(), 0);
    EXPECT_EQ(BuildMeshBuffers(data, LOADMESH_ASYNC | LOADMESH_BUILD_BUFFERS, -1), 1);
    EXPECT_EQ(data->iGeneration.load(), first + 1);
    // The stale generation does nothing when served.
    EXPECT_EQ(BuildMeshBuffers(data, LOADMESH_REQUEST | LOADMESH_BUILD_BUFFERS, first), 1);
    // The direct call passed a generation one behind the current one, so it returned 1 without
    // building.
    EXPECT_EQ(data->bBuilt.load(), 0);
    g_iLoadPauseCount = 0;
    ASSERT_TRUE(WaitFor([&] { return data->bBuilt.load() == 1; }));
    EXPECT_EQ(data->bQueued.load(), 0);
    // Once served, the record carries LOADMESH_REQUEST in place of LOADMESH_ASYNC.
    EXPECT_EQ(data->dwBuildFlags & (LOADMESH_ASYNC | LOADMESH_REQUEST), LOADMESH_REQUEST);
    // A cube has 8 corners, but each of its 6 faces needs its own normals, hence 6 x 4 = 24
    // vertices.
    EXPECT_EQ(data->lpGeometry->renderSets[0][0].iVertexNum, 24);
    EXPECT_EQ(ReleaseMeshData(static_cast<UINT>(index)), 1);
}

TEST_F(MeshBuffersRender, DeviceLossKeepsTheRecordAndResetRebuilds) {
    ASSERT_EQ(Start(), 0u) << report;
    Bundle({p3dwriter::Cube()});
    int index = -1;
    TMeshData* data = Acquire("cube", LOADMESH_BUILD_BUFFERS | LOADMESH_BUILD_SHADOW, &index);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->lpGeometry->shadow.bValid);
    EXPECT_EQ(OnLostMeshData(data), 1);
    // bBuilt stays 1 though the shadow is no longer valid: it does not tell whether the device
    // objects exist at the moment.
    EXPECT_EQ(data->bBuilt.load(), 1);
    EXPECT_FALSE(data->lpGeometry->shadow.bValid);
    EXPECT_EQ(OnResetMeshData(data), 1);
    EXPECT_TRUE(data->lpGeometry->shadow.bValid);
    const TRenderSubMesh& r = data->lpGeometry->renderSets[0][0];
    ASSERT_NE(r.lpStreams, nullptr);
    EXPECT_NE(r.lpStreams->GetStreamBuffer(0), nullptr);
    EXPECT_EQ(r.iVertexNum, 24);
    // Duplicating channel 0 fills channel 1 and rebuilds; no channel is left for a second copy of 1.
    EXPECT_EQ(DuplicateMeshUVSet(data, 0), 1);
    // The result is the channel filled, here 2. A refused copy gives -1 and leaves the mesh built.
    EXPECT_EQ(DuplicateMeshUVSet(data, 1), 2);
    EXPECT_EQ(DuplicateMeshUVSet(data, 0), -1);
    EXPECT_EQ(data->bBuilt.load(), 1);
    EXPECT_EQ(ReleaseMeshData(static_cast<UINT>(index)), 1);
}

TEST_F(MeshBuffersRender, VertexColoursDrawInTheirChannels) {
    ASSERT_EQ(Start(), 0u) << report;
    // A square covering the view, coloured (1, 0.5, 0): red full, green half, blue none.
    p3dwriter::Mesh m;
    m.name = "square";
    m.material.emplace_back();
    const float pos[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& p : pos) {
        p3dwriter::Vertex v;
        // With the three matrices set to identity below, these are clip coordinates: -1 to 1 fills
        // the view, and z = 0.5 lies within Direct3D's depth range of 0 to 1.
        v.pos[0] = p[0], v.pos[1] = p[1], v.pos[2] = 0.5f;
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    p3dwriter::Face a, b;
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    m.faces = {a, b};
    m.colors = {{1.0f, 0.5f, 0.0f}};
    Bundle({m});
    int index = -1;
    TMeshData* data = Acquire("square", LOADMESH_BUILD_BUFFERS, &index);
    ASSERT_NE(data, nullptr);
    StreamBuffer* streams = data->lpGeometry->renderSets[0][0].lpStreams;
    ASSERT_NE(streams, nullptr);

    // The background is blue so that a square not drawn, or drawn with red and blue swapped, fails
    // the checks on red and blue.
    SetBackgroundColor(0xFF0000FF);
    ASSERT_TRUE(BeginDraw(true));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        g_lpD3DDevice->SetTransform(t, &identity);
    // Lighting off lets the vertex colour through, no culling makes the winding of the two faces
    // irrelevant, and without the depth test the depth buffer has no say.
    g_lpD3DDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    g_lpD3DDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_lpD3DDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Stage 0 passes on the diffuse colour alone, and disabling stage 1 ends the chain there, so
    // no texture takes part.
    g_lpD3DDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    g_lpD3DDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    g_lpD3DDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Null shaders select the fixed pipeline. The FVF is set after the declaration because in
    // Direct3D 9 it replaces the current one.
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetFVF(kMeshFVF);
    EXPECT_GE(streams->SetStreamSources(), 1);
    EXPECT_EQ(streams->SetIndices(), 1);
    EXPECT_EQ(streams->Draw(), 1);
    EndDraw(true);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    const Pixel p = ViewPixel(pixels, kWidth / 2, kHeight / 2);
    EXPECT_GT(p[0], 245) << enginetest::Describe(p);
    // Half of 255 is 127.5; the margin of 8 takes up rounding.
    EXPECT_NEAR(p[1], 127, 8) << enginetest::Describe(p);
    EXPECT_LT(p[2], 8) << enginetest::Describe(p);
    EXPECT_EQ(ReleaseMeshData(static_cast<UINT>(index)), 1);
}

}  // namespace
