// Device methods that create buffers.
#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9IndexBuffer.h"

#include <new>

HRESULT D3D9Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE*) {
    if (!ppIndexBuffer)
        return D3DERR_REFUSED;
    auto* buffer = new (std::nothrow) IDirect3DIndexBuffer9(this);
    if (!buffer)
        return D3DERR_REFUSED;
    if (!buffer->Init(Length, Usage, Format, Pool)) {
        buffer->Release();
        return D3DERR_REFUSED;
    }
    *ppIndexBuffer = buffer;
    return D3D_OK;
}
