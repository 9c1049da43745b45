#pragma once
// A vertex buffer: one GL array buffer of the given length, plus a CPU copy of the whole contents
// for buffers outside the default pool. A lock hands out memory; the unlock uploads the range.
#include "d3d9/D3D9Resource.h"

#include <atomic>

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    explicit IDirect3DVertexBuffer9(IDirect3DDevice9* device);
    ~IDirect3DVertexBuffer9() override;

    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override;
    // Offset and size 0 lock the whole buffer. The flags are ignored.
    virtual HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags);
    virtual HRESULT Unlock();
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc);

    // Creates the GL buffer with storage of `length` bytes. False when the length is 0 or GL
    // gives no buffer.
    bool Init(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    unsigned GetGLBuffer() const { return m_glBuffer; }
    UINT GetLength() const { return m_length; }

private:
    D3D9BufferLock LockState() { return {m_lockPointer, m_lockOffset, m_lockSize, m_cpuCopy}; }

    std::atomic<int32_t> m_refCount{1};
    UINT m_length = 0;
    void* m_lockPointer = nullptr;
    unsigned m_glBuffer = 0;
    DWORD m_usage = 0;
    DWORD m_fvf = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
    void* m_cpuCopy = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};
