// Key-frame scheduling on a fixed clock (updates of 0.1 s) with seeded random choices: "Order"
// groups, "And" groups, random key frames and elements, loops, key frames started by action frames
// and their listeners, and the timeline of a whole effect on a test owner.
#include "EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using effecttest::FakeEffectOwner;

class Schedule : public effecttest::EffectTest {};

TEST_F(Schedule, OrderRunsKeyFramesOneAfterTheOther) {
    CEffect* effect = Play(R"(<E><Frame Type="Order">
        <KeyFrame StartTime="0.0" DurationTime="-1"><Element PlayTime="0.3"/></KeyFrame>
        <KeyFrame StartTime="5.0" DurationTime="-1"><Element PlayTime="0.2"/></KeyFrame>
      </Frame></E>)");
    ASSERT_NE(effect, nullptr);
    Run(effect, 12);
    // The second key frame starts as soon as the first is removed, not at 5 s.
    const int firstRemoved = trace.When("keyframe 0.0 removed");
    ASSERT_GT(firstRemoved, 0) << trace.Dump();
    EXPECT_EQ(trace.When("keyframe 0.1 active"), firstRemoved) << trace.Dump();
    EXPECT_LT(trace.When("keyframe 0.0 begin"), trace.When("element 0.1.0 (base) begin"));
    EXPECT_TRUE(effect->IsEnd()) << trace.Dump();
}

TEST_F(Schedule, AndRunsKeyFramesTogetherByTheirStartTimes) {
    CEffect* effect = Play(R"(<E><Frame>
        <KeyFrame StartTime="0.0" DurationTime="0.3"><Element PlayTime="-1" IsStopImmediately="true"/></KeyFrame>
        <KeyFrame StartTime="0.2" DurationTime="-1"><Element PlayTime="0.5"/></KeyFrame>
      </Frame></E>)");
    Run(effect, 10);
    EXPECT_EQ(trace.When("keyframe 0.0 active"), 1) << trace.Dump();
    EXPECT_EQ(trace.When("keyframe 0.1 active"), 2) << trace.Dump();
    // DurationTime 0.3 asks its element to stop at group time 0.3 (it obeys: IsStopImmediately);
    // PlayTime -1 would never stop it.
    EXPECT_EQ(trace.When("keyframe 0.0 stop"), 3) << trace.Dump();
    EXPECT_GT(trace.When("keyframe 0.1 finished"), trace.When("keyframe 0.0 finished"));
    EXPECT_EQ(trace.When("group 0 finished"), trace.When("keyframe 0.1 removed"));
}

TEST_F(Schedule, RandomKeyFramesAndElementsFollowTheirWeights) {
    std::unique_ptr<CEffect> prototype = effecttest::Parse(R"(<E>
      <Frame IsRandom="true" EmptyProbability="2">
        <KeyFrame StartTime="0" DurationTime="1"/>
        <KeyFrame StartTime="0" DurationTime="1"/>
      </Frame>
      <Frame><KeyFrame StartTime="0" DurationTime="1" IsRandom="true">
        <Element/><Element/><Element/>
      </KeyFrame></Frame></E>)");
    ASSERT_NE(prototype, nullptr);
    std::map<int, int> keyFrames;  // chosen index (-1 none) -> count
    std::map<int, int> elements;
    const int runs = 800;
    for (int i = 0; i < runs; ++i) {
        CEffect copy(*prototype);
        const std::vector<CEffectKeyFrame*>& chosen = copy.GetGroups()[0]->GetKeyFrames();
        ASSERT_LE(chosen.size(), 1u);
        ++keyFrames[chosen.empty() ? -1 : chosen[0]->GetIndex()];
        const std::vector<CEffectElement*>& used = copy.GetGroups()[1]->GetKeyFrames()[0]->GetElements();
        ASSERT_LE(used.size(), 1u);
        ++elements[used.empty() ? -1 : used[0]->GetIndex()];
    }
    // Weights 1, 1 and 2 for none: about half of the copies show no key frame.
    EXPECT_NEAR(keyFrames[-1], runs / 2, runs / 10);
    EXPECT_NEAR(keyFrames[0], runs / 4, runs / 10);
    EXPECT_NEAR(keyFrames[1], runs / 4, runs / 10);
    // One of three elements or none, each a quarter of the time.
    for (int i = -1; i < 3; ++i)
        EXPECT_NEAR(elements[i], runs / 4, runs / 10) << i;

    // The same seed makes the same choices.
    auto choices = [&](uint32_t seed) {
        effects::SeedRandom(seed);
        std::string out;
        for (int i = 0; i < 20; ++i) {
            CEffect copy(*prototype);
            out += std::to_string(copy.GetGroups()[0]->GetKeyFrames().size());
        }
        return out;
    };
    EXPECT_EQ(choices(5), choices(5));
}

