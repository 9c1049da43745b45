#pragma once
// "ScreenTex": full-screen pictures played one after another (or at random), each fading in,
// holding and fading out. Every frame the element fills the one screen-texture slot that all such
// elements share (the latest wins); effects::RenderScreenTexture draws the slot over the frame.
// Whether the element plays depends on the owner as for the camera shake. An element left without
// pictures (none in the file, none loadable) ends at its first update.
#include "effects/AlphaKeys.h"
#include "effects/EffectElement.h"

#include <vector>

namespace D3D_Engine {
struct SURFACE;
}

class CScreenTexElement;

struct TexProperty {
    TexProperty() = default;
    // The file keys; surface, track, time and flags start afresh.
    TexProperty(const TexProperty& other);
    TexProperty& operator=(const TexProperty&) = delete;
    ~TexProperty();

    std::wstring TexName;
    float PlayTime = 5.0f;
    float TimeFadein = 1.0f;
    float TimeHold = 2.0f;
    float TimeFadeout = 1.0f;
    float AlphaMin = 0.0f;
    float AlphaMax = 1.0f;
    bool IsLoop = false;
    bool IsForceStop = false;
    int RenderType = 1;

    D3D_Engine::SURFACE* pSurface = nullptr;
    CAlphaTrack Track;
    float fAlpha = 0.0f;
    float fTime = 0.0f;
    bool bEnding = false;
    bool bDone = false;
    CScreenTexElement* pOwner = nullptr;

    void Restart();
};

// What the shared slot holds for this frame.
struct ScreenTexDraw {
    D3D_Engine::SURFACE* surface = nullptr;
    int viewportWidth = 0, viewportHeight = 0;
    int textureWidth = 0, textureHeight = 0;
    float alpha = 0.0f;
    bool topmost = false;
    int renderType = 1;
};

class CScreenTexElement : public CEffectElement {
public:
    CScreenTexElement() = default;
    CScreenTexElement(const CScreenTexElement& other);
    ~CScreenTexElement() override;

    int LoadXml(const TiXmlElement* element) override;
    int SaveXml(TiXmlElement* element, int depth) const override;
    // Prepares the records; those without a name or a loadable picture are dropped.
    int Start(CEffectKeyFrame* keyFrame) override;
    int End() override;
    void Logic(float dt) override;
    void Render() override;
    void Begin() override;
    std::wstring TypeName() const override { return L"ScreenTex"; }

    const std::vector<TexProperty*>& GetRecords() const { return m_Records; }
    int GetCurrentIndex() const { return m_iCurrent; }
    bool IsStopping() const { return m_bStopping; }

    bool m_bIsLoop = false;
    bool m_bIsRandom = false;
    bool m_bIsForceStop = false;
    bool m_bIsTopmostScreen = false;
    int m_iAffectObjType = 0;
    float m_fAffectRadius = 5.0f;

private:
    // visit(name, field) for each of this kind's own attributes, in the order SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    friend struct effects::KindXml;

    void ClearRecords();
    int PickIndex(int count) const;

    std::vector<TexProperty*> m_Records;
    int m_iCurrent = 0;
};

namespace effects {

// The shared slot: null when empty.
const ScreenTexDraw* GetScreenTexSlot();
void SetScreenTexSlot(const ScreenTexDraw* draw);
// Draws the slot stretched over the viewport when its topmost flag matches `topmostPass` (the
// scene pass runs before the GUI, the topmost pass after it). Needs an open 2D pass. Render types:
// the blit's blend bits (1 alpha, 2 multiply, 4 screen), always scaled by the
// slot's alpha. 1 when drawn.
int RenderScreenTexture(bool topmostPass);
// The frame's overlay drawer (game/FrameOverlay.h): RenderScreenTexture, and before the GUI the
// effect packages' screen textures, in a 2D pass of its own when none is open.
void DrawScreenTextureOverlay(bool topmostPass);

}  // namespace effects
