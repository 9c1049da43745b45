/*
 * Runs a window's own drawing so that a failure can be noted against it instead of ending the
 * pass, and keeps the set of windows left out of drawing together with what lies below them.
 */
#include "gui/windows/WindowDrawing.h"

#include "gui/renderer/ImageDrawBound.h"
#include "gui/windows/DrawFailures.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Window.h>

#include <unordered_set>

namespace CEGUI {

namespace {

std::unordered_set<const Window*>& LeftOutOfDrawing() {
    static std::unordered_set<const Window*> windows;
    return windows;
}

}  // namespace

void DrawOwnGeometry(Window* window, void (*draw)(Window*, const RenderingContext&), const RenderingContext& ctx) {
    const gui::ImageDrawBound tiles;
    // With no collector current, exceptions reach the caller; with one, the two kinds caught below
    // stop here.
    gui::WindowDrawFailures* failures = gui::WindowDrawFailures::Current();
    if (!failures) {
        draw(window, ctx);
        return;
    }
    try {
        draw(window, ctx);
    } catch (const Exception& e) {
        failures->NoteFailure(window, e.getMessage().c_str());
    } catch (const gui::TooManyImageDraws& e) {
        failures->NoteFailure(window, e.what());
    }
}

void LeaveOutOfDrawing(const Window* window) {
    LeftOutOfDrawing().insert(window);
}

void TakeBackIntoDrawing(const Window* window) {
    LeftOutOfDrawing().erase(window);
}

bool IsLeftOutOfDrawing(const Window* window) {
    const std::unordered_set<const Window*>& out = LeftOutOfDrawing();
    if (out.empty())
        return false;
    for (const Window* w = window; w; w = w->getParent()) {
        // Tested before the set, so a window with its own rendering surface ends the search even
        // when it is listed itself.
        if (w->getRenderingSurface())
            return false;
        if (out.count(w))
            return true;
    }
    return false;
}

}  // namespace CEGUI
