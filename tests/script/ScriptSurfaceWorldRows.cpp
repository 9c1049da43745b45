// Rows of the script surface table: the engine package's renderables, terrain and downloader.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

const std::vector<ClassRows>& WorldRows() {
    static const std::vector<ClassRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
