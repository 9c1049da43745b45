/*
 * Implements 2D textures over one GL texture object each, with a table that maps Direct3D formats
 * to GL ones. Init must succeed first: it fixes the level count and makes the GL name. Surfaces
 * are then made on demand per level and cached, and locks are forwarded to them; unlocking level 0
 * refreshes the lower levels when the usage asks for an automatic chain. Code that binds a texture
 * temporarily restores the device's m_lastBoundTexture on the render thread, so that record must
 * stay true. BindForSampling and BuildLowerLevels take no GL lock of their own.
 */
#include "d3d9/D3D9Texture.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9Mipmaps.h"
#include "d3d9/D3D9Surface.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The bits column describes the data as GL takes it: X8R8G8B8 goes up as three-byte GL_RGB, so it
// counts 24 bits, not 32. A GL type of 0 marks compressed rows, and Init relies on that to skip
// glTexImage2D for them.
const D3D9FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, GL_RGB, GL_UNSIGNED_BYTE, 24},
    {D3DFMT_A8R8G8B8, GL_RGBA, GL_UNSIGNED_BYTE, 32},
    {D3DFMT_X8R8G8B8, GL_RGB, GL_UNSIGNED_BYTE, 24},
    {D3DFMT_R5G6B5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16},
    {D3DFMT_A8, GL_ALPHA, GL_UNSIGNED_BYTE, 8},
    {D3DFMT_A8L8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16},
    {D3DFMT_D24S8, GL_DEPTH_STENCIL_OES, GL_UNSIGNED_INT_24_8_OES, 32},
    {D3DFMT_D16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 16},
    {D3DFMT_PVRTC_RGB_2BPP, 0x8C01, 0, 2},
    {D3DFMT_PVRTC_RGBA_2BPP, 0x8C03, 0, 2},
    {D3DFMT_PVRTC_RGB_4BPP, 0x8C00, 0, 4},
    {D3DFMT_PVRTC_RGBA_4BPP, 0x8C02, 0, 4},
    {D3DFMT_ETC1, 0x8D64, 0, 4},
};

// A range test, so the four PVRTC constants must stay adjacent, with RGB_2BPP lowest and RGBA_4BPP
// highest.
bool IsPVRTC(D3DFORMAT format) {
    return format >= D3DFMT_PVRTC_RGB_2BPP && format <= D3DFMT_PVRTC_RGBA_4BPP;
}

bool IsTextureTargetUsage(DWORD usage) {
    return (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
}

// GL ES 2 has no border colour and no mirror-once mode, so those two fall back to the nearest mode
// it has. Any unknown value repeats.
GLint WrapMode(DWORD address) {
    switch (address) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_MIRROR:
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

// GL packs both Direct3D filters into one value. Any mip filter other than point, linear or
// anisotropic gives a value without mipmaps, which samples level 0 alone.
GLint MinFilter(DWORD minFilter, DWORD mipFilter) {
    const bool point = minFilter == D3DTEXF_POINT;
    switch (mipFilter) {
    case D3DTEXF_POINT:
        return point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
    case D3DTEXF_LINEAR:
    case D3DTEXF_ANISOTROPIC:
        return point ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    default:
        return point ? GL_NEAREST : GL_LINEAR;
    }
}

}  // namespace

// The result points into the static table, so callers may keep it and must not free it.
const D3D9FormatInfo* D3D9LookupFormat(D3DFORMAT format) {
    for (const D3D9FormatInfo& row : kFormats)
        if (row.format == format)
            return &row;
    return nullptr;
}

// The operands are widened to 64 bits before multiplying, so large sizes do not wrap at 32 bits.
uint64_t D3D9ImageByteSize(D3DFORMAT format, UINT bits, UINT width, UINT height) {
    const uint64_t w = width, h = height;
    switch (format) {
    case D3DFMT_ETC1:
        // 4x4 blocks of 8 bytes: a 2x2 or 1x1 level is one block.
        return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case D3DFMT_PVRTC_RGB_2BPP:
    case D3DFMT_PVRTC_RGBA_2BPP:
        // Small levels are raised to the minimum size: a 4x4 level counts as 16x8, so 16 * 8 * 2 /
        // 8 = 32 bytes.
        return (w < 16 ? 16 : w) * (h < 8 ? 8 : h) * 2 / 8;
    case D3DFMT_PVRTC_RGB_4BPP:
    case D3DFMT_PVRTC_RGBA_4BPP:
        return (w < 8 ? 8 : w) * (h < 8 ? 8 : h) * 4 / 8;
    default:
        return w * h * bits / 8;
    }
}

// A substring match on the renderer name; a null name counts as a driver that does not zero.
bool D3D9DriverZeroesNewTextures(const char* renderer) {
    return renderer && std::strstr(renderer, "llvmpipe") != nullptr;
}

IDirect3DTextureDefault9::IDirect3DTextureDefault9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DTextureDefault9::~IDirect3DTextureDefault9() {
    if (m_surfaces) {
        // When the surfaces own the texture, the ownership runs the other way, so they are not
        // released here and only the pointer array is freed.
        if (!m_surfacesOwnTexture) {
            for (UINT i = 0; i < m_levels; ++i)
                if (m_surfaces[i])
                    m_surfaces[i]->Release();
        }
        std::free(m_surfaces);
        m_surfaces = nullptr;
    }
    if (m_glTexture) {
        D3D9Internal(m_device)->LockGLContext();
        GLuint expected = m_glTexture;
        // The record is cleared only if it still names this texture. Otherwise a later restore
        // would bind a deleted name, which GL may also hand out again for another texture.
        if (D3D9Internal(m_device)->m_lastBoundTexture.compare_exchange_strong(expected, 0u) &&
            D3D9Internal(m_device)->IsRenderThread())
            glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &m_glTexture);
        D3D9Internal(m_device)->UnlockGLContext();
    }
}

