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
    // The ramps run at the average of 1 and the pose speed, the hold at the pose speed. A pose
    // speed of 0 or below freezes the animation: the ramps then take twice their animation time
    // and the hold lasts its own length in real time, so that no phase becomes endless.
    const float pose = m_fSpeed > 0.0f ? m_fSpeed : 0.0f;
    const float k = 2.0f / (pose + 1.0f);
    m_fBeginLength = m_bIsCushion ? m_fTimeBegin * k : m_fTimeBegin;
    m_fHoldLength = pose > 0.0f ? m_fTimeHold / pose : m_fTimeHold;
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
        // Negative pose speeds are never applied, as in the ramps.
        ApplySpeed(m_fSpeed >= 0.0f ? m_fSpeed : 0.0f);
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
