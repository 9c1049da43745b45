#include "d3d9/D3D9VertexDeclaration.h"

#include "d3d9/D3D9Device.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>

namespace {

bool IsEndMarker(const D3DVERTEXELEMENT9& element) {
    return element.Stream == 0xFF && element.Type == D3DDECLTYPE_UNUSED;
}

UINT GLTypeSize(unsigned type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    default:
        return 4;
    }
}

}  // namespace

UINT D3D9DeclComponentCount(BYTE type) {
    static const UINT kCounts[] = {1, 2, 3, 4, 4, 4, 2, 4, 4, 2, 4, 2, 4, 3, 3, 2, 4, 0};
    return type < sizeof(kCounts) / sizeof(kCounts[0]) ? kCounts[type] : 0;
}

unsigned D3D9DeclGLType(BYTE usage) {
    return usage == D3DDECLUSAGE_BLENDINDICES || usage == D3DDECLUSAGE_COLOR ? GL_UNSIGNED_BYTE : GL_FLOAT;
}

bool D3D9DeclNormalized(BYTE usage) {
    return usage == D3DDECLUSAGE_COLOR;
}

UINT D3D9DeclElementSize(const D3DVERTEXELEMENT9& element) {
    return D3D9DeclComponentCount(element.Type) * GLTypeSize(D3D9DeclGLType(element.Usage));
}

UINT IDirect3DVertexDeclaration9::CountElements(const D3DVERTEXELEMENT9* elements) {
    if (!elements)
        return 0;
    for (UINT i = 0; i < kMaxElements; ++i)
        if (IsEndMarker(elements[i]))
            return i;
    return 0;
}

IDirect3DVertexDeclaration9* IDirect3DVertexDeclaration9::Create(IDirect3DDevice9* device,
                                                                 const D3DVERTEXELEMENT9* elements, UINT count) {
    if (!elements || count == 0 || count >= kMaxElements)
        return nullptr;
    auto* declaration = new (std::nothrow) IDirect3DVertexDeclaration9();
    if (!declaration)
        return nullptr;
    declaration->m_device = device;
    std::memcpy(declaration->m_elements, elements, count * sizeof(D3DVERTEXELEMENT9));
    declaration->m_count = count;
    for (UINT i = 0; i < count; ++i)
        if (elements[i].Stream < kStreamCount)
            declaration->m_strides[elements[i].Stream] += D3D9DeclElementSize(elements[i]);
    return declaration;
}

IDirect3DVertexDeclaration9::~IDirect3DVertexDeclaration9() {
    if (m_device)
        m_device->ForgetVertexArraysOf(this);
}

ULONG IDirect3DVertexDeclaration9::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG IDirect3DVertexDeclaration9::Release() {
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT IDirect3DVertexDeclaration9::GetDevice(IDirect3DDevice9**) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    if (pElement)
        std::memcpy(pElement, m_elements, m_count * sizeof(D3DVERTEXELEMENT9));
    *pNumElements = m_count;
    return D3D_OK;
}
