/*
 * Builds image files in memory and returns their bytes as strings. BMP, TGA and PVR are put
 * together field by field with Put16 and Put32, while PNG and JPEG go through their libraries.
 * Pixel data shorter than the stated size is filled up with zeros, and header fields such as the
 * magic or the mip count are written unchecked, so a header can be made to disagree with its data.
 * The ETC1 helpers belong together: Etc1FlatBlock encodes a colour, and Etc1FlatValue tells what
 * it decodes to.
 */
#include "support/ImageWriters.h"
#include "support/ByteWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace testsupport {

namespace {

// Scales 0..255 to 0..15, rounded to the nearest step: 200 gives (3000 + 127) / 255 = 12, and 255
// gives 15.
uint8_t Quantize4(uint8_t value) {
    return static_cast<uint8_t>((value * 15 + 127) / 255);
}

}  // namespace

std::string WriteBmp(const BmpFile& image) {
    const uint32_t rows = static_cast<uint32_t>(image.height < 0 ? -image.height : image.height);
    const uint32_t width = static_cast<uint32_t>(image.width < 0 ? 0 : image.width);
    const uint32_t rowBits = width * image.bitCount;
    // Rows are rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 units, so 12 bytes of which 3 are padding.
    const uint32_t stride = ((rowBits + 31) / 32) * 4;
    std::string extra;
    if (image.compression == 3)
        for (uint32_t mask : image.masks)
            Put32(extra, mask);
    for (uint32_t entry : image.palette)
        Put32(extra, entry);  // little-endian 0xAARRGGBB is blue, green, red, AA
    // The pixels follow the two headers, the masks and the palette. With 256 palette entries and
    // no masks that is 54 + 1024 = 1078.
    const uint32_t dataOffset = 14 + 40 + static_cast<uint32_t>(extra.size());

    std::string out;
    out += image.magic[0];
    out += image.magic[1];
    Put32(out, dataOffset + stride * rows);
    Put32(out, 0);
    Put32(out, dataOffset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, image.bitCount);
    Put32(out, image.compression);
    Put32(out, stride * rows);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, image.colorsUsed);
    Put32(out, 0);
    out += extra;
    // Bottom-up rows (top-down when the height is negative), padded to 4 bytes.
    for (uint32_t r = 0; r < rows; ++r) {
        // The pixels are given top-down, so a bottom-up file takes them from the last picture row
        // first.
        const uint32_t pictureRow = image.height < 0 ? r : rows - 1 - r;
        std::string row;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(pictureRow) * width + x;
            const uint32_t value = at < image.pixels.size() ? image.pixels[at] : 0;
            switch (image.bitCount) {
            case 4:
                // The even pixel opens a byte with its high half and the odd one fills the low
                // half: values 1, 2, 3 become 0x12, 0x30.
                if (x % 2 == 0)
                    row += static_cast<char>((value & 0xF) << 4);
                else
                    row.back() = static_cast<char>(row.back() | (value & 0xF));
                break;
            case 8:
                row += static_cast<char>(value);
                break;
            case 16:
                Put16(row, value);
                break;
            case 24:
                // Low byte first, so 0x112233 is stored as blue 33, green 22, red 11.
                row += static_cast<char>(value & 0xFF);
                row += static_cast<char>((value >> 8) & 0xFF);
                row += static_cast<char>((value >> 16) & 0xFF);
                break;
            case 32:
                Put32(row, value);
                break;
            // Other bit counts add no pixel bytes; the resize below still gives the row its full
            // stride, in zeros.
            default:
                break;
            }
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

std::string WriteTga(const TgaFile& image) {
    std::string out;
    out += static_cast<char>(image.id.size());
    out += static_cast<char>(image.colorMapType);
    out += static_cast<char>(image.imageType);
    Put16(out, 0);
    Put16(out, 0);
    out += '\0';
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, image.width);
    Put16(out, image.height);
    out += static_cast<char>(image.depth);
    // Origin 3 at depth 32 gives 0x10 | 0x20 | 8 = 0x38; the low 8 is the number of alpha bits.
    out += static_cast<char>(((image.origin & 1) ? 0x10 : 0) | ((image.origin & 2) ? 0x20 : 0) |
                             (image.depth == 32 ? 8 : 0));
    out += image.id;
    const bool top = (image.origin & 2) != 0, right = (image.origin & 1) != 0;
    for (uint32_t r = 0; r < image.height; ++r) {
        // The loops run in file order and look up the picture pixel that belongs there. With
        // origin 0 and height 2, the first row written is picture row 1.
        const uint32_t pictureRow = top ? r : image.height - 1u - r;
        for (uint32_t c = 0; c < image.width; ++c) {
            const uint32_t pictureColumn = right ? image.width - 1u - c : c;
            const size_t at = static_cast<size_t>(pictureRow) * image.width + pictureColumn;
            const uint32_t value = at < image.pixels.size() ? image.pixels[at] : 0;
            out += static_cast<char>(value & 0xFF);
            out += static_cast<char>((value >> 8) & 0xFF);
            out += static_cast<char>((value >> 16) & 0xFF);
            // Every depth but 32 gets three bytes a pixel, whatever the header says.
            if (image.depth == 32)
                out += static_cast<char>(value >> 24);
        }
    }
    return out;
}

