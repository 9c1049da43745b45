#pragma once
// Small steps of device set-up that the scene's and the world's draws share: texture stages of the
// fixed path, and the linear fog as the shaders compute it.
#include "d3d9/D3D9Device.h"

#include <cstring>

namespace D3D_Engine {

// Stage `stage` multiplies its texture by `other` (D3DTA_TFACTOR, D3DTA_CURRENT, ...), colour and
// alpha alike.
inline void SetStageTextureTimes(IDirect3DDevice9* d, DWORD stage, DWORD other) {
    d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(stage, D3DTSS_COLORARG2, other);
    d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, other);
}

// Stage `stage` passes `source` on (D3DTA_TFACTOR for a flat colour), colour and alpha alike.
inline void SetStageSelect(IDirect3DDevice9* d, DWORD stage, DWORD source) {
    d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(stage, D3DTSS_COLORARG1, source);
    d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, source);
}

// A render state that holds a float's bits (fog start and end), read as the float.
inline float FloatRenderState(IDirect3DDevice9* d, D3DRENDERSTATETYPE state) {
    DWORD bits = 0;
    d->GetRenderState(state, &bits);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The linear fog of the fixed path, start and end over the view depth, as the scale and offset a
// shader applies: fog factor = saturate(depth * out[0] + out[1]), 1 unfogged. Equal start and end
// fog everything beyond them, or everything when both are at or below zero.
inline void LinearFogScaleOffset(float start, float end, float out[2]) {
    if (start < end) {
        out[0] = -1.0f / (end - start);
        out[1] = start / (end - start) + 1.0f;
    } else if (start > end) {
        out[0] = 1.0f / (end - start);
        out[1] = start / (end - start);
    } else if (end > 0.0f) {
        out[0] = -10000.0f;
        out[1] = start / 0.0001f + 1.0f;
    } else {
        out[0] = out[1] = 0.0f;
    }
}

// The device's fog as LinearFogScaleOffset gives it in out[0], out[1] (out[2], out[3] zero);
// (0, 1), unfogged, when the fog is off.
inline void CurrentFogScaleOffset(IDirect3DDevice9* d, float out[4]) {
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = out[3] = 0.0f;
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    if (fog)
        LinearFogScaleOffset(FloatRenderState(d, D3DRS_FOGSTART), FloatRenderState(d, D3DRS_FOGEND), out);
}

}  // namespace D3D_Engine
