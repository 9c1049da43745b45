// Alpha keys and the owner alpha track: ramps, clamping, keys without a duration, and the track's
// fade-in, pauses, middle keys, looping and fade-out.
#include "effects/AlphaKeys.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <vector>

namespace {

TEST(AlphaKey, RampsClampsAndHoldsWithoutADuration) {
    struct Case {
        const char* name;
        float duration, start, end;
        std::vector<float> alphas;  // after each update of 0.25 s
        int finishedAt;             // update index at which it finishes, -1 never
    } cases[] = {
        {"ramp up", 1.0f, 0.0f, 1.0f, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}, 3},
        {"ramp down", 0.5f, 1.0f, 0.0f, {0.5f, 0.0f, 0.0f}, 1},
        {"clamped above 1", 1.0f, 0.9f, 2.0f, {1.0f, 1.0f, 1.0f, 2.0f}, 3},
        {"clamped below 0", 1.0f, 0.1f, -2.0f, {0.0f, 0.0f, 0.0f, -2.0f}, 3},
        {"zero duration", 0.0f, 0.3f, 0.9f, {0.3f, 0.3f, 0.3f}, -1},
        {"no duration", -1.0f, 0.6f, 0.1f, {0.6f, 0.6f}, -1},
    };
    for (const Case& c : cases) {
        TAlphaKey key;
        key.Set(0.0f, c.duration, c.start, c.end);
        EXPECT_TRUE(std::isfinite(key.fRate)) << c.name;
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            key.Update(0.25f);
            EXPECT_NEAR(key.fAlpha, c.alphas[i], 1e-5f) << c.name << " update " << i;
            EXPECT_EQ(key.bFinished, c.finishedAt >= 0 && static_cast<int>(i) >= c.finishedAt) << c.name << " " << i;
        }
    }
}

// The track's state and alpha after each update of `dt`.
struct Step {
    int state;
    float alpha;
};

void ExpectSteps(CAlphaTrack& track, float dt, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        track.Update(dt);
        EXPECT_EQ(track.GetState(), steps[i].state) << "update " << i;
        EXPECT_NEAR(track.GetAlpha(), steps[i].alpha, 1e-5f) << "update " << i;
    }
}

CAlphaTrack ReadTrack(const char* xml) {
    TiXmlDocument doc;
    doc.Parse(xml);
    CAlphaTrack prototype;
    EXPECT_EQ(prototype.LoadXml(doc.RootElement()), 1);
    return CAlphaTrack(prototype);
}

TEST(AlphaTrack, StartKeyAloneEndsIdleAtItsEndAlpha) {
    CAlphaTrack track =
        ReadTrack("<OwnerAlpha><StartAlpha DurationTime='1' StartAlpha='1' EndAlpha='0.5'/></OwnerAlpha>");
    EXPECT_TRUE(track.IsActive());
    ExpectSteps(track, 0.5f, {{0, 0.75f}, {3, 0.5f}, {-1, 0.5f}, {-1, 0.5f}});
    EXPECT_FALSE(track.IsFinished());
}

TEST(AlphaTrack, MiddleKeysPauseAndLoop) {
    CAlphaTrack track = ReadTrack("<OwnerAlpha IsLoopAlpha='true'>"
                                  "<MidAlpha DurationTime='1' StartAlpha='1' EndAlpha='0'/>"
                                  "<MidAlpha CapTime='1' DurationTime='1' StartAlpha='0' EndAlpha='1'/>"
                                  "</OwnerAlpha>");
    ASSERT_EQ(track.GetMiddleKeys().size(), 2u);
    // First key, a pause of 1 s before the second, the second key, then the first again (its
    // CapTime is 0): a key restarted by the pause ramps from the next update on.
    ExpectSteps(track, 0.5f,
                {{1, 0.5f}, {3, 0.0f}, {3, 0.0f}, {1, 0.0f}, {1, 0.5f}, {3, 1.0f}, {1, 1.0f}, {1, 0.5f}, {3, 0.0f}});
}

TEST(AlphaTrack, FadeOutRunsWhenTheEffectSetsTheEndState) {
    CAlphaTrack track =
        ReadTrack("<OwnerAlpha><EndAlpha DurationTime='0.5' StartAlpha='0.2' EndAlpha='1'/></OwnerAlpha>");
    EXPECT_TRUE(track.IsActive());
    EXPECT_EQ(track.GetState(), CAlphaTrack::STATE_IDLE);
    track.SetState(CAlphaTrack::STATE_END);
    track.Update(0.25f);
    EXPECT_NEAR(track.GetAlpha(), 0.6f, 1e-5f);
    EXPECT_FALSE(track.IsFinished());
    track.Update(0.25f);
    EXPECT_TRUE(track.IsFinished());
    EXPECT_NEAR(track.GetAlpha(), 1.0f, 1e-5f);
}

TEST(AlphaTrack, ReadingRulesAndActivity) {
    // An EndAlpha after the first MidAlpha is read as the end key and as a middle key.
    CAlphaTrack both =
        ReadTrack("<OwnerAlpha><MidAlpha DurationTime='1'/><EndAlpha DurationTime='2' EndAlpha='0.5'/></OwnerAlpha>");
    ASSERT_EQ(both.GetMiddleKeys().size(), 2u);
    EXPECT_FLOAT_EQ(both.GetMiddleKeys()[1].DurationTime, 2.0f);
    EXPECT_FLOAT_EQ(both.GetEndKey().EndAlpha, 0.5f);
    // No keys at all: the effect leaves its owner's alpha alone.
    EXPECT_FALSE(ReadTrack("<OwnerAlpha/>").IsActive());
    EXPECT_FALSE(ReadTrack("<OwnerAlpha><StartAlpha DurationTime='0'/></OwnerAlpha>").IsActive());
}

}  // namespace
