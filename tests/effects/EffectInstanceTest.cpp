// Effect instances and the manager's live effects: ending, total time, owner alpha, bind matrices,
// targets, colour keys, following, and instance ids handed out and taken back.
#include "EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectMath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using effecttest::FakeEffectOwner;

class Instance : public effecttest::EffectTest {
protected:
    // The first element of the first key frame of the first group.
    static CEffectElement* FirstElement(CEffect* effect) {
        return effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements().at(0);
    }
};

TEST_F(Instance, WithoutGroupsOrOwnerAlphaItEndsAtItsFirstUpdate) {
    FakeEffectOwner owner;
    CEffect* effect = Play("<Effect/>", 1, &owner);
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->IsEnd());
    Run(effect, 1);
    EXPECT_TRUE(effect->IsEnd());
    EXPECT_TRUE(owner.alphas.empty());  // an inactive track leaves the owner's alpha alone
    EXPECT_EQ(effect->GetAnimationID(), -1);
    EXPECT_EQ(effect->GetModelID(), -1);
}

TEST_F(Instance, TotalTimeStopsTheGroupsOnceThenTheOwnerFadesOut) {
    FakeEffectOwner owner;
    CEffect* effect = Play(R"(<E TotleTime="0.5"><OwnerAlpha><EndAlpha DurationTime="0.3" StartAlpha="0" EndAlpha="1"/>
        </OwnerAlpha><Frame><KeyFrame StartTime="0" DurationTime="-1"><Element PlayTime="-1"/></KeyFrame></Frame></E>)",
                           1, &owner);
    Run(effect, 5);
    EXPECT_EQ(trace.When("effect total time reached"), 5) << trace.Dump();
    Run(effect, 10);
    int stops = 0;
    for (const std::string& line : trace.lines)
        stops += line.find("group 0 stop") != std::string::npos;
    EXPECT_EQ(stops, 1) << trace.Dump();
    // The stop is immediate by default: the element goes, and the fade-out key runs 0.3 s from the
    // update that stopped the effect.
    const int fade = trace.When("effect owner fade-out");
    EXPECT_EQ(fade, 5);
    EXPECT_EQ(trace.When("effect end"), fade + 2) << trace.Dump();
    EXPECT_FLOAT_EQ(owner.alpha, 1.0f);
}

TEST_F(Instance, DeletingRestoresTheOwnersAlphaOnlyWhenAsked) {
    for (bool restore : {true, false}) {
        FakeEffectOwner owner;
        const std::string xml = std::string("<E IsRestoreOwnerAlpha='") + (restore ? "true" : "false") +
                                "'><OwnerAlpha><StartAlpha DurationTime='1' EndAlpha='0'/></OwnerAlpha></E>";
        CEffect* effect = Play(xml, restore ? 1 : 2, &owner);
        Run(effect, 3);
        const float faded = owner.alpha;
        EXPECT_LT(faded, 1.0f);
        const int id = effect->GetID();
        manager->DeleteEffect(id);
        EXPECT_FLOAT_EQ(owner.alpha, restore ? 1.0f : faded);
        EXPECT_FALSE(manager->IsEffectEnd(id));  // deleted at the next Logic
        manager->Logic();
        EXPECT_TRUE(manager->IsEffectEnd(id));
    }
}

TEST_F(Instance, InstanceIdsAreReusedOnlyAfterTenWait) {
    ASSERT_NE(Play("<E/>", 1), nullptr);  // instance id 0
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(manager->CreateEffect(1)->GetID());
    EXPECT_EQ(ids.front(), 1);
    manager->DeleteEffect(ids[0]);
    manager->Logic();
    EXPECT_EQ(manager->CreateEffect(1)->GetID(), 13);  // a fresh id, not the freed one
    for (int i = 1; i <= 10; ++i)
        manager->DeleteEffect(ids[i]);
    manager->Logic();
    EXPECT_EQ(manager->CreateEffect(1)->GetID(), ids[0]);  // eleven waiting: the oldest comes back
    EXPECT_EQ(manager->CreateEffect(99), nullptr);
    manager->DeleteEffect(12345);  // not live: dropped at the next Logic
    manager->Logic();
}

