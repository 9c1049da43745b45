// The device's draw path: the setters that feed a draw, the per-draw preparation (framebuffer,
// program, uniforms, sampler textures, vertex input), the vertex-array cache and StretchRect.
#include "d3d9/D3D9DeviceInternal.h"

#include "d3d9/D3D9FixedFunction.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Program.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The element layout rules are the declarations' own.
UINT ElementSize(const D3DVERTEXELEMENT9& element) {
    return D3D9DeclElementSize(element);
}

void AttributePointer(GLuint location, const D3DVERTEXELEMENT9& element, GLsizei stride, const void* position) {
    const D3D9DeclFormat format = D3D9DeclElementFormat(element.Type);
    glVertexAttribPointer(location, format.components, format.glType, format.normalized ? GL_TRUE : GL_FALSE, stride,
                          position);
}

// Where the program block keeps the element's attribute location; -1 for an element no
// attribute can take (unknown usage, usage index above 7, or no components).
int AttributeIndex(const D3DVERTEXELEMENT9& element) {
    if (element.Usage > D3DDECLUSAGE_SAMPLE || element.UsageIndex >= 8 ||
        D3D9DeclElementFormat(element.Type).components == 0)
        return -1;
    return element.Usage * 8 + element.UsageIndex;
}

// GL mode and vertex count of a primitive type; false for a type outside 1..6.
bool PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode, uint64_t* count) {
    const uint64_t n = primitives;
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        *count = n;
        return true;
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        *count = 2 * n;
        return true;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *count = n + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *count = 3 * n;
        return true;
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        *count = n + 2;
        return true;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        *count = n + 2;
        return true;
    default:
        return false;
    }
}

UINT BufferLength(IDirect3DVertexBuffer9* buffer) {
    D3DVERTEXBUFFER_DESC desc;
    return buffer && buffer->GetDesc(&desc) == D3D_OK ? desc.Size : 0;
}

