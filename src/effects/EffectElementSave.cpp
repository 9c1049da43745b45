// The base element written back in the form its reader takes.
#include "effects/EffectElement.h"
#include "effects/EffectXml.h"
#include "effects/ElementTrace.h"
#include "effects/ElementXmlWrite.h"

#include <string>

int CEffectElement::SaveXml(TiXmlElement* e, int depth) const {
    if (!e)
        return 1;
    e->SetDoubleAttribute("PlayTime", m_fPlayTime);
    e->SetAttribute("IsStopImmediately", m_bIsStopImmediately ? 1 : 0);
    e->SetAttribute("LoadMode", m_iLoadMode);
    e->SetDoubleAttribute("Scale", m_fScale);
    e->SetAttribute("EffectID", m_iEffectID);
    e->SetAttribute("SoundID", m_iSoundID);
    e->SetAttribute("ModelID", m_iModelID);
    e->SetAttribute("BoneID", m_iBoneID);
    static const char* const kAnimation[3] = {"AnimationID1", "AnimationID2", "AnimationID3"};
    static const char* const kPhaseTime[3] = {"PlayTime1", "PlayTime2", "PlayTime3"};
    for (int i = 0; i < 3; ++i) {
        e->SetAttribute(kAnimation[i], m_iAnimationID[i]);
        e->SetDoubleAttribute(kPhaseTime[i], m_fPhasePlayTime[i]);
    }
    e->SetAttribute("MaterialID", m_iMaterialID);
    e->SetAttribute("FollowFlag", m_bFollowFlag ? 1 : 0);
    e->SetDoubleAttribute("BaseFollowSpeed", m_fBaseFollowSpeed);
    e->SetDoubleAttribute("FollowAcceleration", m_fFollowAcceleration);
    e->SetAttribute("LoopFlag", m_bLoopFlag ? 1 : 0);
    e->SetAttribute("Volume", m_iVolume);
    e->SetDoubleAttribute("ReduceTime", m_fReduceTime);
    e->SetAttribute("IsBounce", m_bIsBounce ? 1 : 0);
    e->SetAttribute("ShootParType", m_iShootParType);
    e->SetAttribute("ShootParNum", m_iShootParNum);
    e->SetAttribute("MidwayEnd", m_bMidwayEnd ? 1 : 0);
    e->SetAttribute("RenderType", m_iRenderType);
    e->SetAttribute("RotByBindBone", m_bRotByBindBone ? 1 : 0);
    e->SetAttribute("SubEffectID", m_iSubEffectID[0]);
    e->SetAttribute("SubEffectID1", m_iSubEffectID[1]);
    e->SetAttribute("SubEffectID2", m_iSubEffectID[2]);
    e->SetAttribute("Shadow", m_bShadow ? 1 : 0);
    e->SetAttribute("TargetRelative", m_bTargetRelative ? 1 : 0);
    e->SetAttribute("IsLoopAlpha", m_bIsLoopAlpha ? 1 : 0);
    e->SetAttribute("IsColorAffectObj", m_bIsColorAffectObj ? 1 : 0);
    effects::WritePlacementAndAlpha(e, *this);
    TiXmlElement* condition = new TiXmlElement("PlayCondition");
    condition->SetAttribute("MaterialType", m_iMaterialType);
    e->LinkEndChild(condition);
    static const char* const kStart[3] = {"StartColorR", "StartColorG", "StartColorB"};
    static const char* const kEnd[3] = {"EndColorR", "EndColorG", "EndColorB"};
    for (const TColorChange& key : m_ColorKeys) {
        TiXmlElement* colour = new TiXmlElement("ColorChange");
        colour->SetDoubleAttribute("DurationTime", key.DurationTime);
        for (int c = 0; c < 3; ++c) {
            colour->SetDoubleAttribute(kStart[c], key.vStart[c] * 255.0f);
            colour->SetDoubleAttribute(kEnd[c], key.vEnd[c] * 255.0f);
        }
        e->LinkEndChild(colour);
    }
    if (m_pTrace) {
        TiXmlElement* trace = new TiXmlElement("TraceInfo");
        m_pTrace->SaveXml(trace);
        e->LinkEndChild(trace);
    }
    (void)depth;  // nested trajectories are written by the trajectory itself
    return 1;
}
