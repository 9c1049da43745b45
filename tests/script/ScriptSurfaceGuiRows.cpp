// Rows of the script surface table: the GUI package's additions and the game's GUI classes.
#include "ScriptSurfaceRows.h"

namespace scriptsurface {

const std::vector<ClassRows>& GuiRows() {
    static const std::vector<ClassRows> rows = {};
    return rows;
}

}  // namespace scriptsurface
