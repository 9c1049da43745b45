#pragma once
// A vertex declaration: the layout of the vertices of up to 8 streams, as the draw path reads it.
#include "d3d9/D3D9Types.h"

#include <atomic>
#include <cstdint>

// GL attribute format of a declaration element, from its type alone: FLOATn are floats,
// D3DCOLOR and UBYTE4N normalised bytes (kept in memory order: red first), UBYTE4 plain bytes,
// SHORTn plain and SHORTnN / USHORTnN normalised shorts, FLOAT16_n half floats. UDEC3 and
// DEC3N have no GLES2 form: such a declaration is refused, as are types past FLOAT16_4.
struct D3D9DeclFormat {
    int components;   // 0 for a type the layer cannot feed
    unsigned glType;  // GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_HALF_FLOAT_OES
    bool normalized;
    UINT size;  // bytes the element takes in the vertex
};
D3D9DeclFormat D3D9DeclElementFormat(BYTE type);
UINT D3D9DeclElementSize(const D3DVERTEXELEMENT9& element);

class IDirect3DVertexDeclaration9 {
public:
    static constexpr UINT kMaxElements = 32;  // including the end marker
    static constexpr UINT kStreamCount = 8;

    IDirect3DVertexDeclaration9(const IDirect3DVertexDeclaration9&) = delete;
    IDirect3DVertexDeclaration9& operator=(const IDirect3DVertexDeclaration9&) = delete;

    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    // Copies the elements without the end marker (at most 31) and their count.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements);

    // Counts the elements up to the end marker: 0 when there is none among the first 32 entries
    // or none before it.
    static UINT CountElements(const D3DVERTEXELEMENT9* elements);
    // Made by the device from `count` (1..31) elements; null when an element's type has no GL
    // form (see D3D9DeclElementFormat; half floats need OES_vertex_half_float).
    static IDirect3DVertexDeclaration9* Create(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements, UINT count,
                                               bool halfFloats = true);

    const D3DVERTEXELEMENT9* GetElements() const { return m_elements; }
    UINT GetElementCount() const { return m_count; }
    // Sum of the sizes of the elements on that stream; 0 for a stream above 7.
    UINT GetStride(UINT stream) const { return stream < kStreamCount ? m_strides[stream] : 0; }

private:
    IDirect3DVertexDeclaration9() = default;
    virtual ~IDirect3DVertexDeclaration9();

    std::atomic<int32_t> m_refCount{1};
    D3DVERTEXELEMENT9 m_elements[kMaxElements - 1] = {};
    UINT m_count = 0;
    UINT m_strides[kStreamCount] = {};
    IDirect3DDevice9* m_device = nullptr;
};
