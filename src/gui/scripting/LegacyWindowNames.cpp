/*
 * Keeps a two-way record of CEGUI windows and their full legacy names, plus the last window
 * created and a layout prefix, all in one process-wide registry. Recording and forgetting change
 * both maps together, so each name leads to one window and back. The registry holds bare pointers
 * and owns no window, so a window must be forgotten when it is destroyed.
 */
#include "gui/scripting/LegacyWindowNames.h"

#include <string>
#include <unordered_map>

namespace gui {

const char kLegacyFullNameAttribute[] = "fullName";

namespace {

// Both ways, so that a look-up by name and a window's destruction each cost one search.
struct Registry {
    std::unordered_map<std::string, CEGUI::Window*> byName;
    std::unordered_map<const CEGUI::Window*, std::string> byWindow;
    CEGUI::Window* lastCreated = nullptr;
    std::string prefix;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

bool RecordLegacyWindowName(CEGUI::Window* window, const std::string& name) {
    if (!window)
        return false;
    Registry& r = TheRegistry();
    // A name already held is never taken over: its holder gets true, another window gets false and
    // keeps its earlier name.
    auto held = r.byName.find(name);
    if (held != r.byName.end())
        return held->second == window;
    auto earlier = r.byWindow.find(window);
    if (earlier != r.byWindow.end()) {
        // Drop the old name while the entry still holds it; otherwise it would go on finding this
        // window.
        r.byName.erase(earlier->second);
        earlier->second = name;
    } else {
        r.byWindow.emplace(window, name);
    }
    r.byName.emplace(name, window);
    return true;
}

CEGUI::Window* LegacyWindowNamed(const std::string& name) {
    const Registry& r = TheRegistry();
    auto found = r.byName.find(name);
    return found == r.byName.end() ? nullptr : found->second;
}

// The pointer is into the map: renaming changes the string, forgetting the window leaves it
// dangling.
const std::string* LegacyNameOfWindow(const CEGUI::Window* window) {
    const Registry& r = TheRegistry();
    auto found = r.byWindow.find(window);
    return found == r.byWindow.end() ? nullptr : &found->second;
}

void NoteLegacyWindowCreated(CEGUI::Window* window) {
    TheRegistry().lastCreated = window;
}

void ForgetLegacyWindowName(CEGUI::Window* window) {
    Registry& r = TheRegistry();
    // Comes before the name search, since an unnamed window can also be the last created.
    if (r.lastCreated == window)
        r.lastCreated = nullptr;
    auto found = r.byWindow.find(window);
    if (found == r.byWindow.end())
        return;
    r.byName.erase(found->second);
    r.byWindow.erase(found);
}

CEGUI::Window* LastWindowCreated() {
    return TheRegistry().lastCreated;
}

void SetLegacyLayoutPrefix(const std::string& prefix) {
    TheRegistry().prefix = prefix;
}

const std::string& LegacyLayoutPrefix() {
    return TheRegistry().prefix;
}

void ForgetAllLegacyWindowNames() {
    Registry& r = TheRegistry();
    r.byName.clear();
    r.byWindow.clear();
    r.lastCreated = nullptr;
    r.prefix.clear();
}

}  // namespace gui
