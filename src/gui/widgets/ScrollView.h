#pragma once
// Scroll views: a view of fixed size showing one content window (the container) that fingers drag,
// fling with a decaying speed and, with bounce on, pull past its edges by a band and let spring back
// at a constant speed; two fingers zoom the content about the pinch centre. Page scroll views turn
// pages when the content is pulled past its left or right edge. Window types "CEGUI/ScrollView" and
// "CEGUI/PageScrollView". Touches arrive as the "TouchBegin", "TouchMove", "TouchEnd" and
// "TouchMoveScale" events of TouchInput.h; flings and bounces run on the time pulse.
//
// With the filter flag (on unless a script switches it off) a drawing of the view leaves out the
// content's children that lie wholly outside the view: they are drawn neither into the picture
// nor into their geometry, one rectangle test each. CEGUI draws a window's children without asking
// the window: each child, of a window type of the client's, is left out by its own drawing
// (LeaveOutOfDrawing, WindowDrawing.h), its visibility untouched, until the GUI's pictures are put on screen or a
// window of them or the view goes. As CEGUI moves a drawn window without drawing it again, the GUI is
// drawn anew when the view, its content or a child of the content moves or changes size. Content
// drawn through its own rendering surface (a zoomed view) keeps all its children, as the surface
// is kept while the content moves. Main thread only.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Rect.h>
#include <CEGUI/Size.h>
#include <CEGUI/Vector.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/DefaultWindow.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace CEGUI {

class ScrollViewContent;

class ScrollView : public ClientWindowType<Window> {
public:
    enum ScrollDirection {
        DirectionNone = -1,
        DirectionHorizontal = 0,
        DirectionVertical = 1,
        DirectionBoth = 2,
        DirectionBothFixed = 3
    };

    static const String WidgetTypeName;
    static const String EventNamespace;
    static const String EventTouchMoveStart;
    static const String EventTouchMoveEnd;
    static const String EventContainerMoved;
    static const String ContainerNameSuffix;

    ScrollView(const String& type, const String& name);
    ~ScrollView() override;
    // The clock of drag moves, in seconds (the library's timer unless replaced).
    static void setClock(double (*clock)());

    // Makes the view usable: a container (the given one, or a new "DefaultWindow" named after the
    // view) at (0, 0) with the view size. A view that has its container already keeps it when no
    // other is given.
    bool initWithViewSize(const Sizef& viewSize, bool bounceEnabled = true, Window* container = nullptr,
                          bool resize = true);
    void setViewSize(const Sizef& size, bool resize = true);
    const Sizef& getViewSize() const { return d_viewSize; }
    Window* getContainer() const { return d_container; }
    void setContainer(Window* container);
    void cleanupContentChildren();
    void setContentSize(const Sizef& size);
    Sizef getContentSize() const;

    int getDirction() const { return d_direction; }
    void setDirction(int direction) { d_direction = direction; }
    bool isBounceEnabled() const { return d_bounceEnabled; }
    void setBounceEnabled(bool enabled) { d_bounceEnabled = enabled; }
    float getInsetRatio() const { return d_insetRatio; }
    void setInsetRatio(float ratio);
    float getBunceSpeed() const { return d_bounceSpeed; }
    void setBunceSpeed(float speed) { d_bounceSpeed = speed; }
    bool isFilterRenderFlag() const { return d_filterRenderFlag; }
    void setFilterRenderFlag(bool filter);
    bool isVertCanMove() const { return d_vertCanMove; }
    void setVertCanMove(bool can) { d_vertCanMove = can; }
    bool isHorzCanMove() const { return d_horzCanMove; }
    void setHorzCanMove(bool can) { d_horzCanMove = can; }

    void setContainerPositionX(float x);
    void setContainerPositionY(float y);
    void setContainerPosition(float x, float y);
    Vector2f getContainerPosition() const;

    bool isHorzMoveing() const;
    bool isVertMoveing() const;
    bool isFlagLeftTouch() const;
    bool isFlagRightTouch() const;
    bool isFlagTopTouch() const;
    bool isFlagBottomTouch() const;

    void setMinScale(float scale) { d_minScale = scale; }
    void setMaxScale(float scale) { d_maxScale = scale; }
    void setZoomScale(float scale);
    float getZoomScale() const { return d_zoomScale; }
    float getLastZoomScale() const { return d_lastZoomScale; }
    double getTime() const { return d_zoomTime; }

    Vector2f minContainerOffset() const;
    Vector2f maxContainerOffset() const { return Vector2f(0.0f, 0.0f); }
    bool isDraging() const { return d_dragging; }
    bool isFlinging() const { return d_flinging; }
    bool isBouncingBack() const { return d_bouncingBack; }

    void fireEvent(const String& name, EventArgs& args, const String& eventNamespace = "") override;

