// Role models drawn headless through renderable objects and read back: model and emissive colours,
// the coat a masked clone carries, mask materials shared between clones, the shadow file and the
// render-after order. The camera looks at a cube from -y.
#include "engine/EngineCoreTestSupport.h"
#include "engine/Mesh.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/RenderableObj.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "support/ImageWriters.h"
#include "support/MetaTableWriters.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

class RoleModelDraw : public enginetest::EngineCoreTest {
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
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        // A dark grey cube ("body") and a small one drawn after it ("glow"); a shadow file with
        // the body only. The mask is opaque everywhere, the coat pure red.
        p3dwriter::Mesh body = p3dwriter::Cube("body", 1.0f, 0x808080);
        p3dwriter::Mesh glow = p3dwriter::Cube("glow", 0.2f, 0xFFFFFF);
        const std::vector<uint8_t> model = p3dwriter::WriteFile({body, glow}, false);
        const std::vector<uint8_t> shadow = p3dwriter::WriteFile({body}, false);
        dir.write("models/cube.p3d", std::string(model.begin(), model.end()));
        dir.write("models/cube_sd.p3d", std::string(shadow.begin(), shadow.end()));
        dir.write("masks/cube.tga",
                  testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFFFFFF))));
        dir.write("coat.tga",
                  testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFF0000))));
        // Rigid parts named after the bones of the role skeleton, standing at 0, 1 and 3 in z.
        std::vector<p3dwriter::Mesh> rigid;
        const std::pair<const char*, float> parts[] = {{"bip01", 0.0f}, {"bip01 pelvis", 1.0f}, {"box01", 3.0f}};
        for (const auto& part : parts) {
            p3dwriter::Mesh mesh = p3dwriter::Cube(part.first, 0.2f, 0xFFFFFF);
            mesh.frames = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, part.second}};
            rigid.push_back(mesh);
        }
        const std::vector<uint8_t> rigidBytes = p3dwriter::WriteFile(rigid, false);
        dir.write("models/rigid.p3d", std::string(rigidBytes.begin(), rigidBytes.end()));
        dir.write("role.bon", bonwrite::File({rolewrite::Skeleton()}));
        dir.write("role.bal", rolewrite::AnimationTable());
        rolewrite::Action textured;
        textured.id = 600, textured.actionId = 1, textured.main = "loop", textured.loopType = 1;
        textured.texBones = "nothing,box01";
        textured.texMain = "(0.5,0.25,0)";
        textured.texTime = 10.0f;
        dir.write("role.txt", rolewrite::ActionTable({textured}));
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(1).String("role.bon"));
            if (type == 0) {
                records.push_back(metatables::RecordWriter::Main(3)
                                      .String("models/rigid.p3d")
                                      .Int(0)
                                      .String("bip01;bip01 pelvis;box01"));
                records.push_back(
                    metatables::RecordWriter::Main(1).String("models/cube.p3d").Int(1).String("glow;body"));
                records.push_back(metatables::RecordWriter::Main(2).String("models/cube.p3d").Int(0).String("body"));
                // Meshes the file does not hold, and a file that is not there.
                records.push_back(
                    metatables::RecordWriter::Main(4).String("models/cube.p3d").Int(0).String("nope;gone"));
                records.push_back(metatables::RecordWriter::Main(5).String("models/missing.p3d").Int(0).String(""));
            }
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
    }

    void TearDown() override {
        if (manager) {
            manager->GetModelPool()->ReleaseAll();
            manager->GetAnimatePool()->ReleaseAll();
            manager->ReleaseInstance();
        }
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
        g_Viewport.lpCamera = nullptr;
        EngineCoreTest::TearDown();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // Starts the engine and fills the model pool.
    void Fill() {
        ASSERT_EQ(Start(), 0u) << report;
        CMetaManager::GetMetaManager(1);
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
        manager = CResouceManager::GetResouceManager(1);
        CModelPool* pool = manager->GetModelPool();
        pool->AddRenderAfterMeshName("glow");
        pool->SetMaskNameReplace("models/", "masks/", ".tga");
        ASSERT_TRUE(pool->LoadAll(0));
        manager->GetAnimatePool()->SetRootBoneName("bip01");
        manager->GetAnimatePool()->AddBoneRefixType("box01", 1, false);
        ASSERT_TRUE(manager->GetAnimatePool()->LoadAll(1));
    }

    bool Take(CRenderableObj& role, int model, const ModelMaskRequire* mask) {
        CRenderableObj::ModelInfoList list;
        CRenderableObj::ModelInfo info;
        info.iModelID = model;
        list.Add(info);
        role.SetModels(-1, -1, list, mask, false, true);
        // No loading thread runs: the pool loads on this thread.
        for (int i = 0; i < 100 && !role.IsComplete(); ++i) {
            manager->GetModelPool()->ProcessPending();
            manager->GetModelPool()->Logic(0.0f);
        }
        role.Logic(0.0f);
        return role.IsComplete();
    }

    Pixel Draw(CRenderableObj& role, bool emissive, float r, float g, float b) {
        const _POINT3 eye(0, -6, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        role.Render(emissive, r, g, b, 0, false, true, false, false);
        EndDraw(true);
        // Left of the centre: the body, beside the small cube drawn after it.
        return ViewPixel(view->ReadPixels(), kWidth / 2 - 6, kHeight / 2);
    }

    testsupport::TempDir dir;
    TCamera camera;
    CResouceManager* manager = nullptr;
};

// The shadow model stands where the model stands, frame after frame: its meshes are placed from
// their own frame's transform each frame, as the model's are (placed onto the last frame's place,
// they would walk away by the model's translation every frame).
TEST_F(RoleModelDraw, TheShadowModelStaysWithTheModel) {
    Fill();
    CRenderableObj role;
    ASSERT_TRUE(Take(role, 2, nullptr));
    CRoleModelInfo* model = role.GetModel(0);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->HaveShadow());
    role.SetPosition(5.0f, -2.0f, 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        role.Logic(1.0f / 30.0f);
        CMesh* body = model->GetMesh("body");
        CMesh* shadow = model->GetShadowMesh("body");
        ASSERT_TRUE(body && shadow);
        SCOPED_TRACE(frame);
        EXPECT_FLOAT_EQ(body->m_CurrentTM._41, 5.0f);
        EXPECT_FLOAT_EQ(shadow->m_CurrentTM._41, body->m_CurrentTM._41);
        EXPECT_FLOAT_EQ(shadow->m_CurrentTM._42, body->m_CurrentTM._42);
        EXPECT_FLOAT_EQ(shadow->m_CurrentTM._43, body->m_CurrentTM._43);
    }
}

