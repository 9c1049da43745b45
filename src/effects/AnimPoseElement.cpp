#include "effects/AnimPoseElement.h"

#include "effects/Effect.h"
#include "effects/ElementKindXml.h"
#include "scene/anim/BoneGroup.h"

CAnimPoseElement::CAnimPoseElement(const CAnimPoseElement& other)
    : CEffectElement(other), m_fTimeBegin(other.m_fTimeBegin), m_fTimeHold(other.m_fTimeHold),
      m_fTimeEnd(other.m_fTimeEnd), m_bIsCushion(other.m_bIsCushion), m_fSpeed(other.m_fSpeed) {}

template <class Self, class Visit>
void CAnimPoseElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("TimeBegin", self.m_fTimeBegin);
    visit("TimeHold", self.m_fTimeHold);
    visit("TimeEnd", self.m_fTimeEnd);
    visit("IsCushion", self.m_bIsCushion);
    visit("Speed", self.m_fSpeed);
}

int CAnimPoseElement::LoadXml(const TiXmlElement* e) {
    return effects::KindXml::Load(*this, e, effects::kKindKeysOnly);
}

int CAnimPoseElement::SaveXml(TiXmlElement* e, int depth) const {
    return effects::KindXml::Save(*this, e, depth, effects::kStopImmediately | effects::kNumberForm);
}

void CAnimPoseElement::Begin() {
    CEffectElement::Begin();
    CEffect* effect = GetEffect();
    m_pOwner = effect ? effect->GetOwner() : nullptr;
    m_bMounts = effect && effect->GetMountsFlag();
    m_bHadAnimate = m_pOwner && m_pOwner->GetCurrentAnimate(m_bMounts);
    // The ramps run at the average of 1 and the pose speed, the hold at the pose speed, so each
    // phase's animation time is divided by its speed. Where that speed is 0 (a pose speed of -1
    // for the ramps, 0 for the hold) the phase would never end: it then lasts its animation time
    // in real seconds instead. Other negative speeds are taken as they are: a ramp or hold whose
    // real length comes out at 0 or below is skipped.
    const float k = m_fSpeed + 1.0f != 0.0f ? 2.0f / (m_fSpeed + 1.0f) : 1.0f;
    m_fBeginLength = m_bIsCushion ? m_fTimeBegin * k : m_fTimeBegin;
    m_fHoldLength = m_fSpeed != 0.0f ? m_fTimeHold / m_fSpeed : m_fTimeHold;
    m_fEndLength = m_fTimeEnd * k;
}

IObjectAnimate* CAnimPoseElement::LoadedAnimate() const {
    IObjectAnimate* animate = m_pOwner ? m_pOwner->GetCurrentAnimate(m_bMounts) : nullptr;
    return animate && animate->IsComplete() ? animate : nullptr;
}

void CAnimPoseElement::ApplySpeed(float speed) const {
    // The owner's animation is asked afresh each time: the set it had at Begin may be gone.
    if (IObjectAnimate* animate = LoadedAnimate())
        if (D3D_Engine::CBoneGroup* group = animate->GetBG())
            group->SetBoneSpeed(animate->GetRefID(), -1, speed, 1);
}

void CAnimPoseElement::Logic(float dt) {
    if (!m_bStarted || m_bStopped)
        return;
    m_fTime += dt;
    m_fLastDt = dt;
    const float t = m_fTime;
    if (m_fBeginLength > 0.0f && t <= m_fBeginLength) {
        if (m_bIsCushion) {
            const float speed = 1.0f + (t / m_fBeginLength) * (m_fSpeed - 1.0f);
            if (speed >= 0.0f)
                ApplySpeed(speed);
        }
    } else if (m_fTimeHold < -0.99f || (m_fHoldLength > 0.0f && t - m_fBeginLength <= m_fHoldLength)) {
        // The hold applies the pose speed as given: a negative one plays the animation backwards
        // (the bone group keeps its frames within the animation).
        ApplySpeed(m_fSpeed);
    } else if (m_fEndLength > 0.0f && t - m_fBeginLength - m_fHoldLength <= m_fEndLength) {
        const float f = (t - m_fBeginLength - m_fHoldLength) / m_fEndLength;
        const float speed = m_fSpeed + f * (1.0f - m_fSpeed);
        if (speed >= 0.0f)
            ApplySpeed(speed);
    } else {
        m_bStopped = true;
        Trace("stopped");
    }
}

void CAnimPoseElement::Finish() {
    if (m_bHadAnimate)
        ApplySpeed(1.0f);
    CEffectElement::Finish();
}
