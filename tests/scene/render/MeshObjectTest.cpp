// The mesh object on the engine's pools: frames chosen by parameter 7, parameters out of range,
// bounds in its own and in world space, the sub-mesh material table, clones and the release of
// every pool reference.
#include "scene/mesh/MeshObject.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/EngineResourcePool.h"
#include "foundation/FileSystem.h"
#include "scene/mesh/MeshBuffers.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

namespace {

using namespace D3D_Engine;

class MeshObjectTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
        // A cube with four frames, translated by 0, 1, 2 and 3 along x.
        p3dwriter::Mesh moving = p3dwriter::Cube("moving");
        for (int i = 0; i < 4; ++i)
            moving.frames.push_back({1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(i), 0, 0});
        const std::vector<uint8_t> bytes =
            p3dwriter::WriteFile({moving, p3dwriter::TwoMaterialQuad(), p3dwriter::SkinnedTube()}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        SetBundleDirectory(dir.path().c_str());
    }

    void TearDown() override {
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    testsupport::TempDir dir;
};

TEST_F(MeshObjectTest, FramesFollowParameterSeven) {
    CMesh* mesh = CreateMesh(L"models/m.p3d", "moving", 0, 0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->m_iFrameNum, 4);
    const struct {
        float value;
        float x;
    } cases[] = {{5.0f, 1.0f}, {-1.0f, 0.0f}, {3.9f, 3.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SetMeshParam(mesh, 7, c.value), 0);
        EXPECT_FLOAT_EQ(GetMeshParam(mesh, 7), c.value);
        EXPECT_FLOAT_EQ(mesh->m_CurrentTM._41, c.x);
    }
    EXPECT_EQ(SetMeshParam(mesh, 10, 1.0f), 0);
    EXPECT_EQ(GetMeshParam(mesh, 10), 0.0f);
    // Bounds: the stored box in its own space, moved by the frame in world space.
    const ShapeAABB own = GetMeshAABB(mesh, 0);
    const ShapeAABB world = GetMeshAABB(mesh, 1);
    EXPECT_FLOAT_EQ(own.GetMin().x, -1.0f);
    EXPECT_FLOAT_EQ(own.GetMax().x, 1.0f);
    EXPECT_FLOAT_EQ(world.GetMin().x, 1.0f);
    EXPECT_FLOAT_EQ(world.GetMax().x, 3.0f);
    EXPECT_EQ(ReleaseMesh(mesh), 1);
}

TEST_F(MeshObjectTest, SkinWithoutGroupDrawsRigidly) {
    CMesh* tube = CreateMesh(L"models/m.p3d", "tube", 0, 0);
    ASSERT_NE(tube, nullptr);
    tube->m_CurrentTM._43 = 4.0f;
    EXPECT_EQ(UpdateMeshBoneMatrix(tube, 1), 2);
    EXPECT_FLOAT_EQ(tube->m_pSkinBones[1].SkinTM._43, 4.0f);
    const ShapeAABB world = GetMeshAABB(tube, 1);
    EXPECT_NEAR(world.GetMin().z, 3.5f, 1e-5f);
    EXPECT_NEAR(world.GetMax().y, 2.0f, 1e-5f);
    const ShapeAABB own = GetMeshAABB(tube, 0);
    EXPECT_NEAR(own.GetMin().z, -0.5f, 1e-5f);
    EXPECT_EQ(ReleaseMesh(tube), 1);
}

TEST_F(MeshObjectTest, ClonesShareAndReleaseTheirReferences) {
    CMesh* first = CreateMesh(L"models/m.p3d", "TwoMat", LOADMESH_BUILD_BUFFERS, 0);
    ASSERT_NE(first, nullptr);
    // Faces of material ids 0 and 1 use sub-materials 0 and 1.
    EXPECT_EQ(first->m_pSubMeshMaterials[0], 0);
    EXPECT_EQ(first->m_pSubMeshMaterials[1], 1);
    CMesh* second = CloneMesh(first, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_iMeshDataIndex, first->m_iMeshDataIndex);
    EXPECT_EQ(second->m_iMaterialIndex, first->m_iMaterialIndex);
    const UINT data = static_cast<UINT>(first->m_iMeshDataIndex);
    EXPECT_EQ(ReleaseMesh(first), 1);
    EXPECT_NE(GetMeshDataByIndex(data, FALSE), nullptr);
    EXPECT_EQ(ReleaseMesh(second), 1);
    EXPECT_EQ(GetMeshDataByIndex(data, FALSE), nullptr);
    // By index: mesh entries only, in directory order.
    CMesh* third = CreateMeshByIndex(L"models/m.p3d", 2, 0, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_iSkinInstance, -1);
    EXPECT_EQ(ReleaseMesh(third), 1);
    EXPECT_EQ(CreateMeshByIndex(L"models/m.p3d", 3, 0, 0), nullptr);
    EXPECT_EQ(CreateMesh(L"models/m.p3d", "", 0, 0), nullptr);
}

}  // namespace
