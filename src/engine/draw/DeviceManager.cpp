/*
 * Creates, binds and releases the engine's vertex and index buffers on the global device. The
 * vertex type selects one of eight managers, which differ only in element size; a count is turned
 * into bytes there, and vertex buffers then come from one shared helper. Creation reports 1 or 0
 * and clears the output pointer first, so a caller that passed one finds null after a failure. No
 * list of live buffers is kept, so each caller must release what it was given.
 */
#include "engine/draw/DeviceManager.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"

#include <new>

// The constructor only stores element sizes and the device is looked up at each call, so this
// global can be built before a device exists.
D3D_Engine::CDeviceManager g_DeviceManager;

namespace D3D_Engine {

namespace {
// Indexed by vertex type. The constructor of CDeviceManager repeats these sizes in the same order,
// so a change must be made in both places.
constexpr UINT kVertexTypeSizes[kVertexTypeCount] = {20, 32, 52, 68, 4, 8, 12, 16};

HRESULT CreateEngineVertexBuffer(UINT bytes, IDirect3DVertexBuffer9** out) {
    *out = nullptr;
    if (!g_lpD3DDevice || bytes == 0)
        return D3DERR_INVALIDCALL;
    const HRESULT hr =
        g_lpD3DDevice->CreateVertexBuffer(bytes, g_dwVertexSoftProcess, 0, EngineBufferPool(), out, nullptr);
    // A failing call that still left a buffer gives it up here, so the pointer alone decides the
    // result below; success without a buffer counts as failure too.
    if (hr != D3D_OK && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    return *out ? D3D_OK : D3DERR_INVALIDCALL;
}
}  // namespace

UINT VertexTypeSize(int vertexType) {
    return vertexType >= 0 && vertexType < kVertexTypeCount ? kVertexTypeSizes[vertexType] : 0;
}

D3DPOOL EngineBufferPool() {
    return (g_dwInit3DFlags & INIT3DFLAG_OPENGLES) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
}

int CVertexBufferManager::CreateBuffer(UINT count, IDirect3DVertexBuffer9** out) {
    if (!out)
        return 0;
    *out = nullptr;
    // Keeps the byte count within 32 bits. With 20-byte elements the limit is 214748364; one more
    // would wrap to a request for 4 bytes.
    if (count == 0 || count > 0xFFFFFFFFu / m_uElementSize)
        return 0;
    return CreateEngineVertexBuffer(count * m_uElementSize, out) == D3D_OK ? 1 : 0;
}

int CVertexBufferManager::ReleaseBuffer(IDirect3DVertexBuffer9* buffer) {
    // Release returns the references that remain, so 0 means either a null buffer or one still
    // held elsewhere.
    return buffer && buffer->Release() == 0 ? 1 : 0;
}

int CVertexBufferManager::CreateBuffer(int vertexType, UINT count, IDirect3DVertexBuffer9** out) {
    CVertexBufferManager* manager = g_DeviceManager.GetVertexBufferManager(vertexType);
    if (!manager) {
        if (out)
            *out = nullptr;
        return 0;
    }
    return manager->CreateBuffer(count, out);
}

int CVertexBufferManager::CreateBuffer(int vertexType, UINT elementSize, UINT count, _VBInfo** out) {
    if (!out)
        return 0;
    *out = nullptr;
    if (elementSize == 0 || count == 0 || count > 0xFFFFFFFFu / elementSize)
        return 0;
    IDirect3DVertexBuffer9* buffer = nullptr;
    CVertexBufferManager* manager = g_DeviceManager.GetVertexBufferManager(vertexType);
    // The type's manager serves only its own element size: type 1 with 32 bytes goes through it,
    // type 1 with 36 bytes, or a type outside the range, is created directly. Both ways ask for
    // count x elementSize bytes.
    if (manager && manager->GetElementSize() == elementSize) {
        if (!manager->CreateBuffer(count, &buffer))
            return 0;
    } else if (CreateEngineVertexBuffer(count * elementSize, &buffer) != D3D_OK) {
        return 0;
    }
    _VBInfo* info = new (std::nothrow) _VBInfo;
    // The buffer has no other owner yet, so it must be released here or it would leak.
    if (!info) {
        buffer->Release();
        return 0;
    }
    info->lpVB = buffer;
    info->uSize = count * elementSize;
    info->uStartVertex = 0;
    info->uStride = elementSize;
    info->iVertexType = vertexType;
    *out = info;
    return 1;
}

int CVertexBufferManager::ReleaseBuffer(_VBInfo* info) {
    if (!info)
        return 0;
    // The wrapper is freed even when other references keep the buffer alive; its pointer must not
    // be used after this call.
    const int released = info->lpVB && info->lpVB->Release() == 0 ? 1 : 0;
    delete info;
    return released;
}

HRESULT CVertexBufferManager::SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride, UINT stream,
                                              UINT startVertex) {
    if (!g_lpD3DDevice)
        return D3DERR_INVALIDCALL;
    // The device takes the offset in bytes: start vertex 10 with stride 32 binds at byte 320.
    return g_lpD3DDevice->SetStreamSource(stream, buffer, startVertex * stride, stride);
}

int CIndexBufferManager::CreateBuffer(UINT count, IDirect3DIndexBuffer9** out) {
    if (!out)
        return 0;
    *out = nullptr;
    // Indices take 2 bytes each, so this is the largest count whose doubled size still fits 32
    // bits.
    if (!g_lpD3DDevice || count == 0 || count > 0x7FFFFFFFu)
        return 0;
    const HRESULT hr = g_lpD3DDevice->CreateIndexBuffer(count * 2, g_dwVertexSoftProcess, D3DFMT_INDEX16,
                                                        EngineBufferPool(), out, nullptr);
    if (hr != D3D_OK && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    return *out ? 1 : 0;
}

int CIndexBufferManager::ReleaseBuffer(IDirect3DIndexBuffer9* buffer) {
    return buffer && buffer->Release() == 0 ? 1 : 0;
}

HRESULT CIndexBufferManager::SetIndices(IDirect3DIndexBuffer9* buffer) {
    if (!g_lpD3DDevice)
        return D3DERR_INVALIDCALL;
    return g_lpD3DDevice->SetIndices(buffer);
}

// The position in this list is the vertex type. Managers cannot be copied; each element is
// constructed in place.
CDeviceManager::CDeviceManager()
    : m_VertexBufferManagers{CVertexBufferManager(20), CVertexBufferManager(32), CVertexBufferManager(52),
                             CVertexBufferManager(68), CVertexBufferManager(4),  CVertexBufferManager(8),
                             CVertexBufferManager(12), CVertexBufferManager(16)} {}

CVertexBufferManager* CDeviceManager::GetVertexBufferManager(int vertexType) {
    return vertexType >= 0 && vertexType < kVertexTypeCount ? &m_VertexBufferManagers[vertexType] : nullptr;
}

}  // namespace D3D_Engine
