#pragma once
// "LightningChain": links the element's current position and the effect's target positions one
// after another (position -> target 0 -> target 1 ...). Each link is a billboard standing at its
// start point, turned along the link, as long as the link, flipping through the frames of the
// lightning texture.
#include "effects/EffectElement.h"

#include <vector>

namespace D3D_Engine {
class BillBoard;
}  // namespace D3D_Engine

class CLightningChainElement : public CEffectElement {
public:
    struct Link {
        int iStart = -1;  // -1 the element's current position, else a target index
        int iEnd = 0;
        bool bActive = true;
        int iFrameCount = 1;
        int iCurFrame = 0;
        D3D_Engine::BillBoard* pBoard = nullptr;  // owned (returned to the billboard pool)
        D3D_Engine::_POINT3 vPosition{0, 0, 0};
        float fFrameTimer = 0.0f;
    };

    CLightningChainElement() = default;
    // Copies the fixed settings; the links start empty.
    CLightningChainElement(const CLightningChainElement& other);
    ~CLightningChainElement() override;

    int SaveXml(TiXmlElement*, int) const override { return 1; }
    int End() override;
    void Logic(float dt) override;
    void Render() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"LightningChain"; }

    const std::vector<Link>& GetLinks() const { return m_Links; }

    int m_iFrameColumns = 1;
    int m_iFrameRows = 4;
    float m_fFrameTime = 0.05f;
    int m_iBillRenderType = 3;
    // The look of the links: the texture's frames run down its height; the width in world units.
    std::wstring m_strTexture = L"GameData/Effect/texture/lightning.bmp";
    float m_fLinkWidth = 0.5f;

private:
    void ReleaseLinks();
    // The start and end of a link now; false when the link's points are gone.
    bool LinkPoints(const Link& link, D3D_Engine::_POINT3* start, D3D_Engine::_POINT3* end) const;

    std::vector<Link> m_Links;
};
