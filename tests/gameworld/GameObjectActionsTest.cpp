// A game object's actions on a real role animation set with the listeners at their ends, the
// effects it plays and updates, the spreading of repeated effects, and the bind-point animation.
#include "GameWorldTestSupport.h"
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/EffectManager.h"
#include "gameworld/GameObject.h"
#include "resources/AnimatePool.h"
#include "resources/ResouceManager.h"
#include "resources/ResourceFixture.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/anim/BoneGroup.h"
#include "support/RoleWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace {

using D3D_Engine::_POINT3;

// Enter, main and leave for action 1; only a looping main animation for action 2.
std::vector<rolewrite::Action> Actions() {
    std::vector<rolewrite::Action> actions(2);
    actions[0].id = 100;
    actions[0].actionId = 1;
    actions[0].enter = "enter";
    actions[0].main = "main";
    actions[0].leave = "leave";
    actions[1].id = 101;
    actions[1].actionId = 2;
    actions[1].main = "loop";
    actions[1].loopType = 1;
    for (rolewrite::Action& a : actions)
        a.weapon = a.mounts = -1;
    return actions;
}

const char kLasting[] =
    "<E><Frame><KeyFrame StartTime='0' DurationTime='-1'><Element PlayTime='-1'/></KeyFrame></Frame></E>";
const char kAtOnce[] = "<E/>";
// Loaded at its first update (nothing to load), ended a few updates later.
const char kShort[] = "<E TotleTime='1'><Frame><KeyFrame StartTime='0' DurationTime='-1'/></Frame></E>";

class GameObjectActions : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        dir.write("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        dir.write("roles/tank.bal", rolewrite::AnimationTable());
        dir.write("roles/tank.txt", rolewrite::ActionTable(Actions()));
        Catalogue(1, {PathRecord(1, "roles/tank.bon"), PathRecord(2, "roles/tank.bon")});
        LoadCatalogues();
        resources = CResouceManager::GetResouceManager(1);
        resources->GetAnimatePool()->SetRootBoneName("Bip01");
        ASSERT_TRUE(resources->GetAnimatePool()->LoadAll(1));
        effects = CEffectManager::GetEffectManager(1);
        AddEffect(1, kLasting);
        AddEffect(2, kAtOnce);
        AddEffect(3, kShort);
        events.reset(new gameworldtest::EventRecorder());
        object.Initialize();
    }
    void TearDown() override {
        object.Release();
        events.reset();
        effects->ReleaseInstance();
        if (ElementFactory* factory = ElementFactory::GetElementFactory(0))
            factory->ReleaseInstance();
        resources->GetAnimatePool()->ReleaseAll();
        resources->ReleaseInstance();
        restest::ResourceBundle::TearDown();
    }

    void AddEffect(int id, const char* xml) {
        std::unique_ptr<CEffect> prototype(new CEffect());
        std::string error;
        ASSERT_TRUE(effects::ReadEffectDefinition(xml, std::strlen(xml), "test.xml", prototype.get(), &error)) << error;
        prototype->SetID(id);
        effects->AddMetaEffect(prototype.release());
    }
    // Gives the object's model instance the animation set and waits until it is complete.
    CRoleAnimateInfo* LoadAnimation() {
        CRenderableObj::ModelInfoList list;
        list.Add(CRenderableObj::ModelInfo());
        EXPECT_TRUE(object.GetRenderObj()->SetModels(1, -1, list, nullptr, true, true));
        for (int i = 0; i < 100 && !object.GetRenderObj()->IsComplete(); ++i) {
            resources->GetAnimatePool()->ProcessPending();
            resources->GetAnimatePool()->Logic(0.01f);
        }
        EXPECT_TRUE(object.GetRenderObj()->IsComplete());
        return object.GetRenderObj()->GetAnimation();
    }
    bool Completes(CBaseResouce* resource) {
        for (int i = 0; i < 100 && !resource->GetCompleteFlag(); ++i) {
            resources->GetAnimatePool()->ProcessPending();
            resources->GetAnimatePool()->Logic(0.01f);
        }
        return resource->GetCompleteFlag();
    }
    static void Advance(CRoleAnimateInfo* set, float frames) {
        set->GetBG()->UpdateInstance(set->GetRefID(), frames, frames / 30.0f);
    }

    CResouceManager* resources = nullptr;
    CEffectManager* effects = nullptr;
    std::unique_ptr<gameworldtest::EventRecorder> events;
    CGameObject object;
};

