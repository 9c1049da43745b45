// The water through the shader pack's water programs: the scene drawn so far copied for
// refraction, the mirrored reflection picture, the ripple map, then one draw of the grid with the
// bump picture, the rain rings and the light, fog and water constants.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "world/terrain/Terrain.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherManager.h"
#include "world/weather/WeatherRain.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

float AsFloat(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

DWORD AsBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The mirror about the horizontal plane z = h, applied before a view (row vectors).
D3DXMATRIX MirrorAbout(float h) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._33 = -1.0f;
    m._43 = 2.0f * h;
    return m;
}

// The linear fog factor's scale and offset for the distance: saturate(d * x + y).
void FogMapping(bool on, float start, float end, float (&out)[4]) {
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = out[3] = 0.0f;
    if (on)
        LinearFogScaleOffset(start, end, out);
}

// Turns `projection` (right-handed view, depth 0..1, row vectors) into one whose near plane is
// `plane` (view space, the kept side positive, the eye on the other side) and whose far plane
// still passes through the far corner of the view: the oblique near plane that clips the
// mirrored scene at the water without a user clip plane (the layer has none).
void ObliqueNearPlane(D3DXMATRIX& projection, const float (&plane)[4]) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &projection))
        return;
    // The far corner of the view on the plane's side, back in view space.
    const float corner[4] = {plane[0] > 0.0f   ? 1.0f
                             : plane[0] < 0.0f ? -1.0f
                                               : 0.0f,
                             plane[1] > 0.0f   ? 1.0f
                             : plane[1] < 0.0f ? -1.0f
                                               : 0.0f,
                             1.0f, 1.0f};
    float q[4];
    for (int j = 0; j < 4; ++j) {
        q[j] = 0.0f;
        for (int i = 0; i < 4; ++i)
            q[j] += corner[i] * inverse.m[i][j];
    }
    const float dot = plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3] * q[3];
    if (!(std::fabs(dot) > 1e-12f))
        return;
    // Depth = plane . p scaled so that the far plane (w - depth) passes through the corner.
    const float a =
        (q[0] * projection._14 + q[1] * projection._24 + q[2] * projection._34 + q[3] * projection._44) / dot;
    for (int i = 0; i < 4; ++i)
        projection.m[i][2] = a * plane[i];
}

}  // namespace

// The water programs keep within shader model 2.0's limits, so any device with the shader path
// and the programs loaded takes it.
bool CWeatherManager::WaterShaderPath() {
    return g_lpD3DDevice && (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && g_lpVertexShader[VS_WATER] &&
           g_lpPixelShader[PS_WATER] && g_lpVertexDeclaration[VD_XYZ_T1];
}

void CWeatherManager::RenderReflection(float z, DWORD flags, float blend) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    TCamera* camera = g_Viewport.lpCamera;
    const DWORD terrainOrObjects = flags & (TER_WATER_REF_TER | TER_WATER_REF_OBJ);
    if (!camera || !HasReflectionTarget() || !(g_DeviceCaps.dwEnvironmentEffect & EE_REFLECT) ||
        !(flags & (TER_WATER_REF_TER | TER_WATER_REF_OBJ | TER_WATER_REF_SKY | TER_WATER_REF_CLOUD)))
        return;
    SetRenderTarget(m_lpReflectSurf);
    SetDepthStencilSurface(m_lpReflectDepth);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, GetBackgroundColor(), 1.0f, 0);
    // The mirrored view turns every triangle round.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    const D3DXMATRIX view = camera->MatrixCamera;
    const _POINT3 body = camera->Body;
    // The sky and clouds are mirrored about the camera's own height (they travel with it); the
    // terrain and objects about the water.
    const float plane = terrainOrObjects ? m_fWaterHeight : body.z;
    const D3DXMATRIX mirror = MirrorAbout(plane);
    D3DXMatrixMultiply(&camera->MatrixCamera, &mirror, &view);
    SetViewportConstant();
    if (flags & TER_WATER_REF_SKY)
        RenderSky(body.x, body.y, z, blend);
    if (flags & TER_WATER_REF_CLOUD)
        RenderCloud(body.x, body.y, z, blend);
    const D3DXMATRIX projection = camera->MatrixProjection;
    if (terrainOrObjects && m_ReflectionDrawer) {
        camera->Body.z = 2.0f * m_fWaterHeight - body.z;
        // Only what stands above the water may show in its mirror: the world plane z = h, kept
        // side up, taken into the mirrored view space becomes the near plane (the mirrored eye is
        // under the water, on its other side).
        D3DXMATRIX inverseView;
        if (body.z > m_fWaterHeight && D3DXMatrixInverse(&inverseView, nullptr, &camera->MatrixCamera)) {
            const float world[4] = {0.0f, 0.0f, 1.0f, -m_fWaterHeight};
            float plane[4];
            for (int i = 0; i < 4; ++i)
                plane[i] = inverseView.m[i][0] * world[0] + inverseView.m[i][1] * world[1] +
                           inverseView.m[i][2] * world[2] + inverseView.m[i][3] * world[3];
            ObliqueNearPlane(camera->MatrixProjection, plane);
        }
        SetViewportConstant();
        DWORD start = 0, end = 0;
        d->GetRenderState(D3DRS_FOGSTART, &start);
        d->GetRenderState(D3DRS_FOGEND, &end);
        d->SetRenderState(D3DRS_FOGSTART, AsBits(AsFloat(start) * 1.5f));
        d->SetRenderState(D3DRS_FOGEND, AsBits(AsFloat(end) * 1.5f));
        m_ReflectionDrawer(static_cast<int>((flags >> 12) & 3));
        d->SetRenderState(D3DRS_FOGSTART, start);
        d->SetRenderState(D3DRS_FOGEND, end);
    }
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderTarget(nullptr);
    SetDepthStencilSurface(nullptr);
    camera->MatrixCamera = view;
    camera->MatrixProjection = projection;
    camera->Body = body;
    SetViewportConstant();
}

