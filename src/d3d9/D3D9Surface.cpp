/*
 * Gives the CPU access to one texture level: a lock hands out memory, and the unlock uploads it to
 * GL unless the lock was read-only. After Init has set the description, LockRect checks the
 * rectangle, picks the persistent CPU copy or a temporary block, and fills the block through
 * ReadBack or CopyRows where old pixels are wanted. UnlockRect uploads the recorded rectangle,
 * decoding ETC1 or PVRTC when the device asks for it, and merges a temporary block into the copy.
 * A non-null m_lockBuffer means locked; whether it equals m_cpuCopy decides if it is freed.
 */
#include "d3d9/D3D9Surface.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9Etc1.h"
#include "d3d9/D3D9Pvrtc.h"
#include "d3d9/D3D9Texture.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Either bit makes the surface a target, which restricts its pool and format in Init and lets
// LockRect read its pixels back from GL.
bool IsTargetUsage(DWORD usage) {
    return (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
}

// Converts `count` pixels read from GL as RGBA or RGB unsigned bytes into the surface's layout.
// Layouts without a conversion are left as they are (their contents stay undefined).
void ConvertReadPixels(const uint8_t* source, GLenum readFormat, size_t count, void* target, GLenum format,
                       GLenum type) {
    // The source is tightly packed, so one step per pixel is enough and rows need no separate
    // handling.
    const size_t step = readFormat == GL_RGBA ? 4 : 3;
    if (type == GL_UNSIGNED_BYTE && (format == GL_RGBA || format == GL_RGB)) {
        const size_t size = format == GL_RGBA ? 4 : 3;
        auto* out = static_cast<uint8_t*>(target);
        for (size_t i = 0; i < count; ++i, source += step, out += size) {
            out[0] = source[0];
            out[1] = source[1];
            out[2] = source[2];
            // A source read as RGB has no alpha, so the pixel becomes opaque.
            if (size == 4)
                out[3] = step == 4 ? source[3] : 255;
        }
    } else if (type == GL_UNSIGNED_SHORT_5_6_5 && format == GL_RGB) {
        // Keeps the top 5, 6 and 5 bits with red highest: (255, 128, 8) becomes 31, 32 and 1,
        // packed as 0xFC01.
        auto* out = static_cast<uint16_t*>(target);
        for (size_t i = 0; i < count; ++i, source += step)
            out[i] = static_cast<uint16_t>(((source[0] >> 3) << 11) | ((source[1] >> 2) << 5) | (source[2] >> 3));
    }
}

}  // namespace

IDirect3DSurfaceDefault9::IDirect3DSurfaceDefault9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DSurfaceDefault9::~IDirect3DSurfaceDefault9() {
    // The surface may go away while locked. A whole lock can point at the CPU copy itself, which
    // is freed just once, below; a temporary block is freed here.
    if (m_lockBuffer != m_cpuCopy)
        std::free(m_lockBuffer);
    std::free(m_cpuCopy);
    // Cached framebuffers that refer to this surface are dropped while its address is still its
    // own; a later surface could be allocated at the same place.
    D3D9Internal(m_device)->ForgetFramebuffersOf(this);
    // Only a surface that was told it owns a reference gives one back; otherwise the count would
    // lose a reference held by someone else.
    if (m_ownsContainer && m_container)
        m_container->Release();
}

ULONG IDirect3DSurfaceDefault9::AddRef() {
    return D3D9AddRef(m_refCount);
}

ULONG IDirect3DSurfaceDefault9::Release() {
    return D3D9Release(m_refCount, this);
}

HRESULT IDirect3DSurfaceDefault9::GetDevice(IDirect3DDevice9** ppDevice) {
    return D3D9GetDevice(m_device, ppDevice);
}

D3DRESOURCETYPE IDirect3DSurfaceDefault9::GetType() {
    return D3DRTYPE_SURFACE;
}