// Placed without animation, an attached object stands at its root's place and turn, not its own;
// taken off, it stands at its own again.
// A model none of whose meshes exists loads all the same, with parts that have no mesh (each
// missing listed mesh named on the log): it is complete, draws nothing and casts no shadow. The
// shadow file keeps a part for every listed mesh, with or without its mesh.
TEST_F(RoleModelDraw, AModelWithoutItsMeshesLoadsEmptyAndShadowPartsKeepTheirPlaces) {
    Fill();
    CRenderableObj listed, missing, cube;
    testing::internal::CaptureStdout();
    const bool listedTaken = Take(listed, 4, nullptr);
    const bool missingTaken = Take(missing, 5, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listedTaken);
    ASSERT_TRUE(missingTaken);
    EXPECT_NE(printed.find("Assertion \"iter->second.pMesh!=NULL\" failed: mesh nope of models/cube.p3d"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("mesh gone of models/cube.p3d"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Model models/missing.p3d has no mesh that loads"), std::string::npos) << printed;

    CRoleModelInfo* model = listed.GetModel(0);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->GetCompleteFlag());
    EXPECT_EQ(model->GetMeshCount(), 0);
    ASSERT_EQ(model->GetMeshParts().size(), 2u);
    EXPECT_EQ(model->GetMeshParts().begin()->second.pMesh, nullptr);
    // The shadow file is there without those meshes: two shadow parts, neither with a mesh.
    EXPECT_TRUE(model->HaveShadow());
    ASSERT_EQ(model->GetShadowParts().size(), 2u);
    EXPECT_EQ(model->GetShadowParts().rbegin()->second.pMesh, nullptr);
    EXPECT_EQ(model->GetMesh("nope"), nullptr);
    const Pixel nothing = Draw(listed, false, 0, 0, 0);
    EXPECT_EQ(nothing[0] + nothing[1] + nothing[2], 0) << enginetest::Describe(nothing);
    model->RenderShadow(true);

    EXPECT_TRUE(missing.GetModel(0)->GetCompleteFlag());
    EXPECT_TRUE(missing.GetModel(0)->GetMeshParts().empty());
    EXPECT_FALSE(missing.GetModel(0)->HaveShadow());

    // The cube's shadow file holds the body but not the glow: the glow's shadow part stays empty.
    ASSERT_TRUE(Take(cube, 1, nullptr));
    const auto& shadows = cube.GetModel(0)->GetShadowParts();
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_EQ(shadows.at(0).strName, "glow");
    EXPECT_EQ(shadows.at(0).pMesh, nullptr);
    EXPECT_NE(shadows.at(1).pMesh, nullptr);
    for (CRenderableObj* role : {&listed, &missing, &cube})
        role->Clear();
}

// Binding attaches the rigid meshes to the set's instance and unbinding takes both bindings off,
// so that the next set the model is bound to takes the meshes over (left attached, they would go
// on following the first set's instance). A clone takes its prototype's set and is one of its
// models until it goes.
TEST_F(RoleModelDraw, UnbindingLetsTheNextSetTakeTheMeshesAndClonesTakeTheirPrototypesSet) {
    Fill();
    CAnimatePool* sets = manager->GetAnimatePool();
    CModelPool* models = manager->GetModelPool();
    CRoleAnimateInfo* first = sets->Get(1, DataLoadType::CloneData, false);
    CRoleAnimateInfo* second = sets->Get(1, DataLoadType::CloneData, false);
    CRoleModelInfo* model = models->Get(3, DataLoadType::CloneData, false);
    ASSERT_TRUE(first && second && model);
    ASSERT_NE(first->GetRefID(), second->GetRefID());
    first->SetKeyBoneUpdate(false);
    second->SetKeyBoneUpdate(false);
    ASSERT_TRUE(model->BindAnimate(first));
    CMesh* pelvis = model->GetMesh("bip01 pelvis");
    ASSERT_NE(pelvis, nullptr);
    EXPECT_EQ(pelvis->m_pAttachGroup, first->GetBG());
    EXPECT_EQ(pelvis->m_iAttachInstance, first->GetRefID());
    model->UnBindAnimate();
    EXPECT_EQ(pelvis->m_pAttachGroup, nullptr);
    EXPECT_EQ(first->GetModelCount(), 0);
    ASSERT_TRUE(model->BindAnimate(second));
    EXPECT_EQ(pelvis->m_pAttachGroup, second->GetBG());
    EXPECT_EQ(pelvis->m_iAttachInstance, second->GetRefID());
    model->UnBindAnimate();

    CRoleModelInfo* prototype = models->Get(3, DataLoadType::PreLoadData, false);
    ASSERT_NE(prototype, nullptr);
    ASSERT_TRUE(prototype->BindAnimate(first));
    CRoleModelInfo* clone = models->Get(3, DataLoadType::CloneData, false);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetAnimate(), first);
    EXPECT_TRUE(clone->IsBound());
    EXPECT_EQ(clone->GetMesh("bip01 pelvis")->m_iAttachInstance, first->GetRefID());
    EXPECT_EQ(first->GetModelCount(), 2);
    models->Put(clone);
    EXPECT_EQ(first->GetModelCount(), 1) << "a clone that goes leaves the set";
    prototype->UnBindAnimate();
    models->Put(prototype);
    models->Put(model);
    sets->Put(first);
    sets->Put(second);
}

TEST_F(RoleModelDraw, LogicStaticPlacesAnAttachedObjectAtItsRoot) {
    Fill();
    CRenderableObj hull, turret;
    ASSERT_TRUE(Take(hull, 2, nullptr));
    ASSERT_TRUE(Take(turret, 2, nullptr));
    ASSERT_TRUE(hull.AddSub(&turret, "", ""));
    D3DXMATRIX turned;
    D3DXMatrixIdentity(&turned);
    RotateMatrix_Z(&turned, 90.0f);
    hull.SetRotateMatrix(turned);
    hull.SetPosition(10.0f, 20.0f, 30.0f);
    turret.SetPosition(5.0f, 0.0f, 0.0f);
    hull.LogicStatic(0.0f, nullptr);
    const D3DXMATRIX& placed = turret.GetModel(0)->GetMesh("body")->m_CurrentTM;
    EXPECT_FLOAT_EQ(placed._41, 10.0f);
    EXPECT_FLOAT_EQ(placed._42, 20.0f);
    EXPECT_FLOAT_EQ(placed._43, 30.0f);
    EXPECT_NEAR(placed._11, turned._11, 1e-5f);
    EXPECT_NEAR(placed._12, turned._12, 1e-5f);
    ASSERT_TRUE(hull.DeleteSub(&turret));
    turret.GetModel(0)->Logic(0.0f);  // the meshes back on their own frames, as each frame starts
    turret.LogicStatic(0.0f, nullptr);
    EXPECT_FLOAT_EQ(placed._41, 5.0f);
    EXPECT_FLOAT_EQ(placed._42, 0.0f);
    EXPECT_NEAR(placed._12, 0.0f, 1e-5f);
    turret.Clear();
    hull.Clear();
}

TEST_F(RoleModelDraw, EmissiveTintsOneDrawAndTheModelColourStays) {
    Fill();
    CRenderableObj role;
    ASSERT_TRUE(Take(role, 2, nullptr));
    CRoleModelInfo* model = role.GetModel(0);
    auto draw = [&](bool emissive, float r, float g, float b) { return Draw(role, emissive, r, g, b); };
    const Pixel plain = draw(false, 0, 0, 0);
    EXPECT_NEAR(plain[0], 128, 12) << enginetest::Describe(plain);
    const Pixel tinted = draw(true, 1, 0, 0);
    EXPECT_GT(tinted[0], 220) << enginetest::Describe(tinted);
    EXPECT_LT(tinted[2], 160) << enginetest::Describe(tinted);
    EXPECT_FALSE(model->HaveSetEmissive());  // the tint lasts one draw
    const Pixel after = draw(false, 0, 0, 0);
    EXPECT_NEAR(after[0], plain[0], 8) << enginetest::Describe(after);
    // The model colour is the base the tint goes back to.
    role.SetColor(0, 0, 1);
    const Pixel blue = draw(false, 0, 0, 0);
    EXPECT_GT(blue[2], 220) << enginetest::Describe(blue);
    EXPECT_LT(blue[0], 160) << enginetest::Describe(blue);
    draw(true, 1, 0, 0);
    const Pixel back = draw(false, 0, 0, 0);
    EXPECT_GT(back[2], 220) << enginetest::Describe(back);
    EXPECT_LT(back[0], 160) << enginetest::Describe(back);
    // An emissive colour stored on the model is reset by a draw that asks for none.
    model->SetEmissiveColor(FRGB(0, 1, 0));
    EXPECT_TRUE(model->HaveSetEmissive());
    const Pixel reset = draw(false, 0, 0, 0);
    EXPECT_LT(reset[1], 160) << enginetest::Describe(reset);
    EXPECT_FALSE(model->HaveSetEmissive());
    role.Clear();
}

TEST_F(RoleModelDraw, ACoatedCloneDrawsItsCoatAndClonesShareMaskMaterials) {
    Fill();
    CModelPool* pool = manager->GetModelPool();
    ModelMaskRequire coat;
    coat.SetCoat("coat.tga");
    coat.SetColor(0, 1, 0);
    CRenderableObj first, second, third, plain;
    ASSERT_TRUE(Take(first, 1, &coat));
    CRoleModelInfo* model = first.GetModel(0);
    EXPECT_EQ(model->GetMaskFile(), "masks/cube.tga");
    EXPECT_EQ(model->GetShadowFile(), "models/cube_sd.p3d");
    EXPECT_TRUE(model->HaveShadow());
    // The render-after mesh listed first is drawn last.
    ASSERT_EQ(model->GetMeshParts().size(), 2u);
    EXPECT_EQ(model->GetMeshParts().begin()->second.strName, "body");
    EXPECT_EQ(model->GetMeshParts().rbegin()->second.strName, "glow");
    // The red coat over the grey body.
    const Pixel coated = Draw(first, false, 0, 0, 0);
    EXPECT_GT(coated[0], 100) << enginetest::Describe(coated);
    EXPECT_LT(coated[2], 30) << enginetest::Describe(coated);

    // Another colour with the same coat: the same materials (one per part in the prototype).
    const CRoleModelInfo* prototype = static_cast<const CRoleModelInfo*>(model->GetPrototype());
    EXPECT_EQ(prototype->GetMaskMaterialCount(), 2);
    ModelMaskRequire recoloured = coat;
    recoloured.SetColor(0, 0, 1);
    ASSERT_TRUE(Take(second, 1, &recoloured));
    EXPECT_EQ(prototype->GetMaskMaterialCount(), 2);
    EXPECT_EQ(second.GetModel(0)->GetMesh("body")->m_iMaterialIndex, model->GetMesh("body")->m_iMaterialIndex);
    // Only a coat: other materials; no mask: none.
    ModelMaskRequire coatOnly;
    coatOnly.SetCoat("coat.tga");
    ASSERT_TRUE(Take(third, 1, &coatOnly));
    EXPECT_EQ(prototype->GetMaskMaterialCount(), 4);
    EXPECT_NE(third.GetModel(0)->GetMesh("body")->m_iMaterialIndex, model->GetMesh("body")->m_iMaterialIndex);
    ASSERT_TRUE(Take(plain, 1, nullptr));
    EXPECT_EQ(prototype->GetMaskMaterialCount(), 4);
    const Pixel uncoated = Draw(plain, false, 0, 0, 0);
    EXPECT_GT(uncoated[2], 100) << enginetest::Describe(uncoated);
    // The colour mask layer carries each clone's colour only while it draws.
    float layer[3] = {};
    MATERIAL* shared = GetMeshMaterial(model->GetMesh("body"));
    const int maskLayer = model->GetMeshParts().begin()->second.vecLayerNum[0];
    ASSERT_TRUE(GetMaterialLayerParam(shared, 0, maskLayer, layer));
    const float before[3] = {layer[0], layer[1], layer[2]};
    Draw(second, false, 0, 0, 0);
    ASSERT_TRUE(GetMaterialLayerParam(shared, 0, maskLayer, layer));
    EXPECT_EQ(layer[2], before[2]);
    for (CRenderableObj* role : {&first, &second, &third, &plain})
        role->Clear();
    EXPECT_TRUE(pool->IsLoaded(1, nullptr));
}

TEST_F(RoleModelDraw, RigidPartsFollowTheirKeyBonesAndTexturesMove) {
    Fill();
    CRenderableObj role;
    CRenderableObj::ModelInfoList list;
    CRenderableObj::ModelInfo info;
    info.iModelID = 3;
    list.Add(info);
    role.SetModels(1, -1, list, nullptr, true, false);
    for (int i = 0; i < 100 && !role.IsComplete(); ++i) {
        manager->GetAnimatePool()->ProcessPending();
        manager->GetModelPool()->ProcessPending();
        manager->GetAnimatePool()->Logic(0.0f);
        manager->GetModelPool()->Logic(0.0f);
    }
    ASSERT_TRUE(role.IsComplete());
    CRoleAnimateInfo* animation = role.GetAnimation();
    CRoleModelInfo* model = role.GetModel(0);
    // Bound when the later of the two completed.
    EXPECT_TRUE(model->IsBound());
    EXPECT_EQ(animation->GetModelCount(), 1);
    EXPECT_EQ(animation->GetBoneRefixCount(), 4);
    ASSERT_EQ(animation->PlayAction(1, 0, 0, 0.0f, 1.0f), 600);
    manager->GetAnimatePool()->Logic(0.0f);
    role.Logic(0.5f);

    // box01 keeps its place relative to its parent part (2 above the pelvis, which stands at the
    // skeleton's pelvis, the origin); the skeleton's own box01 is at the origin.
    D3DXMATRIX box;
    ASSERT_TRUE(animation->GetCurrentBoneMatrix("box01", &box));
    EXPECT_NEAR(box._43, 2.0f, 1e-4f);
    EXPECT_NEAR(model->GetMesh("box01")->m_CurrentTM._43, 2.0f, 1e-4f);
    animation->SetKeyBoneUpdate(false);
    ASSERT_TRUE(animation->GetCurrentBoneMatrix("box01", &box));
    EXPECT_NEAR(box._43, 0.0f, 1e-4f);
    animation->SetKeyBoneUpdate(true);

    // The action's texture key moves the first listed mesh the model has: U 0.5 and V 0.25 a
    // second, half a second in.
    const D3DXMATRIX& uv = model->GetMesh("box01")->m_UVTM[0];
    EXPECT_NEAR(uv._41, 0.25f, 1e-4f);
    EXPECT_NEAR(uv._42, 0.125f, 1e-4f);
    EXPECT_NEAR(model->GetMesh("bip01")->m_UVTM[0]._41, 0.0f, 1e-6f);
    role.Clear();
}

}  // namespace