int CWeatherManager::RenderWaterShader(float x, float y, float z, float blend, DWORD flags, CTerrain* terrain,
                                       CTerrainRain* terrainRain, int waterMaskType) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!m_lpWaterVB || !m_lpWaterIB)
        return 1;

    // The scene so far, for refraction.
    bool refraction = false;
    IDirect3DSurface9* scene = nullptr;
    if (m_lpRefractSurf && d->GetRenderTarget(0, &scene) == D3D_OK && scene) {
        refraction = d->StretchRect(scene, nullptr, m_lpRefractSurf, nullptr, D3DTEXF_POINT) == D3D_OK;
        scene->Release();
    }

    RenderReflection(z, flags, blend);
    const bool reflection = HasReflectionTarget() && (g_DeviceCaps.dwEnvironmentEffect & EE_REFLECT) &&
                            g_Viewport.lpCamera &&
                            (flags & (TER_WATER_REF_TER | TER_WATER_REF_OBJ | TER_WATER_REF_SKY | TER_WATER_REF_CLOUD));

    DWORD fog = 0, fogStart = 0, fogEnd = 0, fogColour = 0;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->GetRenderState(D3DRS_FOGSTART, &fogStart);
    d->GetRenderState(D3DRS_FOGEND, &fogEnd);
    d->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);

    bool ripples = false;
    if (m_lpRippleSurf && (g_DeviceCaps.dwEnvironmentEffect & EE_RIPPER)) {
        SetRenderTarget(m_lpRippleSurf);
        // Both slopes 0: the encoded middle value.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, kRippleClearColour, 1.0f, 0);
        m_Ripple.Render(m_fWaterHeight);
        SetRenderTarget(nullptr);
        ripples = true;
    }

    const bool mask = BeginWaterMask(waterMaskType);

    D3D_Engine::SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
    D3D_Engine::SetVertexShader(g_lpVertexShader[VS_WATER]);

    D3DVIEWPORT9 vp = {};
    d->GetViewport(&vp);
    const float vw = vp.Width ? static_cast<float>(vp.Width) : 1.0f;
    const float vh = vp.Height ? static_cast<float>(vp.Height) : 1.0f;
    const float sw = g_d3dpp.BackBufferWidth ? static_cast<float>(g_d3dpp.BackBufferWidth) : 1.0f;
    const float sh = g_d3dpp.BackBufferHeight ? static_cast<float>(g_d3dpp.BackBufferHeight) : 1.0f;
    const float c5[4] = {0, 0.5f, 1, 2};
    d->SetPixelShaderConstantF(5, c5, 1);
    d->SetVertexShaderConstantF(240, c5, 1);
    const float c6[4] = {-30.0f / vw, 30.0f / vh, (sh - 1.0f) / sh, (sw - 1.0f) / sw};
    d->SetPixelShaderConstantF(6, c6, 1);
    d->SetVertexShaderConstantF(241, c6, 1);
    d->SetPixelShaderConstantF(27, m_WaterColor, 1);
    float t = 0.0f;
    if (terrain) {
        t = static_cast<float>(terrain->GetHeightBlockSize());
        if (!(t > 0.0f))
            t = static_cast<float>(terrain->GetSceneBlockSize());
    }
    const float c20[4] = {m_fWaterRefStr, 0.1f, t > 0.0f ? 1.0f / t : 64.0f, 0.0f};
    d->SetPixelShaderConstantF(20, c20, 1);
    const float c26[4] = {m_WaterLight[0], m_WaterLight[1], m_WaterLight[2], std::pow(2.0f, 10.0f * m_WaterLight[3])};
    d->SetPixelShaderConstantF(26, c26, 1);
    float c19[4];
    FogMapping(fog != FALSE, AsFloat(fogStart), AsFloat(fogEnd), c19);
    const float c21[4] = {
        static_cast<float>(fogColour & 0xFF) / 255.0f, static_cast<float>((fogColour >> 8) & 0xFF) / 255.0f,
        static_cast<float>((fogColour >> 16) & 0xFF) / 255.0f, static_cast<float>((fogColour >> 24) & 0xFF) / 255.0f};
    d->SetPixelShaderConstantF(19, c19, 1);
    d->SetPixelShaderConstantF(21, c21, 1);

    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetStreamSource(0, m_lpWaterVB, 0, 20);
    d->SetIndices(m_lpWaterIB);

    const float extent = static_cast<float>(m_uWaterExtent);
    const float c14[4] = {x, y, m_fWaterHeight, extent};
    d->SetVertexShaderConstantF(14, c14, 1);
    const float size = m_fWaterTexSize != 0.0f ? m_fWaterTexSize : 1.0f;
    const float c187[4] = {(x + m_vDrift.x) / size, -(y + m_vDrift.y) / size, extent / size, extent / size};
    d->SetVertexShaderConstantF(187, c187, 1);

    const auto sampler = [&](DWORD s, IDirect3DBaseTexture9* tex, DWORD address) {
        d->SetTexture(s, tex);
        d->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    };
    sampler(0, WeatherTextureFrame(m_lpWaterBumpTex, m_fWaterFrame), D3DTADDRESS_WRAP);

    float c11[4] = {0, 0, 0, 0};
    IDirect3DTexture9* rings = nullptr;
    if (terrainRain && terrainRain->IsCreated())
        rings = WeatherTextureFrame(terrainRain->GetBumpWaterTexture(), terrainRain->GetCounter());
    if (rings) {
        const float s = terrainRain->GetBumpWaterSize() != 0.0f ? terrainRain->GetBumpWaterSize() : 1.0f;
        const float c188[4] = {x / s, -(y / s), extent / s, extent / s};
        d->SetVertexShaderConstantF(188, c188, 1);
        c11[0] = m_fTerrainRainStr;
    }
    sampler(5, rings, D3DTADDRESS_WRAP);

    sampler(1, refraction ? m_lpRefractTex : nullptr, D3DTADDRESS_CLAMP);
    sampler(2, ripples ? m_lpRippleTex : nullptr, D3DTADDRESS_CLAMP);
    sampler(3, reflection ? m_lpReflectTex : nullptr, D3DTADDRESS_CLAMP);
    // No scene depth picture exists on this platform.
    d->SetTexture(4, nullptr);
    if (const TCamera* camera = g_Viewport.lpCamera) {
        D3DXMATRIX viewProjection, inverse, transposed;
        D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
        if (D3DXMatrixInverse(&inverse, nullptr, &viewProjection)) {
            D3DXMatrixTranspose(&transposed, &inverse);
            d->SetPixelShaderConstantF(1, &transposed._11, 3);
        }
        const float nearZ = camera->ClipPlane.x, farZ = camera->ClipPlane.y;
        if (nearZ != farZ) {
            c11[2] = farZ / (nearZ - farZ);
            c11[3] = nearZ * farZ / (nearZ - farZ);
        }
    }
    const float c10[4] = {m_fWaterDeep != 0.0f ? 1.0f / m_fWaterDeep : 1.0f, m_fWaterHeight, m_WaterColor[3], 0.0f};
    d->SetPixelShaderConstantF(10, c10, 1);
    d->SetPixelShaderConstantF(11, c11, 1);
    // How much of the ripple map and of the reflection picture the water takes (0 without them).
    const float c14ps[4] = {ripples ? 1.0f : 0.0f, reflection ? 1.0f : 0.0f, 0.0f, 0.0f};
    d->SetPixelShaderConstantF(14, c14ps, 1);

    D3D_Engine::SetPixelShader(g_lpPixelShader[PS_WATER]);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 289, 0, 512);

    if (mask)
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    for (DWORD s = 0; s <= 5; ++s) {
        d->SetTexture(s, nullptr);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, g_DeviceCaps.dwDefaultFilter[0]);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, g_DeviceCaps.dwDefaultFilter[1]);
    }
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
    return 1;
}

}  // namespace D3D_Engine
