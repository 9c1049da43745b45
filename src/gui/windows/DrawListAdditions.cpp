#include "gui/windows/DrawListAdditions.h"

#include <CEGUI/Window.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace CEGUI {

namespace {

// A window's draw list has no getter.
struct DrawListAccess : Window {
    using Window::ChildDrawList;
    using Window::d_drawList;
};

DrawListAccess::ChildDrawList& DrawListOf(Window& window) {
    return window.*(&DrawListAccess::d_drawList);
}

// The additions underway, innermost last: the window, the parent it is being added to, and whether the
// handlers of its parent's size are done (the addition's own change of the drawing order is next then; one a
// handler makes before is not the addition's).
struct AdditionUnderway {
    const Window* window;
    Window* parent;
    bool handled;
};

std::vector<AdditionUnderway>& AdditionsUnderway() {
    static std::vector<AdditionUnderway> additions;
    return additions;
}

}  // namespace

void NoteAdditionUnderway(Window& window) {
    Window* parent = window.getParent();
    if (parent && !StandsInParentsDrawList(&window))
        AdditionsUnderway().push_back({&window, parent, false});
}

void NoteAdditionHandled(const Window& window) {
    auto& additions = AdditionsUnderway();
    for (auto i = additions.rbegin(); i != additions.rend(); ++i)
        if (i->window == &window && !i->handled) {
            i->handled = true;
            return;
        }
}

void ForgetAdditionsOf(const Window& window) {
    auto& additions = AdditionsUnderway();
    additions.erase(
        std::remove_if(additions.begin(), additions.end(),
                       [&](const AdditionUnderway& a) { return a.window == &window || a.parent == &window; }),
        additions.end());
}

void SettleAdditionUnderway(const Window& window) {
    auto& additions = AdditionsUnderway();
    auto found = std::find_if(additions.rbegin(), additions.rend(),
                              [&](const AdditionUnderway& a) { return a.window == &window && a.handled; });
    if (found == additions.rend())
        return;
    Window& parent = *found->parent;
    additions.erase(std::next(found).base());
    DrawListAccess::ChildDrawList& list = DrawListOf(parent);
    bool keep = parent.isChild(&window);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Window* drawn) {
                                  if (drawn != &window)
                                      return false;
                                  const bool kept = keep;
                                  keep = false;
                                  return !kept;
                              }),
               list.end());
}

bool StandsInParentsDrawList(const Window* window) {
    Window* parent = window->getParent();
    if (!parent)
        return true;
    const DrawListAccess::ChildDrawList& list = DrawListOf(*parent);
    return std::find(list.begin(), list.end(), window) != list.end();
}

}  // namespace CEGUI
