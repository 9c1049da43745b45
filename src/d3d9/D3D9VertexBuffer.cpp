/*
 * Binds the shared GL buffer storage to the array-buffer target and adds what is particular to
 * vertex buffers: the FVF, which Init records before creating the storage and GetDesc reports once
 * the shared description has succeeded.
 */
#include "d3d9/D3D9VertexBuffer.h"

#include <GLES2/gl2.h>

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device)
    : D3D9GLBufferResource(device, GL_ARRAY_BUFFER) {}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() {
    DestroyGLStorage(this);
}

D3DRESOURCETYPE IDirect3DVertexBuffer9::GetType() {
    return D3DRTYPE_VERTEXBUFFER;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    const HRESULT result = DescribeBuffer(pDesc, D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER);
    if (result == D3D_OK)
        pDesc->FVF = m_fvf;
    return result;
}

bool IDirect3DVertexBuffer9::Init(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
    m_fvf = fvf;
    return CreateGLStorage(length, usage, pool);
}
