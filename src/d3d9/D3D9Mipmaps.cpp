/*
 * Picks who builds mip levels from the environment and the renderer name, and holds the CPU path:
 * a format check yields the channel count that the 2 x 2 averaging takes. Each call makes one
 * level, so a chain needs each output fed back in.
 */
#include "d3d9/D3D9Mipmaps.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

void D3D9HalveImage(const uint8_t* source, unsigned width, unsigned height, unsigned channels, uint8_t* out) {
    const unsigned outWidth = width > 1 ? width / 2 : 1;
    const unsigned outHeight = height > 1 ? height / 2 : 1;
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    for (unsigned y = 0; y < outHeight; ++y) {
        const uint8_t* row0 = source + static_cast<size_t>(height > 1 ? 2 * y : 0) * rowBytes;
        const uint8_t* row1 = height > 1 ? row0 + rowBytes : row0;
        for (unsigned x = 0; x < outWidth; ++x) {
            // Width 5 gives 2 output pixels, read from columns 0 to 3.
            const size_t left = static_cast<size_t>(width > 1 ? 2 * x : 0) * channels;
            // A side of 1 reads the same pixel twice, so dividing by 4 still holds.
            const size_t right = width > 1 ? left + channels : left;
            for (unsigned c = 0; c < channels; ++c) {
                const unsigned sum = row0[left + c] + row0[right + c] + row1[left + c] + row1[right + c];
                *out++ = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
}

unsigned D3D9MipmapChannels(unsigned format, unsigned type) {
    if (type != GL_UNSIGNED_BYTE)
        return 0;
    switch (format) {
    case GL_RGBA:
        return 4;
    case GL_RGB:
        return 3;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_LUMINANCE:
    case GL_ALPHA:
        return 1;
    default:
        return 0;
    }
}

D3D9MipmapBuild D3D9ChooseMipmapBuild(const char* renderer, const char** reason) {
    const char* why = nullptr;
    D3D9MipmapBuild choice = D3D9MipmapBuild::Driver;
    const char* forced = std::getenv("D3D9_MIPMAPS");
    // Any other value of the variable falls through to the renderer test, where a null name means
    // the driver.
    if (forced && std::strcmp(forced, "cpu") == 0) {
        choice = D3D9MipmapBuild::Cpu;
        why = "D3D9_MIPMAPS=cpu";
    } else if (forced && std::strcmp(forced, "driver") == 0) {
        why = "D3D9_MIPMAPS=driver";
    } else if (renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                            std::strstr(renderer, "SwiftShader"))) {
        choice = D3D9MipmapBuild::Cpu;
        why = "software renderer";
    } else {
        why = "the driver draws them";
    }
    if (reason)
        *reason = why;
    return choice;
}
