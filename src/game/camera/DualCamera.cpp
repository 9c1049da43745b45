// The camera manager's dual camera: two views on one screen. Each side is drawn into its own
// render target with its own view rectangle; the blit puts both on the screen, the seam between
// them shaped by the destination alpha that the mask pictures write.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/Render2D.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "foundation/text/StringConvert.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"

#include <algorithm>
#include <cstdio>
#include <string>

using D3D_Engine::_POINT3;
using NumberConversions::SaturateToInt32;
using NumberConversions::SaturateToUInt32;

namespace {

// Both sizes are zeroed before the checks, so a caller that ignores the result, as GetDCMaskData
// does, reads 0 by 0 for a picture that is not loaded. Only the first frame is measured.
bool SurfaceSize(const D3D_Engine::SURFACE* surface, int* width, int* height) {
    *width = *height = 0;
    if (!surface || !surface->lpTex || surface->lpTex->iFrameNum < 1 || !surface->lpTex->lpFrames ||
        !surface->lpTex->lpFrames[0])
        return false;
    *width = surface->lpTex->lpFrames[0]->iWidth;
    *height = surface->lpTex->lpFrames[0]->iHeight;
    return true;
}

// A null or empty path yields null without reaching the loader. The caller owns the surface
// returned and has to release it or store it in a member that is released later.
D3D_Engine::SURFACE* LoadSurface(const char* path) {
    if (!path || !*path)
        return nullptr;
    std::wstring wide;
    Utf8ToWideString(path, wide);
    return D3D_Engine::CreateSurfaceFromFile(wide.c_str());
}

// Viewport fields are unsigned, so each length and position of the split passes through this
// conversion on its way into a view rectangle.
DWORD NonNegative(float value) {
    return SaturateToUInt32(value);
}

// The two sides along the split axis, computed once for both layouts: side 1 from 0 with length
// len1, side 2 from pos2 with length len2.
struct SplitViews {
    // The sides may overlap: pos2 can lie before len1, and the shared stretch is the band in which
    // the blit blends side 2 over side 1.
    float len1 = 0.0f, pos2 = 0.0f, len2 = 0.0f;
    // Shifts applied when the pictures are blitted, not when they are rendered: side 1 moves back
    // by offset1, side 2 moves forward by offset2. They stay 0 when both sides share one target.
    int offset1 = 0, offset2 = 0;
    float fov1 = 0.0f, fov2 = 0.0f;
    float ratio = 2.0f;
};

// Three cases of x: above 1.5 is the resting split, 0 to 1 lets side 1 take over the screen, and 0
// down to -1 lets side 2 do so. Values between 1 and 1.5 count as 1. With upper 280, band 40 and
// lower 280 on a length of 600, the resting split gives side 1 the range 0 to 320 and side 2 the
// range 280 to 600.
SplitViews ComputeSplit(float x, float upper, float band, float lower, bool oneTarget, bool fading, float fade,
                        float fovFull, float fovSide1, float fovSide2) {
    SplitViews v;
    v.fov1 = fovSide1;
    v.fov2 = fovSide2;
    if (x > 1.5f) {
        v.ratio = x;
        v.len1 = upper + band;
        v.pos2 = upper;
        v.len2 = band + lower;
        // With one target the fade has to shrink the rectangles themselves, since there is no
        // separate picture to move. At fade 0.5 in the 600 example, side 1 keeps 0 to 160 and side
        // 2 keeps 440 to 600. With two targets DualCameraBltSides shifts the pictures instead. The
        // other two cases do not read the fade.
        if (oneTarget && fading) {
            v.len1 = std::max(0.0f, (upper + band) * (1.0f - fade));
            v.pos2 = fade * (band + lower) + upper;
            v.len2 = std::max(0.0f, (band + lower) * (1.0f - fade));
        }
    } else if (x >= 0.0f) {
        x = std::min(x, 1.0f);
        v.ratio = x;
        // Without a mask layout the band and the lower part are 0: the first side takes it all.
        const float threshold = band + lower > 0.0f ? lower / (band + lower) : 0.0f;
        // The threshold is the ratio at which side 1 fills the whole length: 280 / 320 = 0.875 in
        // the example. At x = 0.4375, l is 0.5 and len1 is 460. Past the threshold l stays 1 while
        // side 2 slides out. A threshold of 0 never reaches the division, because x is not below 0
        // here.
        const float l = x < threshold ? x / threshold : 1.0f;
        v.len1 = lower * l + band + upper;
        v.pos2 = upper;
        v.len2 = band + lower;
        if (oneTarget) {
            // Sharing the target, side 2 is cut down towards the far edge. At x = 0.4375 it starts
            // at 420 and is 180 long, so it still ends at 600.
            v.pos2 = x * (band + lower) + upper;
            v.len2 = std::max(0.0f, (band + lower) * (1.0f - x));
        } else {
            // With its own target side 2 keeps its full size and only its place on the screen
            // moves. At x = 0.4375 the shift is 140, so it begins at 420 and overlaps side 1,
            // which ends at 460, by the same 40 as at rest.
            v.offset2 = SaturateToInt32(x * (band + lower));
        }
        // The field of view follows l rather than x, so it reaches the full-screen value exactly
        // when the rectangle reaches full length.
        v.fov1 = l * fovFull + (1.0f - l) * fovSide1;
    } else {
        x = std::max(x, -1.0f);
        v.ratio = x;
        const float g = -x;
        // Mirror of the case above, with side 2 growing towards the start. At x = -0.4375, g /
        // threshold is 0.5, so side 2 starts at 140 with length 460, and side 1 shifted back by
        // 140 ends at 180, which keeps the overlap of 40.
        const float threshold = upper + band > 0.0f ? upper / (upper + band) : 0.0f;
        const float l = g < threshold ? g / threshold : 1.0f;
        v.len1 = upper + band;
        if (oneTarget)
            v.len1 = std::max(0.0f, (1.0f - g) * (upper + band));
        else
            v.offset1 = SaturateToInt32(g * (upper + band));
        v.pos2 = std::max(0.0f, upper * (1.0f - l));
        v.len2 = band + upper * l + lower;
        v.fov2 = (1.0f - l) * fovSide2 + l * fovFull;
    }
    return v;
}

}  // namespace

