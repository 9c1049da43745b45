#pragma once
// The windows by their look. The windows are known by their look as looks are set on them and they
// are destroyed (every window's class tells, ClientWindowType.h), so finding a look's windows (the
// looks replaced under them, gui/looks/WindowLooks.h) costs the looks in use, not the windows.
#include <CEGUI/String.h>

#include <cstdint>
#include <map>

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui {

// The window now uses `look`; "" forgets the window (it is being destroyed).
void NoteWindowLook(CEGUI::Window* window, const CEGUI::String& look);

// Whether the window is alive: it is known until its destruction starts.
bool KnownWindow(const CEGUI::Window* window);

// The looks in use, each with its windows in the order they took it.
using WindowsOfLooks = std::map<CEGUI::String, std::map<uint64_t, CEGUI::Window*>>;
const WindowsOfLooks& WindowsByLook();

}  // namespace gui
