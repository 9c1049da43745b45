#pragma once
// Mesh geometry in separate vertex streams: each stream a vertex buffer of one element kind
// (positions, normals, colours, texture coordinates, blend weights, tangents, or one whole packed
// vertex), plus one 16-bit index buffer and a vertex declaration shared through a process-wide
// cache.
//
// A stream buffer is built by one thread (often a loading thread) before it is published; only
// the declaration cache is shared and locked.
#include "d3d9/D3D9Types.h"
#include "engine/draw/DeviceManager.h"
#include "foundation/SpinLock.h"
#include "foundation/Win32Types.h"

#include <cstdint>
#include <vector>

class IDirect3DVertexDeclaration9;

namespace D3D_Engine {

// Stream element kinds (bit codes).
enum EStreamEmlType : DWORD {
    ESET_NONE = 0,
    ESET_POSITION = 1,
    ESET_BLEND = 2,
    ESET_NORMAL = 4,
    ESET_COLOR = 8,
    ESET_TEXCOORD = 16,
    ESET_VT_P_UV1 = 0x20000,
    ESET_VT_P_N_UV1 = 0x40000,
    ESET_VT_P_N_C_UV3 = 0x80000,
    ESET_VT_P_W_N_C_UV3 = 0x100000,
    ESET_TANGENT = 0x200000,
    ESET_FLOATS = 0x80000000u,
};

// Bytes per vertex of a stream of `kind` with parameter `param`; 0 for an unknown kind.
UINT EStreamEmlTypeToSize(EStreamEmlType kind, int param);
// Appends the declaration elements of one stream (stream number `stream`, usage index `index`)
// to `out`. False, nothing appended, for kinds that cannot be declared (none, floats, unknown).
bool MapToD3DVERTEXELEMENT9(EStreamEmlType kind, int param, int index, WORD stream,
                            std::vector<D3DVERTEXELEMENT9>& out);
// The buffer-manager vertex type of a stream: 0..3 for the whole-vertex kinds, else
// element size / 4 + 3.
int StreamVertexType(EStreamEmlType kind, UINT elementSize);

// One stream as the declaration cache sees it.
struct StreamDesc {
    EStreamEmlType kind;
    int param;
    int index;
};

// Process-wide cache of vertex declarations by stream list.
class VertexDeclarationManager {
public:
    static VertexDeclarationManager& GetInstance();

    // A declaration for the stream list with one reference for the caller; null when a kind
    // cannot be declared or the device refuses the declaration.
    IDirect3DVertexDeclaration9* GetVertexDeclaration(const StreamDesc* streams, int count);
    // Gives one reference back; the entry goes when the last reference does.
    void ReleaseVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    // The key of a stream list (the 19 low bits); -1 when a kind is not allowed.
    static int64_t BuildKey(const StreamDesc* streams, int count);
    size_t GetEntryCount();

    ~VertexDeclarationManager();

private:
    VertexDeclarationManager() = default;

    struct _Key {
        DWORD dwKey;
        IDirect3DVertexDeclaration9* lpDecl;
        // The full element list: lists with equal keys but other element types, parameters or
        // stream order must not share a declaration.
        std::vector<D3DVERTEXELEMENT9> Elements;
    };

    CSpinLock m_Lock;
    std::vector<_Key> m_Keys;
};

class StreamBuffer {
public:
    static constexpr int kMaxStreams = 16;

    StreamBuffer();
    ~StreamBuffer();
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // Adds a stream of `vertexCount` vertices; 0 when 16 streams exist or no buffer can be made.
    int AddStream(UINT vertexCount, EStreamEmlType kind, int param, int usageIndex);
    // Size 0 locks from the offset to the end. 0 on a bad index, a locked stream or a failed lock.
    int LockStream(int stream, UINT offset, UINT size, void** data, DWORD flags);
    // A stream index, or -1 for all locked streams.
    int UnlockStream(int stream);
    // The locked stream of the given kind and parameter.
    int UnlockStream(EStreamEmlType kind, int param);

    // Always 16-bit indices; the second argument and the format are ignored.
    int CreateIndexBuffer(UINT indexCount, DWORD unused, D3DFORMAT format);
    int LockIndexBuffer(UINT offset, UINT size, void** data, DWORD flags);
    int UnlockIndexBuffer();

    // Takes the declaration of the current stream list from the cache (1), 0 when none exists.
    int BuildVertexDeclaration();
    // Binds every stream; returns the number bound.
    int SetStreamSources();
    // 0 without an index buffer.
    int SetIndices();
    // Draws the whole buffer (indexed when an index buffer exists) and counts it. 1 when drawn.
    int Draw();

    // Releases the buffers (the declaration stays); the owner rebuilds them after the reset.
    void OnLostDevice();
    void OnResetDevice() {}
    // Releases everything and gives the declaration back.
    void Release();

    // Adds a packed tangent stream (tangent in bytes 0..3, binormal in 4..7 of each vertex) from
    // positions, optional normals and texture coordinates of every vertex and the 16-bit
    // triangle-list indices (the buffer's index count of them). True when the stream was filled;
    // false, with nothing added, when an input is missing or an index names no vertex.
    bool AddTangentStream(const void* positions, UINT positionStride, const void* normals, UINT normalStride,
                          const void* texcoords, UINT texcoordStride, const WORD* indices);

    int GetStreamCount() const { return m_iStreamCount; }
    UINT GetVertexCount() const { return m_uVertexCount; }
    UINT GetIndexCount() const { return m_uIndexCount; }
    void SetIndexCount(UINT count) { m_uIndexCount = count; }
    IDirect3DVertexDeclaration9* GetVertexDeclaration() const { return m_lpDecl; }
    IDirect3DVertexBuffer9* GetStreamBuffer(int stream) const;
    IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_lpIB ? m_lpIB->lpIB : nullptr; }
    D3DPRIMITIVETYPE GetPrimitiveType() const { return m_PrimitiveType; }
    void SetPrimitiveType(D3DPRIMITIVETYPE type) { m_PrimitiveType = type; }

private:
    struct _Stream {
        _VBInfo* lpVB = nullptr;
        EStreamEmlType Kind = ESET_NONE;
        int32_t iParam = 0;
        int32_t iIndex = 0;
        UINT uElementSize = 0;
        BYTE bLocked = 0;
    };

    // Unlocks and gives back the index buffer, if there is one; no index buffer is locked after it.
    void DropIndexBuffer();

    int m_iStreamCount = 0;
    UINT m_uVertexCount = 0;
    _Stream m_Streams[kMaxStreams];
    _IBInfo* m_lpIB = nullptr;
    D3DFORMAT m_IndexFormat = D3DFMT_INDEX16;
    UINT m_uIndexCount = 0;
    BYTE m_bIBLocked = 0;
    IDirect3DVertexDeclaration9* m_lpDecl = nullptr;
    D3DPRIMITIVETYPE m_PrimitiveType = D3DPT_TRIANGLELIST;
};

}  // namespace D3D_Engine