ULONG IDirect3DTextureDefault9::AddRef() {
    return D3D9AddRef(m_refCount);
}

ULONG IDirect3DTextureDefault9::Release() {
    return D3D9Release(m_refCount, this);
}

HRESULT IDirect3DTextureDefault9::GetDevice(IDirect3DDevice9** ppDevice) {
    return D3D9GetDevice(m_device, ppDevice);
}

DWORD IDirect3DTextureDefault9::GetLevelCount() {
    return m_levels;
}

int IDirect3DTextureDefault9::GetTargetKind() {
    return IsTextureTargetUsage(m_usage) ? 2 : 1;
}

bool IDirect3DTextureDefault9::Init(UINT levels, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                    bool surfacesOwnTexture) {
    if (IsTextureTargetUsage(usage) && (pool != D3DPOOL_DEFAULT || IsPVRTC(format)))
        return false;
    // Formats outside the table are refused. PVRTC blocks lie in Morton order over a grid whose
    // edges are powers of two, so a PVRTC texture's edges must be powers of two as well.
    const D3D9FormatInfo* info = D3D9LookupFormat(format);
    // The power-of-two test clears the lowest set bit: 64 & 63 is 0 and passes, 48 & 47 is 32 and
    // is refused.
    if (!info || (IsPVRTC(format) && ((width & (width - 1)) != 0 || (height & (height - 1)) != 0)))
        return false;
    m_pool = pool;

    // Counts the halvings of the longer edge down to 1: for 8x2 the sizes 8, 4, 2, 1 give 4
    // levels. A 0x0 texture has none, so every level request on it is refused.
    UINT full = 0;
    if (width != 0 || height != 0) {
        UINT size = width > height ? width : height;
        full = 1;
        while (size > 1) {
            size >>= 1;
            ++full;
        }
    }
    m_fullLevels = full;
    // Zero asks for the whole chain, and larger requests are cut to it: with 4 possible levels, 0
    // and 6 both give 4, and 2 stays 2.
    m_levels = levels == 0 ? full : (levels < full ? levels : full);
    m_width = width;
    m_height = height;
    m_format = format;
    m_glFormat = info->glFormat;
    m_glType = info->glType;
    m_bits = info->bits;
    m_usage = usage;
    m_surfacesOwnTexture = surfacesOwnTexture;

    D3D9Internal(m_device)->LockGLContext();
    glGenTextures(1, &m_glTexture);
    if (!m_glTexture) {
        D3D9Internal(m_device)->UnlockGLContext();
        return false;
    }
    // These values mirror the GL parameters set just below. The two must agree, because
    // BindForSampling sends only the differences.
    m_sampling = {
        D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 1};
    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    // GL's default minification filter uses mipmaps, which would leave a texture with only level 0
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Targets only note that storage is due. Compressed formats and empty sizes get none here in
    // either case.
    if (IsTextureTargetUsage(usage))
        m_storagePending.store(m_glType != 0 && width != 0 && height != 0, std::memory_order_release);
    else if (m_glType != 0 && width != 0 && height != 0)
        glTexImage2D(GL_TEXTURE_2D, 0, m_glFormat, width, height, 0, m_glFormat, m_glType, nullptr);
    // Leave the render thread's texture binding as the device knows it.
    if (D3D9Internal(m_device)->IsRenderThread())
        glBindTexture(GL_TEXTURE_2D, D3D9Internal(m_device)->m_lastBoundTexture.load());
    D3D9Internal(m_device)->UnlockGLContext();
    return true;
}