HRESULT IDirect3DSurfaceDefault9::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_REFUSED;
    pDesc->Format = m_format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->MultiSampleQuality = 0;
    pDesc->Width = m_width;
    pDesc->Height = m_height;
    return D3D_OK;
}

// One lock at a time. The checks and allocations come before m_lockBuffer is set, so a refusal
// leaves the surface unlocked.
HRESULT IDirect3DSurfaceDefault9::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (m_lockBuffer || !pLockedRect)
        return D3DERR_REFUSED;
    // A target's pixels are read from and written into its GL storage.
    if (m_container && m_level == 0)
        m_container->EnsureStorage();
    RECT rect = {0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    if (pRect) {
        rect = *pRect;
        if (rect.left < 0)
            return D3DERR_REFUSED;
    }
    // Right and bottom are exclusive, and empty or inverted rectangles are refused: on a 64 x 64
    // level {0, 0, 64, 64} passes and {10, 0, 10, 64} does not. The 64-bit casts keep the signed
    // edges and unsigned sizes comparable.
    if (rect.top < 0 || static_cast<int64_t>(rect.right) > static_cast<int64_t>(m_width) ||
        static_cast<int64_t>(rect.bottom) > static_cast<int64_t>(m_height) || rect.left >= rect.right ||
        rect.top >= rect.bottom)
        return D3DERR_REFUSED;
    const UINT rectWidth = static_cast<UINT>(rect.right - rect.left);
    const UINT rectHeight = static_cast<UINT>(rect.bottom - rect.top);
    const bool whole = rectWidth == m_width && rectHeight == m_height;
    // Compressed data is filled by whole levels: GL ES 2 cannot update part of an ETC1 level.
    const bool compressed = m_glType == 0 && m_glFormat != 0;
    if (compressed && !whole)
        return D3DERR_REFUSED;

    // Computed in 64 bits and checked against SIZE_MAX, because a 32-bit size_t would cut a large
    // size down and the allocation would be too small.
    const uint64_t levelSize = D3D9ImageByteSize(m_format, m_bits, m_width, m_height);
    const uint64_t rectSize = D3D9ImageByteSize(m_format, m_bits, rectWidth, rectHeight);
    if (levelSize == 0 || rectSize == 0 || levelSize > SIZE_MAX || rectSize > SIZE_MAX)
        return D3DERR_REFUSED;
    if (m_pool != D3DPOOL_DEFAULT && !m_cpuCopy) {
        // Zeroed, so that what a first partial lock leaves alone is defined.
        m_cpuCopy = std::calloc(1, static_cast<size_t>(levelSize));
        if (!m_cpuCopy)
            return D3DERR_REFUSED;
    }
    // A whole lock with a CPU copy writes straight into that copy. A partial lock, or one in the
    // default pool, gets a temporary block of just the rectangle's size.
    void* buffer = whole && m_cpuCopy ? m_cpuCopy : std::malloc(static_cast<size_t>(rectSize));
    if (!buffer)
        return D3DERR_REFUSED;

    m_lockRect = rect;
    m_lockFlags = Flags;
    m_lockBuffer = buffer;
    // With the discard flag the old pixels are not fetched. Otherwise a target without a copy is
    // read from GL, and a partial lock is filled from the copy; a whole lock on the copy already
    // sees its contents.
    if (!(Flags & D3DLOCK_DISCARD)) {
        if (!m_cpuCopy && GetTargetKind() == 2)
            ReadBack(buffer, rect);
        else if (m_cpuCopy && buffer != m_cpuCopy)
            CopyRows(buffer, rect, false);
    }
    // The pitch is the rectangle's, not the level's: 16 pixels of 16 bits give 32 bytes even on a
    // 256-wide level. The caller must step by it, since pBits starts at the rectangle's top-left
    // pixel.
    pLockedRect->Pitch = static_cast<INT>(static_cast<uint64_t>(rectWidth) * m_bits / 8);
    pLockedRect->pBits = buffer;
    pLockedRect->Left = rect.left;
    pLockedRect->Top = rect.top;
    pLockedRect->Right = rect.right;
    pLockedRect->Bottom = rect.bottom;
    pLockedRect->BitsPerPixel = m_bits;
    return D3D_OK;
}

