/*
 * Supplies the refusing defaults of the resource base class, the heap wrapper behind buffer
 * memory, and the create, lock, unlock and destroy steps that vertex and index buffers share. A
 * lock only hands out CPU memory; the GL buffer receives the bytes at the unlock. The steps work
 * on references to the buffer object's own lock fields, and a non-null lock pointer is what marks
 * a lock as open. GL calls run between the device's LockGLContext and UnlockGLContext, and uploads
 * are also enclosed by BindVertexArrayForUpload(true) and (false).
 */
#include "d3d9/D3D9Resource.h"

#include "d3d9/D3D9DeviceInternal.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdlib>

// The base keeps no count, so it reports 0 and destroys nothing; counted classes override this
// pair with D3D9AddRef and D3D9Release.
ULONG IDirect3DResource9::AddRef() {
    return 0;
}

ULONG IDirect3DResource9::Release() {
    return 0;
}

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9**) {
    return D3DERR_REFUSED;
}

DWORD IDirect3DResource9::SetPriority(DWORD) {
    return 0;
}

DWORD IDirect3DResource9::GetPriority() {
    return 0;
}

void IDirect3DResource9::PreLoad() {}

D3DRESOURCETYPE IDirect3DResource9::GetType() {
    return static_cast<D3DRESOURCETYPE>(0x7FFFFFFF);
}

// ---------------------------------------------------------------------------------------------
// Buffer memory
// ---------------------------------------------------------------------------------------------

BufferManager& BufferManager::GetInstance() {
    static BufferManager instance;
    return instance;
}

void* BufferManager::Allocate(size_t size) {
    // malloc(0) may return null or a unique pointer, so the explicit null gives callers one result
    // to test.
    return size == 0 ? nullptr : std::malloc(size);
}

void BufferManager::Free(void* block) {
    std::free(block);
}

// ---------------------------------------------------------------------------------------------
// GL buffers
// ---------------------------------------------------------------------------------------------