// Can be called again: each old target is let go before its replacement is created. The sizes come
// from m_iWidth and m_iHeight, so these must be set beforehand for the targets to exist.
void CCameraManager::InitDualCamera(const char* backTexture, float fovFull, float fovSide1, float fovSide2) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    for (int i = 0; i < 2; ++i) {
        LetGoDualTarget(m_pDualRT[i]);
        // One level: the screen-sized targets need not be powers of two, and such textures have no
        // mipmaps on GLES2.
        if (!device || m_iWidth <= 0 || m_iHeight <= 0 ||
            FAILED(device->CreateTexture(static_cast<UINT>(m_iWidth), static_cast<UINT>(m_iHeight), 1,
                                         D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_pDualRT[i],
                                         nullptr))) {
            // A null entry marks the failed target. ChangeDualCameraRenderTarget then leaves the
            // current render target in place, and the blit skips that side's picture.
            m_pDualRT[i] = nullptr;
            std::printf("Dual Camera Render Target %d Failed\n", i + 1);
        }
    }
    // Without a path the seam picture already held stays. With one, the old picture goes before
    // the new one is loaded, so a failed load leaves no seam picture and the blit omits it.
    if (backTexture && *backTexture) {
        D3D_Engine::ReleaseSurface(m_pBackTexture);
        m_pBackTexture = LoadSurface(backTexture);
    }
    m_fFovFull = fovFull;
    m_fFovSide1 = fovSide1;
    m_fFovSide2 = fovSide2;
}

void CCameraManager::SetDualCameraBackColor(int red, int green, int third) {
    // Arguments outside these conditions leave the earlier colour in place. Accepted ones are
    // packed as opaque ARGB: red 16 and green 32 give 0xFF102000.
    if (red >= 0 && red < 256 && green >= 0 && green < 256 && third == 0)
        m_dwBackColor = 0xFF000000u | static_cast<DWORD>(red) << 16 | static_cast<DWORD>(green) << 8;
}

// Replaces the masks as a pair or not at all: both new pictures must load and the first must have
// a size before the old ones are released. The size reported is the first mask's, and the layout
// for both is derived from it.
bool CCameraManager::KeepDualMasks(const char* mask1, const char* mask2, int* width, int* height) {
    D3D_Engine::SURFACE* first = LoadSurface(mask1);
    D3D_Engine::SURFACE* second = LoadSurface(mask2);
    if (!first || !second || !SurfaceSize(first, width, height) || *width <= 0 || *height <= 0) {
        D3D_Engine::ReleaseSurface(first);
        D3D_Engine::ReleaseSurface(second);
        return false;
    }
    // From here the manager owns the new pair, so the old surfaces are released before their slots
    // are overwritten.
    for (D3D_Engine::SURFACE*& mask : m_pMaskTexture)
        D3D_Engine::ReleaseSurface(mask);
    m_pMaskTexture[0] = first;
    m_pMaskTexture[1] = second;
    return true;
}

