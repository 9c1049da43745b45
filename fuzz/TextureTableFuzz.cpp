// Feeds arbitrary text to the terrain texture table reader, whole and entry by entry, with and
// without a texture folder. Checks that every entry read has its name and paths terminated inside
// their fields.
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "world/terrain/TextureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    D3D_Engine::ReadTextureTableCount(text, size);
    for (const wchar_t* dir : {static_cast<const wchar_t*>(nullptr), L"textures\\ground"}) {
        std::vector<D3D_Engine::TTexInfo> entries;
        std::string error;
        if (!D3D_Engine::ReadTextureTable(text, size, dir, entries, error)) {
            if (error.empty())
                std::abort();
            continue;
        }
        D3D_Engine::TTexInfo one;
        for (int index : {0, 1, static_cast<int>(entries.size()) - 1})
            if (D3D_Engine::ReadTextureTableEntry(text, size, index, dir, one) >= 0)
                entries.push_back(one);
        for (const D3D_Engine::TTexInfo& e : entries) {
            if (std::char_traits<char>::length(e.name) >= D3D_Engine::kTexInfoChars ||
                std::wcslen(e.diffuse) >= D3D_Engine::kTexInfoChars ||
                std::wcslen(e.normal) >= D3D_Engine::kTexInfoChars)
                std::abort();
        }
    }
    return 0;
}
