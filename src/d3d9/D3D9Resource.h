#pragma once
// Base of the Direct3D 9 resources of this layer (buffers, textures, surfaces), the provider of
// buffer memory, and the GL work that vertex and index buffers share.
#include "d3d9/D3D9Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class IDirect3DResource9 {
public:
    IDirect3DResource9() = default;
    IDirect3DResource9(const IDirect3DResource9&) = delete;
    IDirect3DResource9& operator=(const IDirect3DResource9&) = delete;
    virtual ~IDirect3DResource9() = default;

    // The base class supports none of these; the concrete resources implement what they offer.
    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    virtual DWORD SetPriority(DWORD PriorityNew);
    virtual DWORD GetPriority();
    virtual void PreLoad();
    virtual D3DRESOURCETYPE GetType();
};

// Reference counting of the concrete resources: the count after one reference more.
inline ULONG D3D9AddRef(std::atomic<int32_t>& count) {
    return static_cast<ULONG>(count.fetch_add(1, std::memory_order_relaxed) + 1);
}
// The count after one reference less; `self` is destroyed at 0.
template <class Resource>
ULONG D3D9Release(std::atomic<int32_t>& count, Resource* self) {
    const int32_t left = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete self;
    return static_cast<ULONG>(left);
}

// The process-wide provider of buffer memory (CPU copies and lock blocks): the C heap, with no
// records of what it handed out. Created on first use, destroyed at process exit.
class BufferManager {
public:
    static BufferManager& GetInstance();
    // Null for 0 bytes or when memory runs out.
    void* Allocate(size_t size);
    void Free(void* block);

private:
    BufferManager() = default;
};

// Lock bookkeeping of a vertex or index buffer: the fields both classes keep, passed by
// reference so that each class keeps its own field order.
struct D3D9BufferLock {
    void*& pointer;
    UINT& offset;
    UINT& size;
    void*& cpuCopy;
};

// Creates the GL buffer of a vertex (GL_ARRAY_BUFFER) or index (GL_ELEMENT_ARRAY_BUFFER) buffer
// with `length` bytes of storage, inside the device's GL bracket. 0 when the length is 0 or GL
// gives no buffer.
unsigned D3D9CreateGLBuffer(IDirect3DDevice9* device, unsigned target, UINT length, DWORD usage);
// Hands out the memory of a lock. A range that does not lie inside the buffer is refused, as is
// a second lock before the unlock.
HRESULT D3D9LockBuffer(D3D9BufferLock lock, UINT length, D3DPOOL pool, UINT offsetToLock, UINT sizeToLock,
                       void** ppbData);
// Uploads the locked range (one GL call) and ends the lock.
HRESULT D3D9UnlockBuffer(D3D9BufferLock lock, IDirect3DDevice9* device, unsigned target, unsigned glBuffer, UINT length,
                         DWORD usage, D3DPOOL pool);
// Deletes the GL buffer of a vertex or index buffer, with the device's cached vertex arrays that
// name `owner`, and frees the buffer's memory (its CPU copy and a lock left open).
void D3D9DestroyBuffer(IDirect3DVertexBuffer9* owner, D3D9BufferLock lock, IDirect3DDevice9* device, unsigned glBuffer,
                       D3DPOOL pool);
void D3D9DestroyBuffer(IDirect3DIndexBuffer9* owner, D3D9BufferLock lock, IDirect3DDevice9* device, unsigned glBuffer,
                       D3DPOOL pool);
