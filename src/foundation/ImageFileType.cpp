/*
 * Recognises an image's format from a few bytes at its start, or from a TGA footer at its end,
 * without decoding anything. The tests run in a fixed order and the first match wins, each guarded
 * by the size its reads need. A separate function puts a TGA type number into words.
 */
#include "foundation/ImageFileType.h"

#include "foundation/LittleEndian.h"

#include <cstdint>
#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return LittleEndian::Read32(p);
}

}  // namespace

int GetImageFileType(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < 2)
        return IMAGE_FILE_UNKNOWN;
    if (p[0] == 'B' && (p[1] == 'M' || p[1] == 'A'))
        return IMAGE_FILE_BMP;
    if (size > 17) {
        static const char kTgaFooter[18] = "TRUEVISION-XFILE.";  // with its terminating zero
        if (std::memcmp(p + size - 18, kTgaFooter, 18) == 0)
            return IMAGE_FILE_TGA;
        // A TGA without the footer has no signature, so type and depth must both be plausible; the
        // size check above keeps p[16] in range.
        const uint8_t type = p[2], depth = p[16];
        const bool tgaType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        if (tgaType && (depth == 8 || depth == 16 || depth == 24 || depth == 32))
            return IMAGE_FILE_TGA;
    }
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size > 7 && std::memcmp(p, kPng, 8) == 0)
        return IMAGE_FILE_PNG;
    if (p[0] == 0xFF && p[1] == 0xD8)
        return IMAGE_FILE_JPEG;
    // The 4-byte magic and the 124-byte header together need 128 bytes.
    if (size >= 128 && std::memcmp(p, "DDS ", 4) == 0 && ReadU32(p + 4) == 124 && ReadU32(p + 76) == 32)
        return IMAGE_FILE_DDS;
    if (size <= 51)
        return IMAGE_FILE_UNKNOWN;
    if (std::memcmp(p + 44, "PVR!", 4) == 0) {
        // The mask drops bit 0 and the upper three bytes, so 0x18 and 0x19 both match whatever
        // flags follow.
        if ((ReadU32(p + 16) & 0xFE) == 0x18)
            return IMAGE_FILE_PVR_PVRTC;
        if (p[16] == 0x36)
            return IMAGE_FILE_PVR_ETC1;
    }
    return IMAGE_FILE_UNKNOWN;
}

// Returns string literals that the caller must not free; an unlisted number gets a text too, never
// null.
const char* TgaImageTypeName(unsigned type) {
    switch (type) {
    case 0:
        return "no image data";
    case 1:
        return "colour-mapped";
    case 2:
        return "true colour";
    case 3:
        return "greyscale";
    case 9:
        return "run-length coded colour-mapped";
    case 10:
        return "run-length coded true colour";
    case 11:
        return "run-length coded greyscale";
    default:
        return "an unknown image type";
    }
}
