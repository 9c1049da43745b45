/*
 * Writes RGBA pixels to a PNG file through libpng. WritePng checks the size and owns the file from
 * opening to closing, while WriteRows only encodes into it and reports success or failure. A
 * failure after opening ends with the file removed and the error text set.
 */
#include "platform/Screenshot.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace platform {

namespace {

void SetPngError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Writes the image; false on any libpng error (reported through longjmp).
bool WriteRows(FILE* file, int width, int height, const std::vector<uint8_t>& rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in any call below jumps back here and arrives as a nonzero setjmp. Both
    // structs were created before this point and their pointers don't change afterwards, so they
    // can still be freed here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + stride * y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string* error) {
    // The signs are tested first, as a negative number would turn huge in the cast. A 2 x 3
    // picture needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        SetPngError(error, "the picture's size does not match its pixels");
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        SetPngError(error, "cannot open " + path + " for writing");
        return false;
    }
    const bool written = WriteRows(file, width, height, rgba);
    // Closing flushes buffered data, so a full disk may show only here; the file is closed even
    // when encoding failed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        SetPngError(error, "cannot write the PNG file " + path);
        return false;
    }
    return true;
}

}  // namespace platform
