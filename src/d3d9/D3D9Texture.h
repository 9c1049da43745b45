#pragma once
// 2D textures: one GL texture object with its mip levels; each level is reachable as a surface.
#include "d3d9/D3D9BaseTexture.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// What a texture format is in GL: format, type and bits per pixel (GL type 0 for compressed data).
struct D3D9FormatInfo {
    D3DFORMAT format;
    unsigned glFormat;
    unsigned glType;
    UINT bits;
};
// The row of a format, or null for a format the layer does not support.
const D3D9FormatInfo* D3D9LookupFormat(D3DFORMAT format);
// Bytes of a width x height block of pixels: width x height x bits / 8 for pixel formats; for the
// compressed formats the size of the whole blocks that cover it (ETC1 4x4 blocks of 8 bytes,
// PVRTC at least 8x8 (4 bits) or 16x8 (2 bits) pixels).
uint64_t D3D9ImageByteSize(D3DFORMAT format, UINT bits, UINT width, UINT height);

// True when the driver hands out new texture storage zero-filled, so that a new texture reads as
// transparent black before anything is written into it: Mesa's llvmpipe clears every texture it
// makes. GL ES leaves the contents undefined, so for other drivers the layer clears what must be
// clear itself.
bool D3D9DriverZeroesNewTextures(const char* renderer);

// The sampler states a texture last applied to its GL parameters, as Direct3D values.
struct D3D9SamplingParams {
    DWORD addressU;
    DWORD addressV;
    DWORD addressW;
    DWORD magFilter;
    DWORD minFilter;
    DWORD mipFilter;
    DWORD maxAnisotropy;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) = 0;
    virtual HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) = 0;
    virtual HRESULT UnlockRect(UINT Level) = 0;
    virtual HRESULT AddDirtyRect(const RECT* pDirtyRect) = 0;
    // Binds the texture to a texture unit with the sampler states of its sampler register.
    virtual bool BindForSampling(UINT unit, const DWORD* samplerStates) = 0;
    // 2 for render-target and depth-stencil textures, else 1.
    virtual int GetTargetKind() = 0;
};

class IDirect3DTextureDefault9 : public IDirect3DTexture9 {
public:
    explicit IDirect3DTextureDefault9(IDirect3DDevice9* device);
    ~IDirect3DTextureDefault9() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    DWORD GetLevelCount() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;
    bool BindForSampling(UINT unit, const DWORD* samplerStates) override;
    int GetTargetKind() override;

    // Creates the GL texture (with level-0 storage for uncompressed formats). False for refused
    // combinations (target usage outside the default pool or with PVRTC data), unsupported
    // formats and when GL gives no texture. A render-target or depth-stencil texture gets its
    // level-0 storage when it is first drawn into, sampled, copied into or read (EnsureStorage):
    // a screen-sized target costs a software renderer some milliseconds of zeroing and page faults,
    // and many targets made at start-up wait long for their first use.
    bool Init(UINT levels, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
              bool surfacesOwnTexture);

    // The GL texture, with its level-0 storage made first when it was left for later.
    unsigned GetGLTexture() {
        EnsureStorage();
        return m_glTexture;
    }
    // Gives level 0 of a target texture its GL storage unless it has it; any thread.
    void EnsureStorage() {
        if (m_storagePending.load(std::memory_order_acquire))
            MakeStorage();
    }
    // Level 0 still waits for its storage (for tests).
    bool IsStoragePending() const { return m_storagePending.load(std::memory_order_acquire); }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    D3DFORMAT GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }

    // With the device's CPU mip chains on and an automatic mip chain: uploads the levels below
    // level 0 halved from `level0` (`channels` bytes a pixel, the GL format and type of the
    // texture), so that the unlock of level 0 leaves them as they are. The texture is bound and
    // the GL context locked by the caller. False when the chain is the driver's to build.
    bool BuildLowerLevels(const uint8_t* level0);

private:
    void MakeStorage();

    std::atomic<int32_t> m_refCount{1};
    // Level 0 of a target texture has no GL storage yet; m_storageLock orders its making.
    std::atomic<bool> m_storagePending{false};
    std::mutex m_storageLock;
    D3D9SamplingParams m_sampling{};
    unsigned m_glTexture = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    UINT m_levels = 0;
    UINT m_fullLevels = 0;
    UINT m_width = 0;
    UINT m_height = 0;
    UINT m_bits = 0;
    unsigned m_glFormat = 0;
    unsigned m_glType = 0;
    IDirect3DSurface9** m_surfaces = nullptr;
    bool m_surfacesOwnTexture = false;
    // Lower levels were generated from level 0 at least once.
    bool m_mipmapsGenerated = false;
    // The levels below level 0 were built by BuildLowerLevels for the unlock in progress.
    bool m_lowerLevelsBuilt = false;
    IDirect3DDevice9* m_device = nullptr;
};
