#pragma once
// Shaders for tests, from assembly text: assembled and created on the device, or null when either
// step fails (the caller asserts on it). The caller releases what it gets.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/D3DXBuffer.h"
#include "d3d9/shader/ShaderAssemble.h"

#include <cstring>

namespace testsupport {

inline ID3DXBuffer* AssembleShaderText(const char* text) {
    ID3DXBuffer* code = nullptr;
    D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr);
    return code;
}

inline IDirect3DVertexShader9* AssembleVertexShader(IDirect3DDevice9* device, const char* text) {
    ID3DXBuffer* code = AssembleShaderText(text);
    if (!code)
        return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader,
                                   code->GetBufferSize()) != D3D_OK)
        shader = nullptr;
    code->Release();
    return shader;
}

inline IDirect3DPixelShader9* AssemblePixelShader(IDirect3DDevice9* device, const char* text) {
    ID3DXBuffer* code = AssembleShaderText(text);
    if (!code)
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    if (device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader,
                                  code->GetBufferSize()) != D3D_OK)
        shader = nullptr;
    code->Release();
    return shader;
}

}  // namespace testsupport