// Centres the band on the split axis and places the mask strip so that the band begins `length`
// into it. For along 600, band 40 and length 30, upper and lower are 280 and the strip starts at
// 250.
void CCameraManager::SetDualMaskLayout(float along, float band, float length, float maskLength) {
    const float upper = along * 0.5f - band * 0.5f;
    m_iUpperPart = SaturateToInt32(upper);
    m_iMaskBand = SaturateToInt32(band);
    m_iLowerPart = SaturateToInt32(along - band - upper);
    m_iMaskPos = SaturateToInt32(upper - length);
    m_iMaskLength = SaturateToInt32(maskLength);
    // The strip's start at the two extremes of the view ratio. At -1 the band begins at -40, just
    // before the screen, so the strip starts at -70; at +1 the band begins at 600 and the strip at
    // 570. DualCameraBltSides interpolates between these and m_iMaskPos.
    m_iMaskPosAtMinus1 = SaturateToInt32(-band - length);
    m_iMaskPosAtPlus1 = SaturateToInt32(along - length);
}

void CCameraManager::LoadDualCameraMask(const char* mask1, const char* mask2, int band, int length) {
    int w = 0, h = 0;
    if (!KeepDualMasks(mask1, mask2, &w, &h))
        return;
    // Top and bottom: mask pictures are drawn at a quarter of their width's scale.
    const float s = static_cast<float>(m_iWidth) / static_cast<float>(w);
    // For a screen 800 wide and a mask 400 wide, s is 2, so a band of 80 picture units becomes 80
    // * 0.25 * 2 = 40 pixels.
    SetDualMaskLayout(static_cast<float>(m_iHeight), static_cast<float>(band) * 0.25f * s,
                      static_cast<float>(length) * 0.25f * s, static_cast<float>(h) * 0.25f * s);
}

void CCameraManager::LoadDualCameraMask_lr(const char* mask1, const char* mask2, int band, int length) {
    int w = 0, h = 0;
    if (!KeepDualMasks(mask1, mask2, &w, &h))
        return;
    // Side by side, the mask spans the screen's height, so the scale comes from the heights and no
    // quarter is applied: a mask 300 high on a screen 600 high doubles the band, the length and
    // its own width.
    const float s = static_cast<float>(m_iHeight) / static_cast<float>(h);
    SetDualMaskLayout(static_cast<float>(m_iWidth), static_cast<float>(band) * s, static_cast<float>(length) * s,
                      static_cast<float>(w) * s);
}

void CCameraManager::OpenDualCamera(bool open, const _POINT3* body, const _POINT3* target, bool opposite) {
    // The state changes only while the game camera is current. A repeated call with the same
    // `open` is ignored altogether, so it cannot be used to change the side or the positions.
    if (open == m_bDualCamera || m_iCurCameraID != GAME_CAMERA)
        return;
    m_bDualCamera = open;
    m_bOppositeSide = opposite;
    if (open) {
        // The special camera is placed only when both points are given; otherwise it keeps the
        // position and target it had.
        if (body && target && m_pGayCamera) {
            m_pGayCamera->SetCameraPosition(*body);
            m_pGayCamera->SetCameraTargetPos(*target);
        }
    } else if (m_pCurCamera) {
        // Closing gives the current camera the whole screen again. The -1 stands where
        // UpdateDualViews would pass a field of view, and is the same value
        // CGameCamera::Initialize sends.
        m_pCurCamera->Initialize1(this, m_iWidth, m_iHeight, -1.0f);
    }
}

void CCameraManager::ApplyDualViews(float fov1, float fov2) {
    const D3DVIEWPORT9& a = m_DualView[0];
    const D3DVIEWPORT9& b = m_DualView[1];
    // The current camera draws side 1 and the special camera side 2, exchanged when opposite.
    CCamera* first = m_bOppositeSide ? m_pGayCamera : m_pCurCamera;
    // Each camera must be initialised with the size and field of view of the rectangle it draws
    // into, so this choice has to agree with the one in ChangeDualCameraRenderTarget.
    CCamera* second = m_bOppositeSide ? m_pCurCamera : m_pGayCamera;
    const int w1 = static_cast<int>(a.Width), h1 = static_cast<int>(a.Height);
    const int w2 = static_cast<int>(b.Width), h2 = static_cast<int>(b.Height);
    if (m_pCurCamera) {
        if (first == m_pCurCamera)
            m_pCurCamera->Initialize1(this, w1, h1, fov1);
        else
            m_pCurCamera->Initialize1(this, w2, h2, fov2);
    }
    // If both pointers name one camera it is initialised once, as the current camera; a second
    // call would overwrite its size with the other rectangle's.
    if (m_pGayCamera && m_pGayCamera != m_pCurCamera) {
        if (second == m_pGayCamera)
            m_pGayCamera->Initialize2(this, w2, h2, fov2);
        else
            m_pGayCamera->Initialize2(this, w1, h1, fov1);
    }
}

