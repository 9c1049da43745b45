#pragma once
// The engine's TGA reader: an uncompressed true-colour Targa of 24 or 32 bits per pixel, either
// row order and either column order, turned into RGBA texels for a texture frame. A picture whose
// file name ends in "n??" (normal maps) carries one more byte after the pixels, the frame's extra
// value. It reads only through ImageBytes and touches no device; the texture loader makes the frame.
#include "engine/image/ImageBytes.h"

#include <cstdint>
#include <string>

namespace D3D_Engine {

struct TgaHeader {
    uint32_t pixelOffset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t depth = 0;  // 24 or 32
    uint8_t descriptor = 0;
    uint64_t rowBytes = 0;
    uint8_t extra = 1;   // the byte after the pixels when asked for, else 1
    std::string reason;  // why a header was refused, for the log line
};

// Reads and checks the header: 1..16384 texels per edge, every pixel (and the extra byte when
// `withExtraByte`) inside the bytes. IMAGE_HEADER_BAD_DEPTH for depths other than 24 and 32.
ImageHeaderResult ReadTgaHeader(ImageBytes& bytes, bool withExtraByte, TgaHeader& header);

// Samples the picture at outWidth x outHeight (each at most the picture's) into RGBA `texels`, rows
// top-down. `alphaType` becomes 1 when some texel is partly transparent, else 2 when some texel is
// fully transparent, else 0 (always 0 for 24 bits). A load given up (LoadStop.h) stops it between
// two rows.
ImageDecodeResult DecodeTga(ImageBytes& bytes, const TgaHeader& header, uint32_t outWidth, uint32_t outHeight,
                            uint8_t* texels, int32_t& alphaType);

}  // namespace D3D_Engine
