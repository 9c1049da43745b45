#pragma once
// ID3DXBuffer: the reference-counted byte buffer the D3DX helpers hand back (assembled
// shader tokens). It lives in the shader library because the assembler creates it and the
// d3d9 library, which includes this header from its D3DX headers, sits above it.
#include <atomic>

#include "foundation/Win32Types.h"

class ID3DXBuffer final {
public:
    // A new buffer is empty and holds one reference.
    ID3DXBuffer();

    ID3DXBuffer(const ID3DXBuffer&) = delete;
    ID3DXBuffer& operator=(const ID3DXBuffer&) = delete;

    // The interface's methods in their published slot order (without QueryInterface).
    virtual ULONG AddRef();
    // Frees the data and the object when the count reaches 0.
    virtual ULONG Release();
    virtual LPVOID GetBufferPointer();
    virtual DWORD GetBufferSize();

    // Replaces the contents with `size` uninitialised bytes (0 leaves no data). Returns false,
    // with the buffer left empty, when the memory cannot be had.
    bool Resize(DWORD size);

private:
    ~ID3DXBuffer();

    DWORD m_dwSize;
    void* m_pData;
    std::atomic<LONG> m_lRefCount;
};

typedef ID3DXBuffer* LPD3DXBUFFER;
