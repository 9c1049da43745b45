// Rows of the script surface table: the game package's containers, game objects and scene sounds,
// and both packages' module functions.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

const std::vector<ClassRows>& GameRows() {
    static const std::vector<ClassRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
