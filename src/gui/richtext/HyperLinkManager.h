#pragma once
// Hyperlinks of rich text: the screen rectangles where each link was last drawn, the link under a
// point of a window, the hovered link, and the events "HyperLinkLeftActive",
// "HyperLinkRightActive", "HyperLinkMouseEnter" and "HyperLinkMouseLeave" (namespace
// "HyperLinkManager", so the global event set delivers them too). Links are keyed by their text
// (a link's whole text for each piece of it); image links share the name "__image_component". The GUI manager owns the one manager; a
// destroyed window's rectangles go with it. Main thread only.
#include <CEGUI/EventSet.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Rect.h>
#include <CEGUI/String.h>

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace CEGUI {

class RenderedStringComponent;
class Window;

class HyperLinkEventArgs : public MouseEventArgs {
public:
    HyperLinkEventArgs(Window* window, const RenderedStringComponent* c) : MouseEventArgs(window), component(c) {}
    const RenderedStringComponent* component;
};

class HyperLink {
public:
    // A piece's place is kept in its window's coordinates and taken to the screen where the window
    // is now, so it follows a window that moved without being drawn again.
    struct LinkRect {
        const Window* window;
        const RenderedStringComponent* component;
        Rectf area;
        // Drawn before the window's drawing under way: gone when that drawing ends, unless drawn again.
        bool previous;
        Rectf screenArea() const;
    };

    explicit HyperLink(const String& name) : d_name(name) {}
    const String& getName() const { return d_name; }
    const std::vector<LinkRect>& getRects() const { return d_rects; }

    // `area` in window coordinates; a rectangle already held (same window, component and place)
    // is not added twice.
    void addNewRect(const Window* window, const RenderedStringComponent* component, const Rectf& area);
    // The window's rectangles become its previous drawing's; forgetPrevious drops those not drawn
    // again since. Whether the link holds any of the window's rectangles.
    bool markPrevious(const Window* window);
    bool forgetPrevious(const Window* window);
    // Removes the window's rectangles (of `component` only, when given); both null empties the
    // link. True when something went.
    bool cleanUp(const Window* window, const RenderedStringComponent* component);
    bool isInRange(const Window* window, const Vector2f& point, bool screen) const;
    const RenderedStringComponent* getHyperLinkContex(const Window* window, const Vector2f& point, bool screen) const;
    // Drops the window's rectangles; whether one of them was `component`'s.
    bool dropWindow(const Window* window, const RenderedStringComponent* component);

private:
    String d_name;
    std::vector<LinkRect> d_rects;
};

// One manager at a time (the GUI manager's). CEGUI's Singleton template casts the object to the
// derived type before it is built, which the sanitizers reject; the pointer is kept here instead.
class HyperLinkManager : public EventSet {
public:
    static const String EventNamespace;
    static const String EventHyperLinkLeftActive;
    static const String EventHyperLinkRightActive;
    static const String EventHyperLinkMouseHover;
    static const String EventHyperLinkMouseEnter;
    static const String EventHyperLinkMouseLeave;
    static const String ImageComponentName;

    HyperLinkManager();
    ~HyperLinkManager() override;
    HyperLinkManager(const HyperLinkManager&) = delete;
    HyperLinkManager& operator=(const HyperLinkManager&) = delete;
    // The manager; asserts that one exists.
    static HyperLinkManager& getSingleton();
    // The manager, or null.
    static HyperLinkManager* getSingletonPtr();

    void registerRect(const Window* window, const RenderedStringComponent* component, const Rectf& area);
    // An empty name: the window's links (every link when no window is given; both null empties them).
    void cleanUpLinks(const String& name, const Window* window, const RenderedStringComponent* component);
    bool isInAnyLink(const Window* window, const Vector2f& point, bool screen) const;
    bool fireLeftActive(Window* window, const Vector2f& point);
    bool fireRightActive(Window* window, const Vector2f& point);
    const RenderedStringComponent* getLinkComponentAt(const Window* window, const Vector2f& point, bool screen) const;
    bool updateHover(Window* window, const Vector2f& point);
    // The time pulse: the rectangles of windows marked for a full refresh go (a hovered piece among
    // them is left), and a hovered piece no rectangle holds any longer is left.
    void updateLinks();
    // The window was marked for a full refresh: its rectangles go at the next time pulse unless it
    // is drawn first.
    void windowMarkedForRefresh(const Window* window);
    // A window's drawing begins and ends: its rectangles are then those of this drawing only, so a
    // link that moved within the window (scrolled, re-wrapped, its window moved) keeps one
    // rectangle per piece, and one no longer drawn is no longer hit.
    void beginWindowDrawing(const Window* window);
    void endWindowDrawing(const Window* window);
    const RenderedStringComponent* getHoverComponent() const { return d_hover; }
    size_t getLinkCount() const { return d_links.size(); }
    const HyperLink* getLink(const String& name) const;

    // The name a component's link is stored under.
    static String LinkName(const RenderedStringComponent* component);

private:
    void dropOrphanHover(Window* window);
    // Takes the window's rectangles (of `component` only, when given) out of the links `names` notes for
    // it, dropping the names of links left without one; whether the hovered piece lost a rectangle.
    bool cleanUpWindow(std::set<String>& names, const Window* window, const RenderedStringComponent* component);
    bool fireActive(const String& event, Window* window, const Vector2f& point);
    void fireLink(const String& event, Window* window, const RenderedStringComponent* component, int button);

    std::map<String, HyperLink> d_links;
    // Windows that may hold rectangles, each with the names of the links that may hold its ones (a
    // drawing of any other window has none to look at, and one of these only its own links).
    std::unordered_map<const Window*, std::set<String>> d_windowsWithRects;
    // Windows that were marked for a full refresh while they held rectangles (or that drew some while
    // marked): the only ones a time pulse looks at, so links of windows left alone, hidden ones
    // among them, cost the frame nothing.
    std::unordered_set<const Window*> d_refreshPending;
    // A rectangle went since the hovered piece was last known to hold one.
    bool d_rectsGone = false;
    const RenderedStringComponent* d_hover = nullptr;
    Vector2f d_lastHoverPosition{-1.0f, -1.0f};
};

// The window under `point` that hyperlink events go to: the deepest visible window hit there
// without HyperlinkPassThroughEnabled; a window passing mouse input through qualifies only over one
// of its link rectangles. Null without a visible root.
Window* GetHyperlinkTargetWindow(Window* root, const Vector2f& point);

}  // namespace CEGUI