// Makes a device slot hold `object`: a reference is taken on it (before the old one is released,
// so that setting the held object again keeps it alive) and the one the slot held is released.
template <class Object>
void HoldDeviceReference(Object*& slot, Object* object) {
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------------

HRESULT D3D9Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT) {
    if (StreamNumber >= static_cast<UINT>(kStreamCount))
        return D3DERR_REFUSED;
    // The offset is applied to the stream's attribute pointers at the next draw.
    m_streamOffsets[StreamNumber] = pStreamData ? OffsetInBytes : 0;
    if (m_streams[StreamNumber] == pStreamData)
        return D3D_OK;
    HoldDeviceReference(m_streams[StreamNumber], pStreamData);
    m_streamsDirty = m_vertexArrayDirty = m_indexedVertexArrayDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    if (m_indices == pIndexData)
        return D3D_OK;
    HoldDeviceReference(m_indices, pIndexData);
    m_indicesDirty = m_vertexArrayDirty = m_indexedVertexArrayDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    if (m_declaration == pDecl)
        return pDecl ? D3DERR_REFUSED : D3D_OK;
    D3DVERTEXELEMENT9 buffer[MAXD3DDECLLENGTH + 1];
    UINT used = 0;
    if (pDecl) {
        UINT count = 0;
        if (pDecl->GetDeclaration(buffer, &count) != D3D_OK)
            return D3DERR_REFUSED;
        count = std::min<UINT>(count, MAXD3DDECLLENGTH);
        while (used < count && buffer[used].Stream != 0xFF)
            ++used;
    }
    HoldDeviceReference(m_declaration, pDecl);
    // Into the room the device kept as it started: setting a declaration allocates nothing, so that it
    // cannot fail half way through a call that saves and restores the device's state (StretchRect).
    m_declarationElements.assign(buffer, buffer + used);
    std::fill(std::begin(m_declarationStrides), std::end(m_declarationStrides), 0u);
    for (const D3DVERTEXELEMENT9& element : m_declarationElements)
        if (element.Stream < kStreamCount)
            m_declarationStrides[element.Stream] += ElementSize(element);
    m_streamsDirty = m_vertexArrayDirty = m_indexedVertexArrayDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::SetFVF(DWORD FVF) {
    if (FVF != m_fvf)
        m_fixedVertexDirty = true;
    m_fvf = FVF;
    if (FVF == 0) {
        SetVertexDeclaration(nullptr);
        return D3D_OK;
    }
    auto cached = m_fvfDeclarations.find(FVF);
    if (cached != m_fvfDeclarations.end()) {
        SetVertexDeclaration(cached->second);
        return D3D_OK;
    }
    D3DVERTEXELEMENT9 elements[16];
    int count = 0;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        elements[count++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + size);
    };
    // Positions of four floats, or of three followed by 1 to 5 blend weights. The weights get
    // elements too: they take bytes of the vertex, and the strides count elements.
    const DWORD position = FVF & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
    } else if (position >= D3DFVF_XYZ && position <= D3DFVF_XYZB5 && (position & 1) == 0) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        int weights = position == D3DFVF_XYZ ? 0 : static_cast<int>((position - D3DFVF_XYZRHW) / 2);
        // With a LASTBETA flag the last beta holds four matrix indices instead of a weight.
        const bool indices = weights > 0 && (FVF & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        if (indices)
            --weights;
        if (weights >= 1 && weights <= 4)
            add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                static_cast<WORD>(4 * weights));
        if (indices)
            add((FVF & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES,
                0, 4);
        else if (weights == 5) {
            add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0, 16);
            add(D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0, 4);
        }
    }
    if (FVF & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (FVF & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (FVF & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (FVF & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    const int sets = static_cast<int>((FVF >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    for (int i = 0; i < sets && i < 8; ++i) {
        const int size = D3D9FvfTexCoordSize(FVF, i);
        add(static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + size - 1), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i),
            static_cast<WORD>(4 * size));
    }
    elements[count] = D3DDECL_END();

    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (CreateVertexDeclaration(elements, &declaration) != D3D_OK || !declaration)
        return D3DERR_REFUSED;
    // The cache keeps the creation reference.
    m_fvfDeclarations[FVF] = declaration;
    SetVertexDeclaration(declaration);
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
    HoldDeviceReference(m_vertexShader, pShader);
    return D3D_OK;
}

HRESULT D3D9Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
    // The generated vertex shader writes more outputs for a translated pixel shader.
    if ((pShader == nullptr) != (m_pixelShader == nullptr))
        m_fixedVertexDirty = true;
    HoldDeviceReference(m_pixelShader, pShader);
    return D3D_OK;
}

HRESULT D3D9Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    if (Stage >= static_cast<DWORD>(kSamplerCount))
        return D3DERR_REFUSED;
    if (m_textures[Stage] == pTexture)
        return D3D_OK;
    HoldDeviceReference(m_textures[Stage], pTexture);
    if (m_program.pixelShader)
        m_program.pixelShader->SetSamplerDirty(Stage, true);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Vertex-array cache
// ---------------------------------------------------------------------------------------------

template <typename Match>
void D3D9Device::ForgetVertexArraysWhere(Match match) {
    // Called from the destructors of buffers, declarations and shaders, where nothing may throw: the
    // vertex arrays to delete are gathered without allocating, a round of a fixed number at a time, and
    // another thread leaves them to the render thread in the room kept for them as they were made (a
    // block refused under the lock, the GUI's work counting what it allocates, would end the process).
    unsigned doomed[kD3D9DropRound];
    const bool renderThread = IsRenderThread();
    for (bool more = true; more;) {
        size_t count = 0;
        m_cacheLock.Lock();
        more = D3D9DropRound(
            m_vertexArrays, [&match](const auto& entry) { return match(entry.first); },
            [&](const auto& entry, size_t taken) {
                if (entry.second == m_boundVertexArray)
                    m_boundVertexArray = 0;
                doomed[taken] = entry.second;
                count = taken + 1;
            });
        // Vertex arrays belong to the render thread's context: other threads leave the GL delete to it.
        if (!renderThread)
            m_pendingVertexArrayDeletes.insert(m_pendingVertexArrayDeletes.end(), doomed, doomed + count);
        m_cacheLock.Unlock();
        if (renderThread && count != 0 && m_glDeleteVertexArraysOES)
            m_glDeleteVertexArraysOES(static_cast<int>(count), doomed);
    }
}

void D3D9Device::ForgetVertexArraysOf(IDirect3DVertexBuffer9* buffer) {
    ForgetVertexArraysWhere([buffer](const VAOKey& key) { return key.HasBuffer(buffer); });
}

void D3D9Device::ForgetVertexArraysOf(IDirect3DIndexBuffer9* buffer) {
    if (buffer)
        ForgetVertexArraysWhere([buffer](const VAOKey& key) { return key.indexBuffer == buffer; });
}

void D3D9Device::ForgetVertexArraysOf(IDirect3DVertexDeclaration9* declaration) {
    if (declaration)
        ForgetVertexArraysWhere([declaration](const VAOKey& key) { return key.declaration == declaration; });
}

void D3D9Device::ForgetVertexArraysOfProgram(unsigned program) {
    ForgetVertexArraysWhere([program](const VAOKey& key) { return key.program == program; });
}

bool D3D9Device::BindVertexArray(bool indexed, INT baseVertex, UINT vertexEnd) {
    if (!m_glVertexArraysResolved) {
        m_glGenVertexArraysOES = reinterpret_cast<void (*)(int, unsigned*)>(eglGetProcAddress("glGenVertexArraysOES"));
        m_glVertexArraysResolved = true;
    }
    if (!m_glGenVertexArraysOES || !m_glBindVertexArrayOES)
        return false;

    // Per stream the GL buffer behind it and where its vertices start (its SetStreamSource
    // offset plus the base vertex). The cache key holds the buffers only as a set, so streams
    // that trade buffers also make the attributes be specified again.
    std::array<UINT, 2 * kStreamCount> offsets = {};
    for (const D3DVERTEXELEMENT9& element : m_declarationElements) {
        const int attribute = AttributeIndex(element);
        if (element.Stream >= kStreamCount || attribute < 0 || m_program.attributeLocations[attribute] == -1)
            continue;
        IDirect3DVertexBuffer9* buffer = m_streams[element.Stream];
        // An attribute the program reads with no buffer behind it would read client memory.
        if (!buffer)
            return false;
        const UINT stride = m_declarationStrides[element.Stream];
        const int64_t start = static_cast<int64_t>(m_streamOffsets[element.Stream]) +
                              static_cast<int64_t>(baseVertex) * static_cast<int64_t>(stride);
        if (start < 0 || start > static_cast<int64_t>(UINT_MAX))
            return false;
        offsets[2 * element.Stream] = buffer->GetGLBuffer();
        offsets[2 * element.Stream + 1] = static_cast<UINT>(start);
        if (vertexEnd != 0) {
            const uint64_t end = static_cast<uint64_t>(start) + static_cast<uint64_t>(vertexEnd) * stride;
            if (end > BufferLength(buffer))
                return false;
        }
    }

    bool& dirty = indexed ? m_indexedVertexArrayDirty : m_vertexArrayDirty;
    IDirect3DIndexBuffer9* indexBuffer = indexed ? m_indices : nullptr;
    LockDrawCaches();
    unsigned id = m_boundVertexArray;
    bool created = false;
    if (dirty || id == 0) {
        VAOKey key;
        key.program = m_program.program;
        key.declaration = m_declaration;
        key.indexBuffer = indexBuffer;
        for (const D3DVERTEXELEMENT9& element : m_declarationElements) {
            const int attribute = AttributeIndex(element);
            if (element.Stream < kStreamCount && attribute >= 0 && m_program.attributeLocations[attribute] != -1)
                key.AddBuffer(m_streams[element.Stream]);
        }
        auto found = m_vertexArrays.find(key);
        if (found != m_vertexArrays.end()) {
            id = found->second;
        } else {
            id = 0;
            m_glGenVertexArraysOES(1, &id);
            // Under the cache lock: a refused block leaves the draw without its vertex array, never
            // an exception out from under the lock. Its offsets' entry is made here too, so that
            // nothing the draw does past the lock allocates.
            try {
                if (id) {
                    D3D9KeepRoomFor(m_pendingVertexArrayDeletes, m_vertexArrays.size() + 1);
                    m_vertexArrayOffsets.try_emplace(id);
                    m_vertexArrays.emplace(key, id);
                    created = true;
                }
            } catch (const std::bad_alloc&) {
                if (m_glDeleteVertexArraysOES)
                    m_glDeleteVertexArraysOES(1, &id);
                id = 0;
            }
        }
        if (!id) {
            UnlockDrawCaches();
            return false;
        }
        m_boundVertexArray = id;
        m_glBindVertexArrayOES(id);
        dirty = false;
    }
    UnlockDrawCaches();

    const auto entry = m_vertexArrayOffsets.find(id);
    if (entry == m_vertexArrayOffsets.end())
        return false;
    std::array<UINT, 2 * kStreamCount>& applied = entry->second;
    if (!created && applied == offsets)
        return true;
    // A new vertex array, or one whose streams now start elsewhere: (re)specify its attributes.
    int lastStream = -1;
    for (const D3DVERTEXELEMENT9& element : m_declarationElements) {
        const int attribute = AttributeIndex(element);
        if (element.Stream >= kStreamCount || attribute < 0)
            continue;
        const int location = m_program.attributeLocations[attribute];
        if (location == -1)
            continue;
        if (element.Stream != lastStream) {
            glBindBuffer(GL_ARRAY_BUFFER, offsets[2 * element.Stream]);
            lastStream = element.Stream;
        }
        const uintptr_t position = static_cast<uintptr_t>(element.Offset) + offsets[2 * element.Stream + 1];
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        AttributePointer(static_cast<GLuint>(location), element,
                         static_cast<GLsizei>(m_declarationStrides[element.Stream]),
                         reinterpret_cast<const void*>(position));
    }
    if (created)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer ? indexBuffer->GetGLBuffer() : 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    applied = offsets;
    return true;
}

bool D3D9Device::BindClientAttributes(const void* vertices, UINT stride) {
    LockDrawCaches();
    const bool rebind = m_boundVertexArray != 0;
    m_boundVertexArray = 0;
    UnlockDrawCaches();
    if (rebind && m_glBindVertexArrayOES)
        m_glBindVertexArrayOES(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // A set of bits, not a list: a draw allocates nothing here (a refused block would throw out of it).
    uint64_t enabled = 0;
    const uint8_t* position = static_cast<const uint8_t*>(vertices);
    for (const D3DVERTEXELEMENT9& element : m_declarationElements) {
        const int attribute = AttributeIndex(element);
        const int location = attribute >= 0 ? m_program.attributeLocations[attribute] : -1;
        if (location >= 0 && location < kClientAttributeLocations) {
            glEnableVertexAttribArray(static_cast<GLuint>(location));
            AttributePointer(static_cast<GLuint>(location), element, static_cast<GLsizei>(stride), position);
            enabled |= uint64_t{1} << location;
        }
        // Elements are packed in order in client memory, read by the program or not.
        position += ElementSize(element);
    }
    // Arrays left enabled by an earlier client draw would point into memory that is gone.
    for (int location = 0; location < kClientAttributeLocations; ++location)
        if ((m_clientAttributes & ~enabled) & (uint64_t{1} << location))
            glDisableVertexAttribArray(static_cast<GLuint>(location));
    m_clientAttributes = enabled;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Draw preparation
// ---------------------------------------------------------------------------------------------

bool D3D9Device::BindSamplerTextures() {
    IDirect3DPixelShader9* shader = m_program.pixelShader;
    if (!shader)
        return true;
    bool result = true;
    const int count = std::min(shader->GetSamplerCount(), static_cast<int>(kSamplerCount));
    for (int i = 0; i < count; ++i) {
        const UINT slot = shader->GetSamplerRegister(i);
        if (slot >= static_cast<UINT>(kSamplerCount) || !shader->IsSamplerDirty(slot))
            continue;
        IDirect3DBaseTexture9* texture = m_textures[slot];
        if (texture) {
            if (texture->GetType() == D3DRTYPE_TEXTURE)
                static_cast<IDirect3DTexture9*>(texture)->BindForSampling(static_cast<UINT>(i), m_samplerStates[slot]);
            else
                result = false;
        } else {
            SetActiveTextureUnit(static_cast<UINT>(i));
            glBindTexture(GL_TEXTURE_2D, 0);
            m_lastBoundTexture.store(0);
        }
        // The program's sampler uniforms were given their units when it was linked; an empty
        // sampler's variant reads none.
        if (m_program.uniformLocations[D3D9_UNIFORM_SAMPLER0 + i] == -1 && !(m_program.emptySamplers & (1u << i)))
            result = false;
        shader->SetSamplerDirty(slot, false);
    }
    return result;
}

bool D3D9Device::DrawWritesStencil() const {
    if (m_renderStates[D3DRS_STENCILENABLE] == 0 || (m_renderStates[D3DRS_STENCILWRITEMASK] & 0xFF) == 0)
        return false;
    const bool twoSided = m_renderStates[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const auto changes = [](unsigned fail, unsigned depthFail, unsigned pass) {
        return fail != GL_KEEP || depthFail != GL_KEEP || pass != GL_KEEP;
    };
    return changes(m_frontStencilFail, m_frontStencilZFail, m_frontStencilPass) ||
           (twoSided && changes(m_backStencilFail, m_backStencilZFail, m_backStencilPass));
}

bool D3D9Device::PrepareDraw() {
    if (!BindFramebuffer() || !SelectProgram())
        return false;
    if (DrawWritesStencil())
        ++m_stencilWrites;
    UploadUniforms();
    BindSamplerTextures();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Draws
// ---------------------------------------------------------------------------------------------

HRESULT D3D9Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    GLenum mode = 0;
    uint64_t count = 0;
    if (!PrimitiveMode(PrimitiveType, PrimitiveCount, &mode, &count) || PrimitiveCount == 0)
        return D3D_OK;
    const uint64_t end = static_cast<uint64_t>(StartVertex) + count;
    if (end > static_cast<uint64_t>(INT_MAX))
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw() || !BindVertexArray(false, 0, static_cast<UINT>(end)))
        return D3DERR_INVALIDCALL;
    glDrawArrays(mode, static_cast<GLint>(StartVertex), static_cast<GLsizei>(count));
    return D3D_OK;
}

HRESULT D3D9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT,
                                         UINT startIndex, UINT primCount) {
    if (!m_indices)
        return D3DERR_REFUSED;
    GLenum mode = 0;
    uint64_t count = 0;
    if (!PrimitiveMode(PrimitiveType, primCount, &mode, &count) || primCount == 0)
        return D3D_OK;
    D3DINDEXBUFFER_DESC desc;
    if (m_indices->GetDesc(&desc) != D3D_OK)
        return D3DERR_INVALIDCALL;
    const UINT indexSize = desc.Format == D3DFMT_INDEX32 ? 4 : 2;
    const GLenum indexType = desc.Format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // The indices read must lie inside the index buffer.
    if ((static_cast<uint64_t>(startIndex) + count) * indexSize > desc.Size)
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw() || !BindVertexArray(true, BaseVertexIndex, 0))
        return D3DERR_INVALIDCALL;
    glDrawElements(mode, static_cast<GLsizei>(count), indexType,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize));
    return D3D_OK;
}

HRESULT D3D9Device::PrepareClientDraw(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride,
                                      unsigned int* mode, int* count) {
    *count = 0;
    uint64_t vertexCount = 0;
    if (!PrimitiveMode(type, primitives, mode, &vertexCount) || primitives == 0)
        return D3D_OK;
    if (vertexCount > static_cast<uint64_t>(INT_MAX))
        return D3DERR_INVALIDCALL;
    if (!PrepareDraw())
        return D3DERR_INVALIDCALL;
    BindClientAttributes(vertices, stride);
    *count = static_cast<GLsizei>(vertexCount);
    return D3D_OK;
}

template <typename Draw>
HRESULT D3D9Device::DrawFromClientMemory(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride,
                                         Draw draw) {
    GLenum mode = 0;
    GLsizei count = 0;
    const HRESULT prepared = PrepareClientDraw(type, primitives, vertices, stride, &mode, &count);
    if (prepared != D3D_OK || count == 0)
        return prepared;
    draw(mode, count);
    m_vertexArrayDirty = m_indexedVertexArrayDirty = true;
    return D3D_OK;
}

HRESULT D3D9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                    const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0)
        return D3DERR_REFUSED;
    return DrawFromClientMemory(PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride,
                                [](GLenum mode, GLsizei count) { glDrawArrays(mode, 0, count); });
}

