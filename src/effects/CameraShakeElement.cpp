/*
 * Starts a shake on the scene's camera and follows it to its end. Begin asks effects::CheckAffect
 * whether this effect may shake the camera, passes the parameters on and remembers the camera.
 * Logic then polls that camera and stops the element when the shake is over, while Finish ends the
 * shake itself. Both reach the camera through LiveCamera, which checks the remembered pointer
 * before it is used.
 */
#include "effects/CameraShakeElement.h"

#include "effects/ElementAffect.h"
#include "effects/ElementKindXml.h"
#include "game/camera/GameCamera.h"

CCameraShakeElement::CCameraShakeElement(const CCameraShakeElement& other)
    : CEffectElement(other), m_fShakeTime(other.m_fShakeTime), m_fVelocity(other.m_fVelocity),
      m_fMaxAmplitude(other.m_fMaxAmplitude), m_iShakeType(other.m_iShakeType), m_fAmProportion(other.m_fAmProportion),
      m_fUpProportion(other.m_fUpProportion), m_fDownProportion(other.m_fDownProportion),
      m_iAffectObjType(other.m_iAffectObjType), m_fAffectRadius(other.m_fAffectRadius) {}

// Self is a template parameter so that one list of keys can serve a const element, as in SaveXml,
// as well as a mutable one.
template <class Self, class Visit>
void CCameraShakeElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("ShakeTime", self.m_fShakeTime);
    visit("Velocity", self.m_fVelocity);
    visit("MaxAmplitude", self.m_fMaxAmplitude);
    visit("ShakeType", self.m_iShakeType);
    visit("AmProportion", self.m_fAmProportion);
    visit("UpProportion", self.m_fUpProportion);
    visit("DownProportion", self.m_fDownProportion);
    visit("AffectObjType", self.m_iAffectObjType);
    visit("AffectRadius", self.m_fAffectRadius);
}

int CCameraShakeElement::LoadXml(const TiXmlElement* e) {
    return effects::KindXml::Load(*this, e, effects::kKindKeysOnly);
}

int CCameraShakeElement::SaveXml(TiXmlElement* e, int depth) const {
    return effects::KindXml::Save(*this, e, depth, effects::kStopImmediately);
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
    // On any other answer m_pCamera stays null, and Logic and Finish then leave the camera alone.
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
    // The call is made for the camera it returns. Any result but Unknown will do, so a shake that
    // was accepted at Begin isn't dropped because the effect would no longer be accepted now.
    if (m_pCamera &&
        effects::CheckAffect(GetEffect(), m_iAffectObjType, m_fAffectRadius, &current) != effects::Affect::Unknown &&
        current == m_pCamera)
        return m_pCamera;
    // Once forgotten, the camera isn't picked up again: later calls stop at the null test.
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
    // Ends a shake that may still be running, so that it doesn't outlast the element.
    if (CCamera* camera = LiveCamera())
        camera->ShakeEnd();
    m_pCamera = nullptr;
    CEffectElement::Finish();
}
