/*
 * Turns a finger's press, move and release into left-button input for the GUI context, and fires
 * named touch events on windows beside it. Press picks the target, sends the mouse-down and lets
 * TouchBegin find a window to capture the touch; Move and Release then report to that window.
 * Release also decides whether the context gets a mouse-up, from the captured window's drag or
 * pinch state and from the disabled press that Press noted. Pinch is separate and looks up its own
 * target at each call.
 */
#include "gui/windows/TouchInput.h"

#include "gui/richtext/HyperLinkManager.h"
#include "gui/windows/WindowExt.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Logger.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/Tooltip.h>

#include <vector>

namespace CEGUI {
namespace touch {

namespace {

// The context's own target search knows nothing of circular hit areas and ignore rectangles:
// while a scope lives, every window that the context would pick at the point but that the
// refinements reject passes mouse input through, so the context picks what lies behind it.
class RefinedHitScope {
public:
    // Repeats the context's search: each window it returns that the refinements reject is made to
    // pass the mouse through, so the next search finds what lies behind. It ends at an accepted
    // window or at none, and the guard bounds it at 256 rounds.
    RefinedHitScope(GUIContext& context, const Vector2f& point, bool allowDisabled) {
        Window* root = context.getRootWindow();
        if (!root || !root->isEffectiveVisible())
            return;
        for (int guard = 0; guard < 256; ++guard) {
            Window* w = root->getTargetChildAtPosition(point, allowDisabled);
            if (!w || PassesHitRefinements(w, point))
                break;
            w->setMousePassThroughEnabled(true);
            d_changed.push_back(w);
        }
    }
    // The search returns only windows with pass-through off, so off is the state to go back to.
    ~RefinedHitScope() {
        for (Window* w : d_changed)
            w->setMousePassThroughEnabled(false);
    }

private:
    std::vector<Window*> d_changed;
};

// Where no child is hit the root is the target. A modal window takes the place of any target that
// is neither itself nor inside it.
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
    // The climb ends at the modal window, so a touch inside it never reaches the windows around
    // it. A disabled window fails the hit test here and leaves the touch to its parents.
    Window* modal = context.getModalWindow();
    for (Window* w = target; w;) {
        WindowExt* ext = GetWindowExt(w);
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

// Used only as a mark that the last press met a disabled window. It is never dereferenced, so it
// does no harm if that window is destroyed before the finger lifts.
Window* g_disabledPress = nullptr;

}  // namespace

Window* PressTargetWindow(GUIContext& context, const Vector2f& point) {
    RefinedHitScope scope(context, point, true);
    return ContextTarget(context, point, true);
}

void Press(GUIContext& context, const Vector2f& point) {
    context.injectMousePosition(point.d_x, point.d_y);
    RefinedHitScope scope(context, point, true);
    // The position was injected before the refinements were in force, so the window under the
    // mouse is worked out again with them before the button goes down.
    context.updateWindowContainingMouse();
    Window* target = ContextTarget(context, point, true);
    if (Logger* log = Logger::getSingletonPtr())
        log->logEvent("MouseButtonDown:" + (target ? target->getName() : String()), Informative);
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->fireLeftActive(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    g_disabledPress = nullptr;
    // A disabled target gets the named event in place of the mouse-down, and the mark makes
    // Release hold back the mouse-up that would have no press to match.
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
    // This runs for a disabled target too, so a drag can start on a disabled child of a window
    // that takes touches.
    if (target)
        TouchBegin(context, target, point);
}

void Move(GUIContext& context, const Vector2f& point) {
    {
        // The scope covers just the injection; the pass-through flags are back before the hover
        // update and the TouchMove handlers run.
        RefinedHitScope scope(context, point, false);
        context.injectMousePosition(point.d_x, point.d_y);
    }
    if (HyperLinkManager* links = HyperLinkManager::getSingletonPtr())
        links->updateHover(GetHyperlinkTargetWindow(context.getRootWindow(), point), point);
    Window* captured = GetTouchCaptureWindow();
    if (!captured)
        return;
    MouseEventArgs args = MouseArgs(context, captured, point);
    captured->fireEvent("TouchMove", args, Window::EventNamespace);
    // The record is looked up after the event, so that a drag begun or a record erased by the
    // handler is taken into account.
    const WindowExt* ext = FindWindowExt(captured);
    if (ext && (ext->touchMoving || ext->pinching))
        if (Window* under = context.getWindowContainingMouse())
            if (Tooltip* tip = under->getTooltip())
                tip->setTargetWindow(nullptr);
}

void Release(GUIContext& context, const Vector2f& point) {
    Window* captured = GetTouchCaptureWindow();
    if (captured) {
        MouseEventArgs args = MouseArgs(context, captured, point);
        captured->fireEvent("TouchEnd", args, Window::EventNamespace);
        // The handlers may have destroyed the window: read its record again.
        ReleaseTouchCapture(GetTouchCaptureWindow() == captured ? captured : nullptr);
        const WindowExt* ext = FindWindowExt(captured);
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
    {
        RefinedHitScope scope(context, point, true);
        Window* target = ContextTarget(context, point, true);
        // The mouse-up is held back when the finger lifts over a disabled window as well as when
        // it went down on one.
        const bool disabled = (target && target->isDisabled()) || g_disabledPress;
        g_disabledPress = nullptr;
        if (!disabled)
            context.injectMouseButtonUp(LeftButton);
    }
    // A lifted finger leaves no pointer behind, so no window is to stay hovered.
    context.injectMouseLeaves();
}

// Climbs from the window hit to the first one that takes scaling. One that takes touch moves but
// not scaling ends the search with no target, so a pinch on it does not scale a window further
// out.
Window* TouchTargetWindow(GUIContext& context, const Vector2f& point) {
    Window* root = context.getRootWindow();
    if (!root || !root->isEffectiveVisible())
        return nullptr;
    Window* start = nullptr;
    {
        RefinedHitScope scope(context, point, true);
        start = root->getTargetChildAtPosition(point, true);
    }
    Window* found = nullptr;
    for (Window* w = start ? start : root; w;) {
        const WindowExt* ext = FindWindowExt(w);
        if (ext && ext->touchScaleEnabled) {
            found = w;
            break;
        }
        if (ext && ext->touchMoveEnabled)
            break;
        Window* parent = w->getParent();
        // The scope has closed by now, so these are the windows' own pass-through settings.
        // Parents that pass the mouse through or are not hit at the point are stepped over.
        while (parent && (parent->isMousePassThroughEnabled() || !IsWindowHit(parent, point, true)))
            parent = parent->getParent();
        w = parent;
    }
    // The modal window replaces only a target that was found; a search that came to nothing stays
    // null.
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
    // The pinch factor travels in the wheel field of the mouse arguments, where handlers of
    // TouchMoveScale read it.
    args.wheelChange = scale;
    args.clickCount = 0;
    target->fireEvent("TouchMoveScale", args, Window::EventNamespace);
    // A modal target counts as having taken the pinch even when no handler did.
    return args.handled > 0 || target == context.getModalWindow();
}

}  // namespace touch
}  // namespace CEGUI
