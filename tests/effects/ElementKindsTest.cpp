// The element kinds that pose, link and play packages: the animation pose's bone speeds phase by
// phase, the lightning chain's links and frames, the effect package element with single and
// chained packages, the trail's keys and copies, and the factory's choice of kind.
#include "../resources/ResourceFixture.h"
#include "EffectTestSupport.h"
#include "effects/AnimPoseElement.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectPackElement.h"
#include "effects/LightningChainElement.h"
#include "effects/TrailElement.h"
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/particles/Strip.h"
#include "support/BonWriters.h"
#include "support/EffectPackageWriters.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using D3D_Engine::_POINT3;
using effecttest::FakeEffectOwner;

constexpr float kDt = 0.125f;

// A one-bone skeleton with one instance, for the bone speeds.
std::unique_ptr<D3D_Engine::CBoneGroup> OneBone() {
    bonwrite::Group g;
    g.name = "body";
    g.flags = D3D_Engine::kBonExtended;
    g.frameCount = 2;
    bonwrite::Bone bone;
    bone.name = "root";
    for (int k = 0; k < 2; ++k)
        bonwrite::PushTranslation(bone.frames, 0.0f, 0.0f, 0.0f);
    g.bones = {bone};
    const std::string bytes = bonwrite::File({g});
    D3D_Engine::BonGroupRecord record;
    std::string message;
    if (!D3D_Engine::ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &message))
        return nullptr;
    return D3D_Engine::CBoneGroup::FromRecord(record, L"body.bon");
}

class Kinds : public effecttest::EffectTest {
protected:
    CEffect* PlayElement(const std::string& elementXml, const std::vector<_POINT3>& targets = {},
                         const std::vector<Int64>& ids = {}) {
        const std::string xml =
            "<Effect><Frame><KeyFrame StartTime='0' DurationTime='-1'>" + elementXml + "</KeyFrame></Frame></Effect>";
        std::unique_ptr<CEffect> prototype = effecttest::Parse(xml);
        if (!prototype)
            return nullptr;
        prototype->SetID(++id);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(id);
        effect->SetOwner(&owner);
        effect->SetTargetPositions(targets);
        effect->SetTargetIDs(ids);
        effect->SetTrace(&trace);
        effect->Start();
        effect->SetStarted();
        return effect;
    }
    template <class T>
    static T* First(CEffect* effect) {
        const auto& elements = effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements();
        return elements.empty() ? nullptr : dynamic_cast<T*>(elements.front());
    }

    FakeEffectOwner owner;
    int id = 0;
};

// ---- Animation pose ------------------------------------------------------------------------------

class Pose : public Kinds {
protected:
    void SetUp() override {
        Kinds::SetUp();
        group = OneBone();
        ASSERT_NE(group, nullptr);
        owner.animate.boneGroup = group.get();
        owner.animate.instance = group->CreateInstance();
    }
    float BoneSpeed() const { return group->GetBoneState(owner.animate.instance, 0)->fSpeed; }

    std::unique_ptr<D3D_Engine::CBoneGroup> group;
};

// The speed a pose sets at real time t, computed from its phases in real time.
double PoseSpeed(double t, double pose, double begin, double hold, double end) {
    if (t <= begin)
        return 1.0 + (t / begin) * (pose - 1.0);
    if (t - begin <= hold)
        return pose;
    return pose + ((t - begin - hold) / end) * (1.0 - pose);
}

TEST_F(Pose, ACushionedPoseSlowsDownHoldsAndComesBack) {
    CEffect* effect =
        PlayElement("<Element Type='AnimPose' PlayTime='-1' Speed='0.2' IsCushion='1' TimeBegin='0.3' TimeHold='0.1' "
                    "TimeEnd='0.3'/>");
    CAnimPoseElement* pose = First<CAnimPoseElement>(effect);
    ASSERT_NE(pose, nullptr);
    Run(effect, 1, kDt);
    // Ramps at the average speed 0.6 take 0.3 / 0.6 s; the hold at 0.2 takes 0.1 / 0.2 s.
    EXPECT_NEAR(pose->GetBeginLength(), 0.5f, 1e-5);
    EXPECT_NEAR(pose->GetHoldLength(), 0.5f, 1e-5);
    EXPECT_NEAR(pose->GetEndLength(), 0.5f, 1e-5);
    for (int step = 1; step <= 11; ++step) {
        const double t = step * kDt;
        if (std::fabs(std::fmod(t, 0.5)) > 1e-3) {  // phase boundaries may fall either way
            EXPECT_NEAR(BoneSpeed(), PoseSpeed(t, 0.2, 0.5, 0.5, 0.5), 1e-4) << "t " << t;
        }
        Run(effect, 1, kDt);
    }
    Run(effect, 2, kDt);
    EXPECT_GT(trace.When("element 0.0.0 (AnimPose) stopped"), 0) << trace.Dump();
    EXPECT_FLOAT_EQ(BoneSpeed(), 1.0f);  // Finish gives the animation its speed back
}

