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
// The wrappers skip the device when the argument matches, so the record must always say what the
// device holds: engine code binds shaders, declarations and FVFs only through the wrappers below,
// and code that binds on the device itself (the D3DX sprite, the GUI renderer) reports what it
// left with NoteFixedPipeline.
struct RenderStateCache {
    DWORD dwAlphaBlendEnable;
    DWORD dwAlphaTestEnable;
    IDirect3DVertexDeclaration9* lpVertexDeclaration;
    IDirect3DVertexShader9* lpVertexShader;
    IDirect3DPixelShader9* lpPixelShader;
    // The FVF whose declaration the device holds; 0 when it holds lpVertexDeclaration.
    DWORD dwFVF;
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
// Binds the declaration of an FVF (the device replaces its declaration with it).
void SetFVF(DWORD fvf);
// Records that code outside these wrappers left no shaders and the declaration of fvf bound.
void NoteFixedPipeline(DWORD fvf);

}  // namespace D3D_Engine

extern D3D_Engine::RenderStateCache g_RenderStateCache;