TEST_F(GameObjectActions, WithoutAnAnimationOnlyRequestsForEndsFail) {
    EXPECT_TRUE(object.PlayAction(1));
    object.SetActionEndFlag(true, false);
    EXPECT_FALSE(object.PlayAction(1));
    object.SetActionEndFlag(false, true);
    EXPECT_FALSE(object.PlayAction(1));
    // The flags apply to one call.
    EXPECT_TRUE(object.PlayAction(1));
    EXPECT_TRUE(object.SetActionBlendFlag(false));
    EXPECT_EQ(object.GetActionTime(1), -1.0f);
    object.StopAction(1);
}

TEST_F(GameObjectActions, EnterAndActionEndsRaiseTheirEventsOnceAtTheirFrames) {
    CRoleAnimateInfo* set = LoadAnimation();
    ASSERT_NE(set, nullptr);
    EXPECT_FLOAT_EQ(object.GetActionTime(1, 1), 1.0f);  // 30 frames at 30 a second
    EXPECT_FLOAT_EQ(object.GetActionTime(1, 0), 10 / 30.0f);
    // The third effect ends the action: its id is unknown, yet the trigger still reports.
    object.SetEnterEndEffects(-1, -1, 99, true, Int64(-1), nullptr);
    object.SetActionEndFlag(true, true);
    int value = 0;
    ASSERT_TRUE(object.PlayAction(1, 0.0f, 1.0f, true, true, &value));
    Advance(set, 5);
    EXPECT_TRUE(events->Ids().empty());
    Advance(set, 6);  // past frame 10, the end of the enter animation
    EXPECT_EQ(events->Ids(), std::vector<int>{ScriptEvent::WAEEnterActEnd});
    Advance(set, 31);  // into the leave animation
    Advance(set, 11);  // past frame 50, its end
    EXPECT_EQ(events->Ids(), (std::vector<int>{ScriptEvent::WAEEnterActEnd, ScriptEvent::WarActionEnd}));
    EXPECT_EQ(events->Events()[1].second, "nil");
    // Played again without the flags, nothing more is reported.
    ASSERT_TRUE(object.PlayAction(1));
    Advance(set, 60);
    EXPECT_EQ(events->Ids().size(), 2u);
}

TEST_F(GameObjectActions, EndFramesThatDoNotExistRefuseTheRequest) {
    CRoleAnimateInfo* set = LoadAnimation();
    ASSERT_NE(set, nullptr);
    // Action 2 has no enter animation: the call fails without playing.
    object.SetActionEndFlag(true, false);
    EXPECT_FALSE(object.PlayAction(2));
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up), nullptr);
    // Its end is the end of the loop when there is no leave animation.
    object.SetActionEndFlag(false, true);
    EXPECT_TRUE(object.PlayAction(2));
    Advance(set, 31);
    EXPECT_EQ(events->Ids(), std::vector<int>{ScriptEvent::WarActionEnd});
    // An unknown action cannot be played.
    EXPECT_FALSE(object.PlayAction(42));
    // Armed listeners are withdrawn when the model goes.
    object.SetActionEndFlag(true, true);
    ASSERT_TRUE(object.PlayAction(1));
    object.UnloadCurrentModel();
    EXPECT_EQ(object.GetRenderObj()->GetAnimation(), nullptr);
}

