// Rows of the script surface table: the renderables, the terrain, the scene sounds, the downloader and the module functions.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

const std::vector<ClassRows>& WorldRows() {
    static const std::vector<ClassRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
