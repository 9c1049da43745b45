/*
 * Turns BMP, TGA, PNG, JPEG and PVR images, from a file or a memory block, into Direct3D 9
 * textures, or reports only what their headers say. The image entry points clear the thread's
 * refusal text, open a Source by name ending or by content, and have ReadHeader validate the
 * header into a Header. PVR data then goes compressed, level by level, into the texture, while the
 * other kinds are decoded into one block of texels before a texture is created. Header reading
 * comes first because the later size arithmetic and allocations rely on the limits it enforces.
 * Helpers report failure as false and leave the reason in a per-thread string, which callers fetch
 * separately.
 */
#include "d3d9/d3dx/D3DX9Tex.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9DeviceInternal.h"
#include "d3d9/D3D9Texture.h"
#include "foundation/BmpMasks.h"
#include "foundation/FileSystem.h"
#include "foundation/ImageFileType.h"
#include "foundation/LittleEndian.h"
#include "foundation/MemStream.h"
#include "foundation/Memory.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include <sys/stat.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace {

// The one failure code of the image functions. What went wrong is told apart only by the text in
// t_refusal, so a new failure path should set that text where the reason is known.
constexpr HRESULT kFailed = D3DERR_REFUSED;

// Largest edge accepted from an image header: GL's limit on this platform. It also keeps every
// size computed from a header far inside 64-bit arithmetic.
constexpr uint32_t kMaxEdge = 16384;

// Also the offset of the level data, which CreatePvrTexture reads from directly behind the header.
constexpr uint32_t kPvrHeaderSize = 52;
constexpr uint32_t kPvrMagic = 0x21525650;  // "PVR!"
// These bits sit above the low byte of the flags word, which holds the pixel type.
constexpr uint32_t kPvrCubeFlag = 0x1000;
constexpr uint32_t kPvrVolumeFlag = 0x4000;
constexpr uint32_t kPvrAlphaFlag = 0x8000;

// None is the starting value before a source is opened, and ReadHeader rejects it. DDS has no
// entry: a DDS name is redirected to a PVR file, and DDS bytes in memory are refused.
enum class Container { None, BMP, TGA, PNG, JPEG, PVR };

// Why the calling thread's last call failed; empty for a file that is not there.
thread_local std::string t_refusal;

// Returns false so that a bool reader can record its reason and leave in one statement. Functions
// that return an HRESULT call it for the text alone. A later call replaces the earlier reason.
bool Refuse(const std::string& why) {
    t_refusal = why;
    return false;
}

