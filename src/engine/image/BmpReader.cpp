/*
 * Turns a bitmap into texels in two steps that share a BmpHeader. ReadBmpHeader settles the pixel
 * layout, stride and palette and proves that the rows lie inside the bytes; DecodeBmp then trusts
 * those fields without checking them again, so it may run only after IMAGE_HEADER_OK. Decoding
 * reads one file row at a time, picks the sampled pixels from it and writes them flipped to
 * top-down order.
 */
#include "engine/image/BmpReader.h"

#include "engine/LoadStop.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"

namespace D3D_Engine {

// Expects a freshly constructed header: fiveBitChannels, redLow and alphaMask are written only on
// some 16-bit paths and otherwise keep their defaults. A refusal leaves the header partly filled,
// with width and height not yet stored.
ImageHeaderResult ReadBmpHeader(ImageBytes& bytes, BmpHeader& header) {
    uint8_t fields[54];
    // 54 bytes are the 14-byte file header plus the 40-byte information header, so every fixed
    // offset below lies within the array.
    if (!bytes.ReadAt(0, fields, sizeof fields)) {
        header.reason = "a BMP header needs 54 bytes, the file has " + std::to_string(bytes.Size());
        return IMAGE_HEADER_BROKEN;
    }
    if (LittleEndian::Read16(fields) != 0x4D42) {
        header.reason = "no BMP magic \"BM\"";
        return IMAGE_HEADER_BROKEN;
    }
    header.dataOffset = LittleEndian::Read32(fields + 10);
    header.infoSize = LittleEndian::Read32(fields + 14);
    // Read as signed so that a negative height, which marks a top-down bitmap, can be told apart
    // below.
    const auto width = static_cast<int32_t>(LittleEndian::Read32(fields + 18));
    const auto height = static_cast<int32_t>(LittleEndian::Read32(fields + 22));
    header.bitCount = LittleEndian::Read16(fields + 28);
    header.compression = LittleEndian::Read32(fields + 30);
    const uint32_t colorsUsed = LittleEndian::Read32(fields + 46);

    header.alphaType = 0;
    switch (header.bitCount) {
    case 8:
    case 24:
    case 32:
        // 32-bit pixels are blue, green, red and an unused byte, whatever masks a file with bit
        // fields names.
        header.format = D3DFMT_A8R8G8B8;
        break;
    case 16:
        // Compression 3 means bit fields. The masks start at 54, right behind the first 40 bytes
        // of the information header, and all 16 bytes must be readable even for 5-6-5, which
        // ignores the alpha mask.
        if (header.compression == 3) {
            uint8_t masks[16];
            if (!bytes.ReadAt(54, masks, sizeof masks)) {
                header.reason = "the BMP's colour masks lie past its end";
                return IMAGE_HEADER_BROKEN;
            }
            // The green mask alone decides between 5-6-5 and 5-5-5; red lies in the top bits only
            // where its mask says so, and in the low five bits (blue's place) otherwise.
            const uint32_t red = LittleEndian::Read32(masks), green = LittleEndian::Read32(masks + 4);
            if (green == 0x7E0u) {
                header.format = D3DFMT_R5G6B5;
                header.redLow = red != 0xF800u;
            } else if (green == 0x3E0u) {
                header.format = D3DFMT_A8R8G8B8;
                header.fiveBitChannels = true;
                header.redLow = red != 0x7C00u;
                header.alphaMask = LittleEndian::Read32(masks + 12);
                header.alphaType = 2;
            } else {
                // Refused without a word, as the game's loader does.
                header.reason.clear();
                return IMAGE_HEADER_UNSUPPORTED;
            }
        } else {
            // Plain 16-bit pixels are X1R5G5B5. Other compression values also pass through here
            // and are refused after the switch.
            header.format = D3DFMT_A8R8G8B8;
            header.fiveBitChannels = true;
        }
        break;
    default:
        header.reason = std::to_string(header.bitCount) + "-bit BMP pixels (8, 16, 24 and 32 are read)";
        return IMAGE_HEADER_UNSUPPORTED;
    }
    if (header.compression != 0 && !(header.compression == 3 && (header.bitCount == 16 || header.bitCount == 32))) {
        header.reason = "a compressed BMP (compression " + std::to_string(header.compression) + "), which is not read";
        return IMAGE_HEADER_UNSUPPORTED;
    }
    header.texelBytes = header.format == D3DFMT_R5G6B5 ? 2 : 4;

    // The picture must be a bottom-up bitmap of sensible size whose rows all lie in the bytes.
    const uint32_t bytesPerPixel = header.bitCount / 8u;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) &
    // ~3 gives 16. A width of zero or less counts as 0 here and is refused below.
    header.stride = ((width > 0 ? static_cast<uint64_t>(width) : 0) * bytesPerPixel + 3) & ~3ull;
    if (header.infoSize < 40) {
        header.reason = "a BMP information header of " + std::to_string(header.infoSize) + " bytes (40 or more read)";
        return IMAGE_HEADER_BROKEN;
    }
    if (height < 0) {
        header.reason = "a top-down BMP (negative height), which is not read";
        return IMAGE_HEADER_BROKEN;
    }
    if (width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxImageEdge ||
        static_cast<uint32_t>(height) > kMaxImageEdge) {
        header.reason = ImageSizeText(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) +
                        " texels (1 to 16384 on an edge are read)";
        return IMAGE_HEADER_BROKEN;
    }
    // The offset is compared first so that the subtraction cannot wrap below zero. The edge limit
    // above keeps stride times height small, at most 65536 * 16384.
    if (header.dataOffset > bytes.Size() ||
        header.stride * static_cast<uint64_t>(height) > bytes.Size() - header.dataOffset) {
        header.reason = ImageSizeText(static_cast<uint32_t>(width), static_cast<uint32_t>(height)) + " texels need " +
                        std::to_string(header.dataOffset + header.stride * static_cast<uint64_t>(height)) +
                        " bytes, the file has " + std::to_string(bytes.Size());
        return IMAGE_HEADER_BROKEN;
    }
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.paletteCount = 0;
    if (header.bitCount == 8) {
        // Zero colours used stands for the full 256. The limit must be tested before the read,
        // because the palette array holds just 256 entries of 4 bytes. The palette follows the
        // information header, at 54 when that is 40 bytes long.
        header.paletteCount = colorsUsed == 0 ? 256 : colorsUsed;
        if (header.paletteCount > 256 ||
            !bytes.ReadAt(14ull + header.infoSize, header.palette, header.paletteCount * 4ull)) {
            header.reason =
                "a palette of " + std::to_string(header.paletteCount) + " colours (at most 256, inside the file)";
            return IMAGE_HEADER_BROKEN;
        }
    }
    return IMAGE_HEADER_OK;
}

