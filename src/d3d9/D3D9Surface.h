#pragma once
// A surface: one level of a texture. Render targets and depth-stencil surfaces are level 0 of
// textures made for that purpose; the default render target stands for the view's drawable and
// has no GL texture.
#include "d3d9/D3D9Resource.h"

#include <atomic>

class IDirect3DTextureDefault9;

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* pDesc) = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // The texture the surface is a level of (no reference added); null for the default target.
    virtual IDirect3DTextureDefault9* GetContainerTexture() = 0;
    // The GL texture (level 0 of a target gets its storage first when it was left for later).
    virtual unsigned GetGLTexture() = 0;
    // 2 for render-target and depth-stencil surfaces, else 1.
    virtual int GetTargetKind() = 0;
};

class IDirect3DSurfaceDefault9 : public IDirect3DSurface9 {
public:
    explicit IDirect3DSurfaceDefault9(IDirect3DDevice9* device);
    ~IDirect3DSurfaceDefault9() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;
    IDirect3DTextureDefault9* GetContainerTexture() override;
    unsigned GetGLTexture() override;
    int GetTargetKind() override;

    // False for target usage outside the default pool or with PVRTC data. `hasStorage`: GL
    // storage of the level exists already (level 0 of an uncompressed texture).
    bool Init(IDirect3DTextureDefault9* container, unsigned glTexture, UINT width, UINT height, UINT level, DWORD usage,
              D3DPOOL pool, D3DFORMAT format, unsigned glFormat, unsigned glType, UINT bits, bool ownsContainer,
              bool hasStorage = false);

    // The GL level got storage outside the surface (generated mip levels).
    void MarkStorage() { m_hasStorage = true; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }

private:
    // Fills `buffer` with the rectangle's pixels read from the GL texture (level 0 of a target).
    void ReadBack(void* buffer, const RECT& rect);
    // Copies the rectangle's rows between the CPU copy and a lock block.
    void CopyRows(void* block, const RECT& rect, bool intoCopy);

    std::atomic<int32_t> m_refCount{1};
    IDirect3DTextureDefault9* m_container = nullptr;
    unsigned m_glTexture = 0;
    UINT m_width = 0;
    UINT m_height = 0;
    UINT m_level = 0;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    unsigned m_glFormat = 0;
    unsigned m_glType = 0;
    UINT m_bits = 0;
    DWORD m_lockFlags = 0;
    RECT m_lockRect{};
    void* m_lockBuffer = nullptr;
    void* m_cpuCopy = nullptr;
    bool m_ownsContainer = false;
    // The GL level has storage, so a rectangle can be uploaded into it.
    bool m_hasStorage = false;
    IDirect3DDevice9* m_device = nullptr;
};