// Single path for both layouts. The ratio, the offsets and both rectangles are stored before
// ApplyDualViews, which reads the rectangles from m_DualView to size the cameras.
void CCameraManager::UpdateDualViews(float ratio, bool leftRight) {
    const SplitViews v = ComputeSplit(ratio, static_cast<float>(m_iUpperPart), static_cast<float>(m_iMaskBand),
                                      static_cast<float>(m_iLowerPart), m_bOneRenderTarget, FadeRunning(), m_fFadeValue,
                                      m_fFovFull, m_fFovSide1, m_fFovSide2);
    // This is the ratio after limiting, so the blit can interpolate with it directly: a request of
    // 1.2 is stored as 1.
    m_fViewRatio = v.ratio;
    m_iBltOffset[0] = v.offset1;
    m_iBltOffset[1] = v.offset2;
    const DWORD across = NonNegative(static_cast<float>(leftRight ? m_iHeight : m_iWidth));
    if (leftRight) {
        // The members are X, Y, width, height and the depth range 0 to 1. Only the pair along the
        // split axis differs between the sides; both span the other axis fully.
        m_DualView[0] = {0, 0, NonNegative(v.len1), across, 0.0f, 1.0f};
        m_DualView[1] = {NonNegative(v.pos2), 0, NonNegative(v.len2), across, 0.0f, 1.0f};
    } else {
        m_DualView[0] = {0, 0, across, NonNegative(v.len1), 0.0f, 1.0f};
        m_DualView[1] = {0, NonNegative(v.pos2), across, NonNegative(v.len2), 0.0f, 1.0f};
    }
    ApplyDualViews(v.fov1, v.fov2);
}

void CCameraManager::UpdateDualCameraViewRatio(float ratio) {
    UpdateDualViews(ratio, false);
}

void CCameraManager::UpdateDualCameraViewRatio_lr(float ratio) {
    UpdateDualViews(ratio, true);
}

// Kinds 1 and 2 select a camera's side, and other values go back to the screen. The call has no
// effect while the dual camera is closed, so the return to the screen has to be made before
// closing.
void CCameraManager::ChangeDualCameraRenderTarget(int kind) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!m_bDualCamera || !device)
        return;
    const bool toTarget = kind == 1 || kind == 2;
    // Must be read before m_iRenderTargetKind is overwritten, since it tells whether the previous
    // target was the screen.
    const bool fromScreen = m_iRenderTargetKind != 1 && m_iRenderTargetKind != 2;
    m_iRenderTargetKind = kind;
    if (!toTarget) {
        if (!m_bOneRenderTarget)
            D3D_Engine::SetRenderTarget(nullptr);
        // Set after the render target, because Direct3D 9 resets the viewport whenever a render
        // target is set.
        device->SetViewport(&m_SavedViewport);
        return;
    }
    // The screen's viewport and clear colour are taken when leaving the screen, so that switching
    // from one side straight to the other still restores the screen's.
    if (fromScreen) {
        device->GetViewport(&m_SavedViewport);
        m_dwSavedBackgroundColor = D3D_Engine::GetBackgroundColor();
    }
    // Kind 1 means the current camera and kind 2 the special one, matching ApplyDualViews.
    // Normally they map to sides 0 and 1; with the opposite side set, kind 1 gives side 1 and kind
    // 2 side 0.
    const int side = (kind == 1) != m_bOppositeSide ? 0 : 1;
    if (!m_bOneRenderTarget && m_pDualRT[side]) {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(m_pDualRT[side]->GetSurfaceLevel(0, &surface)) && surface) {
            D3D_Engine::SetRenderTarget(surface);
            // GetSurfaceLevel added a reference for this function, which is given back here; the
            // texture in m_pDualRT keeps its own.
            surface->Release();
            // Clear reaches only inside the current viewport, so it comes before the side's
            // rectangle is set. The saved screen colour is used so that both sides get the same
            // background.
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, m_dwSavedBackgroundColor, 1.0f, 0);
        }
    }
    device->SetViewport(&m_DualView[side]);
}

void CCameraManager::DualCameraBlt() {
    if (m_bDualCamera)
        DualCameraBltSides(false);
}

