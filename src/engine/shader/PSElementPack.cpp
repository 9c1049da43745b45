// The element texts of a shader pack, checked before the pack replaces the loaded set. Kept apart
// from the parsers so that they need nothing of the pack and its device objects.
#include "engine/shader/PSParser.h"
#include "engine/shader/ShaderPack.h"

#include <string>

namespace D3D_Engine {

bool CheckShaderPackElements(const BYTE* pack, size_t packSize, std::string* error) {
    for (int index = 0; index < kPSElementSlots; ++index) {
        const char* name = GetPSElementEntryName(index);
        size_t offset = 0, size = 0;
        if (!name || !FindShaderPackEntry(name, pack, packSize, &offset, &size))
            continue;
        std::string fault;
        if (!CheckPSElementText(GetPSElementKind(index), reinterpret_cast<const char*>(pack + offset), size, &fault)) {
            if (error)
                *error = std::string(name) + ": " + fault;
            return false;
        }
    }
    return true;
}

}  // namespace D3D_Engine
