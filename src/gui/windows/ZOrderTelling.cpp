#include "gui/windows/ZOrderTelling.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Window.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace CEGUI {

namespace {

// A window's handling of a change in the drawing order cannot be called from without.
struct SiblingAccess : Window {
    using Window::onZChange_impl;
    using Window::onZChanged;
};

struct ZOrderTellings {
    int holds = 0;
    std::vector<Window*> waiting;
};

ZOrderTellings& TheZOrderTellings() {
    static ZOrderTellings tellings;
    return tellings;
}

}  // namespace

bool ZOrderTellingHeld() {
    return TheZOrderTellings().holds > 0;
}

void HoldZOrderTelling(Window& window) {
    TheZOrderTellings().waiting.push_back(&window);
}

ZOrderTellingHold::ZOrderTellingHold() {
    ++TheZOrderTellings().holds;
}

ZOrderTellingHold::~ZOrderTellingHold() {
    if (!d_held)
        return;
    ZOrderTellings& tellings = TheZOrderTellings();
    if (--tellings.holds == 0)
        tellings.waiting.clear();
}

void ZOrderTellingHold::TellNow() {
    d_held = false;
    ZOrderTellings& tellings = TheZOrderTellings();
    if (--tellings.holds > 0)
        return;
    std::vector<Window*> waiting;
    waiting.swap(tellings.waiting);
    // Telling one child of a parent tells them all: a parent's children are told once (a grid's set-up adds
    // a window a cell).
    std::unordered_set<const Window*> told;
    for (Window* window : waiting) {
        if (Window* parent = window->getParent(); parent && told.insert(parent).second)
            TellSiblingsOfZOrderChange(*window);
        else if (parent)
            continue;
        else
            (window->*(&SiblingAccess::onZChange_impl))();
    }
}

void TellSiblingsOfZOrderChange(Window& window) {
    Window* parent = window.getParent();
    std::vector<Window*> siblings;
    siblings.reserve(parent->getChildCount());
    for (size_t i = 0; i < parent->getChildCount(); ++i)
        siblings.push_back(parent->getChildAtIdx(i));
    for (Window* sibling : siblings) {
        if (sibling->getParent() != parent)
            continue;
        WindowEventArgs args(sibling);
        (sibling->*(&SiblingAccess::onZChanged))(args);
    }
    window.getGUIContext().updateWindowContainingMouse();
}

}  // namespace CEGUI