TEST_F(Schedule, LoopingGroupsRestartAndAStoppedOneFinishes) {
    const char* xml = R"(<E IsStopImmediately="true"><Frame LoopFlag="true" DelateTime="%s">
        <KeyFrame StartTime="0" DurationTime="-1"><Element PlayTime="0.2"/></KeyFrame>
      </Frame></E>)";
    char text[512];
    std::snprintf(text, sizeof(text), xml, "0");
    CEffect* immediate = Play(text, 1);
    Run(immediate, 6);
    // Without a pause the group starts again in the update that removed its last key frame.
    const int removed = trace.When("keyframe 0.0 removed");
    ASSERT_GT(removed, 0) << trace.Dump();
    EXPECT_TRUE(trace.Has(removed, "group 0 loops")) << trace.Dump();
    EXPECT_FALSE(immediate->IsEnd());

    trace.lines.clear();
    trace.step = 0;
    std::snprintf(text, sizeof(text), xml, "0.5");
    CEffect* paused = Play(text, 2);
    Run(paused, 12);
    const int first = trace.When("keyframe 0.0 removed");
    const int loop = trace.When("group 0 loops");
    EXPECT_GE(loop - first, 5) << trace.Dump();

    paused->Stop();
    Run(paused, 6);
    EXPECT_NE(trace.When("group 0 finished"), -1) << trace.Dump();
    EXPECT_TRUE(paused->IsEnd());
}

TEST_F(Schedule, ActionFramesStartAndStopAKeyFrameWhateverItsStartTime) {
    FakeEffectOwner owner;
    CEffect* effect = Play(R"(<E><Frame>
        <KeyFrame StartTime="0" DurationTime="-1" KeyFrameAnimID="12">
          <KeyFrameInfo StartIndex="10" EndIndex="20"/>
          <Element PlayTime="-1"/>
        </KeyFrame></Frame></E>)",
                           1, &owner);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 1);
    EXPECT_EQ(owner.animate.CountListeners(12, 20), 1);
    Run(effect, 5);
    EXPECT_EQ(trace.When("keyframe 0.0 active"), -1) << trace.Dump();
    owner.animate.PlayFrame(12, 10);
    EXPECT_NE(trace.When("element 0.0.0 (base) begin"), -1) << trace.Dump();
    Run(effect, 2);
    owner.animate.PlayFrame(11, 20);  // another action: ignored
    EXPECT_EQ(trace.When("keyframe 0.0 action frame 20 stops"), -1);
    owner.animate.PlayFrame(12, 20);
    EXPECT_NE(trace.When("keyframe 0.0 action frame 20 stops"), -1);
    // PlayTime -1 never stops the element by itself; the end frame has no effect on an element
    // without IsStopImmediately, so the owner stops the effect.
    effect->Stop();
    Run(effect, 3);
    EXPECT_TRUE(effect->IsEnd()) << trace.Dump();
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 0);
    EXPECT_EQ(owner.animate.CountListeners(12, 20), 0);
}

TEST_F(Schedule, EndingAKeyFrameTwiceRemovesOnlyItsOwnListeners) {
    const char* xml = R"(<E><Frame>
        <KeyFrame StartTime="0" DurationTime="-1" KeyFrameAnimID="12">
          <KeyFrameInfo StartIndex="10" EndIndex="20"/><Element PlayTime="-1"/>
        </KeyFrame></Frame></E>)";
    FakeEffectOwner owner;
    // Another listener on the same action frames: an object's own, or another effect's.
    struct Other : IActionFrameListener {
        int calls = 0;
        bool OnActionFrame(int, int) override {
            ++calls;
            return true;
        }
    } other;
    owner.animate.AddActionFrameListener(12, 10, &other);
    owner.animate.AddActionFrameListener(12, 20, &other);
    CEffect* first = Play(xml, 1, &owner);
    CEffect* second = manager->CreateEffect(1);
    second->SetOwner(&owner);
    second->Start();
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 3);

    // Handing the first effect back ends its key frame (twice: the group's and the effect's).
    manager->DeleteEffect(first->GetID());
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 2);
    EXPECT_EQ(owner.animate.CountListeners(12, 20), 2);
    manager->Logic();
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 2);
    owner.animate.PlayFrame(12, 10);
    EXPECT_EQ(other.calls, 1);
    manager->DeleteEffect(second->GetID());
    manager->Logic();
    EXPECT_EQ(owner.animate.CountListeners(12, 10), 1);
    EXPECT_EQ(owner.animate.CountListeners(12, 20), 1);
}

