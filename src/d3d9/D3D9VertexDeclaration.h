#pragma once
// A vertex declaration: the layout of the vertices of up to 8 streams, as the draw path reads it.
#include "d3d9/D3D9Types.h"

#include <atomic>
#include <cstdint>

// GL attribute format of a declaration element. The GL type follows the usage, not the element
// type: colours and blend indices are unsigned bytes (colours normalised), everything else float.
UINT D3D9DeclComponentCount(BYTE type);
unsigned D3D9DeclGLType(BYTE usage);
bool D3D9DeclNormalized(BYTE usage);
// Component count x GL type size.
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
    // Made by the device from `count` (1..31) elements.
    static IDirect3DVertexDeclaration9* Create(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements, UINT count);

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
