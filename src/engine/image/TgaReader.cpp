/*
 * Turns an uncompressed Targa picture into RGBA texels in two steps that share a TgaHeader.
 * ReadTgaHeader checks the fixed header against the byte count and works out where the pixels lie;
 * when it refuses a file, the header's reason holds the text to print. DecodeTga relies on a
 * header that came back as IMAGE_HEADER_OK and does not repeat those checks. It reads one sampled
 * file row at a time, so memory use follows the row length and not the picture size.
 */
#include "engine/image/TgaReader.h"

#include "engine/LoadStop.h"
#include "foundation/ImageFileType.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"

namespace D3D_Engine {

ImageHeaderResult ReadTgaHeader(ImageBytes& bytes, bool withExtraByte, TgaHeader& header) {
    uint8_t fields[18];
    if (!bytes.ReadAt(0, fields, sizeof fields)) {
        header.reason = "a TGA header needs 18 bytes, the file has " + std::to_string(bytes.Size());
        return IMAGE_HEADER_BROKEN;
    }
    if (fields[1] != 0 || fields[2] != 2) {
        header.reason = "TGA image type " + std::to_string(fields[2]) + " (" + TgaImageTypeName(fields[2]) +
                        ") with colour map type " + std::to_string(fields[1]) +
                        " (only uncompressed true colour, type 2, is read)";
        return IMAGE_HEADER_BROKEN;
    }
    // fields[0] is the length of the ID text between header and pixels; 26 bytes of it put the
    // first pixel at 44.
    header.pixelOffset = 18u + fields[0];
    header.width = LittleEndian::Read16(fields + 12);
    header.height = LittleEndian::Read16(fields + 14);
    header.depth = fields[16];
    header.descriptor = fields[17];
    if (header.depth != 24 && header.depth != 32) {
        header.reason = std::to_string(header.depth) + "-bit TGA pixels (24 and 32 are read)";
        return IMAGE_HEADER_BAD_DEPTH;
    }
    // 64 bits wide because the edges are checked further down: 65535 x 65535 at 4 bytes would
    // overflow 32 bits.
    header.rowBytes = static_cast<uint64_t>(header.width) * (header.depth / 8u);
    const uint64_t pixelEnd = header.pixelOffset + header.rowBytes * header.height;
    header.extra = 1;
    if (header.width == 0 || header.height == 0 || header.width > kMaxImageEdge || header.height > kMaxImageEdge) {
        header.reason = ImageSizeText(header.width, header.height) + " texels (1 to 16384 on an edge are read)";
        return IMAGE_HEADER_BROKEN;
    }
    // A 24-bit picture of 100 x 50 without ID text needs 18 + 300 * 50 = 15018 bytes, or 15019
    // with the extra byte.
    if (pixelEnd + (withExtraByte ? 1 : 0) > bytes.Size()) {
        header.reason = ImageSizeText(header.width, header.height) + " texels need " +
                        std::to_string(pixelEnd + (withExtraByte ? 1 : 0)) + " bytes, the file has " +
                        std::to_string(bytes.Size());
        return IMAGE_HEADER_BROKEN;
    }
    if (withExtraByte && !bytes.ReadAt(pixelEnd, &header.extra, 1)) {
        header.reason = "the NCM byte after the pixels cannot be read";
        return IMAGE_HEADER_BROKEN;
    }
    return IMAGE_HEADER_OK;
}

ImageDecodeResult DecodeTga(ImageBytes& bytes, const TgaHeader& header, uint32_t outWidth, uint32_t outHeight,
                            uint8_t* texels, int32_t& alphaType) {
    alphaType = 0;
    // Sampling can shrink a picture or keep its size, never enlarge it.
    if (outWidth == 0 || outHeight == 0 || outWidth > header.width || outHeight > header.height)
        return IMAGE_DECODE_BROKEN;
    const uint32_t bytesPerPixel = header.depth / 8u;
    MemBlock row(MemAlloc(static_cast<long long>(header.rowBytes)));
    if (!row.data)
        return IMAGE_DECODE_NO_MEMORY;
    const bool right = (header.descriptor & 0x10) != 0;
    const bool top = (header.descriptor & 0x20) != 0;
    for (uint32_t r = 0; r < outHeight; ++r) {
        if (LoadGivenUp())
            return IMAGE_DECODE_STOPPED;
        // Output rows run top-down. In a bottom-up file with outHeight 4, output row 0 therefore
        // asks for sample 3.
        const uint32_t fileRow =
            top ? ImageSample(r, header.height, outHeight) : ImageSample(outHeight - 1 - r, header.height, outHeight);
        if (!bytes.ReadAt(header.pixelOffset + fileRow * header.rowBytes, row.data,
                          static_cast<size_t>(header.rowBytes)))
            return IMAGE_DECODE_BROKEN;
        uint8_t* destination = texels + static_cast<size_t>(r) * outWidth * 4;
        for (uint32_t j = 0; j < outWidth; ++j) {
            const uint8_t* pixel =
                row.data + static_cast<size_t>(ImageSample(j, header.width, outWidth)) * bytesPerPixel;
            // Right-to-left files are mirrored on writing: with outWidth 4, sample 0 lands in
            // texel 3.
            uint8_t* texel = destination + static_cast<size_t>(right ? outWidth - 1 - j : j) * 4;
            // The file stores blue, green, red; the texels want red first.
            texel[0] = pixel[2];
            texel[1] = pixel[1];
            texel[2] = pixel[0];
            texel[3] = header.depth == 32 ? pixel[3] : 255;
            // 1 is final, while a 2 can still become 1 when a partly transparent texel follows.
            if (header.depth == 32 && alphaType != 1) {
                if (texel[3] > 0 && texel[3] < 255)
                    alphaType = 1;
                else if (texel[3] == 0)
                    alphaType = 2;
            }
        }
    }
    return IMAGE_DECODE_OK;
}

}  // namespace D3D_Engine
