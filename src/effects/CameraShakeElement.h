#pragma once
// "CameraShake": shakes the scene's current camera when its key frame begins, for the local
// player's effects and/or other objects' effects near the camera. The wave and its envelope are the
// camera's; the element passes the parameters and ends once the camera's shake has ended.
#include "effects/EffectElement.h"

class CCamera;

class CCameraShakeElement : public CEffectElement {
public:
    CCameraShakeElement() = default;
    // Copies the file keys; the camera starts unset.
    CCameraShakeElement(const CCameraShakeElement& other);

    int LoadXml(const TiXmlElement* element) override;
    // Writes the kind's keys and IsStopImmediately; 1.
    int SaveXml(TiXmlElement* element, int depth) const override;
    int Start(CEffectKeyFrame* keyFrame) override;
    int End() override;
    void Logic(float dt) override;
    void Render() override {}
    void Finish() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"CameraShake"; }

    // The camera being shaken, or null.
    CCamera* GetShakenCamera() const { return m_pCamera; }

    float m_fShakeTime = 0.0f;
    float m_fVelocity = 0.0f;
    float m_fMaxAmplitude = 0.0f;
    int m_iShakeType = 4;
    float m_fAmProportion = 0.5f;
    float m_fUpProportion = 1.0f;
    float m_fDownProportion = 1.0f;
    int m_iAffectObjType = 0;
    float m_fAffectRadius = 5.0f;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    CCamera* LiveCamera();

    CCamera* m_pCamera = nullptr;
};
