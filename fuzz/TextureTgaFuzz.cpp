// Feeds arbitrary bytes to the engine's TGA reader as a texture file, with and without the extra
// byte of NCM files: the header, then the decode at the full size (when small) and at a reduced
// size. Checks that a header read as good describes pixels inside the bytes and that the alpha kind
// is one the frames know.
#include "engine/image/TgaReader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    D3D_Engine::MemoryImageBytes bytes(data, size);
    for (bool withExtraByte : {false, true}) {
        D3D_Engine::TgaHeader header;
        if (D3D_Engine::ReadTgaHeader(bytes, withExtraByte, header) != D3D_Engine::IMAGE_HEADER_OK)
            continue;
        if (header.pixelOffset + header.rowBytes * header.height + (withExtraByte ? 1 : 0) > size)
            std::abort();
        const uint32_t sizes[2][2] = {{header.width, header.height},
                                      {header.width < 32 ? header.width : 32, header.height < 32 ? header.height : 32}};
        for (const auto& out : sizes) {
            if (static_cast<uint64_t>(out[0]) * out[1] > 1u << 16)
                continue;
            std::vector<uint8_t> texels(static_cast<size_t>(out[0]) * out[1] * 4);
            int32_t alphaType = -1;
            if (D3D_Engine::DecodeTga(bytes, header, out[0], out[1], texels.data(), alphaType) ==
                    D3D_Engine::IMAGE_DECODE_OK &&
                (alphaType < 0 || alphaType > 2))
                std::abort();
        }
    }
    return 0;
}
