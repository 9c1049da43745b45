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

    // False for target usage outside the default pool or with PVRTC data.
    bool Init(IDirect3DTextureDefault9* container, unsigned glTexture, UINT width, UINT height, UINT level,
              DWORD usage, D3DPOOL pool, D3DFORMAT format, unsigned glFormat, unsigned glType, UINT bits,
              bool ownsContainer);

    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }

private:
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
    IDirect3DDevice9* m_device = nullptr;
};