void IDirect3DSurfaceDefault9::ReadBack(void* buffer, const RECT& rect) {
    // Only level 0 can be a framebuffer attachment in GL ES 2.
    if (!m_glTexture || m_level != 0)
        return;
    const GLsizei width = rect.right - rect.left;
    const GLsizei height = rect.bottom - rect.top;
    D3D9Device* device = D3D9Internal(m_device);
    device->LockGLContext();
    // The render thread reads through the device's cached framebuffer of this target; another
    // thread's context cannot use it and makes one for the read.
    const bool cached = device->BindFramebufferForReading(this);
    GLint previous = 0;
    GLuint framebuffer = 0;
    if (!cached) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &framebuffer);
        if (framebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_glTexture, 0);
        }
    }
    if (cached || framebuffer) {
        if (cached || glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            // Both answers depend on the framebuffer bound at the time, so they are asked for only
            // once the one to read is in place.
            GLint readType = 0, readFormat = 0;
            glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
            glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
            // RGBA with unsigned bytes is always readable; use it when the implementation's own
            // pair is something else.
            if (readType != GL_UNSIGNED_BYTE || (readFormat != GL_RGBA && readFormat != GL_RGB)) {
                readType = GL_UNSIGNED_BYTE;
                readFormat = GL_RGBA;
            }
            // The block has no padding between rows. With GL's default alignment of 4, rows of 5
            // RGB pixels would be spaced 16 bytes apart instead of 15 and run past its end.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // GL can write straight into the block only when the surface's layout is the pair
            // being read. A 5-6-5 target, for example, is read into a temporary image of 3 or 4
            // bytes a pixel and then converted.
            if (m_glType == GL_UNSIGNED_BYTE && m_glFormat == static_cast<unsigned>(readFormat)) {
                glReadPixels(rect.left, rect.top, width, height, readFormat, readType, buffer);
            } else {
                const size_t count = static_cast<size_t>(width) * height;
                void* pixels = std::malloc(count * (readFormat == GL_RGBA ? 4 : 3));
                if (pixels) {
                    glReadPixels(rect.left, rect.top, width, height, readFormat, readType, pixels);
                    ConvertReadPixels(static_cast<const uint8_t*>(pixels), readFormat, count, buffer, m_glFormat,
                                      m_glType);
                    std::free(pixels);
                }
            }
        }
        if (!cached) {
            // Rebinds before deleting, because deleting a bound framebuffer makes GL fall back to
            // framebuffer 0.
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
            glDeleteFramebuffers(1, &framebuffer);
        }
    }
    device->UnlockGLContext();
}

// Moves a rectangle between the CPU copy, which must exist, and a tightly packed block; intoCopy
// picks the direction. The copy advances by the level's pitch, the block by the rectangle's row
// size. On a 256-wide level of 32-bit pixels, a rectangle at left 8, top 2 starts at byte 2 * 1024
// + 32 = 2080 of the copy.
void IDirect3DSurfaceDefault9::CopyRows(void* block, const RECT& rect, bool intoCopy) {
    // Pixel formats only: compressed levels are always locked whole.
    const size_t pixelSize = m_bits / 8;
    const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * pixelSize;
    const size_t copyPitch = static_cast<size_t>(m_width) * pixelSize;
    auto* copy = static_cast<uint8_t*>(m_cpuCopy) + static_cast<size_t>(rect.top) * copyPitch +
                 static_cast<size_t>(rect.left) * pixelSize;
    auto* rows = static_cast<uint8_t*>(block);
    for (LONG y = rect.top; y < rect.bottom; ++y, copy += copyPitch, rows += rowBytes) {
        if (intoCopy)
            std::memcpy(copy, rows, rowBytes);
        else
            std::memcpy(rows, copy, rowBytes);
    }
}

