// Meshes bound to a bone group: a skinned tube bent by the animation its table names, drawn headless
// on both paths; a mesh attached to a bone; the world and skin matrices of unbound meshes; binding
// and unbinding with null arguments.
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BonReader.h"
#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBinding.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"
#include "support/BonWriters.h"
#include "support/P3DWriters.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// Two bones: "root" at the origin and "tip" 2 up the y axis, its child. Frame 0 holds the tube
// straight; in frame 1 the tip is turned 90 degrees about z, so that everything above it points
// along -x. The table names one single-frame animation for each.
bonwrite::Group BendingBones() {
    bonwrite::Group g;
    g.name = "tube";
    g.flags = kBonExtended;
    g.frameCount = 2;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    bonwrite::PushTranslation(root.frames, 0, 0, 0);
    bonwrite::PushTranslation(root.frames, 0, 0, 0);
    bonwrite::PushTranslation(tip.frames, 0, 2, 0);
    const float turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 2, 0};
    tip.frames.insert(tip.frames.end(), turned, turned + 12);
    g.bones = {root, tip};
    return g;
}

class MeshSkinTest : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        // A tube 4 long with its tip bone halfway up, and a cube named like the tip bone.
        p3dwriter::Mesh tube = p3dwriter::SkinnedTube("tube", 5, 4.0f, 0.5f);
        tube.material[0].diffuse[0] = 0.0f;  // cyan
        tube.colors = {{0.5f, 0.5f, 0.5f}};
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile({tube, p3dwriter::Cube("tip", 0.25f)}, false);
        dir.write("models/m.p3d", std::string(bytes.begin(), bytes.end()));
        dir.write("tube.txt",
                  bonwrite::Table({{"0-0-1", 0, 0, 0.0f, "", "straight"}, {"1-1-1", 0, 0, 0.0f, "", "bend"}}));
        SetBundleDirectory(dir.path().c_str());

        const std::string bon = bonwrite::File({BendingBones()});
        BonGroupRecord record;
        std::string error;
        ASSERT_TRUE(ReadBonGroup(reinterpret_cast<const uint8_t*>(bon.data()), bon.size(), 0, &record, &error))
            << error;
        group = CBoneGroup::FromRecord(record, L"tube.bon");
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->LoadAnimateTable(L"tube.txt"), 1);
    }

    void TearDown() override {
        g_Viewport.lpCamera = nullptr;
        SetBundleDirectory(nullptr);
        EngineCoreTest::TearDown();
    }

    void Play(int32_t instance, const char* animation) {
        const int32_t index = group->GetAnimateIndex(animation);
        ASSERT_GE(index, 0) << animation;
        group->PlayAnimate(instance, -1, index, 1, 0, 0.0f, 0, -1, -1, -1.0f, 1.0f, 0);
        group->UpdateInstance(instance, 0.0f, 0.0f);
    }

    // Seen from 6 in front (-y), looking along +y: x runs to the right, z up.
    std::vector<uint8_t> Draw(CMesh* mesh, DWORD flags) {
        const _POINT3 eye(0, -6, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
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
    std::unique_ptr<CBoneGroup> group;
};

TEST_F(MeshSkinTest, TubeBendsAsTheAnimationTableSays) {
    ASSERT_EQ(Start(), 0u) << report;
    ASSERT_GE(g_DeviceCaps.dwShaderVersion, 2u);
    CMesh* tube = CreateMesh(L"models/m.p3d", "tube", LOADMESH_BUILD, 0);
    ASSERT_NE(tube, nullptr);
    const int instance = BindMeshToBoneGroup(tube, group.get(), -1, MESHBIND_SKIN);
    ASSERT_GE(instance, 0);
    EXPECT_EQ(tube->m_iSkinBoneNum, 2);
    // Straight, the tube runs away from the camera within |x| <= 0.5; bent, its upper half lies
    // along -x out to x = -2 (half of the tube's top ring at 2 - 0.5 and 2 + 0.5 high).
    const struct {
        const char* animation;
        float minX;
        bool leftDrawn;
    } cases[] = {{"bend", -2.0f, true}, {"straight", -0.5f, false}, {"bend", -2.0f, true}};
    const DWORD paths[] = {RENDER_FIXPIPELINE, 0};
    for (const auto& c : cases) {
        Play(instance, c.animation);
        const ShapeAABB box = GetMeshAABB(tube, 1);
        EXPECT_NEAR(box.GetMin().x, c.minX, 1e-4f) << c.animation;
        for (DWORD path : paths) {
            SCOPED_TRACE(std::string(c.animation) + (path ? ", fixed function" : ", shaders"));
            const std::vector<uint8_t> pixels = Draw(tube, path);
            const Pixel left = ViewPixel(pixels, kWidth / 2 - 11, kHeight / 2);
            const Pixel right = ViewPixel(pixels, kWidth / 2 + 11, kHeight / 2);
            EXPECT_TRUE(c.leftDrawn ? Near(left, 0, 255, 255) : Near(left, 0, 0, 0)) << enginetest::Describe(left);
            EXPECT_TRUE(Near(right, 0, 0, 0)) << enginetest::Describe(right);
        }
    }
    EXPECT_EQ(UnbindMeshFromBoneGroup(tube, group.get(), MESHBIND_SKIN), 1);
    EXPECT_EQ(tube->m_pSkinGroup, nullptr);
    EXPECT_EQ(ReleaseMesh(tube), 1);
}

TEST_F(MeshSkinTest, WorldAndSkinMatricesOfBoundAndUnboundMeshes) {
    ASSERT_EQ(Start(), 0u) << report;
    CMesh* tube = CreateMesh(L"models/m.p3d", "tube", 0, 0);
    CMesh* tip = CreateMesh(L"models/m.p3d", "tip", 0, 0);
    ASSERT_NE(tube, nullptr);
    ASSERT_NE(tip, nullptr);

    // Unbound: the world matrix is the current frame matrix, and a skin draws rigidly with it.
    D3DXMatrixIdentity(&tube->m_CurrentTM);
    tube->m_CurrentTM._43 = 3.0f;
    tip->m_CurrentTM = tube->m_CurrentTM;
    EXPECT_EQ(UpdateMeshBoneMatrix(tip, 1), 0);
    EXPECT_FLOAT_EQ(tip->m_WorldTM._43, 3.0f);
    EXPECT_EQ(UpdateMeshBoneMatrix(tube, 1), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(tube->m_pSkinBones[i].SkinTM._43, 3.0f);

    // Attached to the bone named like it, at its first frame: the world matrix is the bone's.
    D3DXMatrixIdentity(&tip->m_CurrentTM);
    const int instance = BindMeshToBoneGroup(tip, group.get(), -1, MESHBIND_ATTACH);
    ASSERT_GE(instance, 0);
    Play(instance, "bend");
    EXPECT_EQ(UpdateMeshBoneMatrix(tip, 1), 0);
    EXPECT_NEAR(tip->m_WorldTM._12, 1.0f, 1e-5f);
    EXPECT_NEAR(tip->m_WorldTM._42, 2.0f, 1e-5f);
    // Skinned to the same instance with the world left out (the caller applies it).
    ASSERT_EQ(BindMeshToBoneGroup(tube, group.get(), instance, MESHBIND_SKIN), instance);
    EXPECT_EQ(UpdateMeshBoneMatrix(tube, 0), 2);
    EXPECT_NEAR(tube->m_pSkinBones[1].SkinTM._12, 1.0f, 1e-5f);
    EXPECT_NEAR(tube->m_pSkinBones[1].SkinTM._41, 2.0f, 1e-5f);  // (0, 2, 0) turned, then lifted back
    EXPECT_NEAR(tube->m_pSkinBones[1].SkinTM._43, 0.0f, 1e-5f);
    EXPECT_EQ(UpdateMeshBoneMatrix(tube, 1), 2);
    EXPECT_NEAR(tube->m_pSkinBones[1].SkinTM._43, 3.0f, 1e-5f);

    // Null arguments and unbinding from whatever the mesh is bound to.
    EXPECT_EQ(BindMeshToBoneGroup(nullptr, group.get(), -1, 3), -1);
    EXPECT_EQ(BindMeshToBoneGroup(tube, nullptr, -1, 3), -1);
    EXPECT_EQ(UnbindMeshFromBoneGroup(nullptr, group.get(), 3), 0);
    EXPECT_EQ(UnbindMeshFromAll(nullptr, 3), 0);
    EXPECT_EQ(UnbindMeshFromBoneGroup(tube, nullptr, MESHBIND_SKIN), 1);
    EXPECT_EQ(tube->m_pSkinGroup, nullptr);
    EXPECT_EQ(UnbindMeshFromAll(tip, 3), 1);
    EXPECT_EQ(tip->m_pAttachGroup, nullptr);
    EXPECT_EQ(UpdateMeshBoneMatrix(tip, 1), 0);
    EXPECT_FLOAT_EQ(tip->m_WorldTM._42, 0.0f);

    // A group freed while meshes are bound to it leaves them unbound, drawing rigidly; a mesh
    // released while bound is forgotten by its group.
    ASSERT_GE(BindMeshToBoneGroup(tube, group.get(), -1, MESHBIND_SKIN), 0);
    ASSERT_GE(BindMeshToBoneGroup(tip, group.get(), -1, MESHBIND_ATTACH), 0);
    EXPECT_EQ(ReleaseMesh(tip), 1);
    group.reset();
    EXPECT_EQ(tube->m_pSkinGroup, nullptr);
    EXPECT_EQ(UpdateMeshBoneMatrix(tube, 1), 2);
    EXPECT_FLOAT_EQ(tube->m_pSkinBones[1].SkinTM._43, 3.0f);
    EXPECT_EQ(ReleaseMesh(tube), 1);
}

}  // namespace
