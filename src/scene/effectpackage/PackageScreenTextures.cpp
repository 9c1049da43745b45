// The screen textures of effect packages, drawn over the frame. A screen texture resource stands at
// its world translation in screen pixels (the motion events place it there, in halves or wholes of
// the viewport), shows `displayed width x height` pixels scaled by its scale, cut from the source
// rectangle its start event gave, at the frame its counter has reached, blended by its settings'
// render flags, faded by its alpha (and its parents') and tinted by its colour.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderFlags.h"
#include "scene/effectpackage/EffectPackage.h"

namespace D3D_Engine {

namespace {

// Every package alive, in the order they were made. Packages may be made on loading threads; the
// drawing holds the lock, so a package cannot go away while it is drawn.
std::mutex g_packagesLock;
// Counts the overlay's draws; starts at 1 so a package never updated does not count as updated.
std::atomic<uint32_t> g_overlayRound{1};
std::vector<CEffectPackage*>& Packages() {
    static std::vector<CEffectPackage*> packages;
    return packages;
}

// The render-flag bits that mean something to a blit.
constexpr DWORD kBlitBits = RENDER_MULTIPLY | RENDER_SCREEN | RENDER_SRCMASK | RENDER_H_MIRROR | RENDER_V_MIRROR |
                            RENDER_GRADIENT | RENDER_DESMASK;

DWORD Colour(const float (&rgb)[3]) {
    DWORD c = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        const float v = std::min(std::max(rgb[i], 0.0f), 1.0f);
        c |= static_cast<DWORD>(std::lround(v * 255.0f)) << (16 - 8 * i);
    }
    return c;
}

int DrawTree(const PackageResource& r, float alpha) {
    const float a = alpha * r.fAlpha;
    int drawn = 0;
    if (r.iType == EFFECT_SCREENTEXTURE && r.pSurface && a > 0.0f && r.Command.iInt[2] && r.Command.iInt[3]) {
        const int width = static_cast<int>(std::lround(r.Command.iShown[0] * std::fabs(r.vScale.x)));
        const int height = static_cast<int>(std::lround(r.Command.iShown[1] * std::fabs(r.vScale.y)));
        // The turn about the screen's normal, from the rotation's quaternion.
        const float degrees = 2.0f * std::atan2(r.qRotation.z, r.qRotation.w) * 57.29578f;
        const float counter = std::isfinite(r.Command.fValue1) ? r.Command.fValue1 : 0.0f;
        const int frame = static_cast<int>(std::max(-2.0e9f, std::min(counter, 2.0e9f)));
        // An anchor below 16 is a code, not a point: 10 centres the picture both ways.
        const auto* centre = reinterpret_cast<const _POINT2_INT*>(uintptr_t{10});
        if (width > 0 && height > 0)
            drawn += Blt(static_cast<int>(std::lround(r.World._41)), static_cast<int>(std::lround(r.World._42)), width,
                         height, r.pSurface, r.Command.iInt[0], r.Command.iInt[1], r.Command.iInt[2], r.Command.iInt[3],
                         (static_cast<DWORD>(r.iRenderFlags) & kBlitBits) | RENDER_ALPHA | RENDER_LOOP,
                         std::min(a, 1.0f), centre, degrees, Colour(r.vColor), frame);
    }
    for (const auto& [id, child] : r.Children)
        drawn += DrawTree(*child, a);
    return drawn;
}

}  // namespace

uint32_t EffectPackageOverlayRound() {
    return g_overlayRound.load(std::memory_order_relaxed);
}

bool CEffectPackage::HasScreenTexture() const {
    return m_bScreenTexture != 0 && m_uUpdatedForOverlay == EffectPackageOverlayRound();
}

int CEffectPackage::RenderScreenTextures(float alpha) {
    if (!HasScreenTexture() || alpha <= 0.0f)
        return 0;
    int drawn = 0;
    // Top-level resources (target points hold no pictures but may carry children).
    for (const auto& [name, r] : m_Targets)
        if (!r->pParent || r->pParent == &m_Root)
            drawn += DrawTree(*r, alpha);
    for (const auto& [id, r] : m_Resources)
        if (r->iType != EFFECT_TARGET && (!r->pParent || r->pParent == &m_Root))
            drawn += DrawTree(*r, alpha);
    return drawn;
}

void RegisterScreenTexturePackage(CEffectPackage* package, bool add) {
    std::lock_guard<std::mutex> lock(g_packagesLock);
    std::vector<CEffectPackage*>& all = Packages();
    if (add)
        all.push_back(package);
    else
        all.erase(std::remove(all.begin(), all.end(), package), all.end());
}

bool EffectPackageScreenTexturesShowing() {
    std::lock_guard<std::mutex> lock(g_packagesLock);
    for (const CEffectPackage* package : Packages())
        if (package->HasScreenTexture())
            return true;
    return false;
}

int RenderEffectPackageScreenTextures() {
    std::lock_guard<std::mutex> lock(g_packagesLock);
    int drawn = 0;
    for (CEffectPackage* package : Packages())
        drawn += package->RenderScreenTextures(1.0f);
    g_overlayRound.fetch_add(1, std::memory_order_relaxed);
    return drawn;
}

}  // namespace D3D_Engine