TEST_F(GameObjectActions, PlayedEffectsCarryTheirFlagsTargetsAndTurn) {
    EXPECT_EQ(object.PlayEffect(-1, static_cast<const CGameObject::EffectTargets*>(nullptr)), -1);
    EXPECT_EQ(object.PlayEffect(77, static_cast<const CGameObject::EffectTargets*>(nullptr)), -1);
    EXPECT_TRUE(object.m_Effects.empty());

    CGameObject::EffectTargets targets;
    targets.AddObj(Int64::FromValue(int64_t(1) << 40));
    targets.AddPoint(_POINT3(1, 2, 3));
    targets.AddRot(30, 40, 50);
    object.SetScale(2.5f);
    const int plain = object.PlayEffect(1, &targets, 5.0f, 6.0f, 7.0f, 0);
    ASSERT_NE(plain, -1);
    const CGameObject::EffectStruct& entry = object.m_Effects.at(plain);
    EXPECT_EQ(entry.iMetaEffectID, 1);
    EXPECT_FALSE(entry.bHideWeaponRender);
    EXPECT_FALSE(entry.bBaseEffect);
    CEffect* effect = entry.pEffect;
    EXPECT_EQ(effect->GetOwner(), &object);
    ASSERT_EQ(effect->GetTargetIDs().size(), 1u);
    EXPECT_EQ(effect->GetTargetIDs()[0].Value(), int64_t(1) << 40);
    ASSERT_EQ(effect->GetTargetPositions().size(), 1u);
    EXPECT_EQ(effect->GetTargetPositions()[0].z, 3.0f);
    EXPECT_EQ(effect->GetLaunchValues()[1], 6.0f);
    EXPECT_FALSE(effect->GetMountsFlag());
    EXPECT_FALSE(effect->GetRandomRotate());
    // Independent: identity rotated about z, then x, then y.
    D3DXMATRIX z, x, y, zx, expected;
    const float radians = 3.14159265f / 180.0f;
    const D3DXVECTOR3 axisX(1, 0, 0), axisY(0, 1, 0), axisZ(0, 0, 1);
    D3DXMatrixRotationAxis(&z, &axisZ, 30.0f * radians);
    D3DXMatrixRotationAxis(&x, &axisX, 40.0f * radians);
    D3DXMatrixRotationAxis(&y, &axisY, 50.0f * radians);
    D3DXMatrixMultiply(&zx, &z, &x);
    D3DXMatrixMultiply(&expected, &zx, &y);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(effect->GetTransform().m[r][c], expected.m[r][c], 1e-3f) << r << c;

    const int phase = object.PlayEffect(1, &targets, -1, -1, -1, 4);
    EXPECT_TRUE(object.m_Effects.at(phase).bHideWeaponRender);
    EXPECT_EQ(object.m_Effects.at(phase).pEffect->GetActionPhase(), 0);
    EXPECT_TRUE(object.m_Effects.at(phase).pEffect->GetActionPhaseFlag());
    const int base = object.PlayEffect(1, &targets, -1, -1, -1, 2 | 0x10 | 0x20);
    EXPECT_TRUE(object.m_Effects.at(base).bBaseEffect);
    EXPECT_FALSE(object.m_Effects.at(base).bHideWeaponRender);
    EXPECT_TRUE(object.m_Effects.at(base).pEffect->GetMountsFlag());
    EXPECT_TRUE(object.m_Effects.at(base).pEffect->GetRandomRotate());
    // The iterator walks the entries in id order.
    std::vector<int> walked;
    for (CGameObject::Iterator it = object.EffectItBegin(); it.Ok(); it.Next())
        walked.push_back(it.GetKey());
    EXPECT_EQ(walked, (std::vector<int>{plain, phase, base}));
    // Reset hands every effect back.
    object.Reset();
    EXPECT_TRUE(object.m_Effects.empty());
    effects->Logic();
    EXPECT_EQ(effects->GetLiveCount(), 0);
    EXPECT_FALSE(object.EffectItBegin().Ok());
}

TEST_F(GameObjectActions, EndedEffectsGoAfterTheWalkAndStopsWaitForTheEnd) {
    const int quick = object.PlayEffect(2, static_cast<const CGameObject::EffectTargets*>(nullptr));
    const int lasting = object.PlayEffect(1, static_cast<const CGameObject::EffectTargets*>(nullptr));
    const int other = object.PlayEffect(1, static_cast<const CGameObject::EffectTargets*>(nullptr));
    ASSERT_NE(quick, -1);
    EXPECT_TRUE(object.HaveEffect(1));
    object.LogicEffects(0.1f);
    EXPECT_EQ(object.m_Effects.count(quick), 0u);
    EXPECT_EQ(object.m_Effects.size(), 2u);
    // A stop that is not immediate lets the effect finish first.
    object.RequestStopEffect(lasting, false);
    EXPECT_EQ(object.m_Effects.count(lasting), 1u);
    for (int i = 0; i < 20 && object.m_Effects.count(lasting); ++i)
        object.LogicEffects(0.1f);
    EXPECT_EQ(object.m_Effects.count(lasting), 0u);
    object.RequestStopEffect(other, true);
    EXPECT_TRUE(object.m_Effects.empty());
    object.RequestStopEffect(12345, true);  // unknown: nothing
    effects->Logic();
    EXPECT_EQ(effects->GetLiveCount(), 0);
}

