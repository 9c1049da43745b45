// Feeds arbitrary bytes to the engine's BMP reader as a texture file: the header, then the decode at
// the full size (when small) and at a reduced size, as the level skipping of the texture loader
// asks. Checks what the loader relies on: a header read as good describes a picture that fits the
// bytes, and a decode touches only the texels it was given.
#include "engine/image/BmpReader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::MemoryImageBytes bytes(data, size);
    D3D_Engine::BmpHeader header;
    if (D3D_Engine::ReadBmpHeader(bytes, header) != D3D_Engine::IMAGE_HEADER_OK)
        return 0;
    if (header.width == 0 || header.height == 0 || header.width > D3D_Engine::kMaxImageEdge ||
        header.height > D3D_Engine::kMaxImageEdge || header.dataOffset > size ||
        header.stride * header.height > size - header.dataOffset)
        std::abort();
    // The full picture when it is small, and always a sampled one of at most 32 x 32 texels.
    const uint32_t sizes[2][2] = {{header.width, header.height},
                                  {header.width < 32 ? header.width : 32, header.height < 32 ? header.height : 32}};
    for (const auto& out : sizes) {
        if (static_cast<uint64_t>(out[0]) * out[1] > 1u << 16)
            continue;
        std::vector<uint8_t> texels(static_cast<size_t>(out[0]) * out[1] * header.texelBytes);
        D3D_Engine::DecodeBmp(bytes, header, out[0], out[1], texels.data());
    }
    return 0;
}
