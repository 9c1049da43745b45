#pragma once
// "ScreenBlur": turns one of the engine's full-screen blurs on for its key frame, a Gaussian blur
// (float strength) or a motion blur (whole steps), rising over TimeBegin, holding for TimeHold and
// falling over TimeEnd. Whether it applies depends on the owner as for the camera shake.
#include "effects/EffectElement.h"

class CSreenBlurElement : public CEffectElement {
public:
    CSreenBlurElement() = default;
    // Copies the file keys, clamps the peaks and computes the rise and fall rates.
    CSreenBlurElement(const CSreenBlurElement& other);

    int LoadXml(const TiXmlElement* element) override;
    // Writes the kind's keys and IsStopImmediately; 1.
    int SaveXml(TiXmlElement* element, int depth) const override;
    void Logic(float dt) override;
    void Render() override;
    void Finish() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"ScreenBlur"; }

    float GetGaussStrength() const { return m_fGaussStrength; }
    int GetMotionStrength() const { return m_iMotionStrength; }

    float m_fTimeBegin = 0.5f;
    float m_fTimeHold = 2.0f;
    float m_fTimeEnd = 0.5f;
    float m_fMaxStrenghGauss = 1.0f;
    int m_iMaxStrenghMotion = 5;
    int m_iAffectObjType = 0;
    float m_fAffectRadius = 5.0f;
    int m_iBlurType = 2;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    float m_fGaussStrength = 0.0f;
    int m_iMotionStrength = 0;
    float m_fMotionAccumulator = 0.0f;
    float m_fLastStep = -1.0f;
    float m_fRiseRate = 0.0f;
    float m_fFallRate = 0.0f;
};
