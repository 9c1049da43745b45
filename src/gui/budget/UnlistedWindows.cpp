#include "gui/budget/UnlistedWindows.h"

#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <algorithm>
#include <vector>

namespace gui {

namespace {

// Made and not yet listed: a window or two while the manager makes them, none between calls.
std::vector<CEGUI::Window*>& Made() {
    static std::vector<CEGUI::Window*> made;
    return made;
}

}  // namespace

void NoteWindowMade(CEGUI::Window* window) {
    // Past the bound if need be: a window unnoted is one a refusal would leave unfreed.
    const NeverRefusedGuiWork noted;
    Made().push_back(window);
}

void ForgetWindowMade(const CEGUI::Window* window) {
    std::vector<CEGUI::Window*>& made = Made();
    made.erase(std::remove(made.begin(), made.end(), window), made.end());
}

void FreeWindowsLeftUnlisted() {
    std::vector<CEGUI::Window*>& made = Made();
    CEGUI::WindowManager* manager = CEGUI::WindowManager::getSingletonPtr();
    if (!manager)
        made.clear();  // the GUI is gone, and what it left with it
    while (!made.empty()) {
        CEGUI::Window* window = made.back();
        made.pop_back();
        if (manager->isAlive(window))
            continue;  // listed, its note missed
        // Its destruction as the manager's own would run it (the handlers of its end, its look's parts and
        // the windows below it destroyed), then it is freed: the manager never held it in its dead pool.
        const NeverRefusedGuiWork whole;
        try {
            window->destroy();
        } catch (...) {
        }
        delete window;
    }
}

}  // namespace gui
