#pragma once
// The colour masks of a BMP stored with bit fields (compression 3): which channel each pixel bit
// belongs to. The readers take the layouts their decoders draw and nothing else: a file whose
// masks are any other (0xFFFFFFFF each, say) would otherwise be drawn in a layout it does not hold.
#include <cstdint>

namespace bmpmasks {

enum class Layout {
    kR5G6B5,    // 16 bits: red 0xF800, green 0x7E0, blue 0x1F
    kX1R5G5B5,  // 16 bits: red 0x7C00, green 0x3E0, blue 0x1F (the top bit alpha where its mask says so)
    kX8R8G8B8,  // 32 bits: red 0xFF0000, green 0xFF00, blue 0xFF
    kOther,
};

// The layout of `bitCount`-bit pixels with the red, green and blue masks `red`, `green`, `blue`.
inline Layout Classify(uint16_t bitCount, uint32_t red, uint32_t green, uint32_t blue) {
    if (bitCount == 16 && red == 0xF800u && green == 0x7E0u && blue == 0x1Fu)
        return Layout::kR5G6B5;
    if (bitCount == 16 && red == 0x7C00u && green == 0x3E0u && blue == 0x1Fu)
        return Layout::kX1R5G5B5;
    if (bitCount == 32 && red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu)
        return Layout::kX8R8G8B8;
    return Layout::kOther;
}

// Why a file of that bit count and other masks is not read.
inline const char* Refusal(uint16_t bitCount) {
    return bitCount == 16 ? "a 16-bit BMP whose colour masks are neither 5-6-5 (0xF800, 0x7E0, 0x1F) nor 5-5-5 "
                            "(0x7C00, 0x3E0, 0x1F)"
                          : "a 32-bit BMP whose colour masks are not 8-8-8 (0xFF0000, 0xFF00, 0xFF)";
}

}  // namespace bmpmasks