HRESULT D3D9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT, UINT, UINT PrimitiveCount,
                                           const void* pIndexData, D3DFORMAT IndexDataFormat,
                                           const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    if (IndexDataFormat == D3DFMT_INDEX32 || !pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
        !m_indices)
        return D3DERR_REFUSED;
    return DrawFromClientMemory(
        PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride,
        [pIndexData](GLenum mode, GLsizei count) { glDrawElements(mode, count, GL_UNSIGNED_SHORT, pIndexData); });
}

// ---------------------------------------------------------------------------------------------
// StretchRect
// ---------------------------------------------------------------------------------------------

// The driver copies the rows, where a drawn quad would cost a software renderer a shading pass over
// every copied pixel. Both surfaces hold their picture upside down, so the copy stays upright.
bool D3D9Device::CopyTargetRect(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc, const RECT& from,
                                IDirect3DSurface9* dest, const D3DSURFACE_DESC& destDesc, const RECT& to) {
    const LONG width = from.right - from.left;
    const LONG height = from.bottom - from.top;
    const auto inside = [](const RECT& rect, const D3DSURFACE_DESC& desc) {
        return rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(desc.Width) &&
               rect.bottom <= static_cast<LONG>(desc.Height);
    };
    if (dest == m_defaultRenderTarget) {
        if (width != to.right - to.left || height != to.bottom - to.top || !source->GetContainerTexture() ||
            !inside(from, sourceDesc) || !inside(to, destDesc))
            return false;
        return CopyTargetToView(source, sourceDesc, from, to);
    }
    if (width != to.right - to.left || height != to.bottom - to.top || sourceDesc.Format != destDesc.Format ||
        source->GetTargetKind() != dest->GetTargetKind() || !dest->GetContainerTexture() ||
        source->GetContainerTexture() == dest->GetContainerTexture() || dest->GetGLTexture() == 0 ||
        !inside(from, sourceDesc) || !inside(to, destDesc))
        return false;

    // The source target's framebuffer, without a depth surface, is what the copy reads.
    IDirect3DSurface9* savedTarget = m_renderTarget.load();
    IDirect3DSurface9* savedDepth = m_depthStencil.load();
    m_renderTarget = source;
    m_depthStencil = nullptr;
    m_framebufferDirty = true;
    BindFramebuffer();
    m_cacheLock.Lock();
    const bool haveSource = m_framebuffers.count(_FrameBufferKey{source, nullptr}) != 0;
    m_cacheLock.Unlock();
    if (haveSource) {
        glBindTexture(GL_TEXTURE_2D, dest->GetGLTexture());
        // Rows counted from the top of a surface are GL rows counted from the bottom.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, to.left, static_cast<GLint>(destDesc.Height) - to.bottom, from.left,
                            static_cast<GLint>(sourceDesc.Height) - from.bottom, width, height);
        glBindTexture(GL_TEXTURE_2D, m_lastBoundTexture.load());
    }
    m_renderTarget = savedTarget;
    m_depthStencil = savedDepth;
    m_framebufferDirty = true;
    return haveSource;
}

