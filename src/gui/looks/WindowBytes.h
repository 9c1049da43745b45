#pragma once
// What a window holds of the process's heap while it lives, by its look: its properties' values,
// its events, its window renderer and the geometry it caches of the look's imagery once drawn. The
// windows a look makes inside it (a frame window's title bar, a list's scrollbars) are windows of
// their own and hold their own looks' figures. The figures are measured (made and drawn, the heap
// before and after, tests/gui/looks/WindowBytesTest.cpp keeps them true); a look not among them is
// taken at the largest, and a window without a look at a DefaultWindow's (kGuiWindowBytes,
// gui/renderer/GuiMemoryBudget.h).
#include <CEGUI/String.h>

#include <cstddef>

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui {

// What a window whose look is `look` holds itself ("" for a window without a look).
size_t WindowBytesOfLook(const CEGUI::String& look);
// What `window` holds itself, by the look it has.
size_t WindowBytesOf(const CEGUI::Window& window);

}  // namespace gui
