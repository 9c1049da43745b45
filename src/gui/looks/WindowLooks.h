#pragma once
// Looks replaced under the windows that use them. A window with a look holds the look's property
// definitions in its own property set (the look owns them) and the child widgets the look made; when
// a look of the same name is defined again (a second scheme naming the same looks, a look file parsed
// again, WidgetLookManager:addWidgetLook), the library frees the old look's definitions and the
// windows would read freed ones as they draw. So the look comes off those windows while the old one
// is still defined and goes back on once the new one is, the way the library assigns a look (the
// window renderer told, the look's definitions, child widgets and event links added, the window's
// components bound to them, the layout done again). A window whose look inherits from the replaced
// one holds its definitions too and is treated alike. Putting a look on sets the look's initial
// values: the windows keep what they showed instead, as do the child widgets the look makes (made
// anew, so scripts' values of the old ones are dead and their subscriptions gone). Main thread, with
// the GUI running.
#include <CEGUI/String.h>

#include <utility>
#include <vector>

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui {

using PropertyValues = std::vector<std::pair<CEGUI::String, CEGUI::String>>;

struct WindowOffItsLook {
    CEGUI::Window* window = nullptr;
    PropertyValues properties;
    std::vector<std::pair<CEGUI::String, PropertyValues>> lookChildren;  // by name
};

// Takes the look `look` (as defined now) off the windows using it, or a look inheriting from it.
std::vector<WindowOffItsLook> TakeLookOff(const CEGUI::String& look);
// Puts the looks the windows name back on (as defined now) and gives them back what they showed;
// windows destroyed meanwhile are passed over. Empties `windows`.
void PutLooksBack(std::vector<WindowOffItsLook>& windows);

// A window using `look` or a look inheriting from it (with "": any look), or null. The windows are
// found by their look (gui/windows/WindowLookIndex.h).
const CEGUI::Window* WindowUsingLook(const CEGUI::String& look);

}  // namespace gui
