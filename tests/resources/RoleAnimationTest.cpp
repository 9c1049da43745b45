// Role animation sets: the action table and its lookups, and the playback of actions through their
// enter, main and leave phases on a generated skeleton, driven frame by frame.
#include "ResourceFixture.h"
#include "engine/TimeControler.h"
#include "game/meta/TabFileW.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/anim/BoneGroup.h"
#include "support/RoleWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using rolewrite::Action;

std::vector<Action> Actions() {
    std::vector<Action> actions;
    auto add = [&](int id, int actionId, const char* enter, const char* main, const char* leave, int loop) {
        Action a;
        a.id = id;
        a.actionId = actionId;
        a.enter = enter;
        a.main = main;
        a.leave = leave;
        a.loopType = loop;
        actions.push_back(a);
        return &actions.back();
    };
    add(100, 1, "enter", "main", "leave", 0)->effect = 77;
    add(101, 2, "", "loop", "", 1);
    add(102, 3, "", "shot", "", 0);
    add(103, 4, "", "shot", "", 0);
    add(104, 4, "", "loop", "", 0)->random = 1;  // the first row of the group decides: in turn
    add(105, 5, "", "missing", "", 0);
    add(106, 6, "", "main", "", 0)->priority = 7;
    Action* textured = add(107, 7, "", "loop", "", 1);
    textured->texBones = "Gun,Track";
    textured->texMain = "(1,2,3);(4,5,6)";
    textured->texTime = 0.5f;
    add(108, 8, "", "main", "leave", 2);
    add(109, 9, "enter", "main", "leave", 1);
    add(110, 10, "", "shot", "", 0)->random = 1;
    add(111, 10, "", "loop", "", 0);
    Action* lower = add(112, 11, "", "loop", "", 1);
    lower->priority = 2;
    lower->rotate = 30.0f;
    lower->upper = 60.0f;
    lower->total = 45.0f;
    return actions;
}

class RoleAnimation : public restest::ResourceBundle {
protected:
    void SetUp() override {
        restest::ResourceBundle::SetUp();
        dir.write("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        dir.write("roles/tank.bal", rolewrite::AnimationTable());
        dir.write("roles/tank.txt", rolewrite::ActionTable(Actions()));
        dir.write("roles/bare.bon", bonwrite::File({rolewrite::Skeleton()}));
        Catalogue(1, {PathRecord(1, "roles/tank.bon"), PathRecord(2, "roles/bare.bon")});
        LoadCatalogues();
        manager = CResouceManager::GetResouceManager(1);
        pool = manager->GetAnimatePool();
        pool->SetRootBoneName("Bip01");
        ASSERT_TRUE(pool->LoadAll(1));
    }
    void TearDown() override {
        for (CRoleAnimateInfo* set : held)
            pool->Put(set);
        pool->ReleaseAll();
        manager->ReleaseInstance();
        restest::ResourceBundle::TearDown();
    }

    CRoleAnimateInfo* Take(int id = 1) {
        CRoleAnimateInfo* set = pool->Get(id, DataLoadType::CloneData, false);
        if (set)
            held.push_back(set);
        return set;
    }
    // Advances the set's instance by whole frames (frame events fire on the way).
    static void Advance(CRoleAnimateInfo* set, float frames) {
        set->GetBG()->UpdateInstance(set->GetRefID(), frames, frames / 30.0f);
    }
    static int Animation(CRoleAnimateInfo* set, const char* name) { return set->GetBG()->GetAnimateIndex(name); }

    CResouceManager* manager = nullptr;
    CAnimatePool* pool = nullptr;
    std::vector<CRoleAnimateInfo*> held;
};

TEST_F(RoleAnimation, ActionTableKeyListsAndPaths) {
    struct KeyCase {
        const char* cell;
        std::vector<float> values;  // three a key
    };
    for (const KeyCase& c :
         {KeyCase{"(1,2,3)", {1, 2, 3}}, KeyCase{"", {}}, KeyCase{"(1,2,3);(4,5,6)", {1, 2, 3, 4, 5, 6}},
          KeyCase{"'0.5','1' ;", {0.5f, 1, 0}}, KeyCase{"(7 8 9)\t(1,1,1)", {7, 8, 9}}}) {
        SCOPED_TRACE(c.cell);
        const std::vector<TTexAnimKey> keys = TActionTable::ParseKeyList(c.cell);
        ASSERT_EQ(keys.size() * 3, c.values.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].fUSpeed, c.values[3 * i]);
            EXPECT_EQ(keys[i].fVSpeed, c.values[3 * i + 1]);
            EXPECT_EQ(keys[i].fRotSpeed, c.values[3 * i + 2]);
        }
    }
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->GetCompleteFlag());
    TActionTable* table = set->GetActionTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), static_cast<int>(Actions().size()));
    CAnimateActionInfo* textured = set->FindAction(0, 0, 7);
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(textured->TextureAnimateBone, "Gun,Track");
    ASSERT_EQ(textured->TexAnims[1].size(), 2u);
    EXPECT_EQ(textured->TexAnims[1][1].fRotSpeed, 6.0f);
    EXPECT_TRUE(textured->TexAnims[0].empty());
    EXPECT_EQ(textured->TexTime[1], 0.5f);
    EXPECT_EQ(textured->ChangeDirectionType, 2);
    // No wildcard: other weapon or mounts types find nothing.
    EXPECT_EQ(set->FindAction(1, 0, 7), nullptr);
    EXPECT_EQ(set->FindAction(0, -1, 7), nullptr);
    // A clone shares its prototype's table.
    CRoleAnimateInfo* other = Take();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetActionTable(), table);
    // A set without a ".txt" loads without a table and finds nothing.
    CRoleAnimateInfo* bare = Take(2);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->GetCompleteFlag());
    EXPECT_EQ(bare->GetActionTable(), nullptr);
    EXPECT_EQ(bare->PlayAction(1, 0, 0, 0.0f, 1.0f), -1);
}