HRESULT IDirect3DSurfaceDefault9::UnlockRect() {
    if (!m_lockBuffer)
        return D3DERR_REFUSED;
    const RECT& rect = m_lockRect;
    const GLsizei width = rect.right - rect.left;
    const GLsizei height = rect.bottom - rect.top;
    const bool whole = static_cast<UINT>(width) == m_width && static_cast<UINT>(height) == m_height;
    // A read-only lock skips both the upload and the merge into the copy, so changes made in a
    // temporary block are dropped with it.
    if (!(m_lockFlags & D3DLOCK_READONLY)) {
        if (m_glTexture) {
            D3D9Internal(m_device)->LockGLContext();
            // Locked and decoded rows are packed without padding, and RGB or 16-bit rows need not
            // be multiples of 4 bytes.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_2D, m_glTexture);
            const GLint level = static_cast<GLint>(m_level);
            // A GL type of 0 marks compressed data. The two decoding cases must be tested before
            // the general compressed one, which would otherwise hand the blocks to the driver.
            if (m_glType == 0 && m_format == D3DFMT_ETC1 && D3D9Internal(m_device)->m_decodeEtc1) {
                // Decoded once here rather than by the driver at every texel fetch.
                void* rgb = std::malloc(static_cast<size_t>(width) * height * 3);
                if (rgb) {
                    D3D9DecodeEtc1Image(static_cast<const uint8_t*>(m_lockBuffer), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), static_cast<uint8_t*>(rgb));
                    // The GL level becomes plain RGB, while m_glFormat and m_glType keep
                    // describing compressed data, so LockRect goes on demanding whole-level locks.
                    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
                    std::free(rgb);
                    m_hasStorage = true;
                }
            } else if (m_glType == 0 && m_format >= D3DFMT_PVRTC_RGB_2BPP && m_format <= D3DFMT_PVRTC_RGBA_4BPP &&
                       D3D9Internal(m_device)->m_decodePvrtc) {
                // The driver has no PVRTC: the level goes up decoded, with alpha for the RGBA kinds.
                const bool twoBits = m_format == D3DFMT_PVRTC_RGB_2BPP || m_format == D3DFMT_PVRTC_RGBA_2BPP;
                // Alpha sets only the size of the decoded texels, not that of the blocks: a 64 x
                // 64 level takes 16384 bytes as RGBA and 12288 as RGB.
                const bool alpha = m_format == D3DFMT_PVRTC_RGBA_2BPP || m_format == D3DFMT_PVRTC_RGBA_4BPP;
                const GLenum format = alpha ? GL_RGBA : GL_RGB;
                void* texels = std::malloc(static_cast<size_t>(width) * height * (alpha ? 4 : 3));
                if (texels) {
                    D3D9DecodePvrtcImage(static_cast<const uint8_t*>(m_lockBuffer), static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), twoBits, alpha, static_cast<uint8_t*>(texels));
                    glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format), width, height, 0, format,
                                 GL_UNSIGNED_BYTE, texels);
                    std::free(texels);
                    m_hasStorage = true;
                }
            } else if (m_glType == 0) {
                // LockRect admits only whole compressed levels, so width and height are the
                // level's own and this is the size it allocated.
                const uint64_t size = D3D9ImageByteSize(m_format, m_bits, m_width, m_height);
                glCompressedTexImage2D(GL_TEXTURE_2D, level, m_glFormat, width, height, 0, static_cast<GLsizei>(size),
                                       m_lockBuffer);
                m_hasStorage = true;
            } else if (whole) {
                // GL ES 2 requires the internal format to equal the pixel format, hence m_glFormat
                // in both places.
                glTexImage2D(GL_TEXTURE_2D, level, m_glFormat, width, height, 0, m_glFormat, m_glType, m_lockBuffer);
                m_hasStorage = true;
                // A whole level 0 of an automatic chain: the lower levels from the same bytes.
                if (level == 0 && m_container)
                    m_container->BuildLowerLevels(static_cast<const uint8_t*>(m_lockBuffer));
            } else {
                // A level that never had a whole upload gets its storage first, or the rectangle
                // would be lost.
                if (!m_hasStorage) {
                    // Specified at the level's full size, not the rectangle's, because the
                    // update's offsets count from the level's corner.
                    glTexImage2D(GL_TEXTURE_2D, level, m_glFormat, m_width, m_height, 0, m_glFormat, m_glType, nullptr);
                    m_hasStorage = true;
                }
                // The rectangle's top is the GL row: row 0 of the data is GL row 0.
                glTexSubImage2D(GL_TEXTURE_2D, level, rect.left, rect.top, width, height, m_glFormat, m_glType,
                                m_lockBuffer);
            }
            // Leave the render thread's binding as the device knows it.
            glBindTexture(GL_TEXTURE_2D, D3D9Internal(m_device)->IsRenderThread()
                                             ? D3D9Internal(m_device)->m_lastBoundTexture.load()
                                             : 0);
            D3D9Internal(m_device)->UnlockGLContext();
        }
        // Keeps the copy equal to what was uploaded, so the next lock starts from these pixels. It
        // also runs without a GL texture. A whole lock already wrote into the copy.
        if (m_cpuCopy && m_lockBuffer != m_cpuCopy)
            CopyRows(m_lockBuffer, rect, true);
    }
    // The copy persists for later locks; only a temporary block ends here.
    if (m_lockBuffer != m_cpuCopy)
        std::free(m_lockBuffer);
    m_lockBuffer = nullptr;
    m_lockFlags = 0;
    return D3D_OK;
}

