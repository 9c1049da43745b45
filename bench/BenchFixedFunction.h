#pragma once
// Fixed-function set-up the layer's draw benchmarks share.
#include "d3d9/D3D9Device.h"

namespace bench {

// World and view identity, a projection from pixels of a width x height target (origin top left).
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

// Stage 0 colour and alpha: the texture times the vertex colour.
inline void SetTextureTimesDiffuse(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

}  // namespace bench
