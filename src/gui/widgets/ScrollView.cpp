/*
 * Scrolls a content window inside a smaller view by touch, wheel and pinch, with a variety that
 * turns pages. Touch events enter through fireEvent: a begin arms a drag, moves past a threshold
 * shift the container, and the end leaves a step that updateSelf plays out as a fling and then a
 * bounce back into range. Positions are container offsets running from 0 down to a negative
 * minimum. The content keeps an index of its children by top edge, which narrows drawing, hit
 * searches, updates and screen area passes to those that show. Narrowing swaps the content's draw
 * list for a time, so restoreFilteredOut has to follow it; StartFilteredRendering subscribes the
 * events that see to this and keep the index current.
 */
#include "gui/widgets/ScrollView.h"

#include "foundation/Clock.h"
#include "gui/renderer/SurfaceScale.h"
#include "gui/system/SystemAdditionState.h"
#include "gui/windows/DrawListAdditions.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/PixelAlign.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowDrawing.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RenderingWindow.h>
#include <CEGUI/SimpleTimer.h>
#include <CEGUI/TplWindowProperty.h>
#include <CEGUI/WindowManager.h>

#include <algorithm>
#include <cmath>

namespace CEGUI {

const String ScrollView::WidgetTypeName("CEGUI/ScrollView");
const String ScrollView::EventNamespace("ScrollView");
const String ScrollView::EventTouchMoveStart("TouchMoveStart");
const String ScrollView::EventTouchMoveEnd("TouchMoveEnd");
const String ScrollView::EventContainerMoved("ContainerMoved");
const String ScrollView::ContainerNameSuffix("__auto_scollviewcontainer__");
const String PageScrollView::WidgetTypeName("CEGUI/PageScrollView");
const String PageScrollView::EventNamespace("PageScrollView");
const String PageScrollView::EventPageChanged("PageChanged");

namespace {

// Seconds, shared by all views. The touch handlers compare two readings to tell whether the finger
// rested before it was lifted.
double (*g_clock)() = &SimpleTimer::currentTime;

// The screen's origin seen from the window is the window's corner negated, so subtracting it adds
// the corner: for a window at (100, 50) it is (-100, -50), and the point (10, 10) becomes (110,
// 60).
Vector2f WindowToScreen(const Window& w, const Vector2f& p) {
    return p - CoordConverter::screenToWindow(w, Vector2f(0.0f, 0.0f));
}

// Halves away from zero.
int Round(float v) {
    // The cast cuts toward zero, so the half is added in the direction of the sign first: -2.5
    // becomes -3.0 and gives -3, while 2.4 becomes 2.9 and gives 2.
    return static_cast<int>(v + (v < 0.0f ? -0.5f : 0.5f));
}

// "Direction": four words; anything else (the vertical word too) is DirectionBoth.
class DirectionProperty : public Property {
public:
    DirectionProperty()
        : Property("Direction",
                   "Property to get/set the direction of the Scroll move setting for the ScrollView.  Value is "
                   "either \"DirectionNone\" or \"DirectionHorizontal\"or\"DirectionVertical\"or\"DirectionBoth\"or"
                   "\"DirectionBothFixed\".",
                   "DirectionBothFixed", true, "ScrollDirection", "ScrollView") {}
    String get(const PropertyReceiver* receiver) const override {
        switch (static_cast<const ScrollView*>(receiver)->getDirction()) {
        case ScrollView::DirectionHorizontal:
            return "DirectionHorizontal";
        case ScrollView::DirectionBothFixed:
            return "DirectionBothFixed";
        case ScrollView::DirectionNone:
            return "DirectionNone";
        default:
            return "DirectionBoth";
        }
    }
    void set(PropertyReceiver* receiver, const String& value) override {
        int d = ScrollView::DirectionBoth;
        if (value == "DirectionNone")
            d = ScrollView::DirectionNone;
        else if (value == "DirectionHorizontal")
            d = ScrollView::DirectionHorizontal;
        else if (value == "DirectionBothFixed")
            d = ScrollView::DirectionBothFixed;
        static_cast<ScrollView*>(receiver)->setDirction(d);
    }
    Property* clone() const override { return new DirectionProperty(*this); }
};

}  // namespace

// Null puts the library's timer back, so g_clock can be called without a check.
void ScrollView::setClock(double (*clock)()) {
    g_clock = clock ? clock : &SimpleTimer::currentTime;
}

namespace {

// Every view not being destroyed, for the narrowed hit searches.
std::vector<ScrollView*>& LiveViews() {
    static std::vector<ScrollView*> views;
    return views;
}
// Set while the outermost NarrowedHitSearch lives; one made inside it sees the flag and leaves
// narrowing and restoring to the outer one.
bool g_hitSearchNarrowed = false;

// Called when destruction starts and again from the destructor; the second call finds nothing to
// erase, which is harmless.
void ForgetLiveView(ScrollView* view) {
    std::vector<ScrollView*>& views = LiveViews();
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

}  // namespace

// The view joins LiveViews here and leaves it when its destruction starts, so a hit search never
// meets one that is half gone.
ScrollView::ScrollView(const String& type, const String& name)
    : ClientWindowType<Window>(type, name), d_lastMoveTime(g_clock()) {
    LiveViews().push_back(this);
    const String propertyOrigin("ScrollView");
    // One instance serves every view: it holds no value of its own and works on the receiver it is
    // handed.
    static DirectionProperty direction;
    addProperty(&direction);
    CEGUI_DEFINE_PROPERTY(ScrollView, bool, "BounceEable",
                          "Property to get/set the ScrollView bounce enable.  Value is either \"True\" or \"False\".",
                          &ScrollView::setBounceEnabled, &ScrollView::isBounceEnabled, false);
    CEGUI_DEFINE_PROPERTY(ScrollView, float, "InsetRatio",
                          "Property to get/set the ScrollView insetRatio value.  Value is a float.",
                          &ScrollView::setInsetRatio, &ScrollView::getInsetRatio, 0.2f);
    CEGUI_DEFINE_PROPERTY(ScrollView, float, "BunceSpeed",
                          "Property to get/set ScrollView bunceSpeed value.  Value is a float.",
                          &ScrollView::setBunceSpeed, &ScrollView::getBunceSpeed, 800.0f);
    CEGUI_DEFINE_PROPERTY(ScrollView, bool, "VertCanMove",
                          "Property to get/set the ScrollView vertCanMove.  Value is either \"True\" or \"False\".",
                          &ScrollView::setVertCanMove, &ScrollView::isVertCanMove, true);
    CEGUI_DEFINE_PROPERTY(ScrollView, bool, "HorzCanMove",
                          "Property to get/set the ScrollView horzCanMove.  Value is either \"True\" or \"False\".",
                          &ScrollView::setHorzCanMove, &ScrollView::isHorzCanMove, true);
}

// Looks the state up without asking for one to be there: a view with no record counts as not
// moving.
bool ScrollView::touchMoving() const {
    const WindowAdditionState* ext = FindWindowAdditionState(this);
    return ext && ext->touchMoving;
}

void ScrollView::setTouchMoving(bool moving) {
    GetWindowAdditionState(this)->touchMoving = moving;
}

// Fires in the view's own namespace straight through the base class, since the touch dispatch in
// fireEvent concerns only events of the Window namespace.
void ScrollView::fireOwn(const String& name) {
    WindowEventArgs args(this);
    Window::fireEvent(name, args, EventNamespace);
}

void ScrollView::fireEvent(const String& name, EventArgs& args, const String& eventNamespace) {
    // The touch events of the finger input reach the view's handlers first, then subscribers.
    if (eventNamespace == Window::EventNamespace) {
        // The casts rely on these four events being fired with MouseEventArgs. As the handler runs
        // before the subscribers, they see the view's state and the handled count as the handler
        // left them.
        if (name == "TouchBegin")
            onTouchBegin(static_cast<MouseEventArgs&>(args));
        else if (name == "TouchMove")
            onTouchMove(static_cast<MouseEventArgs&>(args));
        else if (name == "TouchEnd")
            onTouchEnd(static_cast<MouseEventArgs&>(args));
        else if (name == "TouchMoveScale")
            onTouchMoveScale(static_cast<MouseEventArgs&>(args));
    }
    Window::fireEvent(name, args, eventNamespace);
}

// Makes the view ready to scroll: settles which container it has, puts that at the top left with
// the view's size, switches touch moving on and sets the direction to DirectionBothFixed. With no
// container given, the present one is kept or a DefaultWindow is created under the view's name
// plus the suffix. Content larger than the view comes later, through setContentSize.
bool ScrollView::initWithViewSize(const Sizef& viewSize, bool bounceEnabled, Window* container, bool resize) {
    if (!container) {
        if (d_container) {
            // A second automatic container would take the name of the first: keep the one there is.
            container = d_container;
        } else {
            cleanupChildren();
            container = WindowManager::getSingleton().createWindow("DefaultWindow", getName() + ContainerNameSuffix);
            if (auto* content = dynamic_cast<ScrollViewContent*>(container))
                content->letPassTheLargestScreen();
            // Far beyond any screen, so that the limit does not cut long content: a container 5000
            // pixels high keeps its height.
            container->setMaxSize(USize(UDim(0.0f, 10000000.0f), UDim(0.0f, 10000000.0f)));
        }
    } else if (container != d_container) {
        // A different container replaces what the view holds. The old one leaves through
        // removeChild_impl, which also clears d_container, before the new one is noted below.
        cleanupChildren();
    }
    if (auto* content = dynamic_cast<ScrollViewContent*>(container))
        content->letPassTheLargestScreen();
    d_container = container;
    d_viewSize = viewSize;
    if (resize)
        setSize(USize(UDim(0.0f, viewSize.d_width), UDim(0.0f, viewSize.d_height)));
    updateInsets();
    GetWindowAdditionState(this)->touchMoveEnabled = true;
    d_direction = DirectionBothFixed;
    d_bounceEnabled = bounceEnabled;
    container->setPosition(UVector2(UDim(0.0f, 0.0f), UDim(0.0f, 0.0f)));
    container->setSize(USize(UDim(0.0f, viewSize.d_width), UDim(0.0f, viewSize.d_height)));
    // A container kept from an earlier call is already a child and is not added twice.
    if (container->getParent() != this)
        Window::addChild_impl(container);
    // The container got its size after the first call, and the bounce limit depends on that size.
    updateInsets();
    return true;
}

// Changes the area scrolled in and the limits that follow from it, not the container's size. With
// `resize` false the window keeps its own size, so the two may differ.
void ScrollView::setViewSize(const Sizef& size, bool resize) {
    d_viewSize = size;
    if (resize)
        setSize(USize(UDim(0.0f, size.d_width), UDim(0.0f, size.d_height)));
    updateInsets();
}

// Puts another content window in the view, or none when null. Unlike initWithViewSize it leaves
// the container's size and position, the direction and the bounce setting as they are, but sizes
// the view to d_viewSize.
void ScrollView::setContainer(Window* container) {
    if (container && container == d_container)
        return;
    d_container = nullptr;
    // Done before the cleanup: a new container that lies inside the old one would otherwise go
    // with it when the old one is destroyed.
    if (container && container->getParent())
        container->getParent()->removeChild(container);
    cleanupChildren();
    if (!container)
        return;
    d_container = container;
    Window::addChild_impl(container);
    setSize(USize(UDim(0.0f, d_viewSize.d_width), UDim(0.0f, d_viewSize.d_height)));
    updateInsets();
}

void ScrollView::cleanupContentChildren() {
    if (!d_container)
        return;
    // Takes the first child each time, as removal shifts the others down. Children not destroyed
    // by their parent are only detached and stay with whoever owns them.
    while (d_container->getChildCount() != 0) {
        Window* child = d_container->getChildAtIdx(0);
        d_container->removeChild(child);
        if (child->isDestroyedByParent())
            WindowManager::getSingleton().destroyWindow(child);
    }
}

// The content is never made smaller than the view: with a view of 300 by 200, a size of 100 by 900
// gives a container of 300 by 900, which can then scroll 700 pixels vertically and none
// horizontally.
void ScrollView::setContentSize(const Sizef& size) {
    if (!d_container)
        return;
    d_container->setSize(USize(UDim(0.0f, std::max(size.d_width, d_viewSize.d_width)),
                               UDim(0.0f, std::max(size.d_height, d_viewSize.d_height))));
    updateInsets();
}

// The container's own pixels, before the zoom is applied; zero without a container.
Sizef ScrollView::getContentSize() const {
    return d_container ? d_container->getPixelSize() : Sizef(0.0f, 0.0f);
}

void ScrollView::setInsetRatio(float ratio) {
    if (ratio == d_insetRatio)
        return;
    // A negative ratio counts as 0, which leaves no room to drag past the ends.
    d_insetRatio = std::max(0.0f, ratio);
    updateInsets();
}

// The lowest offset at which the content still reaches the view's right and bottom edges. A view
// 200 high over content 900 high gives -700; at zoom 0.5 the content shows 450 high and gives
// -250; at zoom 0.2 it shows 180, fits the view, and gives 0. Without a container the view's size
// stands in for the content's.
Vector2f ScrollView::minContainerOffset() const {
    const Sizef content = d_container ? d_container->getPixelSize() : d_viewSize;
    return Vector2f(std::min(0.0f, d_viewSize.d_width - content.d_width * d_zoomScale),
                    std::min(0.0f, d_viewSize.d_height - content.d_height * d_zoomScale));
}

// Works out how far a drag may pull the content past its ends. A view 300 wide with ratio 0.2 at
// zoom 1 has an inset of 60; with content 900 wide the lowest offset is -600, so dragging may
// reach from -660 to 60. moveContainer clamps to these kept values rather than computing them.
void ScrollView::updateInsets() {
    if (!d_container)
        return;
    d_inset =
        Vector2f(d_viewSize.d_width * d_insetRatio * d_zoomScale, d_viewSize.d_height * d_insetRatio * d_zoomScale);
    d_bounceMinOffset = minContainerOffset() - d_inset;
}

Vector2f ScrollView::getContainerPosition() const {
    return d_container ? GetAbsolutePosition(d_container) : Vector2f(0.0f, 0.0f);
}

// Writes only the pixel offsets and keeps the scale parts of the position. It neither clamps nor
// fires an event: callers keep the range they need, and the fling relies on being able to step
// outside it.
void ScrollView::placeContainer(float x, float y) {
    if (!d_container)
        return;
    UVector2 p = d_container->getPosition();
    p.d_x.d_offset = x;
    p.d_y.d_offset = y;
    d_container->setPosition(p);
}

// Clamps into the resting range, without the bounce's inset, and keeps the other axis: with a
// lowest offset of -600, 50 becomes 0 and -900 becomes -600.
void ScrollView::setContainerPositionX(float x) {
    if (d_container)
        placeContainer(std::min(0.0f, std::max(x, minContainerOffset().d_x)), getContainerPosition().d_y);
}

void ScrollView::setContainerPositionY(float y) {
    if (d_container)
        placeContainer(getContainerPosition().d_x, std::min(0.0f, std::max(y, minContainerOffset().d_y)));
}

// Needs no check of its own: without a container minContainerOffset falls back on the view's size
// and placeContainer returns.
void ScrollView::setContainerPosition(float x, float y) {
    const Vector2f m = minContainerOffset();
    placeContainer(std::min(0.0f, std::max(x, m.d_x)), std::min(0.0f, std::max(y, m.d_y)));
}

// One unit of wheel change moves a tenth of the view: in a view 200 high, -1 takes the content
// from 0 to -20. The vertical axis goes first; the horizontal one is used when the vertical may
// not move or has nothing to scroll. A drag or a bounce under way is not disturbed.
void ScrollView::onMouseWheel(MouseEventArgs& e) {
    Window::onMouseWheel(e);
    if (!d_container || d_dragging || d_bouncingBack)
        return;
    const bool vertical = d_vertCanMove && d_direction != DirectionHorizontal && d_direction != DirectionNone;
    const bool horizontal = d_horzCanMove && d_direction != DirectionVertical && d_direction != DirectionNone;
    const Vector2f low = minContainerOffset();
    const Vector2f at = getContainerPosition();
    Vector2f to = at;
    if (vertical && low.d_y < 0.0f)
        to.d_y = std::min(0.0f, std::max(low.d_y, at.d_y + e.wheelChange * d_viewSize.d_height * 0.1f));
    else if (horizontal && low.d_x < 0.0f)
        to.d_x = std::min(0.0f, std::max(low.d_x, at.d_x + e.wheelChange * d_viewSize.d_width * 0.1f));
    // The wheel takes over from a fling, even at an end where it moves nothing.
    d_flinging = false;
    // At either end the clamp gives back the old position, and no event is fired for it.
    if (to != at) {
        placeContainer(to.d_x, to.d_y);
        fireOwn(EventContainerMoved);
    }
}

// With DirectionBothFixed only the axis picked when the drag began counts: d_fixedAxis is 0 for
// horizontal and 1 for vertical.
bool ScrollView::isHorzMoveing() const {
    return touchMoving() && (d_direction == DirectionHorizontal || d_direction == DirectionBoth ||
                             (d_direction == DirectionBothFixed && d_fixedAxis == 0));
}

bool ScrollView::isVertMoveing() const {
    return touchMoving() && (d_direction == DirectionVertical || d_direction == DirectionBoth ||
                             (d_direction == DirectionBothFixed && d_fixedAxis == 1));
}

// Tells whether content lies hidden beyond the left edge. Rounding keeps a leftover fraction from
// counting: -0.4 is taken as 0, and the view is at its left end.
bool ScrollView::isFlagLeftTouch() const {
    return Round(getContainerPosition().d_x) < 0;
}
// Tells whether content lies hidden beyond the right edge: with a lowest offset of -600 it is true
// at -599 and false at -600.
bool ScrollView::isFlagRightTouch() const {
    return Round(getContainerPosition().d_x) > Round(minContainerOffset().d_x);
}
bool ScrollView::isFlagTopTouch() const {
    return Round(getContainerPosition().d_y) < 0;
}
bool ScrollView::isFlagBottomTouch() const {
    return Round(getContainerPosition().d_y) > Round(minContainerOffset().d_y);
}

// Takes the scale as given, without the limits a pinch keeps to, and leaves the container where it
// is. It does nothing without a container.
void ScrollView::setZoomScale(float scale) {
    if (scale == d_zoomScale || !d_container)
        return;
    d_zoomScale = scale;
    surfaceContent();
    // The content is drawn zoomed: its surface is scaled about the container's top-left.
    SetWindowSurfaceScale(d_container, scale, scale);
}

// Gives the container a surface of its own once; the callers have made sure there is a container.
// From then on filteringView gives none, so the notification below reaches every child, and
// drawing and updating are no longer narrowed.
void ScrollView::surfaceContent() {
    if (d_container->getRenderingSurface())
        return;
    d_container->setUsingAutoRenderingSurface(true);
    // The surface shows all the content, the children a move left out of date included.
    d_container->notifyScreenAreaChanged(true);
}

// Moves within the range open to a drag: into the insets when bouncing is on, else only between
// the lowest offset and 0. ContainerMoved is fired even when the clamp leaves the position as it
// was.
void ScrollView::moveContainer(float x, float y) {
    if (!d_container)
        return;
    float lowX, lowY, highX, highY;
    if (d_bounceEnabled) {
        lowX = d_bounceMinOffset.d_x;
        lowY = d_bounceMinOffset.d_y;
        highX = d_inset.d_x;
        highY = d_inset.d_y;
    } else {
        const Vector2f m = minContainerOffset();
        lowX = m.d_x;
        lowY = m.d_y;
        highX = highY = 0.0f;
    }
    placeContainer(std::max(std::min(x, highX), lowX), std::max(std::min(y, highY), lowY));
    fireOwn(EventContainerMoved);
}

namespace {

// Views that hide content children from the drawing (or the hit search) under way, and what gives
// them back.
std::vector<ScrollView*>& FilteringViews() {
    static std::vector<ScrollView*> views;
    return views;
}
// Everything StartFilteredRendering subscribes is kept here, so that StopFilteredRendering can let
// go of it in one pass.
std::vector<Event::Connection>& FilterConnections() {
    static std::vector<Event::Connection> connections;
    return connections;
}

}  // namespace

// Leaves out of the coming child drawing what lies outside the view, through the content's index
// where it has one and child by child otherwise. What an earlier drawing left out is given back
// first, so that narrowing starts from the full list.
void ScrollView::drawSelf(const RenderingContext& ctx) {
    restoreFilteredOut();
    // A container with its own surface is drawn whole into it, so nothing may be left out of it; a
    // hidden one draws nothing.
    ClientWindowType<Window>::drawSelf(ctx);
    // CEGUI draws the children right after this: those outside the view are left out of it.
    if (!d_filterRenderFlag || !d_container || !d_container->isVisible() || d_container->getRenderingSurface())
        return;
    // Where the children lie as the library places them (alignment and size limits included), from
    // where the view's content starts; the rectangles of children out of view may be out of date.
    const Vector2f origin = getChildContentArea(d_container->isNonClient()).get().getPosition();
    // The content's index gives the children in view; CEGUI's drawing walks only them.
    if (narrowTo(Rectf(origin, d_viewSize)))
        return;
    // Reached when the container has no index to offer. Each visible child is measured and those
    // outside the view are marked one at a time.
    for (size_t i = 0; i < d_container->getChildCount(); ++i) {
        Window* child = d_container->getChildAtIdx(i);
        if (!child->isVisible())
            continue;
        const Rectf area = PlacedArea(*child);
        const Vector2f at = area.getPosition() - origin;
        const Sizef size = area.getSize();
        // The comparisons are strict: a child that ends exactly at the top edge, or starts exactly
        // at the bottom one, shows no pixel and is left out.
        if (at.d_x < d_viewSize.d_width && at.d_x + size.d_width > 0.0f && at.d_y < d_viewSize.d_height &&
            at.d_y + size.d_height > 0.0f)
            continue;
        LeaveOutOfDrawing(child);
        d_filteredOut.push_back(child);
    }
    if (!d_filteredOut.empty())
        FilteringViews().push_back(this);
}

// Swaps the content's draw list for the children that touch `shown`, given in screen pixels. False
// means that nothing was changed and the caller may fall back on the whole list. On true the view
// is noted in FilteringViews, which is how it gets its full list back.
bool ScrollView::narrowTo(const Rectf& shown) {
    auto* content = dynamic_cast<ScrollViewContent*>(d_container);
    if (!content)
        return false;
    std::vector<Window*> children;
    if (!content->forEachShowing(shown, [&](Window* child) { children.push_back(child); }))
        return false;
    content->drawOnly(std::move(children));
    d_narrowed = content;
    FilteringViews().push_back(this);
    return true;
}

ScrollView::~ScrollView() {
    ForgetLiveView(this);
}

void ScrollView::onDestructionStarted(WindowEventArgs& e) {
    // A view a handler destroys inside a narrowed search gives its content's order back first.
    restoreFilteredOut();
    ForgetLiveView(this);
    ClientWindowType<Window>::onDestructionStarted(e);
}

// Narrows every view that can be for as long as the object lives, so that a search for the window
// under a point walks only the children that show. Views still narrowed by a drawing are passed
// over, and where narrowTo returns false the search simply goes through all the children.
ScrollView::NarrowedHitSearch::NarrowedHitSearch() : d_outermost(!g_hitSearchNarrowed) {
    if (!d_outermost)
        return;
    g_hitSearchNarrowed = true;
    for (ScrollView* view : LiveViews())
        if (!view->d_narrowed && view->d_filterRenderFlag && view->d_container && view->d_container->isVisible() &&
            !view->d_container->getRenderingSurface())
            view->narrowTo(view->getShownArea(view->d_container->isNonClient()));
}

ScrollView::NarrowedHitSearch::~NarrowedHitSearch() {
    if (!d_outermost)
        return;
    // Ends because restoreFilteredOut takes its own view off the list. Views that a drawing had
    // narrowed are given back here too.
    while (!FilteringViews().empty())
        FilteringViews().back()->restoreFilteredOut();
    g_hitSearchNarrowed = false;
}

// Undoes both ways of leaving children out, the marks and the swapped list, and takes the view off
// the list. It may be called at any time: with nothing left out it changes nothing.
void ScrollView::restoreFilteredOut() {
    for (Window* child : d_filteredOut)
        TakeBackIntoDrawing(child);
    d_filteredOut.clear();
    if (d_narrowed)
        d_narrowed->drawAll();
    d_narrowed = nullptr;
    std::vector<ScrollView*>& views = FilteringViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// Subscribes the events that end a narrowing and keep the content indexes right. Earlier
// subscriptions are dropped first, so a second call does not make each handler run twice. The
// GlobalEventSet must exist.
void ScrollView::StartFilteredRendering() {
    StopFilteredRendering();
    GlobalEventSet& global = GlobalEventSet::getSingleton();
    // A surface draws its queued pictures once the windows drawn into it are done: the children
    // left out are visible again before anything else looks at them.
    FilterConnections().push_back(
        global.subscribeEvent(RenderingSurface::EventNamespace + "/" + RenderingSurface::EventRenderQueueStarted,
                              Event::Subscriber([](const EventArgs&) {
                                  while (!FilteringViews().empty())
                                      FilteringViews().back()->restoreFilteredOut();
                                  return false;
                              })));
    // CEGUI moves a drawn window by moving its geometry: what a filtered view left out would stay
    // out. A move or a new size of the view, its content or a child of the content draws the GUI
    // anew.
    // A child of a content that moves or changes size (a row, or a scroll view nested as a row) lies
    // elsewhere in the content's index and brings its screen rectangle up to date: the content's
    // next move brings it up to date again, in view or not.
    auto moved = [](const EventArgs& args) {
        Window* changed = gui::HandedElementWindow(args);
        if (!changed)
            return false;
        if (auto* content = dynamic_cast<ScrollViewContent*>(changed->getParent()))
            content->noteChildChanged(changed);
        Window* window = changed;
        // Three steps cover the cases that matter: the changed window is the view itself, its
        // container, or a child of the container. The nearest view found ends the walk.
        for (int up = 0; window && up < 3; ++up, window = window->getParent()) {
            auto* view = dynamic_cast<ScrollView*>(window);
            if (!view)
                continue;
            if (view->d_filterRenderFlag && (up == 0 || view->d_container))
                view->getGUIContext().markAsDirty();
            break;
        }
        return false;
    };
    // The same change may be reported under either namespace, so both are listened to. The plus
    // sign turns the lambda into a plain function pointer for the subscriber.
    for (const char* ns : {"Window/", "Element/"})
        for (const String& event : {Element::EventMoved, Element::EventSized, Element::EventHorizontalAlignmentChanged,
                                    Element::EventVerticalAlignmentChanged})
            FilterConnections().push_back(global.subscribeEvent(ns + event, Event::Subscriber(+moved)));
    // A child let into or out of the content's clipping, or moved to or from its non-client area,
    // is looked for elsewhere: the content indexes it anew.
    auto reclipped = [](const EventArgs& args) {
        Window* changed = gui::HandedWindow(args);
        if (auto* content = changed ? dynamic_cast<ScrollViewContent*>(changed->getParent()) : nullptr)
            content->noteChildReclipped(changed);
        return false;
    };
    // As above, but this event hands over an element rather than a window, so its arguments are
    // read differently.
    auto movedToOrFromNonClient = [](const EventArgs& args) {
        Window* changed = gui::HandedElementWindow(args);
        if (auto* content = changed ? dynamic_cast<ScrollViewContent*>(changed->getParent()) : nullptr)
            content->noteChildReclipped(changed);
        return false;
    };
    FilterConnections().push_back(
        global.subscribeEvent("Window/" + Window::EventClippedByParentChanged, Event::Subscriber(+reclipped)));
    for (const char* ns : {"Window/", "Element/"})
        FilterConnections().push_back(
            global.subscribeEvent(ns + Element::EventNonClientChanged, Event::Subscriber(+movedToOrFromNonClient)));
    FilterConnections().push_back(
        global.subscribeEvent("Window/" + Window::EventDestructionStarted, Event::Subscriber([](const EventArgs& args) {
                                  Window* gone = gui::HandedWindow(args);
                                  if (!gone)
                                      return false;
                                  // The window is about to be struck from d_filteredOut, after
                                  // which restoreFilteredOut would no longer meet it, so it is
                                  // given back here.
                                  TakeBackIntoDrawing(gone);
                                  // A copy is walked, as restoreFilteredOut erases views from the
                                  // list itself.
                                  const std::vector<ScrollView*> views = FilteringViews();
                                  for (ScrollView* view : views) {
                                      if (view == gone || view->d_narrowed == gone) {
                                          view->restoreFilteredOut();
                                          continue;
                                      }
                                      std::vector<Window*>& out = view->d_filteredOut;
                                      out.erase(std::remove(out.begin(), out.end(), gone), out.end());
                                  }
                                  return false;
                              })));
}

Rectf PlacedArea(const Window& window) {
    // The library's own arithmetic, step by step, so that a window whose record is up to date gets
    // the very same rectangle.
    const Element* parent = window.getParentElement();
    const Sizef size = window.getPixelSize();
    if (!parent)
        return window.getUnclippedOuterRect().get();
    const Rectf base = parent->getChildContentArea(window.isNonClient()).get();
    const float width = base.d_max.d_x - base.d_min.d_x;
    const float height = base.d_max.d_y - base.d_min.d_y;
    const URect& area = window.getArea();
    float x = area.d_min.d_x.d_scale * width + area.d_min.d_x.d_offset + base.d_min.d_x;
    float y = area.d_min.d_y.d_scale * height + area.d_min.d_y.d_offset + base.d_min.d_y;
    if (window.getHorizontalAlignment() == HA_CENTRE)
        x += (width - size.d_width) * 0.5f;
    else if (window.getHorizontalAlignment() == HA_RIGHT)
        x += width - size.d_width;
    if (window.getVerticalAlignment() == VA_CENTRE)
        y += (height - size.d_height) * 0.5f;
    else if (window.getVerticalAlignment() == VA_BOTTOM)
        y += height - size.d_height;
    // Comes after the alignment, since centring may itself yield half a pixel: an odd leftover of
    // 25 adds 12.5.
    if (window.isPixelAligned()) {
        x = AlignedToPixels(x);
        y = AlignedToPixels(y);
    }
    Rectf placed(Vector2f(0.0f, 0.0f), size);
    placed.offset(Vector2f(x, y));
    return placed;
}

// The screen area within which a child counts as showing: the view's own rectangle joined with the
// area of d_viewSize at the content's origin, a pixel wider on each side. A view from 100 to 400
// whose content area starts at 100 and is 300 wide gives 99 to 401.
Rectf ScrollView::getShownArea(bool nonClient) const {
    const Rectf own = getUnclippedOuterRect().get();
    const Vector2f origin = getChildContentArea(nonClient).get().getPosition();
    return Rectf(std::min(own.d_min.d_x, origin.d_x) - 1.0f, std::min(own.d_min.d_y, origin.d_y) - 1.0f,
                 std::max(own.d_max.d_x, origin.d_x + d_viewSize.d_width) + 1.0f,
                 std::max(own.d_max.d_y, origin.d_y + d_viewSize.d_height) + 1.0f);
}

// The view this content may be narrowed for, or null when it must behave as an ordinary window: it
// is not that view's container, is not clipped by it, or has its own surface. The view's render
// filter flag plays no part, so updates and screen area passes are narrowed with that flag off as
// well.
ScrollView* ScrollViewContent::filteringView() const {
    auto* view = dynamic_cast<ScrollView*>(getParent());
    if (!view || view->getContainer() != this || !isClippedByParent() || getRenderingSurface())
        return nullptr;
    return view;
}

// Measures every child and sorts the clipped ones by top edge. The rectangles are relative to the
// content's origin, so scrolling the container does not make the index stale. Unclipped children
// may show anywhere and go to d_everywhere.
void ScrollViewContent::makeIndex() {
    d_index.clear();
    d_everywhere.clear();
    d_tallest = 0.0f;
    const Vector2f origin = getChildContentArea(false).get().getPosition();
    for (size_t i = 0; i < getChildCount(); ++i) {
        Window* child = getChildAtIdx(i);
        if (!child->isClippedByParent()) {
            d_everywhere.push_back(child);
            continue;
        }
        Rectf area = PlacedArea(*child);
        area.offset(Vector2f(-origin.d_x, -origin.d_y));
        d_index.push_back({child, area});
        d_tallest = std::max(d_tallest, area.getHeight());
    }
    std::stable_sort(d_index.begin(), d_index.end(),
                     [](const Placed& a, const Placed& b) { return a.area.d_min.d_y < b.area.d_min.d_y; });
    d_indexed = true;
    d_moved.clear();
}

// Moves the few noted children to their new places without sorting the rest again. It depends on
// d_index being otherwise current, and falls back on makeIndex when a child has changed between
// the clipped and unclipped groups.
void ScrollViewContent::placeMoved() {
    const Vector2f origin = getChildContentArea(false).get().getPosition();
    for (Window* child : d_moved) {
        const auto at =
            std::find_if(d_index.begin(), d_index.end(), [child](const Placed& p) { return p.child == child; });
        if (at == d_index.end() || !child->isClippedByParent()) {
            // A child not clipped by the content may show anywhere and has no place in the index.
            if (at == d_index.end() && !child->isClippedByParent())
                continue;
            makeIndex();
            return;
        }
        // The old entry goes before the new place is searched, so the child is never listed twice
        // and the order that the binary search needs holds.
        d_index.erase(at);
        Rectf area = PlacedArea(*child);
        area.offset(Vector2f(-origin.d_x, -origin.d_y));
        // After the children of the same top, as a stable sort of them all would not say otherwise.
        const auto to = std::upper_bound(d_index.begin(), d_index.end(), area.d_min.d_y,
                                         [](float top, const Placed& p) { return top < p.area.d_min.d_y; });
        d_index.insert(to, {child, area});
        // The tallest height only bounds how far above the area a child showing may start: one
        // that shrank leaves it as it was.
        d_tallest = std::max(d_tallest, area.getHeight());
    }
    d_moved.clear();
}

// Calls `f` for each child that may show in `shown`, in order of top edge, the unclipped ones
// last. False means no narrowing applies and `f` was not called. `f` runs while the index is being
// walked and so must not change it; update collects the children first for that reason.
bool ScrollViewContent::forEachShowing(const Rectf& shown, const std::function<void(Window*)>& f) {
    if (!filteringView())
        return false;
    if (!d_indexed)
        makeIndex();
    else if (!d_moved.empty())
        placeMoved();
    const Vector2f origin = getChildContentArea(false).get().getPosition();
    Rectf local = shown;
    local.offset(Vector2f(-origin.d_x, -origin.d_y));
    // The children whose tops lie from the tallest one's height above the area to its bottom.
    auto it = std::lower_bound(d_index.begin(), d_index.end(), local.d_min.d_y - d_tallest,
                               [](const Placed& p, float top) { return p.area.d_min.d_y < top; });
    for (; it != d_index.end() && it->area.d_min.d_y < local.d_max.d_y; ++it) {
        const Rectf& area = it->area;
        if (area.d_min.d_x < local.d_max.d_x && area.d_max.d_x > local.d_min.d_x && area.d_max.d_y > local.d_min.d_y)
            f(it->child);
    }
    for (Window* child : d_everywhere)
        f(child);
    return true;
}

// On a scroll, brings up to date only the children that show now and those that did before. When
// rows 1 to 10 showed and now 3 to 12 do, rows 3 to 12 are told in the first pass and rows 1 and 2
// in the second; the rest of a long list costs nothing.
void ScrollViewContent::notifyScreenAreaChanged(bool recursive) {
    ScrollView* view = recursive ? filteringView() : nullptr;
    if (!view) {
        ClientWindowType<DefaultWindow>::notifyScreenAreaChanged(recursive);
        // After a pass that was not narrowed it is not known which children hold a rectangle in
        // view, so d_allLive makes the next narrowed pass visit each one.
        d_live.clear();
        d_allLive = true;
        return;
    }
    ClientWindowType<DefaultWindow>::notifyScreenAreaChanged(false);
    std::unordered_set<const Window*> live;
    forEachShowing(view->getShownArea(isNonClient()), [&](Window* child) {
        child->notifyScreenAreaChanged(true);
        live.insert(child);
    });
    // A child that showed, or changed, is brought up to date once more as it leaves: its rectangle
    // then lies out of view. After a full pass every child is.
    if (d_allLive) {
        for (size_t i = 0; i < getChildCount(); ++i)
            if (!live.count(getChildAtIdx(i)))
                getChildAtIdx(i)->notifyScreenAreaChanged(true);
    } else {
        // These pointers are good because onChildRemoved erases a child that leaves the content.
        for (const Window* child : d_live)
            if (!live.count(child))
                const_cast<Window*>(child)->notifyScreenAreaChanged(true);
    }
    d_live.swap(live);
    d_allLive = false;
}

// Replaces the draw list by the `shown` children, put in z order, as the index hands them over by
// top edge. drawAll comes first so that the places are looked up in the full list and never in one
// narrowed before.
void ScrollViewContent::drawOnly(std::vector<Window*> shown) {
    drawAll();
    // The shown children in their z order, by each one's place in the drawing order. The places are
    // taken anew when one no longer holds its child: a child was added, removed or moved in front.
    const auto placed = [this](const Window* child) {
        // A kept place counts only if the list still holds the child there, so the map may be out
        // of date without harm and is rebuilt only on a miss.
        const auto at = d_zPlace.find(child);
        return at != d_zPlace.end() && at->second < d_drawList.size() && d_drawList[at->second] == child;
    };
    if (!std::all_of(shown.begin(), shown.end(), placed)) {
        d_zPlace.clear();
        d_zPlace.reserve(d_drawList.size());
        for (size_t i = 0; i < d_drawList.size(); ++i)
            d_zPlace[d_drawList[i]] = i;
        // A child CEGUI does not draw is not drawn here either.
        shown.erase(std::remove_if(shown.begin(), shown.end(), [&](const Window* child) { return !placed(child); }),
                    shown.end());
    }
    std::sort(shown.begin(), shown.end(),
              [this](const Window* a, const Window* b) { return d_zPlace.at(a) < d_zPlace.at(b); });
    ChildDrawList only(shown.begin(), shown.end());
    d_fullDrawList.swap(d_drawList);
    // The narrowed list is kept twice, once to draw from and once for drawAll to compare with,
    // which shows whether anything changed it in the meantime.
    d_drawList = only;
    d_narrowedDrawList.swap(only);
    d_narrowed = true;
}

void ScrollViewContent::drawAll() {
    if (!d_narrowed)
        return;
    d_narrowed = false;
    // With a full list of A B C D narrowed to B C, and E added on top during the drawing, the list
    // is now B C E; A and D go first and the result is A D B C E.
    if (d_drawList != d_narrowedDrawList) {
        // Children were added, removed or moved in front while drawn: those drawn keep the order
        // they have now, in front of the others.
        const std::unordered_set<const Window*> drawn(d_drawList.begin(), d_drawList.end());
        ChildDrawList all;
        all.reserve(d_fullDrawList.size() + d_drawList.size());
        for (Window* child : d_fullDrawList)
            if (!drawn.count(child) && !d_removedWhileNarrowed.count(child))
                all.push_back(child);
        all.insert(all.end(), d_drawList.begin(), d_drawList.end());
        d_fullDrawList.swap(all);
    }
    d_drawList.swap(d_fullDrawList);
    d_fullDrawList.clear();
    d_narrowedDrawList.clear();
    d_removedWhileNarrowed.clear();
}

// Updates only the children that show and makes up for lost time when one comes back: a child out
// of view for 2 seconds gets those 2 seconds in a single update, so its timers and animations end
// up where they should be.
void ScrollViewContent::update(float elapsed) {
    d_clock += static_cast<double>(elapsed);
    ScrollView* view = filteringView();
    if (!view) {
        ClientWindowType<DefaultWindow>::update(elapsed);
        // The base class has just updated the children, so one common time replaces the separate
        // ones.
        d_updatedAt.clear();
        d_allUpdatedAt = d_clock;
        return;
    }
    // CEGUI's update of the window itself.
    updateSelf(elapsed);
    if (RenderingSurface* surface = getRenderingSurface(); surface && surface->isRenderingWindow())
        static_cast<RenderingWindow*>(surface)->update(elapsed);
    UpdateEventArgs args(this, elapsed);
    fireEvent(EventUpdated, args, EventNamespace);
    // The children that show, each with the time since it was last updated; those out of view wait.
    std::vector<Window*> due;
    forEachShowing(view->getShownArea(isNonClient()), [&](Window* child) { due.push_back(child); });
    // While this points at the list, onChildRemoved blanks the entry of a child that a handler
    // takes out, so a window already gone is not updated. It is reset below, before the list goes
    // out of scope.
    d_updating = &due;
    for (Window*& child : due) {
        // A handler of an earlier one may have taken it out of the content.
        if (!child)
            continue;
        // A child without its own entry was last updated in the latest common pass.
        const auto at = d_updatedAt.find(child);
        const double since = d_clock - (at == d_updatedAt.end() ? d_allUpdatedAt : at->second);
        // Noted whether or not the mode lets the child update, so a hidden child that waits for
        // visibility does not save up that time.
        d_updatedAt[child] = d_clock;
        if (child->getUpdateMode() == WUM_ALWAYS || (child->getUpdateMode() == WUM_VISIBLE && child->isVisible()))
            child->update(static_cast<float>(since));
    }
    d_updating = nullptr;
}

namespace {

// A window's own handler of a change of its z order, which CEGUI keeps to the window's class.
struct ZOrderAccess : Window {
    // Naming the protected handler through a derived struct is what makes it reachable; the call
    // is still virtual, so the window's own class handles it.
    static void Changed(Window* window) {
        WindowEventArgs args(window);
        (window->*(&ZOrderAccess::onZChanged))(args);
    }
};

}  // namespace

// A shortcut for filling long lists: when the new window simply goes on top, it alone is told of
// its z order and its siblings are not. Anything else, such as a child added again or a window
// that stays on top, takes the library's way.
void ScrollViewContent::addChild_impl(Element* element) {
    auto* window = dynamic_cast<Window*>(element);
    // Only a window that goes on top of all the others leaves their order as it was (windows always
    // on top are at the end of the drawing order).
    if (!window || isChild(element) || window->isAlwaysOnTop() ||
        (!d_drawList.empty() && d_drawList.back()->isAlwaysOnTop())) {
        ClientWindowType<DefaultWindow>::addChild_impl(element);
        return;
    }
    // What CEGUI's window does, but for the z order's news.
    NamedElement::addChild_impl(window);  // NOLINT(bugprone-parent-virtual-call): the window step is replaced here
    addWindowToDrawList(*window);
    SettleAdditionUnderway(*window);
    window->invalidate(true);
    ZOrderAccess::Changed(window);
    getGUIContext().updateWindowContainingMouse();
}

// Records that a child lies elsewhere. With no valid index there is nothing to note, since
// makeIndex measures all children, and a child already noted is not noted again. Past kFewMoved
// the whole index is dropped.
void ScrollViewContent::noteChildChanged(Window* child) {
    // A few children moved are placed anew in the index as it is; more, and it is made again.
    if (d_indexed && std::find(d_moved.begin(), d_moved.end(), child) == d_moved.end()) {
        if (d_moved.size() < kFewMoved)
            d_moved.push_back(child);
        else
            d_indexed = false;
    }
    // The child's own rectangle may now lie in view, so the next pass has to visit it even if it
    // is not shown then. With d_allLive set it will be visited anyway.
    if (!d_allLive)
        d_live.insert(child);
}

// The child may have to change between d_index and d_everywhere, which moving its entry cannot do,
// so the index is made anew.
void ScrollViewContent::noteChildReclipped(Window* child) {
    d_indexed = false;
    noteChildChanged(child);
}

void ScrollViewContent::onChildAdded(ElementEventArgs& e) {
    ClientWindowType<DefaultWindow>::onChildAdded(e);
    // Cleared before the child is noted, as a new child has no entry that placeMoved could move.
    d_indexed = false;
    noteChildChanged(static_cast<Window*>(e.element));
    // Its time starts now; without an entry its first update would also count the time before it
    // was added.
    d_updatedAt[static_cast<Window*>(e.element)] = d_clock;
}

// Drops the pointers kept to the child, which may be destroyed next. The index is only marked
// stale: makeIndex clears the old entries without reading them.
void ScrollViewContent::onChildRemoved(ElementEventArgs& e) {
    ClientWindowType<DefaultWindow>::onChildRemoved(e);
    d_live.erase(static_cast<Window*>(e.element));
    d_updatedAt.erase(static_cast<Window*>(e.element));
    d_zPlace.erase(static_cast<Window*>(e.element));
    if (d_updating)
        std::replace(d_updating->begin(), d_updating->end(), static_cast<Window*>(e.element),
                     static_cast<Window*>(nullptr));
    if (d_narrowed)
        d_removedWhileNarrowed.insert(static_cast<Window*>(e.element));
    d_indexed = false;
}

void ScrollViewContent::onSized(ElementEventArgs& e) {
    ClientWindowType<DefaultWindow>::onSized(e);
    // Children sized or placed by scale lie elsewhere now.
    d_indexed = false;
}

void ScrollView::setFilterRenderFlag(bool filter) {
    if (filter == d_filterRenderFlag)
        return;
    d_filterRenderFlag = filter;
    // What is on screen was drawn under the old setting, and only a new drawing applies the new
    // one.
    getGUIContext().markAsDirty();
}

void ScrollView::StopFilteredRendering() {
    // Given back before disconnecting, because the handler that would restore these views is about
    // to go.
    while (!FilteringViews().empty())
        FilteringViews().back()->restoreFilteredOut();
    for (Event::Connection& c : FilterConnections())
        c->disconnect();
    FilterConnections().clear();
}

// Takes the size the window has by now as the view's size and leaves the window's own size alone.
void ScrollView::endInitialisation() {
    Window::endInitialisation();
    initWithViewSize(getPixelSize(), true, nullptr, false);
}

// Children meant for the view go into its container, so callers can add to the view as to any
// window. Only the container itself, or a child added while there is none, becomes a direct child.
// Null throws.
void ScrollView::addChild_impl(Element* element) {
    if (!element)
        CEGUI_THROW(InvalidRequestException("wnd != 0"));
    if (d_container && element != d_container)
        d_container->addChild(element);
    else
        Window::addChild_impl(element);
}

// Mirrors addChild_impl. When the container itself leaves, d_container is cleared first, so that
// nothing run by the removal can use it through the view.
void ScrollView::removeChild_impl(Element* element) {
    if (!element)
        CEGUI_THROW(InvalidRequestException("wnd != 0"));
    if (d_container && element != d_container) {
        d_container->removeChild(element);
    } else {
        if (element == d_container)
            d_container = nullptr;
        ClientWindowType<Window>::removeChild_impl(element);
    }
}

// Arms a drag but moves nothing yet: touchMoving becomes true only when onTouchMove sees the
// finger go far enough. Touches with another button, outside the view's area, or during a move
// already under way are ignored.
void ScrollView::onTouchBegin(MouseEventArgs& e) {
    WindowAdditionState* ext = GetWindowAdditionState(this);
    if (!ext->touchMoveEnabled || !isHit(e.position, false))
        return;
    // The end of the last touch leaves touchMoving set until the next update. A new touch that
    // comes sooner clears it here, or the check below would turn it away.
    if (d_clearMovingOnUpdate) {
        d_clearMovingOnUpdate = false;
        ext->touchMoving = false;
    }
    if (e.button != LeftButton || ext->touchMoving)
        return;
    const Vector2f corner = WindowToScreen(*this, Vector2f(0.0f, 0.0f));
    if (e.position.d_x < corner.d_x || e.position.d_y < corner.d_y ||
        e.position.d_x >= corner.d_x + d_viewSize.d_width || e.position.d_y >= corner.d_y + d_viewSize.d_height)
        return;
    d_touchStartPos = d_touchLastPos = CoordConverter::screenToWindow(*this, e.position);
    ext->touchMoving = false;
    ext->pinching = false;
    d_dragging = true;
    // A finger put down on gliding content stops it. d_flinging itself is cleared by flingStep,
    // which sees that a drag is under way.
    if (d_flinging)
        fireOwn(EventTouchMoveEnd);
    d_moveStep = Vector2f(0.0f, 0.0f);
    ++e.handled;
}

// Turns finger movement into container movement. Until the finger has gone far enough it only
// measures; then it reports the start, and from the next event on the content follows. With
// DirectionBothFixed the axis is picked while measuring and held for the rest of the drag.
void ScrollView::onTouchMove(MouseEventArgs& e) {
    if (!d_dragging || !d_container)
        return;
    ++e.handled;
    d_lastMoveTime = g_clock();
    WindowAdditionState* ext = GetWindowAdditionState(this);
    const Vector2f p = CoordConverter::screenToWindow(*this, e.position);
    float dx = p.d_x - d_touchLastPos.d_x;
    float dy = p.d_y - d_touchLastPos.d_y;
    float m = 0.0f;
    switch (d_direction) {
    case DirectionBoth:
        m = std::sqrt(dx * dx + dy * dy);
        break;
    case DirectionVertical:
        m = dy;
        break;
    case DirectionHorizontal:
        m = dx;
        break;
    default:
        if ((dx == 0.0f && dy == 0.0f) || ext->touchMoving) {
            m = 0.0f;
        } else {
            ext->pinching = false;
            // Angle between the vector from p to the start point and the vertical axis.
            Vector2f a(d_touchStartPos.d_x - p.d_x, d_touchStartPos.d_y - p.d_y);
            Vector2f b(0.0f, d_touchStartPos.d_y);
            const float la = std::sqrt(a.d_x * a.d_x + a.d_y * a.d_y);
            const float lb = std::fabs(b.d_y);
            if (la > 0.0f)
                a = Vector2f(a.d_x / la, a.d_y / la);
            if (lb > 0.0f)
                b = Vector2f(0.0f, b.d_y / lb);
            // Rounding can push the product a little past 1, for which acos would give no number.
            float c = std::max(-1.0f, std::min(1.0f, a.d_x * b.d_x + a.d_y * b.d_y));
            float r = std::acos(c);
            if (r < 1.1920929e-07f)
                r = 0.0f;
            float angle = r / 3.1415926f * 180.0f;
            // Folding makes up and down count alike, so only the steepness decides; exactly 45
            // degrees goes to the vertical axis.
            if (angle >= 90.0f)
                angle = 180.0f - angle;
            if (angle <= 45.0f) {
                d_fixedAxis = 1;
                m = dy;
            } else {
                d_fixedAxis = 0;
                m = dx;
            }
        }
        break;
    }
    if (!ext->touchMoving) {
        const SystemAdditionState& sys = GetSystemAdditionState();
        // The distance is measured in the system's touch unit, not in bare pixels. With a scale of
        // 1 and a unit of 160, a move of 6 pixels gives 0.0375 and is ignored, while 8 pixels give
        // 0.05 and start the drag. d_touchLastPos stays put on the way out, so slow small moves
        // add up.
        const float q =
            m * (sys.touchMoveScale.d_x + sys.touchMoveScale.d_y) * 0.5f / static_cast<float>(sys.touchMoveUnit);
        if (std::fabs(q) < 0.04375f)
            return;
        fireOwn(EventTouchMoveStart);
        // The distance used up to pass the threshold is not applied, so the content does not jump
        // as the drag starts.
        dx = dy = 0.0f;
    } else {
        if (!d_vertCanMove)
            dy = 0.0f;
        if (!d_horzCanMove)
            dx = 0.0f;
    }
    // Updated even while the finger is outside the view, so the content does not leap by the
    // distance covered there when it comes back.
    d_touchLastPos = p;
    ext->touchMoving = true;
    if (p.d_x < 0.0f || p.d_y < 0.0f || p.d_x >= d_viewSize.d_width || p.d_y >= d_viewSize.d_height)
        return;
    if (d_direction == DirectionHorizontal)
        dy = 0.0f;
    else if (d_direction == DirectionVertical)
        dx = 0.0f;
    else if (d_direction == DirectionBothFixed) {
        if (d_fixedAxis == 0)
            dy = 0.0f;
        else if (d_fixedAxis == 1)
            dx = 0.0f;
    }
    // The last step is kept as the speed with which a fling starts.
    d_moveStep = Vector2f(dx, dy);
    const Vector2f q = getContainerPosition();
    moveContainer(q.d_x + dx, q.d_y + dy);
}

// Hands the movement over to flingStep. The fling is set even when its step is zero, as its end is
// what starts the bounce back for content left past an end.
void ScrollView::onTouchEnd(MouseEventArgs& e) {
    if (touchMoving()) {
        d_flinging = true;
        // A finger that rested for more than a tenth of a second before lifting was not throwing
        // the content.
        if (g_clock() - d_lastMoveTime > 0.1)
            d_moveStep = Vector2f(0.0f, 0.0f);
        // The flag is cleared in the next update rather than now, so subscribers to TouchEnd,
        // which run after this handler, still see that the touch was a move.
        d_clearMovingOnUpdate = true;
    }
    d_dragging = false;
    ++e.handled;
}

// Zooms about the pinch point, with wheelChange as the factor, kept within the two scale limits.
// The point under the fingers is found in the container, scaled, and the container shifted so that
// it lies under them again. The time taken is left in d_zoomTime in microseconds.
void ScrollView::onTouchMoveScale(MouseEventArgs& e) {
    WindowAdditionState* ext = GetWindowAdditionState(this);
    if (!ext->touchScaleEnabled || !d_container)
        return;
    const uint64_t t0 = GetMicrosecondTime();
    float s = std::min(d_zoomScale * e.wheelChange, d_maxScale);
    s = std::max(s, d_minScale);
    if (s != d_zoomScale && s > 0.0f) {
        const float old = d_zoomScale;
        d_lastZoomScale = old;
        d_zoomScale = s;
        const Vector2f c = CoordConverter::screenToWindow(*d_container, e.position);
        surfaceContent();
        SetWindowSurfaceScale(d_container, s, s);
        // Must come before moveContainer, which clamps to limits that depend on the new scale.
        updateInsets();
        // With the container's corner at the screen's origin, a pinch at (100, 50) going from
        // scale 1 to 1.5 puts that point at (150, 75), so the container moves by (-50, -25), as
        // far as the limits allow.
        const Vector2f scaled(c.d_x * (s / old), c.d_y * (s / old));
        const Vector2f screen = WindowToScreen(*d_container, scaled);
        const Vector2f q = getContainerPosition();
        moveContainer(e.position.d_x - screen.d_x + q.d_x, e.position.d_y - screen.d_y + q.d_y);
    }
    d_zoomTime = static_cast<double>(GetMicrosecondTime() - t0);
    ext->pinching = true;
    // A pinch is not a move: dragging on after it has to pass the threshold again.
    ext->touchMoving = false;
    if (!d_dragging) {
        d_dragging = true;
        d_touchStartPos = d_touchLastPos = CoordConverter::screenToWindow(*this, e.position);
        CaptureTouch(this);
    }
}

// The fling goes before the bounce, so a fling that ends past an edge starts moving back in the
// same update. A drag begun since the last touch keeps its moving flag.
void ScrollView::updateSelf(float elapsed) {
    Window::updateSelf(elapsed);
    if (d_clearMovingOnUpdate) {
        d_clearMovingOnUpdate = false;
        if (!d_dragging)
            setTouchMoving(false);
    }
    flingStep();
    bounceBackStep(elapsed);
}

// Glides on by the last step, which shrinks to 85 percent with each update, whatever time has
// passed. A step of 10 falls below 1 after 15 updates, which ends the fling; leaving the resting
// range ends it sooner.
void ScrollView::flingStep() {
    if (!d_flinging)
        return;
    if (d_dragging) {
        d_flinging = false;
        return;
    }
    if (!d_container) {
        d_flinging = false;
        return;
    }
    const Vector2f start = getContainerPosition();
    // Placed without limits first so that the test below can see the content leave the range;
    // moveContainer then clamps it to what a drag may reach and fires the event.
    placeContainer(start.d_x + static_cast<float>(Round(d_moveStep.d_x)),
                   start.d_y + static_cast<float>(Round(d_moveStep.d_y)));
    const Vector2f m = minContainerOffset();
    const Vector2f q = getContainerPosition();
    d_moveStep = Vector2f(d_moveStep.d_x * 0.85f, d_moveStep.d_y * 0.85f);
    moveContainer(q.d_x, q.d_y);
    if ((std::fabs(d_moveStep.d_x) > 1.0f || std::fabs(d_moveStep.d_y) > 1.0f) && q.d_x >= m.d_x && q.d_x <= 0.0f &&
        q.d_y >= m.d_y && q.d_y <= 0.0f)
        return;
    d_flinging = false;
    startBounceBack();
    // With a bounce to come, the end is reported by bounceBackStep, so a touch move has one end
    // event and not two.
    if (!d_bouncingBack)
        fireOwn(EventTouchMoveEnd);
}

// Aims at the nearest position in the resting range and does nothing when the content is already
// there. At 40 past the start the target is 0 and the direction is -1 on that axis.
void ScrollView::startBounceBack() {
    if (!d_container)
        return;
    const Vector2f m = minContainerOffset();
    const Vector2f q = getContainerPosition();
    Vector2f t = q;
    if (d_direction == DirectionHorizontal || d_direction == DirectionBoth || d_fixedAxis == 0)
        t.d_x = std::min(0.0f, std::max(q.d_x, m.d_x));
    if (d_direction == DirectionVertical || d_direction == DirectionBoth || d_fixedAxis == 1)
        t.d_y = std::min(0.0f, std::max(q.d_y, m.d_y));
    if (t.d_x == q.d_x && t.d_y == q.d_y)
        return;
    d_bounceTarget = t;
    const float dx = t.d_x - q.d_x, dy = t.d_y - q.d_y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // The early return above guarantees a distance other than zero, so the division holds.
    d_bounceDir = Vector2f(dx / len, dy / len);
    d_bouncingBack = true;
}

// Moves back at d_bounceSpeed pixels a second: at 800, an overshoot of 40 is gone in 0.05 seconds.
// Each axis stops exactly at its target, however long the frame.
void ScrollView::bounceBackStep(float elapsed) {
    if (!d_bouncingBack)
        return;
    if (!d_container) {
        d_bouncingBack = false;
        return;
    }
    const Vector2f q = getContainerPosition();
    float nx = q.d_x + d_bounceSpeed * d_bounceDir.d_x * elapsed;
    float ny = q.d_y + d_bounceSpeed * d_bounceDir.d_y * elapsed;
    // Which side counts as past the target depends on the direction. An axis that does not move is
    // at its target from the start and counts as done.
    const bool xDone = d_bounceDir.d_x <= 0.0f ? nx <= d_bounceTarget.d_x : nx >= d_bounceTarget.d_x;
    const bool yDone = d_bounceDir.d_y <= 0.0f ? ny <= d_bounceTarget.d_y : ny >= d_bounceTarget.d_y;
    if (xDone)
        nx = d_bounceTarget.d_x;
    if (yDone)
        ny = d_bounceTarget.d_y;
    placeContainer(nx, ny);
    fireOwn(EventContainerMoved);
    if (xDone && yDone) {
        d_bouncingBack = false;
        fireOwn(EventTouchMoveEnd);
    }
}

PageScrollView::PageScrollView(const String& type, const String& name) : ScrollView(type, name) {
    const String propertyOrigin("PageScrollView");
    CEGUI_DEFINE_PROPERTY(PageScrollView, int, "MaxPage",
                          "Property to get/set the MaxPage of the PageScrollView.  Value is a float.",
                          &PageScrollView::setMaxPageQuiet, &PageScrollView::getMaxPage, 1);
    CEGUI_DEFINE_PROPERTY(PageScrollView, int, "CurPage",
                          "Property to get/set the CurPage of the PageScrollView.  Value is a float.",
                          &PageScrollView::setCurPageQuiet, &PageScrollView::getCurPage, 1);
    CEGUI_DEFINE_PROPERTY(PageScrollView, int, "MinPage",
                          "Property to get/set the MinPage of the PageScrollView.  Value is a float.",
                          &PageScrollView::setMinPageQuiet, &PageScrollView::getMinPage, 1);
    CEGUI_DEFINE_PROPERTY(PageScrollView, bool, "LoopPage",
                          "Property to get/set LoopPage of the PageScrollView.  Value is a either \"True\" or "
                          "\"False\".",
                          &PageScrollView::setLoopPage, &PageScrollView::isLoopPage, true);
}

// With pages 1 to 5 and page 5 current, a maximum of 3 makes page 3 current. A maximum below the
// minimum, as may happen while the two are being set one after the other, leaves the current page
// alone.
void PageScrollView::setMaxPage(int page, bool fireEvent) {
    if (page == d_maxPage)
        return;
    d_maxPage = page;
    // A lowered maximum pulls the current page down with it.
    if (d_curPage > d_maxPage && d_maxPage >= d_minPage)
        setCurPage(d_maxPage, fireEvent);
}

// A raised minimum pulls the current page up with it, going through setCurPage so that the event
// is fired on the same terms.
void PageScrollView::setMinPage(int page, bool fireEvent) {
    if (page == d_minPage)
        return;
    d_minPage = page;
    if (d_curPage < d_minPage)
        setCurPage(d_minPage, fireEvent);
}

// Keeps the page in range, by wrapping or by clamping. With pages 1 to 5, asking for 6 gives 1
// when looping and 5 when not, and 0 gives 5 or 1. Wrapping goes to the far end whatever the
// distance, so 8 gives 1 too. Ending up on the current page fires nothing.
void PageScrollView::setCurPage(int page, bool fireEvent) {
    if (page == d_curPage)
        return;
    int next = page;
    if (!d_loopPage)
        next = std::max(d_minPage, std::min(page, d_maxPage));
    else if (page > d_maxPage)
        next = d_minPage;
    else if (page < d_minPage)
        next = d_maxPage;
    if (next == d_curPage)
        return;
    d_curPage = next;
    if (fireEvent) {
        WindowEventArgs args(this);
        onPageChanged(args);
    }
}

void PageScrollView::onPageChanged(WindowEventArgs& e) {
    fireEvent(EventPageChanged, e, EventNamespace);
}

// Turns a page when the content was pulled far enough past an end, horizontally only. With
// bouncing on, that is half the inset: for a view and content 300 wide and a ratio of 0.2, 30
// pixels, so letting go at -30 or less goes forward and at 30 or more goes back.
void PageScrollView::onTouchEnd(MouseEventArgs& e) {
    if (d_maxPage > d_minPage && d_container) {
        float lower = minContainerOffset().d_x;
        float upper = 0.0f;
        if (d_bounceEnabled) {
            const float h = d_viewSize.d_width * std::min(d_insetRatio, 1.0f) * 0.5f;
            lower -= h;
            upper += h;
        }
        // Without bouncing, content that fits the view has both limits at 0, and every touch would
        // count as past the end.
        if (lower != upper) {
            const float x = getContainerPosition().d_x;
            if (x <= lower)
                setCurPage(d_curPage + 1, true);
            else if (x >= upper)
                setCurPage(d_curPage - 1, true);
        }
    }
    // Comes last, so the page is judged by where the finger left the content, before the fling and
    // bounce move it.
    ScrollView::onTouchEnd(e);
}

}  // namespace CEGUI
