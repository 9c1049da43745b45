#pragma once
// Helpers of the draw-path and sprite tests: vertex layouts, textures from RGBA texels, a pixel
// projection and colour comparison with a small tolerance.
#include "D3D9TestSupport.h"
#include "d3d9/D3D9Texture.h"

#include <cstdlib>
#include <cstring>

namespace d3d9test {

// A vertex colour as the layer reads it: bytes in memory order red, green, blue, alpha.
constexpr DWORD Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16) |
           (static_cast<DWORD>(a) << 24);
}

struct ColourVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    DWORD colour;
};
constexpr DWORD kColourFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct TexturedVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z;
    DWORD colour;
    float u, v;
};
constexpr DWORD kTexturedFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

const Pixel kBlack = {0, 0, 0, 255};
const Pixel kRed = {255, 0, 0, 255};
const Pixel kGreen = {0, 255, 0, 255};
const Pixel kBlue = {0, 0, 255, 255};
const Pixel kWhite = {255, 255, 255, 255};

inline bool Near(const Pixel& a, const Pixel& b, int tolerance = 3) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > tolerance)
            return false;
    return true;
}

// A strip quad (corners top-left, bottom-left, top-right, bottom-right) in pixels.
inline void StripQuad(ColourVertex* out, float x0, float y0, float x1, float y1, DWORD colour) {
    out[0] = {x0, y0, 0.0f, colour};
    out[1] = {x0, y1, 0.0f, colour};
    out[2] = {x1, y0, 0.0f, colour};
    out[3] = {x1, y1, 0.0f, colour};
}

// World and view identity, projection from pixels of a width x height target (origin top left).
inline void SetPixelTransforms(IDirect3DDevice9* device, float width, float height) {
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixIdentity(&projection);
    projection._11 = 2.0f / width;
    projection._22 = -2.0f / height;
    projection._41 = -1.0f;
    projection._42 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

// A one-level A8R8G8B8 texture from RGBA texels (rows top first as Direct3D numbers them).
inline IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, int width, int height,
                                      const std::vector<Pixel>& texels) {
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT locked = {};
    if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
        texture->Release();
        return nullptr;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[static_cast<size_t>(y) * width],
                    static_cast<size_t>(width) * 4);
    texture->UnlockRect(0);
    return texture;
}

// Stage 0 modulates the texture with the vertex colour; point sampling.
inline void UseTextureStage(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

}  // namespace d3d9test
