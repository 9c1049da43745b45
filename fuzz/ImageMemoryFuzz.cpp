// Feeds arbitrary bytes to the in-memory image path the engine's loading thread and texture
// functions use: the header readers (BMP, TGA, PVR, PNG, JPEG, chosen by content) through
// D3DXGetImageInfoFromFileInMemory, then the decoders through D3DXCreateTextureFromFileInMemoryEx
// on a headless device, at the full size and with two levels skipped. Checks that a header read as
// good gives a size the decoders accept and that a texture is made only on success.
#include "FuzzCheck.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/Direct3D9.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "platform/GLView.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

using fuzz::check;

namespace {

std::unique_ptr<platform::GLView> g_view;
IDirect3D9* g_d3d = nullptr;
IDirect3DDevice9* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The device sees only what ES 2.0 has, as in the client and the tests.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    g_view = platform::GLView::CreateHeadless(16, 16);
    g_d3d = g_view ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    parameters.Windowed = 1;
    if (!g_d3d || g_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                                      &g_device) != D3D_OK)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3DXIMAGE_INFO info = {};
    const bool header = D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info) == D3D_OK;
    if (header)
        check(info.Width >= 1 && info.Height >= 1 && info.Width <= 16384 && info.Height <= 16384);
    // Large pictures cost the rasteriser more than they tell the decoders.
    if (header && static_cast<uint64_t>(info.Width) * info.Height > 1u << 18)
        return 0;
    for (DWORD mipFilter : {static_cast<DWORD>(D3DX_FILTER_LINEAR),
                            static_cast<DWORD>(D3DX_FILTER_LINEAR | (2u << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT))}) {
        IDirect3DTexture9* texture = nullptr;
        const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
            g_device, data, static_cast<UINT>(size), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_FILTER_LINEAR, mipFilter, 0, nullptr, nullptr, &texture);
        check((result == D3D_OK) == (texture != nullptr));
        if (result == D3D_OK)
            check(header);
        if (texture)
            texture->Release();
    }
    return 0;
}