// The ".bal" and ".txt" tables are named after the BON file with its four-character extension
// replaced: a path of four characters or fewer names none, and its record fails, so that the pool
// refuses the catalogue it came in. A table row gives only the id; the paths come from the path set
// before.
TEST_F(RoleAnimation, ThePathNamesItsTablesAndAShortPathIsRefused) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetAnimateTablePath(), "roles/tank.bal");
    EXPECT_EQ(set->GetActionTablePath(), "roles/tank.txt");

    for (const char* path : {"a.bo", "", "x"}) {
        Catalogue(1, {PathRecord(1, "roles/tank.bon"), PathRecord(3, path)});
        LoadCatalogues();
        EXPECT_FALSE(pool->LoadNew(1)) << path;
        EXPECT_EQ(pool->Get(3, DataLoadType::CloneData, false), nullptr) << path;
    }
    Catalogue(1, {PathRecord(1, "roles/tank.bon"), PathRecord(3, "a.bon")});
    LoadCatalogues();
    EXPECT_TRUE(pool->LoadNew(1));

    const std::string rows = metatables::Utf32("ID\tName\n\xE7\xBC\x96\xE5\x8F\xB7\tn\n0\tx\n9\tnine\n");
    const std::string other = metatables::Utf32("Name\n\xE5\x90\x8D\n\nnine\n");
    CTabFileW table, noId;
    ASSERT_EQ(table.OpenMemory(rows.data(), rows.size(), "rows.txt"), 1);
    ASSERT_EQ(table.ReadRow(0), 1);
    ASSERT_EQ(noId.OpenMemory(other.data(), other.size(), "other.txt"), 1);
    ASSERT_EQ(noId.ReadRow(0), 1);
    CRoleAnimateInfo fresh;
    EXPECT_FALSE(fresh.LoadFromTab(&table)) << "no path set";
    EXPECT_EQ(fresh.GetID(), 9);
    CRoleAnimateInfo* clone = static_cast<CRoleAnimateInfo*>(set->Clone());
    EXPECT_EQ(clone->GetActionTablePath(), "roles/tank.txt");
    EXPECT_FALSE(clone->LoadFromTab(&noId));
    EXPECT_FALSE(clone->LoadFromTab(nullptr));
    EXPECT_TRUE(clone->LoadFromTab(&table));
    EXPECT_EQ(clone->GetID(), 9);
    EXPECT_EQ(clone->GetAnimateTablePath(), "roles/tank.bal");
    delete clone;
}

