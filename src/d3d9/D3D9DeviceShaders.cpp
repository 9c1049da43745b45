// The device's shader and declaration factories.
#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/shaderxlat.h"

#include <new>

namespace {

// Builds the shader object from the stored form or from byte code translated with the "glsl"
// profile. The object is handed out before compiling: a compile failure still leaves it in *out.
template <typename Shader, typename Extra>
HRESULT CreateShader(IDirect3DDevice9* device, const DWORD* function, UINT length, Shader** out, bool vertex,
                     Extra noLists) {
    if (!function || !out)
        return D3DERR_INVALIDCALL;
    // The length test comes first, so function[0] is read only when a first value is there. A zero
    // there selects the stored form, which is parsed into text and lists and never reaches the
    // translator.
    if (length >= 4 && function[0] == 0) {
        D3D9ShaderInterface lists;
        const char* text = nullptr;
        if (!D3D9ParseStoredShader(function, length, vertex, &lists, &text, nullptr))
            return D3DERR_INVALIDCALL;
        auto* shader = new (std::nothrow) Shader(device);
        if (!shader)
            return D3DERR_INVALIDCALL;
        *out = shader;
        // noLists is passed on unchanged, 0 for a vertex shader and -1 for a pixel shader. The
        // template deduces its type, so each Compile gets the type its caller chose.
        return shader->Compile(text, &lists, noLists) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    const SHXLAT_translation* result =
        SHXLAT_translate("glsl", function, length, nullptr, 0, nullptr, nullptr, nullptr);
    if (!result)
        return D3DERR_INVALIDCALL;
    // Starts as a failure so that a translation error, the wrong shader type or a failed
    // allocation falls through to the free below instead of returning early.
    HRESULT hr = D3DERR_INVALIDCALL;
    const int32_t expectedType = vertex ? SHXLAT_TYPE_VERTEX : SHXLAT_TYPE_PIXEL;
    // Vertex byte code handed to CreatePixelShader (or the reverse) is refused.
    if (result->error_count == 0 && result->output && result->output_len > 0 && result->shader_type == expectedType) {
        D3D9ShaderInterface lists;
        D3D9ShaderInterfaceFromTranslation(*result, vertex, &lists);
        auto* shader = new (std::nothrow) Shader(device);
        if (shader) {
            *out = shader;
            hr = shader->Compile(result->output, &lists, noLists) ? D3D_OK : D3DERR_INVALIDCALL;
        }
    }
    // Freed only after Compile, which reads result->output. Each path past the null check comes
    // through here.
    SHXLAT_freeTranslation(result);
    return hr;
}

}  // namespace

HRESULT D3D9Device::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader, UINT Length) {
    return CreateShader<IDirect3DVertexShader9>(this, pFunction, Length, ppShader, true, DWORD(0));
}

HRESULT D3D9Device::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader, UINT Length) {
    return CreateShader<IDirect3DPixelShader9>(this, pFunction, Length, ppShader, false, -1);
}

HRESULT D3D9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                            IDirect3DVertexDeclaration9** ppDecl) {
    if (!ppDecl)
        return D3DERR_REFUSED;
    // A count of zero is refused before anything is created. *ppDecl is written only on success,
    // so after a failure the caller's pointer keeps its old value, unlike with the shader calls
    // above.
    const UINT count = IDirect3DVertexDeclaration9::CountElements(pVertexElements);
    if (count == 0)
        return D3DERR_REFUSED;
    IDirect3DVertexDeclaration9* declaration =
        IDirect3DVertexDeclaration9::Create(this, pVertexElements, count, m_halfFloatVertices);
    if (!declaration)
        return D3DERR_REFUSED;
    *ppDecl = declaration;
    return D3D_OK;
}
