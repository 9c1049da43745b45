// Picking meshes made from P3D fixtures: rays and segments against a placed cube (nearest hit,
// every hit, misses that write nothing), the height of a quad under a point, and the pick ray
// through the middle of the screen hitting the cube the camera looks at.
#include "scene/mesh/MeshPick.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "engine/MaterialRecord.h"
#include "engine/frame/Camera.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "scene/mesh/MeshObject.h"
#include "scene/shape/PickTests.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <cstring>

namespace {

using namespace D3D_Engine;

void Translation(D3DXMATRIX* m, float x, float y, float z) {
    D3DXMatrixIdentity(m);
    m->_41 = x;
    m->_42 = y;
    m->_43 = z;
}

class MeshPickTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
        const std::vector<uint8_t> bytes =
            p3dwriter::WriteFile({p3dwriter::Cube(), p3dwriter::TwoMaterialQuad()}, true);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
        cube = CreateMesh(L"models/m.p3d", "cube", 0, 0);
        quad = CreateMesh(L"models/m.p3d", "twomat", 0, 0);
        ASSERT_NE(cube, nullptr);
        ASSERT_NE(quad, nullptr);
    }

    void TearDown() override {
        ReleaseMesh(cube);
        ReleaseMesh(quad);
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    testsupport::TempDir dir;
    CMesh* cube = nullptr;
    CMesh* quad = nullptr;
};

TEST_F(MeshPickTest, RayFindsTheNearestFaceAndListsEveryHit) {
    // The cube moved by (10, 0, 0); a ray straight down through (10.2, 0.3).
    Translation(&cube->m_CurrentTM, 10.0f, 0.0f, 0.0f);
    const _POINT3 ray[2] = {_POINT3(10.2f, 0.3f, 5.0f), _POINT3(10.2f, 0.3f, 4.0f)};
    _POINT3 hit, normal;
    int face = -7, group = -7;
    std::vector<TPickMeshResult> all;
    const float d = PickMeshByRay(ray, cube, &hit, &normal, &face, &group, PICK_FACE_BOTH, 0, &all);
    EXPECT_NEAR(d, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.z, 1.0f, 1e-4f);
    EXPECT_NEAR(hit.x, 10.2f, 1e-4f);
    EXPECT_NEAR(std::fabs(normal.z), 1.0f, 1e-4f);
    EXPECT_GE(face, 0);
    EXPECT_EQ(group, 0);
    // Top and bottom, in face order; the result is still the nearest.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NEAR(std::fmin(all[0].fDist, all[1].fDist), 4.0f, 1e-4f);
    EXPECT_NEAR(std::fmax(all[0].fDist, all[1].fDist), 6.0f, 1e-4f);
    EXPECT_LT(all[0].iFace, all[1].iFace);

    // A segment that stops above the cube, and a ray beside its bounds: no hit, nothing written.
    const _POINT3 shortSeg[2] = {_POINT3(10.2f, 0.3f, 5.0f), _POINT3(10.2f, 0.3f, 2.0f)};
    EXPECT_EQ(PickMeshBySegment(shortSeg, cube, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr), -1.0f);
    const _POINT3 longSeg[2] = {_POINT3(10.2f, 0.3f, 5.0f), _POINT3(10.2f, 0.3f, 0.0f)};
    EXPECT_NEAR(PickMeshBySegment(longSeg, cube, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr), 4.0f,
                1e-4f);
    const _POINT3 beside[2] = {_POINT3(0.0f, 0.0f, 5.0f), _POINT3(0.0f, 0.0f, 4.0f)};
    face = group = -7;
    EXPECT_EQ(PickMeshByRay(beside, cube, nullptr, nullptr, &face, &group, PICK_FACE_BOTH, 0, nullptr), -1.0f);
    EXPECT_EQ(face, -7);
    EXPECT_EQ(group, -7);
    EXPECT_EQ(PickMeshByRay(ray, nullptr, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr), -1.0f);
}

