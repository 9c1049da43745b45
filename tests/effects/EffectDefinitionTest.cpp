// Effect definition files: every level's keys and defaults, the sibling rules, refused files named
// with the element at fault, and the manager's start-up from the "MetaEffectFileInfo" records.
#include "EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"
#include "resources/ResourceFixture.h"

#include <gtest/gtest.h>

namespace {

using effecttest::Parse;

// Reading a definition makes the element factory on demand; each test takes it down again.
class EffectDefinition : public ::testing::Test {
protected:
    // The factory is fetched with 0 and used only when the result is not null, so a test that
    // leaves no factory behind passes through without a release.
    void TearDown() override {
        if (ElementFactory* factory = ElementFactory::GetElementFactory(0))
            factory->ReleaseInstance();
    }
};

// Nearly every attribute carries a value unlike its default, so a key that is not read shows up as
// a failed check. The flags mix the spellings true, yes, YES, No and 1 on purpose. The empty
// second Element supplies the defaults, and Unrelated tests what may stand beside a Frame.
const char kFull[] = R"(<Effect TotleTime="2.5" IsStopImmediately="No" IsRestoreOwnerAlpha="YES" NoExcluding="1"
        TempShowHideTime="0.75" EmiAlOnlyWeapon="true">
  <OwnerAlpha IsLoopAlpha="1"><StartAlpha DurationTime="0.5" EndAlpha="0.2"/></OwnerAlpha>
  <Frame Type="Order" DelateTime="-2" LoopFlag="true" IsEndless="true" EmptyProbability="0.5" IsRandom="1">
    <KeyFrame StartTime="0.5" DurationTime="2" IsRandom="true" Probability="3" Description="Mündung"
              IsBlockByBody="false" KeyFrameAnimID="12">
      <KeyFrameInfo StartIndex="10" EndIndex="20"/>
      <Element Type="Nothing" PlayTime="-1" LoadMode="3" Scale="2" EffectID="7" SoundID="8" ModelID="-2"
               BoneID="4" AnimationID2="5" PlayTime3="1.5" MaterialID="9" FollowFlag="true"
               BaseFollowSpeed="2" FollowAcceleration="0.5" LoopFlag="yes" Volume="-300" IsBounce="1"
               ShootParType="1" ShootParNum="12" MidwayEnd="true" RenderType="3" RotByBindBone="false"
               SubEffectID2="33" Shadow="true" TargetRelative="true" IsLoopAlpha="true" IsColorAffectObj="1">
        <OffsetMat of1="2" of13="1" of14="2" of15="3"/>
        <BindPoint Type="1" ID="-3" BoneName="Bip01 Head"/>
        <PlayCondition MaterialType="4"/>
        <Alpha DurationTime="1" StartAlpha="0" EndAlpha="1"/>
        <Other/>
        <Alpha DurationTime="2" StartAlpha="1" EndAlpha="0"/>
        <ColorChange DurationTime="1" StartColorR="255" EndColorG="127.5"/>
      </Element>
      <Element/>
    </KeyFrame>
  </Frame>
  <Unrelated><KeyFrame StartTime="1" DurationTime="1"/></Unrelated>
</Effect>)";

