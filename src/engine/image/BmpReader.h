#pragma once
// The engine's BMP reader: a bottom-up Windows bitmap of 8 (palette), 16 (X1R5G5B5, or R5G6B5 and
// A1R5G5B5 by bit fields), 24 or 32 bits per pixel, turned into texels for a texture frame. It
// reads only through ImageBytes and touches no device; the texture loader makes the frame.
#include "d3d9/D3D9Types.h"
#include "engine/image/ImageBytes.h"

#include <cstdint>
#include <string>

namespace D3D_Engine {

struct BmpHeader {
    uint32_t dataOffset = 0;
    uint32_t infoSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    // Of the texels: A8R8G8B8, or R5G6B5 for such bitmaps. 16-bit pixels of 5-bit channels
    // (X1R5G5B5, and A1R5G5B5 by bit fields) become A8R8G8B8, the device having no such format.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool fiveBitChannels = false;
    bool redLow = false;            // bit fields with red in the low five bits (blue's place)
    uint32_t alphaMask = 0;         // A1R5G5B5: the file's alpha mask (its top bit is alpha when 0x8000)
    int32_t alphaType = 0;          // 2 for A1R5G5B5, else 0
    uint32_t texelBytes = 4;        // 2 for R5G6B5
    uint64_t stride = 0;            // bytes per file row (padded to 4)
    uint32_t paletteCount = 0;      // 8-bit pictures: colours in the palette
    uint8_t palette[256 * 4] = {};  // blue, green, red, unused
    std::string reason;             // why a header was refused, for the log line
};

// Reads and checks the header: a bottom-up picture of 1..16384 texels per edge whose rows (and
// palette) all lie in the bytes.
ImageHeaderResult ReadBmpHeader(ImageBytes& bytes, BmpHeader& header);

// Samples the picture at outWidth x outHeight (each at most the picture's) into `texels`: rows
// top-down, header.texelBytes per texel, RGBA bytes for 32-bit texels and GL's 16-bit layouts
// otherwise. A palette index beyond the palette's colours is a broken file. A load given up
// (LoadStop.h) stops it between two rows.
ImageDecodeResult DecodeBmp(ImageBytes& bytes, const BmpHeader& header, uint32_t outWidth, uint32_t outHeight,
                            uint8_t* texels);

}  // namespace D3D_Engine
