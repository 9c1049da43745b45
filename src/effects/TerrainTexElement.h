#pragma once
// "TerrainTexture": a square texture laid on the ground under the element, or under the point the
// player touches: a ground ring, a target marker, an area indicator. It can spin, follow the yaw
// of its bind bone and pulse in size. The element computes the rectangle; the scene draws it over
// the terrain (IScene::DrawTexToRect).
#include "effects/EffectElement.h"

namespace D3D_Engine {
class Texture;
}

class CTerrainTexElement : public CEffectElement {
public:
    CTerrainTexElement();
    // Copies the file keys; textures, angle and scale start afresh.
    CTerrainTexElement(const CTerrainTexElement& other);
    ~CTerrainTexElement() override;

    int LoadXml(const TiXmlElement* element) override;
    int SaveXml(TiXmlElement* element, int depth) const override;
    // 0 without a texture path or when a texture cannot be loaded (nothing is kept then).
    int Start(CEffectKeyFrame* keyFrame) override;
    int End() override;
    void Logic(float dt) override;
    void Render() override;
    std::wstring TypeName() const override { return L"TerrainTexture"; }

    // (x0, y0, x1, y1) of the square drawn.
    const float* GetRect() const { return m_fRect; }
    const D3D_Engine::_POINT3& GetCentre() const { return m_vCentre; }
    float GetAngle() const { return m_fAngle; }
    float GetScaleFactor() const { return m_fScaleFactor; }
    D3D_Engine::Texture* GetTexture() const { return m_pTexture; }

    std::wstring m_strTexture;
    float m_fRadius = 1.0f;
    float m_fRotationSpeed = 0.0f;
    int m_iRotationDirection = 0;
    float m_fScaleSpeed = 0.0f;
    float m_fScaleMax = 5.0f;
    float m_fScaleMin = 0.1f;
    bool m_bIsForthBack = true;
    bool m_bIsOnMousePos = false;
    bool m_bHorizontal = false;
    bool m_bTexRotByBindBone = false;
    std::wstring m_strTextureInvalid;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    void ReleaseTextures();

    D3D_Engine::Texture* m_pTexture = nullptr;
    D3D_Engine::Texture* m_pTextureInvalid = nullptr;
    D3D_Engine::_POINT3 m_vCentre{0, 0, 0};
    float m_fAngle = 0.0f;
    float m_fScaleFactor = 1.0f;
    float m_fRect[4] = {0, 0, 0, 0};
};