// Walks down from the effect to its group, key frame and elements. ASSERT guards each pointer or
// list size that the following lines dereference or index, while EXPECT lets the remaining values
// be checked after a mismatch.
TEST_F(EffectDefinition, ReadsEveryLevelWithDefaultsForMissingKeys) {
    std::string error;
    std::unique_ptr<CEffect> effect = Parse(kFull, &error);
    ASSERT_NE(effect, nullptr) << error;
    EXPECT_FLOAT_EQ(effect->TotleTime, 2.5f);
    EXPECT_FALSE(effect->IsStopImmediately);
    EXPECT_TRUE(effect->IsRestoreOwnerAlpha);
    EXPECT_TRUE(effect->NoExcluding);
    EXPECT_FLOAT_EQ(effect->TempShowHideTime, 0.75f);
    EXPECT_TRUE(effect->EmiAlOnlyWeapon);
    EXPECT_TRUE(effect->GetAlphaTrack().IsLoopAlpha());
    EXPECT_FLOAT_EQ(effect->GetAlphaTrack().GetStartKey().EndAlpha, 0.2f);

    // Frame and Unrelated make the two groups. OwnerAlpha stands before the first Frame and is not
    // counted.
    ASSERT_EQ(effect->GetGroups().size(), 2u);
    const CEffectKeyFrameGroup& group = *effect->GetGroups()[0];
    EXPECT_EQ(group.Type, "Order");
    EXPECT_FLOAT_EQ(group.DelateTime, 0.0f);  // negative pauses are read as none
    EXPECT_TRUE(group.LoopFlag && group.IsEndless && group.IsRandom);
    EXPECT_FLOAT_EQ(group.EmptyProbability, 0.5f);
    // Whatever follows the first "Frame" is a group: without attributes an "And" group.
    const CEffectKeyFrameGroup& unrelated = *effect->GetGroups()[1];
    EXPECT_EQ(unrelated.Type, "And");
    EXPECT_EQ(unrelated.GetKeyFrames().size(), 1u);

    ASSERT_EQ(group.GetKeyFrames().size(), 1u);
    const CEffectKeyFrame& key = *group.GetKeyFrames()[0];
    EXPECT_FLOAT_EQ(key.StartTime, 0.5f);
    EXPECT_FLOAT_EQ(key.DurationTime, 2.0f);
    EXPECT_TRUE(key.IsRandom);
    EXPECT_FLOAT_EQ(key.Probability, 3.0f);
    // The expected text uses an escape for the umlaut, so this side of the comparison does not
    // depend on the encoding of the source file.
    EXPECT_EQ(key.Description, L"M\u00fcndung");
    EXPECT_FALSE(key.IsBlockByBody);
    EXPECT_EQ(key.KeyFrameAnimID, 12);
    // StartIndex and EndIndex of the KeyFrameInfo child end up as the iFrame of the two listeners.
    EXPECT_EQ(key.StartListener.iFrame, 10);
    EXPECT_EQ(key.EndListener.iFrame, 20);

    ASSERT_EQ(key.GetElements().size(), 2u);
    const CEffectElement& e = *key.GetElements()[0];
    EXPECT_FLOAT_EQ(e.m_fPlayTime, -1.0f);
    EXPECT_EQ(e.m_iLoadMode, 3);
    EXPECT_FLOAT_EQ(e.m_fScale, 2.0f);
    EXPECT_EQ(e.m_iEffectID, 7);
    EXPECT_EQ(e.m_iSoundID, 8);
    EXPECT_EQ(e.m_iModelID, -2);
    EXPECT_EQ(e.m_iBoneID, 4);
    // Animation attributes count from one and the array from zero: AnimationID2 fills slot 1, and
    // PlayTime3 below fills slot 2. Slot 0 was not given and stays -1.
    EXPECT_EQ(e.m_iAnimationID[0], -1);
    EXPECT_EQ(e.m_iAnimationID[1], 5);
    EXPECT_FLOAT_EQ(e.m_fPhasePlayTime[2], 1.5f);
    EXPECT_EQ(e.m_iMaterialID, 9);
    EXPECT_TRUE(e.m_bFollowFlag && e.m_bLoopFlag && e.m_bIsBounce && e.m_bMidwayEnd && e.m_bShadow);
    EXPECT_TRUE(e.m_bTargetRelative && e.m_bIsLoopAlpha && e.m_bIsColorAffectObj);
    EXPECT_FALSE(e.m_bRotByBindBone);
    EXPECT_FLOAT_EQ(e.m_fBaseFollowSpeed, 2.0f);
    EXPECT_FLOAT_EQ(e.m_fFollowAcceleration, 0.5f);
    EXPECT_EQ(e.m_iVolume, -300);
    EXPECT_EQ(e.m_iShootParType, 1);
    EXPECT_EQ(e.m_iShootParNum, 12);
    EXPECT_EQ(e.m_iRenderType, 3);
    // Sub effects are numbered differently from animations: SubEffectID2 fills slot 2, not slot 1.
    EXPECT_EQ(e.m_iSubEffectID[0], -1);
    EXPECT_EQ(e.m_iSubEffectID[2], 33);
    // The material type comes from the PlayCondition child and the three bind values from the
    // BindPoint child, not from attributes of the Element itself.
    EXPECT_EQ(e.m_iMaterialType, 4);
    EXPECT_EQ(e.m_iBindType, 1);
    EXPECT_EQ(e.m_iBindID, -3);
    EXPECT_EQ(e.m_strBoneName, "Bip01 Head");
    // The of attributes number the matrix row by row from 1. For of13, (13 - 1) / 4 = 3 with
    // remainder 0, which is row 4, column 1, or _41; of15 is _43 in the same way.
    const D3DXMATRIX& offset = e.GetOffsetMatrix();
    EXPECT_FLOAT_EQ(offset._11, 2.0f);
    EXPECT_FLOAT_EQ(offset._22, 1.0f);  // identity where the file is silent
    EXPECT_FLOAT_EQ(offset._41, 1.0f);
    EXPECT_FLOAT_EQ(offset._43, 3.0f);
    // "Alpha" children are read by name, skipping others between them.
    ASSERT_EQ(e.m_AlphaKeys.size(), 2u);
    // A duration of 2 identifies the key written after the Other element.
    EXPECT_FLOAT_EQ(e.m_AlphaKeys[1].DurationTime, 2.0f);
    ASSERT_EQ(e.m_ColorKeys.size(), 1u);
    EXPECT_FLOAT_EQ(e.m_ColorKeys[0].vStart[0], 1.0f);  // 255 is stored as 1
    // Fractions survive the scaling: 127.5 / 255 = 0.5.
    EXPECT_FLOAT_EQ(e.m_ColorKeys[0].vEnd[1], 0.5f);

    // An element without keys takes every default.
    const CEffectElement& plain = *key.GetElements()[1];
    EXPECT_FLOAT_EQ(plain.m_fPlayTime, 0.0f);
    // The default differs by level: an element does not stop immediately, whereas an effect
    // without a readable value does.
    EXPECT_FALSE(plain.m_bIsStopImmediately);
    EXPECT_EQ(plain.m_iLoadMode, 2);
    EXPECT_TRUE(plain.m_bRotByBindBone);
    EXPECT_EQ(plain.m_iVolume, 1);
    EXPECT_EQ(plain.m_iBindID, -1);
}

