#include "gui/widgets/TouchInput.h"

#include "gui/richtext/HyperLinkManager.h"
#include "gui/widgets/ScrollView.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/Titlebar.h>
#include <CEGUI/widgets/Tooltip.h>

#include <algorithm>
#include <cstdio>

namespace CEGUI {
namespace touch {

namespace {

Window* ContextTarget(GUIContext& context, const Vector2f& point, bool allowDisabled) {
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible())
        return nullptr;
    Window* target = root->getTargetChildAtPosition(point, allowDisabled);
    if (!target)
        target = root;
    Window* modal = context.getModalWindow();
    if (modal && target != modal && !target->isAncestor(modal))
        target = modal;
    return target;
}

MouseEventArgs MouseArgs(GUIContext& context, Window* window, const Vector2f& point) {
    MouseEventArgs args(window);
    args.position = point;
    args.moveDelta = Vector2f(0.0f, 0.0f);
    args.button = LeftButton;
    args.sysKeys = context.getSystemKeys().get();
    args.wheelChange = 0.0f;
    args.clickCount = 1;
    return args;
}

// The touch begins at `target` and bubbles to the nearest ancestor that takes touches there.
void TouchBegin(GUIContext& context, Window* target, const Vector2f& point) {
    Window* modal = context.getModalWindow();
    for (Window* w = target; w;) {
        WindowAdditionState* ext = GetWindowAdditionState(w);
        if (ext->touchMoveEnabled && IsWindowHit(w, point, false)) {
            ext->pinching = false;
            MouseEventArgs args = MouseArgs(context, w, point);
            w->fireEvent("TouchBegin", args, Window::EventNamespace);
            CaptureTouch(w);
            return;
        }
        if (w == modal)
            return;
        w = w->getParent();
    }
}

// How far off the display's top-left corner the GUI's pointer waits while the real one is out of
// the picture: beyond any window placed partly off the display, and any pointer image.
constexpr float kPointerAway = 100000.0f;

Window* g_disabledPress = nullptr;
// The press in progress (from Press to Release or Cancel), the window it went to, and whether a
// release of a press cancelled under the finger is still to come.
bool g_pressed = false;
Window* g_pressTarget = nullptr;
bool g_swallowRelease = false;
// Where the pointer hovers without a press (after Hover, until Leave or a press).
bool g_hovering = false;
Vector2f g_hoverPoint(0.0f, 0.0f);
// The window whose tooltip typing hid: the pointer's next move over it brings the tooltip back.
Window* g_tipHiddenFrom = nullptr;

// A title bar dragging its frame window past the parent's edge: the window moves back so that a
// grip of the title bar (its whole height, kTitleBarGrip of its length beside the close button)
// stays inside, and the close button whole as the look draws it: the button and the bar's end
// after it, where a look draws the box the button sits in (TaharezLook's system area). Dragged
// right, the window stops where the later of the two meets the edge. A bar without a close button
// keeps kTitleBarGrip of the end nearer the parent.
void KeepTitleBarGrip(GUIContext& context) {
    Titlebar* bar = dynamic_cast<Titlebar*>(context.getInputCaptureWindow());
    FrameWindow* frame = bar ? dynamic_cast<FrameWindow*>(bar->getParent()) : nullptr;
    if (!frame || !bar->isDragged())
        return;
    const Rectf title = bar->getUnclippedOuterRect().get();
    Rectf room = frame->getParent() ? frame->getParent()->getInnerRectClipper()
                                    : Rectf(Vector2f(0.0f, 0.0f), context.getSurfaceSize());
    if (room.getWidth() <= 0.0f || room.getHeight() <= 0.0f)
        return;
    // The close button at the title bar's end is no grip: the part left of it is.
    float gripRight = title.right();
    float closeRight = 0.0f;  // 0: no close button on the bar
    float keptTop = title.top(), keptBottom = title.bottom();
    const PushButton* close = frame->getCloseButton();
    if (close && close->isEffectiveVisible()) {
        const Rectf button = close->getUnclippedOuterRect().get();
        if (button.left() > title.left() && button.left() < gripRight) {
            gripRight = button.left();
            closeRight = std::max(button.right(), title.right());
            keptTop = std::min(keptTop, button.top());
            keptBottom = std::max(keptBottom, button.bottom());
        }
    }
    const float grip = std::min(kTitleBarGrip, gripRight - title.left());
    float dx = 0.0f, dy = 0.0f;
    if (gripRight < room.left() + grip)
        dx = room.left() + grip - gripRight;
    else if (closeRight > 0.0f && closeRight > room.right())
        dx = room.right() - closeRight;
    else if (closeRight <= 0.0f && title.left() > room.right() - grip)
        dx = room.right() - grip - title.left();
    if (keptTop < room.top())
        dy = room.top() - keptTop;
    else if (keptBottom > room.bottom())
        dy = std::max(room.top() - keptTop, room.bottom() - keptBottom);
    if (dx != 0.0f || dy != 0.0f)
        frame->setPosition(frame->getPosition() + UVector2(UDim(0.0f, dx), UDim(0.0f, dy)));
}

}  // namespace

bool IsPressed() {
    return g_pressed;
}

void Reset() {
    g_hovering = false;
    g_pressed = false;
    g_pressTarget = nullptr;
    g_disabledPress = nullptr;
    g_swallowRelease = false;
    g_tipHiddenFrom = nullptr;
}

void ForgetWindow(Window* window) {
    if (g_tipHiddenFrom == window)
        g_tipHiddenFrom = nullptr;
    if (g_pressTarget == window)
        g_pressTarget = nullptr;
    if (g_disabledPress == window)
        g_disabledPress = nullptr;
}

Window* PressTargetWindow(GUIContext& context, const Vector2f& point) {
    return ContextTarget(context, point, true);
}

bool Wheel(GUIContext& context, const Vector2f& point, float steps, bool (*takesWheel)(const Window*)) {
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible() || steps == 0.0f)
        return false;
    if (!g_pressed)
        Hover(context, point);
    // The windows between the one under the pointer and the one that scrolls pass the wheel up
    // for this turn only (the library's input propagation, off by default).
    struct Lifted {
        std::vector<Window*> windows;
        ~Lifted() {
            for (Window* w : windows)
                w->setMouseInputPropagationEnabled(false);
        }
    } lifted;
    Window* target = ContextTarget(context, context.getMouseCursor().getPosition(), false);
    Window* holder = target;
    while (holder && !(takesWheel && takesWheel(holder)))
        holder = holder->getParent();
    for (Window* w = target; holder && w != holder; w = w->getParent())
        if (!w->isMouseInputPropagationEnabled()) {
            w->setMouseInputPropagationEnabled(true);
            lifted.windows.push_back(w);
        }
    return context.injectMouseWheelChange(steps);
}

