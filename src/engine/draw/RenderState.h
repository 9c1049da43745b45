#pragma once
// The engine's set-if-changed wrappers over the device's render-state, declaration and shader
// setters, with the two pseudo states of the effects' extra outputs. The draw records are in
// engine/PrimitiveData.h.
#include "d3d9/D3D9Types.h"
#include "engine/draw/PrimitiveData.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

// What the wrappers remember. Other parts read the two alpha states back to restore them.
struct RenderStateCache {
    DWORD dwAlphaBlendEnable;
    DWORD dwAlphaTestEnable;
    IDirect3DVertexDeclaration9* lpVertexDeclaration;
    IDirect3DVertexShader9* lpVertexShader;
    IDirect3DPixelShader9* lpPixelShader;
};

// Pseudo render states: the glow output (extra render target 2) and the depth output (extra
// render target 1) of the full-screen effects. Never passed to the device.
constexpr DWORD RS_GLOWOUTPUT = 0xE0000000u;
constexpr DWORD RS_DEPTHOUTPUT = 0xF0000000u;

// Zeroes the remembered values, clears target, depth and stencil (colour 0, depth 1, stencil 0)
// and turns fog off.
void InitRenderStateCache();
// The engine's path for render states (device states and the two pseudo states). Returns 1.
int SetRenderState(DWORD state, DWORD value);
// Reach the device only when the argument differs from the remembered one.
void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
void SetVertexShader(IDirect3DVertexShader9* shader);
void SetPixelShader(IDirect3DPixelShader9* shader);

}  // namespace D3D_Engine

extern D3D_Engine::RenderStateCache g_RenderStateCache;
