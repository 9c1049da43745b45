/*
 * Takes a look off the windows using it and later puts the current definition of their looks back
 * on, keeping their property values across the change. TakeLookOff has to run while the old look
 * is still defined, because the cleaning up goes through that definition; PutLooksBack runs once
 * the new one is there. Between the two, the values live in the returned list and the windows are
 * known only by pointer, so each is checked against the known windows before it is touched.
 */
#include "gui/looks/WindowLooks.h"
#include "gui/windows/WindowLookIndex.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Property.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowRenderer.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <utility>
#include <vector>

namespace gui {

namespace {

// A window renderer learns of its window's look through two protected handlers.
struct LookRendererAccess : CEGUI::WindowRenderer {
    using CEGUI::WindowRenderer::onLookNFeelAssigned;
    using CEGUI::WindowRenderer::onLookNFeelUnassigned;
};

// Whether `look` is `base` or inherits from it (a longer chain than any real one is taken for a loop).
bool LookUses(const CEGUI::WidgetLookManager& looks, CEGUI::String look, const CEGUI::String& base) {
    // With "B" inheriting from "A" and "A" as the base, step 0 compares "B", step 1 compares "A"
    // and answers true.
    for (int step = 0; step < 256; ++step) {
        if (look == base)
            return true;
        // Asked before getWidgetLook, which throws for a name not defined. The empty name ends a
        // chain whose last look inherits from nothing.
        if (look.empty() || !looks.isWidgetLookAvailable(look))
            return false;
        look = looks.getWidgetLook(look).getInheritedWidgetLookName();
    }
    return false;
}

// The result is a list of its own, so a caller may make and destroy windows as it goes through it;
// a pointer in it may then be stale and needs checking first.
std::vector<CEGUI::Window*> WindowsUsingLook(const CEGUI::String& look) {
    std::vector<CEGUI::Window*> windows;
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    if (!looks || look.empty())
        return windows;
    for (const auto& users : WindowsByLook())
        if (LookUses(*looks, users.first, look))
            for (const auto& user : users.second)
                windows.push_back(user.second);
    return windows;
}

// Keeps only properties that can be both read and written, since a value that cannot be set again
// is of no use to RestoreProperties.
PropertyValues ReadProperties(const CEGUI::Window& window) {
    PropertyValues values;
    for (CEGUI::PropertySet::PropertyIterator p = window.getPropertyIterator(); !p.isAtEnd(); ++p) {
        const CEGUI::Property* property = p.getCurrentValue();
        if (!property->isReadable() || !property->isWritable())
            continue;
        // A getter that throws costs its own property only; the rest are still saved.
        try {
            values.emplace_back(p.getCurrentKey(), property->get(&window));
        } catch (const CEGUI::Exception&) {
        }
    }
    return values;
}

// Sets the values that differ now, twice over: a value may be limited by another one set after it
// (a size by a minimum size).
void RestoreProperties(CEGUI::Window& window, const PropertyValues& values) {
    // The second pass touches only what still differs after the first, so values that took hold at
    // once are not set again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& value : values) {
            try {
                // The new look may lack a property the old one defined; its saved value is then
                // passed over.
                if (window.isPropertyPresent(value.first) && window.getProperty(value.first) != value.second)
                    window.setProperty(value.first, value.second);
            } catch (const CEGUI::Exception&) {
            }
        }
    }
}

}  // namespace

std::vector<WindowOffItsLook> TakeLookOff(const CEGUI::String& look) {
    std::vector<WindowOffItsLook> off;
    // May be null here: WindowsUsingLook then gives an empty list and the loop below never reaches
    // the pointer.
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    for (CEGUI::Window* window : WindowsUsingLook(look)) {
        // One window's look may have made another of them, which went with it.
        if (!KnownWindow(window))
            continue;
        WindowOffItsLook saved;
        saved.window = window;
        saved.properties = ReadProperties(*window);
        // The children the look made are destroyed by cleanUpWidget below, so their values are
        // read first and filed under their names, the one thing that carries over to the new ones.
        for (size_t i = 0; i < window->getChildCount(); ++i) {
            CEGUI::Window* child = window->getChildAtIdx(i);
            if (child->isAutoWindow())
                saved.lookChildren.emplace_back(child->getName(), ReadProperties(*child));
        }
        // The renderer is told while the look's definitions and child widgets are still in place.
        if (CEGUI::WindowRenderer* renderer = window->getWindowRenderer())
            (renderer->*(&LookRendererAccess::onLookNFeelUnassigned))();
        // Cleaned up through the window's own look, which may be one inheriting from `look`.
        looks->getWidgetLook(window->getLookNFeel()).cleanUpWidget(*window);
        off.push_back(std::move(saved));
    }
    return off;
}

void PutLooksBack(std::vector<WindowOffItsLook>& windows) {
    // The caller's list is emptied before any window is touched, so it stays empty even if putting
    // a look on throws.
    const std::vector<WindowOffItsLook> off = std::move(windows);
    windows.clear();
    CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
    for (const WindowOffItsLook& saved : off) {
        CEGUI::Window* window = saved.window;
        // A window whose look is no longer defined is left without it, and its saved values are
        // dropped.
        if (!KnownWindow(window) || !looks.isWidgetLookAvailable(window->getLookNFeel()))
            continue;
        // The order matters: the look first makes the child widgets and property definitions, then
        // the window's components bind to them, and only then is the renderer told.
        looks.getWidgetLook(window->getLookNFeel()).initialiseWidget(*window);
        window->initialiseComponents();
        if (CEGUI::WindowRenderer* renderer = window->getWindowRenderer())
            (renderer->*(&LookRendererAccess::onLookNFeelAssigned))();
        IndexWindowResources(window, true);
        // The window's values go first and the children's after, so a child ends with its own
        // saved value even where setting the parent's changed it.
        RestoreProperties(*window, saved.properties);
        // The new look need not make a child of the same name; values of one it does not make are
        // dropped.
        for (const auto& child : saved.lookChildren)
            if (window->isChild(child.first))
                RestoreProperties(*window->getChild(child.first), child.second);
        window->invalidate();
        window->performChildWindowLayout();
    }
}

const CEGUI::Window* WindowUsingLook(const CEGUI::String& look) {
    if (!look.empty()) {
        const std::vector<CEGUI::Window*> windows = WindowsUsingLook(look);
        return windows.empty() ? nullptr : windows.front();
    }
    // Any window will do here, so the first look with a window ends the search and no list is
    // built.
    for (const auto& users : WindowsByLook())
        if (!users.second.empty())
            return users.second.begin()->second;
    return nullptr;
}

}  // namespace gui