std::string WriteNcm(const TgaFile& image, uint8_t extra) {
    return WriteTga(image) + static_cast<char>(extra);
}

std::string Etc1FlatBlock(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t r4 = Quantize4(r), g4 = Quantize4(g), b4 = Quantize4(b);
    std::string block(8, '\0');
    // In individual mode the high half is the colour of one sub-block and the low half that of the
    // other, so repeating it makes the block uniform: 200 becomes 12, stored as 0xCC.
    block[0] = static_cast<char>((r4 << 4) | r4);
    block[1] = static_cast<char>((g4 << 4) | g4);
    block[2] = static_cast<char>((b4 << 4) | b4);
    // Tables 0 and 0, individual mode, no flip; every pixel index 0 (modifier +2).
    return block;
}

uint8_t Etc1FlatValue(uint8_t value) {
    // A decoder widens 4 bits to 8 by repeating them, which is times 17, then adds the modifier.
    // 200 gives 12 * 17 + 2 = 206, while 255 gives 257 and is clamped to 255.
    const int decoded = Quantize4(value) * 17 + 2;
    return static_cast<uint8_t>(decoded > 255 ? 255 : decoded);
}

uint32_t Etc1LevelSize(uint32_t width, uint32_t height) {
    // Partly covered blocks count whole: 5x3 texels take 2 * 1 blocks, 16 bytes, and 1x1 still
    // takes 8.
    return ((width + 3) / 4) * ((height + 3) / 4) * 8;
}

std::string WritePvr(const PvrFile& image) {
    std::string data;
    uint32_t w = image.width, h = image.height;
    for (size_t level = 0; level < image.levelColors.size(); ++level) {
        const uint32_t color = image.levelColors[level];
        const std::string block = Etc1FlatBlock(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                                                static_cast<uint8_t>(color));
        for (uint32_t i = 0; i < Etc1LevelSize(w, h) / 8; ++i)
            data += block;
        // Each level halves both sides but stops at 1, so 8x2 goes on as 4x1, 2x1 and 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Taken before the cut below, so a file with cutData set still announces the full size, as a
    // truncated file does.
    const uint32_t dataSize = image.overrideDataSize ? image.dataSize : static_cast<uint32_t>(data.size());
    data.resize(data.size() - (image.cutData < data.size() ? image.cutData : data.size()));
    std::string out;
    // The header is 13 words of 4 bytes, which makes the 52 written first.
    Put32(out, 52);
    Put32(out, image.height);
    Put32(out, image.width);
    Put32(out, image.mipCount);
    Put32(out, image.flags);
    Put32(out, dataSize);
    Put32(out, image.bitsPerPixel);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    Put32(out, image.magic);
    Put32(out, 1);
    return out + data;
}

namespace {

void PngAppend(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the output string that WritePng gave to png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Has to exist although there is nothing to flush: without one libpng falls back to its default,
// which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

}  // namespace

std::string WritePng(const PngFile& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, for instance on a bit depth the
    // colour type does not allow; the caller then gets an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (uint32_t entry : image.palette)
        palette.push_back(
            {static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8), static_cast<png_byte>(entry)});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!image.transparency.empty())
        png_set_tRNS(png, info, image.transparency.data(), static_cast<int>(image.transparency.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> data = image.data;
    // Missing bytes become 0 and surplus ones are dropped, so each row pointer below stays inside
    // the buffer. 2x2 pixels of 8-bit RGB need 6 * 2 = 12 bytes.
    data.resize(rowBytes * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, data.data() + rowBytes * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string WriteJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& data, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard handler exits the process on a fatal error, so unlike WritePng there is no
    // failure result.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself; it is the caller's to free
    // once compression has finished.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, as
    // this call sets one of its own.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> rows = data;
    rows.resize(static_cast<size_t>(width) * height * components, 0);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < height) {
        JSAMPROW row = rows.data() + static_cast<size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace testsupport
