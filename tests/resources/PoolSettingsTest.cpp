// The settings stores of the animation and model pools, their lists of resources loaded in
// advance, and materials applied to the models that use them.
#include "ResourceFixture.h"
#include "resources/AnimatePool.h"
#include "resources/MaterialInfo.h"
#include "resources/ModelPool.h"

#include <gtest/gtest.h>

namespace {

// Checks what the animation, model and material pools keep besides their members: name tables,
// texture animation rows, mask naming and lists of resources requested in advance. Entries of such
// a list hold a count in the pool; marking a tag selects one entry, and a take either hands it
// over or gives its count back. No loading pass runs for animations or models here, so those tests
// see counts and queue entries instead of loaded data. Materials are tested both through their
// pool and as plain objects finalized by hand.
class PoolSettings : public restest::ResourceBundle {
protected:
    // Bundles 0, 1 and 4 feed the model, animation and material pools, and all must be read before
    // the LoadAll calls. The model and bone files are not written, which is enough for LoadAll
    // because it reads only the records.
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        Catalogue(0,
                  {ModelRecord(1, "models\\a.p3d"), ModelRecord(2, "models\\b.p3d"), ModelRecord(3, "models\\c.p3d")});
        Catalogue(1, {PathRecord(1, "bones\\a.bon"), PathRecord(2, "bones\\b.bon"), PathRecord(3, "bones\\c.bon")});
        // The file exists but holds no material, so the request fails on the content and not on a
        // missing file.
        dir.write("material/steel.p3d", "P3D not a material file");
        Catalogue(4, {metatables::RecordWriter::Main(1).String("material\\steel.p3d").String("steel").String("")});
        LoadCatalogues();
        ASSERT_TRUE(animations.LoadAll(1));
        ASSERT_TRUE(models.LoadAll(0));
        ASSERT_TRUE(materials.LoadAll(4));
    }
    void TearDown() override {
        animations.ReleaseAll();
        models.ReleaseAll();
        materials.ReleaseAll();
        restest::ResourceBundle::TearDown();
    }

    CAnimatePool animations;
    CModelPool models;
    CMaterialPool materials;
};