bool D3D9Device::CopyTargetToView(IDirect3DSurface9* source, const D3DSURFACE_DESC& sourceDesc, const RECT& from,
                                  const RECT& to) {
    // Eight bits a channel: the copy gives the texels the quad would sample.
    if (!m_glBlitFramebuffer || (sourceDesc.Format != D3DFMT_A8R8G8B8 && sourceDesc.Format != D3DFMT_X8R8G8B8))
        return false;
    D3DSURFACE_DESC viewDesc;
    if (m_defaultRenderTarget->GetDesc(&viewDesc) != D3D_OK)
        return false;
    DeletePendingGLObjects();
    m_cacheLock.Lock();
    const unsigned framebuffer = FindFramebuffer(_FrameBufferKey{source, nullptr});
    m_cacheLock.Unlock();
    if (!framebuffer)
        return false;
    constexpr unsigned kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9;  // GL ES 3
    // The copy obeys the scissor test, which the quad would not.
    const bool scissor = m_renderStates[D3DRS_SCISSORTESTENABLE] != 0;
    if (scissor)
        m_gl.Disable(GL_SCISSOR_TEST);
    glBindFramebuffer(kReadFramebuffer, framebuffer);
    glBindFramebuffer(kDrawFramebuffer, m_viewFramebuffer);
    // Both hold their picture in GL's row order: rows counted from the top are rows from the
    // bottom, and the copy keeps it upright.
    const int sourceHeight = static_cast<int>(sourceDesc.Height), destHeight = static_cast<int>(viewDesc.Height);
    m_glBlitFramebuffer(from.left, sourceHeight - from.bottom, from.right, sourceHeight - from.top, to.left,
                        destHeight - to.bottom, to.right, destHeight - to.top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_viewFramebuffer);
    m_boundFramebuffer = m_viewFramebuffer;
    m_framebufferDirty = true;
    if (scissor)
        m_gl.Enable(GL_SCISSOR_TEST);
    return true;
}

