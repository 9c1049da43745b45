// Every element kind written through the base class's SaveXml, as a key frame holds it: each writes
// its own keys (and, where the kind writes none of the base keys, only its own), and an element read
// back from what was written has the values of the one saved. The kinds written by one template
// (ElementKindXml.h) are held to the exact text they write.
#include "EffectTestSupport.h"
#include "effects/AnimPoseElement.h"
#include "effects/CameraShakeElement.h"
#include "effects/EffectPackElement.h"
#include "effects/FishElement.h"
#include "effects/ScreenBlurElement.h"
#include "effects/ScreenTexElement.h"
#include "effects/TerrainTexElement.h"
#include "effects/TrailElement.h"

#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Takes each element kind through load, save, load and, where the kind is kept, a second save. The
// fixture adds nothing to EffectTest; the work is in a table of cases and the loop that runs it. A
// case gives the source text, the type expected after rereading, a check of the reread values and,
// optionally, the names or the whole text written. The checks look at the reread element, not at
// the first one loaded, so a value has to pass through both the reader and the writer to satisfy
// them.
class ElementSave : public effecttest::EffectTest {};

// The printer visits the whole tree and, with its default settings, indents children by four
// spaces, ends each element with a newline and puts attribute values in double quotes. The
// expected texts in the cases rely on that layout. The result is copied into a string because the
// printer's buffer ends with this function.
std::string PrintElement(const TiXmlElement& element) {
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

// The names of the attributes, then " |", then the names of the child elements, in order.
std::string WrittenNames(const TiXmlElement& element) {
    // An element with attributes Type and Speed and a child BindPoint gives "Type Speed |
    // BindPoint". With neither attributes nor children the result is " |", which is what the case
    // that writes nothing expects.
    std::string names;
    // TinyXML keeps attributes in the order they were first set, so comparing this string also
    // checks the order in which the keys are written.
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
        names += std::string(names.empty() ? "" : " ") + a->Name();
    // The bar is added even when there are no children, so an attribute name can't be mistaken for
    // a child name, and the caller can cut the string at this mark.
    names += " |";
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        names += std::string(" ") + child->Value();
    return names;
}

// The cast isn't checked at run time, so the element must really be a T. The loop ensures this by
// asserting the type name before it calls a case's check; keep that order.
template <typename T>
const T& As(const CEffectElement& element) {
    return static_cast<const T&>(element);
}

// One loop serves all the kinds, so a new kind needs only another entry in the table.
TEST_F(ElementSave, EveryKindWritesItsOwnKeysThroughTheBaseAndReadsThemBack) {
    // The attribute names of a plain base element: the kinds that write the base keys first.
    TiXmlElement base("Element");
    // Taking the names from a default element, rather than listing them here, lets the "<base>"
    // marker follow the base class when its keys change.
    CEffectElement().SaveXml(&base, 0);
    std::string baseNames = WrittenNames(base);
    // Drops the bar and the child names, leaving only attributes. A kind that starts with the base
    // keys can then append its own attributes before its own bar.
    baseNames.erase(baseNames.find(" |"));

    // The null members let a case check less: the values are compared in any event, the names and
    // the full text only where they are given.
    struct Case {
        const char* xml;
        const wchar_t* type;  // of the element read back
        const char* written;  // the attribute names " |" child names; "<base>" the base element's; null: unchecked
        // A plain function pointer, so the lambdas can't capture anything. An ASSERT_ inside one
        // returns only from that lambda; the failure is recorded and the loop carries on with the
        // same case.
        void (*check)(const CEffectElement& reread);
        // The whole text written, as the stored effect files and the effect editor have it (with ' for ");
        // null: unchecked.
        const char* printed = nullptr;
    };
    const Case cases[] = {
        {"<Element PlayTime='2.5' EffectID='7' IsStopImmediately='1'><BindPoint Type='1' ID='2' BoneName='hand'/>"
         "<Alpha DurationTime='1' StartAlpha='0' EndAlpha='0.5'/><PlayCondition MaterialType='3'/>"
         "<ColorChange DurationTime='2' StartColorR='255' EndColorG='51'/></Element>",
         L"", nullptr,
         [](const CEffectElement& e) {
             EXPECT_FLOAT_EQ(e.m_fPlayTime, 2.5f);
             EXPECT_EQ(e.m_iEffectID, 7);
             EXPECT_TRUE(e.m_bIsStopImmediately);
             EXPECT_EQ(e.m_iBindType, 1);
             EXPECT_EQ(e.m_strBoneName, "hand");
             // The size is asserted, not just expected, because the next line indexes the list and
             // mustn't run on an empty one.
             ASSERT_EQ(e.m_AlphaKeys.size(), 1u);
             EXPECT_FLOAT_EQ(e.m_AlphaKeys[0].EndAlpha, 0.5f);
             EXPECT_EQ(e.m_iMaterialType, 3);
             ASSERT_EQ(e.m_ColorKeys.size(), 1u);
             // The file holds colours as 0 to 255 and the key holds them as 0 to 1: 255 gives 1.0,
             // and 51 / 255 gives the 0.2 expected on the next line.
             EXPECT_FLOAT_EQ(e.m_ColorKeys[0].vStart[0], 1.0f);
             EXPECT_FLOAT_EQ(e.m_ColorKeys[0].vEnd[1], 0.2f);
         }},
        {"<Element Type='Trail' Texture='fx/ribbon.tga' Speed='2' MaxDistance='9' BondName0='tip'>"
         "<BindPoint ID='-1' BoneName='hand'/><Layer TexFrame='2' Color1='4278190335'/></Element>",
         L"Trail", nullptr,
         [](const CEffectElement& element) {
             const auto& e = As<CTrailElement>(element);
             EXPECT_EQ(e.m_strTexture, L"fx/ribbon.tga");
             EXPECT_FLOAT_EQ(e.m_fSpeed, 2.0f);
             EXPECT_FLOAT_EQ(e.m_fMaxDistance, 9.0f);
             EXPECT_EQ(e.m_strBoneName0, "tip");
             EXPECT_EQ(e.m_strBoneName, "hand");
             ASSERT_EQ(e.m_Layers.size(), 1u);
             EXPECT_EQ(e.m_Layers[0].iTexFrame, 2);
             // 4278190335 in the file is 0xFF0000FF. It lies above the signed 32-bit maximum of
             // 2147483647, so a conversion that stopped at that limit on the way in or out would
             // fail here.
             EXPECT_EQ(e.m_Layers[0].dwColor1, 0xFF0000FFu);
         }},
        {"<Element Type='TerrainTexture' Texture='ring \xC3\xA9.png' Radius='2.5' RotationSpeed='90' "
         "RotationDirection='1' ScaleSpeed='0.5' ScaleMax='3' ScaleMin='0.25' IsForthBack='false' IsOnMousePos='true' "
         "Horizontal='true' TexRotByBindBone='true' TextureInvalid='bad.png' FollowFlag='true' PlayTime='4' "
         "IsStopImmediately='true' RenderType='3' EffectID='7'><BindPoint Type='1' ID='-3' BoneName='hand'/>"
         "<Alpha DurationTime='1' StartAlpha='0' EndAlpha='1'/></Element>",
         L"TerrainTexture",
         "Type Texture Radius RotationSpeed RotationDirection ScaleSpeed ScaleMax ScaleMin IsForthBack IsOnMousePos "
         "Horizontal TextureInvalid TexRotByBindBone FollowFlag PlayTime IsStopImmediately RenderType | OffsetMat "
         "BindPoint Alpha",
         [](const CEffectElement& element) {
             const auto& e = As<CTerrainTexElement>(element);
             // The file text is UTF-8, where the two bytes C3 A9 are one character, U+00E9. The
             // member is a wide string, so this covers the conversion in both directions.
             EXPECT_EQ(e.m_strTexture, L"ring \u00e9.png");
             EXPECT_FLOAT_EQ(e.m_fRadius, 2.5f);
             EXPECT_FLOAT_EQ(e.m_fRotationSpeed, 90.0f);
             EXPECT_EQ(e.m_iRotationDirection, 1);
             EXPECT_FLOAT_EQ(e.m_fScaleSpeed, 0.5f);
             EXPECT_FLOAT_EQ(e.m_fScaleMax, 3.0f);
             EXPECT_FLOAT_EQ(e.m_fScaleMin, 0.25f);
             EXPECT_FALSE(e.m_bIsForthBack);
             EXPECT_TRUE(e.m_bIsOnMousePos);
             EXPECT_TRUE(e.m_bHorizontal);
             // The source text puts this key before TextureInvalid, while the expected text has it
             // after. The order written is the writer's own and doesn't follow the file that was
             // loaded.
             EXPECT_TRUE(e.m_bTexRotByBindBone);
             EXPECT_EQ(e.m_strTextureInvalid, L"bad.png");
             EXPECT_TRUE(e.m_bFollowFlag);
             EXPECT_FLOAT_EQ(e.m_fPlayTime, 4.0f);
             EXPECT_TRUE(e.m_bIsStopImmediately);
             EXPECT_EQ(e.m_iRenderType, 3);
             EXPECT_EQ(e.m_iBindID, -3);
             EXPECT_EQ(e.m_strBoneName, "hand");
             EXPECT_EQ(e.m_AlphaKeys.size(), 1u);
             // The source text has EffectID 7, but the expected text has no such key, so the
             // reread element is left with -1.
             EXPECT_EQ(e.m_iEffectID, -1) << "the decal writes no particle effect";
         },
         "<Element Type='TerrainTexture' Texture='ring \xC3\xA9.png' Radius='2.5' RotationSpeed='90' "
         "RotationDirection='1' ScaleSpeed='0.5' ScaleMax='3' ScaleMin='0.25' IsForthBack='false' IsOnMousePos='true' "
         "Horizontal='true' TextureInvalid='bad.png' TexRotByBindBone='true' FollowFlag='true' PlayTime='4' "
         "IsStopImmediately='true' RenderType='3'>\n"
         "    <OffsetMat of1='1' of2='0' of3='0' of4='0' of5='0' of6='1' of7='0' of8='0' of9='0' of10='0' of11='1' "
         "of12='0' of13='0' of14='0' of15='0' of16='1' />\n"
         "    <BindPoint Type='1' ID='-3' BoneName='hand' />\n"
         "    <Alpha DurationTime='1' StartAlpha='0' EndAlpha='1' />\n"
         "</Element>\n"},
        {"<Element Type='CameraShake' ShakeTime='1.5' Velocity='20' MaxAmplitude='0.3' ShakeType='1' "
         "AmProportion='0.2' UpProportion='0.8' DownProportion='0.6' AffectObjType='2' AffectRadius='9' "
         "IsStopImmediately='true' PlayTime='3'/>",
         L"CameraShake",
         "Type ShakeTime Velocity MaxAmplitude ShakeType AmProportion UpProportion DownProportion AffectObjType "
         "AffectRadius IsStopImmediately |",
         [](const CEffectElement& element) {
             const auto& e = As<CCameraShakeElement>(element);
             EXPECT_FLOAT_EQ(e.m_fShakeTime, 1.5f);
             EXPECT_FLOAT_EQ(e.m_fVelocity, 20.0f);
             // 0.3 has no exact float, so it is written as 0.300000012. Nine significant digits
             // are enough to get the identical float back, which is why the expected texts hold
             // such values, while 1.5, being exact, stays short.
             EXPECT_FLOAT_EQ(e.m_fMaxAmplitude, 0.3f);
             EXPECT_EQ(e.m_iShakeType, 1);
             EXPECT_FLOAT_EQ(e.m_fAmProportion, 0.2f);
             EXPECT_FLOAT_EQ(e.m_fUpProportion, 0.8f);
             EXPECT_FLOAT_EQ(e.m_fDownProportion, 0.6f);
             EXPECT_EQ(e.m_iAffectObjType, 2);
             EXPECT_FLOAT_EQ(e.m_fAffectRadius, 9.0f);
             // The source also sets PlayTime to 3, which this kind doesn't write, so there is no
             // check for it here.
             EXPECT_TRUE(e.m_bIsStopImmediately);
         },
         "<Element Type='CameraShake' ShakeTime='1.5' Velocity='20' MaxAmplitude='0.300000012' ShakeType='1' "
         "AmProportion='0.200000003' UpProportion='0.800000012' DownProportion='0.600000024' AffectObjType='2' "
         "AffectRadius='9' IsStopImmediately='true' />\n"},
        // The chain has no keys of its own and writes none: what it wrote reads back as a base element.
        {"<Element Type='LightningChain' PlayTime='3'/>", L"", " |", [](const CEffectElement&) {}},
        {"<Element Type='ScreenBlur' TimeBegin='0.2' TimeHold='-1' TimeEnd='0.3' MaxStrenghGauss='0.7' "
         "MaxStrenghMotion='8' AffectObjType='1' AffectRadius='12' BlurType='1' IsStopImmediately='1'/>",
         L"ScreenBlur",
         "Type TimeBegin TimeHold TimeEnd MaxStrenghGauss MaxStrenghMotion AffectObjType AffectRadius BlurType "
         "IsStopImmediately |",
         [](const CEffectElement& element) {
             const auto& e = As<CSreenBlurElement>(element);
             EXPECT_FLOAT_EQ(e.m_fTimeBegin, 0.2f);
             EXPECT_FLOAT_EQ(e.m_fTimeHold, -1.0f);
             EXPECT_FLOAT_EQ(e.m_fTimeEnd, 0.3f);
             EXPECT_FLOAT_EQ(e.m_fMaxStrenghGauss, 0.7f);
             EXPECT_EQ(e.m_iMaxStrenghMotion, 8);
             EXPECT_EQ(e.m_iAffectObjType, 1);
             EXPECT_FLOAT_EQ(e.m_fAffectRadius, 12.0f);
             EXPECT_EQ(e.m_iBlurType, 1);
             // The source has '1' and the text written has 'true': the reader has to accept both
             // spellings for the value to come through.
             EXPECT_TRUE(e.m_bIsStopImmediately);
         },
         "<Element Type='ScreenBlur' TimeBegin='0.200000003' TimeHold='-1' TimeEnd='0.300000012' "
         "MaxStrenghGauss='0.699999988' MaxStrenghMotion='8' AffectObjType='1' AffectRadius='12' BlurType='1' "
         "IsStopImmediately='true' />\n"},
        {"<Element Type='ScreenTex' PlayTime='6' IsLoop='true' IsRandom='true' IsForceStop='true' "
         "IsTopmostScreen='true' AffectObjType='2' AffectRadius='3'><TexProperty TexName='a \xC3\xA9.png' "
         "PlayTime='2' TimeFadein='0.5' TimeHold='1' TimeFadeout='0.25' AlphaMin='0.1' AlphaMax='0.9' IsLoop='true' "
         "IsForceStop='true' RenderType='2'/><TexProperty TexName='b.png'/></Element>",
         L"ScreenTex",
         "Type PlayTime IsLoop IsRandom IsForceStop IsTopmostScreen AffectObjType AffectRadius IsStopImmediately "
         "| TexProperty TexProperty",
         [](const CEffectElement& element) {
             const auto& e = As<CScreenTexElement>(element);
             EXPECT_FLOAT_EQ(e.m_fPlayTime, 6.0f);
             EXPECT_TRUE(e.m_bIsLoop);
             EXPECT_TRUE(e.m_bIsRandom);
             EXPECT_TRUE(e.m_bIsForceStop);
             EXPECT_TRUE(e.m_bIsTopmostScreen);
             EXPECT_EQ(e.m_iAffectObjType, 2);
             EXPECT_FLOAT_EQ(e.m_fAffectRadius, 3.0f);
             // Guards the two index accesses below. The count also shows that repeated TexProperty
             // children are kept as separate records, in file order.
             ASSERT_EQ(e.GetRecords().size(), 2u);
             const TexProperty& first = *e.GetRecords()[0];
             EXPECT_EQ(first.TexName, L"a \u00e9.png");
             EXPECT_FLOAT_EQ(first.PlayTime, 2.0f);
             EXPECT_FLOAT_EQ(first.TimeFadein, 0.5f);
             EXPECT_FLOAT_EQ(first.TimeHold, 1.0f);
             EXPECT_FLOAT_EQ(first.TimeFadeout, 0.25f);
             EXPECT_FLOAT_EQ(first.AlphaMin, 0.1f);
             EXPECT_FLOAT_EQ(first.AlphaMax, 0.9f);
             EXPECT_TRUE(first.IsLoop);
             EXPECT_TRUE(first.IsForceStop);
             EXPECT_EQ(first.RenderType, 2);
             EXPECT_EQ(e.GetRecords()[1]->TexName, L"b.png");
             // The source gives the second record only a name. The first load supplies 5 as the
             // play time, and the writer puts it out explicitly with the other defaults, so the
             // reread record gets it from the text.
             EXPECT_FLOAT_EQ(e.GetRecords()[1]->PlayTime, 5.0f);
         },
         "<Element Type='ScreenTex' PlayTime='6' IsLoop='true' IsRandom='true' IsForceStop='true' "
         "IsTopmostScreen='true' AffectObjType='2' AffectRadius='3' IsStopImmediately='false'>\n"
         "    <TexProperty TexName='a \xC3\xA9.png' PlayTime='2' TimeFadein='0.5' TimeHold='1' TimeFadeout='0.25' "
         "AlphaMin='0.100000001' AlphaMax='0.899999976' IsLoop='true' IsForceStop='true' RenderType='2' />\n"
         "    <TexProperty TexName='b.png' PlayTime='5' TimeFadein='1' TimeHold='2' TimeFadeout='1' AlphaMin='0' "
         "AlphaMax='1' IsLoop='false' IsForceStop='false' RenderType='1' />\n"
         "</Element>\n"},
        {"<Element Type='AnimPose' TimeBegin='0.3' TimeHold='0.1' TimeEnd='0.4' IsCushion='1' Speed='0.2' "
         "IsStopImmediately='1' EffectID='7'/>",
         L"AnimPose", "Type TimeBegin TimeHold TimeEnd IsCushion Speed IsStopImmediately |",
         [](const CEffectElement& element) {
             // This kind's expected text has 0.3 rather than 0.300000012, and '1' rather than
             // 'true'. Number and flag formats differ between the kinds, so the text of one can't
             // serve as a model for another.
             const auto& e = As<CAnimPoseElement>(element);
             EXPECT_FLOAT_EQ(e.m_fTimeBegin, 0.3f);
             EXPECT_FLOAT_EQ(e.m_fTimeHold, 0.1f);
             EXPECT_FLOAT_EQ(e.m_fTimeEnd, 0.4f);
             EXPECT_TRUE(e.m_bIsCushion);
             EXPECT_FLOAT_EQ(e.m_fSpeed, 0.2f);
             EXPECT_TRUE(e.m_bIsStopImmediately);
         },
         "<Element Type='AnimPose' TimeBegin='0.3' TimeHold='0.1' TimeEnd='0.4' IsCushion='1' Speed='0.2' "
         "IsStopImmediately='1' />\n"},
        {"<Element Type='Fish' Interval='0.5' Velocity='2' InitStength='3' WaveLength='1.5' ThresholdHeight='0.01' "
         "ExistTimeH='3' ExistTimeV='2' InitTime='0.25' EffectID='7' PlayTime='-1'><BindPoint BoneName='fin'/>"
         "<ColorChange DurationTime='1' StartColorR='255' EndColorB='51'/></Element>",
         L"Fish",
         "<base> Type Interval Velocity InitStength WaveLength ThresholdHeight ExistTimeH ExistTimeV InitTime | "
         "OffsetMat BindPoint PlayCondition ColorChange",
         [](const CEffectElement& element) {
             // Here the base keys come first and Type follows them, unlike the kinds whose text
             // opens with Type. The expected text also has PlayCondition and OffsetMat children
             // that the source lacks, because defaults are written too.
             const auto& e = As<CFishElement>(element);
             EXPECT_FLOAT_EQ(e.m_fInterval, 0.5f);
             EXPECT_FLOAT_EQ(e.m_fVelocity, 2.0f);
             EXPECT_FLOAT_EQ(e.m_fInitStength, 3.0f);
             EXPECT_FLOAT_EQ(e.m_fWaveLength, 1.5f);
             EXPECT_FLOAT_EQ(e.m_fThresholdHeight, 0.01f);
             EXPECT_FLOAT_EQ(e.m_fExistTimeH, 3.0f);
             EXPECT_FLOAT_EQ(e.m_fExistTimeV, 2.0f);
             EXPECT_FLOAT_EQ(e.m_fInitTime, 0.25f);
             EXPECT_EQ(e.m_iEffectID, 7) << "the ripple keeps its base keys";
             EXPECT_FLOAT_EQ(e.m_fPlayTime, -1.0f);
             EXPECT_EQ(e.m_strBoneName, "fin");
             ASSERT_EQ(e.m_ColorKeys.size(), 1u);
             // 51 becomes 0.2 on loading and must be written as 51 again. A writer that cut 0.2 *
             // 255 down to 50 would fail both here and in the exact text.
             EXPECT_FLOAT_EQ(e.m_ColorKeys[0].vEnd[2], 0.2f);
         },
         "<Element PlayTime='-1' IsStopImmediately='0' LoadMode='2' Scale='1' EffectID='7' SoundID='-1' ModelID='-1' "
         "BoneID='-1' AnimationID1='-1' PlayTime1='-1' AnimationID2='-1' PlayTime2='-1' AnimationID3='-1' "
         "PlayTime3='-1' MaterialID='-1' FollowFlag='0' BaseFollowSpeed='-1' FollowAcceleration='0' LoopFlag='0' "
         "Volume='1' ReduceTime='0' IsBounce='0' ShootParType='0' ShootParNum='0' MidwayEnd='0' RenderType='0' "
         "RotByBindBone='1' SubEffectID='-1' SubEffectID1='-1' SubEffectID2='-1' Shadow='0' TargetRelative='0' "
         "IsLoopAlpha='0' IsColorAffectObj='0' Type='Fish' Interval='0.5' Velocity='2' InitStength='3' "
         "WaveLength='1.5' ThresholdHeight='0.00999999978' ExistTimeH='3' ExistTimeV='2' InitTime='0.25'>\n"
         "    <OffsetMat of1='1' of2='0' of3='0' of4='0' of5='0' of6='1' of7='0' of8='0' of9='0' of10='0' of11='1' "
         "of12='0' of13='0' of14='0' of15='0' of16='1' />\n"
         "    <BindPoint Type='0' ID='-1' BoneName='fin' />\n"
         "    <PlayCondition MaterialType='-1' />\n"
         "    <ColorChange DurationTime='1' StartColorR='255' EndColorR='0' StartColorG='0' EndColorG='0' "
         "StartColorB='0' EndColorB='51' />\n"
         "</Element>\n"},
        {"<Element Type='EffectPack' EffectPackID='12' IsChain='1' PlayTime='2' Scale='1.5' FollowFlag='1'>"
         "<BindPoint Type='1' ID='3' BoneName='muzzle'/></Element>",
         L"EffectPack", nullptr,
         [](const CEffectElement& element) {
             // Neither names nor text are given for this kind, so only these values and the
             // repeated save below hold it in place. They cover both its own keys and base ones
             // such as Scale and BindPoint.
             const auto& e = As<CEffectPackElement>(element);
             EXPECT_EQ(e.m_iEffectPackID, 12);
             EXPECT_TRUE(e.m_bIsChain);
             EXPECT_FLOAT_EQ(e.m_fPlayTime, 2.0f);
             EXPECT_FLOAT_EQ(e.m_fScale, 1.5f);
             EXPECT_TRUE(e.m_bFollowFlag);
             EXPECT_EQ(e.m_iBindID, 3);
             EXPECT_EQ(e.m_strBoneName, "muzzle");
         }},
    };
    for (const Case& c : cases) {
        // Adds the case's source text to any failure reported during this pass, including those
        // raised inside the check, where the line alone wouldn't tell which round was running.
        SCOPED_TRACE(c.xml);
        std::unique_ptr<CEffectElement> loaded = effecttest::LoadElement(c.xml);
        // An ASSERT_ in this loop ends the whole test, so the cases after a failed load aren't
        // run. Going on would dereference null.
        ASSERT_NE(loaded, nullptr);
        const CEffectElement* asBase = loaded.get();
        TiXmlElement saved("Element");
        // Saving goes through a pointer to the const base class, so the kind's own keys appear
        // only if the call is dispatched to the kind. The caller makes the element and SaveXml
        // fills it in; 1 is the result expected for success.
        EXPECT_EQ(asBase->SaveXml(&saved, 0), 1);
        if (c.written) {
            std::string expected = c.written;
            // "<base>" is six characters long and counts only at the very start. For the Fish case
            // it is replaced by the list from PlayTime to IsColorAffectObj, and " Type Interval
            // ..." stays behind it. Comparing a shorter string such as " |" is fine, since compare
            // stops at its end.
            if (expected.compare(0, 6, "<base>") == 0)
                expected.replace(0, 6, baseNames);
            EXPECT_EQ(WrittenNames(saved), expected);
        }
        const std::string text = PrintElement(saved);
        if (c.printed) {
            // Works on a copy because the unchanged text is still needed, for reloading and for
            // the comparison with the second save.
            std::string quoted = text;
            std::replace(quoted.begin(), quoted.end(), '"', '\'');
            EXPECT_EQ(quoted, c.printed);
        }
        std::unique_ptr<CEffectElement> reread = effecttest::LoadElement(text);
        ASSERT_NE(reread, nullptr) << text;
        // The type is checked before the values because the check casts to that kind. For
        // LightningChain the expected name is empty: nothing was written, so there is no Type to
        // read.
        ASSERT_EQ(reread->TypeName(), c.type) << text;
        c.check(*reread);
        // What was read back as the same kind is written the same way again.
        if (reread->TypeName() == loaded->TypeName()) {
            // Comparing whole texts covers keys that the check doesn't look at: one that is
            // written but not read back falls to its default, and the second text differs if the
            // saved value was another. LightningChain skips this, since its reread element is a
            // base one and would write the base keys.
            TiXmlElement again("Element");
            static_cast<const CEffectElement&>(*reread).SaveXml(&again, 0);
            EXPECT_EQ(PrintElement(again), text);
        }
    }
}

}  // namespace
