/*
 * Draws solid rectangles by stretching a small white texture through the shared sprite, so the
 * colour comes from the sprite's tint alone. Create has to succeed before FillRect can draw, and a
 * sprite batch must be open. FillRect sets the blend states on the device itself, which ties them
 * to the moment the batch is flushed.
 */
#include "engine/draw/Render2D.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/image/Texture.h"

namespace D3D_Engine {

CRender2D g_2DRendering;

bool CRender2D::Create() {
    if (!m_lpTexture)
        m_lpTexture = CreateTexture(1, 1, 1.0f, 1.0f, 1.0f, 1.0f, 1);
    return m_lpTexture != nullptr;
}

void CRender2D::Release() {
    ReleaseTexture(m_lpTexture);
    m_lpTexture = nullptr;
}

int CRender2D::FillRect(int x, int y, int width, int height, DWORD argb, DWORD mode, float alphaFactor,
                        const D3DXMATRIX* matrix) {
    const TEXTUREFRAME* frame =
        m_lpTexture && m_lpTexture->iFrameNum > 0 && m_lpTexture->lpFrames ? m_lpTexture->lpFrames[0] : nullptr;
    if (!frame || !frame->lpTexture || frame->iWidth <= 0 || frame->iHeight <= 0)
        return 0;
    if (!g_lpSprite || !g_lpD3DDevice)
        return 1;
    IDirect3DDevice9* device = g_lpD3DDevice;

    D3DXMATRIX transform;
    D3DXMatrixIdentity(&transform);
    // Scale is target size over frame size: 200 pixels from a frame 1 texel wide gives a factor of
    // 200.
    ScaleMatrix(&transform, static_cast<float>(width) / static_cast<float>(frame->iWidth),
                static_cast<float>(height) / static_cast<float>(frame->iHeight), 1.0f);
    TranslateMatrix(&transform, static_cast<float>(x), static_cast<float>(y), 0.0f, 0);
    if (matrix) {
        D3DXMATRIX placed = transform;
        // D3DX uses row vectors, so the left factor acts first: the rectangle is placed, then the
        // caller's matrix moves it.
        D3DXMatrixMultiply(&transform, &placed, matrix);
    }

    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

    // Each scaled channel is truncated and held to 0..255: a factor above 1 would carry a channel
    // over into the next one's byte (a red of 510 turns the alpha), and a negative or NaN factor
    // has no unsigned value at all. Within 0..1 the truncation is the plain one.
    auto scaled = [&](DWORD channel) {
        const float value = static_cast<float>(channel) * alphaFactor;
        return value <= 0.0f ? 0u : value >= 255.0f ? 255u : static_cast<DWORD>(value);
    };
    const DWORD a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    DWORD colour = argb;
    switch (mode & 7) {
    // Opaque mode ignores alphaFactor and passes argb on unchanged.
    case 0:
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        break;
    case 1:
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Only alpha is scaled: 0x80FF0000 with a factor of 0.5 becomes 0x40FF0000.
        colour = scaled(a) << 24 | (argb & 0xFFFFFF);
        break;
    default: {
        const DWORD kind = mode & 6;
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        SetRenderState(D3DRS_SRCBLEND, kind == 2   ? D3DBLEND_DESTCOLOR
                                       : kind == 4 ? D3DBLEND_INVDESTCOLOR
                                                   : D3DBLEND_SRCALPHA);
        SetRenderState(D3DRS_DESTBLEND, kind == 2 ? D3DBLEND_ZERO : kind == 4 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
        // Colour channels are scaled too, so 0x80FF0000 at 0.5 becomes 0x407F0000. At a factor of
        // 0 the multiply kind gives black, while the screen kind leaves the target as it was.
        colour = scaled(a) << 24 | scaled(r) << 16 | scaled(g) << 8 | scaled(b);
        break;
    }
    }

    const RECT source = {0, 0, frame->iWidth, frame->iHeight};
    g_lpSprite->SetTransform(&transform);
    g_lpSprite->Draw(frame->lpTexture, &source, nullptr, nullptr, colour, 1);
    // The batch is drawn with the states in force at the flush. A deferred rectangle therefore
    // needs its blend states left alone until then.
    if (!(mode & FILLRECT_DEFERRED))
        FlushSprite();
    return 1;
}

}  // namespace D3D_Engine
