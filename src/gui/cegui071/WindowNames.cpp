#include "gui/cegui071/WindowNames.h"

#include <CEGUI/Window.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace gui::cegui071 {

const char kFullNameAttribute[] = "fullName";
const char kImportPrefixAttribute[] = "importPrefix";

namespace {

// Both ways, so that a look-up by name and a window's destruction each cost one search. Each name is held once
// (a name may be as long as a script's string), where it stays as long as the window has it: the look-up by
// name keys on it.
struct Registry {
    std::unordered_map<std::string_view, CEGUI::Window*> byName;
    std::unordered_map<const CEGUI::Window*, std::unique_ptr<const std::string>> byWindow;
    std::string prefix;
    bool expecting = false;  // a layout's element is making its window
    std::string expectedOwnName;
    std::string expectedFullName;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Gives `window` the name `name`: what can fail (the name's copy, the entries) comes first, so that a failure
// changes nothing.
template <typename Name>
bool Record(CEGUI::Window* window, Name&& name) {
    if (!window)
        return false;
    Registry& r = TheRegistry();
    auto held = r.byName.find(name);
    if (held != r.byName.end())
        return held->second == window;
    auto made = std::make_unique<const std::string>(std::forward<Name>(name));
    auto earlier = r.byWindow.find(window);
    if (earlier != r.byWindow.end()) {
        r.byName.emplace(*made, window);
        r.byName.erase(*earlier->second);
        earlier->second = std::move(made);
        return true;
    }
    const auto kept = r.byWindow.emplace(window, std::move(made)).first;
    try {
        r.byName.emplace(*kept->second, window);
    } catch (...) {
        r.byWindow.erase(kept);
        throw;
    }
    return true;
}

}  // namespace

bool RecordWindowName(CEGUI::Window* window, const std::string& name) {
    return Record(window, name);
}

bool RecordWindowName(CEGUI::Window* window, std::string&& name) {
    return Record(window, std::move(name));
}

CEGUI::Window* WindowNamed(const std::string& name) {
    return WindowNamed(std::string_view(name));
}

CEGUI::Window* WindowNamed(std::string_view name) {
    const Registry& r = TheRegistry();
    auto found = r.byName.find(name);
    return found == r.byName.end() ? nullptr : found->second;
}

const std::string* NameOfWindow(const CEGUI::Window* window) {
    const Registry& r = TheRegistry();
    auto found = r.byWindow.find(window);
    return found == r.byWindow.end() ? nullptr : found->second.get();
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
    r.byName.erase(*found->second);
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
