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

// GetDevice of the objects that hand out the device that made them (as a plain pointer: no
// reference is added).
inline HRESULT D3D9GetDevice(IDirect3DDevice9* device, IDirect3DDevice9** ppDevice) {
    if (!ppDevice)
        return D3DERR_REFUSED;
    *ppDevice = device;
    return D3D_OK;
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

// Lock bookkeeping of a vertex or index buffer (D3D9GLBufferResource below), passed by reference
// to the lock steps.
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

// What vertex and index buffers share: the reference count, one GL buffer of `length` bytes
// (`target` GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER), a CPU copy of the whole contents for
// buffers outside the default pool, and the lock: it hands out memory, the unlock uploads the range.
class D3D9GLBufferResource : public IDirect3DResource9 {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    // Offset and size 0 lock the whole buffer. The flags are ignored.
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags);
    virtual HRESULT Unlock();

    unsigned GetGLBuffer() const { return m_glBuffer; }
    UINT GetLength() const { return m_length; }

protected:
    D3D9GLBufferResource(IDirect3DDevice9* device, unsigned target) : m_device(device), m_target(target) {}

    // Keeps length, usage and pool and creates the GL buffer. False when the length is 0 or GL
    // gives no buffer.
    bool CreateGLStorage(UINT length, DWORD usage, D3DPOOL pool);
    // The description fields every buffer has.
    template <class Desc>
    HRESULT DescribeBuffer(Desc* pDesc, D3DFORMAT format, D3DRESOURCETYPE type) const {
        if (!pDesc)
            return D3DERR_REFUSED;
        pDesc->Format = format;
        pDesc->Type = type;
        pDesc->Usage = m_usage;
        pDesc->Pool = m_pool;
        pDesc->Size = m_length;
        return D3D_OK;
    }
    // The concrete buffer's destructor: see D3D9DestroyBuffer.
    template <class Buffer>
    void DestroyGLStorage(Buffer* owner) {
        D3D9DestroyBuffer(owner, LockState(), m_device, m_glBuffer, m_pool);
    }

private:
    D3D9BufferLock LockState() { return {m_lockPointer, m_lockOffset, m_lockSize, m_cpuCopy}; }

    std::atomic<int32_t> m_refCount{1};
    unsigned m_glBuffer = 0;
    void* m_lockPointer = nullptr;
    UINT m_length = 0;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
    void* m_cpuCopy = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    unsigned m_target = 0;
};
