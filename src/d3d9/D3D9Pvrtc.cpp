#include "d3d9/D3D9Pvrtc.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A block colour at its stored precision widened to 5 bits of red, green and blue and 4 bits of
// alpha.
struct Colour {
    int c[4];  // red, green, blue, alpha
};

inline int Widen4To5(unsigned value) {
    return static_cast<int>((value << 1) | (value >> 3));
}

inline int Widen3To5(unsigned value) {
    return static_cast<int>((value << 2) | (value >> 1));
}

// The colour word (the block's upper 32 bits): bit 0 the modulation mode, bits 1-15 colour A,
// bits 16-31 colour B. A colour whose top bit is set is opaque (RGB 554 for A, 555 for B); else it
// has 3 bits of alpha and RGB 443 (A) or 444 (B).
void UnpackColours(uint32_t word, Colour& a, Colour& b) {
    if (word & 0x80000000u) {
        b = {{static_cast<int>((word >> 26) & 31u), static_cast<int>((word >> 21) & 31u),
              static_cast<int>((word >> 16) & 31u), 15}};
    } else {
        b = {{Widen4To5((word >> 24) & 15u), Widen4To5((word >> 20) & 15u), Widen4To5((word >> 16) & 15u),
              static_cast<int>(((word >> 28) & 7u) << 1)}};
    }
    if (word & 0x8000u) {
        a = {{static_cast<int>((word >> 10) & 31u), static_cast<int>((word >> 5) & 31u), Widen4To5((word >> 1) & 15u),
              15}};
    } else {
        a = {{Widen4To5((word >> 8) & 15u), Widen4To5((word >> 4) & 15u), Widen3To5((word >> 1) & 7u),
              static_cast<int>(((word >> 12) & 7u) << 1)}};
    }
}

inline uint32_t Read32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Index of block (x, y) in the data: the low bits of x and y interleaved (y in the even bits) as
// far as the shorter edge reaches, the longer edge's remaining bits above them.
unsigned MortonIndex(unsigned x, unsigned y, unsigned wide, unsigned high) {
    const unsigned shorter = wide < high ? wide : high;
    unsigned index = 0, shift = 0;
    for (unsigned bit = 1; bit < shorter; bit <<= 1, ++shift) {
        if (y & bit)
            index |= 1u << (2 * shift);
        if (x & bit)
            index |= 1u << (2 * shift + 1);
    }
    const unsigned rest = (wide < high ? y : x) >> shift;
    return index | (rest << (2 * shift));
}

// Modulation weights of the stored 2-bit values, in eighths of colour B.
const uint8_t kWeights[4] = {0, 3, 5, 8};
// A weight with this bit set is a punch-through texel: half A, half B, alpha 0.
constexpr uint8_t kPunchThrough = 0x10;

