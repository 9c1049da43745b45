/*
 * Turns ETC1 blocks into RGB bytes on the CPU and decides whether a driver should get decoded or
 * compressed levels. The image decoder walks the level in 4 x 4 steps and hands each block to the
 * block decoder, cutting the last column and row to the level's size. Decoding keeps no state
 * between calls; the upload choice also depends on an environment variable.
 */
#include "d3d9/D3D9Etc1.h"

#include <cstdlib>
#include <cstring>

namespace {

// Intensity modifiers of the eight tables, for pixel indices 0 and 1; 2 and 3 are their negatives.
const int kModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

// Needed because a base of 0..255 plus a modifier of up to 183 either way can run from -183 to
// 438.
inline uint8_t Clamp(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline int Extend4(unsigned value) {
    return static_cast<int>((value << 4) | value);
}

// The top three bits are repeated at the bottom so the full range is reached: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
inline int Extend5(unsigned value) {
    return static_cast<int>((value << 3) | (value >> 2));
}

}  // namespace

void D3D9DecodeEtc1Block(const uint8_t* block, uint8_t* rgb, size_t rowBytes, unsigned columns, unsigned rows) {
    // The words are put together byte by byte, first byte highest, so the result does not depend
    // on the host's byte order.
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (static_cast<uint32_t>(block[1]) << 16) |
                          (static_cast<uint32_t>(block[2]) << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
                         (static_cast<uint32_t>(block[6]) << 8) | block[7];
    int base[2][3];
    if (high & 2u) {
        // Differential: a 5-bit base colour and a signed 3-bit offset for the second half.
        for (int c = 0; c < 3; ++c) {
            const unsigned value = (high >> (27 - 8 * c)) & 31u;
            int delta = static_cast<int>((high >> (24 - 8 * c)) & 7u);
            // Three-bit two's complement: 0..3 stay as they are and 4..7 become -4..-1.
            if (delta >= 4)
                delta -= 8;
            base[0][c] = Extend5(value);
            // A sum outside 0..31 is not valid ETC1. It is widened as an 8-bit value, as Mesa's
            // decoder does, so that such blocks look as they did when the driver decoded them.
            const auto sum = static_cast<uint8_t>(static_cast<int>(value) + delta);
            // For example, 30 + 3 = 33 gives 264 | 8 = 264, which the cast cuts to 8.
            base[1][c] = static_cast<uint8_t>((sum << 3) | (sum >> 2));
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = Extend4((high >> (28 - 8 * c)) & 15u);
            base[1][c] = Extend4((high >> (24 - 8 * c)) & 15u);
        }
    }
    const unsigned tables[2] = {(high >> 5) & 7u, (high >> 2) & 7u};
    const bool flip = (high & 1u) != 0;
    for (unsigned y = 0; y < rows; ++y) {
        uint8_t* out = rgb + y * rowBytes;
        for (unsigned x = 0; x < columns; ++x, out += 3) {
            // Pixel indices run down the columns: bit x * 4 + y of each half of the low word.
            const unsigned bit = x * 4 + y;
            // The upper half of the word gives the sign bit and the lower half the magnitude bit.
            // The texel at x = 1, y = 2 has bit 6, so it reads bits 22 and 6.
            const unsigned index = (((low >> (16 + bit)) & 1u) << 1) | ((low >> bit) & 1u);
            // With flip the halves lie one above the other, 4 x 2 texels each; without it they
            // stand side by side.
            const unsigned half = flip ? (y >= 2 ? 1u : 0u) : (x >= 2 ? 1u : 0u);
            const int magnitude = kModifiers[tables[half]][index & 1u];
            const int modifier = (index & 2u) ? -magnitude : magnitude;
            out[0] = Clamp(base[half][0] + modifier);
            out[1] = Clamp(base[half][1] + modifier);
            out[2] = Clamp(base[half][2] + modifier);
        }
    }
}

void D3D9DecodeEtc1Image(const uint8_t* blocks, unsigned width, unsigned height, uint8_t* rgb) {
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (unsigned by = 0; by < height; by += 4) {
        const unsigned rows = height - by < 4 ? height - by : 4;
        // The source moves on by a whole 8-byte block even when the edge is cut: a width of 6
        // reads two blocks per row and writes two columns of the second.
        for (unsigned bx = 0; bx < width; bx += 4, blocks += 8) {
            const unsigned columns = width - bx < 4 ? width - bx : 4;
            D3D9DecodeEtc1Block(blocks, rgb + by * rowBytes + static_cast<size_t>(bx) * 3, rowBytes, columns, rows);
        }
    }
}

D3D9Etc1Upload D3D9ChooseEtc1Upload(const char* renderer, const char* extensions, const char** reason) {
    const char* why = nullptr;
    D3D9Etc1Upload choice = D3D9Etc1Upload::Native;
    // The environment is looked at before the driver strings. A value other than the two known
    // words is ignored, and the driver then decides.
    const char* forced = std::getenv("D3D9_ETC1_UPLOAD");
    if (forced && std::strcmp(forced, "decode") == 0) {
        choice = D3D9Etc1Upload::Decode;
        why = "D3D9_ETC1_UPLOAD=decode";
    } else if (forced && std::strcmp(forced, "native") == 0) {
        why = "D3D9_ETC1_UPLOAD=native";
    } else if (!extensions || !std::strstr(extensions, "GL_OES_compressed_ETC1_RGB8_texture")) {
        choice = D3D9Etc1Upload::Decode;
        why = "the driver has no ETC1 support";
    } else if (renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                            std::strstr(renderer, "SwiftShader"))) {
        choice = D3D9Etc1Upload::Decode;
        why = "software renderer";
    } else {
        why = "the driver samples ETC1";
    }
    // The reason is a string literal in each case, so the caller must not free it.
    if (reason)
        *reason = why;
    return choice;
}
