// Renderable objects without drawing: placement, scales and the tree of sub objects, and the
// animation set they take from the pool and keep across SetModels.
#include "resources/RenderableObj.h"
#include "ResourceFixture.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "support/RoleWriters.h"

#include <gtest/gtest.h>

namespace {

D3DXMATRIX Matrix(float scale, float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = m._22 = m._33 = scale;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// The matrix scaled uniformly, then turned and moved.
D3DXMATRIX Placed(const D3DXMATRIX& rotate, float scale, float x, float y, float z) {
    D3DXMATRIX m = Matrix(scale, 0.0f, 0.0f, 0.0f);
    D3DXMatrixMultiply(&m, &m, &rotate);
    m._41 += x;
    m._42 += y;
    m._43 += z;
    return m;
}

void ExpectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << r << "," << c;
}

class Renderable : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        dir.write("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        dir.write("roles/tank.bal", rolewrite::AnimationTable());
        Catalogue(1, {PathRecord(1, "roles/tank.bon"), PathRecord(2, "roles/tank.bon")});
        LoadCatalogues();
        manager = CResouceManager::GetResouceManager(1);
        ASSERT_TRUE(manager->GetAnimatePool()->LoadAll(1));
    }
    void TearDown() override {
        manager->GetAnimatePool()->ReleaseAll();
        manager->ReleaseInstance();
        restest::ResourceBundle::TearDown();
    }
    CResouceManager* manager = nullptr;
};

TEST_F(Renderable, PlacementScalesAndSubObjects) {
    CRenderableObj parent, child;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Nothing is uninitialised before the first update.
    ExpectNear(parent.GetCurrentMatrix(), identity);
    ExpectNear(parent.GetRotateMatrix(), identity);
    parent.SetScale(1.0f, 3.0f);
    child.SetScale(2.0f, 1.0f);
    EXPECT_TRUE(parent.AddSub(&child, "bip01 spine", "bip01"));
    EXPECT_TRUE(parent.HaveSub());
    EXPECT_FLOAT_EQ(child.GetTotalScale(), 6.0f);
    EXPECT_EQ(child.GetParentBindBoneName(), "bip01 spine");
    D3DXMATRIX turned;
    D3DXMatrixIdentity(&turned);
    D3D_Engine::RotateMatrix_Z(&turned, 90.0f);
    parent.SetRotateMatrix(turned);
    EXPECT_EQ(child.GetRotateMatrix(), turned);  // the root's
    // An attached child without animation sets hangs at its parent's place and turn, whatever its
    // own, and follows the parent every frame.
    child.SetPosition(5.0f, 0.0f, 0.0f);
    parent.SetPosition(10.0f, 20.0f, 30.0f);
    parent.Logic(0.1f);
    ExpectNear(parent.GetCurrentMatrix(), Placed(turned, 3.0f, 10.0f, 20.0f, 30.0f));
    ExpectNear(child.GetCurrentMatrix(), Placed(turned, 6.0f, 10.0f, 20.0f, 30.0f));
    parent.SetRotateMatrix(identity);
    parent.SetPosition(1.0f, 2.0f, 3.0f);
    parent.Logic(0.1f);
    ExpectNear(parent.GetCurrentMatrix(), Matrix(3.0f, 1.0f, 2.0f, 3.0f));
    ExpectNear(child.GetCurrentMatrix(), Matrix(6.0f, 1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(parent.AddSub(&parent, "", ""));
    EXPECT_TRUE(parent.DeleteSub(&child));
    EXPECT_FALSE(parent.DeleteSub(&child));
    EXPECT_EQ(child.GetParent(), nullptr);
    // A root again: its own place, its own (identity) turn and scale.
    child.Logic(0.1f);
    ExpectNear(child.GetCurrentMatrix(), Matrix(2.0f, 5.0f, 0.0f, 0.0f));
    EXPECT_FALSE(parent.GetBodyRotMatToBindBoneByAxis(0, &turned));  // no animation set
}

TEST_F(Renderable, SetModelsKeepsWhatStaysAndHandsBackTheRest) {
    CRenderableObj role;
    CRenderableObj::ModelInfoList list;
    CRenderableObj::ModelInfo empty;
    list.Add(empty);
    ASSERT_TRUE(role.SetModels(1, -1, list, nullptr, true, true));
    EXPECT_EQ(list.Size(), 0);  // the object had no parts before
    CRoleAnimateInfo* animation = role.GetAnimation();
    ASSERT_NE(animation, nullptr);
    for (int i = 0; i < 100 && !role.IsComplete(); ++i) {
        manager->GetAnimatePool()->ProcessPending();
        manager->GetAnimatePool()->Logic(0.01f);
    }
    ASSERT_TRUE(role.IsComplete());
    EXPECT_TRUE(animation->GetKeyBoneUpdate());
    // The same id: kept, only the key-bone flag changes; the caller gets the old parts back.
    CRenderableObj::ModelInfoList again;
    ASSERT_TRUE(role.SetModels(1, -1, again, nullptr, false));
    EXPECT_EQ(role.GetAnimation(), animation);
    EXPECT_FALSE(animation->GetKeyBoneUpdate());
    EXPECT_EQ(again.Size(), 1);
    EXPECT_EQ(again.Items().front().iModelID, -1);
    role.SetTextureAnimSpeedScale(-2.0f);
    EXPECT_EQ(animation->GetTextureAnimSpeedScale(), 0.0f);
    D3DXMATRIX out;
    EXPECT_FALSE(role.GetBodyRotMatToBindBoneByAxis(3, &out));
    EXPECT_TRUE(role.GetBodyRotMatToBindBoneByAxis(0, &out));
    // Another id: the set goes back and a new one is taken.
    CRenderableObj::ModelInfoList third;
    ASSERT_TRUE(role.SetModels(2, -1, third, nullptr));
    EXPECT_NE(role.GetAnimation(), nullptr);
    EXPECT_EQ(role.GetAnimation()->GetID(), 2);
    role.Clear();
    EXPECT_EQ(role.GetAnimation(), nullptr);
    EXPECT_FALSE(role.IsComplete() && role.GetAnimation());
}

}  // namespace
