// Feeds arbitrary text to the shader assembler. Any token stream it returns must be whole
// tokens that start with a version token and end with the end token.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "d3d9/shader/ShaderAssemble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) {
        return 0;
    }
    // An exact-size copy, so that reading past `length` is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) {
        std::memcpy(text, data, size);
    }
    DWORD* tokens = nullptr;
    UINT bytes = AssembleShaderText(text, static_cast<UINT>(size), &tokens);
    if (bytes != 0) {
        if (bytes % 4 != 0 || bytes < 8 || (tokens[0] & 0xFFFE0000u) != 0xFFFE0000u ||
            tokens[bytes / 4 - 1] != 0x0000FFFFu) {
            std::abort();
        }
        std::free(tokens);
    }
    std::free(text);
    return 0;
}