void CCameraManager::DualCameraBlt_lr() {
    if (m_bDualCamera)
        DualCameraBltSides(true);
}

// The order of drawing matters: side 1 first, then mask 1 into the alpha, then side 2's band
// blended over side 1 through that alpha, then the rest of side 2, and last the seam picture on
// top.
void CCameraManager::DualCameraBltSides(bool lr) {
    const int W = m_iWidth, H = m_iHeight;
    const float U = static_cast<float>(m_iUpperPart), B = static_cast<float>(m_iMaskBand),
                L = static_cast<float>(m_iLowerPart);
    const bool fading = FadeRunning();
    const float fade = m_fFadeValue;

    // 1. Where the seam lies and how much of side 2 is blended through it.
    int c = m_iMaskPos;
    int a = m_iMaskBand;
    const float r = m_fViewRatio;
    if (!(r > 1.5f)) {
        if (r >= 0.0f) {
            // The strip travels with the seam. With the strip at 250 at rest and 570 at +1, a
            // ratio of 0.4375 puts it at 390, which is 30 before side 2's shifted start at 420.
            c = SaturateToInt32(r * static_cast<float>(m_iMaskPosAtPlus1) + (1.0f - r) * static_cast<float>(c));
            if (B + L > 0.0f && r >= L / (B + L))
                a = SaturateToInt32((B + L) * (1.0f - r));
        } else {
            const float g = -r;
            c = SaturateToInt32(g * static_cast<float>(m_iMaskPosAtMinus1) + (1.0f - g) * static_cast<float>(c));
            if (U + B > 0.0f && g >= U / (U + B))
                a = SaturateToInt32((1.0f - g) * (U + B));
        }
    }

    // 2D drawing is begun only when no caller has done so, and the flag makes sure that End2D
    // below is called just for a Begin2D made here.
    const bool open2D = D3D_Engine::g_i2DDepth == 0;
    if (open2D)
        D3D_Engine::Begin2D();

    // Rectangles are (along, across) pairs turned into (x, y, w, h) by the layout.
    auto place = [lr](int along, int alongLength, int acrossLength, int* x, int* y, int* w, int* h) {
        if (lr) {
            *x = along, *y = 0, *w = alongLength, *h = acrossLength;
        } else {
            *x = 0, *y = along, *w = acrossLength, *h = alongLength;
        }
    };
    const int across = lr ? H : W;

    auto drawMask = [&](D3D_Engine::SURFACE* mask, int along) {
        int mw = 0, mh = 0;
        if (!SurfaceSize(mask, &mw, &mh))
            return;
        // The whole mask is stretched over the strip, m_iMaskLength along the split axis and the
        // full screen across it.
        int x, y, w, h;
        place(along, m_iMaskLength, across, &x, &y, &w, &h);
        // Only the mask's alpha is written, replacing the screen's: it shapes the seam.
        D3D_Engine::Blt(x, y, w, h, mask, 0, 0, mw, mh, D3D_Engine::RENDER_SRCMASK);
    };
    // A side's picture copied to the screen is a texel copy where the device makes one (targets
    // of one format, the screen's picture a texture): the blit would give the same colours through a
    // textured quad. The copy brings the side's alpha along, where the blit writes colours only;
    // the screen's alpha is read only by the seam's blend, inside the mask's strip, which the mask
    // writes after the copies. So the copy is taken only when that strip covers the seam (and no
    // fade or blit offset moves either).
    IDirect3DSurface9* screen = nullptr;
    D3DSURFACE_DESC screenDesc = {};
    if (IDirect3DDevice9* device = g_lpD3DDevice) {
        // GetRenderTarget adds a reference that is held until the end of the function. A screen
        // surface that cannot serve for the copy is released at once and left null, which sends
        // every picture through the blit.
        if (device->GetRenderTarget(0, &screen) != D3D_OK || !screen || screen->GetDesc(&screenDesc) != D3D_OK ||
            !screen->GetContainerTexture()) {
            if (screen)
                screen->Release();
            screen = nullptr;
        }
    }
    const int seam = static_cast<int>(lr ? m_DualView[1].X : m_DualView[1].Y);
    // For a strip from 250 to 350 and a seam of 40 starting at 280, the seam ends at 320 and is
    // covered. With no blended part left, the alpha does not matter.
    const bool seamInStrip = !fading && m_iBltOffset[0] == 0 && m_iBltOffset[1] == 0 &&
                             (a <= 0 || (c <= seam && seam + a <= c + m_iMaskLength));
    auto copyTarget = [&](IDirect3DTexture9* target, int sx, int sy, int sw, int sh, int dx, int dy) {
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface9* surface = nullptr;
        // Format and size have to match the screen's for a plain texel copy. A false result is no
        // failure for the picture: drawTarget then uses the blit.
        if (!screen || !seamInStrip || target->GetLevelDesc(0, &desc) != D3D_OK || desc.Format != screenDesc.Format ||
            desc.Width != screenDesc.Width || desc.Height != screenDesc.Height ||
            target->GetSurfaceLevel(0, &surface) != D3D_OK || !surface)
            return false;
        const RECT from = {sx, sy, sx + sw, sy + sh}, to = {dx, dy, dx + sw, dy + sh};
        // StretchRect does not clip, so a rectangle that leaves either picture is left to the
        // blit.
        const bool inside = from.left >= 0 && from.top >= 0 && from.right <= W && from.bottom <= H && to.left >= 0 &&
                            to.top >= 0 && to.right <= W && to.bottom <= H;
        const bool copied = inside && g_lpD3DDevice->StretchRect(surface, &from, screen, &to, D3DTEXF_POINT) == D3D_OK;
        surface->Release();
        return copied;
    };
    auto drawTarget = [&](IDirect3DTexture9* target, int sx, int sy, int sw, int sh, int dx, int dy, bool blend) {
        if (!target || sw <= 0 || sh <= 0)
            return;
        // A blended part cannot be copied, because it has to be weighted by the alpha that the
        // mask has just written.
        if (!blend && copyTarget(target, sx, sy, sw, sh, dx, dy))
            return;
        D3D_Engine::Blt(dx, dy, sw, sh, target, W, H, 0, sx, sy, sw, sh,
                        blend ? static_cast<DWORD>(D3D_Engine::RENDER_DESMASK) : 0u);
    };

    if (m_bOneRenderTarget) {
        // 2. One target: both sides were drawn into the screen; the fade closes them with the back colour.
        if (fading) {
            // The bar grows from the middle outwards: on a length of 600, fade 0.5 fills 150 to
            // 450, which covers the gap between the shrunken sides at 160 and 440.
            if (lr)
                D3D_Engine::g_2DRendering.FillRect(SaturateToInt32((1.0f - fade) * W / 2.0f), 0,
                                                   SaturateToInt32(fade * W), H, m_dwBackColor,
                                                   D3D_Engine::FILLRECT_OPAQUE, 1.0f);
            else
                D3D_Engine::g_2DRendering.FillRect(0, SaturateToInt32((1.0f - fade) * H / 2.0f), W,
                                                   SaturateToInt32(fade * H), m_dwBackColor,
                                                   D3D_Engine::FILLRECT_OPAQUE, 1.0f);
        }
    } else {
        const D3DVIEWPORT9& v1 = m_DualView[0];
        const D3DVIEWPORT9& v2 = m_DualView[1];
        // Taken as signed numbers, because the fade and offsets below can move a picture to a
        // negative position.
        const int x1 = static_cast<int>(v1.X), y1 = static_cast<int>(v1.Y), w1 = static_cast<int>(v1.Width),
                  h1 = static_cast<int>(v1.Height);
        const int x2 = static_cast<int>(v2.X), y2 = static_cast<int>(v2.Y), w2 = static_cast<int>(v2.Width),
                  h2 = static_cast<int>(v2.Height);
        const int len1 = lr ? w1 : h1;
        const int len2 = lr ? w2 : h2;
        // 3. Side 1, pushed away from the seam while the fade runs.
        if (len1 != 0) {
            int f1 = 0;
            if (fading) {
                // Mask 2 moves back by the same distance as the picture and is written first, as
                // the fading side is blended through its alpha. With length 320 and fade 0.5 both
                // move by 160. Without a fade side 1 is drawn opaque and needs no mask.
                f1 = SaturateToInt32(fade * static_cast<float>(len1));
                drawMask(m_pMaskTexture[1], c - f1);
            }
            if (lr)
                drawTarget(m_pDualRT[0], x1, y1, w1, h1, x1 - f1 - m_iBltOffset[0], y1, fading);
            else
                drawTarget(m_pDualRT[0], x1, y1, w1, h1, x1, y1 - f1 - m_iBltOffset[0], fading);
        }
        // 4. Side 2: its part in the seam blended through mask 1, the rest copied.
        const int f2 = fading && len2 != 0 ? SaturateToInt32(fade * static_cast<float>(len2)) : 0;
        // The mask and the band shift together by f2. Side 1 must already be on the screen, since
        // it is what shows through where the blend lets side 2 fade out.
        if (a > 0) {
            drawMask(m_pMaskTexture[0], c + f2);
            if (lr)
                drawTarget(m_pDualRT[1], x2, y2, a, H, x2 + f2 + m_iBltOffset[1], y2, true);
            else
                drawTarget(m_pDualRT[1], x2, y2, W, a, x2, y2 + f2 + m_iBltOffset[1], true);
        }
        // Starts `a` past the seam in both source and destination, so the two pieces join without
        // a gap: at rest 280 to 320 is blended and 320 to 600 is drawn opaque.
        if (len2 - a > 0) {
            if (lr)
                drawTarget(m_pDualRT[1], x2 + a, 0, len2 - a, H, x2 + a + f2 + m_iBltOffset[1], 0, false);
            else
                drawTarget(m_pDualRT[1], 0, y2 + a, W, len2 - a, 0, y2 + a + f2 + m_iBltOffset[1], false);
        }
        // 5. The seam picture over the strip.
        int bw = 0, bh = 0;
        // Left out during a fade, when the two sides part and there is no single seam to cover. It
        // uses the same strip as the mask.
        if (!fading && SurfaceSize(m_pBackTexture, &bw, &bh)) {
            int x, y, w, h;
            place(c, m_iMaskLength, across, &x, &y, &w, &h);
            D3D_Engine::Blt(x, y, w, h, m_pBackTexture, 0, 0, bw, bh, 0);
        }
    }

    if (screen)
        screen->Release();
    if (open2D)
        D3D_Engine::End2D();
}

