#include "d3d9/D3D9VertexBuffer.h"

#include "d3d9/D3D9Device.h"

#include <GLES2/gl2.h>

#include <cstdlib>

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
    if (m_glBuffer) {
        m_device->LockGLContext();
        m_device->ForgetVertexArraysOf(this);
        glDeleteBuffers(1, &m_glBuffer);
        m_device->UnlockGLContext();
    }
    std::free(m_cpuCopy);
}

ULONG IDirect3DVertexBuffer9::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG IDirect3DVertexBuffer9::Release() {
    int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

D3DRESOURCETYPE IDirect3DVertexBuffer9::GetType() {
    return D3DRTYPE_VERTEXBUFFER;
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT, UINT, void** ppbData, DWORD) {
    // Filling buffers arrives with the draw path; until then a lock is refused.
    return D3DERR_REFUSED;
}

HRESULT IDirect3DVertexBuffer9::Unlock() {
    return D3DERR_REFUSED;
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
    if (length == 0)
        return false;
    m_device->LockGLContext();
    glGenBuffers(1, &m_glBuffer);
    if (m_glBuffer) {
        // Vertex array 0 while the buffer is bound, so that no cached vertex array changes.
        m_device->BindVertexArrayForUpload(true);
        glBindBuffer(GL_ARRAY_BUFFER, m_glBuffer);
        glBufferData(GL_ARRAY_BUFFER, length, nullptr, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        m_device->BindVertexArrayForUpload(false);
    }
    m_device->UnlockGLContext();
    return m_glBuffer != 0;
}
