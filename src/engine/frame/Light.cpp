/*
 * Keeps the light records in global arrays and turns them into shader constants and fixed-function
 * device state. The setters write the record first and upload from it, so the values are kept even
 * without a device, when the upload helpers skip their device calls. Scene lights take four vertex
 * registers and three pixel registers each, addressed by light index. EnableSceneLight goes back
 * through SetSceneLight with the stored values, while SetLightScale rewrites the colour registers
 * and the fixed-function light. Shadow lights are stored here without an upload.
 */
#include "engine/frame/Light.h"

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"

#include <cmath>

D3D_Engine::_LIGHT_ g_SceneLights[D3D_Engine::kSceneLightCount];
D3D_Engine::_AMBIENTLIGHT_ g_AmbientLight;
D3D_Engine::SHADOWLIGHT g_ShadowLights[D3D_Engine::kSceneLightCount];
int g_iSceneLightCount = 0;

namespace D3D_Engine {

namespace {

// The device's pixel-shader constant file ends at c31: the range registers of lights 1..4
// (c32 and above) do not exist there and are not written.
constexpr UINT kPixelRegisterCount = IDirect3DDevice9::kPixelConstantCount;

// Guards the array access of the per-light functions, which answer a bad index with 0.
bool ValidIndex(int index) {
    return index >= 0 && index < kSceneLightCount;
}

void SetVertexConstant(UINT reg, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetVertexShaderConstantF(reg, value, 1);
}

void SetPixelConstant(UINT reg, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    if (g_lpD3DDevice && reg < kPixelRegisterCount)
        g_lpD3DDevice->SetPixelShaderConstantF(reg, value, 1);
}

// Stops at the first gap: with lights 0, 1 and 3 on, the count is 2 and light 3 is left out of it.
void CountLights() {
    int count = 0;
    while (count < kSceneLightCount && g_SceneLights[count].bEnable)
        ++count;
    g_iSceneLightCount = count;
}

// The fixed-function form of a light (ignored by the device on this platform).
void PassFixedFunctionLight(int index) {
    if (!g_lpD3DDevice)
        return;
    const _LIGHT_& light = g_SceneLights[index];
    // Half of what UploadColour sends to the shaders: strength 1 and scale 1 give 0.5 here and 1.0
    // there.
    const float intensity = 0.5f * light.fStrength * light.fScale;
    D3DLIGHT9 record = {};
    record.Type = light.dwType == 0 ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;
    record.Diffuse.r = light.vColor.x * intensity;
    record.Diffuse.g = light.vColor.y * intensity;
    record.Diffuse.b = light.vColor.z * intensity;
    record.Position = D3DVECTOR{light.vVector.x, light.vVector.y, light.vVector.z};
    // Direct3D wants the direction the light travels, so the stored vector, which points towards
    // the light, is reversed. A point light stores a position, which is why the result is
    // normalised here again.
    _POINT3 direction(-light.vVector.x, -light.vVector.y, -light.vVector.z);
    Vector3_Normalize(&direction);
    record.Direction = D3DVECTOR{direction.x, direction.y, direction.z};
    // Zero or a negative range, such as the default of -1, becomes the square root of the largest
    // float, the highest range Direct3D 9 accepts.
    record.Range = light.fRange > 0.0f ? light.fRange : 1.8446743e19f;
    g_lpD3DDevice->SetLight(static_cast<DWORD>(index), &record);
}

// The callers choose w: SetSceneLight passes the attenuation, SetLightScale 1. For light 2 the
// colour goes to VSCONST_LIGHT + 9 and PSCONST_LIGHTCOLOR + 6.
void UploadColour(int index, float w) {
    const _LIGHT_& light = g_SceneLights[index];
    const float intensity = light.fStrength * light.fScale;
    const float r = light.vColor.x * intensity, g = light.vColor.y * intensity, b = light.vColor.z * intensity;
    SetVertexConstant(VSCONST_LIGHT + 4 * index + 1, r, g, b, w);
    SetPixelConstant(PSCONST_LIGHTCOLOR + 3 * index, r, g, b, w);
}

void UploadAmbient() {
    const float intensity = g_AmbientLight.fStrength * g_AmbientLight.fScale;
    const float r = g_AmbientLight.vColor.x * intensity;
    const float g = g_AmbientLight.vColor.y * intensity;
    const float b = g_AmbientLight.vColor.z * intensity;
    // The alpha term is uploaded with 1 taken off, so the default of 1 arrives as 0.
    SetVertexConstant(VSCONST_AMBIENT, r, g, b, g_AmbientLight.fAlpha - 1.0f);
    SetPixelConstant(PSCONST_AMBIENT, r, g, b, g_AmbientLight.fAlpha - 1.0f);
    if (!g_lpD3DDevice)
        return;
    // Each channel is cut to a byte so that an over-bright or negative value cannot spill into
    // its neighbours.
    auto channel = [intensity](float value) -> DWORD {
        const float scaled = value * 0.5f * intensity * 255.0f;
        // Written as a negated comparison so that NaN also ends up as 0 instead of reaching the
        // integer cast.
        if (!(scaled > 0.0f))
            return 0;
        return scaled >= 255.0f ? 255u : static_cast<DWORD>(scaled);
    };
    // Packed as opaque ARGB. A white ambient colour at intensity 1 gives 127.5 per channel, cut to
    // 127, so the state becomes 0xFF7F7F7F.
    const DWORD ambient = 0xFF000000u | channel(g_AmbientLight.vColor.x) << 16 | channel(g_AmbientLight.vColor.y) << 8 |
                          channel(g_AmbientLight.vColor.z);
    g_lpD3DDevice->SetRenderState(D3DRS_AMBIENT, ambient);
}

}  // namespace

// The scale is not a parameter and is not reset, so a value from an earlier SetLightScale still
// multiplies the new colour.
int SetSceneLight(int index, int enable, int type, float x, float y, float z, float r, float g, float b, float strength,
                  float attenuation, float range, float falloff) {
    if (!ValidIndex(index))
        return 0;
    _LIGHT_& light = g_SceneLights[index];
    light.bEnable = static_cast<BYTE>(enable);
    if (g_lpD3DDevice)
        g_lpD3DDevice->LightEnable(static_cast<DWORD>(index), enable);

    // The engine's shaders know directional lights only.
    light.dwType = (g_dwInit3DFlags & INIT3DFLAG_OPENGLES) ? 0u : static_cast<DWORD>(type);
    light.vVector = _POINT3(x, y, z);
    // A direction needs unit length, but a point light's vector is a position and would be moved
    // by normalising.
    if (light.dwType == 0)
        Vector3_Normalize(&light.vVector);
    light.vColor = _POINT3(r, g, b);
    light.fStrength = strength;
    light.fAttenuation = attenuation;
    light.fRange = range;
    light.fFalloff = falloff;

    // Switching off blacks out the pixel colour; the light's other registers keep the values last
    // written to them.
    if (!light.bEnable) {
        SetPixelConstant(PSCONST_LIGHTCOLOR + 3 * index, 0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        const float w = static_cast<float>(light.dwType);
        SetVertexConstant(VSCONST_LIGHT + 4 * index, light.vVector.x, light.vVector.y, light.vVector.z, w);
        SetPixelConstant(PSCONST_LIGHTVECTOR + 3 * index, light.vVector.x, light.vVector.y, light.vVector.z, w);
        UploadColour(index, light.fAttenuation);
        // The registers take the reciprocal: a range of 200 arrives as 0.005, the default of -1 as
        // -1.
        const float inverseRange = 1.0f / light.fRange;
        SetVertexConstant(VSCONST_LIGHT + 4 * index + 2, inverseRange, light.fFalloff, 0.0f, 0.0f);
        SetPixelConstant(PSCONST_LIGHTRANGE + 3 * index, inverseRange, light.fFalloff, 0.0f, 0.0f);
        PassFixedFunctionLight(index);
    }
    // Runs for both branches, because switching one light can shorten or lengthen the unbroken run
    // from light 0.
    CountLights();
    return 1;
}

int EnableSceneLight(int index, int enable) {
    if (!ValidIndex(index))
        return 0;
    const _LIGHT_& light = g_SceneLights[index];
    // Enabling through the full setter uploads the registers again and so puts the attenuation
    // back into the colour's w after a SetLightScale.
    return SetSceneLight(index, enable, static_cast<int>(light.dwType), light.vVector.x, light.vVector.y,
                         light.vVector.z, light.vColor.x, light.vColor.y, light.vColor.z, light.fStrength,
                         light.fAttenuation, light.fRange, light.fFalloff);
}

int SetLightScale(int index, float scale) {
    if (!ValidIndex(index))
        return 0;
    _LIGHT_& light = g_SceneLights[index];
    if (!light.bEnable)
        return 1;
    light.fScale = scale;
    // A scaled light's colour registers carry 1.0 in w, not the attenuation SetSceneLight put
    // there (the weather's specular value): a scale (a lightning flash, the terrain light scale of
    // the object passes) draws with w = 1 until the light is set again.
    UploadColour(index, 1.0f);
    PassFixedFunctionLight(index);
    return 1;
}

float GetLightScale(int index) {
    if (!ValidIndex(index) || !g_SceneLights[index].bEnable)
        return 0.0f;
    return g_SceneLights[index].fScale;
}

// The ambient scale stays as SetAmbientScale left it and multiplies the new colour too.
void SetAmbientLight(float r, float g, float b, float strength, float alpha) {
    g_AmbientLight.vColor = _POINT3(r, g, b);
    g_AmbientLight.fStrength = strength;
    g_AmbientLight.fAlpha = alpha;
    UploadAmbient();
}

void SetAmbientScale(float scale) {
    g_AmbientLight.fScale = scale;
    UploadAmbient();
}

float GetAmbientScale() {
    return g_AmbientLight.fScale;
}

int SetShadowLight(int index, int enable, int type, float x, float y, float z) {
    if (!ValidIndex(index))
        return 0;
    SHADOWLIGHT& light = g_ShadowLights[index];
    light.bEnable = static_cast<BYTE>(enable);
    if (enable == 1) {
        light.dwType = static_cast<DWORD>(type);
        light.vVector = _POINT3(x, y, z);
        if (light.dwType == 0)
            Vector3_Normalize(&light.vVector);
    }
    return 1;
}

void InitLights() {
    SetAmbientLight(0.0f, 0.0f, 0.0f, 1.0f, g_AmbientLight.fAlpha);
    for (int i = 0; i < kSceneLightCount; ++i) {
        // Has to come before EnableSceneLight, which hands the stored strength on to
        // SetSceneLight.
        g_SceneLights[i].fStrength = 1.0f;
        EnableSceneLight(i, 0);
        SetShadowLight(i, 0, 0, 0.0f, 0.0f, 0.0f);
    }
    g_iSceneLightCount = 0;
}

}  // namespace D3D_Engine