// Makes the special camera the current one and the other way round. Flipping m_bOppositeSide along
// with the cameras keeps each camera object on the side it was drawing. An empty pair is returned
// when the dual camera is closed or no game camera is registered.
CCameraManager::CameraPair CCameraManager::SwapDualCameraSide() {
    CameraPair pair;
    auto it = m_Cameras.find(GAME_CAMERA);
    if (!m_bDualCamera || it == m_Cameras.end())
        return pair;
    m_bOppositeSide = !m_bOppositeSide;
    CCamera* previous = it->second;
    it->second = m_pGayCamera;
    m_pGayCamera = previous;
    // m_pCurCamera duplicates the map's entry and has to follow it, but only while the game camera
    // is the one in use.
    if (m_iCurCameraID == GAME_CAMERA)
        m_pCurCamera = it->second;
    // The camera data is exchanged by content, A with B and C with D, so a pointer to one of these
    // members stays valid and then sees the other camera's values.
    D3D_Engine::TCamera held;
    CopyCamera(&held, &m_CameraA);
    CopyCamera(&m_CameraA, &m_CameraB);
    CopyCamera(&m_CameraB, &held);
    CopyCamera(&held, &m_CameraC);
    CopyCamera(&m_CameraC, &m_CameraD);
    CopyCamera(&m_CameraD, &held);
    // Called after all exchanges, so that handlers of the swap find the new current camera and its
    // data.
    if (m_pCurCamera)
        m_pCurCamera->OnSwapDualCameraSide();
    pair.pCurCamera = m_pCurCamera;
    CopyCamera(&pair.camera, &m_CameraA);
    return pair;
}

