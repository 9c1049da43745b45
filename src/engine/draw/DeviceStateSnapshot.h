#pragma once
// Every state a draw can leave behind on the device that can be read back: render states, texture
// stage and sampler states, the three transforms, the viewport, and the declaration, FVF and
// shaders the engine's wrappers bound. A pass drawn out of its usual order takes one before it
// draws and puts it back after, so that what follows sees the device as if the pass had not run.
// Textures, streams and indices cannot be read back: the pass leaves them as it set them.
#include "d3d9/D3D9Device.h"
#include "engine/draw/RenderState.h"

namespace D3D_Engine {

class DeviceStateSnapshot {
public:
    // Reads the device's states; false without a device.
    bool Capture(IDirect3DDevice9* device);
    // Sets back what Capture read (only values that differ reach GL). A render state the device had
    // never set is left as it is.
    void Restore() const;

private:
    IDirect3DDevice9* m_device = nullptr;
    DWORD m_renderStates[IDirect3DDevice9::kRenderStateCount] = {};
    DWORD m_stageStates[IDirect3DDevice9::kStageCount][IDirect3DDevice9::kStageStateCount] = {};
    DWORD m_samplerStates[IDirect3DDevice9::kSamplerCount][IDirect3DDevice9::kSamplerStateCount] = {};
    D3DMATRIX m_world = {}, m_view = {}, m_projection = {};
    D3DVIEWPORT9 m_viewport = {};
    RenderStateCache m_bindings = {};
};

}  // namespace D3D_Engine
