#include "d3d9/D3D9IndexBuffer.h"

#include <GLES2/gl2.h>

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() {
    D3D9DestroyBuffer(this, LockState(), m_device, m_glBuffer, m_pool);
}

ULONG IDirect3DIndexBuffer9::AddRef() {
    return D3D9AddRef(m_refCount);
}

ULONG IDirect3DIndexBuffer9::Release() {
    return D3D9Release(m_refCount, this);
}

D3DRESOURCETYPE IDirect3DIndexBuffer9::GetType() {
    return D3DRTYPE_INDEXBUFFER;
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD) {
    return D3D9LockBuffer(LockState(), m_length, m_pool, OffsetToLock, SizeToLock, ppbData);
}

HRESULT IDirect3DIndexBuffer9::Unlock() {
    return D3D9UnlockBuffer(LockState(), m_device, GL_ELEMENT_ARRAY_BUFFER, m_glBuffer, m_length, m_usage, m_pool);
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_REFUSED;
    pDesc->Format = m_format;
    pDesc->Type = D3DRTYPE_INDEXBUFFER;
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    pDesc->Size = m_length;
    return D3D_OK;
}

bool IDirect3DIndexBuffer9::Init(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // The draw path reads the indices as 16 or 32 bits by this format: nothing else is drawable.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return false;
    m_length = length;
    m_format = format;
    m_indexCount = format == D3DFMT_INDEX16 ? length / 2 : length / 4;
    m_usage = usage;
    m_pool = pool;
    m_glBuffer = D3D9CreateGLBuffer(m_device, GL_ELEMENT_ARRAY_BUFFER, length, usage);
    return m_glBuffer != 0;
}
