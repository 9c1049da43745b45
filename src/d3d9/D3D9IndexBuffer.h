#pragma once
// An index buffer: one GL element array buffer of 16-bit (D3DFMT_INDEX16) or 32-bit
// (D3DFMT_INDEX32) indices, plus a CPU copy of the whole contents for buffers outside the
// default pool. A lock hands out memory; the unlock uploads the range.
#include "d3d9/D3D9Resource.h"

class IDirect3DIndexBuffer9 : public D3D9GLBufferResource {
public:
    explicit IDirect3DIndexBuffer9(IDirect3DDevice9* device);
    ~IDirect3DIndexBuffer9() override;

    D3DRESOURCETYPE GetType() override;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc);

    // Creates the GL buffer with storage of `length` bytes. False when the length is 0, the
    // format is neither D3DFMT_INDEX16 nor D3DFMT_INDEX32, or GL gives no buffer.
    bool Init(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    UINT GetIndexCount() const { return m_indexCount; }
    D3DFORMAT GetFormat() const { return m_format; }

private:
    UINT m_indexCount = 0;
    D3DFORMAT m_format = D3DFMT_INDEX16;
};
