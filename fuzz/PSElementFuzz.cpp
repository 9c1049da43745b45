// Feeds arbitrary texts to the pixel-shader element language: the element check, both parsers and
// the linker with the text as an element and as its sampling text, then the assembler on the linked
// output. The first byte picks the link flags and the register of the element; the rest, split at
// the first zero byte, is the element text and the sampling text. Checks what the material builder
// relies on: every call returns, a link always succeeds and its output starts with the banner.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d3d9/shader/ShaderAssemble.h"
#include "engine/shader/PSLinker.h"
#include "engine/shader/PSParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x4000)
        return 0;
    const uint8_t selector = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t zero = rest.find('\0');
    const std::string element = rest.substr(0, zero);
    const std::string sampling = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

    std::string error;
    for (int kind = D3D_Engine::PSELEMENT_INCLUDE; kind <= D3D_Engine::PSELEMENT_SAMPLING; ++kind)
        D3D_Engine::CheckPSElementText(kind, rest.data(), rest.size(), &error);

    D3D_Engine::PSParser parser;
    parser.Parse(element.c_str());
    D3D_Engine::PSLinker linker;
    linker.SetInclude("#define X c0");
    if (linker.AddElement(0, element.c_str(), 0) != 1)
        std::abort();
    linker.AddElementData(0, sampling.c_str(), 0, 1);
    linker.AddElement(1 + (selector & 7), element.c_str(), 0);
    linker.AddElementData(1 + (selector & 7), sampling.c_str(), 0, 1);
    linker.SetElementRegister(1 + (selector & 7), 0, static_cast<int>(selector >> 5) - 3);
    const DWORD flags = 0x201u | (static_cast<DWORD>(selector) << 1) | (static_cast<DWORD>(selector & 0xF0) << 8);
    for (int pass = 0; pass < 2; ++pass) {
        if (linker.Link(flags, selector & 3) != 1 || linker.GetOutput().compare(0, 4, "//--") != 0)
            std::abort();
    }
    const std::string& output = linker.GetOutput();
    DWORD* tokens = nullptr;
    if (AssembleShaderText(output.c_str(), static_cast<UINT>(output.size()), &tokens) != 0)
        std::free(tokens);
    return 0;
}
