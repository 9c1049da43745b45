#include "gui/budget/UnlistedWindows.h"

#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <algorithm>
#include <vector>

namespace gui {

namespace {

struct Made {
    CEGUI::Window* window;
    unsigned long mark;  // the count of windows noted before it
};

// Made and not yet listed: a window or two while the manager makes them, none between calls.
std::vector<Made>& MadeWindows() {
    static std::vector<Made> made;
    return made;
}

unsigned long g_noted = 0;

}  // namespace

void NoteWindowMade(CEGUI::Window* window) {
    // Past the bound if need be: a window unnoted is one a refusal would leave unfreed.
    const NeverRefusedGuiWork noted;
    MadeWindows().push_back(Made{window, g_noted++});
}

void ForgetWindowMade(const CEGUI::Window* window) {
    std::vector<Made>& made = MadeWindows();
    made.erase(std::remove_if(made.begin(), made.end(), [window](const Made& m) { return m.window == window; }),
               made.end());
}

unsigned long WindowsMadeSoFar() {
    return g_noted;
}

void FreeWindowsLeftUnlisted(unsigned long since) {
    std::vector<Made>& made = MadeWindows();
    CEGUI::WindowManager* manager = CEGUI::WindowManager::getSingletonPtr();
    if (!manager) {
        made.clear();  // the GUI is gone, and what it left with it
        return;
    }
    // The last made first: a window made for another (its look's part) goes before it.
    while (!made.empty() && made.back().mark >= since) {
        CEGUI::Window* window = made.back().window;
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
