#include "gui/cegui071/WindowNames.h"

#include <CEGUI/Window.h>

#include <string>
#include <unordered_map>

namespace gui::cegui071 {

const char kFullNameAttribute[] = "fullName";
const char kImportPrefixAttribute[] = "importPrefix";

namespace {

// Both ways, so that a look-up by name and a window's destruction each cost one search.
struct Registry {
    std::unordered_map<std::string, CEGUI::Window*> byName;
    std::unordered_map<const CEGUI::Window*, std::string> byWindow;
    std::string prefix;
    bool expecting = false;  // a layout's element is making its window
    std::string expectedOwnName;
    std::string expectedFullName;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

bool RecordWindowName(CEGUI::Window* window, const std::string& name) {
    if (!window)
        return false;
    Registry& r = TheRegistry();
    auto held = r.byName.find(name);
    if (held != r.byName.end())
        return held->second == window;
    auto earlier = r.byWindow.find(window);
    if (earlier != r.byWindow.end()) {
        r.byName.erase(earlier->second);
        earlier->second = name;
    } else {
        r.byWindow.emplace(window, name);
    }
    r.byName.emplace(name, window);
    return true;
}

CEGUI::Window* WindowNamed(const std::string& name) {
    const Registry& r = TheRegistry();
    auto found = r.byName.find(name);
    return found == r.byName.end() ? nullptr : found->second;
}

const std::string* NameOfWindow(const CEGUI::Window* window) {
    const Registry& r = TheRegistry();
    auto found = r.byWindow.find(window);
    return found == r.byWindow.end() ? nullptr : &found->second;
}

void NoteWindowCreated(CEGUI::Window* window) {
    Registry& r = TheRegistry();
    if (!r.expecting || !window || window->getName() != r.expectedOwnName.c_str())
        return;
    r.expecting = false;
    RecordWindowName(window, r.expectedFullName);
}

void ForgetWindowName(CEGUI::Window* window) {
    Registry& r = TheRegistry();
    auto found = r.byWindow.find(window);
    if (found == r.byWindow.end())
        return;
    r.byName.erase(found->second);
    r.byWindow.erase(found);
}

void ExpectLayoutWindow(const std::string& ownName, const std::string& fullName) {
    Registry& r = TheRegistry();
    r.expecting = !ownName.empty() && !fullName.empty();
    r.expectedOwnName = ownName;
    r.expectedFullName = fullName;
}

void EndLayoutWindow() {
    TheRegistry().expecting = false;
}

std::string TabButtonName(const CEGUI::Window* tabControl, const CEGUI::Window* page) {
    const std::string* control = NameOfWindow(tabControl);
    const std::string* pageName = NameOfWindow(page);
    if (!control || !pageName)
        return std::string();
    const size_t slash = pageName->rfind('/');
    return *control + "__auto_TabPane__Buttons__auto_btn" +
           (slash == std::string::npos ? *pageName : pageName->substr(slash + 1));
}

void SetLayoutPrefix(const std::string& prefix) {
    TheRegistry().prefix = prefix;
}

const std::string& LayoutPrefix() {
    return TheRegistry().prefix;
}

void ForgetAllWindowNames() {
    Registry& r = TheRegistry();
    r.byName.clear();
    r.byWindow.clear();
    r.prefix.clear();
    r.expecting = false;
}

}  // namespace gui::cegui071
