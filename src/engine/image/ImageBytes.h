#pragma once
// Where the engine's image readers take their bytes from: a file read on demand (the texture
// loaders) or a block in memory (tests and fuzz targets). Every read is checked against the size,
// so a reader never reads past the end of what it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace D3D_Engine {

class ImageBytes {
public:
    virtual ~ImageBytes() = default;
    virtual uint64_t Size() const = 0;
    // Reads `count` bytes at `offset`; false unless they all lie inside the bytes and arrive.
    virtual bool ReadAt(uint64_t offset, void* destination, size_t count) = 0;
};

// Bytes held in memory by the caller, who keeps them alive while the reader runs.
class MemoryImageBytes : public ImageBytes {
public:
    MemoryImageBytes(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override {
        if (offset > m_size || count > m_size - offset)
            return false;
        if (count)
            std::memcpy(destination, m_data + offset, count);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Destination index i of `scaled` takes source index int(i * full / scaled) (floats, truncated).
inline uint32_t ImageSample(uint32_t i, uint32_t full, uint32_t scaled) {
    if (scaled == full)
        return i;
    const auto at =
        static_cast<uint32_t>(static_cast<float>(i) * static_cast<float>(full) / static_cast<float>(scaled));
    return at < full ? at : full - 1;
}

// Largest edge the readers accept from a file header (GL's limit here).
constexpr uint32_t kMaxImageEdge = 16384;

// "W x H" for the readers' refusal reasons.
inline std::string ImageSizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// What reading a header gives.
enum ImageHeaderResult {
    IMAGE_HEADER_OK = 0,
    IMAGE_HEADER_BROKEN = 1,       // not of the format, truncated, or sizes that do not fit the bytes
    IMAGE_HEADER_UNSUPPORTED = 2,  // a well-formed picture of a kind the reader does not take
    IMAGE_HEADER_BAD_DEPTH = 3,    // a pixel depth the format allows but the reader does not take
};

// What a decode gives.
enum ImageDecodeResult {
    IMAGE_DECODE_OK = 0,
    IMAGE_DECODE_BROKEN = 1,     // the bytes contradict the header
    IMAGE_DECODE_NO_MEMORY = 2,  // a work buffer could not be had
    IMAGE_DECODE_STOPPED = 3,    // the load was given up (LoadStop.h) before the last row
};

}  // namespace D3D_Engine
