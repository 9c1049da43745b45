#pragma once
// "AnimPose": changes the play speed of the effect owner's current animation for a while: ramps
// it down to a pose speed (a hit pause, a slow-motion pose), holds it, and ramps it back to 1.
// The phase lengths are given in animation time and turned into real time at Begin.
#include "effects/EffectElement.h"

class CAnimPoseElement : public CEffectElement {
public:
    CAnimPoseElement() = default;
    // Copies the five file keys; the owner and the phase lengths start afresh.
    CAnimPoseElement(const CAnimPoseElement& other);

    int LoadXml(const TiXmlElement* element) override;
    int SaveXml(TiXmlElement* element, int depth) const override;
    void Logic(float dt) override;
    void Render() override {}
    void Finish() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"AnimPose"; }

    // Real-time lengths of the three phases, as Begin computed them.
    float GetBeginLength() const { return m_fBeginLength; }
    float GetHoldLength() const { return m_fHoldLength; }
    float GetEndLength() const { return m_fEndLength; }

    float m_fTimeBegin = -1.0f;
    float m_fTimeHold = -1.0f;
    float m_fTimeEnd = -1.0f;
    bool m_bIsCushion = false;
    float m_fSpeed = 0.0f;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    // The owner's current animation when it is loaded, else null.
    IObjectAnimate* LoadedAnimate() const;
    void ApplySpeed(float speed) const;

    IObject* m_pOwner = nullptr;
    bool m_bMounts = false;
    bool m_bHadAnimate = false;
    float m_fBeginLength = 0.0f;
    float m_fHoldLength = 0.0f;
    float m_fEndLength = 0.0f;
};