TEST_F(Pose, WithoutCushionTheSpeedJumpsAfterTheBeginTime) {
    CEffect* effect = PlayElement("<Element Type='AnimPose' PlayTime='-1' Speed='0.5' TimeBegin='0.25'/>");
    group->SetBoneSpeed(owner.animate.instance, -1, 0.9f, 1);  // a speed of the owner's own
    Run(effect, 2, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 0.9f);  // untouched for TimeBegin seconds
    Run(effect, 1, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 0.5f);
    // TimeHold -1 holds until the element is stopped from outside.
    Run(effect, 40, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 0.5f);
    EXPECT_EQ(trace.When("element 0.0.0 (AnimPose) stopped"), -1);
    effect->Stop();
    Run(effect, 2, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 1.0f);
}

// Pose speeds of 0 and below. The real lengths divide each phase by its speed: the ramps by the
// average (Speed + 1) / 2, the hold by Speed; a length of 0 or below skips its phase, and the hold
// applies a negative speed as given. Where the divisor is 0 (Speed -1 for the ramps, 0 for the
// hold) the phase lasts its animation time in real seconds.
TEST_F(Pose, PoseSpeedsOfZeroAndBelow) {
    struct Case {
        const char* attributes;
        float begin, hold, end;  // real lengths
        int stops;               // the update that stops the element, -1 for never
        float lowest;            // the lowest bone speed set
    };
    const Case cases[] = {
        // A ramp at the average speed 0.25 takes four times its 0.3, falls to 0.0625 at t 0.75
        // (lower speeds are not set) and ends the element at 1.2 s: the hold's length is negative.
        {"Speed='-0.5' IsCushion='1' TimeBegin='0.3' TimeHold='0.1'", 1.2f, -0.2f, -4.0f, 10, 0.0625f},
        // The hold until the element is stopped, and a hold of -0.25 animation time (0.5 s), both
        // play the animation backwards at half speed.
        {"Speed='-0.5' TimeBegin='0'", 0.0f, 2.0f, -4.0f, -1, -0.5f},
        {"Speed='-0.5' TimeBegin='0' TimeHold='-0.25'", 0.0f, 0.5f, -4.0f, 5, -0.5f},
        // Frozen: the ramps average half speed; the hold lasts its own 0.25 s.
        {"Speed='0' IsCushion='1' TimeBegin='0.25' TimeHold='0.25' TimeEnd='0.25'", 0.5f, 0.25f, 0.5f, 11, 0.0f},
        // The ramps average 0: they last their own 0.25 s; the hold of -0.25 s is skipped and the
        // end ramp is over before it starts.
        {"Speed='-1' IsCushion='1' TimeBegin='0.25' TimeHold='0.25' TimeEnd='0.25'", 0.25f, -0.25f, 0.25f, 3, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        trace.lines.clear();
        trace.step = 0;
        group->SetBoneSpeed(owner.animate.instance, -1, 1.0f, 1);
        CEffect* effect = PlayElement(std::string("<Element Type='AnimPose' PlayTime='-1' ") + c.attributes + "/>");
        Run(effect, 1, kDt);
        CAnimPoseElement* pose = First<CAnimPoseElement>(effect);
        ASSERT_NE(pose, nullptr);
        EXPECT_FLOAT_EQ(pose->GetBeginLength(), c.begin);
        EXPECT_FLOAT_EQ(pose->GetHoldLength(), c.hold);
        EXPECT_FLOAT_EQ(pose->GetEndLength(), c.end);
        float lowest = BoneSpeed();
        for (int step = 0; step < 15; ++step) {
            Run(effect, 1, kDt);
            if (trace.When("element 0.0.0 (AnimPose) stopped") < 0)
                lowest = std::fmin(lowest, BoneSpeed());
        }
        EXPECT_FLOAT_EQ(lowest, c.lowest);
        EXPECT_EQ(trace.When("element 0.0.0 (AnimPose) stopped"), c.stops) << trace.Dump();
        effect->Stop();
        Run(effect, 2, kDt);
        EXPECT_FLOAT_EQ(BoneSpeed(), 1.0f);
    }
}

TEST_F(Pose, AnOwnerWithoutALoadedAnimationIsLeftAlone) {
    owner.animate.complete = false;
    CEffect* effect = PlayElement("<Element Type='AnimPose' PlayTime='-1' Speed='0.5' TimeBegin='0' TimeHold='1'/>");
    Run(effect, 3, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 1.0f);
    owner.animate.complete = true;
    Run(effect, 1, kDt);
    EXPECT_FLOAT_EQ(BoneSpeed(), 0.5f);
}

// ---- Lightning chain -----------------------------------------------------------------------------

TEST_F(Kinds, ALightningChainLinksItsPositionAndTheTargetsInTurn) {
    owner.transform._41 = 1.0f;
    const std::vector<_POINT3> targets = {{4, 0, 0}, {4, 3, 0}, {0, 3, 2}};
    CEffect* effect =
        PlayElement("<Element Type='LightningChain' PlayTime='-1'><BindPoint Type='0' ID='-3'/></Element>", targets);
    Run(effect, 1, 0.02f);
    const CLightningChainElement* chain = First<CLightningChainElement>(effect);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetLinks().size(), 3u);
    const _POINT3 starts[] = {{1, 0, 0}, {4, 0, 0}, {4, 3, 0}};
    for (int i = 0; i < 3; ++i) {
        const CLightningChainElement::Link& link = chain->GetLinks()[i];
        EXPECT_EQ(link.iStart, i - 1);
        EXPECT_EQ(link.iEnd, i);
        EXPECT_EQ(link.iFrameCount, 4);
        EXPECT_TRUE(link.vPosition == starts[i]) << i;
    }
    // Frames advance once per 0.05 s, at most once an update, and wrap after four.
    std::vector<int> frames;
    for (int step = 0; step < 10; ++step) {
        Run(effect, 1, 0.05f);
        frames.push_back(chain->GetLinks()[0].iCurFrame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2}));
    // Targets that move take their links along.
    effect->SetTargetPositions({{5, 0, 0}, {6, 0, 0}, {7, 0, 0}});
    Run(effect, 1, 0.01f);
    EXPECT_TRUE(chain->GetLinks()[2].vPosition == _POINT3(6, 0, 0));
    // A link whose end is no longer in the list rests where it was; the others follow.
    effect->SetTargetPositions({{8, 0, 0}, {9, 0, 0}});
    Run(effect, 1, 0.01f);
    EXPECT_TRUE(chain->GetLinks()[1].vPosition == _POINT3(8, 0, 0));
    EXPECT_TRUE(chain->GetLinks()[2].vPosition == _POINT3(6, 0, 0));
}

