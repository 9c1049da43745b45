#pragma once
// A vertex buffer: one GL array buffer of the given length, plus a CPU copy of the whole contents
// for buffers outside the default pool. A lock hands out memory; the unlock uploads the range.
#include "d3d9/D3D9Resource.h"

class IDirect3DVertexBuffer9 : public D3D9GLBufferResource {
public:
    explicit IDirect3DVertexBuffer9(IDirect3DDevice9* device);
    ~IDirect3DVertexBuffer9() override;

    D3DRESOURCETYPE GetType() override;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc);

    // Creates the GL buffer with storage of `length` bytes. False when the length is 0 or GL
    // gives no buffer.
    bool Init(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

private:
    DWORD m_fvf = 0;
};
