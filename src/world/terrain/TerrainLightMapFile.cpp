/*
 * Encodes a square light map as ETC1 blocks with a full mip chain behind a PVR header, all in
 * memory. WriteLightMapPvr turns the light values into colours; WriteEtc1Pvr halves the picture
 * down to 1 x 1 and cuts each level into 4 x 4 blocks; EncodeEtc1Block splits a block into two
 * halves and has EncodeSub search each for the smallest squared error. An empty result means that
 * the size was refused.
 */
#include "world/terrain/TerrainLightMapFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

// The small and the large step of each modifier table. The row number itself goes into the block,
// so the order of the rows is part of the format.
constexpr int kTables[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The modifier of a pixel index (msb << 1 | lsb): +a, +b, -a, -b.
int Modifier(int table, int index) {
    // In table 1, index 0 gives 5, index 1 gives 17, index 2 gives -5 and index 3 gives -17.
    const int m = kTables[table][index & 1];
    return (index & 2) ? -m : m;
}

struct SubBlock {
    int base[3];  // 4-bit per channel
    int table;
    int index[8];
    long error;
};

// Best individual-mode encoding of the eight pixels `px` (RGB): every 4-bit base near the mean
// and every table, each pixel taking its best modifier.
SubBlock EncodeSub(const uint8_t* const px[8]) {
    int mean[3] = {0, 0, 0};
    for (int p = 0; p < 8; ++p)
        for (int c = 0; c < 3; ++c)
            mean[c] += px[p][c];
    SubBlock best{};
    // The centre base is in range, so at least one candidate replaces this start value. The
    // largest possible error, 8 * 3 * 255 * 255 = 1560600, fits a 32-bit long.
    best.error = LONG_MAX;
    int centre[3];
    // Rounds the mean to the nearest multiple of 17: a mean of 100 gives (100 + 8) / 17 = 6, which
    // stands for 102.
    for (int c = 0; c < 3; ++c)
        centre[c] = std::min(15, (mean[c] / 8 + 8) / 17);
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dg = -1; dg <= 1; ++dg) {
            // Blue is searched two steps each way, the other channels one. Blue is the channel in
            // which WriteLightMapPvr puts the light.
            for (int db = -2; db <= 2; ++db) {
                const int base[3] = {centre[0] + dr, centre[1] + dg, centre[2] + db};
                if (base[0] < 0 || base[0] > 15 || base[1] < 0 || base[1] > 15 || base[2] < 0 || base[2] > 15)
                    continue;
                for (int t = 0; t < 8; ++t) {
                    SubBlock s{{base[0], base[1], base[2]}, t, {}, 0};
                    for (int p = 0; p < 8; ++p) {
                        long pixelBest = LONG_MAX;
                        for (int i = 0; i < 4; ++i) {
                            long e = 0;
                            for (int c = 0; c < 3; ++c) {
                                // Multiplying by 17 repeats the four bits, so 15 becomes 255 and 6
                                // becomes 102. The clamp comes after the modifier, as in an ETC1
                                // decoder, so the error measured is that of the decoded pixel.
                                const int v = Clamp255(base[c] * 17 + Modifier(t, i)) - px[p][c];
                                e += static_cast<long>(v) * v;
                            }
                            if (e < pixelBest) {
                                pixelBest = e;
                                s.index[p] = i;
                            }
                        }
                        s.error += pixelBest;
                    }
                    if (s.error < best.error)
                        best = s;
                }
            }
        }
    }
    return best;
}

}  // namespace

void EncodeEtc1Block(const uint8_t rgb[48], uint8_t out[8]) {
    // Two 2 x 4 halves side by side (flip 0): columns 0-1 and 2-3; pixels in column-major order.
    const uint8_t* left[8];
    const uint8_t* right[8];
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 4; ++y) {
            // The input runs row by row, while ETC1 numbers its pixels down the columns, hence the
            // swapped roles of x and y.
            left[x * 4 + y] = rgb + (y * 4 + x) * 3;
            right[x * 4 + y] = rgb + (y * 4 + x + 2) * 3;
        }
    }
    const SubBlock a = EncodeSub(left), b = EncodeSub(right);
    // Bits 33 and 32, the differential and flip flags, stay zero: each half has its own 4-bit base
    // colour, and the halves lie side by side.
    uint64_t word = 0;
    word |= static_cast<uint64_t>(a.base[0]) << 60 | static_cast<uint64_t>(b.base[0]) << 56;
    word |= static_cast<uint64_t>(a.base[1]) << 52 | static_cast<uint64_t>(b.base[1]) << 48;
    word |= static_cast<uint64_t>(a.base[2]) << 44 | static_cast<uint64_t>(b.base[2]) << 40;
    word |= static_cast<uint64_t>(a.table) << 37 | static_cast<uint64_t>(b.table) << 34;
    for (int p = 0; p < 16; ++p) {
        const int index = p < 8 ? a.index[p] : b.index[p - 8];
        // The index is split over two bit planes: the high bit of pixel p goes to bit 16 + p, the
        // low bit to bit p.
        word |= static_cast<uint64_t>((index >> 1) & 1) << (16 + p);
        word |= static_cast<uint64_t>(index & 1) << p;
    }
    // The block is stored with its most significant byte first, unlike the header words.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
}