// Colours A and B sit at the centres of their blocks; a texel blends the four around it and mixes
// the two by its weight. `weight` covers the whole grid, row by row.
template <bool TwoBits, unsigned Channels>
void Blend(const std::vector<Colour>& colourA, const std::vector<Colour>& colourB, const std::vector<uint8_t>& weight,
           unsigned width, unsigned height, unsigned wide, unsigned high, uint8_t* texels) {
    constexpr unsigned blockWidth = TwoBits ? 8 : 4, blockHeight = 4;
    constexpr unsigned shift = TwoBits ? 1 : 0;  // the weights add up to 32 rather than 16
    const unsigned gridWidth = wide * blockWidth, gridHeight = high * blockHeight;
    // Per column: the two blocks to the left and right of the texel, and its place between them.
    struct Column {
        unsigned left, right;
        int fx;
    };
    std::vector<Column> columns(width);
    for (unsigned x = 0; x < width; ++x) {
        const unsigned tx = x + gridWidth - blockWidth / 2;
        columns[x] = {(tx / blockWidth) % wide, (tx / blockWidth + 1) % wide, static_cast<int>(tx % blockWidth)};
    }
    for (unsigned y = 0; y < height; ++y) {
        const unsigned ty = y + gridHeight - blockHeight / 2;
        const size_t row0 = static_cast<size_t>((ty / blockHeight) % high) * wide;
        const size_t row1 = static_cast<size_t>((ty / blockHeight + 1) % high) * wide;
        const int fy = static_cast<int>(ty % blockHeight);
        const uint8_t* weights = weight.data() + static_cast<size_t>(y) * gridWidth;
        uint8_t* out = texels + static_cast<size_t>(y) * width * Channels;
        for (unsigned x = 0; x < width; ++x, out += Channels) {
            const Column& column = columns[x];
            const int wP = (static_cast<int>(blockWidth) - column.fx) * (4 - fy), wQ = column.fx * (4 - fy);
            const int wR = (static_cast<int>(blockWidth) - column.fx) * fy, wS = column.fx * fy;
            const Colour &pA = colourA[row0 + column.left], &qA = colourA[row0 + column.right];
            const Colour &rA = colourA[row1 + column.left], &sA = colourA[row1 + column.right];
            const Colour &pB = colourB[row0 + column.left], &qB = colourB[row0 + column.right];
            const Colour &rB = colourB[row1 + column.left], &sB = colourB[row1 + column.right];
            const uint8_t w = weights[x];
            const int mix = w & 0x0F;
            for (unsigned c = 0; c < Channels; ++c) {
                const int sumA = pA.c[c] * wP + qA.c[c] * wQ + rA.c[c] * wR + sA.c[c] * wS;
                const int sumB = pB.c[c] * wP + qB.c[c] * wQ + rB.c[c] * wR + sB.c[c] * wS;
                // Widened to 8 bits: 5-bit values by 8.25, 4-bit alpha by 17.
                const int a8 =
                    c < 3 ? (sumA >> (6 + shift)) + (sumA >> (1 + shift)) : (sumA >> (4 + shift)) + (sumA >> shift);
                const int b8 =
                    c < 3 ? (sumB >> (6 + shift)) + (sumB >> (1 + shift)) : (sumB >> (4 + shift)) + (sumB >> shift);
                out[c] = static_cast<uint8_t>((a8 * (8 - mix) + b8 * mix) >> 3);
            }
            if (Channels == 4 && (w & kPunchThrough))
                out[Channels - 1] = 0;
        }
    }
}

}  // namespace

unsigned D3D9PvrtcBlocksWide(unsigned width, bool twoBits) {
    const unsigned blocks = twoBits ? width / 8 : width / 4;
    return blocks < 2 ? 2 : blocks;
}

unsigned D3D9PvrtcBlocksHigh(unsigned height) {
    return height / 4 < 2 ? 2 : height / 4;
}

size_t D3D9PvrtcLevelBytes(unsigned width, unsigned height, bool twoBits) {
    return static_cast<size_t>(D3D9PvrtcBlocksWide(width, twoBits)) * D3D9PvrtcBlocksHigh(height) * 8;
}