TEST_F(Kinds, ALightningChainWithoutPositionsMakesNoLinks) {
    CEffect* byIds = PlayElement("<Element Type='LightningChain' PlayTime='-1'/>", {}, {Int64(7)});
    Run(byIds, 2);
    ASSERT_NE(First<CLightningChainElement>(byIds), nullptr);
    EXPECT_TRUE(First<CLightningChainElement>(byIds)->GetLinks().empty());
    EXPECT_EQ(trace.When("element 0.0.0 (LightningChain) stopped"), -1);

    CEffect* alone = PlayElement("<Element Type='LightningChain' PlayTime='-1'/>");
    trace.step = 0;
    Run(alone, 1);
    EXPECT_EQ(trace.When("element 0.0.0 (LightningChain) stopped"), 1) << trace.Dump();
}

// ---- Effect package element ----------------------------------------------------------------------

class Packs : public Kinds {
protected:
    void SetUp() override {
        Kinds::SetUp();
        effectwrite::Package p;
        p.hasLength = true;
        p.length = 1.0f;
        p.resources = {{0, 1, effectwrite::kTarget, "", "target1", ""},
                       {0, 2, effectwrite::kTarget, "", "target2", ""}};
        bundle.dir.write("fx/aim.epk", effectwrite::File(p));
        bundle.Catalogue(3, {bundle.PathRecord(1, "fx/aim.epk")});
        bundle.Open();
        resources = CResouceManager::GetResouceManager(1);
        resources->SetEffectPackagePool(std::make_unique<CEffectPackagePool>());
        ASSERT_TRUE(resources->GetEffectPackagePool()->LoadAll(3));
    }
    void TearDown() override {
        Kinds::TearDown();  // the effects hand their packages back before the pool goes
        resources->GetEffectPackagePool()->ReleaseAll();
        resources->ReleaseInstance();
        bundle.Close();
    }
    // Loads what the element asked for (the loading thread's work) and runs an update.
    void Update(CEffect* effect) {
        CBasePool* pool = resources->GetEffectPackagePool();
        for (int i = 0; i < 4; ++i) {
            pool->ProcessPending();
            pool->Logic(0.0f);
        }
        Run(effect, 1, kDt);
    }
    static _POINT3 TargetOf(CEffectPackageInfo* info, int resource) {
        const D3DXMATRIX& m = info->GetPackage()->GetResource(resource)->Local;
        return _POINT3(m._41, m._42, m._43);
    }