std::vector<uint8_t> WriteEtc1Pvr(const std::vector<uint32_t>& rgb, int r) {
    // A power of two halves without remainder down to 1, which the mip loop depends on.
    if (r < 1 || r > 4096 || (r & (r - 1)) != 0 || rgb.size() != static_cast<size_t>(r) * r)
        return {};
    // Levels as float channels, so that the box filter does not round at every level.
    std::vector<float> level(rgb.size() * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        for (int c = 0; c < 3; ++c)
            level[i * 3 + c] = static_cast<float>((rgb[i] >> (16 - 8 * c)) & 0xFFu);
    std::vector<uint8_t> data;
    int size = r, levels = 0;
    while (true) {
        ++levels;
        // The level's texels, padded to whole 4 x 4 blocks by repeating the edge.
        const int blocks = (size + 3) / 4;
        for (int by = 0; by < blocks; ++by) {
            for (int bx = 0; bx < blocks; ++bx) {
                uint8_t texels[48];
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 4; ++x) {
                        // Levels of 2 x 2 and 1 x 1 still fill a whole block: for size 2, columns
                        // 2 and 3 repeat column 1.
                        const int sx = std::min(bx * 4 + x, size - 1), sy = std::min(by * 4 + y, size - 1);
                        for (int c = 0; c < 3; ++c)
                            texels[(y * 4 + x) * 3 + c] = static_cast<uint8_t>(Clamp255(
                                static_cast<int>(std::lround(level[(static_cast<size_t>(sy) * size + sx) * 3 + c]))));
                    }
                }
                uint8_t block[8];
                EncodeEtc1Block(texels, block);
                data.insert(data.end(), block, block + 8);
            }
        }
        if (size == 1)
            break;
        const int half = size / 2;
        std::vector<float> next(static_cast<size_t>(half) * half * 3);
        for (int y = 0; y < half; ++y) {
            for (int x = 0; x < half; ++x) {
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int yy, int xx) { return level[(static_cast<size_t>(yy) * size + xx) * 3 + c]; };
                    next[(static_cast<size_t>(y) * half + x) * 3 + c] =
                        (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) /
                        4.0f;
                }
            }
        }
        level.swap(next);
        size = half;
    }
    std::vector<uint8_t> out;
    // Header words are written with the lowest byte first, whatever the machine's byte order.
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The header's own size: the 13 words put here make 52 bytes.
    put(52);
    put(static_cast<uint32_t>(r));
    put(static_cast<uint32_t>(r));
    // The count leaves out the top level: r = 256 has 9 levels and stores 8.
    put(static_cast<uint32_t>(levels - 1));
    put(0x36);  // ETC1
    put(static_cast<uint32_t>(data.size()));
    // Bits per pixel: 8 bytes for 16 pixels.
    put(4);
    for (int i = 0; i < 4; ++i)
        put(0);
    put(0x21525650);  // "PVR!"
    put(1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> WriteLightMapPvr(const std::vector<float>& light, int r) {
    std::vector<uint32_t> rgb(light.size());
    for (size_t i = 0; i < light.size(); ++i)
        rgb[i] = 0xFFFF00u | static_cast<uint32_t>(Clamp255(static_cast<int>(std::lround(light[i] * 255.0f))));
    return WriteEtc1Pvr(rgb, r);
}

std::wstring LightMapPvrName(const std::wstring& ddsName) {
    const size_t dot = ddsName.rfind(L'.');
    // Only the part behind the last dot is replaced; a name without a dot just gets the ending
    // added.
    return (dot == std::wstring::npos ? ddsName : ddsName.substr(0, dot)) + L".pvr";
}

}  // namespace D3D_Engine