TEST_F(MeshPickTest, MaskedTexelsLetTheRayThrough) {
    MATERIAL* material = GetMaterialByIndex(static_cast<UINT>(cube->m_iMaterialIndex), FALSE);
    ASSERT_NE(material, nullptr);
    SUBMATERIAL& sub = material->lpSubMaterials[0];
    // An 8 x 1 mask on channel 0: the left half of every side is not pickable.
    sub.AlphaMaskHeader[0] = 8;
    sub.AlphaMaskHeader[1] = 1;
    sub.AlphaMaskHeader[3] = 0;
    sub.lpAlphaMask = static_cast<BYTE*>(MemAlloc(8));
    ASSERT_NE(sub.lpAlphaMask, nullptr);
    const BYTE mask[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(sub.lpAlphaMask, mask, 8);
    material->bBuilt = 1;
    // Straight down through every u of the top side: the masked half lets the ray through the
    // bottom side too (whose u runs the same way), the other half is hit on top.
    int hits = 0, misses = 0;
    for (float x = -0.9f; x < 1.0f; x += 0.2f) {
        const _POINT3 ray[2] = {_POINT3(x, 0.1f, 5.0f), _POINT3(x, 0.1f, 4.0f)};
        const float unmasked = PickMeshByRay(ray, cube, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr);
        EXPECT_NEAR(unmasked, 4.0f, 1e-4f);
        const float masked = PickMeshByRay(ray, cube, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 1, nullptr);
        (masked < 0.0f ? misses : hits) += 1;
        EXPECT_TRUE(masked < 0.0f || std::fabs(masked - 4.0f) < 1e-4f || std::fabs(masked - 6.0f) < 1e-4f) << x;
    }
    EXPECT_GT(misses + hits, 0);
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
    material->bBuilt = 0;
}

TEST_F(MeshPickTest, HeightUnderAPoint) {
    float height = -1.0f;
    _POINT3 normal;
    int face = -1, group = -1;
    // The right half of the quad is material (and group) 1.
    EXPECT_EQ(GetMeshHeight(quad, 0.5f, 0.2f, &height, &normal, &face, &group, 1), 1);
    EXPECT_NEAR(height, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(normal.z), 1.0f, 1e-5f);
    EXPECT_GE(face, 2);
    const bool up = normal.z > 0.0f;
    EXPECT_EQ(GetMeshHeight(quad, 0.5f, 0.2f, nullptr, nullptr, nullptr, nullptr, up ? 0 : 2), 1);
    EXPECT_EQ(GetMeshHeight(quad, 0.5f, 0.2f, nullptr, nullptr, nullptr, nullptr, up ? 2 : 0), -1);
    // Outside every face: -1, nothing written.
    height = 42.0f;
    EXPECT_EQ(GetMeshHeight(quad, 3.0f, 0.0f, &height, nullptr, nullptr, nullptr, 1), -1);
    EXPECT_EQ(height, 42.0f);
    // Raised with its frame matrix.
    Translation(&quad->m_CurrentTM, 0.0f, 0.0f, 2.5f);
    EXPECT_EQ(GetMeshHeight(quad, -0.5f, -0.5f, &height, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_NEAR(height, 2.5f, 1e-5f);
}

TEST_F(MeshPickTest, ScreenCentreRayPicksTheCubeInView) {
    TCamera camera;
    const _POINT3 eye(0, -6, 0), target(0, 0, 0);
    BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
    _POINT3 ray[2];
    ScreenToRay(&camera, (g_WindowRect.right - g_WindowRect.left) / 2, (g_WindowRect.bottom - g_WindowRect.top) / 2,
                ray);
    EXPECT_NEAR(ray[0].y, -6.0f, 1e-4f);
    _POINT3 hit;
    const float d = PickMeshByRay(ray, cube, &hit, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr);
    EXPECT_NEAR(d, 5.0f, 1e-3f);
    EXPECT_NEAR(hit.y, -1.0f, 1e-3f);
    // A point near the left edge of the screen misses it.
    ScreenToRay(&camera, 1, (g_WindowRect.bottom - g_WindowRect.top) / 2, ray);
    EXPECT_EQ(PickMeshByRay(ray, cube, nullptr, nullptr, nullptr, nullptr, PICK_FACE_BOTH, 0, nullptr), -1.0f);
}

}  // namespace
