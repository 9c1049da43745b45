/*
 * Keeps windows whose drawing failed out of later drawings until their look or window renderer
 * changes. Global event handlers track which window is being drawn, and NoteFailure queues a
 * failed one in m_failed. The next render queue to start then throws DrawnAgain, and
 * LeaveOutFailed moves the queued windows into m_leftOut. Each Hidden built afterwards clears the
 * visible flag of those windows, and its destructor sets it again. A failed window is therefore
 * hidden from the next Hidden on, not by the one already alive.
 */
#include "gui/windows/DrawFailures.h"

#include "gui/windows/HandedEventArgs.h"

#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/RenderingSurface.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowRenderer.h>

#include <cstdio>

namespace gui {

namespace {

// The window's own visibility flag, read and written without Window::setVisible's events and
// invalidation: the drawing alone is to skip the window, for the span of one drawing.
struct VisibleFlag : CEGUI::Window {
    // Naming the protected member through the derived struct is allowed, and the resulting pointer
    // is to a member of Window itself, so it applies to a window of whatever class.
    static bool& Of(CEGUI::Window* window) { return window->*(&VisibleFlag::d_visible); }
};

// Set by the innermost living Hidden and null outside one; it does not own the object.
WindowDrawFailures* g_drawingFailures = nullptr;

// No renderer gives an empty name, so gaining or losing a named one counts as a change when Hidden
// compares.
CEGUI::String RendererOf(const CEGUI::Window* window) {
    const CEGUI::WindowRenderer* renderer = window->getWindowRenderer();
    return renderer ? renderer->getName() : CEGUI::String();
}

}  // namespace

WindowDrawFailures::WindowDrawFailures() {
    CEGUI::GlobalEventSet& global = CEGUI::GlobalEventSet::getSingleton();
    const auto window = [](const CEGUI::EventArgs& args) { return HandedWindow(args); };
    m_connections.push_back(
        global.subscribeEvent("Window/" + CEGUI::Window::EventRenderingStarted,
                              CEGUI::Event::Subscriber([this, window](const CEGUI::EventArgs& args) {
                                  if (CEGUI::Window* drawn = window(args))
                                      m_drawing.push_back(drawn);
                                  return false;
                              })));
    m_connections.push_back(
        global.subscribeEvent("Window/" + CEGUI::Window::EventRenderingEnded,
                              CEGUI::Event::Subscriber([this, window](const CEGUI::EventArgs& args) {
                                  // Only a matching last entry is popped; an end told for another
                                  // window leaves the stack as it is.
                                  if (!m_drawing.empty() && m_drawing.back() == window(args))
                                      m_drawing.pop_back();
                                  return false;
                              })));
    m_connections.push_back(global.subscribeEvent(CEGUI::RenderingSurface::EventNamespace + "/" +
                                                      CEGUI::RenderingSurface::EventRenderQueueStarted,
                                                  CEGUI::Event::Subscriber([this](const CEGUI::EventArgs&) {
                                                      // Thrown through the library's event call to whoever
                                                      // started the drawing. m_failed must be emptied by
                                                      // LeaveOutFailed before drawing again, or the first
                                                      // queue throws once more.
                                                      if (g_drawingFailures == this && !m_failed.empty())
                                                          throw DrawnAgain();
                                                      return false;
                                                  })));
    m_connections.push_back(
        global.subscribeEvent("Window/" + CEGUI::Window::EventDestructionStarted,
                              CEGUI::Event::Subscriber([this, window](const CEGUI::EventArgs& args) {
                                  CEGUI::Window* gone = window(args);
                                  if (!gone)
                                      return false;
                                  m_leftOut.erase(gone);
                                  // The entry is nulled, not erased: m_failed stays non-empty, so
                                  // the drawing is still broken off, and LeaveOutFailed skips the
                                  // null.
                                  for (auto& failed : m_failed)
                                      if (failed.first == gone)
                                          failed.first = nullptr;
                                  return false;
                              })));
}

WindowDrawFailures::~WindowDrawFailures() {
    // The handlers capture this object, so they must not outlive it.
    for (CEGUI::Event::Connection& connection : m_connections)
        connection->disconnect();
}

// True only when the window is newly left out. The look and renderer stored here are what Hidden
// later compares with.
bool WindowDrawFailures::LeaveOut(CEGUI::Window* window, const std::string& why) {
    auto known = m_leftOut.find(window);
    if (known != m_leftOut.end())
        return false;
    m_leftOut.emplace(window, LeftOut{window->getLookNFeel(), RendererOf(window)});
    std::printf("CGuiManager::Render: %s\nThe window '%s' (%s, look '%s') and its children are left out of the "
                "drawing until its look changes.\n",
                why.c_str(), window->getNamePath().c_str(), window->getType().c_str(), window->getLookNFeel().c_str());
    std::fflush(stdout);
    return true;
}

void WindowDrawFailures::NoteFailure(CEGUI::Window* window, const std::string& why) {
    // Its drawing never ended.
    if (!m_drawing.empty() && m_drawing.back() == window)
        m_drawing.pop_back();
    m_failed.emplace_back(window, why);
}

bool WindowDrawFailures::LeaveOutFailed() {
    const std::vector<std::pair<CEGUI::Window*, std::string>> failed = std::move(m_failed);
    m_failed.clear();
    bool leftOut = false;
    // With window A queued twice and one null entry, the first A is left out and invalidated, the
    // second is already known, the null is passed over, and the result is true.
    for (const auto& failure : failed) {
        if (!failure.first || !LeaveOut(failure.first, failure.second))
            continue;
        // Its children were drawn after it: the picture is made anew without them.
        failure.first->invalidate();
        leftOut = true;
    }
    return leftOut;
}

WindowDrawFailures* WindowDrawFailures::Current() {
    return g_drawingFailures;
}

WindowDrawFailures::Hidden::Hidden(WindowDrawFailures& failures) : m_previous(g_drawingFailures) {
    g_drawingFailures = &failures;
    for (auto it = failures.m_leftOut.begin(); it != failures.m_leftOut.end();) {
        CEGUI::Window* window = it->first;
        if (window->getLookNFeel() != it->second.look || RendererOf(window) != it->second.renderer) {
            it = failures.m_leftOut.erase(it);  // changed: drawn again, and reported again should it fail
            continue;
        }
        bool& visible = VisibleFlag::Of(window);
        // Only flags cleared here are recorded, so a window already invisible stays so afterwards,
        // and a nested Hidden leaves the restoring to the outer one.
        if (visible) {
            visible = false;
            m_hidden.push_back(window);
        }
        ++it;
    }
}

WindowDrawFailures::Hidden::~Hidden() {
    g_drawingFailures = m_previous;
    for (CEGUI::Window* window : m_hidden)
        VisibleFlag::Of(window) = true;
}

}  // namespace gui
