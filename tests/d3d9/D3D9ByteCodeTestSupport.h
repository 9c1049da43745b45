#pragma once
// Helpers of the tests that draw with shaders made from byte code: the shader objects from a
// token stream, a vertex buffer from raw bytes, and the colour in the middle of the view.
#include "D3D9DrawTestSupport.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/TokenStream.h"

#include <cstring>
#include <vector>

namespace d3d9test {

// The shader of `stream` (closed here with its end token); null when the device refuses it.
inline IDirect3DVertexShader9* VertexShaderFrom(IDirect3DDevice9* device, shxtest::TokenStream stream) {
    const std::vector<unsigned char> bytes = stream.End().Bytes();
    IDirect3DVertexShader9* shader = nullptr;
    if (device->CreateVertexShader(reinterpret_cast<const DWORD*>(bytes.data()), &shader,
                                   static_cast<UINT>(bytes.size())) != D3D_OK) {
        if (shader)
            shader->Release();
        return nullptr;
    }
    return shader;
}

inline IDirect3DPixelShader9* PixelShaderFrom(IDirect3DDevice9* device, shxtest::TokenStream stream) {
    const std::vector<unsigned char> bytes = stream.End().Bytes();
    IDirect3DPixelShader9* shader = nullptr;
    if (device->CreatePixelShader(reinterpret_cast<const DWORD*>(bytes.data()), &shader,
                                  static_cast<UINT>(bytes.size())) != D3D_OK) {
        if (shader)
            shader->Release();
        return nullptr;
    }
    return shader;
}

// ps_2_0 that writes its diffuse input: the colour the vertex side produced.
inline IDirect3DPixelShader9* DiffusePixelShader(IDirect3DDevice9* device) {
    using namespace shxtest;
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(0x80000000u, Dst(R_INPUT, 0));
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_INPUT, 0)});
    return PixelShaderFrom(device, ps);
}

inline IDirect3DVertexBuffer9* VertexBufferFrom(IDirect3DDevice9* device, const std::vector<uint8_t>& bytes) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (device->CreateVertexBuffer(static_cast<UINT>(bytes.size()), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK)
        return nullptr;
    void* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) == D3D_OK && data)
        std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    return buffer;
}

template <typename T>
void AppendBytes(std::vector<uint8_t>* out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

// Clip-space corners of a strip over the whole view.
constexpr float kClipQuad[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

}  // namespace d3d9test