    // Subscribes to the GUI's drawing and window destruction so that children a filtered drawing
    // left out are given back; Stop lets go.
    static void StartFilteredRendering();
    static void StopFilteredRendering();
    // While one lives, CEGUI's searches for the window under a point walk only the content
    // children each filtering view shows (as its drawing does), not every row: a child out of view
    // is clipped by the content and cannot be hit there. For the pointer's moves and the time
    // pulse's look for the window under it; a press or a release searches the whole GUI, since
    // what they start (activation) looks for siblings by their z order.
    class NarrowedHitSearch {
    public:
        NarrowedHitSearch();
        ~NarrowedHitSearch();
        NarrowedHitSearch(const NarrowedHitSearch&) = delete;
        NarrowedHitSearch& operator=(const NarrowedHitSearch&) = delete;

    private:
        bool d_outermost;
    };
    // Content children the last drawing left out, until they are given back.
    size_t getFilteredOutCount() const { return d_filteredOut.size(); }
    // Where the content's children can show or be hit, on the screen: the view's own area and
    // the view size from where the content starts, a pixel wider all round.
    Rectf getShownArea(bool nonClient) const;

protected:
    void drawSelf(const RenderingContext& ctx) override;
    void restoreFilteredOut();
    // The content's children CEGUI walks by their z order are those that may show in `shown`
    // (screen coordinates), until restoreFilteredOut. False where the content keeps no index.
    bool narrowTo(const Rectf& shown);
    void onDestructionStarted(WindowEventArgs& e) override;
    void endInitialisation() override;
    void updateSelf(float elapsed) override;
    void addChild_impl(Element* element) override;
    void removeChild_impl(Element* element) override;

    virtual void onTouchBegin(MouseEventArgs& e);
    virtual void onTouchMove(MouseEventArgs& e);
    virtual void onTouchEnd(MouseEventArgs& e);
    virtual void onTouchMoveScale(MouseEventArgs& e);
    // The wheel scrolls the content a tenth of the view per step, within its edges: vertically
    // where the view moves so and the content is taller, else horizontally where it is wider.
    void onMouseWheel(MouseEventArgs& e) override;

    void updateInsets();
    void moveContainer(float x, float y);
    // Draws the content through a surface of its own (to be zoomed), all its children up to date.
    void surfaceContent();
    void placeContainer(float x, float y);
    void flingStep();
    void startBounceBack();
    void bounceBackStep(float elapsed);
    void fireOwn(const String& name);
    bool touchMoving() const;
    void setTouchMoving(bool moving);

    Window* d_container = nullptr;
    Vector2f d_moveStep{0.0f, 0.0f};
    Vector2f d_touchStartPos{0.0f, 0.0f};
    Vector2f d_touchLastPos{0.0f, 0.0f};
    Sizef d_viewSize{0.0f, 0.0f};
    bool d_dragging = false;
    int d_direction = DirectionBoth;
    int d_fixedAxis = -1;
    bool d_bounceEnabled = false;
    float d_insetRatio = 0.2f;
    Vector2f d_inset{0.0f, 0.0f};
    Vector2f d_bounceMinOffset{0.0f, 0.0f};
    bool d_flinging = false;
    bool d_bouncingBack = false;
    Vector2f d_bounceTarget{0.0f, 0.0f};
    float d_bounceSpeed = 800.0f;
    Vector2f d_bounceDir{0.0f, 0.0f};
    bool d_vertCanMove = true;
    bool d_horzCanMove = true;
    bool d_filterRenderFlag = true;
    float d_minScale = 1.0f;
    float d_maxScale = 1.0f;
    double d_zoomTime = 0.0;
    float d_zoomScale = 1.0f;
    float d_lastZoomScale = 1.0f;
    double d_lastMoveTime;
    // A drag's end keeps the touch-moving flag up until the next time pulse, so that the finger's
    // release is swallowed (no click on the content under it).
    bool d_clearMovingOnUpdate = false;
    // Content children hidden from the drawing under way.
    std::vector<Window*> d_filteredOut;
    // The content whose drawing under way walks only its children in view.
    ScrollViewContent* d_narrowed = nullptr;
};