TEST_F(PoolSettings, BoneRefixTypesKeepTheFirstEntryOfABone) {
    animations.AddBoneRefixType("Bip01 Spine", 2, true);
    animations.AddBoneRefixType("Bip01 Spine", 5, false);
    // Case counts: this is a different bone with its own entry, while the second line above
    // repeats an existing name and is dropped.
    animations.AddBoneRefixType("bip01 spine", 7, false);
    bool flag = false;
    EXPECT_EQ(animations.GetBoneRefixType("Bip01 Spine", flag), 2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(animations.GetBoneRefixType("bip01 spine", flag), 7);
    EXPECT_FALSE(flag);
    // Set to true first to show that an unknown bone returns 0 and leaves the flag as the caller
    // had it.
    flag = true;
    EXPECT_EQ(animations.GetBoneRefixType("Bip01 Head", flag), 0);
    EXPECT_TRUE(flag);
    animations.SetRootBoneName("Bip01");
    EXPECT_EQ(animations.GetRootBoneName(), "Bip01");
}

TEST_F(PoolSettings, GeneralTextureAnimationsAppendPerRow) {
    struct Case {
        const char* text;
        float u, v, r;
    };
    // Brackets and quotes are skipped, and commas or spaces part the numbers. At most three are
    // used, so the 6 is dropped; missing or unreadable ones stay 0.
    for (const Case c : {Case{"(0.5,0,1)", 0.5f, 0.0f, 1.0f}, Case{"'1','2'", 1.0f, 2.0f, 0.0f},
                         Case{"(3 4 5) 6", 3.0f, 4.0f, 5.0f}, Case{"", 0.0f, 0.0f, 0.0f}, Case{"(x)", 0, 0, 0}}) {
        SCOPED_TRACE(c.text);
        const TTexAnimKey key = CAnimatePool::ParseTexAnimKey(c.text);
        EXPECT_EQ(key.fUSpeed, c.u);
        EXPECT_EQ(key.fVSpeed, c.v);
        EXPECT_EQ(key.fRotSpeed, c.r);
    }
    // The row without a bone name supplies the default (1,1,1) and adds no bone. Tail has an empty
    // cell and takes that default, so three bones remain.
    dir.write("texanim.txt", "TextureAnimateBone\tTextureAnim\r\nbone\tkey\r\n\t(1,1,1)\r\nBip01\t(0.5,0,1)\r\n"
                             "Gun\t'1','2'\r\nTail\t\r\n");
    animations.LoadGeneralTextureAnim("texanim.txt");
    ASSERT_EQ(animations.GetTexAnimBones().size(), 3u);
    EXPECT_EQ(animations.GetTexAnimBones()[1], "Gun");
    EXPECT_EQ(animations.GetTexAnimKeys()[1].fVSpeed, 2.0f);
    EXPECT_EQ(animations.GetTexAnimKeys()[2].fRotSpeed, 1.0f);  // the default row's cell
    animations.LoadGeneralTextureAnim("texanim.txt");
    animations.LoadGeneralTextureAnim("missing.txt");
    // The second load appends its three rows again, 3 + 3 = 6, and the missing file adds none.
    // Bones and keys are matched by index, so both lists must grow together.
    EXPECT_EQ(animations.GetTexAnimBones().size(), 6u);
    EXPECT_EQ(animations.GetTexAnimKeys().size(), 6u);
}

TEST_F(PoolSettings, AnimationsLoadedInAdvanceAreMarkedTakenOrGivenBack) {
    EXPECT_FALSE(animations.CheckFakeLoadGlobalAnims());
    // The arguments are an id and a tag. The list becomes (1,7), (2,3), (3,7).
    animations.FakeLoadGlobalAnim(1, 7);
    animations.FakeLoadGlobalAnim(2, 3);
    animations.FakeLoadGlobalAnim(3, 7);
    animations.FakeLoadGlobalAnim(99, 7);  // no such id: nothing kept
    ASSERT_EQ(animations.GetFakeGlobalCount(), 3);
    EXPECT_FALSE(animations.CheckFakeLoadGlobalAnims());
    animations.MarkTagFakeGlobal(7);
    // Tag 7 is on entries 0 and 2, and the later one is marked. A tag that nobody has, such as 42,
    // leaves the mark where it was.
    EXPECT_EQ(animations.GetTagIndex(), 2);
    animations.MarkTagFakeGlobal(42);
    EXPECT_EQ(animations.GetTagIndex(), 2);
    // Another id: nobody takes it, and its count goes back to the pool.
    EXPECT_EQ(animations.TakeTaggedFakeGlobal(1), nullptr);
    EXPECT_EQ(animations.GetTagIndex(), -1);
    // The marked entry, id 3, is gone from the list although the take returned null, and the mark
    // is reset to -1.
    EXPECT_EQ(animations.GetFakeGlobalCount(), 2);
    EXPECT_EQ(animations.FindMember(3)->iCount, 0);
    animations.MarkTagFakeGlobal(3);
    CRoleAnimateInfo* taken = animations.TakeTaggedFakeGlobal(2);
    // A take does not wait for loading: the object comes with its count, and the taker has to Put
    // it.
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetID(), 2);
    EXPECT_TRUE(animations.IsLive(taken));
    animations.Put(taken);
    EXPECT_FALSE(animations.IsLive(taken));
    animations.ReleaseFakeLoadGlobalAnims();
    EXPECT_EQ(animations.GetFakeGlobalCount(), 0);
    EXPECT_EQ(animations.FindMember(1)->iCount, 0);
    // Id 1 was still queued when the list was released, so its request leaves the queue together
    // with its count.
    EXPECT_EQ(animations.GetPendingCount(), 0);
}