// Here `side` means the screen side, not the camera: false is side 1, true is side 2. `out` is
// untouched when the projection fails, but may be written when the result is false because the
// point lies off the screen.
bool CCameraManager::DualCamWorldToScreen(_POINT3 point, D3D_Engine::_POINT2_INT* out, bool side) {
    if (!out)
        return false;
    const bool targetSelected = m_iRenderTargetKind == 1 || m_iRenderTargetKind == 2;
    D3D_Engine::TCamera* saved = D3D_Engine::GetViewportCamera();
    // While a side's target is selected, the viewport camera already set is used. Otherwise the
    // camera of the requested side is set for the projection and the former one restored before
    // the result is examined.
    const bool swap = m_bDualCamera && !targetSelected;
    if (swap)
        D3D_Engine::SetViewport(side != m_bOppositeSide ? &m_CameraB : &m_CameraA);
    D3D_Engine::_POINT2 n;
    const bool ok = D3D_Engine::WorldToScreen(&point, &n);
    if (swap)
        D3D_Engine::SetViewport(saved);
    if (!ok)
        return false;
    const int W = m_iWidth, H = m_iHeight;
    if (!m_bDualCamera) {
        // Maps -1..1 to the screen with y pointing up: on 800 by 600, (0.5, 0.5) becomes (600,
        // 150).
        out->x = D3D_Engine::Add32(W / 2, SaturateToInt32(n.x * static_cast<float>(W) / 2.0f));
        out->y = D3D_Engine::Sub32(H / 2, SaturateToInt32(n.y * static_cast<float>(H) / 2.0f));
        return true;
    }
    const D3DVIEWPORT9& v = m_DualView[side ? 1 : 0];
    // The same shift the blit applies to this side's picture, so the point lands where the picture
    // is actually shown.
    const int o = side ? m_iBltOffset[1] : -m_iBltOffset[0];
    const int x0 = static_cast<int>(v.X), y0 = static_cast<int>(v.Y), w = static_cast<int>(v.Width),
              h = static_cast<int>(v.Height);
    if (!m_bLeftRight) {
        // In a shared target a side squeezed below a fifth of the screen reports no points; on a
        // height of 600 that is anything under 120.
        if (m_bOneRenderTarget && static_cast<float>(h) < 0.2f * static_cast<float>(H))
            return false;
        out->x = D3D_Engine::Add32(x0 + w / 2, SaturateToInt32(n.x * static_cast<float>(w) / 2.0f));
        out->y = D3D_Engine::Sub32(o + y0 + h / 2, SaturateToInt32(n.y * static_cast<float>(h) / 2.0f));
        // Only the split axis is checked, with both screen edges counted as inside.
        return out->y >= 0 && out->y <= H;
    }
    if (m_bOneRenderTarget && static_cast<float>(w) < 0.2f * static_cast<float>(W))
        return false;
    out->x = D3D_Engine::Add32(o + x0 + w / 2, SaturateToInt32(n.x * static_cast<float>(w) / 2.0f));
    out->y = D3D_Engine::Sub32(y0 + h / 2, SaturateToInt32(n.y * static_cast<float>(h) / 2.0f));
    return out->x >= 0 && out->x <= W;
}

