#pragma once
// The engine's buffer managers: one vertex-buffer manager per engine vertex type and one
// index-buffer manager, all reached through g_DeviceManager. They create the engine's vertex and
// index buffers with the engine's usage bits and memory pool.
#include "d3d9/D3D9Types.h"
#include "foundation/Win32Types.h"

#include <cstdint>

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;

namespace D3D_Engine {

// Vertex types of the buffer managers (element sizes 20, 32, 52, 68, 4, 8, 12, 16 bytes).
enum : int {
    VT_P_UV1 = 0,
    VT_P_N_UV1 = 1,
    VT_P_N_C_UV3 = 2,
    VT_P_W_N_C_UV3 = 3,
    VT_F1 = 4,
    VT_F2 = 5,
    VT_F3 = 6,
    VT_F4 = 7,
};
constexpr int kVertexTypeCount = 8;
// Element size of a vertex type; 0 for a value outside 0..7.
UINT VertexTypeSize(int vertexType);

// A vertex buffer with what a stream needs to bind it (owned by its stream).
struct _VBInfo {
    IDirect3DVertexBuffer9* lpVB = nullptr;
    UINT uSize = 0;  // bytes
    UINT uStartVertex = 0;
    UINT uStride = 0;
    int32_t iVertexType = 0;
};

// An index buffer with its start index and size.
struct _IBInfo {
    IDirect3DIndexBuffer9* lpIB = nullptr;
    UINT uStartIndex = 0;
    UINT uSize = 0;  // bytes
    DWORD dwReserved = 0;
};

// The pool of engine buffers: the default pool under the OpenGL ES start flag (always here),
// else the managed pool.
D3DPOOL EngineBufferPool();

template <class B>
class CBufferManager {
public:
    explicit CBufferManager(UINT elementSize) : m_uElementSize(elementSize) {}
    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;

    // A buffer of `count` elements: 1, or 0 with *out null.
    virtual int CreateBuffer(UINT count, B** out) = 0;
    // Drops one reference: 1 when the buffer's count reached 0.
    virtual int ReleaseBuffer(B* buffer) = 0;

    UINT GetElementSize() const { return m_uElementSize; }

protected:
    ~CBufferManager() = default;
    UINT m_uElementSize;
};

class CVertexBufferManager : public CBufferManager<IDirect3DVertexBuffer9> {
public:
    explicit CVertexBufferManager(UINT elementSize) : CBufferManager(elementSize) {}
    int CreateBuffer(UINT count, IDirect3DVertexBuffer9** out) override;
    int ReleaseBuffer(IDirect3DVertexBuffer9* buffer) override;

    // Through the manager of `vertexType`.
    static int CreateBuffer(int vertexType, UINT count, IDirect3DVertexBuffer9** out);
    // The wrapper form of the streams: also allocates the wrapper (freed with ReleaseBuffer).
    // Element sizes without a manager of their own (e.g. four blend weights) get a buffer of
    // count x elementSize bytes all the same.
    static int CreateBuffer(int vertexType, UINT elementSize, UINT count, _VBInfo** out);
    // Releases the wrapper's buffer and frees the wrapper; 1 when the buffer's count reached 0.
    static int ReleaseBuffer(_VBInfo* info);
    // Device SetStreamSource(stream, buffer, startVertex x stride, stride).
    static HRESULT SetStreamSource(IDirect3DVertexBuffer9* buffer, UINT stride, UINT stream, UINT startVertex);
};

class CIndexBufferManager : public CBufferManager<IDirect3DIndexBuffer9> {
public:
    CIndexBufferManager() : CBufferManager(2) {}
    int CreateBuffer(UINT count, IDirect3DIndexBuffer9** out) override;
    int ReleaseBuffer(IDirect3DIndexBuffer9* buffer) override;
    static HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
};

class CDeviceManager {
public:
    CDeviceManager();
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // Null for a type outside 0..7.
    CVertexBufferManager* GetVertexBufferManager(int vertexType);
    CIndexBufferManager* GetIndexBufferManager() { return &m_IndexBufferManager; }
    // Nothing to do: buffers are created and released directly.
    void Flush() {}

private:
    CIndexBufferManager m_IndexBufferManager;
    CVertexBufferManager m_VertexBufferManagers[kVertexTypeCount];
};

}  // namespace D3D_Engine

extern D3D_Engine::CDeviceManager g_DeviceManager;