TEST_F(Instance, BindMatricesFollowTheBindPoint) {
    FakeEffectOwner owner, target;
    owner.transform = effects::Translation(10, 0, 0);
    owner.animate.matrix = effects::Translation(0, 20, 0);
    owner.animate.bones["bip01 head"] = effects::Translation(0, 0, 3);
    owner.animate.bones["gun"] = effects::Translation(0, 0, 7);
    owner.boneRename["bip01 head"] = "gun";
    CEffect* effect = Play("<E/>", 1, &owner);
    effect->SetTransform(effects::Translation(1, 1, 1));
    D3DXMATRIX m;
    struct Case {
        int type, id;
        const char* bone;
        bool ok;
        float x, y, z;
    } cases[] = {
        {0, -1, "", true, 0, 0, 0},             // no bone: identity
        {0, -1, "bip01 head", true, 0, 20, 7},  // the object renamed the bone for this effect
        {0, -5, "missing", false, 0, 0, 0},
        {0, -3, "", true, 10, 0, 0},  // owner mode: the object's transform
        {0, -6, "", true, 10, 0, 0},
        {0, -4, "", true, 0, 0, 0},  // the transform moved to the primary target (none yet)
        {0, 7, "", true, 0, 0, 0},
        {1, -3, "", false, 0, 0, 0},  // no target at all
        {2, -1, "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect->GetBindMatrix(&m, c.type, c.id, c.bone), c.ok) << c.type << " " << c.id << " " << c.bone;
        if (c.ok) {
            EXPECT_FLOAT_EQ(m._41, c.x) << c.id << c.bone;
            EXPECT_FLOAT_EQ(m._42, c.y) << c.id << c.bone;
            EXPECT_FLOAT_EQ(m._43, c.z) << c.id << c.bone;
        }
    }
    // Two target positions without target ids: type 1 is a translation to the first.
    effect->SetTargetPositions({D3D_Engine::_POINT3(4, 5, 6), D3D_Engine::_POINT3(7, 8, 9)});
    ASSERT_TRUE(effect->GetBindMatrix(&m, 1, -3, ""));
    EXPECT_FLOAT_EQ(m._41, 4.0f);
    EXPECT_FLOAT_EQ(m._43, 6.0f);
    ASSERT_TRUE(effect->GetBindMatrix(&m, 0, -4, ""));
    EXPECT_FLOAT_EQ(m._42, 5.0f);
    // An empty list leaves the primary target where it was.
    effect->SetTargetPositions({});
    EXPECT_FLOAT_EQ(effect->GetPrimaryTargetPosition().x, 4.0f);
    // The object's offset for this effect is added.
    owner.hasOffset = true;
    owner.offset[0] = 0.5f;
    ASSERT_TRUE(effect->GetBindMatrix(&m, 0, -1, ""));
    EXPECT_FLOAT_EQ(m._41, 0.5f);
}

TEST_F(Instance, ColourKeysTintTheOwnerAndZeroLengthKeysDoNotDivide) {
    FakeEffectOwner owner;
    CEffect* effect = Play(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1">
        <Element PlayTime="-1" IsColorAffectObj="true">
          <ColorChange DurationTime="1" StartColorR="0" EndColorR="255"/>
          <ColorChange DurationTime="1" StartColorR="255" EndColorR="0" EndColorB="255"/>
        </Element>
        <Element PlayTime="-1"><ColorChange DurationTime="0" StartColorG="255" EndColorG="51"/></Element>
      </KeyFrame></Frame></E>)",
                           1, &owner);
    Run(effect, 1);  // begun: time 0.1
    CEffectElement* tint = FirstElement(effect);
    CEffectElement* flat = effect->GetGroups()[0]->GetKeyFrames()[0]->GetElements()[1];
    Run(effect, 14);  // time 1.5: halfway through the second key
    ASSERT_TRUE(effect->HaveEmissiveColor());
    EXPECT_NEAR(effect->GetEmissiveColor()[0], 0.5f, 1e-4f);
    EXPECT_NEAR(effect->GetEmissiveColor()[2], 0.5f, 1e-4f);
    EXPECT_FALSE(flat->IsColorActive());  // past its zero-length key
    Run(effect, 10);                      // time 2.5: past both keys
    EXPECT_FALSE(tint->IsColorActive());
    EXPECT_FALSE(effect->HaveEmissiveColor());

    // At time 0 a zero-length key shows its end colour.
    CEffect* fresh = Play(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1"><Element PlayTime="-1">
        <ColorChange DurationTime="0" StartColorG="255" EndColorG="51"/></Element></KeyFrame></Frame></E>)",
                          2, &owner);
    fresh->GetGroups()[0]->Logic(0.0f, 0.0f);
    CEffectElement* zero = FirstElement(fresh);
    ASSERT_TRUE(zero->IsColorActive());
    EXPECT_NEAR(zero->GetColor()[1], 0.2f, 1e-5f);
}

