#pragma once
// The entries of CEGUI's Lua module (Debian's build, 0.8.7) that catch what the library throws
// themselves: they return no result, as if the call had succeeded (an unknown child's name, an
// animation's index out of range), or raise a Lua error of their own that names neither the file nor
// the reason. The script guard (GuiEntryGuard.cpp) raises the library's exception for them. The
// list is written here, not guessed at run time; a test reads the module's unwind tables and fails
// when a rebuilt module catches in other entries.
#include <string>
#include <vector>

namespace gui {

// "CEGUI::Window::getChild": the class the entry is registered in, "::", the entry's name.
const std::vector<std::string>& LibraryEntriesThatCatch();

// Whether the module's entry `name` of class `className` ("CEGUI::Window" or "const CEGUI::Window")
// is one of them.
bool LibraryEntryCatches(const std::string& className, const char* name);

}  // namespace gui