void D3D9DecodePvrtcImage(const uint8_t* blocks, unsigned width, unsigned height, bool twoBits, bool alpha,
                          uint8_t* texels) {
    const unsigned blockWidth = twoBits ? 8 : 4, blockHeight = 4;
    const unsigned wide = D3D9PvrtcBlocksWide(width, twoBits), high = D3D9PvrtcBlocksHigh(height);
    // The whole grid is decoded (a level smaller than two blocks is its top-left corner), and the
    // colours' interpolation wraps at the grid's edges.
    const unsigned gridWidth = wide * blockWidth, gridHeight = high * blockHeight;
    std::vector<Colour> colourA(static_cast<size_t>(wide) * high), colourB(colourA.size());
    std::vector<uint8_t> weight(static_cast<size_t>(gridWidth) * gridHeight);
    // 2 bits a texel: which texels take their weight from their neighbours, and how.
    enum : uint8_t { Stored, Both, Horizontal, Vertical };
    std::vector<uint8_t> fill(twoBits ? weight.size() : 0, Stored);

    for (unsigned by = 0; by < high; ++by) {
        for (unsigned bx = 0; bx < wide; ++bx) {
            const uint8_t* block = blocks + static_cast<size_t>(MortonIndex(bx, by, wide, high)) * 8;
            uint32_t modulation = Read32(block);
            const uint32_t colours = Read32(block + 4);
            const size_t index = static_cast<size_t>(by) * wide + bx;
            UnpackColours(colours, colourA[index], colourB[index]);
            const bool modeBit = (colours & 1u) != 0;
            uint8_t* out = weight.data() + static_cast<size_t>(by) * blockHeight * gridWidth + bx * blockWidth;
            if (!twoBits) {
                for (unsigned y = 0; y < 4; ++y)
                    for (unsigned x = 0; x < 4; ++x) {
                        const unsigned value = (modulation >> ((y * 4 + x) * 2)) & 3u;
                        uint8_t w = kWeights[value];
                        if (modeBit)
                            w = value == 0 ? 0 : value == 3 ? 8 : (value == 2 ? (4 | kPunchThrough) : 4);
                        out[y * gridWidth + x] = w;
                    }
                continue;
            }
            if (!modeBit) {
                // One bit a texel: colour A or colour B.
                for (unsigned y = 0; y < 4; ++y)
                    for (unsigned x = 0; x < 8; ++x)
                        out[y * gridWidth + x] = ((modulation >> (y * 8 + x)) & 1u) ? 8 : 0;
                continue;
            }
            // Two bits for every other texel (a checkerboard); the rest are interpolated. The first
            // texel's low bit says whether the interpolation is one-way, and then the centre texel's
            // (bit 20) says which way; each such bit gives way to a copy of its neighbour's.
            uint8_t how = Both;
            if (modulation & 1u) {
                how = (modulation & (1u << 20)) ? Vertical : Horizontal;
                modulation = (modulation & ~(1u << 20)) | ((modulation >> 1) & (1u << 20));
            }
            modulation = (modulation & ~1u) | ((modulation >> 1) & 1u);
            uint8_t* ways = fill.data() + (out - weight.data());
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 8; ++x) {
                    if (((x ^ y) & 1u) == 0) {
                        out[y * gridWidth + x] = kWeights[modulation & 3u];
                        modulation >>= 2;
                    } else {
                        ways[y * gridWidth + x] = how;
                    }
                }
        }
    }
    if (twoBits) {
        // Interpolated texels average stored ones, which may lie in the neighbouring blocks.
        for (unsigned y = 0; y < gridHeight; ++y) {
            const unsigned up = (y + gridHeight - 1) % gridHeight, down = (y + 1) % gridHeight;
            for (unsigned x = 0; x < gridWidth; ++x) {
                const uint8_t how = fill[static_cast<size_t>(y) * gridWidth + x];
                if (how == Stored)
                    continue;
                const unsigned left = (x + gridWidth - 1) % gridWidth, right = (x + 1) % gridWidth;
                const int horizontal = weight[static_cast<size_t>(y) * gridWidth + left] +
                                       weight[static_cast<size_t>(y) * gridWidth + right];
                const int vertical =
                    weight[static_cast<size_t>(up) * gridWidth + x] + weight[static_cast<size_t>(down) * gridWidth + x];
                int value = how == Both ? (horizontal + vertical + 2) / 4
                                        : ((how == Horizontal ? horizontal : vertical) + 1) / 2;
                weight[static_cast<size_t>(y) * gridWidth + x] = static_cast<uint8_t>(value);
            }
        }
    }

    if (twoBits)
        alpha ? Blend<true, 4>(colourA, colourB, weight, width, height, wide, high, texels)
              : Blend<true, 3>(colourA, colourB, weight, width, height, wide, high, texels);
    else
        alpha ? Blend<false, 4>(colourA, colourB, weight, width, height, wide, high, texels)
              : Blend<false, 3>(colourA, colourB, weight, width, height, wide, high, texels);
}

D3D9PvrtcUpload D3D9ChoosePvrtcUpload(const char* extensions, const char** reason) {
    const char* why = nullptr;
    D3D9PvrtcUpload choice = D3D9PvrtcUpload::Native;
    const char* forced = std::getenv("D3D9_PVRTC_UPLOAD");
    if (forced && std::strcmp(forced, "decode") == 0) {
        choice = D3D9PvrtcUpload::Decode;
        why = "D3D9_PVRTC_UPLOAD=decode";
    } else if (forced && std::strcmp(forced, "native") == 0) {
        why = "D3D9_PVRTC_UPLOAD=native";
    } else if (!extensions || !std::strstr(extensions, "GL_IMG_texture_compression_pvrtc")) {
        choice = D3D9PvrtcUpload::Decode;
        why = "the driver has no PVRTC support";
    } else {
        why = "the driver samples PVRTC";
    }
    if (reason)
        *reason = why;
    return choice;
}