    restest::ManualResourceBundle bundle;
    CResouceManager* resources = nullptr;
};

TEST_F(Packs, APackagePlaysAtTheElementAndAimsAtEveryTarget) {
    owner.transform._41 = 2.0f;
    CEffect* effect = PlayElement("<Element Type='EffectPack' EffectPackID='1' PlayTime='-1' LoadMode='1'><BindPoint "
                                  "Type='0' ID='-3'/></Element>",
                                  {{5, 0, 0}, {0, 6, 0}});
    Update(effect);
    CEffectPackElement* element = First<CEffectPackElement>(effect);
    ASSERT_NE(element, nullptr);
    CEffectPackageInfo* package = element->GetPackage();
    ASSERT_NE(package, nullptr);
    Update(effect);
    EXPECT_FLOAT_EQ(package->GetTransform()->_41, 2.0f);
    EXPECT_TRUE(TargetOf(package, 1) == _POINT3(5, 0, 0));
    EXPECT_TRUE(TargetOf(package, 2) == _POINT3(0, 6, 0));
    EXPECT_EQ(element->GetTargetCount(), 2);
}

TEST_F(Packs, AChainJumpsFromTargetToTarget) {
    const std::vector<_POINT3> targets = {{1, 0, 0}, {1, 2, 0}, {3, 2, 1}};
    CEffect* effect = PlayElement("<Element Type='EffectPack' EffectPackID='1' IsChain='1' PlayTime='-1'>"
                                  "<BindPoint Type='0' ID='-3'/></Element>",
                                  targets);
    Update(effect);
    CEffectPackElement* element = First<CEffectPackElement>(effect);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetChainPackages().size(), 3u);
    Update(effect);
    for (int i = 0; i < 3; ++i) {
        CEffectPackageInfo* package = element->GetChainPackages()[i];
        const _POINT3 from = i == 0 ? _POINT3(0, 0, 0) : targets[i - 1];
        const D3DXMATRIX* m = package->GetTransform();
        EXPECT_TRUE(_POINT3(m->_41, m->_42, m->_43) == from) << i;
        EXPECT_TRUE(TargetOf(package, 1) == targets[i]) << i;
    }
}

TEST_F(Packs, WithoutAPackageOrTargetsTheElementStopsOnceAsked) {
    CEffect* none = PlayElement("<Element Type='EffectPack' PlayTime='-1'/>");
    CEffect* chain = PlayElement("<Element Type='EffectPack' EffectPackID='1' IsChain='1' PlayTime='-1'/>");
    for (CEffect* effect : {none, chain}) {
        trace.lines.clear();
        trace.step = 0;
        Update(effect);
        CEffectPackElement* element = First<CEffectPackElement>(effect);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetPackage(), nullptr);
        EXPECT_TRUE(element->GetChainPackages().empty());
        Update(effect);
        EXPECT_EQ(trace.When("element 0.0.0 (EffectPack) stopped"), -1);
        element->Stop(true);
        Update(effect);
        EXPECT_EQ(trace.When("element 0.0.0 (EffectPack) stopped"), 3) << trace.Dump();
    }
}

TEST_F(Packs, AnUnknownPackageDropsTheElement) {
    CEffect* effect = PlayElement("<Element Type='EffectPack' EffectPackID='99'/>"
                                  "<Element Type='EffectPack' EffectPackID='99' IsChain='1'/>",
                                  {{1, 0, 0}, {2, 0, 0}});
    EXPECT_TRUE(effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements().empty());
}