TEST_F(RoleAnimation, GroupsTakeTheirRowsInTurnOrAtRandom) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    // Group 4's first row has RandomPlay 0: the rows alternate from the first in file order.
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(set->FindAction(0, 0, 4)->ID);
    EXPECT_EQ(ids, (std::vector<int>{103, 104, 103, 104}));
    // Group 10's first row has RandomPlay 1: either row may come, and only those.
    bool seen[2] = {false, false};
    for (int i = 0; i < 200; ++i) {
        const int id = set->FindAction(0, 0, 10)->ID;
        ASSERT_TRUE(id == 110 || id == 111);
        seen[id - 110] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(RoleAnimation, LookupsOfPhasesAndTimes) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    struct Case {
        int actionId, phase;
        int endFrame;
        float seconds;
    };
    for (const Case c : {Case{1, 0, 10, 10 / 30.0f}, Case{1, 1, 40, 1.0f}, Case{1, 2, 50, 10 / 30.0f},
                         Case{3, 0, -1, 0.0f}, Case{5, 1, -1, 0.0f}, Case{99, 1, -1, -1.0f}, Case{-1, 1, -1, -1.0f}}) {
        SCOPED_TRACE(c.actionId * 10 + c.phase);
        EXPECT_EQ(set->GetActionEndFrame(c.actionId, 0, 0, c.phase), c.endFrame);
        EXPECT_FLOAT_EQ(set->GetActionTime(c.actionId, 0, 0, c.phase), c.seconds);
    }
    // The time is at 30 frames a second whatever the frame time of the controller.
    const UINT controller = D3D_Engine::CreateTimeControler(1, 60.0f);
    ASSERT_TRUE(set->BindTimeControler(static_cast<int>(controller)));
    EXPECT_FLOAT_EQ(set->GetFrameTime(), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(set->GetActionTime(1, 0, 0, 1), 1.0f);
    set->BindTimeControler(-1);
    D3D_Engine::DeleteTimeControler(controller);
}

TEST_F(RoleAnimation, ActionPlaysEnterMainAndLeaveThenFinishes) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetKeyBone(0), 0);  // the pool's root bone
    EXPECT_EQ(set->GetKeyBone(1), -1);
    EXPECT_EQ(set->GetKeyBone(3), 3);
    int effect = 0, direction = 0;
    EXPECT_EQ(set->PlayAction(1, 0, 0, 0.0f, 1.0f, true, true, &effect, &direction), 100);
    EXPECT_EQ(effect, 77);
    EXPECT_EQ(direction, 2);
    const TActionPart& up = set->GetPart(Part_Up);
    EXPECT_EQ(up.iAnimation, Animation(set, "enter"));
    EXPECT_EQ(up.iEndFrame, 10);
    EXPECT_EQ(set->GetSlot(1).iPhase, 0);
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up)->ID, 100);

    struct Step {
        float frames;
        int phase;
        const char* animation;  // null: nothing plays
    };
    for (const Step step : {Step{5, 0, "enter"}, Step{6, 1, "main"}, Step{31, 2, "leave"}, Step{11, 3, nullptr}}) {
        SCOPED_TRACE(step.phase);
        Advance(set, step.frames);
        EXPECT_EQ(set->GetSlot(1).iPhase, step.phase);
        EXPECT_EQ(up.iAnimation, step.animation ? Animation(set, step.animation) : -1);
    }
    // A finished slot keeps its action; no part takes it.
    EXPECT_EQ(set->GetSlot(1).pAction->ID, 100);
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up), nullptr);

    // Only a main animation, LoopType 0: played once, then the slot is free.
    EXPECT_EQ(set->PlayAction(3, 0, 0, 0.0f, 1.0f), 102);
    EXPECT_EQ(up.iAnimation, Animation(set, "shot"));
    Advance(set, 11);
    EXPECT_EQ(set->GetSlot(1).iPhase, -1);
    EXPECT_EQ(set->GetSlot(1).pAction, nullptr);
    EXPECT_EQ(up.iAnimation, -1);

    // Unplayable rows: a missing main animation, a priority outside 0..3, an unknown action.
    for (int actionId : {5, 6, 99, -1})
        EXPECT_EQ(set->PlayAction(actionId, 0, 0, 0.0f, 1.0f), -1) << actionId;
}

TEST_F(RoleAnimation, OneShotOverALoopTakesSlotFourAndTheLoopResumes) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f), 101);
    const TActionPart& up = set->GetPart(Part_Up);
    EXPECT_EQ(up.iAnimation, Animation(set, "loop"));
    EXPECT_TRUE(up.bLoop);
    EXPECT_EQ(up.iEndFrame, -1);
    Advance(set, 45);  // no enter animation: straight to main, which has no end event
    EXPECT_EQ(set->GetSlot(1).iPhase, 1);
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up)->ID, 101);

    EXPECT_EQ(set->PlayAction(3, 0, 0, 0.0f, 1.0f), 102);
    EXPECT_EQ(set->GetSlot(4).pAction->ID, 102);
    EXPECT_EQ(set->GetSlot(1).pAction->ID, 101);
    EXPECT_EQ(up.iSlot, 4);
    EXPECT_EQ(up.iAnimation, Animation(set, "shot"));
    Advance(set, 11);
    EXPECT_EQ(set->GetSlot(4).pAction, nullptr);
    EXPECT_EQ(up.iSlot, 1);
    EXPECT_EQ(up.iAnimation, Animation(set, "loop"));

    // The same action again at the same speed: refused without force; with force the slot starts
    // over while the part keeps what it plays.
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f, true, false), -1);
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f, true, true), 101);
    EXPECT_EQ(set->GetSlot(1).iPhase, 0);
    EXPECT_EQ(up.iAnimation, Animation(set, "loop"));
    // Another speed is another request.
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 2.0f, true, false), 101);
    EXPECT_EQ(up.fSpeed, 2.0f);
}

