/*
 * Keeps a list of circular waves and draws them as one batch of quads. AddRipple appends a wave
 * with its decay factors worked out, Update ages and drops waves, and Render uploads the list to
 * vertex shader constants. The vertices stay fixed: quad k carries the offset of the constants
 * filled for the k-th wave, so list, buffers and registers share the limit kMaxRipples.
 * CreateBuffers must come before AddRipple, which keeps nothing until then.
 */
#include "world/water/WaterRipple.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/shader/ShaderPack.h"
#include "world/weather/WeatherDevice.h"

#include <cmath>
#include <vector>

namespace D3D_Engine {

CWaterRipple::~CWaterRipple() {
    Release();
}

int CWaterRipple::AddRipple(float x, float y, float z, float speed, float strength, float waveLength, float endStrength,
                            float lifetimeH, float lifetimeV, float startAge, int tag) {
    if (!m_bCreated)
        return 0;
    // Written as a negation so that a NaN age or lifetime is refused too.
    if (!(startAge < lifetimeH))
        return 1;
    // A wave of no strength shows nothing and its decay (the log of end / start) is undefined.
    if (strength == 0.0f || !std::isfinite(strength))
        return 1;
    // A full list gives up its oldest wave, the front one, so that Render stays within the 88
    // quads and their constants.
    if (m_Ripples.size() >= static_cast<size_t>(kMaxRipples))
        m_Ripples.pop_front();
    TRipple r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.age = startAge;
    r.speed = speed > 0.0f ? speed : 0.000001f;
    r.strength = std::fabs(strength);
    // Render divides the speed by this, so it must stay above 0.
    r.waveLength = waveLength > 0.0f ? waveLength : 0.5f;
    r.endStrength = std::fabs(endStrength);
    r.lifetimeH = lifetimeH;
    r.lifetimeV = lifetimeV;
    // Each factor is (end / start) to the power 1 / lifetime, so that start * factor^lifetime
    // gives end. From 1 to 0.01 over a lifetime of 2: the log is -4.605, half of it -2.303, and e
    // to that is 0.1, whose square is 0.01 again.
    const float ratio = std::log(r.endStrength / r.strength);
    r.decayH = lifetimeH > 0.0f ? std::pow(2.7182818f, ratio / lifetimeH) : 5.0f;
    r.decayV = lifetimeV > 0.0f ? std::pow(2.7182818f, ratio / lifetimeV) : 0.5f;
    r.tag = tag;
    m_Ripples.push_back(r);
    return 1;
}

void CWaterRipple::Update(float dt) {
    for (auto it = m_Ripples.begin(); it != m_Ripples.end();) {
        it->age += dt;
        if (it->age > it->lifetimeH)
            it = m_Ripples.erase(it);
        else
            ++it;
    }
}

void CWaterRipple::Render(float waterHeight) {
    if (!g_lpD3DDevice || !HasBuffers() || m_Ripples.empty() || !g_lpVertexShader[VS_RIPPLE] ||
        !g_lpPixelShader[PS_RIPPLE])
        return;
    int k = 0;
    for (const TRipple& r : m_Ripples) {
        // Two registers for each wave: the first pair starts at c11, the 88th ends at c186. Speed
        // over wave length is waves per unit of time: 2 / 0.5 gives 4. The wave's own z is not
        // sent; one water height for all goes to c240.
        const float a[8] = {r.x, r.y, r.speed, r.age, r.strength, r.speed / r.waveLength, r.decayH, r.decayV};
        g_lpD3DDevice->SetVertexShaderConstantF(static_cast<UINT>(11 + 2 * k), a, 2);
        ++k;
    }
    const float c5[4] = {0, 0.5f, 1, 2};
    const float c6[4] = {3.1415927f, 0.6932409f, 6.2831855f, 0.15915494f};
    const float c7[4] = {0, 0, 1, 0.1f};
    // Direct3D's sincos series constants.
    const float c20[4] = {-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f};
    const float c21[4] = {-0.020833334f, -0.12500000f, 1.0f, 0.50000000f};
    const float c240[4] = {0, 0, waterHeight, 1};
    g_lpD3DDevice->SetPixelShaderConstantF(5, c5, 1);
    g_lpD3DDevice->SetPixelShaderConstantF(6, c6, 1);
    g_lpD3DDevice->SetPixelShaderConstantF(7, c7, 1);
    g_lpD3DDevice->SetPixelShaderConstantF(20, c20, 1);
    g_lpD3DDevice->SetPixelShaderConstantF(21, c21, 1);
    g_lpD3DDevice->SetVertexShaderConstantF(240, c240, 1);
    IDirect3DDevice9* d = g_lpD3DDevice;
    D3D_Engine::SetVertexDeclaration(m_lpDecl);
    D3D_Engine::SetVertexShader(g_lpVertexShader[VS_RIPPLE]);
    D3D_Engine::SetPixelShader(g_lpPixelShader[PS_RIPPLE]);
    // The map's alpha holds a slope part like its colour, so the ripples add up one for one and no
    // alpha test drops a pixel.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    g_lpD3DDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    g_lpD3DDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    g_lpD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    g_lpD3DDevice->SetTexture(0, nullptr);
    g_lpD3DDevice->SetStreamSource(0, m_lpVB, 0, 16);
    g_lpD3DDevice->SetIndices(m_lpIB);
    const UINT n = static_cast<UINT>(m_Ripples.size());
    // The first n quads serve the n waves: three take 12 vertices and 6 triangles.
    g_lpD3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * n, 0, 2 * n);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
}

