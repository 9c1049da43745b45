#include "engine/draw/DeviceStateSnapshot.h"

namespace D3D_Engine {

namespace {

// A render state the device never set reads back as all ones, which for most states is no value
// at all (and setting it would turn a switch on); these hold all ones as a value of their own.
bool AllOnesIsAValue(int state) {
    switch (state) {
    case D3DRS_FOGCOLOR:
    case D3DRS_AMBIENT:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_BLENDFACTOR:
        return true;
    default:
        return false;
    }
}

// The sampler states the device keeps, in the order of the snapshot's rows.
constexpr D3DSAMPLERSTATETYPE kSamplerStates[IDirect3DDevice9::kSamplerStateCount] = {
    D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW,     D3DSAMP_MAGFILTER,
    D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MAXANISOTROPY};

}  // namespace

bool DeviceStateSnapshot::Capture(IDirect3DDevice9* device) {
    m_device = device;
    if (!device)
        return false;
    for (int state = 0; state < IDirect3DDevice9::kRenderStateCount; ++state)
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &m_renderStates[state]);
    for (int stage = 0; stage < IDirect3DDevice9::kStageCount; ++stage)
        for (int type = 0; type < IDirect3DDevice9::kStageStateCount; ++type)
            device->GetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                         &m_stageStates[stage][type]);
    for (int sampler = 0; sampler < IDirect3DDevice9::kSamplerCount; ++sampler)
        for (int i = 0; i < IDirect3DDevice9::kSamplerStateCount; ++i)
            device->GetSamplerState(static_cast<DWORD>(sampler), kSamplerStates[i], &m_samplerStates[sampler][i]);
    device->GetTransform(D3DTS_WORLD, &m_world);
    device->GetTransform(D3DTS_VIEW, &m_view);
    device->GetTransform(D3DTS_PROJECTION, &m_projection);
    device->GetViewport(&m_viewport);
    m_bindings = g_RenderStateCache;
    return true;
}

void DeviceStateSnapshot::Restore() const {
    IDirect3DDevice9* device = m_device;
    if (!device)
        return;
    // The bindings first: a vertex shader bound through the wrapper resets the stages' texture
    // coordinate indices, which the stage states below then put back.
    if (m_bindings.dwFVF != 0)
        SetFVF(m_bindings.dwFVF);
    else
        SetVertexDeclaration(m_bindings.lpVertexDeclaration);
    SetVertexShader(m_bindings.lpVertexShader);
    SetPixelShader(m_bindings.lpPixelShader);
    for (int state = 0; state < IDirect3DDevice9::kRenderStateCount; ++state)
        if (m_renderStates[state] != 0xFFFFFFFF || AllOnesIsAValue(state))
            device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), m_renderStates[state]);
    g_RenderStateCache.dwAlphaBlendEnable = m_bindings.dwAlphaBlendEnable;
    g_RenderStateCache.dwAlphaTestEnable = m_bindings.dwAlphaTestEnable;
    for (int stage = 0; stage < IDirect3DDevice9::kStageCount; ++stage)
        for (int type = 0; type < IDirect3DDevice9::kStageStateCount; ++type)
            device->SetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                         m_stageStates[stage][type]);
    for (int sampler = 0; sampler < IDirect3DDevice9::kSamplerCount; ++sampler)
        for (int i = 0; i < IDirect3DDevice9::kSamplerStateCount; ++i)
            device->SetSamplerState(static_cast<DWORD>(sampler), kSamplerStates[i], m_samplerStates[sampler][i]);
    device->SetTransform(D3DTS_WORLD, &m_world);
    device->SetTransform(D3DTS_VIEW, &m_view);
    device->SetTransform(D3DTS_PROJECTION, &m_projection);
    device->SetViewport(&m_viewport);
}

}  // namespace D3D_Engine