void IDirect3DTextureDefault9::MakeStorage() {
    std::lock_guard<std::mutex> hold(m_storageLock);
    // Checked again under the lock: a thread that waited while another made the storage must not
    // define level 0 anew, which would discard what was drawn since.
    if (!m_storagePending.load(std::memory_order_acquire))
        return;
    D3D9Internal(m_device)->LockGLContext();
    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, m_glFormat, m_width, m_height, 0, m_glFormat, m_glType, nullptr);
    glBindTexture(GL_TEXTURE_2D,
                  D3D9Internal(m_device)->IsRenderThread() ? D3D9Internal(m_device)->m_lastBoundTexture.load() : 0);
    D3D9Internal(m_device)->UnlockGLContext();
    // Cleared last, so a thread that reads false in EnsureStorage without taking the lock finds
    // the storage already defined.
    m_storagePending.store(false, std::memory_order_release);
}

HRESULT IDirect3DTextureDefault9::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (Level >= m_levels || !ppSurfaceLevel)
        return D3DERR_REFUSED;
    if (!m_surfaces) {
        // The array is zeroed because a null entry means that the level has no surface yet.
        m_surfaces = static_cast<IDirect3DSurface9**>(std::calloc(m_levels, sizeof(IDirect3DSurface9*)));
        if (!m_surfaces)
            return D3DERR_REFUSED;
    }
    if (!m_surfaces[Level]) {
        // Each edge is halved once per level and held at 1: level 2 of an 8x2 texture shifts to 2
        // and 0, and becomes 2x1.
        UINT w = m_width >> Level;
        UINT h = m_height >> Level;
        auto* surface = new (std::nothrow) IDirect3DSurfaceDefault9(m_device);
        if (!surface)
            return D3DERR_REFUSED;
        // Level 0 of a pixel format got its storage when the texture was made, the others when
        // they were generated.
        if (!surface->Init(this, m_glTexture, w ? w : 1, h ? h : 1, Level, m_usage, m_pool, m_format, m_glFormat,
                           m_glType, m_bits, m_surfacesOwnTexture,
                           m_glType != 0 && (Level == 0 || m_mipmapsGenerated))) {
            surface->Release();
            return D3DERR_REFUSED;
        }
        m_surfaces[Level] = surface;
    }
    // The array keeps the reference the surface was created with; this one is the caller's, who
    // must release it.
    m_surfaces[Level]->AddRef();
    *ppSurfaceLevel = m_surfaces[Level];
    return D3D_OK;
}

HRESULT IDirect3DTextureDefault9::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    IDirect3DSurface9* surface = nullptr;
    if (GetSurfaceLevel(Level, &surface) != D3D_OK)
        return D3DERR_REFUSED;
    HRESULT result = surface->GetDesc(pDesc);
    // Gives back the reference that GetSurfaceLevel added.
    surface->Release();
    return result;
}

HRESULT IDirect3DTextureDefault9::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    // Lower levels can be locked only with D3DLOCK_DISCARD; level 0 has no such condition.
    if (Level >= m_levels || (Level != 0 && !(Flags & D3DLOCK_DISCARD)))
        return D3DERR_REFUSED;
    IDirect3DSurface9* surface = nullptr;
    if (GetSurfaceLevel(Level, &surface) != D3D_OK)
        return D3DERR_REFUSED;
    // Drops the reference just added. The pointer stays usable below through the one kept in
    // m_surfaces.
    surface->Release();
    return surface->LockRect(pLockedRect, pRect, Flags);
}

HRESULT IDirect3DTextureDefault9::UnlockRect(UINT Level) {
    // A level without a surface was never locked through this texture, so there is nothing to
    // unlock.
    if (Level >= m_levels || !m_surfaces || !m_surfaces[Level])
        return D3DERR_REFUSED;
    // The surface must finish its unlock first, since the chain is generated from the new level 0.
    const HRESULT result = m_surfaces[Level]->UnlockRect();
    if (Level == 0 && result == D3D_OK && (m_usage & D3DUSAGE_AUTOGENMIPMAP) && m_glTexture) {
        // The lower levels follow level 0.
        if (!m_lowerLevelsBuilt) {
            D3D9Internal(m_device)->LockGLContext();
            glBindTexture(GL_TEXTURE_2D, m_glTexture);
            glGenerateMipmap(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, D3D9Internal(m_device)->IsRenderThread()
                                             ? D3D9Internal(m_device)->m_lastBoundTexture.load()
                                             : 0);
            D3D9Internal(m_device)->UnlockGLContext();
        }
        // Every level has storage now, so a rectangle lock of a lower level keeps the rest.
        m_mipmapsGenerated = true;
        // Tells surfaces that exist already; those made later learn it from m_mipmapsGenerated in
        // GetSurfaceLevel.
        for (UINT i = 1; i < m_levels; ++i)
            if (m_surfaces[i])
                static_cast<IDirect3DSurfaceDefault9*>(m_surfaces[i])->MarkStorage();
    }
    // The flag covers one unlock only. Left set, it would make the next unlock skip generation and
    // keep stale lower levels.
    m_lowerLevelsBuilt = false;
    return result;
}

