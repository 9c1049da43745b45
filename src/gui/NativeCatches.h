#pragma once
// Whether a compiled function catches C++ exceptions itself: its unwind information (the frame
// description the unwinder finds for its address, and that frame's language-specific data) names a
// catch clause for some call inside it. CEGUI's Lua module catches what some of the library's calls
// throw (an unknown child's name, an animation's index out of range) and returns no result, as if
// the call had succeeded; the script guard (GuiScriptSupport.cpp) tells those entries by this.
// Cleanups (destructors run while an exception passes) and exception specifications are no catch.
// False when the function has no unwind information or it cannot be read.

namespace gui {

bool CatchesExceptions(const void* function);

}  // namespace gui
