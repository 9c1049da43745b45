// Device methods that create buffers.
#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"

#include <new>

namespace {

// A new buffer of `device`, made ready by its Init(args...), into *out. Refused when `out` is
// null, memory runs out or the Init fails.
template <class Buffer, class... InitArgs>
HRESULT CreateDeviceBuffer(IDirect3DDevice9* device, Buffer** out, InitArgs... args) {
    if (!out)
        return D3DERR_REFUSED;
    auto* buffer = new (std::nothrow) Buffer(device);
    if (!buffer)
        return D3DERR_REFUSED;
    if (!buffer->Init(args...)) {
        buffer->Release();
        return D3DERR_REFUSED;
    }
    *out = buffer;
    return D3D_OK;
}

}  // namespace

HRESULT D3D9Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE*) {
    return CreateDeviceBuffer(this, ppVertexBuffer, Length, Usage, FVF, Pool);
}

HRESULT D3D9Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    return CreateDeviceBuffer(this, ppIndexBuffer, Length, Usage, Format, Pool);
}