// Overwrites the buffer pointers without releasing them, so callers must have emptied them first.
void CWaterRipple::BuildBuffers() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    static const float kCorner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int k = 0; k < kMaxRipples; ++k) {
        for (const auto& c : kCorner) {
            vertices.push_back(c[0]);
            vertices.push_back(c[1]);
            vertices.push_back(0.0f);
            // The offset from c11 to the wave's pair of registers, in the same step of 2 as in
            // Render.
            vertices.push_back(static_cast<float>(2 * k));
        }
        const uint16_t a = static_cast<uint16_t>(4 * k);
        for (uint16_t i : {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)})
            indices.push_back(i);
    }
    m_lpVB = CreateFilledVertexBuffer(vertices.data(), vertices.size() * sizeof(float));
    m_lpIB = CreateFilledIndexBuffer(indices.data(), indices.size());
    static const D3DVERTEXELEMENT9 kElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (g_lpD3DDevice && g_lpD3DDevice->CreateVertexDeclaration(kElements, &m_lpDecl) != D3D_OK)
        m_lpDecl = nullptr;
}

void CWaterRipple::ReleaseBuffers() {
    WeatherRelease(m_lpVB);
    WeatherRelease(m_lpIB);
    if (m_lpDecl) {
        m_lpDecl->Release();
        m_lpDecl = nullptr;
    }
}

void CWaterRipple::CreateBuffers() {
    if (m_bCreated) {
        // After OnLost the waves are still listed and only the buffers are made again; a partly
        // built set is released first.
        if (!HasBuffers()) {
            ReleaseBuffers();
            BuildBuffers();
        }
        return;
    }
    if (!Supported())
        return;
    m_Ripples.clear();
    BuildBuffers();
    m_bCreated = true;
}

bool CWaterRipple::Supported() {
    return (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && (g_DeviceCaps.dwEnvironmentEffect & EE_RIPPER);
}

void CWaterRipple::Release() {
    m_Ripples.clear();
    ReleaseBuffers();
    m_bCreated = false;
}

// m_bCreated stays true, so that the next CreateBuffers takes its rebuild branch; until then waves
// go on ageing and Render returns early.
void CWaterRipple::OnLost() {
    if (m_bCreated)
        ReleaseBuffers();
}

}  // namespace D3D_Engine
