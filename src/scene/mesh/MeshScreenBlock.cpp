/*
 * Drawing through a screen block is a bracket: BeginScreenBlock redirects render target 0 to the
 * scene buffer not in current use, the caller draws, and EndScreenBlock returns to the current
 * surface and blits the result. The TScreenBlock carries the buffer index, rectangle and colour
 * write mask between the two. The end call belongs after a begin that returned true.
 */
#include "scene/mesh/MeshScreenBlock.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"

#include <algorithm>

namespace D3D_Engine {

namespace {

// Unbinds (0) or binds (1) the extra targets of the full-screen effects.
void ExtraTargets(DWORD on) {
    SetRenderState(RS_DEPTHOUTPUT, on);
    SetRenderState(RS_GLOWOUTPUT, on);
}

}  // namespace

bool BeginScreenBlock(const RECT& rect, TScreenBlock* block) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    EFFECT3D& effect = g_Effect3D;
    // Flips the low bit: current buffer 0 gives 1, and 1 gives 0.
    const int other = (effect.iCurEffectSurfID & 1) ^ 1;
    if (!d || !block || !effect.lpEffectSurf[other] || !effect.lpEffectTex[other] || !effect.lpCurRenderSurf)
        return false;
    const LONG width = static_cast<LONG>(g_d3dpp.BackBufferWidth);
    const LONG height = static_cast<LONG>(g_d3dpp.BackBufferHeight);
    RECT r = {std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, width),
              std::min<LONG>(rect.bottom, height)};
    // Clamping can invert an off-screen rectangle: at width 1920, left 1950 and right 2000 become
    // 1950 and 1920, a width of -30, rejected here.
    if (r.right - r.left < 1 || r.bottom - r.top < 1)
        return false;
    block->iOther = other;
    block->rect = r;
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &block->dwColorWrite);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    ExtraTargets(0);
    d->SetRenderTarget(0, effect.lpEffectSurf[other]);
    const D3DRECT clear = {r.left, r.top, r.right, r.bottom};
    // Only colour is cleared, so depth stays as it was.
    d->Clear(1, &clear, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ExtraTargets(1);
    // One and zero store the mesh's colour and alpha unblended; the draw's own blend mode waits
    // for the blit.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    return true;
}

void EndScreenBlock(DWORD blend, const TScreenBlock& block) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    EFFECT3D& effect = g_Effect3D;
    // A block never filled still has index -1 and ends here.
    if (!d || block.iOther < 0)
        return;
    d->SetRenderState(D3DRS_COLORWRITEENABLE, block.dwColorWrite);
    ExtraTargets(0);
    d->SetRenderTarget(0, effect.lpCurRenderSurf);
    // The rectangle holds the mesh with premultiplied alpha over transparent black.
    const bool in3D = g_i3DDepth > 0;
    // The 2D blit needs its own bracket, so an open 3D one is closed first and reopened
    // afterwards.
    if (in3D)
        End3D();
    Begin2D();
    const RECT& r = block.rect;
    const int w = static_cast<int>(r.right - r.left), h = static_cast<int>(r.bottom - r.top);
    Blt(static_cast<int>(r.left), static_cast<int>(r.top), w, h, effect.lpEffectTex[block.iOther],
        static_cast<int>(g_d3dpp.BackBufferWidth), static_cast<int>(g_d3dpp.BackBufferHeight), ALPHA_PREMULTIPLIED,
        static_cast<int>(r.left), static_cast<int>(r.top), w, h, blend & 7, 1.0f);
    End2D();
    if (in3D)
        Begin3D();
    ExtraTargets(1);
}

}  // namespace D3D_Engine
