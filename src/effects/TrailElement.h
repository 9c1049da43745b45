#pragma once
// "Trail": a ribbon following two bones of the animated model the effect is bound to (the two
// ends of a blade or a barrel). It drives an engine strip, which samples the bones every update,
// extends its ribbons, lets old segments fall out and draws them in up to four layers. After
// Finish the ribbon stops growing and fades out; the key frame waits for IsTrailFaded.
#include "effects/EffectElement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {
class CStrip;
}  // namespace D3D_Engine

class CTrailElement : public CEffectElement {
public:
    struct Layer {
        int iTexFrame = 0;
        int iRenderType = 3;
        // Start and end colours of the two edges; the bytes, lowest first, are the strip's four
        // colour channels; -1 is all channels full.
        uint32_t dwColor0 = 0xFFFFFFFFu;
        uint32_t dwColor1 = 0xFFFFFFFFu;
        uint32_t dwEndColor0 = 0xFFFFFFFFu;
        uint32_t dwEndColor1 = 0xFFFFFFFFu;
    };
    static constexpr int kMaxLayers = 4;

    CTrailElement() = default;
    // Copies the keys and the layers; a negative Speed becomes 0; the strip is not copied.
    CTrailElement(const CTrailElement& other);
    ~CTrailElement() override;

    int LoadXml(const TiXmlElement* element) override;
    int SaveXml(TiXmlElement* element, int depth) const override;
    int Start(CEffectKeyFrame* keyFrame) override;
    int End() override;
    void Logic(float dt) override;
    void Render() override;
    void Finish() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"Trail"; }

    // True once Finish has run and the last ribbon has fallen out.
    bool IsTrailFaded() const;
    D3D_Engine::CStrip* GetStrip() const { return m_pStrip; }
    bool IsCurtailing() const { return m_bCurtailing; }

    std::wstring m_strTexture;
    float m_fMaxDistance = 6.0f;
    float m_fCurtailDelay = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fSamplePointFactor = 0.1f;
    std::string m_strBoneName0 = "e_b_p01";
    std::string m_strBoneName1 = "e_b_p02";
    float m_fOffset0 = 0.0f;
    float m_fOffset1 = 0.0f;
    bool m_bActConstruct = true;
    std::vector<Layer> m_Layers;

private:
    // Whether this update may extend the ribbon.
    bool CheckEndBones(bool ignoreFrames) const;
    void DestroyStrip();

    D3D_Engine::CStrip* m_pStrip = nullptr;
    bool m_bCurtailing = false;
    float m_fPrevFrame = 0.0f;
    float m_fCurFrame = 0.0f;
    std::string m_strBound0;
    std::string m_strBound1;
};
