// Feeds arbitrary bytes to the shader pack reader as a pack in memory: the directory check, the
// entry lookup and the element-text copy. Found entries lie inside the pack, every refusal has a
// reason, and reasons are printable (entry names are escaped).
#include "engine/shader/ShaderPack.h"
#include "foundation/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that reading past the end is caught.
    BYTE* pack = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(pack, data, size);
    std::string error;
    const bool wellFormed = D3D_Engine::CheckShaderPack(pack, size, &error);
    if (!wellFormed && error.empty())
        std::abort();
    for (const char c : error)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            std::abort();

    static const char* const kNames[] = {"VertexShader\\vsh\\surface.vsh", "PixelShaderElement\\Input\\input.pse", "a",
                                         ""};
    for (const char* name : kNames) {
        size_t offset = 0, bytes = 0;
        const bool found = D3D_Engine::FindShaderPackEntry(name, pack, size, &offset, &bytes);
        if (found && (!wellFormed || offset > size || bytes > size - offset))
            std::abort();
        char* text = nullptr;
        if (D3D_Engine::LoadPSElement(name, text, pack, size)) {
            if (!found || !text || std::strlen(text) > bytes)
                std::abort();
            MemFree(text);
        }
    }
    std::free(pack);
    return 0;
}