TEST_F(PoolSettings, ModelSettingsAndModelsLoadedInAdvance) {
    models.AddNoMaskMeshName("turret");
    // Adding a name again is harmless; the lookup is exact, so "Turret" needs an entry of its own
    // and "TURRET" is not found.
    models.AddNoMaskMeshName("turret");
    models.AddNoMaskMeshName("Turret");
    EXPECT_TRUE(models.IsNoMaskMesh("turret"));
    EXPECT_TRUE(models.IsNoMaskMesh("Turret"));
    EXPECT_FALSE(models.IsNoMaskMesh("TURRET"));
    models.AddFakeShadowMeshName("shadow");
    models.AddRenderAfterMeshName("glass");
    EXPECT_TRUE(models.IsFakeShadowMesh("shadow"));
    EXPECT_FALSE(models.IsFakeShadowMesh("glass"));
    EXPECT_TRUE(models.IsRenderAfterMesh("glass"));
    models.SetMaskNameReplace("_body", "_mask", ".dds");
    // "_body" becomes "_mask" and the extension becomes ".dds". A name without "_body" gives an
    // empty string, so the caller can tell that there is no mask name.
    EXPECT_EQ(models.MakeMaskName("tank_body01.p3d"), "tank_mask01.dds");
    EXPECT_EQ(models.MakeMaskName("tank01.p3d"), "");
    models.SetCoatTexScale(2.0f);
    EXPECT_EQ(models.GetCoatTexScale(), 2.0f);

    EXPECT_FALSE(models.CheckFakeLoadGlobalModels());
    ModelMaskRequire none;
    ModelMaskRequire coloured;
    coloured.SetColor(1.0f, 0.0f, 0.0f);
    models.FakeLoadGlobalModel(99, &none, 1);
    EXPECT_EQ(models.GetFakeGlobalCount(), 0);
    models.FakeLoadGlobalModel(1, &none, 1);
    // The mask requirement is stored with the entry and travels with the model: the one taken by
    // tag 2 reports mask kind 1 for its colour.
    models.FakeLoadGlobalModel(2, &coloured, 2);
    ASSERT_EQ(models.GetFakeGlobalCount(), 2);
    models.MarkTagFakeGlobal(2);
    CRoleModelInfo* taken = models.TakeTaggedFakeGlobal(2);
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(taken->GetMaskRequire(), nullptr);
    EXPECT_EQ(taken->GetMaskRequire()->GetMaskKind(), 1);
    models.Put(taken);
    models.ReleaseFakeLoadGlobalModels();
    EXPECT_EQ(models.FindMember(1)->iCount, 0);
    EXPECT_EQ(models.FindMember(2)->iCount, 0);
    // The counts came and went without a loading pass, so the model was not loaded.
    EXPECT_FALSE(models.IsLoaded(1, nullptr));
}

TEST(MaterialFlags, NamesAreOredAndUnknownOnesIgnored) {
    struct Case {
        const char* text;
        uint32_t flags;
    };
    // The second case shows that LOADMESH_BUILD alone is 0x3000000, so in the first case
    // LOADMESH_BUILD_SHADOW adds 0x10000000. Spaces around the bar do not matter.
    for (const Case c : {Case{"LOADMESH_BUILD | LOADMESH_BUILD_SHADOW", 0x13000000u},
                         Case{"LOADMESH_BUILD|LOADMESH_UNKNOWN", 0x3000000u},
                         Case{"LOADMESH_REDUCEMAT|LOADMESH_ORDERMAT", 0xC000000u}, Case{"", 0u}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CMaterialInfo::ParseLoadFlags(c.text), c.flags);
    }
}

TEST_F(PoolSettings, MaterialsReachTheirModelsWhenTheyComplete) {
    // A material the engine cannot load gives nothing, and an asynchronous one stays incomplete.
    testing::internal::CaptureStdout();
    // The synchronous request reports the failure as null; the asynchronous one below returns an
    // object that stays incomplete, with id -1 and no material, and still has to be given back.
    EXPECT_EQ(materials.Get(1, DataLoadType::PreLoadData, false), nullptr);
    CMaterialInfo* pending = materials.Get(1, DataLoadType::CloneData, true);
    ASSERT_NE(pending, nullptr);
    materials.ProcessPending();
    materials.Logic(0.0f);
    // Ends the capture begun above; the text the engine printed about the bad file is dropped.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pending->GetCompleteFlag());
    EXPECT_EQ(pending->GetMaterialID(), -1);
    EXPECT_EQ(pending->GetMaterial(), nullptr);
    materials.Put(pending);
    EXPECT_EQ(materials.FindMember(1)->iCount, 0);

    // Models added before completion receive the material then, and lose it again.
    CMaterialInfo material;
    CRoleModelInfo model;
    CRoleModelInfo other;
    material.AddModel(&model);
    material.AddModel(&other);
    // Removed before completion, so Finalize passes it over and only the first model gets the
    // material.
    material.DeleteModel(&other);
    material.Finalize();
    EXPECT_EQ(model.GetMaterial(), &material);
    EXPECT_EQ(other.GetMaterial(), nullptr);
    material.Unfinalize();
    EXPECT_EQ(model.GetMaterial(), nullptr);
    material.Finalize();  // the set was emptied
    EXPECT_EQ(model.GetMaterial(), nullptr);
}

}  // namespace