TEST_F(GameObjectActions, TheEffectThatEndsTheActionReportsOnceWhenItHasLoaded) {
    const int id = object.PlayEffect(3, static_cast<const CGameObject::EffectTargets*>(nullptr));
    ASSERT_NE(id, -1);
    EXPECT_TRUE(object.HaveEffect(3));  // not loaded before its first update
    object.SetEffectEndEffectID(id, false);
    for (int i = 0; i < 5; ++i)
        object.LogicEffects(0.1f);
    EXPECT_FALSE(object.HaveEffect(3));
    EXPECT_EQ(events->Events(), (std::vector<std::pair<int, std::string>>{{ScriptEvent::WarActionEnd, "nil"}}));
    EXPECT_TRUE(object.m_Effects.empty());
    // Emissive colours come from the first effect that has one.
    const int lit = object.PlayEffect(1, static_cast<const CGameObject::EffectTargets*>(nullptr));
    object.CalcEmissiveFromEffect();
    EXPECT_FALSE(object.HaveEmissiveColor());
    const float red[3] = {1.0f, 0.0f, 0.0f};
    object.m_Effects.at(lit).pEffect->SetEmissiveColor(red);
    object.CalcEmissiveFromEffect();
    EXPECT_TRUE(object.HaveEmissiveColor());
    EXPECT_EQ(object.GetEmissiveColor().r, 1.0f);
}

TEST_F(GameObjectActions, RepeatedEffectsGetAStableRandomOffset) {
    effects->SetEffectBindOffset(false);
    effects->SetEffectOffsetRadius(2.0f);
    effects->AddAllowedOffsetEffect(1);
    const int allowed = object.PlayEffect(1, static_cast<const CGameObject::EffectTargets*>(nullptr));
    const int refused = object.PlayEffect(2, static_cast<const CGameObject::EffectTargets*>(nullptr));
    _POINT3 offset;
    EXPECT_EQ(object.GetEffectOffset(allowed, &offset), 0);  // the object's switch is off
    object.SetEffectOffsetFlag(true);
    EXPECT_EQ(object.GetEffectOffset(refused, &offset), 0);
    EXPECT_EQ(object.GetEffectOffset(999, &offset), 0);
    ASSERT_EQ(object.GetEffectOffset(allowed, &offset), 1);
    // Independent: a radius of 2 x p / 100 and an angle of q x 3.6 degrees for whole p and q.
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_GT(length, 0.0f);
    EXPECT_LE(length, 2.0f + 1e-4f);
    EXPECT_NEAR(length * 50.0f, std::round(length * 50.0f), 1e-3f);
    float degrees = std::atan2(offset.y, offset.x) * 180.0f / 3.14159265f;
    if (degrees < 0)
        degrees += 360.0f;
    EXPECT_NEAR(degrees / 3.6f, std::round(degrees / 3.6f), 1e-2f);
    _POINT3 again;
    ASSERT_EQ(object.GetEffectOffset(allowed, &again), 1);
    EXPECT_EQ(again.x, offset.x);
    EXPECT_EQ(again.y, offset.y);
    // The effects' float form gives the same offset.
    float floats[3];
    ASSERT_TRUE(static_cast<IObject&>(object).GetEffectOffset(allowed, floats));
    EXPECT_EQ(floats[0], offset.x);
    // Turning the switch off forgets the offsets; the bone mode does not offset.
    object.SetEffectOffsetFlag(false);
    EXPECT_EQ(object.GetEffectOffset(allowed, &offset), 0);
    object.SetEffectOffsetFlag(true);
    effects->SetEffectBindOffset(true);
    EXPECT_EQ(object.GetEffectOffset(allowed, &offset), 0);
    std::string bone = "bip01";
    EXPECT_EQ(object.GetEffectBindBone(allowed, bone), 0);  // no bind-point animation
    // An effect that goes takes its offset along: its id may come back for another effect.
    effects->SetEffectBindOffset(false);
    ASSERT_EQ(object.GetEffectOffset(allowed, &offset), 1);
    object.RequestStopEffect(allowed, true);
    EXPECT_EQ(object.GetEffectOffset(allowed, &offset), 0);
}