TEST_F(RoleAnimation, StoppingActions) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    const TActionPart& up = set->GetPart(Part_Up);
    // StopActionByID leaves a one-shot action alone unless asked; a loop goes to its leave.
    EXPECT_EQ(set->PlayAction(1, 0, 0, 0.0f, 1.0f), 100);
    set->StopActionByID(1);
    EXPECT_EQ(set->GetSlot(1).iPhase, 0);
    set->StopActionByID(1, false);
    EXPECT_EQ(set->GetSlot(1).iPhase, 2);
    EXPECT_EQ(up.iAnimation, Animation(set, "leave"));

    EXPECT_EQ(set->PlayAction(9, 0, 0, 0.0f, 1.0f), 109);
    EXPECT_EQ(up.iAnimation, Animation(set, "enter"));
    // Skipping the enter phase goes straight to the main animation.
    set->StopAction(1, true);
    EXPECT_EQ(set->GetSlot(1).iPhase, 1);
    EXPECT_EQ(up.iAnimation, Animation(set, "main"));
    set->StopActionByID(9);
    EXPECT_EQ(up.iAnimation, Animation(set, "leave"));
    set->StopAction(1, false);
    EXPECT_EQ(set->GetSlot(1).pAction, nullptr);
    EXPECT_EQ(up.iAnimation, -1);
    set->StopAction(5);  // outside the slots: nothing
    set->StopAction(-1);

    // LoopType 2 holds its last frame: no end event, no leave.
    EXPECT_EQ(set->PlayAction(8, 0, 0, 0.0f, 1.0f), 108);
    EXPECT_EQ(up.iEndFrame, -1);
    Advance(set, 60);
    EXPECT_EQ(set->GetSlot(1).iPhase, 1);
    EXPECT_EQ(up.iAnimation, Animation(set, "main"));
    // A negative offset starts the main animation at its last frame.
    set->StopAction(1, false);
    EXPECT_EQ(set->PlayAction(8, 0, 0, -1.0f, 1.0f), 108);
    EXPECT_EQ(up.fStartFrame, 30.0f);
}

TEST_F(RoleAnimation, RequestsBeforeCompletionAreReplayed) {
    CRoleAnimateInfo* set = pool->Get(1, DataLoadType::CloneData, true);
    ASSERT_NE(set, nullptr);
    held.push_back(set);
    ASSERT_FALSE(set->GetCompleteFlag());
    // Nothing is uninitialised before the first update.
    D3DXMATRIX identity, matrix;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(set->GetCurrentMatrix(), identity);
    EXPECT_FALSE(set->GetBoneMatrixAtFrame("Bip01 Spine", 5.0f, &matrix));
    EXPECT_EQ(matrix, identity);
    EXPECT_EQ(set->FindAction(0, 0, 1), nullptr);
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f), 0);
    EXPECT_EQ(set->PlayAction(-1, 0, 0, 0.0f, 1.0f), -1);
    EXPECT_EQ(set->GetPendingCount(), 1);
    for (int i = 0; i < 500 && !set->GetCompleteFlag(); ++i) {
        pool->ProcessPending();
        pool->Logic(0.01f);
    }
    ASSERT_TRUE(set->GetCompleteFlag());
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up)->ID, 101);
    EXPECT_EQ(set->GetPart(Part_Up).iAnimation, Animation(set, "loop"));
    EXPECT_TRUE(set->GetBoneMatrixAtFrame("Bip01 Spine", 5.0f, &matrix));
}

struct Counting : TActionFrameListener {
    std::vector<int> frames;
    bool stop = false;
    static bool Call(TActionFrameListener* self, int, int frame) {
        Counting* me = static_cast<Counting*>(self);
        me->frames.push_back(frame);
        return me->stop;
    }
    Counting() { Invoke = &Call; }
};