void Press(GUIContext& context, const Vector2f& point) {
    // The press lands with the pointer over its target: the library tells a window of the pointer
    // only on a move, and a press where the last one left the pointer (the pointer gone since, and
    // come back at that spot) would reach a window that never saw it come, such as a list's column
    // header, whose release then sorts nothing.
    if (context.getMouseCursor().getPosition() == point)
        context.injectMousePosition(point.d_x + 0.5f, point.d_y);
    context.injectMousePosition(point.d_x, point.d_y);
    context.updateWindowContainingMouse();
    Window* target = ContextTarget(context, point, true);
    g_hovering = false;
    g_pressed = true;
    g_pressTarget = target;
    g_swallowRelease = false;
    std::printf("MouseButtonDown:%s\n", target ? target->getName().c_str() : "");
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->fireLeftActive(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    g_disabledPress = nullptr;
    if (target && target->isDisabled()) {
        MouseEventArgs args = MouseArgs(context, target, point);
        target->fireEvent("DisabledMouseButtonDown", args, Window::EventNamespace);
        g_disabledPress = target;
    } else {
        context.injectMouseButtonDown(LeftButton);
        // A press soon after another on the same window is taken as a double or triple click,
        // which replaces the button's own press: quick taps on a button would lose every second
        // click. The button is pressed all the same, so each tap is a click.
        ButtonBase* button = dynamic_cast<ButtonBase*>(target);
        if (button && !button->isPushed() && button->captureInput())
            button->setPushedState(true);
    }
    if (target)
        TouchBegin(context, target, point);
}

void Move(GUIContext& context, const Vector2f& point) {
    {
        // A drag moves the pointer every frame: the searches for what lies under it pass over the
        // rows scrolled out of view.
        ScrollView::NarrowedHitSearch narrowed;
        context.injectMousePosition(point.d_x, point.d_y);
        KeepTitleBarGrip(context);
        if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
            links->updateHover(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    }
    Window* captured = GetTouchCaptureWindow();
    if (!captured)
        return;
    MouseEventArgs args = MouseArgs(context, captured, point);
    captured->fireEvent("TouchMove", args, Window::EventNamespace);
    const WindowAdditionState* ext = FindWindowAdditionState(captured);
    if (ext && (ext->touchMoving || ext->pinching))
        if (Window* under = context.getWindowContainingMouse())
            if (Tooltip* tip = under->getTooltip())
                tip->setTargetWindow(nullptr);
}

void Release(GUIContext& context, const Vector2f& point) {
    g_pressed = false;
    g_pressTarget = nullptr;
    if (g_swallowRelease) {
        // The press was ended when its windows were hidden: this release belongs to nothing.
        g_swallowRelease = false;
        context.injectMouseLeaves();
        return;
    }
    Window* captured = GetTouchCaptureWindow();
    if (captured) {
        MouseEventArgs args = MouseArgs(context, captured, point);
        captured->fireEvent("TouchEnd", args, Window::EventNamespace);
        // The handlers may have destroyed the window: read its record again.
        ReleaseTouchCapture(GetTouchCaptureWindow() == captured ? captured : nullptr);
        const WindowAdditionState* ext = FindWindowAdditionState(captured);
        if (ext && (ext->touchMoving || ext->pinching)) {
            // A drag or a pinch ends here: no mouse-up and no click for what lies under it.
            if (Window* capture = context.getInputCaptureWindow())
                capture->releaseInput();
            g_disabledPress = nullptr;
            context.injectMouseLeaves();
            return;
        }
    }
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->updateHover(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    Window* target = ContextTarget(context, point, true);
    const bool disabled = (target && target->isDisabled()) || g_disabledPress;
    g_disabledPress = nullptr;
    if (!disabled)
        context.injectMouseButtonUp(LeftButton);
    context.injectMouseLeaves();
}

void Cancel(GUIContext& context, bool releaseFollows) {
    if (!g_pressed)
        return;
    g_pressed = false;
    g_pressTarget = nullptr;
    g_disabledPress = nullptr;
    g_swallowRelease = releaseFollows;
    const Vector2f point = context.getMouseCursor().getPosition();
    if (Window* captured = GetTouchCaptureWindow()) {
        MouseEventArgs args = MouseArgs(context, captured, point);
        captured->fireEvent("TouchEnd", args, Window::EventNamespace);
        ReleaseTouchCapture(GetTouchCaptureWindow() == captured ? captured : nullptr);
    }
    // Capture lost ends a title bar's drag, a button's push and a thumb's drag, with no click.
    if (Window* capture = context.getInputCaptureWindow())
        capture->releaseInput();
    context.injectMouseLeaves();
}

void CancelHiddenPress(GUIContext& context) {
    if (!g_pressed)
        return;
    auto unseen = [](const Window* w) { return w && !w->isEffectiveVisible(); };
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible() || unseen(g_pressTarget) || unseen(context.getInputCaptureWindow()) ||
        unseen(GetTouchCaptureWindow()))
        Cancel(context, true);
}

void Hover(GUIContext& context, const Vector2f& point) {
    if (g_pressed)
        return;
    ScrollView::NarrowedHitSearch narrowed;
    g_hovering = true;
    g_hoverPoint = point;
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible()) {
        // The library would still find the hidden GUI's windows under the pointer.
        if (context.getWindowContainingMouse())
            context.injectMouseLeaves();
        return;
    }
    if (context.getMouseCursor().getPosition() == point) {
        // The library tells a window of a move only: a pointer back where the last release
        // left it comes in from half a pixel aside, so that a button lights up again.
        context.injectMousePosition(point.d_x + 0.5f, point.d_y);
    }
    context.injectMousePosition(point.d_x, point.d_y);
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->updateHover(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    // The pointer moved over the window whose tooltip typing hid: it comes back as on a new hover.
    if (Window* hidden = g_tipHiddenFrom) {
        g_tipHiddenFrom = nullptr;
        Window* under = context.getWindowContainingMouse();
        Tooltip* tip = under == hidden ? hidden->getTooltip() : nullptr;
        if (tip && !tip->getTargetWindow() && !hidden->isAncestor(tip))
            tip->setTargetWindow(hidden);
    }
}

void Typed(GUIContext& context) {
    Window* under = context.getWindowContainingMouse();
    Tooltip* tip = under ? under->getTooltip() : nullptr;
    if (!tip || !tip->getTargetWindow())
        return;
    g_tipHiddenFrom = const_cast<Window*>(tip->getTargetWindow());
    tip->setTargetWindow(nullptr);  // the tooltip goes at the next time pulse
}

void Leave(GUIContext& context) {
    if (g_pressed)
        return;
    g_tipHiddenFrom = nullptr;
    g_hovering = false;
    context.injectMouseLeaves();
    // The GUI's pointer goes with the real one. Left at its last place, it would be found over the
    // window there again at the next search for the window under it (which the library makes after
    // any window moves, shows or hides): that window's hover look, its tooltip a moment later, and
    // the pointer's image it sets (an edit box's I-beam) would come back with the pointer outside.
    // Off the display the search finds only the root sheet (or a modal window), with nothing on it
    // hovered; the next hover or press brings the pointer back.
    MouseCursor& cursor = context.getMouseCursor();
    const URect reach(UDim(0.0f, -kPointerAway), UDim(0.0f, -kPointerAway), UDim(1.0f, 0.0f), UDim(1.0f, 0.0f));
    cursor.setUnifiedConstraintArea(&reach);
    cursor.setPosition(Vector2f(-kPointerAway, -kPointerAway));
}

void RefreshHover(GUIContext& context, Window* changed) {
    // A tooltip comes and goes with the hover itself.
    if (!g_hovering || g_pressed || !changed || dynamic_cast<Tooltip*>(changed))
        return;
    ScrollView::NarrowedHitSearch narrowed;
    Window* under = nullptr;
    Window* root = context.getRootWindow();
    if (root && root->isEffectiveVisible())
        under = root->getTargetChildAtPosition(g_hoverPoint, false);
    auto inside = [changed](const Window* w) { return w && (w == changed || w->isAncestor(changed)); };
    if (!inside(under) && !inside(context.getWindowContainingMouse()))
        return;
    // The library tells a window of the hover only on a move: the pointer comes in again.
    context.injectMouseLeaves();
    Hover(context, g_hoverPoint);
}

Window* TouchTargetWindow(GUIContext& context, const Vector2f& point) {
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible())
        return nullptr;
    Window* start = nullptr;
    {
        ScrollView::NarrowedHitSearch narrowed;
        start = root->getTargetChildAtPosition(point, true);
    }
    Window* found = nullptr;
    for (Window* w = start ? start : root; w;) {
        const WindowAdditionState* ext = FindWindowAdditionState(w);
        if (ext && ext->touchScaleEnabled) {
            found = w;
            break;
        }
        if (ext && ext->touchMoveEnabled)
            break;
        Window* parent = w->getParent();
        while (parent && (parent->isMousePassThroughEnabled() || !IsWindowHit(parent, point, true)))
            parent = parent->getParent();
        w = parent;
    }
    Window* modal = context.getModalWindow();
    if (found && modal && found != modal && !found->isAncestor(modal))
        found = modal;
    return found;
}

bool Pinch(GUIContext& context, float scale, const Vector2f& point) {
    Window* target = TouchTargetWindow(context, point);
    if (!target)
        return false;
    MouseEventArgs args(target);
    args.position = point;
    args.button = NoButton;
    args.sysKeys = context.getSystemKeys().get();
    args.wheelChange = scale;
    args.clickCount = 0;
    target->fireEvent("TouchMoveScale", args, Window::EventNamespace);
    return args.handled > 0 || target == context.getModalWindow();
}

}  // namespace touch
}  // namespace CEGUI