bool IDirect3DTextureDefault9::BuildLowerLevels(const uint8_t* level0) {
    m_lowerLevelsBuilt = false;
    // Returning false before any upload leaves the flag clear, so UnlockRect has the driver
    // generate the chain.
    if (!(m_usage & D3DUSAGE_AUTOGENMIPMAP) || !D3D9Internal(m_device)->m_cpuMipmaps)
        return false;
    // Zero channels means the pixel layout cannot be halved here.
    const unsigned channels = D3D9MipmapChannels(m_glFormat, m_glType);
    if (channels == 0 || m_width == 0 || m_height == 0)
        return false;
    // Two buffers the size of level 1, halved into each other in turn down to 1 x 1, as
    // glGenerateMipmap would leave the chain.
    const size_t half =
        static_cast<size_t>(m_width > 1 ? m_width / 2 : 1) * (m_height > 1 ? m_height / 2 : 1) * channels;
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(half), std::vector<uint8_t>(half)};
    const uint8_t* source = level0;
    unsigned width = m_width, height = m_height;
    // For 8x2 this uploads 4x1, 2x1 and 1x1 as levels 1 to 3. Odd levels are written to buffers[1]
    // and even ones to buffers[0], so the source is never overwritten while it is read.
    for (GLint level = 1; width > 1 || height > 1; ++level) {
        uint8_t* out = buffers[level & 1].data();
        D3D9HalveImage(source, width, height, channels, out);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(m_glFormat), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, m_glFormat, m_glType, out);
        source = out;
    }
    m_lowerLevelsBuilt = true;
    return true;
}

// Dirty regions are not tracked, so every call is refused.
HRESULT IDirect3DTextureDefault9::AddDirtyRect(const RECT*) {
    return D3DERR_REFUSED;
}

bool IDirect3DTextureDefault9::BindForSampling(UINT unit, const DWORD* states) {
    // Must come before the unit is chosen and the texture bound, because MakeStorage changes the
    // binding of whichever unit is active.
    EnsureStorage();
    D3D9Internal(m_device)->SetActiveTextureUnit(unit);
    glBindTexture(GL_TEXTURE_2D, m_glTexture);
    // Recorded so that code binding another texture for a moment can put this one back.
    D3D9Internal(m_device)->m_lastBoundTexture.store(m_glTexture);
    if (!m_glTexture)
        return true;
    // states: ADDRESSU, ADDRESSV, ADDRESSW, MAGFILTER, MINFILTER, MIPFILTER, MAXANISOTROPY.
    const DWORD addressU = states[0], addressV = states[1], magFilter = states[3], minFilter = states[4];
    // GL ES 2 treats a mipmapped texture as incomplete unless its chain reaches 1x1. An 8x2
    // texture limited to 2 of its 4 levels is therefore sampled without mipmaps.
    const DWORD mipFilter = m_levels == m_fullLevels ? states[5] : static_cast<DWORD>(D3DTEXF_NONE);
    DWORD anisotropy = states[6];
    // Parameters belong to the texture object, not the unit, so the cached values hold across
    // units. ADDRESSW is not applied, as a 2D texture has no third coordinate.
    if (addressU != m_sampling.addressU) {
        m_sampling.addressU = addressU;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapMode(addressU));
    }
    if (addressV != m_sampling.addressV) {
        m_sampling.addressV = addressV;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapMode(addressV));
    }
    if (magFilter != m_sampling.magFilter) {
        m_sampling.magFilter = magFilter;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        if (magFilter == D3DTEXF_LINEAR)
            anisotropy = 1;
    }
    if (minFilter != m_sampling.minFilter || mipFilter != m_sampling.mipFilter) {
        m_sampling.minFilter = minFilter;
        m_sampling.mipFilter = mipFilter;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(minFilter, mipFilter));
        if (minFilter == D3DTEXF_LINEAR)
            anisotropy = 1;
    }
    if (anisotropy != m_sampling.maxAnisotropy) {
        m_sampling.maxAnisotropy = anisotropy;
        // GL takes no value below 1.
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        anisotropy > 1 ? static_cast<float>(anisotropy) : 1.0f);
    }
    return true;
}