TEST_F(Instance, FollowingIsSmoothedBelowFiveUnitsAndJumpsBeyond) {
    FakeEffectOwner owner;
    CEffect* effect = Play(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1">
        <Element PlayTime="-1" FollowFlag="true" BaseFollowSpeed="2"><BindPoint Type="0" ID="-3"/></Element>
      </KeyFrame></Frame></E>)",
                           1, &owner);
    Run(effect, 1);
    CEffectElement* element = FirstElement(effect);
    EXPECT_FLOAT_EQ(element->GetCurrentPosition().x, 0.0f);
    owner.transform = effects::Translation(1, 0, 0);
    Run(effect, 1);
    EXPECT_NEAR(element->GetCurrentPosition().x, 0.2f, 1e-5f);  // 2 units/s for 0.1 s
    owner.transform = effects::Translation(6, 0, 0);
    Run(effect, 1);
    EXPECT_NEAR(element->GetCurrentPosition().x, 6.0f, 1e-5f);  // 5.8 away: taken at once
}

TEST_F(Instance, ElementsWithoutTheirResourcesAreDroppedAtStart) {
    // No resource manager: an element asking for a particle effect, sound or model cannot start.
    CEffect* effect = Play(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1">
        <Element EffectID="3"/><Element SoundID="4"/><Element ModelID="5"/><Element PlayTime="0.1"/>
      </KeyFrame></Frame></E>)");
    EXPECT_EQ(effect->GetGroups()[0]->GetKeyFrames()[0]->GetElements().size(), 1u);
    int dropped = 0;
    for (const std::string& line : trace.lines)
        dropped += line.find("element dropped") != std::string::npos;
    EXPECT_EQ(dropped, 3);
}

TEST_F(Instance, SubEffectsNamingThemselvesOrEachOtherStartOnceAndStop) {
    // 1 names itself; 2 and 3 name each other; 4 nests 5, which starts nothing further.
    const char* sub = R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1"><Element PlayTime="-1" SubEffectID="%d"/>
      </KeyFrame></Frame></E>)";
    const int names[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, -1}};
    for (const auto& pair : names) {
        char xml[256];
        std::snprintf(xml, sizeof xml, sub, pair[1]);
        std::unique_ptr<CEffect> prototype = effecttest::Parse(xml);
        ASSERT_NE(prototype, nullptr);
        prototype->SetID(pair[0]);
        manager->AddMetaEffect(prototype.release());
    }
    const struct {
        int id;
        int live;  // the effect, and the sub effects started under it
    } cases[] = {{1, 2}, {2, 3}, {4, 2}};
    for (const auto& c : cases) {
        CEffect* effect = manager->CreateEffect(c.id);
        ASSERT_NE(effect, nullptr);
        effect->Start();
        effect->SetStarted();
        EXPECT_EQ(manager->GetLiveCount(), c.live) << "effect " << c.id;
        manager->DeleteEffect(effect->GetID());
        for (int i = 0; i < 3; ++i)
            manager->Logic();
        EXPECT_EQ(manager->GetLiveCount(), 0) << "effect " << c.id;
    }
}

}  // namespace
