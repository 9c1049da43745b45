#pragma once
// Small writers of the image files the texture readers take: BMP, TGA (and NCM), PVR version 2
// with ETC1 data, PNG through libpng and JPEG through libjpeg. Each returns the file's bytes. The
// writers write what they are told, so broken files for the refusal tests are made with them too.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// ---- BMP ----------------------------------------------------------------------------------------
struct BmpFile {
    int32_t width = 0;
    int32_t height = 0;      // written as given (a negative height is a top-down bitmap)
    uint16_t bitCount = 24;  // the pixel values below are packed by this count (4 packs two per byte)
    uint32_t compression = 0;
    uint32_t masks[4] = {};  // written after the 40-byte header when compression is 3
    // 8-bit (and 4-bit) palettes: 0xAARRGGBB, stored as blue, green, red, reserved (= AA).
    std::vector<uint32_t> palette;
    uint32_t colorsUsed = 0;
    // Picture rows top-down, width x |height| values: indices (8/4-bit), 16-bit words, 0xRRGGBB
    // (24-bit) or 0xAARRGGBB (32-bit).
    std::vector<uint32_t> pixels;
    char magic[2] = {'B', 'M'};
};
std::string WriteBmp(const BmpFile& image);
// The common case: a size, a bit count and the pixels.
inline BmpFile Bmp(int width, int height, uint16_t bits, std::vector<uint32_t> pixels) {
    BmpFile image;
    image.width = width;
    image.height = height;
    image.bitCount = bits;
    image.pixels = std::move(pixels);
    return image;
}

// ---- TGA ----------------------------------------------------------------------------------------
// Origin: 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right (descriptor bits 4 and 5).
struct TgaFile {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 32;
    int origin = 0;
    uint8_t imageType = 2;
    uint8_t colorMapType = 0;
    std::string id;                // identification field
    std::vector<uint32_t> pixels;  // picture rows top-down, 0xAARRGGBB
};
std::string WriteTga(const TgaFile& image);
// The common case: a size, a depth, an origin and the pixels.
inline TgaFile Tga(uint16_t width, uint16_t height, uint8_t depth, int origin, std::vector<uint32_t> pixels) {
    TgaFile image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.origin = origin;
    image.pixels = std::move(pixels);
    return image;
}
// An NCM file: a TGA file followed by one byte.
std::string WriteNcm(const TgaFile& image, uint8_t extra);

// ---- PVR version 2 with ETC1 data ---------------------------------------------------------------
// One 8-byte ETC1 block of a single colour (individual mode, 4-bit colours, table 0, modifier +2).
std::string Etc1FlatBlock(uint8_t r, uint8_t g, uint8_t b);
// What a decoder makes of a channel of such a block.
uint8_t Etc1FlatValue(uint8_t value);
// Byte size of an ETC1 level of w x h texels.
uint32_t Etc1LevelSize(uint32_t width, uint32_t height);

struct PvrFile {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;  // levels below the top one
    uint32_t flags = 0x36;  // pixel type in the low byte, 0x8000 alpha, 0x1000 cube
    uint32_t bitsPerPixel = 4;
    // One colour (0xRRGGBB) per level, level 0 first; the levels are written as flat ETC1 blocks.
    std::vector<uint32_t> levelColors;
    bool overrideDataSize = false;
    uint32_t dataSize = 0;  // header's data size when overridden
    size_t cutData = 0;     // bytes dropped from the end of the level data
    uint32_t magic = 0x21525650;
};
std::string WritePvr(const PvrFile& image);

// ---- PNG and JPEG -------------------------------------------------------------------------------
struct PngFile {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 2;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    // Rows top-down, packed as libpng expects for the colour type and depth (16-bit big-endian).
    std::vector<uint8_t> data;
    std::vector<uint32_t> palette;      // 0xRRGGBB
    std::vector<uint8_t> transparency;  // tRNS alphas of palette entries
};
std::string WritePng(const PngFile& image);

// components 3 (RGB) or 1 (grayscale); rows top-down.
std::string WriteJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& data,
                      int quality = 100);

}  // namespace testsupport
