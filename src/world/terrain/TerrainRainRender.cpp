// Rain on the ground: the terrain's render blocks near the viewer drawn a second time with the
// terrain-rain programs, blended over the ground so that it darkens where wet and glints where the
// splash picture says. The blocks keep their own buffers; nothing is built for the rain.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/shader/ShaderPack.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"
#include "world/terrain/TerrainRenderBlock.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherRain.h"

namespace D3D_Engine {

namespace {

constexpr float kConstants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
// Glint strength, darkening of wet ground, slope bend of the reflection, unused.
constexpr float kRainLook[4] = {0.7f, 0.5f, 0.5f, 70.0f};

// The camera for the rain's vertex program: c0..c3 the transposed view-projection, c195 the eye,
// c238 the linear fog mapping over the view depth ((0, 1) without fog).
void SetRainCameraConstants(IDirect3DDevice9* d) {
    SetCameraShaderConstants(d, false);
    float fog[4];
    CurrentFogScaleOffset(d, fog);
    d->SetVertexShaderConstantF(238, fog, 1);
}

}  // namespace

int CTerrain::DrawRenderBlocksIn(const _POINT3& boxMin, const _POINT3& boxMax) {
    if (!m_bInit || m_cfg.blockSize < 1)
        return 0;
    const float step = static_cast<float>(m_cfg.vertexStep);
    int drawn = 0;
    auto one = [&](CTerrainBlock& b) {
        CTerrainRenderBlock* rb = GetRenderBlock(&b);
        if (!rb)
            return;
        const float x0 = step * rb->OriginX(), y0 = step * rb->OriginY();
        const float side = step * rb->Layout().size;
        if (x0 > boxMax.x || x0 + side < boxMin.x || y0 > boxMax.y || y0 + side < boxMin.y || rb->MinZ() > boxMax.z ||
            rb->MaxZ() < boxMin.z)
            return;
        drawn += rb->Render(step, 0.0f, nullptr) ? 1 : 0;
    };
    for (CTerrainBlock& b : m_CentreBlocks)
        one(b);
    for (CTerrainBlock& b : m_RingBlocks)
        one(b);
    return drawn;
}

int CTerrainRain::Render() {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!m_bCreated || !m_pTerrain || m_pTerrain->GetHeightBlockSize() < 1 ||
        !(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) || !d)
        return 0;
    const DWORD alpha = m_dwColor >> 24;
    if (alpha == 0)
        return 1;
    // A pack without the rain programs shows dry ground.
    if (!g_lpVertexShader[VS_TERRAIN_RAIN] || !g_lpPixelShader[PS_TERRAIN_RAIN] || !g_lpVertexDeclaration[VD_XYZ_N_C])
        return 1;
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_C]);
    SetVertexShader(g_lpVertexShader[VS_TERRAIN_RAIN]);
    SetPixelShader(g_lpPixelShader[PS_TERRAIN_RAIN]);

    DWORD zFunc = D3DCMP_LESSEQUAL, zWrite = TRUE, writeMask = 0xF, fogColour = 0, fogMode = D3DFOG_NONE;
    d->GetRenderState(D3DRS_ZFUNC, &zFunc);
    d->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &writeMask);
    d->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
    d->GetRenderState(D3DRS_FOGTABLEMODE, &fogMode);
    SetGroundOverlayStates(d);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, m_dwColor);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 7);

    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetTexture(0, WeatherTextureFrame(m_lpBumpTex, m_fCounter));
    d->SetTexture(1, WeatherTextureFrame(m_lpReflectionTex, m_fCounter));

    d->SetVertexShaderConstantF(240, kConstants, 1);
    d->SetPixelShaderConstantF(5, kConstants, 1);
    const float c185[4] = {m_fDistance > 0.0f ? 1.0f / m_fDistance : 0.0f, static_cast<float>(alpha) / 255.0f, 1.0f,
                           m_fBumpSize != 0.0f ? 1.0f / m_fBumpSize : 0.0f};
    d->SetVertexShaderConstantF(185, c185, 1);
    d->SetPixelShaderConstantF(26, kRainLook, 1);
    // Fog keeps its range and switch; what it hides gets no rain (black adds nothing here).
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    SetRainCameraConstants(d);

    const _POINT3 camera = g_Viewport.lpCamera ? g_Viewport.lpCamera->Body : _POINT3(0.0f, 0.0f, 0.0f);
    _POINT3 lo, hi;
    GetRainBox(camera, lo, hi);
    m_pTerrain->DrawRenderBlocksIn(lo, hi);

    d->SetRenderState(D3DRS_FOGCOLOR, fogColour);
    d->SetRenderState(D3DRS_FOGTABLEMODE, fogMode);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, writeMask);
    d->SetRenderState(D3DRS_ZFUNC, zFunc);
    d->SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetTexture(15, nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    return 1;
}

}  // namespace D3D_Engine
