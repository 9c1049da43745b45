/*
 * Issues recorded draw calls and keeps track of what is bound on the device. Draw records bind
 * their buffers directly, but take shader and vertex layout through the wrappers, which skip the
 * device when the global record already matches. A record that disagrees with the device makes a
 * needed bind disappear.
 */
#include "engine/draw/RenderState.h"

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/frame/PostProcess.h"

#include <new>

D3D_Engine::RenderStateCache g_RenderStateCache = {};

namespace D3D_Engine {

// ---- PrimitiveData ----

PrimitiveData* PrimitiveData::CreateNew() {
    // Null when memory runs out, so callers must check the result.
    return new (std::nothrow) PrimitiveData();
}

int PrimitiveData::SetStreamStage(int stream, IDirect3DVertexBuffer9* buffer, UINT stride, UINT offset) {
    if (stream < 0 || stream >= kMaxStreams)
        return 0;
    lpVB[stream] = buffer;
    dwStride[stream] = stride;
    dwOffset[stream] = offset;
    const UINT number = static_cast<UINT>(stream);
    // Buffers in streams 0 and 2 give a count of 3, with stream 1 bound as null. Clearing stream 1
    // then lowers the count to 1: stream 2 stays stored but is no longer bound.
    if (buffer) {
        if (dwNumStream < number + 1)
            dwNumStream = number + 1;
    } else if (dwNumStream > number) {
        dwNumStream = number;
    }
    return 1;
}

int PrimitiveData::DrawPrimitive(void* pointer) {
    // Tested here as well, so that an empty record leaves the current vertex shader alone.
    if (dwPrimitiveCount == 0)
        return 0;
    // The qualifier is needed because the member of the same name hides the free function.
    D3D_Engine::SetVertexShader(lpVertexShader);
    return DrawPrimitiveWithoutVertexShader(pointer);
}

int PrimitiveData::DrawPrimitiveWithoutVertexShader(void* pointer) {
    if (dwPrimitiveCount == 0)
        return 0;
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return 0;
    // The pointer is only tested for null; what it points to is never read.
    const UINT drawCount = pointer ? 0 : dwPrimitiveCount;
    if (lpIB)
        device->SetIndices(lpIB);
    if (dwFVF != 0)
        D3D_Engine::SetFVF(dwFVF);
    else
        D3D_Engine::SetVertexDeclaration(lpDecl);
    // The count is a public field, so it is capped to keep the loop inside the arrays.
    const UINT streams = dwNumStream < static_cast<UINT>(kMaxStreams) ? dwNumStream : kMaxStreams;
    for (UINT i = 0; i < streams; ++i)
        device->SetStreamSource(i, lpVB[i], dwOffset[i], dwStride[i]);
    // Index values count from dwVertexStart, and dwNumVB is the size of the vertex range they may
    // reach.
    if (lpIB)
        device->DrawIndexedPrimitive(PrimitiveType, static_cast<INT>(dwVertexStart), 0, dwNumVB, dwStartIndex,
                                     drawCount);
    else
        device->DrawPrimitive(PrimitiveType, dwVertexStart, drawCount);
    return 1;
}

// ---- Render-state wrappers ----

void InitRenderStateCache() {
    // After this, setting a null shader or declaration counts as a match and is skipped, so the
    // device must have none bound at this point.
    g_RenderStateCache = RenderStateCache{};
    if (!g_lpD3DDevice)
        return;
    g_lpD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    g_lpD3DDevice->SetRenderState(D3DRS_FOGENABLE, 0);
}

namespace {

// Binds or unbinds one of the effects' extra outputs. The targets exist only where multiple
// render targets do, never with the OpenGL ES flag.
void SwitchExtraOutput(DWORD value, BYTE enabled, IDirect3DSurface9* surface, IDirect3DSurface9*& current, DWORD index,
                       D3DRENDERSTATETYPE colorWrite) {
    if (!enabled || !surface)
        return;
    if (value != 0) {
        // The target is rebound only on a change, but the write mask is set on each enabling call.
        if (current != surface) {
            g_lpD3DDevice->SetRenderTarget(index, surface);
            current = surface;
        }
        g_lpD3DDevice->SetRenderState(colorWrite, 15);
    } else if (current) {
        g_lpD3DDevice->SetRenderTarget(index, nullptr);
        current = nullptr;
        g_lpD3DDevice->SetRenderState(colorWrite, 8);
    }
}

}  // namespace

int SetRenderState(DWORD state, DWORD value) {
    switch (state) {
    case RS_GLOWOUTPUT:
        if (g_lpD3DDevice)
            SwitchExtraOutput(value, g_Effect3D.bEffectGlow, g_Effect3D.lpGlowSurf, g_Effect3D.lpCurGlowSurf, 2,
                              D3DRS_COLORWRITEENABLE2);
        return 1;
    case RS_DEPTHOUTPUT:
        if (g_lpD3DDevice)
            SwitchExtraOutput(value, g_Effect3D.bEffectDepth, g_Effect3D.lpEffectDepthSurf, g_Effect3D.lpCurDepthSurf,
                              1, D3DRS_COLORWRITEENABLE1);
        return 1;
    // Only the two alpha states are remembered, and even these are sent on without comparison.
    case D3DRS_ALPHATESTENABLE:
        g_RenderStateCache.dwAlphaTestEnable = value;
        break;
    case D3DRS_ALPHABLENDENABLE:
        g_RenderStateCache.dwAlphaBlendEnable = value;
        break;
    default:
        break;
    }
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    return 1;
}

void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    // A null pointer in the record can also mean that an FVF is bound, so dwFVF must be 0 for a
    // real match.
    if (declaration == g_RenderStateCache.lpVertexDeclaration && g_RenderStateCache.dwFVF == 0)
        return;
    g_RenderStateCache.lpVertexDeclaration = declaration;
    g_RenderStateCache.dwFVF = 0;
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetVertexDeclaration(declaration);
}

void SetVertexShader(IDirect3DVertexShader9* shader) {
    if (shader == g_RenderStateCache.lpVertexShader)
        return;
    g_RenderStateCache.lpVertexShader = shader;
    if (!g_lpD3DDevice)
        return;
    g_lpD3DDevice->SetVertexShader(shader);
    // Fixed-pipeline drawing can route a stage to another coordinate set; this puts each stage
    // back on its own, so stage 3 uses set 3.
    if (shader) {
        for (DWORD stage = 0; stage < 8; ++stage)
            g_lpD3DDevice->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    }
}

void SetPixelShader(IDirect3DPixelShader9* shader) {
    if (shader == g_RenderStateCache.lpPixelShader)
        return;
    g_RenderStateCache.lpPixelShader = shader;
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetPixelShader(shader);
}

void SetFVF(DWORD fvf) {
    // Zero means "no FVF" in the record, so it never counts as a match.
    if (fvf != 0 && fvf == g_RenderStateCache.dwFVF)
        return;
    // Forgetting the old declaration makes a later request for it reach the device again.
    g_RenderStateCache.lpVertexDeclaration = nullptr;
    g_RenderStateCache.dwFVF = fvf;
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetFVF(fvf);
}

// Changes the record only, not the device, so the next non-null shader is bound again.
void NoteFixedPipeline(DWORD fvf) {
    g_RenderStateCache.lpVertexShader = nullptr;
    g_RenderStateCache.lpPixelShader = nullptr;
    g_RenderStateCache.lpVertexDeclaration = nullptr;
    g_RenderStateCache.dwFVF = fvf;
}

}  // namespace D3D_Engine