IDirect3DTextureDefault9* IDirect3DSurfaceDefault9::GetContainerTexture() {
    return m_container;
}

unsigned IDirect3DSurfaceDefault9::GetGLTexture() {
    // Level 0 has its container ensure storage before the name is handed out; other levels, and
    // surfaces without a container, return the name as it stands.
    if (m_container && m_level == 0)
        m_container->EnsureStorage();
    return m_glTexture;
}

// 2 for render and depth-stencil targets, 1 for everything else; LockRect reads back from GL only
// for 2.
int IDirect3DSurfaceDefault9::GetTargetKind() {
    return IsTargetUsage(m_usage) ? 2 : 1;
}

bool IDirect3DSurfaceDefault9::Init(IDirect3DTextureDefault9* container, unsigned glTexture, UINT width, UINT height,
                                    UINT level, DWORD usage, D3DPOOL pool, D3DFORMAT format, unsigned glFormat,
                                    unsigned glType, UINT bits, bool ownsContainer, bool hasStorage) {
    // The range test takes the PVRTC formats to be contiguous values, as UnlockRect does. It comes
    // before the assignments, so a refused call changes nothing.
    if (IsTargetUsage(usage) &&
        (pool != D3DPOOL_DEFAULT || (format >= D3DFMT_PVRTC_RGB_2BPP && format <= D3DFMT_PVRTC_RGBA_4BPP)))
        return false;
    m_container = container;
    m_glTexture = glTexture;
    m_width = width;
    m_height = height;
    m_level = level;
    m_usage = usage;
    m_pool = pool;
    m_format = format;
    m_glFormat = glFormat;
    m_glType = glType;
    m_bits = bits;
    // No reference is added here: with ownsContainer the caller passes on one it already holds,
    // and the destructor releases it.
    m_ownsContainer = ownsContainer;
    // When false, a first partial unlock specifies the whole level before writing its rectangle.
    m_hasStorage = hasStorage;
    return true;
}