// A bad optional value costs only that value, not the file. StartTime and DurationTime are valid
// here because an unreadable one of those refuses the whole file, as the next test shows.
TEST_F(EffectDefinition, UnreadableValuesKeepTheirDefaults) {
    std::unique_ptr<CEffect> effect =
        Parse("<E TotleTime='soon' IsStopImmediately='maybe'><Frame DelateTime='x'>"
              "<KeyFrame StartTime='0' DurationTime='1'><Element Scale='' EffectID='99999999999'/>"
              "<Element Scale='-1e39'/></KeyFrame></Frame></E>");
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->TotleTime, -1.0f);
    EXPECT_TRUE(effect->IsStopImmediately);
    const CEffectElement& e = *effect->GetGroups()[0]->GetKeyFrames()[0]->GetElements()[0];
    EXPECT_FLOAT_EQ(e.m_fScale, 1.0f);
    // 99999999999 exceeds the largest 32-bit int, 2147483647, so the default must stay instead of
    // a wrapped number.
    EXPECT_EQ(e.m_iEffectID, -1);
    // Beyond a float's range.
    EXPECT_FLOAT_EQ(effect->GetGroups()[0]->GetKeyFrames()[0]->GetElements()[1]->m_fScale, 1.0f);
    // A root without groups is a valid effect.
    EXPECT_NE(Parse("<Effect/>"), nullptr);
}