TEST_F(Schedule, RefusedListenerLeavesTheKeyFrameInactive) {
    FakeEffectOwner owner;
    owner.animate.refuseAll = true;
    CEffect* effect = Play(R"(<E><Frame><KeyFrame StartTime="0" DurationTime="-1" KeyFrameAnimID="3">
        <KeyFrameInfo StartIndex="1"/><Element PlayTime="-1"/></KeyFrame></Frame></E>)",
                           1, &owner);
    Run(effect, 5);
    EXPECT_EQ(trace.When("keyframe 0.0 active"), -1);
    manager->DeleteEffect(effect->GetID());
    EXPECT_EQ(owner.animate.removeCalls, 0);
}

TEST_F(Schedule, SampleShotTimelineOnATestOwner) {
    FakeEffectOwner owner;
    CEffect* effect = Play(R"(<Effect TotleTime="3.0" IsStopImmediately="false" IsRestoreOwnerAlpha="true">
      <OwnerAlpha>
        <StartAlpha DurationTime="0.5" StartAlpha="1.0" EndAlpha="0.4"/>
        <EndAlpha DurationTime="0.4" StartAlpha="0.4" EndAlpha="1.0"/>
      </OwnerAlpha>
      <Frame Type="Order">
        <KeyFrame StartTime="0.2" DurationTime="-1"><Element PlayTime="0.3" IsStopImmediately="true"/></KeyFrame>
        <KeyFrame StartTime="5.0" DurationTime="0.6"><Element PlayTime="-1" IsStopImmediately="true"/></KeyFrame>
      </Frame></Effect>)",
                           1, &owner);
    ASSERT_NE(effect, nullptr);
    Run(effect, 30);
    const std::vector<std::string> expected = {
        "0 effect start",
        "0 group 0 start (Order, key frames: 0 1)",
        "0 keyframe 0.0 start",
        "0 element 0.0.0 (base) start",
        "0 keyframe 0.1 start",
        "0 element 0.1.0 (base) start",
        "2 keyframe 0.0 active",
        "2 keyframe 0.0 begin",
        "2 element 0.0.0 (base) begin",
        // Begun elements also run the update that began them: 0.3 s are reached two updates on.
        "4 element 0.0.0 (base) stop",
        "4 element 0.0.0 (base) stopped",
        "5 element 0.0.0 (base) finish",
        "5 element 0.0.0 (base) end",
        "5 keyframe 0.0 finished",
        // The next key frame starts when the first is removed, its StartTime now the group time
        // (0.6 s), so its DurationTime ends it at 1.2 s.
        "6 keyframe 0.0 removed",
        "6 keyframe 0.1 active",
        "6 keyframe 0.1 begin",
        "6 element 0.1.0 (base) begin",
        "12 keyframe 0.1 stop",
        "12 element 0.1.0 (base) stop",
        "12 element 0.1.0 (base) finish",
        "12 element 0.1.0 (base) end",
        "12 keyframe 0.1 finished",
        "13 keyframe 0.1 removed",
        "13 group 0 finished",
        // No group is left: the effect stops itself and fades its owner back in over 0.4 s.
        "14 effect owner fade-out",
        "17 effect end",
    };
    EXPECT_EQ(trace.lines, expected) << trace.Dump();
    // The owner faded to 0.4 and back; deleting the effect restores its alpha.
    EXPECT_NEAR(owner.alphas[4], 0.4f, 1e-5f);
    EXPECT_NEAR(owner.alpha, 1.0f, 1e-5f);
    owner.alpha = 0.3f;
    manager->DeleteEffect(effect->GetID());
    EXPECT_FLOAT_EQ(owner.alpha, 1.0f);
}

}  // namespace