ImageDecodeResult DecodeBmp(ImageBytes& bytes, const BmpHeader& header, uint32_t outWidth, uint32_t outHeight,
                            uint8_t* texels) {
    if (outWidth == 0 || outHeight == 0 || outWidth > header.width || outHeight > header.height)
        return IMAGE_DECODE_BROKEN;
    const uint32_t bytesPerPixel = header.bitCount / 8u;
    const uint32_t texelBytes = header.texelBytes;
    // One file row is buffered and reused, so the memory needed does not grow with the height.
    MemBlock row(MemAlloc(static_cast<long long>(header.stride)));
    if (!row.data)
        return IMAGE_DECODE_NO_MEMORY;
    for (uint32_t i = 0; i < outHeight; ++i) {
        if (LoadGivenUp())
            return IMAGE_DECODE_STOPPED;
        const uint32_t fileRow = ImageSample(i, header.height, outHeight);
        if (!bytes.ReadAt(header.dataOffset + fileRow * header.stride, row.data, static_cast<size_t>(header.stride)))
            return IMAGE_DECODE_BROKEN;
        // The file's first row is the bottom of the picture, so it goes last: with outHeight 4, i
        // = 0 fills output row 3 and i = 3 fills row 0.
        uint8_t* texel = texels + static_cast<size_t>(outHeight - 1 - i) * outWidth * texelBytes;
        for (uint32_t j = 0; j < outWidth; ++j, texel += texelBytes) {
            const uint8_t* pixel =
                row.data + static_cast<size_t>(ImageSample(j, header.width, outWidth)) * bytesPerPixel;
            if (header.bitCount == 16) {
                const uint32_t value = LittleEndian::Read16(pixel);
                if (!header.fiveBitChannels) {
                    // GL's 5-6-5 layout has red in the top bits: a red-low file has its two
                    // five-bit channels exchanged.
                    const uint32_t texel565 =
                        header.redLow ? (value & 0x07E0u) | ((value & 31u) << 11) | (value >> 11) : value;
                    // Stored low byte first whatever the host's byte order. A red-low pixel 0x001F
                    // becomes 0xF800 and is written as 00 F8.
                    texel[0] = static_cast<uint8_t>(texel565);
                    texel[1] = static_cast<uint8_t>(texel565 >> 8);
                    continue;
                }
                // Repeating the top bits in the low ones spreads 0..31 over the whole of 0..255:
                // 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132. A bare shift would stop at 248.
                const auto widen = [](uint32_t five) { return static_cast<uint8_t>((five << 3) | (five >> 2)); };
                const uint32_t high = widen((value >> 10) & 31u), low = widen(value & 31u);
                texel[0] = static_cast<uint8_t>(header.redLow ? low : high);
                texel[1] = widen((value >> 5) & 31u);
                texel[2] = static_cast<uint8_t>(header.redLow ? high : low);
                // Alpha is one bit: a pixel is transparent only when the file's mask claims the
                // top bit and the pixel has it clear. Without bit fields the mask is 0 and every
                // pixel is opaque.
                texel[3] = (header.alphaMask & 0x8000u) && !(value & 0x8000u) ? 0 : 255;
                continue;
            }
            // Palette entries and 24- and 32-bit pixels all begin with blue, green, red, so they
            // share the swap below; index 3 points at palette byte 12.
            const uint8_t* bgr = pixel;
            if (header.bitCount == 8) {
                // An index beyond the colours the palette holds is a broken file.
                if (*pixel >= header.paletteCount)
                    return IMAGE_DECODE_BROKEN;
                bgr = header.palette + *pixel * 4;
            }
            texel[0] = bgr[2];
            texel[1] = bgr[1];
            texel[2] = bgr[0];
            texel[3] = 255;
        }
    }
    return IMAGE_DECODE_OK;
}

}  // namespace D3D_Engine
