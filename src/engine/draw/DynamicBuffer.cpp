/*
 * Hands out consecutive pieces of one vertex and one index buffer. The first Alloc locks both
 * buffers whole and later ones only advance the used amounts, so many small writes share one lock.
 * Bind, Reset and Create end that lock, after which pointers from earlier Allocs must no longer be
 * written through.
 */
#include "engine/draw/DynamicBuffer.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceManager.h"

namespace D3D_Engine {

// Zero amounts make Create stop right after unlocking and releasing the old buffers.
CDynamicBuffer::~CDynamicBuffer() {
    Create(0, 0);
}

void CDynamicBuffer::Unlock() {
    if (!m_bLocked)
        return;
    if (m_lpVB)
        m_lpVB->Unlock();
    if (m_lpIB)
        m_lpIB->Unlock();
    m_pVertices = nullptr;
    m_pIndices = nullptr;
    m_bLocked = 0;
}

int CDynamicBuffer::Create(UINT vertexBytes, UINT indexAmount) {
    Unlock();
    if (m_lpVB)
        m_lpVB->Release();
    if (m_lpIB)
        m_lpIB->Release();
    m_lpVB = nullptr;
    m_lpIB = nullptr;
    // Cleared before the checks, so a failed Create leaves an empty object whose Alloc returns 0.
    m_uVertexCapacity = m_uIndexCapacity = m_uUsedVertex = m_uUsedIndex = 0;
    if (vertexBytes == 0 || indexAmount == 0 || indexAmount > 0x7FFFFFFFu || !g_lpD3DDevice)
        return 0;
    if (g_lpD3DDevice->CreateVertexBuffer(vertexBytes, 0, 0, EngineBufferPool(), &m_lpVB, nullptr) != D3D_OK ||
        !m_lpVB) {
        if (m_lpVB)
            m_lpVB->Release();
        m_lpVB = nullptr;
        return 0;
    }
    if (g_lpD3DDevice->CreateIndexBuffer(indexAmount * 2, 0, D3DFMT_INDEX16, EngineBufferPool(), &m_lpIB, nullptr) !=
            D3D_OK ||
        !m_lpIB) {
        if (m_lpIB)
            m_lpIB->Release();
        m_lpIB = nullptr;
        // The buffers exist as a pair or not at all: without an index buffer the vertex buffer
        // goes as well.
        m_lpVB->Release();
        m_lpVB = nullptr;
        return 0;
    }
    m_uVertexCapacity = vertexBytes;
    m_uIndexCapacity = indexAmount;
    return 1;
}

int CDynamicBuffer::Alloc(UINT vertexBytes, UINT indexBytes, void** vertices, WORD** indices, UINT* vertexOffset) {
    if (vertexBytes == 0 || indexBytes == 0 || !m_lpVB || !m_lpIB)
        return 0;
    // Compared without overflow: the request must fit into what is left.
    if (vertexBytes > m_uVertexCapacity - m_uUsedVertex || indexBytes > m_uIndexCapacity - m_uUsedIndex)
        return 0;
    // The flag is set only once both locks hold. If the index lock fails, the vertex lock is
    // undone and the used amounts stay as they were, so the request can be repeated.
    if (!m_bLocked) {
        void* v = nullptr;
        void* i = nullptr;
        if (m_lpVB->Lock(0, 0, &v, 0) != D3D_OK || !v)
            return 0;
        if (m_lpIB->Lock(0, 0, &i, 0) != D3D_OK || !i) {
            m_lpVB->Unlock();
            return 0;
        }
        m_pVertices = static_cast<BYTE*>(v);
        m_pIndices = static_cast<BYTE*>(i);
        m_bLocked = 1;
    }
    if (vertices)
        *vertices = m_pVertices + m_uUsedVertex;
    if (indices)
        *indices = reinterpret_cast<WORD*>(m_pIndices + m_uUsedIndex);
    // Counted in bytes from the buffer's start, which is where Bind sets the stream. After a first
    // request of 80 bytes the second gets 80, which is vertex 4 at stride 20.
    if (vertexOffset)
        *vertexOffset = m_uUsedVertex;
    m_uUsedVertex += vertexBytes;
    m_uUsedIndex += indexBytes;
    return 1;
}

void CDynamicBuffer::Reset() {
    Unlock();
    m_uUsedVertex = 0;
    m_uUsedIndex = 0;
}

// Unlocking comes first because the buffers are about to be drawn from. The used amounts are kept,
// so an Alloc after Bind locks again and continues behind the earlier data; only Reset or Create
// goes back to the front.
void CDynamicBuffer::Bind(UINT stride, UINT* usedVertexBytes, UINT* usedIndexBytes) {
    Unlock();
    UINT usedVertex = 0, usedIndex = 0;
    if (m_lpVB && m_lpIB && g_lpD3DDevice) {
        g_lpD3DDevice->SetStreamSource(0, m_lpVB, 0, stride);
        g_lpD3DDevice->SetIndices(m_lpIB);
        usedVertex = m_uUsedVertex;
        usedIndex = m_uUsedIndex;
    }
    if (usedVertexBytes)
        *usedVertexBytes = usedVertex;
    if (usedIndexBytes)
        *usedIndexBytes = usedIndex;
}

}  // namespace D3D_Engine
