/*
 * Keeps the rectangles in which rich text links were last drawn, finds the link under a point, and
 * fires the events for entering, leaving and pressing one. A drawn piece is stored in d_links
 * under its link's name, and that name is noted for the window in d_windowsWithRects, so work on
 * one window need not walk the links of the others. Window hooks bracket a drawing: old rectangles
 * are marked at its start and those not registered again are dropped at its end. A loss that may
 * have orphaned the hovered piece raises d_rectsGone, which the next time pulse or clean-up
 * settles by firing the leave event.
 */
#include "gui/richtext/HyperLinkManager.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowTextHooks.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/RenderedStringImageComponent.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <algorithm>
#include <cassert>

namespace CEGUI {

namespace {
HyperLinkManager* g_manager = nullptr;
}  // namespace

// The windows tell the manager in force of what changes their links (WindowTextHooks.h).
HyperLinkManager::HyperLinkManager() {
    // The hooks below capture nothing and read g_manager when they run, so a second manager would
    // silently take over the first one's windows.
    assert(!g_manager);
    g_manager = this;
    WindowTextHooks& hooks = GetWindowTextHooks();
    hooks.markedForRefresh = [](const Window* window) { g_manager->windowMarkedForRefresh(window); };
    hooks.drawingStarted = [](const Window* window) { g_manager->beginWindowDrawing(window); };
    hooks.drawingEnded = [](const Window* window) { g_manager->endWindowDrawing(window); };
    // The empty name and null component ask for all the window's rectangles, and also drop its
    // entry in d_refreshPending, so no pointer to the dying window stays in either container.
    hooks.destructionStarted = [](const Window* window) { g_manager->cleanUpLinks(String(), window, nullptr); };
}

HyperLinkManager::~HyperLinkManager() {
    // An object that is not the manager in force must leave the pointer and the hooks to the one
    // that is.
    if (g_manager != this)
        return;
    // The pointer and the hooks go together: the hooks use g_manager without a null check, so one
    // left set would crash at the next window drawing.
    g_manager = nullptr;
    WindowTextHooks& hooks = GetWindowTextHooks();
    hooks.markedForRefresh = hooks.drawingStarted = hooks.drawingEnded = hooks.destructionStarted = nullptr;
}

HyperLinkManager& HyperLinkManager::getSingleton() {
    // Call this only while a manager exists; code that may run without one asks getSingletonPtr
    // and tests for null.
    assert(g_manager);
    return *g_manager;
}

HyperLinkManager* HyperLinkManager::getSingletonPtr() {
    return g_manager;
}

const String HyperLinkManager::EventNamespace("HyperLinkManager");
const String HyperLinkManager::EventHyperLinkLeftActive("HyperLinkLeftActive");
const String HyperLinkManager::EventHyperLinkRightActive("HyperLinkRightActive");
const String HyperLinkManager::EventHyperLinkMouseHover("HyperLinkMouseHover");
const String HyperLinkManager::EventHyperLinkMouseEnter("HyperLinkMouseEnter");
const String HyperLinkManager::EventHyperLinkMouseLeave("HyperLinkMouseLeave");
const String HyperLinkManager::ImageComponentName("__image_component");

namespace {

// `screen` tells which space the point is in: display coordinates when true, the window's own when
// false.
bool Contains(const HyperLink::LinkRect& r, const Vector2f& point, bool screen) {
    return (screen ? r.screenArea() : r.area).isPointInRect(point);
}

Vector2f CursorPosition() {
    System* system = System::getSingletonPtr();
    return system ? system->getDefaultGUIContext().getMouseCursor().getPosition() : Vector2f(0.0f, 0.0f);
}

}  // namespace

Rectf HyperLink::LinkRect::screenArea() const {
    // Window coordinates are measured from the window's unclipped outer top-left.
    Rectf screen = area;
    // With the window's outer top-left at (100, 50), an area from (10, 5) to (40, 20) becomes
    // (110, 55) to (140, 70). Without a window the area is returned as it is.
    if (window) {
        const Rectf outer = window->getUnclippedOuterRect().get();
        screen.offset(Vector2f(outer.left(), outer.top()));
    }
    return screen;
}

void HyperLink::addNewRect(const Window* window, const RenderedStringComponent* component, const Rectf& area) {
    for (LinkRect& r : d_rects)
        if (r.window == window && r.component == component && r.area == area) {
            // Drawn again at the same place: clearing the mark is what lets the rectangle survive
            // forgetPrevious at the end of the drawing.
            r.previous = false;
            return;
        }
    // A piece that moved matches nothing above and gets a second rectangle; the marked one at its
    // old place stays beside it until the drawing ends.
    d_rects.push_back({window, component, area, false});
}

bool HyperLink::markPrevious(const Window* window) {
    bool held = false;
    for (LinkRect& r : d_rects)
        if (r.window == window) {
            r.previous = true;
            held = true;
        }
    return held;
}

bool HyperLink::forgetPrevious(const Window* window) {
    // The marked rectangles must go before the question below, so that the answer counts just what
    // this drawing registered.
    d_rects.erase(std::remove_if(d_rects.begin(), d_rects.end(),
                                 [window](const LinkRect& r) { return r.window == window && r.previous; }),
                  d_rects.end());
    return std::any_of(d_rects.begin(), d_rects.end(), [window](const LinkRect& r) { return r.window == window; });
}

bool HyperLink::cleanUp(const Window* window, const RenderedStringComponent* component) {
    // Emptying the link reports true even if it held nothing, so cleanUpLinks then removes every
    // link from its map.
    if (!window && !component) {
        d_name.clear();
        d_rects.clear();
        return true;
    }
    const size_t before = d_rects.size();
    d_rects.erase(std::remove_if(d_rects.begin(), d_rects.end(),
                                 [&](const LinkRect& r) {
                                     return r.window == window && (!component || r.component == component);
                                 }),
                  d_rects.end());
    return d_rects.size() != before;
}

bool HyperLink::isInRange(const Window* window, const Vector2f& point, bool screen) const {
    return std::any_of(d_rects.begin(), d_rects.end(),
                       [&](const LinkRect& r) { return r.window == window && Contains(r, point, screen); });
}

// Where rectangles of the link overlap, the one added first wins. The component is not owned here
// and is null when the point misses.
const RenderedStringComponent* HyperLink::getHyperLinkContex(const Window* window, const Vector2f& point,
                                                             bool screen) const {
    for (const LinkRect& r : d_rects)
        if (r.window == window && Contains(r, point, screen))
            return r.component;
    return nullptr;
}

bool HyperLink::dropWindow(const Window* window, const RenderedStringComponent* component) {
    bool hadComponent = false;
    d_rects.erase(std::remove_if(d_rects.begin(), d_rects.end(),
                                 [&](const LinkRect& r) {
                                     if (r.window != window)
                                         return false;
                                     // The answer is gathered over all the window's rectangles, as
                                     // a later one of another component must not undo an earlier
                                     // match.
                                     hadComponent = hadComponent || r.component == component;
                                     return true;
                                 }),
                  d_rects.end());
    return hadComponent;
}

// The order of the tests decides the name: an image is caught first, so it gets the shared image
// name even if it carries a link name of its own.
String HyperLinkManager::LinkName(const RenderedStringComponent* component) {
    if (dynamic_cast<const RenderedStringImageComponent*>(component))
        return ImageComponentName;
    // A link cut over lines (or coloured in parts) is named by its whole text, not the piece's.
    const RichComponentBase* rich = AsRich(component);
    if (rich && !rich->d_linkName.empty())
        return rich->d_linkName;
    if (const RenderedStringTextComponent* text = dynamic_cast<const RenderedStringTextComponent*>(component))
        return text->getText();
    // Any other kind of component gets the empty name. registerRect still stores it under that
    // key, but cleanUpLinks cannot address it by name, since there an empty name means no name
    // given.
    return String();
}

void HyperLinkManager::registerRect(const Window* window, const RenderedStringComponent* component, const Rectf& area) {
    if (!component)
        return;
    const String name = LinkName(component);
    auto it = d_links.find(name);
    if (it == d_links.end())
        it = d_links.emplace(name, HyperLink(name)).first;
    it->second.addNewRect(window, component, area);
    // This note must accompany each stored rectangle: drawing, refresh and clean-up of a window
    // find its links through this set and would miss one not named in it.
    d_windowsWithRects[window].insert(name);
    // The window may have been marked while it held no rectangles, when windowMarkedForRefresh
    // ignored it, so the mark is looked at again here.
    if (IsMarkedForRefresh(window))
        d_refreshPending.insert(window);
}

void HyperLinkManager::windowMarkedForRefresh(const Window* window) {
    // A window without rectangles has nothing to lose at the time pulse, so it is not noted.
    if (d_windowsWithRects.count(window))
        d_refreshPending.insert(window);
}

void HyperLinkManager::beginWindowDrawing(const Window* window) {
    const auto names = d_windowsWithRects.find(window);
    if (names == d_windowsWithRects.end())
        return;
    for (auto name = names->second.begin(); name != names->second.end();) {
        const auto link = d_links.find(*name);
        // A name can outlive its link's rectangles in this window, as a clean-up by name does not
        // touch the set; such leftovers are dropped here.
        if (link != d_links.end() && link->second.markPrevious(window))
            ++name;
        else
            name = names->second.erase(name);
    }
    if (names->second.empty())
        d_windowsWithRects.erase(names);
}

void HyperLinkManager::endWindowDrawing(const Window* window) {
    const auto names = d_windowsWithRects.find(window);
    if (names == d_windowsWithRects.end())
        return;
    // Quietly: a hovered piece not drawn again is let go at the next time pulse (updateLinks), not
    // in the middle of a drawing; until then nothing can press it.
    for (auto name = names->second.begin(); name != names->second.end();) {
        const auto link = d_links.find(*name);
        bool held = false;
        if (link != d_links.end()) {
            // forgetPrevious tells whether rectangles are left, not whether some went, so the
            // sizes before and after are compared.
            const size_t before = link->second.getRects().size();
            held = link->second.forgetPrevious(window);
            if (link->second.getRects().size() != before)
                d_rectsGone = true;
            // The link goes once no window holds a rectangle of it. `held` is false by then, so
            // its name leaves the set below as well.
            if (link->second.getRects().empty())
                d_links.erase(link);
        }
        if (held)
            ++name;
        else
            name = names->second.erase(name);
    }
    if (names->second.empty())
        d_windowsWithRects.erase(names);
}

// Works in three ways: by name, over all links when neither name nor window is given, and
// otherwise through the names noted for the window. The hover is settled after the rectangles have
// gone.
void HyperLinkManager::cleanUpLinks(const String& name, const Window* window,
                                    const RenderedStringComponent* component) {
    // Ends the hover only for a component named by the caller; a hovered piece that lost its
    // rectangles in a wider clean-up is left to dropOrphanHover.
    auto endHover = [&]() {
        if (component && d_hover == component) {
            fireLink(EventHyperLinkMouseLeave, const_cast<Window*>(window), component, NoButton);
            d_hover = nullptr;
        }
    };
    if (!name.empty()) {
        auto it = d_links.find(name);
        // When nothing was removed the hover cannot have changed, so no event is fired.
        if (it == d_links.end() || !it->second.cleanUp(window, component))
            return;
        if (it->second.getRects().empty())
            d_links.erase(it);
        endHover();
        dropOrphanHover(const_cast<Window*>(window));
        return;
    }
    if (!window) {
        // No window: every link (emptied when no component is given either). The hovered piece's
        // leave is fired once the links are settled: a handler may destroy windows, whose clean-up
        // erases links under a walk still going.
        std::vector<String> emptied;
        bool cleaned = false;
        for (auto& entry : d_links) {
            if (!entry.second.cleanUp(window, component))
                continue;
            // The map's key is collected, not the link's own name, which cleanUp clears when it
            // empties the link.
            if (entry.second.getRects().empty())
                emptied.push_back(entry.first);
            cleaned = true;
        }
        // Erasing waits until the walk is over, because it would invalidate the iterator the loop
        // stands on.
        for (const String& n : emptied)
            d_links.erase(n);
        if (cleaned)
            endHover();
        dropOrphanHover(nullptr);
        return;
    }
    // A window's rectangles are only in the links noted for it: a window's destruction costs its own
    // links, not every link of the GUI.
    if (!component)
        d_refreshPending.erase(window);
    bool hoverGone = false;
    const auto names = d_windowsWithRects.find(window);
    if (names != d_windowsWithRects.end()) {
        // The set is passed by reference and shrinks in the call; its entry in the map is erased
        // only afterwards, when it has come out empty.
        hoverGone = cleanUpWindow(names->second, window, component);
        if (names->second.empty())
            d_windowsWithRects.erase(names);
    }
    // The hovered piece is looked for among all links only when it lost a rectangle here, or one
    // went elsewhere since it was last known to hold one.
    if (hoverGone || d_rectsGone)
        dropOrphanHover(const_cast<Window*>(window));
}

bool HyperLinkManager::cleanUpWindow(std::set<String>& names, const Window* window,
                                     const RenderedStringComponent* component) {
    // Names whose link no longer holds one of the window's rectangles are dropped from its set.
    bool hoverGone = false;
    for (auto name = names.begin(); name != names.end();) {
        const auto link = d_links.find(*name);
        bool held = false;
        if (link != d_links.end()) {
            // A reference, not a copy: the same name shows the rectangles before cleanUp and what
            // is left after it. It dies with the link, so `held` is worked out before the erase.
            const std::vector<HyperLink::LinkRect>& rects = link->second.getRects();
            // Asked before cleanUp, as afterwards the hovered piece's rectangles could no longer
            // be found.
            hoverGone = hoverGone || (d_hover && std::any_of(rects.begin(), rects.end(), [&](const auto& r) {
                                          return r.window == window && r.component == d_hover &&
                                                 (!component || r.component == component);
                                      }));
            link->second.cleanUp(window, component);
            held = std::any_of(rects.begin(), rects.end(), [window](const auto& r) { return r.window == window; });
            if (rects.empty())
                d_links.erase(link);
        }
        if (held)
            ++name;
        else
            name = names.erase(name);
    }
    return hoverGone;
}

void HyperLinkManager::dropOrphanHover(Window* window) {
    // A hovered component none of whose rectangles is left (its window went, or a clean-up by
    // window alone took them) must not be reported later.
    d_rectsGone = false;
    if (!d_hover)
        return;
    // One rectangle in any window is enough to keep the hover, so losing one of several fires
    // nothing.
    for (const auto& entry : d_links)
        for (const HyperLink::LinkRect& r : entry.second.getRects())
            if (r.component == d_hover)
                return;
    // The hover is cleared before the event, so a handler that leads back here finds none and the
    // leave is not fired twice.
    const RenderedStringComponent* old = d_hover;
    d_hover = nullptr;
    fireLink(EventHyperLinkMouseLeave, window, old, NoButton);
}

// Tests every link, but only against rectangles of the given window; links of its children do not
// count.
bool HyperLinkManager::isInAnyLink(const Window* window, const Vector2f& point, bool screen) const {
    for (const auto& entry : d_links)
        if (entry.second.isInRange(window, point, screen))
            return true;
    return false;
}

// Fires for one link at most: where links overlap, the first in the order of d_links is taken.
bool HyperLinkManager::fireActive(const String& event, Window* window, const Vector2f& point) {
    for (const auto& entry : d_links)
        for (const HyperLink::LinkRect& r : entry.second.getRects())
            if (r.window == window && r.screenArea().isPointInRect(point)) {
                // The walk must end with this event, since its handler may destroy windows and so
                // erase the link the loops stand on.
                fireLink(event, window, entry.second.getHyperLinkContex(window, point, true), LeftButton);
                return true;
            }
    return false;
}

bool HyperLinkManager::fireLeftActive(Window* window, const Vector2f& point) {
    return fireActive(EventHyperLinkLeftActive, window, point);
}

bool HyperLinkManager::fireRightActive(Window* window, const Vector2f& point) {
    return fireActive(EventHyperLinkRightActive, window, point);
}

const RenderedStringComponent* HyperLinkManager::getLinkComponentAt(const Window* window, const Vector2f& point,
                                                                    bool screen) const {
    for (const auto& entry : d_links)
        for (const HyperLink::LinkRect& r : entry.second.getRects())
            if (r.window == window && r.screenArea().isPointInRect(point))
                return entry.second.getHyperLinkContex(window, point, screen);
    return nullptr;
}

// Compares the piece under the point with the hovered one. Moving from link A at (5, 5) to link B
// at (12, 8) fires the leave of A, then the enter of B, and returns true; a second call with (12,
// 8) finds B already hovered and returns false.
bool HyperLinkManager::updateHover(Window* window, const Vector2f& point) {
    const RenderedStringComponent* now = getLinkComponentAt(window, point, true);
    const RenderedStringComponent* old = d_hover;
    // A change under a cursor that has not moved fires nothing here; a hovered piece that lost its
    // rectangles is left through updateLinks.
    if (now != old && point != d_lastHoverPosition) {
        d_lastHoverPosition = point;
        // Set before the events, so their handlers already read the new piece from
        // getHoverComponent.
        d_hover = now;
        // The windows that drew the links redraw without (or with) their hover look.
        auto ownerOf = [this](const RenderedStringComponent* c) -> Window* {
            for (const auto& entry : d_links)
                for (const HyperLink::LinkRect& r : entry.second.getRects())
                    if (r.component == c)
                        return const_cast<Window*>(r.window);
            return nullptr;
        };
        if (old) {
            fireLink(EventHyperLinkMouseLeave, window, old, NoButton);
            // The owner is the window holding the piece's rectangle, which need not be the one
            // passed in. There is none if the last rectangle has gone, and then nothing is
            // redrawn.
            if (Window* owner = ownerOf(old))
                InvalidateWindow(owner, false);
        }
        if (now) {
            fireLink(EventHyperLinkMouseEnter, window, now, NoButton);
            if (Window* owner = ownerOf(now))
                InvalidateWindow(owner, false);
        }
        return true;
    }
    // Content that changed under a still cursor: the piece becomes the hovered one without an
    // enter event, and the result stays false.
    if (!old && now)
        d_hover = now;
    return false;
}

void HyperLinkManager::updateLinks() {
    // Only windows noted as marked for a full refresh can lose rectangles here. The hovered piece's
    // leave is fired once the links are settled: a handler may destroy windows.
    std::vector<const Window*> pending(d_refreshPending.begin(), d_refreshPending.end());
    // Emptied before the work, so marks noted by the handlers called below are kept for the next
    // pulse.
    d_refreshPending.clear();
    Window* leftIn = nullptr;
    const RenderedStringComponent* left = nullptr;
    for (const Window* window : pending) {
        const auto names = d_windowsWithRects.find(window);
        // The mark is asked for again because the window may have been drawn since it was noted;
        // its rectangles are then current and stay.
        if (names == d_windowsWithRects.end() || !IsMarkedForRefresh(window))
            continue;
        for (const String& name : names->second) {
            const auto link = d_links.find(name);
            if (link == d_links.end())
                continue;
            const size_t before = link->second.getRects().size();
            // dropWindow must run even without a hovered piece, as it is what removes the
            // rectangles; the test of d_hover after it only decides about the leave event.
            if (link->second.dropWindow(window, d_hover) && d_hover) {
                leftIn = const_cast<Window*>(window);
                left = d_hover;
                // Clearing the hover at once keeps the later links and windows of this walk from
                // recording a second leave.
                d_hover = nullptr;
            }
            if (link->second.getRects().size() != before)
                d_rectsGone = true;
            if (link->second.getRects().empty())
                d_links.erase(link);
        }
        // All the window's rectangles are gone by now, so its whole set of names goes too. A later
        // drawing builds it anew through registerRect.
        d_windowsWithRects.erase(names);
    }
    if (left)
        fireLink(EventHyperLinkMouseLeave, leftIn, left, NoButton);
    // Also catches what endWindowDrawing left behind: a hovered piece that was not drawn again
    // gets its leave here, with a null window because the one that drew it was not kept.
    if (d_rectsGone)
        dropOrphanHover(nullptr);
}

// The pointer holds until that link is erased, which a drawing, a clean-up or a time pulse can do,
// so it should not be kept across them.
const HyperLink* HyperLinkManager::getLink(const String& name) const {
    auto it = d_links.find(name);
    return it == d_links.end() ? nullptr : &it->second;
}

void HyperLinkManager::fireLink(const String& event, Window* window, const RenderedStringComponent* component,
                                int button) {
    HyperLinkEventArgs args(window, component);
    // The position is where the cursor is now, not the point the caller tested; without a CEGUI
    // system it is (0, 0).
    args.position = CursorPosition();
    args.moveDelta = Vector2f(0.0f, 0.0f);
    args.button = static_cast<MouseButton>(button);
    args.sysKeys = 0;
    args.wheelChange = 0.0f;
    fireEvent(event, args, EventNamespace);
}

namespace {

bool QualifiesForLinks(const Window* w, const Vector2f& point) {
    const WindowAdditionState* ext = FindWindowAdditionState(w);
    if (ext && ext->hyperlinkPassThrough)
        return false;
    if (!IsWindowHit(w, point, true))
        return false;
    // A window that takes mouse input itself qualifies wherever it is hit, with or without a link
    // under the point, and so hides the links of windows behind it.
    if (!w->isMousePassThroughEnabled())
        return true;
    HyperLinkManager* links = HyperLinkManager::getSingletonPtr();
    // Without a manager there are no link rectangles, so a window passing the mouse through cannot
    // qualify.
    return links && links->isInAnyLink(w, point, true);
}

// A window's children in their z order, as CEGUI's own search for the window under a point walks them.
struct DrawOrderAccess : Window {
    using Window::d_drawList;
};

// Searches below `window` and does not test `window` itself; the caller does that for the root.
Window* DeepestLinkTarget(Window* window, const Vector2f& point) {
    // Children front to back, from the draw order itself: asking each child for its z index walks
    // its siblings, which made a move over a long list cost the square of its rows.
    const auto& order = window->*(&DrawOrderAccess::d_drawList);
    // The draw list runs from back to front, so it is walked in reverse to meet the frontmost
    // child first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* child = *it;
        // Skipping a hidden child skips everything below it as well.
        if (!child->isEffectiveVisible())
            continue;
        // The child's own subtree comes before the child, so the deepest window wins. It is
        // searched even when the point misses the child, so a descendant lying outside its parent
        // is still tested.
        if (Window* found = DeepestLinkTarget(child, point))
            return found;
        if (QualifiesForLinks(child, point))
            return child;
    }
    return nullptr;
}

}  // namespace

Window* GetHyperlinkTargetWindow(Window* root, const Vector2f& point) {
    if (!root || !root->isEffectiveVisible())
        return nullptr;
    if (Window* found = DeepestLinkTarget(root, point))
        return found;
    // The root comes last, when nothing below it took the point, and must meet the same conditions
    // as any other window.
    return QualifiesForLinks(root, point) ? root : nullptr;
}

}  // namespace CEGUI