namespace {

GLenum DrawHint(DWORD usage) {
    return (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

// A template because ForgetVertexArraysOf is called with the owner's concrete type.
template <class Buffer>
void DestroyD3D9Buffer(Buffer* owner, D3D9BufferLock lock, IDirect3DDevice9* device, unsigned glBuffer, D3DPOOL pool) {
    if (glBuffer) {
        D3D9Internal(device)->LockGLContext();
        // GL may give a deleted name to a later buffer, so cached vertex arrays that mention this
        // one are dropped first, inside the same bracket.
        D3D9Internal(device)->ForgetVertexArraysOf(owner);
        glDeleteBuffers(1, &glBuffer);
        D3D9Internal(device)->UnlockGLContext();
    }
    BufferManager& memory = BufferManager::GetInstance();
    // A lock left open on a default-pool buffer owns a block of its own.
    if (lock.pointer && pool == D3DPOOL_DEFAULT)
        memory.Free(lock.pointer);
    // Null when no lock ever needed a copy, which free accepts. Outside the default pool an open
    // lock's pointer lies inside this block and must not be freed separately.
    memory.Free(lock.cpuCopy);
}

}  // namespace

void D3D9DestroyBuffer(IDirect3DVertexBuffer9* owner, D3D9BufferLock lock, IDirect3DDevice9* device, unsigned glBuffer,
                       D3DPOOL pool) {
    DestroyD3D9Buffer(owner, lock, device, glBuffer, pool);
}

void D3D9DestroyBuffer(IDirect3DIndexBuffer9* owner, D3D9BufferLock lock, IDirect3DDevice9* device, unsigned glBuffer,
                       D3DPOOL pool) {
    DestroyD3D9Buffer(owner, lock, device, glBuffer, pool);
}

ULONG D3D9GLBufferResource::AddRef() {
    return D3D9AddRef(m_refCount);
}

ULONG D3D9GLBufferResource::Release() {
    // The last release deletes the object, so no member may be touched after this call.
    return D3D9Release(m_refCount, this);
}

HRESULT D3D9GLBufferResource::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD) {
    return D3D9LockBuffer(LockState(), m_length, m_pool, OffsetToLock, SizeToLock, ppbData);
}

HRESULT D3D9GLBufferResource::Unlock() {
    return D3D9UnlockBuffer(LockState(), m_device, m_target, m_glBuffer, m_length, m_usage, m_pool);
}

bool D3D9GLBufferResource::CreateGLStorage(UINT length, DWORD usage, D3DPOOL pool) {
    m_length = length;
    m_usage = usage;
    m_pool = pool;
    m_glBuffer = D3D9CreateGLBuffer(m_device, m_target, length, usage);
    // On failure m_glBuffer stays 0, which the unlock and destroy steps take as nothing to upload
    // or delete.
    return m_glBuffer != 0;
}

unsigned D3D9CreateGLBuffer(IDirect3DDevice9* device, unsigned target, UINT length, DWORD usage) {
    if (length == 0)
        return 0;
    GLuint buffer = 0;
    D3D9Internal(device)->LockGLContext();
    glGenBuffers(1, &buffer);
    if (buffer) {
        // Vertex array 0 while the buffer is bound, so that no cached vertex array changes.
        D3D9Internal(device)->BindVertexArrayForUpload(true);
        glBindBuffer(target, buffer);
        // Null data reserves storage with undefined contents, which later range updates need to
        // exist.
        glBufferData(target, length, nullptr, DrawHint(usage));
        glBindBuffer(target, 0);
        D3D9Internal(device)->BindVertexArrayForUpload(false);
    }
    D3D9Internal(device)->UnlockGLContext();
    return buffer;
}

HRESULT D3D9LockBuffer(D3D9BufferLock lock, UINT length, D3DPOOL pool, UINT offsetToLock, UINT sizeToLock,
                       void** ppbData) {
    if (lock.pointer || !ppbData)
        return D3DERR_REFUSED;
    // Size 0 means the whole buffer only together with offset 0. With length 100, offset 40 and
    // size 60 just fit, while size 61 is refused; the sum is taken in 64 bits so that it cannot
    // wrap.
    UINT size = sizeToLock;
    if (offsetToLock == 0 && sizeToLock == 0)
        size = length;
    // A range past the end would have the caller write outside the block and the upload read
    // outside it.
    if (static_cast<uint64_t>(offsetToLock) + size > length)
        return D3DERR_REFUSED;

    BufferManager& memory = BufferManager::GetInstance();
    void* pointer = nullptr;
    if (pool != D3DPOOL_DEFAULT) {
        // The whole contents live on the CPU side, so they persist between locks.
        if (!lock.cpuCopy)
            lock.cpuCopy = memory.Allocate(length);
        if (!lock.cpuCopy)
            return D3DERR_REFUSED;
        pointer = static_cast<uint8_t*>(lock.cpuCopy) + offsetToLock;
    } else {
        // Write-only: what the GL buffer holds cannot be read back.
        pointer = memory.Allocate(size);
        if (!pointer)
            return D3DERR_REFUSED;
    }
    // Recorded only after the checks and allocations succeed, so a refused lock leaves the buffer
    // unlocked. The struct is a copy, but its members are references into the buffer object.
    lock.offset = offsetToLock;
    lock.size = size;
    lock.pointer = pointer;
    *ppbData = pointer;
    return D3D_OK;
}

// Equal size and length imply offset 0, because D3D9LockBuffer refuses ranges past the end. Of 100
// bytes, a lock of 60 at offset 40 goes up with glBufferSubData, a lock of all 100 with
// glBufferData.
HRESULT D3D9UnlockBuffer(D3D9BufferLock lock, IDirect3DDevice9* device, unsigned target, unsigned glBuffer, UINT length,
                         DWORD usage, D3DPOOL pool) {
    if (!lock.pointer)
        return D3DERR_REFUSED;
    if (glBuffer) {
        D3D9Internal(device)->LockGLContext();
        D3D9Internal(device)->BindVertexArrayForUpload(true);
        glBindBuffer(target, glBuffer);
        // A whole-buffer lock re-specifies the storage; a range updates it in place.
        if (lock.size == length)
            glBufferData(target, length, lock.pointer, DrawHint(usage));
        else
            glBufferSubData(target, lock.offset, lock.size, lock.pointer);
        glBindBuffer(target, 0);
        D3D9Internal(device)->BindVertexArrayForUpload(false);
        D3D9Internal(device)->UnlockGLContext();
    }
    // Only a default-pool lock has its own block; other pools point into the CPU copy, which must
    // outlive the lock.
    if (pool == D3DPOOL_DEFAULT)
        BufferManager::GetInstance().Free(lock.pointer);
    lock.pointer = nullptr;
    return D3D_OK;
}
