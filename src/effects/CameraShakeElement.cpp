#include "effects/CameraShakeElement.h"

#include "effects/EffectXml.h"
#include "effects/ElementAffect.h"
#include "effects/ElementXmlWrite.h"
#include "game/GameCamera.h"

CCameraShakeElement::CCameraShakeElement(const CCameraShakeElement& other)
    : CEffectElement(other), m_fShakeTime(other.m_fShakeTime), m_fVelocity(other.m_fVelocity),
      m_fMaxAmplitude(other.m_fMaxAmplitude), m_iShakeType(other.m_iShakeType), m_fAmProportion(other.m_fAmProportion),
      m_fUpProportion(other.m_fUpProportion), m_fDownProportion(other.m_fDownProportion),
      m_iAffectObjType(other.m_iAffectObjType), m_fAffectRadius(other.m_fAffectRadius) {}

int CCameraShakeElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    CEffectElement::LoadXml(e);
    ReadFloat(e, "ShakeTime", m_fShakeTime);
    ReadFloat(e, "Velocity", m_fVelocity);
    ReadFloat(e, "MaxAmplitude", m_fMaxAmplitude);
    ReadInt(e, "ShakeType", m_iShakeType);
    ReadFloat(e, "AmProportion", m_fAmProportion);
    ReadFloat(e, "UpProportion", m_fUpProportion);
    ReadFloat(e, "DownProportion", m_fDownProportion);
    ReadInt(e, "AffectObjType", m_iAffectObjType);
    ReadFloat(e, "AffectRadius", m_fAffectRadius);
    return 1;
}

int CCameraShakeElement::SaveXml(TiXmlElement* e) const {
    using namespace effects;
    WriteWide(e, "Type", TypeName());
    WriteFloat(e, "ShakeTime", m_fShakeTime);
    WriteFloat(e, "Velocity", m_fVelocity);
    WriteFloat(e, "MaxAmplitude", m_fMaxAmplitude);
    WriteInt(e, "ShakeType", m_iShakeType);
    WriteFloat(e, "AmProportion", m_fAmProportion);
    WriteFloat(e, "UpProportion", m_fUpProportion);
    WriteFloat(e, "DownProportion", m_fDownProportion);
    WriteInt(e, "AffectObjType", m_iAffectObjType);
    WriteFloat(e, "AffectRadius", m_fAffectRadius);
    WriteBool(e, "IsStopImmediately", m_bIsStopImmediately);
    return 1;
}

int CCameraShakeElement::Start(CEffectKeyFrame* keyFrame) {
    CEffectElement::Start(keyFrame);
    return 1;
}

int CCameraShakeElement::End() {
    return CEffectElement::End();
}

void CCameraShakeElement::Begin() {
    CEffectElement::Begin();
    CCamera* camera = nullptr;
    if (effects::CheckAffect(GetEffect(), m_iAffectObjType, m_fAffectRadius, &camera) != effects::Affect::Accepted)
        return;
    camera->Shake(m_fShakeTime, m_fVelocity, m_fMaxAmplitude, m_iShakeType, m_fAmProportion, m_fUpProportion,
                  m_fDownProportion);
    m_pCamera = camera;
}

CCamera* CCameraShakeElement::LiveCamera() {
    // The remembered camera is used only while it is still the scene's current one: a camera the
    // manager has replaced may be gone.
    CCamera* current = nullptr;
    if (m_pCamera &&
        effects::CheckAffect(GetEffect(), m_iAffectObjType, m_fAffectRadius, &current) != effects::Affect::Unknown &&
        current == m_pCamera)
        return m_pCamera;
    m_pCamera = nullptr;
    return nullptr;
}

void CCameraShakeElement::Logic(float) {
    if (!m_bBegun || m_bStopped)
        return;
    if (CCamera* camera = LiveCamera())
        if (camera->IsShakeEnd())
            Stop(true);
}

void CCameraShakeElement::Finish() {
    if (CCamera* camera = LiveCamera())
        camera->ShakeEnd();
    m_pCamera = nullptr;
    CEffectElement::Finish();
}