// The window type "DefaultWindow" of the client's GUI. As the content of a scroll view (the view's
// container, drawn without a surface of its own and clipped by the view), a change of its place on
// the screen (a drag moves it every frame) is passed on only to the children that show, or showed
// or changed since the last change: those out of view keep their old screen rectangles, which
// were wholly out of view and so clip them to nothing, until the content brings them into view.
// CEGUI would bring every child and every window in it up to date, shown or not.
//
// The children that show are found through an index of where they lie in the content (sorted by
// their tops; made again after a child is added or removed, or the content resized; a child moved
// or resized is placed anew in it), so that a move, a drawing and a time pulse of a view cost what
// its rows in view cost: the time pulse updates only the children that show (or showed, or
// changed, since the last move), each with the time gone by since its last update, so that a row
// out of view catches up when it comes into view. The drawing orders the children in view by
// their places in the z order, kept until the order changes.
class ScrollViewContent : public ClientWindowType<DefaultWindow> {
public:
    ScrollViewContent(const String& type, const String& name) : ClientWindowType<DefaultWindow>(type, name) {}
    void notifyScreenAreaChanged(bool recursive = true) override;
    void update(float elapsed) override;
    // A child changed its own place or size: it is brought up to date on the next change.
    void noteChildChanged(Window* child);
    // A child was let into or out of the content's clipping, or its non-client flag changed.
    void noteChildReclipped(Window* child);
    // Calls `f` with each child that may show in `shown` (screen coordinates), and with each child
    // not clipped by the content. False when the content is not indexed (it is not a scroll view's
    // clipped content): every child may show.
    bool forEachShowing(const Rectf& shown, const std::function<void(Window*)>& f);
    // CEGUI's drawing (and everything else walking the children by their z order) goes through
    // only the `shown` children, in their z order, until drawAll gives it the others back. The
    // scroll view does so for its drawing and for the searches under the pointer.
    void drawOnly(std::vector<Window*> shown);
    void drawAll();
    // Taken as a scroll view's content: from then on it may be longer than the largest screen (its
    // largest size is the view's to set), its children each held within it.
    void letPassTheLargestScreen() { d_scrolled = true; }

protected:
    bool mayPassTheLargestScreen() const override { return d_scrolled; }
    // As CEGUI adds a child, but only the child is told that its z order changed: CEGUI tells every
    // child, so that filling a content with n rows told n * n / 2 rows of a change that an added
    // row makes to none of the others.
    void addChild_impl(Element* element) override;
    void onChildAdded(ElementEventArgs& e) override;
    void onChildRemoved(ElementEventArgs& e) override;
    void onSized(ElementEventArgs& e) override;

private:
    // The scroll view this is the clipped content of, drawn without a surface of its own; null
    // otherwise.
    ScrollView* filteringView() const;
    void makeIndex();
    // Places the children moved since the index was made anew in it.
    void placeMoved();

    // Children whose screen rectangles may show in the view: those brought up to date on the last
    // change that showed then, and those added or changed since; all of them after a full pass.
    std::unordered_set<const Window*> d_live;
    bool d_allLive = true;
    // Where each child lies in the content (from its content area's top left), sorted by top.
    struct Placed {
        Window* child;
        Rectf area;
    };
    std::vector<Placed> d_index;
    // Children that may show anywhere (not clipped by the content).
    std::vector<Window*> d_everywhere;
    float d_tallest = 0.0f;
    bool d_indexed = false;
    // Children moved or resized since the index was made, up to a few.
    static constexpr size_t kFewMoved = 16;
    std::vector<Window*> d_moved;
    // The time the content was updated for in all, and each child's share of it when last updated.
    double d_clock = 0.0;
    double d_allUpdatedAt = 0.0;
    std::unordered_map<const Window*, double> d_updatedAt;
    // The children the update under way goes through (a child taken out meanwhile is cleared).
    std::vector<Window*>* d_updating = nullptr;
    // While the drawing walks only the children in view: the whole z order, the children given to
    // the drawing and those taken out since.
    bool d_narrowed = false;
    // Each child's place in the drawing order (z order), as last taken.
    std::unordered_map<const Window*, size_t> d_zPlace;
    ChildDrawList d_fullDrawList;
    ChildDrawList d_narrowedDrawList;
    std::unordered_set<const Window*> d_removedWhileNarrowed;
    bool d_scrolled = false;
};

// Where CEGUI places a window (its unclipped outer rectangle), worked out afresh from its parent's
// content area, whatever the window's own record of it.
Rectf PlacedArea(const Window& window);

class PageScrollView : public ScrollView {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    static const String EventPageChanged;

    PageScrollView(const String& type, const String& name);

    void setMaxPage(int page, bool fireEvent = false);
    void setMinPage(int page, bool fireEvent = false);
    void setCurPage(int page, bool fireEvent = false);
    int getMaxPage() const { return d_maxPage; }
    int getMinPage() const { return d_minPage; }
    int getCurPage() const { return d_curPage; }
    void setLoopPage(bool loop) { d_loopPage = loop; }
    bool isLoopPage() const { return d_loopPage; }
    // Property forms: never fire "PageChanged".
    void setMaxPageQuiet(int page) { setMaxPage(page, false); }
    void setMinPageQuiet(int page) { setMinPage(page, false); }
    void setCurPageQuiet(int page) { setCurPage(page, false); }

protected:
    void onTouchEnd(MouseEventArgs& e) override;
    virtual void onPageChanged(WindowEventArgs& e);

    int d_maxPage = 1;
    int d_minPage = 1;
    int d_curPage = 1;
    bool d_loopPage = true;
};

}  // namespace CEGUI
