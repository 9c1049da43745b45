#include "d3d9/D3D9VertexBuffer.h"

#include <GLES2/gl2.h>

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
    D3D9DestroyBuffer(this, LockState(), m_device, m_glBuffer, m_pool);
}

ULONG IDirect3DVertexBuffer9::AddRef() {
    return D3D9AddRef(m_refCount);
}

ULONG IDirect3DVertexBuffer9::Release() {
    return D3D9Release(m_refCount, this);
}

D3DRESOURCETYPE IDirect3DVertexBuffer9::GetType() {
    return D3DRTYPE_VERTEXBUFFER;
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD) {
    return D3D9LockBuffer(LockState(), m_length, m_pool, OffsetToLock, SizeToLock, ppbData);
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
    return D3D9UnlockBuffer(LockState(), m_device, GL_ARRAY_BUFFER, m_glBuffer, m_length, m_usage, m_pool);
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_REFUSED;
    pDesc->Format = D3DFMT_VERTEXDATA;
    pDesc->Type = D3DRTYPE_VERTEXBUFFER;
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    pDesc->Size = m_length;
    pDesc->FVF = m_fvf;
    return D3D_OK;
}

bool IDirect3DVertexBuffer9::Init(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
    m_length = length;
    m_usage = usage;
    m_fvf = fvf;
    m_pool = pool;
    m_glBuffer = D3D9CreateGLBuffer(m_device, GL_ARRAY_BUFFER, length, usage);
    return m_glBuffer != 0;
}