// ---- Trail keys, copies and the factory ----------------------------------------------------------

TEST_F(Kinds, TrailKeysLayersAndCopies) {
    TiXmlDocument doc;
    doc.Parse("<Element Type='Trail' Texture='fx/ribbon.tga' Speed='-2' MaxDistance='9' BondName0='tip'"
              " ActConstruct='0'><BindPoint ID='-1' BoneName='hand'/><Layer TexFrame='2' Color0='-1'"
              " Color1='4278190335' EndColor0='255'/><Other RenderType='5'/></Element>");
    ASSERT_FALSE(doc.Error());
    std::unique_ptr<CEffectElement> loaded(ElementFactory::GetElementFactory(1)->CreateElement(L"Trail"));
    ASSERT_EQ(loaded->LoadXml(doc.RootElement()), 1);
    CTrailElement* trail = dynamic_cast<CTrailElement*>(loaded.get());
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->m_strTexture, L"fx/ribbon.tga");
    EXPECT_FLOAT_EQ(trail->m_fSpeed, -2.0f);
    EXPECT_EQ(trail->m_strBoneName0, "tip");
    EXPECT_EQ(trail->m_strBoneName1, "e_b_p02");
    ASSERT_EQ(trail->m_Layers.size(), 2u);  // every element from the first "Layer" on
    EXPECT_EQ(trail->m_Layers[0].iTexFrame, 2);
    EXPECT_EQ(trail->m_Layers[0].dwColor0, 0xFFFFFFFFu);
    EXPECT_EQ(trail->m_Layers[0].dwColor1, 0xFF0000FFu);
    EXPECT_EQ(trail->m_Layers[0].dwEndColor0, 255u);
    EXPECT_EQ(trail->m_Layers[1].iRenderType, 5);

    std::unique_ptr<CEffectElement> copy(ElementFactory::GetElementFactory(1)->CloneElement(loaded.get()));
    CTrailElement* copied = dynamic_cast<CTrailElement*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_FLOAT_EQ(copied->m_fSpeed, 0.0f);  // negative fall-out speeds act as 0
    EXPECT_EQ(copied->m_Layers.size(), 2u);
    EXPECT_EQ(copied->GetStrip(), nullptr);

    TiXmlElement saved("Element");
    copied->SaveXml(&saved, 0);
    std::unique_ptr<CEffectElement> again(ElementFactory::GetElementFactory(1)->CreateElement(L"Trail"));
    again->LoadXml(&saved);
    const CTrailElement* reread = dynamic_cast<CTrailElement*>(again.get());
    EXPECT_EQ(reread->m_strTexture, L"fx/ribbon.tga");
    EXPECT_EQ(reread->m_strBoneName0, "tip");
    EXPECT_FALSE(reread->m_bActConstruct);
    ASSERT_EQ(reread->m_Layers.size(), 2u);
    EXPECT_EQ(reread->m_Layers[0].dwColor1, 0xFF0000FFu);
    EXPECT_EQ(reread->m_strBoneName, "hand");
}

TEST_F(Kinds, TheFactoryMakesAndCopiesEachKind) {
    ElementFactory* factory = ElementFactory::GetElementFactory(1);
    for (const wchar_t* name : {L"EffectPack", L"Trail", L"LightningChain", L"AnimPose"}) {
        std::unique_ptr<CEffectElement> made(factory->CreateElement(name));
        EXPECT_EQ(made->TypeName(), name);
        std::unique_ptr<CEffectElement> copy(factory->CloneElement(made.get()));
        EXPECT_EQ(copy->TypeName(), name);
    }
    std::unique_ptr<CEffectElement> other(factory->CreateElement(L"Something"));
    EXPECT_EQ(other->TypeName(), L"");
}

TEST_F(Kinds, ATrailWithTooManyLayersIsDropped) {
    CEffect* effect = PlayElement("<Element Type='Trail'><Layer/><Layer/><Layer/><Layer/><Layer/></Element>"
                                  "<Element Type='Trail'><Layer/><Layer/><Layer/><Layer/></Element>");
    const auto& elements = effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements();
    ASSERT_EQ(elements.size(), 1u);
    const CTrailElement* kept = dynamic_cast<const CTrailElement*>(elements.front());
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetStrip(), nullptr);
    EXPECT_EQ(kept->GetStrip()->GetLayers().size(), 4u);
}

}  // namespace
