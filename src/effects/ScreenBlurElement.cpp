/*
 * Drives a full-screen blur through a rise, a hold and a fall, timed on the element's own clock.
 * The copy constructor turns the peak and the two slope times into rates, Logic uses them to move
 * the current strength, and Render hands that strength to the engine while the element runs. Blur
 * type 0 works on the Gaussian strength and type 1 on the motion strength; another type runs
 * through the same times without changing either.
 */
#include "effects/ScreenBlurElement.h"

#include "effects/ElementAffect.h"
#include "effects/ElementKindXml.h"
#include "engine/frame/PostProcess.h"

#include <algorithm>
#include <cmath>

CSreenBlurElement::CSreenBlurElement(const CSreenBlurElement& other)
    : CEffectElement(other), m_fTimeBegin(other.m_fTimeBegin), m_fTimeHold(other.m_fTimeHold),
      m_fTimeEnd(other.m_fTimeEnd), m_fMaxStrenghGauss(std::min(std::max(other.m_fMaxStrenghGauss, 0.0f), 1.0f)),
      m_iMaxStrenghMotion(std::min(std::max(other.m_iMaxStrenghMotion, 0), 100)),
      m_iAffectObjType(other.m_iAffectObjType), m_fAffectRadius(other.m_fAffectRadius), m_iBlurType(other.m_iBlurType) {
    float peak = 0.0f;
    if (m_iBlurType == 1)
        peak = static_cast<float>(m_iMaxStrenghMotion);
    else if (m_iBlurType == 0)
        peak = m_fMaxStrenghGauss;
    const bool blur = m_iBlurType == 0 || m_iBlurType == 1;
    // Strength gained per second: a motion peak of 5 with a TimeBegin of 0.5 rises at 10 a second.
    // A time of 0 gives rate 0 and avoids the division. Changing the peak or the times later does
    // not update these rates.
    m_fRiseRate = blur && m_fTimeBegin > 0.0f ? peak / m_fTimeBegin : 0.0f;
    m_fFallRate = blur && m_fTimeEnd > 0.0f ? peak / m_fTimeEnd : 0.0f;
}

template <class Self, class Visit>
void CSreenBlurElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("TimeBegin", self.m_fTimeBegin);
    visit("TimeHold", self.m_fTimeHold);
    visit("TimeEnd", self.m_fTimeEnd);
    visit("MaxStrenghGauss", self.m_fMaxStrenghGauss);
    visit("MaxStrenghMotion", self.m_iMaxStrenghMotion);
    visit("AffectObjType", self.m_iAffectObjType);
    visit("AffectRadius", self.m_fAffectRadius);
    visit("BlurType", self.m_iBlurType);
}

int CSreenBlurElement::LoadXml(const TiXmlElement* e) {
    return effects::KindXml::Load(*this, e, effects::kKindKeysOnly);
}

int CSreenBlurElement::SaveXml(TiXmlElement* e, int depth) const {
    return effects::KindXml::Save(*this, e, depth, effects::kStopImmediately);
}

void CSreenBlurElement::Begin() {
    CEffectElement::Begin();
    if (effects::CheckAffect(GetEffect(), m_iAffectObjType, m_fAffectRadius) == effects::Affect::Rejected)
        Stop(true);
}

void CSreenBlurElement::Logic(float dt) {
    if (!m_bStarted || m_bStopped)
        return;
    m_fTime += dt;
    const float t = m_fTime;
    if (t <= m_fTimeBegin) {
        if (m_iBlurType == 1) {
            // The accumulator holds the fractional strength, m_fLastStep the last whole number it
            // passed. At 10 a second with updates of 0.05 s it goes 0.5, 1.0, 1.5, 2.0, and the
            // strength becomes 2 on the fourth. One update adds one step at most, however long it
            // is.
            m_fMotionAccumulator += dt * m_fRiseRate;
            if (m_fMotionAccumulator < 1.0f) {
                m_iMotionStrength = 1;
                m_fLastStep = 1.0f;
            } else if (std::floor(m_fMotionAccumulator) > m_fLastStep) {
                m_fLastStep = std::floor(m_fMotionAccumulator);
                ++m_iMotionStrength;
            }
            m_iMotionStrength = std::min(m_iMotionStrength, m_iMaxStrenghMotion);
        } else if (m_iBlurType == 0) {
            m_fGaussStrength = std::min(m_fGaussStrength + dt * m_fRiseRate, m_fMaxStrenghGauss);
        }
    } else if (t - m_fTimeBegin <= m_fTimeHold || m_fTimeHold < 0.0f) {
        if (m_iBlurType == 1) {
            // Snaps to the peak, which the rise can miss when frames are long, and sets the
            // accumulator so that the fall starts from there. With a negative TimeHold this phase
            // has no end of its own.
            m_iMotionStrength = m_iMaxStrenghMotion;
            m_fMotionAccumulator = m_fLastStep = static_cast<float>(m_iMaxStrenghMotion);
        } else if (m_iBlurType == 0) {
            m_fGaussStrength = m_fMaxStrenghGauss;
        }
    } else if (t - m_fTimeBegin - m_fTimeHold <= m_fTimeEnd) {
        if (m_iBlurType == 1) {
            m_fMotionAccumulator -= dt * m_fFallRate;
            if (std::floor(m_fMotionAccumulator) < m_fLastStep) {
                m_fLastStep = std::floor(m_fMotionAccumulator);
                // The strength stays at 1 or more here, so the motion blur ends through Stop and
                // not by reaching 0.
                m_iMotionStrength = std::max(m_iMotionStrength - 1, 1);
            }
        } else if (m_iBlurType == 0) {
            m_fGaussStrength = std::max(m_fGaussStrength - dt * m_fFallRate, 0.0f);
        }
    } else {
        Stop(true);
    }
}

void CSreenBlurElement::Render() {
    if (!m_bStarted || m_bStopped)
        return;
    if (m_iBlurType == 1)
        D3D_Engine::SetMotionBlur(1, m_iMotionStrength);
    else if (m_iBlurType == 0)
        D3D_Engine::SetGaussBlur(1, m_fGaussStrength, nullptr);
}

void CSreenBlurElement::Finish() {
    D3D_Engine::SetGaussBlur(0, 1.0f, nullptr);
    D3D_Engine::SetMotionBlur(0, 5);
    CEffectElement::Finish();
}