TEST_F(GameObjectActions, BindPointBonesSpreadRepeatedEffectsOverOtherBones) {
    effects->SetEffectBindOffset(true);
    effects->AddAllowedOffsetEffect(1);
    EXPECT_FALSE(object.LoadBindPointAnimate(-1));
    ASSERT_TRUE(object.LoadBindPointAnimate(2));
    EXPECT_FALSE(object.LoadBindPointAnimate(2));  // already held
    CRoleAnimateInfo* bind = object.GetBindPointAnimate();
    ASSERT_TRUE(Completes(bind));
    EXPECT_EQ(object.GetCurrentRoleAnimate(false), bind);
    ASSERT_NE(object.GetCurrentAnimate(false), nullptr);
    const int id = object.PlayEffect(1, static_cast<const CGameObject::EffectTargets*>(nullptr));
    object.SetEffectOffsetFlag(true);
    std::string bone = "nobone";
    EXPECT_EQ(object.GetEffectBindBone(id, bone), 0);
    bone = "bip01";
    ASSERT_EQ(object.GetEffectBindBone(id, bone), 1);
    EXPECT_NE(bone, "bip01");
    EXPECT_GE(bind->GetBG()->GetBoneIndex(bone.c_str()), 0);
    std::string again = "bip01";
    ASSERT_EQ(object.GetEffectBindBone(id, again), 1);
    EXPECT_EQ(again, bone);
    // The effects' view of the bind animation reads its matrices.
    D3DXMATRIX m;
    EXPECT_TRUE(object.GetCurrentAnimate(false)->GetCurrentBoneMatrix("bip01 spine", &m));
    EXPECT_FALSE(object.GetCurrentAnimate(false)->GetCurrentBoneMatrix("nobone", &m));
    // Without model parts to bind to, nothing is computed and nothing is reported.
    object.ComputeBindPointAnimate();
    EXPECT_FALSE(object.IsAnimateLoaded());
    EXPECT_TRUE(events->Ids().empty());
}

// Records the frames the effects' view delivers.
struct FrameEar : IActionFrameListener {
    bool OnActionFrame(int, int frame) override {
        frames.push_back(frame);
        return stay;
    }
    std::vector<int> frames;
    bool stay = true;
};

TEST_F(GameObjectActions, TheEffectsViewRegistersOnTheBindAnimationAndWithdrawsWithIt) {
    ASSERT_TRUE(object.LoadBindPointAnimate(1));
    CRoleAnimateInfo* bind = object.GetBindPointAnimate();
    ASSERT_TRUE(Completes(bind));
    IObjectAnimate* view = object.GetCurrentAnimate(false);
    ASSERT_NE(view, nullptr);
    FrameEar stays, leaves;
    leaves.stay = false;
    EXPECT_FALSE(view->AddActionFrameListener(1, 1000, &stays));  // beyond the last frame
    ASSERT_TRUE(view->AddActionFrameListener(1, 5, &stays));
    ASSERT_TRUE(view->AddActionFrameListener(1, 5, &leaves));
    ASSERT_EQ(bind->PlayAction(1, -1, -1, 0.0f, 1.0f), 100);
    Advance(bind, 6);
    EXPECT_EQ(stays.frames, std::vector<int>{5});
    EXPECT_EQ(leaves.frames, std::vector<int>{5});
    object.Logic(0.0f);  // frees the record of the listener that left
    view->RemoveActionFrameListener(1, 5, &stays);
    ASSERT_EQ(bind->PlayAction(1, -1, -1, 0.0f, 1.0f, true, true), 100);
    Advance(bind, 6);
    EXPECT_EQ(stays.frames.size(), 1u);
    EXPECT_EQ(leaves.frames.size(), 1u);
    // A registration still in place goes with the animation on Reset.
    ASSERT_TRUE(view->AddActionFrameListener(1, 5, &stays));
    object.Reset();
    EXPECT_EQ(object.GetCurrentAnimate(false), nullptr);
}

}  // namespace