TEST_F(RoleAnimation, FrameListenersHearTheirFramesUntilOneStopsDelivery) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    Counting first, second;
    first.stop = true;
    EXPECT_FALSE(set->AddActionFrameListener(2, rolewrite::kFrames, &first));
    EXPECT_FALSE(set->AddActionFrameListener(2, -1, &first));
    EXPECT_FALSE(set->AddActionFrameListener(99, 60, &first));
    EXPECT_TRUE(set->AddActionFrameListener(2, rolewrite::kFrames - 1, &first));
    ASSERT_TRUE(set->AddActionFrameListener(2, 60, &first));
    ASSERT_TRUE(set->AddActionFrameListener(2, 60, &second));
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f), 101);
    Advance(set, 15);
    EXPECT_EQ(first.frames, std::vector<int>{60});
    EXPECT_TRUE(second.frames.empty());  // the first one stopped the delivery
    first.stop = false;
    Advance(set, 30);  // round the loop and past 60 again
    EXPECT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(second.frames, std::vector<int>{60});
    // Listeners stay until removed; another action id does not remove them.
    EXPECT_FALSE(set->RemoveActionFrameListener(1, 60, &first));
    EXPECT_TRUE(set->RemoveActionFrameListener(2, 60, &first));
    EXPECT_FALSE(set->RemoveActionFrameListener(2, 60, &first));
    EXPECT_TRUE(set->RemoveActionFrameListener(2, 60, &second));
    EXPECT_FALSE(set->RemoveActionFrameListener(2, 60, nullptr));
    Advance(set, 30);
    EXPECT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(second.frames.size(), 1u);
}

TEST_F(RoleAnimation, SeparatedBodyTwistsTheUpperBody) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    set->SetModelAni(0);
    EXPECT_EQ(set->GetKeyBone(0), 2);  // spine
    EXPECT_EQ(set->GetKeyBone(1), 1);  // pelvis
    EXPECT_EQ(set->GetKeyBone(2), 0);
    // The lower body loops action 11 (rotate 30, upper 60, total 45); the upper body plays
    // action 2 (rotate 0): the twist target is 60 + (0 - 30) = 30.
    EXPECT_EQ(set->PlayAction(11, 0, 0, 0.0f, 1.0f), 112);
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Down)->ID, 112);
    EXPECT_FLOAT_EQ(set->GetTotalRotate(), 45.0f);
    EXPECT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f), 101);
    EXPECT_EQ(set->GetCurrentPlayingAction(Part_Up)->ID, 101);
    EXPECT_FLOAT_EQ(set->GetTargetAngle(), 30.0f);
    set->Logic(0.125f);
    EXPECT_FLOAT_EQ(set->GetAnimRotateAngle(), 15.0f);
    set->Logic(1.0f);
    EXPECT_FLOAT_EQ(set->GetAnimRotateAngle(), 30.0f);  // not past the target
    // Key bone 3 turns by four thirds of the twist: 40 degrees about z.
    D3DXMATRIX offset;
    ASSERT_TRUE(set->GetBG()->GetBoneOffsetMatrix(set->GetRefID(), set->GetKeyBone(3), &offset, 0));
    EXPECT_NEAR(std::atan2(offset._12, offset._11) * 180.0f / 3.14159265f, 40.0f, 1e-3f);
}

TEST_F(RoleAnimation, TextureAnimationClocks) {
    CRoleAnimateInfo* set = Take();
    ASSERT_NE(set, nullptr);
    set->SetTextureAnimSpeedScale(-2.0f);
    EXPECT_EQ(set->GetTextureAnimSpeedScale(), 0.0f);
    EXPECT_EQ(set->PlayAction(7, 0, 0, 0.0f, 1.0f), 107);
    EXPECT_EQ(set->GetPart(Part_Up).vecTextureBones, (std::vector<std::string>{"Gun", "Track"}));
    set->Logic(1.0f);
    EXPECT_EQ(set->GetPartTextureTime(Part_Up), 0.0f);  // stands still
    set->SetTextureAnimSpeedScale(1.0f);
    set->Logic(0.25f);
    EXPECT_EQ(set->GetPartTextureTime(Part_Up), 0.25f);
    set->Logic(0.25f);  // the main phase's texture time (0.5 s) is reached
    EXPECT_EQ(set->GetPartTextureTime(Part_Up), -1.0f);
    set->PlayGeneralTextureAnim(true);
    set->Logic(0.5f);
    EXPECT_EQ(set->GetGeneralTextureTime(), 0.5f);
    set->PlayGeneralTextureAnim(false);
    EXPECT_EQ(set->GetGeneralTextureTime(), -1.0f);
}

}  // namespace
