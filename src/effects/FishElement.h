#pragma once
// "Fish": rings on the water. At a fixed interval the element adds a ripple to the weather
// manager's water ripples at its own position carried to the water surface; otherwise it plays as
// a base element (whatever model, particles or sound its base keys give it).
#include "effects/EffectElement.h"

class CFishElement : public CEffectElement {
public:
    CFishElement() = default;
    // Copies the file keys; the ripple position and timer start afresh.
    CFishElement(const CFishElement& other);

    int LoadXml(const TiXmlElement* element) override;
    // The base keys, then the kind's; 1.
    int SaveXml(TiXmlElement* element, int depth) const override;
    void Logic(float dt) override;
    void Begin() override;
    std::wstring TypeName() const override { return L"Fish"; }

    const D3D_Engine::_POINT3& GetRipplePosition() const { return m_vRipplePos; }

    float m_fInterval = 2.0f;
    float m_fVelocity = 3.5f;
    float m_fInitStength = 2.0f;
    float m_fWaveLength = 0.9f;
    float m_fThresholdHeight = 0.001f;
    float m_fExistTimeH = 2.1f;
    float m_fExistTimeV = 1.2f;
    float m_fInitTime = 0.0f;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    D3D_Engine::_POINT3 m_vRipplePos{0, 0, 0};
    float m_fRippleTimer = 0.0f;
};
