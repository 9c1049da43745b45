#include "effects/ElementXmlWrite.h"

#include "foundation/StringConvert.h"

#include <cstdio>

namespace effects {

void WriteFloat(TiXmlElement* element, const char* name, float value) {
    char text[48];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    element->SetAttribute(name, text);
}

void WriteInt(TiXmlElement* element, const char* name, int value) {
    element->SetAttribute(name, value);
}

void WriteBool(TiXmlElement* element, const char* name, bool value) {
    element->SetAttribute(name, value ? "true" : "false");
}

void WriteWide(TiXmlElement* element, const char* name, const std::wstring& value) {
    std::string text;
    WideToUtf8String(value.c_str(), text);
    element->SetAttribute(name, text.c_str());
}

void WritePlacementAndAlpha(TiXmlElement* element, const CEffectElement& source) {
    TiXmlElement offset("OffsetMat");
    const D3DXMATRIX& m = source.GetOffsetMatrix();
    for (int i = 0; i < 16; ++i)
        WriteFloat(&offset, ("of" + std::to_string(i + 1)).c_str(), m.m[i / 4][i % 4]);
    element->InsertEndChild(offset);
    TiXmlElement bind("BindPoint");
    WriteInt(&bind, "Type", source.m_iBindType);
    WriteInt(&bind, "ID", source.m_iBindID);
    bind.SetAttribute("BoneName", source.m_strBoneName.c_str());
    element->InsertEndChild(bind);
    for (const TAlphaKey& key : source.m_AlphaKeys) {
        TiXmlElement alpha("Alpha");
        WriteFloat(&alpha, "DurationTime", key.DurationTime);
        WriteFloat(&alpha, "StartAlpha", key.StartAlpha);
        WriteFloat(&alpha, "EndAlpha", key.EndAlpha);
        element->InsertEndChild(alpha);
    }
}

void WriteBaseKeys(TiXmlElement* e, const CEffectElement& s) {
    WriteFloat(e, "PlayTime", s.m_fPlayTime);
    WriteBool(e, "IsStopImmediately", s.m_bIsStopImmediately);
    WriteInt(e, "LoadMode", s.m_iLoadMode);
    WriteFloat(e, "Scale", s.m_fScale);
    WriteInt(e, "EffectID", s.m_iEffectID);
    WriteInt(e, "SoundID", s.m_iSoundID);
    WriteInt(e, "ModelID", s.m_iModelID);
    WriteInt(e, "BoneID", s.m_iBoneID);
    for (int i = 0; i < 3; ++i) {
        WriteInt(e, ("AnimationID" + std::to_string(i + 1)).c_str(), s.m_iAnimationID[i]);
        WriteFloat(e, ("PlayTime" + std::to_string(i + 1)).c_str(), s.m_fPhasePlayTime[i]);
    }
    WriteInt(e, "MaterialID", s.m_iMaterialID);
    WriteBool(e, "FollowFlag", s.m_bFollowFlag);
    WriteFloat(e, "BaseFollowSpeed", s.m_fBaseFollowSpeed);
    WriteFloat(e, "FollowAcceleration", s.m_fFollowAcceleration);
    WriteBool(e, "LoopFlag", s.m_bLoopFlag);
    WriteInt(e, "Volume", s.m_iVolume);
    WriteFloat(e, "ReduceTime", s.m_fReduceTime);
    WriteBool(e, "IsBounce", s.m_bIsBounce);
    WriteInt(e, "ShootParType", s.m_iShootParType);
    WriteInt(e, "ShootParNum", s.m_iShootParNum);
    WriteBool(e, "MidwayEnd", s.m_bMidwayEnd);
    WriteInt(e, "RenderType", s.m_iRenderType);
    WriteBool(e, "RotByBindBone", s.m_bRotByBindBone);
    WriteInt(e, "SubEffectID", s.m_iSubEffectID[0]);
    WriteInt(e, "SubEffectID1", s.m_iSubEffectID[1]);
    WriteInt(e, "SubEffectID2", s.m_iSubEffectID[2]);
    WriteBool(e, "Shadow", s.m_bShadow);
    WriteBool(e, "TargetRelative", s.m_bTargetRelative);
    WriteBool(e, "IsLoopAlpha", s.m_bIsLoopAlpha);
    WriteBool(e, "IsColorAffectObj", s.m_bIsColorAffectObj);
    WritePlacementAndAlpha(e, s);
    TiXmlElement condition("PlayCondition");
    WriteInt(&condition, "MaterialType", s.m_iMaterialType);
    e->InsertEndChild(condition);
    for (const TColorChange& key : s.m_ColorKeys) {
        TiXmlElement colour("ColorChange");
        WriteFloat(&colour, "DurationTime", key.DurationTime);
        static const char* const kStart[3] = {"StartColorR", "StartColorG", "StartColorB"};
        static const char* const kEnd[3] = {"EndColorR", "EndColorG", "EndColorB"};
        for (int c = 0; c < 3; ++c) {
            WriteFloat(&colour, kStart[c], key.vStart[c] * 255.0f);
            WriteFloat(&colour, kEnd[c], key.vEnd[c] * 255.0f);
        }
        e->InsertEndChild(colour);
    }
}

}  // namespace effects
