/*
 * Keeps two maps in step, from a window to its look and serial and from a look to its windows by
 * serial. NoteWindowLook alone writes them, and the serial kept with the window finds its entry
 * under the look without a search.
 */
#include "gui/windows/WindowLookIndex.h"

#include <unordered_map>
#include <utility>

namespace gui {

namespace {

struct LookIndex {
    WindowsOfLooks windows;
    std::unordered_map<const CEGUI::Window*, std::pair<CEGUI::String, uint64_t>> looks;
    uint64_t serial = 0;
};

// Never freed: a window freed late (at the process's end) still forgets itself in it.
LookIndex& LookIndexOfWindows() {
    static LookIndex* index = new LookIndex();
    return *index;
}

}  // namespace

bool KnownWindow(const CEGUI::Window* window) {
    const auto known = LookIndexOfWindows().looks.find(window);
    return known != LookIndexOfWindows().looks.end() && !known->second.first.empty();
}

// This is the live map, not a copy: a NoteWindowLook call during a walk over it can erase the
// entry the walk stands on.
const WindowsOfLooks& WindowsByLook() {
    return LookIndexOfWindows().windows;
}

void NoteWindowLook(CEGUI::Window* window, const CEGUI::String& look) {
    LookIndex& index = LookIndexOfWindows();
    const auto known = index.looks.find(window);
    if (known != index.looks.end()) {
        // The same look set again keeps the window's serial, and so its place in the order.
        if (known->second.first == look)
            return;
        const auto users = index.windows.find(known->second.first);
        if (users != index.windows.end()) {
            users->second.erase(known->second.second);
            // A look left without windows goes too, so the map holds only looks in use.
            if (users->second.empty())
                index.windows.erase(users);
        }
        index.looks.erase(known);
    }
    if (look.empty())
        return;
    // Serials only grow: a window that took A as 1, then B as 2, comes back to A as 3, behind
    // those already there.
    const uint64_t serial = ++index.serial;
    index.looks.emplace(window, std::make_pair(look, serial));
    index.windows[look].emplace(serial, window);
}

}  // namespace gui
