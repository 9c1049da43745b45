// The element texts of a shader pack, read for what is not well made. Kept apart from the parsers
// so that they need nothing of the pack and its device objects.
#include "engine/shader/PSParser.h"
#include "engine/shader/ShaderPack.h"

#include <string>

namespace D3D_Engine {

std::vector<std::string> FindShaderPackElementFaults(const BYTE* pack, size_t packSize) {
    std::vector<std::string> faults;
    for (int index = 0; index < kPSElementSlots; ++index) {
        const char* name = GetPSElementEntryName(index);
        size_t offset = 0, size = 0;
        if (!name || !FindShaderPackEntry(name, pack, packSize, &offset, &size))
            continue;
        std::string fault;
        if (!CheckPSElementText(GetPSElementKind(index), reinterpret_cast<const char*>(pack + offset), size, &fault))
            faults.push_back(std::string(name) + ": " + fault);
    }
    return faults;
}

}  // namespace D3D_Engine