// Fields 1 to 4 are x, y, width and height, the same numbering as in SetDCViewData; other numbers
// read as 0.
unsigned CCameraManager::GetDCViewData(bool second, int field) const {
    const D3DVIEWPORT9& v = m_DualView[second ? 1 : 0];
    switch (field) {
    case 1:
        return v.X;
    case 2:
        return v.Y;
    case 3:
        return v.Width;
    case 4:
        return v.Height;
    default:
        return 0;
    }
}

// Writes the rectangle directly, without re-initialising the cameras; the next UpdateDualViews
// overwrites it.
void CCameraManager::SetDCViewData(bool second, int field, int value, bool clampAtZero) {
    if (clampAtZero && value < 0)
        value = 0;
    D3DVIEWPORT9& v = m_DualView[second ? 1 : 0];
    // Without clamping, a negative value is stored as its unsigned pattern, and the blit's cast
    // back to int gives the negative position again.
    const DWORD d = static_cast<DWORD>(value);
    switch (field) {
    case 1:
        v.X = d;
        break;
    case 2:
        v.Y = d;
        break;
    case 3:
        v.Width = d;
        break;
    case 4:
        v.Height = d;
        break;
    default:
        break;
    }
}

// Fields 3 and 4 give the seam picture's width and height, 0 when none is loaded. Other fields
// answer whether it is loaded, as 1 or 0.
int CCameraManager::GetDCLineData(int field) const {
    int w = 0, h = 0;
    const bool loaded = SurfaceSize(m_pBackTexture, &w, &h);
    if (field == 3)
        return w;
    if (field == 4)
        return h;
    return loaded ? 1 : 0;
}

int CCameraManager::GetDCMaskData(int field, bool second) const {
    int w = 0, h = 0;
    SurfaceSize(m_pMaskTexture[second ? 1 : 0], &w, &h);
    if (field == 3)
        return w;
    if (field == 4)
        return h;
    return 0;
}

// Takes the pointer by reference and nulls it, so a repeated call does nothing.
void CCameraManager::LetGoDualTarget(IDirect3DTexture9*& target) {
    if (!target)
        return;
    // GetDCRT lent it to the scripts: their values of it go dead with the manager's reference.
    ScriptValues::Gone(target);
    target->Release();
    target = nullptr;
}

bool CCameraManager::HoldsSurface(const D3D_Engine::SURFACE* surface) const {
    // The null test comes first because an empty slot would otherwise match a null argument.
    return surface && (surface == m_pBackTexture || surface == m_pMaskTexture[0] || surface == m_pMaskTexture[1]);
}

// The surface stays the manager's: the caller must not release it, and a later load of masks or
// seam picture releases it.
D3D_Engine::SURFACE* CCameraManager::GetDCTex(int which) const {
    switch (which) {
    case 1:
        return m_pMaskTexture[0];
    case 2:
        return m_pMaskTexture[1];
    case 3:
        return m_pBackTexture;
    default:
        return nullptr;
    }
}
