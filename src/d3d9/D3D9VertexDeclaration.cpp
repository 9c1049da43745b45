/*
 * Turns a caller's array of vertex elements into a reference-counted object whose layout stays
 * fixed after creation. One type-to-GL-format table serves both the check in Create, which refuses
 * a type that cannot be fed to GL, and the per-stream strides, summed from the element sizes.
 * Element counts leave the end marker out throughout. The destructor has the device forget the
 * vertex arrays tied to the declaration.
 */
#include "d3d9/D3D9VertexDeclaration.h"

#include "d3d9/D3D9DeviceInternal.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <new>

namespace {

// Both fields must match. An UNUSED element on another stream does not end the list: it is counted
// like the others, and Create then refuses it for having no components.
bool IsEndMarker(const D3DVERTEXELEMENT9& element) {
    return element.Stream == 0xFF && element.Type == D3DDECLTYPE_UNUSED;
}

}  // namespace

D3D9DeclFormat D3D9DeclElementFormat(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
        // The four float types are numbered 0 to 3, so FLOAT3, with value 2, gives 3 components
        // and 12 bytes.
        return {type + 1, GL_FLOAT, false, 4u * (type + 1)};
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N:
        return {4, GL_UNSIGNED_BYTE, true, 4};
    case D3DDECLTYPE_UBYTE4:
        return {4, GL_UNSIGNED_BYTE, false, 4};
    case D3DDECLTYPE_SHORT2:
        return {2, GL_SHORT, false, 4};
    case D3DDECLTYPE_SHORT4:
        return {4, GL_SHORT, false, 8};
    case D3DDECLTYPE_SHORT2N:
        return {2, GL_SHORT, true, 4};
    case D3DDECLTYPE_SHORT4N:
        return {4, GL_SHORT, true, 8};
    case D3DDECLTYPE_USHORT2N:
        return {2, GL_UNSIGNED_SHORT, true, 4};
    case D3DDECLTYPE_USHORT4N:
        return {4, GL_UNSIGNED_SHORT, true, 8};
    case D3DDECLTYPE_FLOAT16_2:
        return {2, GL_HALF_FLOAT_OES, false, 4};
    case D3DDECLTYPE_FLOAT16_4:
        return {4, GL_HALF_FLOAT_OES, false, 8};
    default:
        // UDEC3 and DEC3N (10-bit packed), UNUSED and anything else.
        return {0, GL_FLOAT, false, 0};
    }
}

UINT D3D9DeclElementSize(const D3DVERTEXELEMENT9& element) {
    return D3D9DeclElementFormat(element.Type).size;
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
                                                                 const D3DVERTEXELEMENT9* elements, UINT count,
                                                                 bool halfFloats) {
    // The member array holds 31 elements, since the marker is not stored, so a count of 32 would
    // overrun it.
    if (!elements || count == 0 || count >= kMaxElements)
        return nullptr;
    // An element the draw path could not describe to GL would shift every later one.
    for (UINT i = 0; i < count; ++i) {
        const D3D9DeclFormat format = D3D9DeclElementFormat(elements[i].Type);
        if (format.components == 0 || (format.glType == GL_HALF_FLOAT_OES && !halfFloats))
            return nullptr;
    }
    auto* declaration = new (std::nothrow) IDirect3DVertexDeclaration9();
    if (!declaration)
        return nullptr;
    declaration->m_device = device;
    std::memcpy(declaration->m_elements, elements, count * sizeof(D3DVERTEXELEMENT9));
    declaration->m_count = count;
    // A FLOAT3, a D3DCOLOR and a FLOAT2 on stream 0 add up to 12 + 4 + 8 = 24. Elements on streams
    // from 8 up are kept but add to no stride.
    for (UINT i = 0; i < count; ++i)
        if (elements[i].Stream < kStreamCount)
            declaration->m_strides[elements[i].Stream] += D3D9DeclElementSize(elements[i]);
    return declaration;
}

IDirect3DVertexDeclaration9::~IDirect3DVertexDeclaration9() {
    if (m_device)
        D3D9Internal(m_device)->ForgetVertexArraysOf(this);
}

ULONG IDirect3DVertexDeclaration9::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG IDirect3DVertexDeclaration9::Release() {
    // The count stays in a local because the object may be gone by the return. Acquire-release
    // ordering makes other threads' earlier writes visible before the delete.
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
    // A null array asks for the count alone, so a caller can size its buffer first.
    if (pElement)
        std::memcpy(pElement, m_elements, m_count * sizeof(D3DVERTEXELEMENT9));
    *pNumElements = m_count;
    return D3D_OK;
}
