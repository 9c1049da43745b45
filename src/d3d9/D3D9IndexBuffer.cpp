/*
 * Init fixes the index format and count, then leaves the GL storage to the base class; the
 * destructor gives that storage back.
 */
#include "d3d9/D3D9IndexBuffer.h"

#include <GLES2/gl2.h>

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device)
    : D3D9GLBufferResource(device, GL_ELEMENT_ARRAY_BUFFER) {}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() {
    DestroyGLStorage(this);
}

D3DRESOURCETYPE IDirect3DIndexBuffer9::GetType() {
    return D3DRTYPE_INDEXBUFFER;
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    return DescribeBuffer(pDesc, m_format, D3DRTYPE_INDEXBUFFER);
}

bool IDirect3DIndexBuffer9::Init(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // The draw path reads the indices as 16 or 32 bits by this format: nothing else is drawable.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return false;
    m_format = format;
    // Division drops a trailing partial index: 7 bytes of 16-bit indices count as 3. Format and
    // count stay set even when the storage call then fails.
    m_indexCount = format == D3DFMT_INDEX16 ? length / 2 : length / 4;
    return CreateGLStorage(length, usage, pool);
}
