#pragma once
// A vertex buffer and a 16-bit index buffer that hand out room in order within one frame: Alloc
// until full, Bind and draw, Reset for the next frame.
#include "d3d9/D3D9Types.h"
#include "foundation/Win32Types.h"

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;

namespace D3D_Engine {

class CDynamicBuffer {
public:
    CDynamicBuffer() = default;
    ~CDynamicBuffer();
    CDynamicBuffer(const CDynamicBuffer&) = delete;
    CDynamicBuffer& operator=(const CDynamicBuffer&) = delete;

    // Drops the old buffers; with both amounts non-zero creates a vertex buffer of `vertexBytes`
    // and an index buffer of 2 x `indexAmount` bytes. 1 when both exist.
    int Create(UINT vertexBytes, UINT indexAmount);
    // Room for `vertexBytes` and `indexBytes` (two per 16-bit index) after what is used: 1, the
    // two write pointers and the vertex byte offset; 0 when either is 0 or does not fit.
    int Alloc(UINT vertexBytes, UINT indexBytes, void** vertices, WORD** indices, UINT* vertexOffset);
    // Unlocks; the next Alloc starts at the front again.
    void Reset();
    // Unlocks and binds the buffers (stream 0 with `stride`); the used amounts, 0 without buffers.
    void Bind(UINT stride, UINT* usedVertexBytes, UINT* usedIndexBytes);

    UINT GetVertexCapacity() const { return m_uVertexCapacity; }
    UINT GetIndexCapacity() const { return m_uIndexCapacity; }

private:
    void Unlock();

    UINT m_uVertexCapacity = 0;
    UINT m_uIndexCapacity = 0;
    UINT m_uUsedVertex = 0;
    UINT m_uUsedIndex = 0;
    IDirect3DVertexBuffer9* m_lpVB = nullptr;
    IDirect3DIndexBuffer9* m_lpIB = nullptr;
    BYTE* m_pVertices = nullptr;
    BYTE* m_pIndices = nullptr;
    BYTE m_bLocked = 0;
};

}  // namespace D3D_Engine
