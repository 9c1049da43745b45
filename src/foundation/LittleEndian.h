#pragma once
// Little-endian integers in byte buffers, as every file and network format of the client stores
// them: read and written byte by byte, so that neither the host's byte order nor the alignment of
// the buffer matters.
#include <cstdint>

namespace LittleEndian {

inline uint16_t Read16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t Read32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline int32_t ReadInt32(const void* at) {
    return static_cast<int32_t>(Read32(at));
}

inline void Write16(void* at, uint32_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(value & 0xFF);
    b[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline void Write32(void* at, uint32_t value) {
    auto* b = static_cast<uint8_t*>(at);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace LittleEndian