HRESULT D3D9Device::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                IDirect3DSurface9* pDestSurface, const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) {
    D3DSURFACE_DESC source, destination;
    if (!m_stretchRectBuffer || !pSourceSurface || !pDestSurface || pSourceSurface->GetDesc(&source) != D3D_OK ||
        pDestSurface->GetDesc(&destination) != D3D_OK)
        return D3DERR_REFUSED;
    // Only a surface of a texture can be sampled (the view's drawable cannot), and the copy goes
    // into a target.
    IDirect3DTextureDefault9* sourceTexture = pSourceSurface->GetContainerTexture();
    if (!sourceTexture || pDestSurface->GetTargetKind() != 2 || source.Width == 0 || source.Height == 0 ||
        destination.Width == 0 || destination.Height == 0)
        return D3DERR_REFUSED;
    RECT sourceRect = {0, 0, static_cast<LONG>(source.Width), static_cast<LONG>(source.Height)};
    if (pSourceRect)
        sourceRect = *pSourceRect;
    RECT destRect = {0, 0, static_cast<LONG>(destination.Width), static_cast<LONG>(destination.Height)};
    if (pDestRect)
        destRect = *pDestRect;
    const float sourceWidth = static_cast<float>(sourceRect.right - sourceRect.left);
    const float sourceHeight = static_cast<float>(sourceRect.bottom - sourceRect.top);
    const float destWidth = static_cast<float>(destRect.right - destRect.left);
    const float destHeight = static_cast<float>(destRect.bottom - destRect.top);
    if (sourceWidth <= 0.0f || sourceHeight <= 0.0f || destWidth <= 0.0f || destHeight <= 0.0f)
        return D3DERR_INVALIDCALL;
    if (CopyTargetRect(pSourceSurface, source, sourceRect, pDestSurface, destination, destRect))
        return D3D_OK;

    const bool beganScene = !m_inScene;
    if (beganScene)
        BeginScene();

    static const D3DRENDERSTATETYPE kRenderStates[6] = {D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,    D3DRS_FOGENABLE,
                                                        D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_CULLMODE};
    static const DWORD kRenderValues[6] = {0, 0, 0, 0, 0, D3DCULL_NONE};
    static const D3DSAMPLERSTATETYPE kSamplerStates[5] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                          D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV};
    static const D3DTEXTURESTAGESTATETYPE kStageStates[7] = {D3DTSS_TEXCOORDINDEX, D3DTSS_COLOROP, D3DTSS_COLORARG1,
                                                             D3DTSS_COLORARG2,     D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                                                             D3DTSS_ALPHAARG2};
    static const DWORD kStageValues[7] = {
        0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
    D3DMATRIX world, view, projection;
    GetTransform(D3DTS_WORLD, &world);
    GetTransform(D3DTS_VIEW, &view);
    GetTransform(D3DTS_PROJECTION, &projection);
    DWORD savedSampler[5], savedRender[6], savedStage[7], savedStage1[2];
    for (int i = 0; i < 5; ++i)
        GetSamplerState(0, kSamplerStates[i], &savedSampler[i]);
    for (int i = 0; i < 6; ++i)
        GetRenderState(kRenderStates[i], &savedRender[i]);
    for (int i = 0; i < 7; ++i)
        GetTextureStageState(0, kStageStates[i], &savedStage[i]);
    GetTextureStageState(1, D3DTSS_COLOROP, &savedStage1[0]);
    GetTextureStageState(1, D3DTSS_ALPHAOP, &savedStage1[1]);

    const DWORD samplerValues[5] = {static_cast<DWORD>(Filter), static_cast<DWORD>(Filter), D3DTEXF_NONE,
                                    D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP};
    for (int i = 0; i < 5; ++i)
        SetSamplerState(0, kSamplerStates[i], samplerValues[i]);
    for (int i = 0; i < 6; ++i)
        SetRenderState(kRenderStates[i], kRenderValues[i]);
    for (int i = 0; i < 7; ++i)
        SetTextureStageState(0, kStageStates[i], kStageValues[i]);
    SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // Pixel space of the destination surface: origin top left, y downwards.
    D3DXMATRIX identity, ortho, scale;
    D3DXMatrixIdentity(&identity);
    std::memset(&ortho, 0, sizeof(ortho));
    ortho._11 = 2.0f / static_cast<float>(destination.Width);
    ortho._22 = -2.0f / static_cast<float>(destination.Height);
    ortho._41 = -1.0f;
    ortho._42 = 1.0f;
    ortho._33 = ortho._44 = 1.0f;
    D3DXMatrixIdentity(&scale);
    scale._11 = destWidth == sourceWidth ? 1.0f : destWidth / sourceWidth;
    scale._22 = destHeight == sourceHeight ? 1.0f : destHeight / sourceHeight;
    scale._41 = static_cast<float>(destRect.left);
    scale._42 = static_cast<float>(destRect.top);
    SetTransform(D3DTS_VIEW, &identity);
    SetTransform(D3DTS_PROJECTION, &ortho);
    SetTransform(D3DTS_WORLD, &scale);

    // Render-target contents sit upside down in their textures; a copy between two surfaces of
    // the same kind keeps the picture upright.
    const bool sameKind = pSourceSurface->GetTargetKind() == pDestSurface->GetTargetKind();
    const float a = sameKind ? -1.0f : 1.0f;
    const float b = sameKind ? 1.0f : 0.0f;
    const float u0 = static_cast<float>(sourceRect.left) / static_cast<float>(source.Width);
    const float u1 = static_cast<float>(sourceRect.right) / static_cast<float>(source.Width);
    const float vTop = b + a * static_cast<float>(sourceRect.top) / static_cast<float>(source.Height);
    const float vBottom = b + a * static_cast<float>(sourceRect.bottom) / static_cast<float>(source.Height);
    struct Vertex {
        float x, y, z;
        DWORD colour;
        float u, v;
    };
    const Vertex quad[4] = {{0.0f, sourceHeight, 0.0f, 0xFFFFFFFF, u0, vBottom},
                            {0.0f, 0.0f, 0.0f, 0xFFFFFFFF, u0, vTop},
                            {sourceWidth, sourceHeight, 0.0f, 0xFFFFFFFF, u1, vBottom},
                            {sourceWidth, 0.0f, 0.0f, 0xFFFFFFFF, u1, vTop}};
    void* data = nullptr;
    if (m_stretchRectBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD) == D3D_OK && data) {
        std::memcpy(data, quad, sizeof(quad));
        m_stretchRectBuffer->Unlock();
    }

    // Into the destination with no depth surface and a viewport over all of it; the scissor
    // rectangle is left alone.
    IDirect3DSurface9* savedTarget = m_renderTarget.load();
    IDirect3DSurface9* savedDepth = m_depthStencil.load();
    const D3DVIEWPORT9 savedViewport = m_viewport;
    const bool scissor = m_renderStates[D3DRS_SCISSORTESTENABLE] != 0;
    m_renderTarget = pDestSurface;
    m_depthStencil = nullptr;
    m_viewport.X = 0;
    m_viewport.Y = 0;
    m_viewport.Width = destination.Width;
    m_viewport.Height = destination.Height;
    m_framebufferDirty = true;
    BindFramebuffer();
    m_cacheLock.Lock();
    const bool haveTarget = m_framebuffers.count(_FrameBufferKey{pDestSurface, nullptr}) != 0;
    m_cacheLock.Unlock();
    if (scissor)
        m_gl.Disable(GL_SCISSOR_TEST);
    SetTexture(0, sourceTexture);
    SetTexture(1, nullptr);
    SetStreamSource(0, m_stretchRectBuffer, 0, sizeof(Vertex));
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Without a framebuffer for the destination the quad would land in another target.
    HRESULT result = D3DERR_INVALIDCALL;
    if (haveTarget)
        result = DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);

    m_renderTarget = savedTarget;
    m_depthStencil = savedDepth;
    m_viewport = savedViewport;
    m_framebufferDirty = true;
    BindFramebuffer();
    if (scissor)
        m_gl.Enable(GL_SCISSOR_TEST);

    for (int i = 0; i < 5; ++i)
        SetSamplerState(0, kSamplerStates[i], savedSampler[i]);
    for (int i = 0; i < 6; ++i)
        SetRenderState(kRenderStates[i], savedRender[i]);
    for (int i = 0; i < 7; ++i)
        SetTextureStageState(0, kStageStates[i], savedStage[i]);
    SetTextureStageState(1, D3DTSS_COLOROP, savedStage1[0]);
    SetTextureStageState(1, D3DTSS_ALPHAOP, savedStage1[1]);
    SetTransform(D3DTS_WORLD, &world);
    SetTransform(D3DTS_VIEW, &view);
    SetTransform(D3DTS_PROJECTION, &projection);
    if (beganScene)
        EndScene();
    return result;
}
