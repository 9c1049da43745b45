#include "engine/image/BmpReader.h"

#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"

namespace D3D_Engine {

ImageHeaderResult ReadBmpHeader(ImageBytes& bytes, BmpHeader& header) {
    uint8_t fields[54];
    if (!bytes.ReadAt(0, fields, sizeof fields) || LittleEndian::Read16(fields) != 0x4D42)
        return IMAGE_HEADER_BROKEN;
    header.dataOffset = LittleEndian::Read32(fields + 10);
    header.infoSize = LittleEndian::Read32(fields + 14);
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
        header.format = D3DFMT_A8R8G8B8;
        break;
    case 16:
        if (header.compression == 3) {
            uint8_t masks[16];
            if (!bytes.ReadAt(54, masks, sizeof masks))
                return IMAGE_HEADER_BROKEN;
            const uint32_t green = LittleEndian::Read32(masks + 4);
            if (green == 0x7E0) {
                header.format = D3DFMT_R5G6B5;
            } else if (green == 0x3E0) {
                header.format = D3DFMT_A1R5G5B5;
                header.alphaType = 2;
            } else {
                return IMAGE_HEADER_UNSUPPORTED;
            }
        } else {
            header.format = D3DFMT_X1R5G5B5;
        }
        break;
    default:
        return IMAGE_HEADER_UNSUPPORTED;
    }
    header.texelBytes = header.bitCount == 16 ? 2 : 4;

    // The picture must be a bottom-up bitmap of sensible size whose rows all lie in the bytes.
    const uint32_t bytesPerPixel = header.bitCount / 8u;
    header.stride = ((width > 0 ? static_cast<uint64_t>(width) : 0) * bytesPerPixel + 3) & ~3ull;
    if (header.infoSize < 40 || width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxImageEdge ||
        static_cast<uint32_t>(height) > kMaxImageEdge || header.dataOffset > bytes.Size() ||
        header.stride * static_cast<uint64_t>(height) > bytes.Size() - header.dataOffset)
        return IMAGE_HEADER_BROKEN;
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.paletteCount = 0;
    if (header.bitCount == 8) {
        header.paletteCount = colorsUsed == 0 ? 256 : colorsUsed;
        if (header.paletteCount > 256 ||
            !bytes.ReadAt(14ull + header.infoSize, header.palette, header.paletteCount * 4ull))
            return IMAGE_HEADER_BROKEN;
    }
    return IMAGE_HEADER_OK;
}

ImageDecodeResult DecodeBmp(ImageBytes& bytes, const BmpHeader& header, uint32_t outWidth, uint32_t outHeight,
                            uint8_t* texels) {
    if (outWidth == 0 || outHeight == 0 || outWidth > header.width || outHeight > header.height)
        return IMAGE_DECODE_BROKEN;
    const uint32_t bytesPerPixel = header.bitCount / 8u;
    const uint32_t texelBytes = header.texelBytes;
    MemBlock row(MemAlloc(static_cast<long long>(header.stride)));
    if (!row.data)
        return IMAGE_DECODE_NO_MEMORY;
    for (uint32_t i = 0; i < outHeight; ++i) {
        const uint32_t fileRow = ImageSample(i, header.height, outHeight);
        if (!bytes.ReadAt(header.dataOffset + fileRow * header.stride, row.data, static_cast<size_t>(header.stride)))
            return IMAGE_DECODE_BROKEN;
        uint8_t* texel = texels + static_cast<size_t>(outHeight - 1 - i) * outWidth * texelBytes;
        for (uint32_t j = 0; j < outWidth; ++j, texel += texelBytes) {
            const uint8_t* pixel =
                row.data + static_cast<size_t>(ImageSample(j, header.width, outWidth)) * bytesPerPixel;
            if (header.bitCount == 16) {
                uint32_t value = LittleEndian::Read16(pixel);
                // R5G6B5 already has GL's 5-6-5 layout (red in the top bits).
                if (header.format != D3DFMT_R5G6B5)
                    value = (value & 0x07E0) | ((value & 0x1F) << 11) | ((value >> 11) & 0x1F);
                texel[0] = static_cast<uint8_t>(value);
                texel[1] = static_cast<uint8_t>(value >> 8);
                continue;
            }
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