std::string Size(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Where the image bytes come from: a file of the file layer or a memory stream. Closes what it
// opened.
class Source {
public:
    // Copying is deleted because the destructor closes the handle; two copies would close the same
    // file or stream twice.
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (m_file)
            FileClose(m_file);
        if (m_stream)
            MemStreamClose(m_stream);
    }

    // On failure m_file may stay open; the destructor closes it, so the early returns need no
    // clean-up of their own.
    bool OpenFile(LPCWSTR path) {
        m_file = OpenAppFileW(path, L"rb");
        // A directory opens for reading too, but is no image file.
        struct stat status;
        if (!m_file || fstat(fileno(m_file), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        // The size is measured by seeking to the end and asking for the position, then the file is
        // rewound. ftell reports failure as a negative number, which must be caught before the
        // cast to unsigned.
        if (std::fseek(m_file, 0, SEEK_END) != 0)
            return false;
        const long end = std::ftell(m_file);
        if (end < 0 || std::fseek(m_file, 0, SEEK_SET) != 0)
            return false;
        m_size = static_cast<uint64_t>(end);
        return true;
    }

    // Keeps the caller's pointer next to the stream, since the JPEG path decodes straight from it.
    // The caller's bytes must therefore stay alive and unchanged as long as this Source is used.
    bool OpenMemory(const void* data, UINT size) {
        m_data = static_cast<const uint8_t*>(data);
        m_stream = MemStreamOpen(data, size);
        m_size = size;
        return m_stream != nullptr;
    }

    // Reads exactly `count` bytes; false on a short read.
    bool Read(void* destination, size_t count) {
        // Reading nothing succeeds without touching the destination, even if no file or stream is
        // open.
        if (count == 0)
            return true;
        if (m_file)
            return std::fread(destination, 1, count, m_file) == count;
        return m_stream && MemStreamRead(destination, 1, count, m_stream) == count;
    }

    // Moves to an absolute offset inside the data.
    bool Seek(uint64_t offset) {
        // An offset equal to the size is allowed and places the position at the end, where a read
        // of one byte or more then falls short.
        if (offset > m_size)
            return false;
        if (m_file)
            return std::fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0;
        return m_stream && MemStreamSeek(m_stream, static_cast<long>(offset), 0) == 0;
    }

    // Reads `count` bytes at `offset`, checking first that they lie inside the data.
    bool ReadAt(uint64_t offset, void* destination, size_t count) {
        // The count is compared with what is left after the offset instead of adding the two, so a
        // huge offset from a header cannot wrap round. With 100 bytes of data, offset 90 and count
        // 20, 20 is more than the 10 left and the read is refused. The first test keeps the
        // subtraction from going below zero.
        return offset <= m_size && count <= m_size - offset && Seek(offset) && Read(destination, count);
    }

    uint64_t Size() const { return m_size; }
    bool IsMemory() const { return m_stream != nullptr; }
    // Null for a file source; ask IsMemory first.
    const uint8_t* MemoryData() const { return m_data; }

    // The whole content in a new MemAlloc block (files only); null on failure.
    uint8_t* ReadAll() {
        // An empty file and one over 2 GB - 1 are refused before allocating. The seek is needed
        // because earlier reads may have moved the position. The caller owns the returned block
        // and must release it with MemFree or a MemBlock.
        if (m_size == 0 || m_size > 0x7FFFFFFF || !Seek(0))
            return nullptr;
        auto* data = static_cast<uint8_t*>(MemAlloc(static_cast<long long>(m_size)));
        if (data && !Read(data, static_cast<size_t>(m_size))) {
            MemFree(data);
            return nullptr;
        }
        return data;
    }

private:
    FILE* m_file = nullptr;
    MemStream* m_stream = nullptr;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

// What the header rules give, and what the decoders need of the header.
struct Header {
    Container kind = Container::None;
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // For a PVR this is the header's own number, which counts the levels below the top one: 0
    // means a single level, and CreatePvrTexture adds 1 to get the full count.
    uint32_t mipLevels = 1;
    D3DRESOURCETYPE resourceType = D3DRTYPE_TEXTURE;
    // BMP
    uint32_t dataOffset = 0;
    // Size of the information header; the palette of an 8-bit picture starts 14 + infoSize bytes
    // into the data.
    uint32_t infoSize = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    // Number of palette entries, where 0 stands for the full 256 of an 8-bit picture.
    uint32_t colorsUsed = 0;
    // Red, green, blue and alpha masks. They are filled only for 16-bit pictures with compression
    // 3 and stay zero otherwise.
    uint32_t masks[4] = {};
    // TGA
    uint32_t pixelOffset = 0;
    uint8_t depth = 0;
    // Holds the row and column order of the picture, which DecodeTga tests bit by bit.
    uint8_t descriptor = 0;
    // PVR
    uint32_t pvrFlags = 0;
    // Bytes of level data the header announces. CreatePvrTexture checks it against the real size
    // and against what the levels need before using it.
    uint32_t pvrDataSize = 0;
    uint32_t pvrBits = 0;
    // PNG
    int pngColorType = 0;
};

// Takes 64 bits so that no caller's value is cut short on the way in; a negative int turns into a
// huge number and fails the upper bound.
bool EdgeOk(uint64_t edge) {
    return edge >= 1 && edge <= kMaxEdge;
}

// Reads the 14-byte file header and the first 40 bytes of the information header in one go. Longer
// information headers are accepted, and infoSize remembers their length so that the palette is
// still found.
bool ReadBmpHeader(Source& source, Header& header) {
    uint8_t bytes[54];
    if (!source.ReadAt(0, bytes, sizeof bytes))
        return Refuse("a BMP header needs 54 bytes, the file has " + std::to_string(source.Size()));
    if (LittleEndian::Read16(bytes) != 0x4D42)
        return Refuse("no BMP magic \"BM\"");
    header.dataOffset = LittleEndian::Read32(bytes + 10);
    header.infoSize = LittleEndian::Read32(bytes + 14);
    // Width and height are signed in the file; the sign must be kept here, because a negative
    // height marks a bitmap stored top row first.
    const int32_t width = static_cast<int32_t>(LittleEndian::Read32(bytes + 18));
    const int32_t height = static_cast<int32_t>(LittleEndian::Read32(bytes + 22));
    header.bitCount = LittleEndian::Read16(bytes + 28);
    header.compression = LittleEndian::Read32(bytes + 30);
    header.colorsUsed = LittleEndian::Read32(bytes + 46);
    // Top-down bitmaps (negative height) and empty or oversized pictures are refused.
    if (header.infoSize < 40)
        return Refuse("a BMP information header of " + std::to_string(header.infoSize) + " bytes (40 or more read)");
    if (height < 0)
        return Refuse("a top-down BMP (negative height), which is not read");
    if (width <= 0 || height <= 0 || !EdgeOk(width) || !EdgeOk(height))
        return Refuse(Size(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) +
                      " texels (1 to 16384 on an edge are read)");
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    // Picks the reported format from the bit count. An 8-bit picture counts as A8R8G8B8 because
    // DecodeBmp replaces each index by a four-byte palette entry.
    switch (header.bitCount) {
    case 8:
    case 32:
        header.format = D3DFMT_A8R8G8B8;
        // DecodeBmp reads 32-bit pixels at fixed byte positions, so masks are accepted only if
        // they describe that same layout.
        if (header.bitCount == 32 && header.compression == 3) {
            uint8_t masks[12];
            if (!source.ReadAt(54, masks, sizeof masks))
                return Refuse("the BMP's colour masks lie past its end");
            if (bmpmasks::Classify(32, LittleEndian::Read32(masks), LittleEndian::Read32(masks + 4),
                                   LittleEndian::Read32(masks + 8)) != bmpmasks::Layout::kX8R8G8B8)
                return Refuse(bmpmasks::Refusal(32));
        }
        break;
    case 24:
        header.format = D3DFMT_R8G8B8;
        break;
    case 16:
        if (header.compression == 3) {
            uint8_t masks[16];
            if (!source.ReadAt(54, masks, sizeof masks))
                return Refuse("the BMP's colour masks lie past its end");
            // The fourth mask, alpha, plays no part in choosing the layout. It is kept for
            // DecodeBmp, which uses the top bit of a pixel as alpha only if this mask contains it.
            for (int i = 0; i < 4; ++i)
                header.masks[i] = LittleEndian::Read32(masks + 4 * i);
            const bmpmasks::Layout layout = bmpmasks::Classify(16, header.masks[0], header.masks[1], header.masks[2]);
            if (layout == bmpmasks::Layout::kR5G6B5)
                header.format = D3DFMT_R5G6B5;
            else if (layout == bmpmasks::Layout::kX1R5G5B5)
                header.format = D3DFMT_A1R5G5B5;
            else
                return Refuse(bmpmasks::Refusal(16));
        } else {
            // Without masks a 16-bit picture has 5 bits a channel and an unused top bit, so its
            // texels come out opaque.
            header.format = D3DFMT_X1R5G5B5;
        }
        break;
    default:
        return Refuse(std::to_string(header.bitCount) + "-bit BMP pixels (8, 16, 24 and 32 are read)");
    }
    // The switch looks at compression only for masks, so other kinds are caught here. An 8-bit
    // picture with compression 1, for instance, passes the switch and is refused at this point.
    if (header.compression != 0 && !(header.bitCount == 16 && header.compression == 3) &&
        !(header.bitCount == 32 && header.compression == 3))
        return Refuse("a compressed BMP (compression " + std::to_string(header.compression) + "), which is not read");
    return true;
}

// Checks the header and also that the whole picture lies inside the data, so a file cut short is
// refused even when only its information is asked for.
bool ReadTgaHeader(Source& source, Header& header) {
    uint8_t bytes[18];
    if (!source.ReadAt(0, bytes, sizeof bytes))
        return Refuse("a TGA header needs 18 bytes, the file has " + std::to_string(source.Size()));
    const uint8_t idLength = bytes[0], colorMapType = bytes[1], imageType = bytes[2];
    header.width = LittleEndian::Read16(bytes + 12);
    header.height = LittleEndian::Read16(bytes + 14);
    header.depth = bytes[16];
    header.descriptor = bytes[17];
    // The identification field of 0 to 255 bytes follows the 18-byte header. No colour map needs
    // skipping, since a picture with one is refused next.
    header.pixelOffset = 18u + idLength;
    if (colorMapType != 0 || imageType != 2)
        return Refuse("TGA image type " + std::to_string(imageType) + " (" + TgaImageTypeName(imageType) +
                      ") with colour map type " + std::to_string(colorMapType) +
                      " (only uncompressed true colour, type 2, is read)");
    if (!EdgeOk(header.width) || !EdgeOk(header.height))
        return Refuse(Size(header.width, header.height) + " texels (1 to 16384 on an edge are read)");
    if (header.depth == 24)
        header.format = D3DFMT_R8G8B8;
    else if (header.depth == 32)
        header.format = D3DFMT_A8R8G8B8;
    else
        return Refuse(std::to_string(header.depth) + "-bit TGA pixels (24 and 32 are read)");
    // Widened to 64 bits before multiplying. A 64 x 64 picture of 32 bits without an
    // identification field needs 18 + 64 * 64 * 4 = 16402 bytes.
    const uint64_t needed =
        header.pixelOffset + static_cast<uint64_t>(header.width) * header.height * (header.depth / 8);
    if (needed > source.Size())
        return Refuse(Size(header.width, header.height) + " texels need " + std::to_string(needed) +
                      " bytes, the file has " + std::to_string(source.Size()));
    return true;
}

// Counts the levels from the longer edge down to 1, halving and rounding down. 256 x 64 takes 8
// halvings and has 9 levels; an edge of 100 goes 50, 25, 12, 6, 3, 1 and has 7.
UINT FullLevelCount(uint32_t width, uint32_t height) {
    uint32_t size = width > height ? width : height;
    UINT levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Accepts two PVRTC pixel types and ETC1. The checks on the edges and level count bound the loops
// and sizes in CreatePvrTexture; whether the level data is all there is checked only in that
// function.
bool ReadPvrHeader(Source& source, Header& header) {
    uint8_t bytes[kPvrHeaderSize];
    if (!source.ReadAt(0, bytes, sizeof bytes))
        return Refuse("a PVR header needs 52 bytes, the file has " + std::to_string(source.Size()));
    if (LittleEndian::Read32(bytes + 44) != kPvrMagic)
        return Refuse("no PVR magic \"PVR!\"");
    // Height comes before width in this header, unlike in the other formats here.
    header.height = LittleEndian::Read32(bytes + 4);
    header.width = LittleEndian::Read32(bytes + 8);
    header.mipLevels = LittleEndian::Read32(bytes + 12);
    header.pvrFlags = LittleEndian::Read32(bytes + 16);
    header.pvrDataSize = LittleEndian::Read32(bytes + 20);
    header.pvrBits = LittleEndian::Read32(bytes + 24);
    const uint32_t pixelType = header.pvrFlags & 0xFF;
    const bool alpha = (header.pvrFlags & kPvrAlphaFlag) != 0;
    if (pixelType == 0x36) {
        header.format = D3DFMT_ETC1;
    } else if (pixelType == 0x18 || pixelType == 0x19) {
        // The alpha flag selects the neighbouring format value: type 0x18 gives 200 or 201, type
        // 0x19 gives 202 or 203.
        header.format = static_cast<D3DFORMAT>((pixelType == 0x18 ? 200 : 202) + (alpha ? 1 : 0));
        // The level sizes of PVRTC data follow from the header's bit count.
        if (header.pvrBits != (pixelType == 0x18 ? 2u : 4u))
            return Refuse("PVRTC data of " + std::to_string(header.pvrBits) + " bits per texel in the header (" +
                          (pixelType == 0x18 ? "2" : "4") + " expected)");
    } else {
        // Spells the pixel type as two hexadecimal digits, high half first, so 0x1A is shown as
        // 0x1A and not as 26.
        return Refuse("PVR pixel type 0x" + std::string(1, "0123456789ABCDEF"[(pixelType >> 4) & 15]) +
                      std::string(1, "0123456789ABCDEF"[pixelType & 15]) +
                      " (PVRTC 0x18, 0x19 and ETC1 0x36 are read)");
    }
    // A chain longer than the picture allows is a broken header.
    if (!EdgeOk(header.width) || !EdgeOk(header.height))
        return Refuse(Size(header.width, header.height) + " texels (1 to 16384 on an edge are read)");
    // The sum is made in 64 bits: a header count of 0xFFFFFFFF plus 1 would wrap to 0 in 32 bits
    // and pass the test. FullLevelCount is meaningful here because both edges were checked just
    // before.
    if (static_cast<uint64_t>(header.mipLevels) + 1 > FullLevelCount(header.width, header.height))
        return Refuse(std::to_string(static_cast<uint64_t>(header.mipLevels) + 1) + " levels for " +
                      Size(header.width, header.height) + " texels, which have at most " +
                      std::to_string(FullLevelCount(header.width, header.height)));
    // The cube flag wins if both are set.
    header.resourceType = (header.pvrFlags & kPvrCubeFlag)     ? D3DRTYPE_CUBETEXTURE
                          : (header.pvrFlags & kPvrVolumeFlag) ? D3DRTYPE_VOLUME
                                                               : D3DRTYPE_TEXTURE;
    return true;
}

// ---- PNG ----------------------------------------------------------------------------------------

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    // The pointer given to png_set_read_fn comes back here. libpng expects all the bytes it asked
    // for, so a short read is raised as an error, and png_error does not return.
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (!source || !source->Read(data, length))
        png_error(png, "read Error");
}

// libpng requires that an error handler never returns. The message is stored first, then the jump
// lands in the setjmp branch of ReadPng, which frees everything.
void PngError(png_structp png, png_const_charp message) {
    t_refusal = std::string("libpng: ") + (message ? message : "error");
    png_longjmp(png, 1);
}

// Handing libpng an empty handler keeps warnings quiet; a null one would select its default, which
// prints them. Decoding goes on after a warning.
void PngWarning(png_structp, png_const_charp) {}

// A decoded image: rows top-down, `channels` bytes per pixel.
struct Pixels {
    // A MemAlloc block. Whoever receives the filled structure must free it, as
    // CreateDecodedTexture does through a MemBlock.
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
};

// Gives a decoded image to `pixels`; the decoder's buffer pointer is cleared, so that its clean-up
// no longer frees it.
void TakeDecodedPixels(Pixels* pixels, uint8_t* volatile& buffer, uint32_t width, uint32_t height, uint32_t channels) {
    pixels->data = buffer;
    pixels->width = width;
    pixels->height = height;
    pixels->channels = channels;
    buffer = nullptr;
}

// Reads a PNG header (and with `pixels` the whole image, as RGB or RGBA rows). The header format
// goes into `header`. False on any error; nothing is left allocated then.
bool ReadPng(Source& source, Header& header, Pixels* pixels) {
    // The same source is read twice when a texture is made, once for the header and once for the
    // pixels, so each pass has to start from the beginning.
    if (!source.Seek(0))
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Both pointers change after setjmp and are read again after a jump back. Without volatile
    // their values would be indeterminate then, and the clean-up could free the wrong address or
    // leak the block.
    uint8_t* volatile buffer = nullptr;
    png_bytep* volatile rows = nullptr;
    // The first pass gets 0 and goes on; an error raised by libpng below comes back here with 1.
    // Jumping skips destructors, so keep objects that own memory out of the code between here and
    // the end of the function.
    if (setjmp(png_jmpbuf(png))) {
        MemFree(buffer);
        MemFree(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, PngRead);
    // libpng itself raises an error on a larger edge while it reads the header, before any memory
    // for rows is requested.
    png_set_user_limits(png, kMaxEdge, kMaxEdge);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Only exactly 8 bits a channel pass, so 16-bit pictures and palettes of 1, 2 or 4 bits are
    // refused.
    bool ok = bitDepth == 8 && EdgeOk(width) && EdgeOk(height);
    if (bitDepth != 8)
        Refuse(std::to_string(bitDepth) + "-bit PNG channels (8 are read)");
    else if (!ok)
        Refuse(Size(width, height) + " texels (1 to 16384 on an edge are read)");
    header.pngColorType = colorType;
    // This is the format reported to the caller. For grey pictures it is A8 although their pixels
    // are widened to RGB; TextureFormat makes up for that with the colour type saved above.
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        header.format = D3DFMT_A8;
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
        header.format = D3DFMT_R8G8B8;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        header.format = D3DFMT_A8R8G8B8;
        break;
    default:
        ok = Refuse("PNG colour type " + std::to_string(colorType));
    }
    header.width = width;
    header.height = height;
    if (ok && pixels) {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        // A transparency chunk adds an alpha channel here although the header format of a palette
        // or RGB picture stays R8G8B8. SamplePixels then copies three of the four bytes and the
        // alpha is dropped.
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
        // Grey pictures (masks, light maps) become grey RGB, with their alpha if they have one.
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        // The transformations must be requested before this call, and the colour type, channels
        // and row size read after it, so that they describe the converted rows and not the stored
        // ones.
        png_read_update_info(png, info);
        const int outType = png_get_color_type(png, info);
        const uint32_t channels = png_get_channels(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        // Sampling later assumes rows of exactly width * channels bytes with no padding, so any
        // other layout is turned away before memory is taken.
        ok = (outType == PNG_COLOR_TYPE_RGB || outType == PNG_COLOR_TYPE_RGB_ALPHA) &&
             png_get_bit_depth(png, info) == 8 && rowBytes == static_cast<size_t>(width) * channels;
        if (!ok)
            Refuse("PNG rows that are not 8-bit RGB or RGBA after expansion");
        if (ok) {
            buffer = static_cast<uint8_t*>(MemAlloc(static_cast<long long>(rowBytes) * height));
            rows = static_cast<png_bytep*>(MemAlloc(static_cast<long long>(sizeof(png_bytep)) * height));
            ok = buffer && rows;
        }
        if (ok) {
            // libpng wants a pointer for each row. With the full set at hand png_read_image can
            // also fill interlaced pictures, whose rows are visited several times.
            for (uint32_t y = 0; y < height; ++y)
                rows[y] = buffer + rowBytes * y;
            png_read_image(png, rows);
            TakeDecodedPixels(pixels, buffer, width, height, channels);
        }
    }
    // After a successful decode buffer is null, because the pixels now belong to the caller; the
    // row pointers are temporary and are freed either way.
    MemFree(buffer);
    MemFree(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegErrorManager {
    // Must stay the first member: libjpeg knows only the address of this part, and JpegErrorExit
    // casts it back to the whole structure to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. Like that one it must not
// return, so it stores the text and jumps back into ReadJpeg.
void JpegErrorExit(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX] = "";
    info->err->format_message(info, message);
    t_refusal = std::string("libjpeg: ") + message;
    longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Warnings are counted (a damaged stream is refused) but never printed.
void JpegOutputMessage(j_common_ptr) {}

// Reads a JPEG header (and with `pixels` every scanline as RGB rows). Only 8-bit RGB output with
// three components is accepted. Decoder errors come back here, never ending the process.
bool ReadJpeg(const uint8_t* data, size_t size, Header& header, Pixels* pixels) {
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    // Creating the decompressor can already fail and jump to the clean-up. With the structure
    // zeroed, jpeg_destroy_decompress finds no memory manager and does nothing.
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.output_message = JpegOutputMessage;
    uint8_t* volatile buffer = nullptr;
    // Armed before jpeg_create_decompress, since libjpeg calls from there on may end in
    // JpegErrorExit. The buffer is volatile because it is assigned after this point and freed
    // after a jump.
    if (setjmp(errors.jump)) {
        MemFree(buffer);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    // Decodes in place without copying, so the data must stay valid until the decompressor is
    // destroyed.
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    // Besides parsing the header this sets the default output colour space: RGB for ordinary YCbCr
    // pictures, greyscale for one channel, CMYK for four. The tests below rely on that choice,
    // which is left unchanged.
    bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (!ok)
        Refuse("no JPEG header");
    else if (info.out_color_space != JCS_RGB || info.num_components != 3)
        ok = Refuse(std::string(info.out_color_space == JCS_GRAYSCALE ? "a greyscale" : "a non-RGB") +
                    " JPEG (only 3-component RGB is read)");
    else if (info.data_precision != 8)
        ok = Refuse(std::to_string(info.data_precision) + "-bit JPEG samples (8 are read)");
    else if (!EdgeOk(info.image_width) || !EdgeOk(info.image_height))
        ok = Refuse(Size(info.image_width, info.image_height) + " texels (1 to 16384 on an edge are read)");
    header.format = D3DFMT_R8G8B8;
    header.width = info.image_width;
    header.height = info.image_height;
    if (ok && pixels) {
        jpeg_start_decompress(&info);
        // The output sizes are final only after jpeg_start_decompress, so they are taken from here
        // and checked again instead of reusing the header's.
        const uint32_t width = info.output_width, height = info.output_height;
        const uint32_t channels = static_cast<uint32_t>(info.output_components);
        ok = channels == 3 && EdgeOk(width) && EdgeOk(height);
        const size_t rowBytes = static_cast<size_t>(width) * channels;
        if (ok) {
            buffer = static_cast<uint8_t*>(MemAlloc(static_cast<long long>(rowBytes) * height));
            ok = buffer != nullptr;
        }
        // libjpeg advances output_scanline by each row it delivers, which moves both the target
        // row and the loop. All rows must be read before jpeg_finish_decompress, which treats an
        // early call as an error.
        while (ok && info.output_scanline < height) {
            JSAMPROW row = buffer + rowBytes * info.output_scanline;
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                ok = false;
        }
        if (ok) {
            jpeg_finish_decompress(&info);
            // A truncated or damaged stream only raises warnings; its picture is not trusted.
            ok = errors.manager.num_warnings == 0 || Refuse("a damaged or truncated JPEG stream");
        }
        if (ok)
            TakeDecodedPixels(pixels, buffer, width, height, channels);
    }
    MemFree(buffer);
    jpeg_destroy_decompress(&info);
    return ok;
}

// libjpeg is given one contiguous block. Memory sources have one already; a file is loaded whole,
// even when just its header is wanted, and released when the MemBlock goes out of scope.
bool ReadJpegFromSource(Source& source, Header& header, Pixels* pixels) {
    if (source.IsMemory())
        return ReadJpeg(source.MemoryData(), static_cast<size_t>(source.Size()), header, pixels);
    MemBlock data(source.ReadAll());
    return data.data && ReadJpeg(data.data, static_cast<size_t>(source.Size()), header, pixels);
}

// ---- Header rules shared by the info and texture functions ---------------------------------------

bool ReadHeader(Source& source, Container kind, Header& header) {
    // Runs the reader for the kind. PNG and JPEG get a null pixel pointer, so this pass stops
    // after the header and the picture is decoded in a second pass. On false the header may be
    // partly filled and must not be used.
    header.kind = kind;
    switch (kind) {
    case Container::BMP:
        return ReadBmpHeader(source, header);
    case Container::TGA:
        return ReadTgaHeader(source, header);
    case Container::PNG:
        return ReadPng(source, header, nullptr);
    case Container::JPEG:
        return ReadJpegFromSource(source, header, nullptr);
    case Container::PVR:
        return ReadPvrHeader(source, header);
    default:
        return false;
    }
}

// Only a PVR can report more than one level or a type other than a plain texture; the rest get
// fixed values. A null info is allowed and skips the work.
void FillInfo(const Header& header, D3DXIMAGE_FILEFORMAT pvrFileFormat, D3DXIMAGE_INFO* info) {
    if (!info)
        return;
    info->Width = header.width;
    info->Height = header.height;
    info->Depth = 1;
    info->MipLevels = 1;
    info->Format = header.format;
    info->ResourceType = D3DRTYPE_TEXTURE;
    switch (header.kind) {
    case Container::BMP:
        info->ImageFileFormat = D3DXIFF_BMP;
        break;
    case Container::JPEG:
        info->ImageFileFormat = D3DXIFF_JPG;
        break;
    case Container::TGA:
        info->ImageFileFormat = D3DXIFF_TGA;
        break;
    case Container::PNG:
        info->ImageFileFormat = D3DXIFF_PNG;
        break;
    case Container::PVR:
        info->MipLevels = header.mipLevels;
        info->ResourceType = header.resourceType;
        info->ImageFileFormat = pvrFileFormat;
        // A PVR that stands in for a DDS is described as one, with DXT3 or DXT1 chosen by the
        // alpha flag. This changes the report only: the texture is created with header.format.
        if (pvrFileFormat == D3DXIFF_DDS)
            info->Format = (header.pvrFlags & kPvrAlphaFlag) ? D3DFMT_DXT3 : D3DFMT_DXT1;
        break;
    default:
        break;
    }
}

// ---- Opening by name and by content --------------------------------------------------------------

// Picks the reader from the last three characters of the path (case-sensitive) and opens the file;
// a "dds" name opens the PVR file of the same name.
bool OpenByName(LPCWSTR path, Source& source, Container& kind, D3DXIMAGE_FILEFORMAT& pvrFileFormat) {
    if (!path)
        return false;
    const size_t length = std::wcslen(path);
    // Guards the pointer arithmetic below, which would step in front of a shorter string. No dot
    // is looked for, just the last three characters.
    if (length < 3)
        return false;
    const wchar_t* extension = path + length - 3;
    if (std::wcscmp(extension, L"dds") == 0) {
        wchar_t pvrPath[MAX_PATH];
        // The buffer holds MAX_PATH characters including the terminator, so the path itself must
        // be shorter. Swapping one three-letter ending for another leaves the length as it is.
        if (length >= MAX_PATH)
            return false;
        std::wmemcpy(pvrPath, path, length - 3);
        // Four characters: the three letters and the terminator.
        std::wmemcpy(pvrPath + length - 3, L"pvr", 4);
        kind = Container::PVR;
        pvrFileFormat = D3DXIFF_DDS;
        return source.OpenFile(pvrPath);
    }
    pvrFileFormat = D3DXIFF_PVR;
    if (std::wcscmp(extension, L"pvr") == 0)
        kind = Container::PVR;
    else if (std::wcscmp(extension, L"png") == 0)
        kind = Container::PNG;
    else if (std::wcscmp(extension, L"jpg") == 0)
        kind = Container::JPEG;
    else if (std::wcscmp(extension, L"tga") == 0)
        kind = Container::TGA;
    else if (std::wcscmp(extension, L"bmp") == 0)
        kind = Container::BMP;
    else
        return Refuse("a name that ends in none of dds, pvr, png, jpg, tga and bmp");
    return source.OpenFile(path);
}

// Trusts the bytes and not a name. The kind found here selects the reader, which still checks the
// header on its own. Null or empty data fails without a reason text.
bool OpenByContent(LPCVOID data, UINT size, Source& source, Container& kind) {
    if (!data || size == 0)
        return false;
    switch (GetImageFileType(data, size)) {
    case IMAGE_FILE_BMP:
        kind = Container::BMP;
        break;
    case IMAGE_FILE_TGA:
        kind = Container::TGA;
        break;
    case IMAGE_FILE_PNG:
        kind = Container::PNG;
        break;
    case IMAGE_FILE_JPEG:
        kind = Container::JPEG;
        break;
    case IMAGE_FILE_PVR_PVRTC:
    case IMAGE_FILE_PVR_ETC1:
        kind = Container::PVR;
        break;
    case IMAGE_FILE_DDS:
        return Refuse("DDS data, which is not read (a DDS name is read from its PVR file)");
    default:
        return Refuse("data of no image format that is read");
    }
    return source.OpenMemory(data, size);
}

// ---- Decoded textures ------------------------------------------------------------------------------

struct CreateArgs {
    // The entry points fill this structure by position, so a new or moved field must be matched in
    // both of them.
    IDirect3DDevice9* device;
    UINT width;
    UINT height;
    UINT mipLevels;
    DWORD usage;
    D3DPOOL pool;
    DWORD mipFilter;
    // True for the file entry point. It decides whether pictures other than BMP get power-of-two
    // texture edges.
    bool fromFile;
};

// D3DX_DEFAULT has all bits set, so it must be singled out first; otherwise its upper bits would
// be taken for the largest possible number of levels to skip.
UINT SkipCount(DWORD mipFilter) {
    return mipFilter == D3DX_DEFAULT ? 0u
                                     : (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & D3DX_SKIP_DDS_MIP_LEVELS_MASK;
}

// Destination column or row i of `scaled` samples source i * full / scaled (single precision).
uint32_t Sample(uint32_t i, uint32_t full, uint32_t scaled) {
    // Equal sizes bypass the floating-point step and map one to one. Otherwise the result is cut
    // to a whole number: reducing 5 columns to 2 takes columns 0 and 2, as 1 * 5 / 2 is 2.5.
    if (scaled == full)
        return i;
    const auto at =
        static_cast<uint32_t>(static_cast<float>(i) * static_cast<float>(full) / static_cast<float>(scaled));
    // Rounding in single precision could reach full itself, one past the last column or row, so
    // the result is held inside the picture.
    return at < full ? at : full - 1;
}

// The texture's size along one edge: an explicit size, else the scaled one, raised to a power of
// two. False for explicit sizes beyond what a texture can have.
bool TargetEdge(UINT requested, uint32_t scaled, uint32_t& target) {
    // Both 0 and D3DX_DEFAULT mean no explicit size. A scaled edge of 100 then gives 128, and a
    // request for 300 gives 512.
    uint64_t edge = (requested == 0 || requested == D3DX_DEFAULT) ? scaled : requested;
    // Tested before the loop. As the limit is itself a power of two, rounding up can reach it but
    // not pass it.
    if (edge > kMaxEdge)
        return false;
    uint32_t power = 1;
    while (power < edge)
        power <<= 1;
    target = power;
    return true;
}

// Samples a BMP at the scaled size into `out` (texel size bytes per texel, picture rows top-down).
bool DecodeBmp(Source& source, const Header& header, uint32_t scaledWidth, uint32_t scaledHeight, uint32_t texelBytes,
               uint8_t* out) {
    const uint32_t bytesPerPixel = header.bitCount / 8;
    // BMP rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels has 15 bytes and
    // takes (15 + 3) & ~3 = 16.
    const uint64_t stride = (static_cast<uint64_t>(header.width) * bytesPerPixel + 3) & ~static_cast<uint64_t>(3);
    // ReadBmpHeader does not check that the pixels are present, so this does, before the row
    // buffer is allocated. The offset is tested first to keep the subtraction from wrapping.
    if (header.dataOffset > source.Size() || stride * header.height > source.Size() - header.dataOffset)
        return false;
    uint8_t palette[256 * 4];
    uint32_t paletteCount = 0;
    if (header.bitCount == 8) {
        // The count is capped at 256, the size of the local array, before anything is read into
        // it.
        paletteCount = header.colorsUsed == 0 ? 256 : header.colorsUsed;
        if (paletteCount > 256 || !source.ReadAt(14ull + header.infoSize, palette, paletteCount * 4ull))
            return false;
    }
    MemBlock row(MemAlloc(static_cast<long long>(stride)));
    if (!row.data)
        return false;
    for (uint32_t y = 0; y < scaledHeight; ++y) {
        // Rows are stored bottom row first while the texels are written top row first. In a
        // picture 4 rows high and not scaled, output row 0 comes from stored row 3.
        const uint32_t stored = header.height - 1 - Sample(y, header.height, scaledHeight);
        if (!source.ReadAt(header.dataOffset + stored * stride, row.data, static_cast<size_t>(stride)))
            return false;
        uint8_t* texel = out + static_cast<size_t>(y) * scaledWidth * texelBytes;
        for (uint32_t x = 0; x < scaledWidth; ++x, texel += texelBytes) {
            const uint8_t* pixel = row.data + static_cast<size_t>(Sample(x, header.width, scaledWidth)) * bytesPerPixel;
            switch (header.bitCount) {
            case 8: {
                // A short palette leaves the rest of the array unset, so an index past its end
                // fails the whole picture instead of reading those bytes.
                if (*pixel >= paletteCount)
                    return false;
                const uint8_t* entry = palette + *pixel * 4;
                // Entries are stored blue, green, red and a fourth byte. The colours are put in
                // red, green, blue order, and the fourth byte goes into alpha as it stands.
                texel[0] = entry[2];
                texel[1] = entry[1];
                texel[2] = entry[0];
                texel[3] = entry[3];
                break;
            }
            case 24:
            case 32:
                // Copies the pixel whole, which carries over green and the fourth byte if there is
                // one, then swaps red and blue. The texel has as many bytes as the pixel in both
                // of these cases.
                std::memcpy(texel, pixel, texelBytes);
                texel[0] = pixel[2];
                texel[2] = pixel[0];
                break;
            case 16: {
                const uint32_t value = LittleEndian::Read16(pixel);
                if (header.format == D3DFMT_R5G6B5) {
                    // Stored as GL's 5-6-5 layout already (red in the top bits).
                    texel[0] = static_cast<uint8_t>(value);
                    texel[1] = static_cast<uint8_t>(value >> 8);
                    break;
                }
                // X1R5G5B5 and A1R5G5B5 have no GL format here: widened to 8 bits a channel. The
                // top bit is alpha only where the file's alpha mask says so.
                const auto widen = [](uint32_t five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
                // Repeating the top three bits in the low end spreads 0 to 31 over the full byte
                // range: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift
                // would stop at 248.
                texel[0] = widen((value >> 10) & 31u);
                texel[1] = widen((value >> 5) & 31u);
                texel[2] = widen(value & 31u);
                texel[3] =
                    (header.format == D3DFMT_A1R5G5B5 && (header.masks[3] & 0x8000u) && !(value & 0x8000u)) ? 0 : 255;
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}

// Works like DecodeBmp, with three differences: rows have no padding, the row and column order
// comes from the descriptor, and there is no palette.
bool DecodeTga(Source& source, const Header& header, uint32_t scaledWidth, uint32_t scaledHeight, uint32_t texelBytes,
               uint8_t* out) {
    const uint32_t bytesPerPixel = header.depth / 8;
    const uint64_t rowBytes = static_cast<uint64_t>(header.width) * bytesPerPixel;
    if (header.pixelOffset > source.Size() || rowBytes * header.height > source.Size() - header.pixelOffset)
        return false;
    // Bit 0x20 says that the first stored row is the top one, bit 0x10 that each row runs from
    // right to left. With neither set the picture starts at its bottom left corner.
    const bool topDown = (header.descriptor & 0x20) != 0;
    const bool rightToLeft = (header.descriptor & 0x10) != 0;
    MemBlock row(MemAlloc(static_cast<long long>(rowBytes)));
    if (!row.data)
        return false;
    for (uint32_t y = 0; y < scaledHeight; ++y) {
        const uint32_t pictureRow = Sample(y, header.height, scaledHeight);
        const uint32_t stored = topDown ? pictureRow : header.height - 1 - pictureRow;
        if (!source.ReadAt(header.pixelOffset + stored * rowBytes, row.data, static_cast<size_t>(rowBytes)))
            return false;
        uint8_t* texel = out + static_cast<size_t>(y) * scaledWidth * texelBytes;
        for (uint32_t x = 0; x < scaledWidth; ++x, texel += texelBytes) {
            uint32_t column = Sample(x, header.width, scaledWidth);
            // Mirrors the column after sampling, so the scaling is the same for both directions.
            // In a row 8 pixels wide, column 2 is read from position 5.
            if (rightToLeft)
                column = header.width - 1 - column;
            const uint8_t* pixel = row.data + static_cast<size_t>(column) * bytesPerPixel;
            // TGA pixels are stored blue first; the copy brings along green and alpha, and the two
            // lines after it exchange red and blue.
            std::memcpy(texel, pixel, texelBytes);
            texel[0] = pixel[2];
            texel[2] = pixel[0];
        }
    }
    return true;
}

// Samples a whole decoded image (PNG, JPEG); no byte exchange.
bool SamplePixels(const Pixels& pixels, uint32_t scaledWidth, uint32_t scaledHeight, uint32_t texelBytes,
                  uint8_t* out) {
    // A texel may use fewer bytes than the pixel has, which drops the alpha. The opposite would
    // read into the next pixel and is refused.
    if (texelBytes > pixels.channels)
        return false;
    for (uint32_t y = 0; y < scaledHeight; ++y) {
        const uint8_t* row =
            pixels.data + static_cast<size_t>(Sample(y, pixels.height, scaledHeight)) * pixels.width * pixels.channels;
        uint8_t* texel = out + static_cast<size_t>(y) * scaledWidth * texelBytes;
        for (uint32_t x = 0; x < scaledWidth; ++x, texel += texelBytes)
            std::memcpy(texel, row + static_cast<size_t>(Sample(x, pixels.width, scaledWidth)) * pixels.channels,
                        texelBytes);
    }
    return true;
}

// The format of the texture a decoded picture becomes: the header's, except where the device has
// no such format (16-bit pictures with 5-bit channels) or the picture is widened (grey PNGs).
D3DFORMAT TextureFormat(const Header& header) {
    switch (header.format) {
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return D3DFMT_A8R8G8B8;
    // A8 is set only by the PNG reader, so the colour type is valid here. Grey with alpha becomes
    // four channels, plain grey three.
    case D3DFMT_A8:
        return header.pngColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    default:
        return header.format;
    }
}

// Returns 0 for a format the decoders do not write, which makes CreateDecodedTexture fail before
// it allocates.
UINT TexelBytes(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 2;
    default:
        return 0;
    }
}

// Three sizes are at work: the scaled size, to which the picture is sampled; the target size,
// requested or scaled and rounded up to a power of two; and the texture's own size, which is one
// of these two.
HRESULT CreateDecodedTexture(Source& source, const Header& header, const CreateArgs& args,
                             IDirect3DTexture9** ppTexture) {
    const D3DFORMAT format = TextureFormat(header);
    const UINT texelBytes = TexelBytes(format);
    if (texelBytes == 0)
        return kFailed;
    const UINT skip = SkipCount(args.mipFilter);
    // Skipping levels halves the picture once per level, and an edge that would shrink to 0 stays
    // at 1. With 2 levels skipped, 300 x 3 becomes 75 x 1.
    const uint32_t scaledWidth = (header.width >> skip) ? (header.width >> skip) : 1;
    const uint32_t scaledHeight = (header.height >> skip) ? (header.height >> skip) : 1;
    uint32_t targetWidth = 0, targetHeight = 0;
    if (!TargetEdge(args.width, scaledWidth, targetWidth) || !TargetEdge(args.height, scaledHeight, targetHeight))
        return kFailed;
    UINT levels = 1;
    DWORD usage = args.usage;
    // Any request but exactly one level asks the device to build the smaller levels itself; only
    // level 0 is written below.
    if (args.mipLevels != 1) {
        levels = FullLevelCount(scaledWidth, scaledHeight);
        usage |= D3DUSAGE_AUTOGENMIPMAP;
    }
    // A 100 x 60 PNG from a file gets a 128 x 64 texture with the picture unstretched in one
    // corner. The same picture from memory, or a BMP from either, gets 100 x 60.
    const bool rounded = args.fromFile && header.kind != Container::BMP;
    const uint32_t textureWidth = rounded ? targetWidth : scaledWidth;
    const uint32_t textureHeight = rounded ? targetHeight : scaledHeight;
    // The smaller of the two sizes is copied. A request below the scaled size therefore cuts the
    // picture off instead of shrinking it.
    const uint32_t copyWidth = scaledWidth < targetWidth ? scaledWidth : targetWidth;
    const uint32_t copyHeight = scaledHeight < targetHeight ? scaledHeight : targetHeight;

    // Decode first, so that a broken image never leaves a texture behind.
    MemBlock image(MemAlloc(static_cast<long long>(scaledWidth) * scaledHeight * texelBytes));
    if (!image.data)
        return kFailed;
    bool decoded = false;
    switch (header.kind) {
    case Container::BMP:
        decoded = DecodeBmp(source, header, scaledWidth, scaledHeight, texelBytes, image.data);
        break;
    case Container::TGA:
        decoded = DecodeTga(source, header, scaledWidth, scaledHeight, texelBytes, image.data);
        break;
    case Container::PNG:
    case Container::JPEG: {
        // Takes the header of the second pass so that the validated one stays as it was. The sizes
        // of both passes are compared below, because the image block was laid out from the first.
        Header again;
        Pixels pixels;
        decoded = header.kind == Container::PNG ? ReadPng(source, again, &pixels)
                                                : ReadJpegFromSource(source, again, &pixels);
        // Releases the decoded picture at the end of this case, whether or not sampling worked;
        // the pointer is null if decoding failed.
        MemBlock owner(pixels.data);
        decoded = decoded && pixels.width == header.width && pixels.height == header.height &&
                  SamplePixels(pixels, scaledWidth, scaledHeight, texelBytes, image.data);
        break;
    }
    default:
        break;
    }
    // The BMP and TGA decoders mostly return false without a text, so a general reason is
    // supplied. A more exact one from libpng or libjpeg is kept.
    if (!decoded) {
        if (t_refusal.empty())
            t_refusal = "the picture's data does not match its header (cut short, or a palette index past the palette)";
        return kFailed;
    }

    IDirect3DTexture9* texture = nullptr;
    if (args.device->CreateTexture(textureWidth, textureHeight, levels, usage, format, args.pool, &texture, nullptr) !=
            D3D_OK ||
        !texture) {
        Refuse("the device made no " + Size(textureWidth, textureHeight) + " texture of format " +
               std::to_string(format));
        return kFailed;
    }
    D3DLOCKED_RECT locked = {};
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) == D3D_OK) {
        const long long rows = static_cast<long long>(locked.Bottom) - locked.Top;
        if (locked.pBits && locked.Pitch > 0 && rows > 0) {
            // Texels outside the picture are cleared rather than left as whatever the buffer held.
            std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * static_cast<size_t>(rows));
            // Copies only if the locked buffer has the expected texel size and enough room in both
            // directions; otherwise the level stays cleared.
            if (locked.BitsPerPixel == texelBytes * 8 &&
                static_cast<uint64_t>(locked.Pitch) >= static_cast<uint64_t>(copyWidth) * texelBytes &&
                static_cast<uint64_t>(rows) >= copyHeight) {
                // Row by row, as the two sides differ in row length: the buffer's rows are Pitch
                // bytes apart, the decoded ones scaledWidth texels.
                for (uint32_t y = 0; y < copyHeight; ++y)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                                image.data + static_cast<size_t>(y) * scaledWidth * texelBytes,
                                static_cast<size_t>(copyWidth) * texelBytes);
            }
        }
        texture->UnlockRect(0);
    }
    *ppTexture = texture;
    return D3D_OK;
}

// ---- PVR -------------------------------------------------------------------------------------------

// Byte size of one level of compressed data. ETC1 stores 4 x 4 blocks of 8 bytes, so a level
// smaller than a block still takes a whole block; PVRTC levels take at least 32 bytes.
uint64_t PvrLevelSize(const Header& header, uint32_t width, uint32_t height) {
    // Both edges are rounded up to whole blocks: 5 x 5 texels need 2 * 2 * 8 = 32 bytes, and 1 x 1
    // needs 8.
    if (header.format == D3DFMT_ETC1)
        return ((width + 3ull) / 4) * ((height + 3ull) / 4) * 8;
    const uint64_t bits = static_cast<uint64_t>(header.pvrBits) * width * height;
    // 264 bits is the first size that gives more than 32 bytes. At 4 bits a texel, 8 x 8 has 256
    // bits and takes the minimum of 32, while 16 x 16 has 1024 bits and takes 128.
    return bits > 263 ? bits / 8 : 32;
}

// Edge length after a number of halvings, at least 1: 300 halved twice is 75, 5 halved three times
// is 1. Shifting a 32-bit value by 32 or more is undefined in C++, hence the separate case.
uint32_t Half(uint32_t edge, UINT times) {
    const uint32_t value = times >= 32 ? 0 : edge >> times;
    return value ? value : 1;
}

// Uploads the compressed levels without decoding them. The requested width, height and level count
// are not used; size and chain come from the file and the number of levels to skip. The
// subtraction below cannot wrap, because ReadPvrHeader has already read a full header.
HRESULT CreatePvrTexture(Source& source, const Header& header, const CreateArgs& args, IDirect3DTexture9** ppTexture) {
    // Every level the header announces must lie inside the data, and the data inside the file.
    if (header.pvrDataSize > source.Size() - kPvrHeaderSize) {
        Refuse("the header announces " + std::to_string(header.pvrDataSize) + " bytes of level data, the file has " +
               std::to_string(source.Size() - kPvrHeaderSize));
        return kFailed;
    }
    const UINT levelCount = header.mipLevels + 1;
    uint64_t needed = 0;
    // Adds up the whole chain, skipped levels included, since they still take space in the data.
    // The copy loop below depends on this check to stay inside the block.
    for (UINT level = 0; level < levelCount; ++level)
        needed += PvrLevelSize(header, Half(header.width, level), Half(header.height, level));
    if (needed > header.pvrDataSize) {
        Refuse(std::to_string(levelCount) + " levels of " + Size(header.width, header.height) + " texels need " +
               std::to_string(needed) + " bytes of level data, the header announces " +
               std::to_string(header.pvrDataSize));
        return kFailed;
    }
    MemBlock data(MemAlloc(header.pvrDataSize ? header.pvrDataSize : 1));
    if (!data.data || !source.ReadAt(kPvrHeaderSize, data.data, header.pvrDataSize))
        return kFailed;

    const UINT skip = SkipCount(args.mipFilter);
    // mipLevels is also the index of the smallest level, so at least one level is left. With 9
    // levels, skipping 3 starts at level 3 and keeps 6, and skipping 20 keeps just the last.
    const UINT first = skip < header.mipLevels ? skip : header.mipLevels;
    IDirect3DTexture9* texture = nullptr;
    if (args.device->CreateTexture(Half(header.width, first), Half(header.height, first), levelCount - first,
                                   args.usage, header.format, args.pool, &texture, nullptr) != D3D_OK ||
        !texture) {
        Refuse("the device made no " + Size(Half(header.width, first), Half(header.height, first)) +
               " texture of format " + std::to_string(header.format) +
               (header.format != D3DFMT_ETC1 ? " (PVRTC edges must be powers of two)" : ""));
        return kFailed;
    }
    // Levels lie one after another from the largest down, so the start of the first one used is
    // the sum of the sizes before it.
    uint64_t offset = 0;
    for (UINT level = 0; level < first; ++level)
        offset += PvrLevelSize(header, Half(header.width, level), Half(header.height, level));
    // level counts in the file's chain, while level - first counts in the texture, whose top level
    // is the first one kept.
    for (UINT level = first; level < levelCount; ++level) {
        const uint32_t width = Half(header.width, level), height = Half(header.height, level);
        const uint64_t size = PvrLevelSize(header, width, height);
        D3DLOCKED_RECT locked = {};
        if (texture->LockRect(level - first, &locked, nullptr, D3DLOCK_DISCARD) != D3D_OK)
            break;
        if (locked.pBits) {
            // Never more than the device's buffer for the level holds.
            const uint64_t capacity = D3D9ImageByteSize(header.format, locked.BitsPerPixel, width, height);
            std::memcpy(locked.pBits, data.data + offset, static_cast<size_t>(size < capacity ? size : capacity));
        }
        texture->UnlockRect(level - first);
        // Moves on by the size in the file, not by the number of bytes copied, so a smaller device
        // buffer does not shift the levels that follow.
        offset += size;
    }
    *ppTexture = texture;
    return D3D_OK;
}

HRESULT CreateFromSource(Source& source, Container kind, D3DXIMAGE_FILEFORMAT pvrFileFormat, const CreateArgs& args,
                         D3DXIMAGE_INFO* pSrcInfo, IDirect3DTexture9** ppTexture) {
    Header header;
    if (!ReadHeader(source, kind, header))
        return kFailed;
    // Filled in before the texture is made, so the caller gets the picture's data even if creation
    // then fails. The texture pointer, in contrast, is written only on success.
    FillInfo(header, pvrFileFormat, pSrcInfo);
    if (kind == Container::PVR)
        return CreatePvrTexture(source, header, args, ppTexture);
    return CreateDecodedTexture(source, header, args, ppTexture);
}

}  // namespace

// Points into the calling thread's own string. Ask on the thread that made the failed call, and
// copy the text before the next image call there, which clears it. An empty text means no reason
// was recorded.
const char* D3DXGetLastRefusal() {
    return t_refusal.c_str();
}

// Reads the header without decoding pixels, so success does not promise that a texture can be
// made. A null pSrcInfo turns it into a plain check.
HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    t_refusal.clear();
    Source source;
    Container kind = Container::None;
    D3DXIMAGE_FILEFORMAT pvrFileFormat = D3DXIFF_PVR;
    Header header;
    if (!OpenByName(pSrcFile, source, kind, pvrFileFormat) || !ReadHeader(source, kind, header))
        return kFailed;
    FillInfo(header, pvrFileFormat, pSrcInfo);
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
    t_refusal.clear();
    Source source;
    Container kind = Container::None;
    Header header;
    if (!OpenByContent(pSrcData, SrcDataSize, source, kind) || !ReadHeader(source, kind, header))
        return kFailed;
    // PVR data from memory is reported as a DDS, with a DXT format; a file keeps the PVR label
    // unless it was asked for under a dds name.
    FillInfo(header, D3DXIFF_DDS, pSrcInfo);
    return D3D_OK;
}

// The unnamed parameters, namely the format, the filter, the colour key and the palette, have no
// effect: the format follows from the picture. MipFilter is read only for the number of levels to
// skip.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT, D3DPOOL Pool, DWORD, DWORD MipFilter,
                                     D3DCOLOR, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*, IDirect3DTexture9** ppTexture) {
    t_refusal.clear();
    if (!pDevice || !ppTexture)
        return kFailed;
    Source source;
    Container kind = Container::None;
    D3DXIMAGE_FILEFORMAT pvrFileFormat = D3DXIFF_PVR;
    if (!OpenByName(pSrcFile, source, kind, pvrFileFormat))
        return kFailed;
    const CreateArgs args = {pDevice, Width, Height, MipLevels, Usage, Pool, MipFilter, true};
    return CreateFromSource(source, kind, pvrFileFormat, args, pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT, D3DPOOL Pool, DWORD,
                                            DWORD MipFilter, D3DCOLOR, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** ppTexture) {
    t_refusal.clear();
    if (!pDevice || !ppTexture)
        return kFailed;
    Source source;
    Container kind = Container::None;
    if (!OpenByContent(pSrcData, SrcDataSize, source, kind))
        return kFailed;
    // The last value turns off rounding to a power of two, so the texture has the size of the
    // scaled picture.
    const CreateArgs args = {pDevice, Width, Height, MipLevels, Usage, Pool, MipFilter, false};
    return CreateFromSource(source, kind, D3DXIFF_DDS, args, pSrcInfo, ppTexture);
}

// Creates an empty texture and makes sure it starts out zeroed. It does not touch the refusal
// text, and a failed creation passes on the device's own result.
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture) {
    if (!pDevice || !ppTexture)
        return kFailed;
    const HRESULT result = pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
    if (result != D3D_OK || !*ppTexture)
        return result;
    IDirect3DTexture9* texture = *ppTexture;
    // Where the driver zero-fills new storage, level 0 of a pixel format is clear already (and the
    // CPU copy of a managed level is made zeroed): clearing it again would write and upload every
    // byte once more. Compressed levels have no storage before their first upload, and the lower
    // levels of an automatic chain are made by the clearing upload, so those are cleared here.
    const D3D9FormatInfo* info = D3D9LookupFormat(Format);
    if (info && info->glType != 0 && !(Usage & D3DUSAGE_AUTOGENMIPMAP) && D3D9Internal(pDevice)->m_zeroedTextures)
        return result;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked = {};
        // A level that cannot be locked is passed over and the rest are still cleared; the result
        // stays that of the creation.
        if (texture->LockRect(level, &locked, nullptr, 0) != D3D_OK)
            continue;
        // The byte count comes from the locked rectangle, not from Width and Height, so it fits
        // each smaller level.
        const long long rows = static_cast<long long>(locked.Bottom) - locked.Top;
        if (locked.pBits && locked.Pitch > 0 && rows > 0)
            std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * static_cast<size_t>(rows));
        texture->UnlockRect(level);
    }
    return result;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9*, const PALETTEENTRY*, const RECT*, IDirect3DSurface9*,
                                   const PALETTEENTRY*, const RECT*, DWORD, D3DCOLOR) {
    return kFailed;
}