// Each refusal must return null and also explain itself, with the file name in a fixed prefix and
// the cause after it.
TEST_F(EffectDefinition, RefusesMalformedFilesNamingTheFileAndElement) {
    struct Case {
        const char* xml;
        // Only a fragment of the message, searched for with find, so the rest of the wording may
        // change.
        const char* reason;
    } cases[] = {
        {"", "XML error"},
        {"<Effect><Frame></Effect>", "XML error"},
        {"<!-- only a comment -->", "no root element"},
        {"<Effect>\n<Frame>\n<KeyFrame DurationTime='1'/>\n</Frame></Effect>", "<KeyFrame> at line 3 lacks"},
        {"<Effect><Frame/><Frame><KeyFrame StartTime='1'/></Frame></Effect>", "<KeyFrame> at line 1 lacks"},
        {"<Effect><Frame><KeyFrame StartTime='a' DurationTime='1'/></Frame></Effect>", "StartTime or DurationTime"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy a
        // later one.
        std::string error;
        EXPECT_EQ(Parse(c.xml, &error), nullptr) << c.xml;
        EXPECT_NE(error.find("Effect file test.xml refused"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A deeply nested file would overflow the stack in the XML parser's recursion; nesting a real effect
// could use still reads.
TEST_F(EffectDefinition, RefusesNestingDeeperThanTheBoundBeforeParsing) {
    // None of these tags is closed, so the parser would have its own complaint. Getting the
    // nesting message instead shows that the depth check came first.
    std::string deep = "<Effect>";
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    std::string error;
    EXPECT_EQ(Parse(deep, &error), nullptr);
    EXPECT_NE(error.find("Effect file test.xml refused: elements nest deeper than 256 levels"), std::string::npos)
        << error;

    // The real depth is 3 outer elements, 200 nested ones and the innermost c, 204 in all and
    // under the bound of 256. Counting the quoted <b>, the comments or the self-closing c as
    // levels that stay open would add 200 and wrongly refuse the file.
    std::string within = "<Effect><Frame><KeyFrame StartTime='0' DurationTime='1'>";
    for (int i = 0; i < 200; ++i)
        within += "<!-- c --><a x='<b>' y=\"/\"><c/>";
    for (int i = 0; i < 200; ++i)
        within += "</a>";
    within += "</KeyFrame></Frame></Effect>";
    EXPECT_NE(Parse(within, &error), nullptr) << error;
}

class EffectManagerStart : public restest::ResourceBundle {
protected:
    void TearDown() override {
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
        // This override replaces the base version, so the bundle's own clean-up runs only through
        // this call. It comes last, after both singletons are released.
        restest::ResourceBundle::TearDown();
    }
    // Builds one catalogue record; the id is passed twice, once to Main and once as the first
    // field, ahead of the path.
    static metatables::RecordWriter EffectFile(int id, const std::string& path) {
        return metatables::RecordWriter::Main(id).Int(id).String(path).String("");
    }
};

// Of four records, 2 names a file that was never written and 3 one that is refused, which leaves
// prototypes 1 and 4.
TEST_F(EffectManagerStart, ReadsOnePrototypePerRecordAndSkipsBadFiles) {
    dir.write("effects/a.xml", "<Effect TotleTime='1'/>");
    dir.write("effects/b.xml", "<Effect TotleTime='2'/>");
    // Well-formed XML, but its KeyFrame lacks both required times, so the refusal comes from the
    // effect rules and not from the parser.
    dir.write("effects/bad.xml", "<Effect><Frame><KeyFrame/></Frame></Effect>");
    // The records use backslashes while the files were written with forward slashes; both
    // spellings have to reach the same file.
    Catalogue(6, {EffectFile(1, "effects\\a.xml"), EffectFile(2, "effects\\missing.xml"),
                  EffectFile(3, "effects\\bad.xml"), EffectFile(4, "effects\\b.xml")});
    // Must come before Initialize, which reads its prototypes from the loaded records.
    LoadCatalogues();
    CEffectManager* manager = CEffectManager::GetEffectManager(1);
    // Start-up succeeds as a whole even though two of the files cannot be used.
    EXPECT_TRUE(manager->Initialize());
    EXPECT_EQ(manager->GetPrototypeCount(), 2);
    ASSERT_NE(manager->GetEffect(1), nullptr);
    EXPECT_FLOAT_EQ(manager->GetEffect(1)->TotleTime, 1.0f);
    // A second prototype of an id is not entered: the first stays.
    CEffect* second = new CEffect();
    second->SetID(1);
    // The value 9 tells the newcomer apart from the prototype read from a.xml, whose total time is
    // 1.
    second->TotleTime = 9.0f;
    manager->AddMetaEffect(second);
    EXPECT_FLOAT_EQ(manager->GetEffect(1)->TotleTime, 1.0f);
    EXPECT_EQ(manager->GetEffect(2), nullptr);
    EXPECT_EQ(manager->GetEffect(3), nullptr);
    EXPECT_NE(manager->GetEffect(4), nullptr);
    // -1 stands for no timer: Initialize sets one, and Release at the end returns the value to -1.
    EXPECT_NE(manager->GetEffectTimer(), -1);
    EXPECT_EQ(manager->CreateEffect(3), nullptr);

    // CreateEffect takes the prototype's id, but the copy has an instance id of its own, which is
    // why IsEffectEnd below is asked about live->GetID() and not 4.
    CEffect* live = manager->CreateEffect(4);
    ASSERT_NE(live, nullptr);
    // Afterwards prototype 4 is gone, so both looking it up and creating from it give null.
    manager->ReloadMetaEffect(4);
    EXPECT_EQ(manager->GetEffect(4), nullptr);
    EXPECT_EQ(manager->CreateEffect(4), nullptr);
    EXPECT_FALSE(manager->IsEffectEnd(live->GetID()));  // copies made earlier keep running
    // Ends the copy that was still running, so live is not used past this point. The manager
    // itself still answers the two queries below and is given up in TearDown.
    manager->Release();
    EXPECT_EQ(manager->GetLiveCount(), 0);
    EXPECT_EQ(manager->GetEffectTimer(), -1);
}

}  // namespace
