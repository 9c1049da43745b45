/*
 * Exposes the fields of a window's side-table record as CEGUI properties and runs the behaviour
 * behind them from event handlers. AddProperties gives each window pointers to shared static
 * property objects; their getters read the record, and their setters write it and then redraw,
 * resize or re-place the window where the value calls for it. The handlers find the same record
 * later to play sounds, end blinking and keep hooked windows in place. The constructor needs
 * System and GlobalEventSet to exist already, and the destructor disconnects the handlers before
 * it drops the records.
 */
#include "gui/windows/WindowAdditions.h"

#include "gui/system/GuiSoundProvider.h"
#include "gui/windows/AdditionProperty.h"
#include "gui/windows/ClientWindowType.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/HookPlacement.h"
#include "gui/windows/ImageRefs.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowTextHooks.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/ButtonBase.h>
#include <CEGUI/widgets/Slider.h>
#include <CEGUI/widgets/Tooltip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace CEGUI {

namespace {

// The lookup gives null only for a null window, so the dereference holds as long as the caller
// passes a real one.
WindowAdditionState& MakeWindowAdditionState(Window* window) {
    return *GetWindowAdditionState(window);
}

// CEGUI's "Size" and "Area" of a window sized relative to the display (HookPlacement.h): they read
// back the requested size, not the pixels the window holds, and a size written is applied again.
class RequestedSizeProperty : public Property {
public:
    // Name, help, data type and origin are copied from the original, so the replacement answers to
    // the same name. Only the default value has to be handed in.
    RequestedSizeProperty(Property& original, bool area, const String& defaultValue)
        : Property(original.getName(), original.getHelp(), defaultValue, true, original.getDataType(),
                   original.getOrigin()),
          d_original(&original), d_area(area) {}

    // For "Area" the position is read live from the window and only the size part is swapped for
    // the requested one.
    String get(const PropertyReceiver* receiver) const override {
        const Window* window = static_cast<const Window*>(receiver);
        const USize size = RequestedSize(window);
        if (d_area)
            return PropertyHelper<URect>::toString(URect(window->getPosition(), size));
        return PropertyHelper<USize>::toString(size);
    }
    // The original setter goes first: ApplyDisplayRelativeSize is handed only the window, so the
    // new size has to be in it by then.
    void set(PropertyReceiver* receiver, const String& value) override {
        d_original->set(receiver, value);
        ApplyDisplayRelativeSize(static_cast<Window*>(receiver));
    }
    Property* clone() const override { return new RequestedSizeProperty(*this); }

private:
    // Not owned. It points at CEGUI's own property, which has to outlive this object and its
    // clones.
    Property* d_original;
    bool d_area;
};

// Gives a window the two properties above in place of CEGUI's (once).
void UseRequestedSizeProperties(Window* window) {
    static const struct {
        const char* name;
        bool area;
        const char* defaultValue;
    } kReplaced[] = {{"Size", false, "{{0,0},{0,0}}"}, {"Area", true, "{{0,0},{0,0},{0,0},{0,0}}"}};
    // One replacement per name, built from the first window that needs it and shared by the later
    // ones. Windows keep raw pointers to them, so each sits in its own allocation that stays put
    // when the vector grows.
    static std::vector<std::unique_ptr<RequestedSizeProperty>> replacements;
    for (const auto& r : kReplaced) {
        Property* present = window->getPropertyInstance(r.name);
        RequestedSizeProperty* own = nullptr;
        for (const auto& p : replacements)
            if (p->getName() == r.name)
                own = p.get();
        // Equal pointers mean this window was switched over earlier. Before the first replacement
        // is made `own` is null, so the test fails and the code goes on to build it.
        if (present == own)
            continue;
        if (!own) {
            replacements.emplace_back(new RequestedSizeProperty(*present, r.area, r.defaultValue));
            own = replacements.back().get();
        }
        // The old entry has to go first, because addProperty throws when the name is already
        // present.
        window->removeProperty(r.name);
        window->addProperty(own);
    }
}

using ExtProperty = AdditionProperty<WindowAdditionState, FindWindowAdditionState, MakeWindowAdditionState>;
using ExtImageProperty = AdditionImageProperty<WindowAdditionState, FindWindowAdditionState, MakeWindowAdditionState>;
using namespace addition_text;

// Expands to two lambdas with a comma between them, the getter and the setter, and so fills two
// constructor arguments at once. The setter only stores the value; a member that needs a redraw or
// a placement has to spell out its own.
#define EXT_BOOL(member)                                                                                               \
    [](const WindowAdditionState& e) { return Bool(e.member); },                                                       \
        [](Window*, WindowAdditionState& e, const String& v) { e.member = ToBool(v); }
#define EXT_INT(member)                                                                                                \
    [](const WindowAdditionState& e) { return Int(e.member); },                                                        \
        [](Window*, WindowAdditionState& e, const String& v) { e.member = ToInt(v); }

// Windows hold pointers to the elements, so the list is built once and must not grow, shrink or be
// reordered afterwards.
std::vector<ExtProperty>& WindowPropertyList() {
    static std::vector<ExtProperty> list = {
        {"EffectSoundCover", "Property to get/set the restart flag of the window's effect sound.", "false", "bool",
         EXT_BOOL(effectSoundCover)},
        {"EffectSoundID", "Property to get/set the 'EffectSoundID' setting for the Window.  Value is a \"Int\".", "-1",
         "int", [](const WindowAdditionState& e) { return Int(e.effectSound); },
         [](Window*, WindowAdditionState& e, const String& v) {
             // Writing the id already held does nothing, so a sound is started only by a change.
             // The cover flag is read at that moment and has to be set beforehand to count: with
             // it true, going from -1 to 12 calls PlayGuiSound(12, 1), and writing 12 again is
             // ignored. Going to -1 stores the value and plays nothing.
             const int id = ToInt(v);
             if (id == e.effectSound)
                 return;
             e.effectSound = id;
             if (id != -1)
                 PlayGuiSound(id, e.effectSoundCover ? 1 : 0);
         }},
        {"ActiveChangeInvalidate",
         "Property to get/set the 'ActiveChangeInvalidate' setting for the Window.  Value is either \"True\" or "
         "\"False\".",
         "false", "bool", EXT_BOOL(activeChangeInvalidate)},
        {"MoveTargetPosition", "Property to get/set the windows MoveTarget position.  Value is a \"UVector2\".",
         "{{0,0},{0,0}}", "UVector2",
         [](const WindowAdditionState& e) { return PropertyHelper<UVector2>::toString(e.moveTargetPosition); },
         [](Window*, WindowAdditionState& e, const String& v) {
             e.moveTargetPosition = PropertyHelper<UVector2>::fromString(v);
         }},
        {"HyperlinkPassThroughEnabled",
         "Property to get/set whether the window ignores hyperlink events and pass them through to any windows "
         "behind it. Value is either \"True\" or \"False\".",
         "false", "bool", EXT_BOOL(hyperlinkPassThrough)},
        {"ClickedSound", "Property to get/set the sound played on every click on the window.", "-1", "int",
         EXT_INT(clickedSound)},
        {"HideSound", "Property to get/set the sound played when the window is hidden.", "-1", "int",
         EXT_INT(hideSound)},
        {"ShowSound", "Property to get/set the sound played when the window is shown.", "-1", "int",
         EXT_INT(showSound)},
        {"DisabledTextColourMod", "Property to get/set whether the window's text ignores the colour modulation.",
         "false", "bool", [](const WindowAdditionState& e) { return Bool(e.disabledTextColourMod); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // The switch is stored before the hook runs, since the hook is handed only the window
             // and has to look the new value up. The hook is optional, and the full refresh
             // follows with or without it.
             e.disabledTextColourMod = ToBool(v);
             if (GetWindowTextHooks().textSwitchesChanged)
                 GetWindowTextHooks().textSwitchesChanged(w);
             InvalidateWindow(w, true);
         }},
        {"DisabledTextAlphaMod", "Property to get/set whether the window's text ignores the alpha modulation.", "false",
         "bool", [](const WindowAdditionState& e) { return Bool(e.disabledTextAlphaMod); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // Same order as for the colour switch: store, tell the hook if there is one, then
             // refresh.
             e.disabledTextAlphaMod = ToBool(v);
             if (GetWindowTextHooks().textSwitchesChanged)
                 GetWindowTextHooks().textSwitchesChanged(w);
             InvalidateWindow(w, true);
         }},
        {"MinCircleHit", "Property to get/set whether the window's hit area is the largest centred circle.", "false",
         "bool", EXT_BOOL(minCircleHit)},
        {"ClippedRenderingSurface",
         "Property to get/set whether the window's own rendering surface is clipped to the window.", "true", "bool",
         EXT_BOOL(clippedRenderingSurface)},
        {"ZoomMode",
         "Property to get/set the windows ZoomMode.  Value is a \"XYInherited\" or \"XYRelative\" or \"XYAbsolute\" "
         "or \"XAbsoluteYRelative\" or \"XRelativeYAbsolute\" or \"XRelativeYInherited\" or \"XAbsoluteYInherited\" "
         "or \"XInheritedYRelative\" or \"XInheritedYAbsolute\".",
         "XYInherited", "ZoomMode", [](const WindowAdditionState& e) { return ZoomModeToString(e.zoomMode); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // Mode 2 (XYInherited) is the one where the size is not relative to the display, so
             // "Size" and "Area" are replaced only for the others. Going back to 2 leaves the
             // replacements on the window. The size is applied for every mode, 2 included, so a
             // return to it is handled as well.
             e.zoomMode = ZoomModeFromString(v);
             if (e.zoomMode != 2)
                 UseRequestedSizeProperties(w);
             ApplyDisplayRelativeSize(w);
         }},
        {"RefMode",
         "Property to get/set the windows RefMode.  Value is a \"Ref_XYLeftTop\" or \"Ref_XYRightBottom\" or "
         "\"Ref_XLeftTopYRightBottom\" or \"Ref_XRightBottomYLeftTop\".",
         "Ref_XYLeftTop", "RefMode", [](const WindowAdditionState& e) { return RefModeToString(e.refMode); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // Stored first, because UpdateHookPosition gets only the window and has to find the
             // new mode in the record.
             e.refMode = RefModeFromString(v);
             UpdateHookPosition(w);
         }},
        {"HookMode",
         "Property to get/set the windows HookMode.  Value is a \"Left\" or \"Right\" or \"Top\" or \"Bottom\" or "
         "\"LeftTop\" or \"LeftBottom\" or \"RightTop\" or \"RightBottom\" or \"Center\".",
         "None", "HookMode", [](const WindowAdditionState& e) { return HookModeToString(e.hookMode); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             e.hookMode = HookModeFromString(v);
             UpdateHookPosition(w);
         }},
        {"HookPosition", "Property to get/set the windows HookPosition.  Value is a \"Point\".", "x:0 y:0", "Vector2f",
         [](const WindowAdditionState& e) { return PropertyHelper<Vector2f>::toString(e.hookPosition); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // Unlike the two modes above, this takes the point as given and moves the window to
             // suit it. With zoom mode 2 or hook mode 0 the value is only kept, and the window
             // stays where it is.
             e.hookPosition = PropertyHelper<Vector2f>::fromString(v);
             if (e.zoomMode != 2 && e.hookMode != 0)
                 ApplyHookPlacement(w);
         }},
    };
    return list;
}

// These go only to windows derived from ButtonBase. For the four sounds -1 means none, which the
// press, release, enter and leave handlers test before playing.
std::vector<ExtProperty>& ButtonPropertyList() {
    static std::vector<ExtProperty> list = {
        {"LeaveSound", "Property to get/set ButtonBase LeaveSound", "-1", "int", EXT_INT(leaveSound)},
        {"EnterSound", "Property to get/set ButtonBase EnterSound", "-1", "int", EXT_INT(enterSound)},
        {"UpSound", "Property to get/set ButtonBase UpSound", "-1", "int", EXT_INT(upSound)},
        {"DownSound", "Property to get/set ButtonBase DownSound", "-1", "int", EXT_INT(downSound)},
        {"BlinkSpaceTime", "Property to get/set ButtonBase BlinkSpaceTime", "0.6", "float",
         [](const WindowAdditionState& e) { return PropertyHelper<float>::toString(e.blinkSpaceTime); },
         [](Window*, WindowAdditionState& e, const String& v) {
             e.blinkSpaceTime = PropertyHelper<float>::fromString(v);
         }},
        {"Blink", "Property to get/set ButtonBase canBlink status.  Value is either \"True\" or \"False\".", "false",
         "bool", EXT_BOOL(blink)},
    };
    return list;
}

std::vector<ExtImageProperty>& SliderImagePropertyList() {
    // Image names; an image that is not defined draws nothing. Each holds a reference on its image.
    static std::vector<ExtImageProperty> list = {
        {"ProgressImage", "Property to get/set ProgressImage for the slider.  Value is a image*.", "Window",
         [](const WindowAdditionState& e) { return e.progressImage; },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // The pointer held so far is passed in along with the new name, and the result takes
             // its place. Skipping this call and setting only the name would leave the reference
             // on the old image.
             e.progressImageInUse = ReplaceImageInUse(e.progressImageInUse, v);
             e.progressImage = v;
             w->invalidate();
         }},
        {"MarkImage", "Property to get/set MarkImage for the slider.  Value is a image*.", "Window",
         [](const WindowAdditionState& e) { return e.markImage; },
         [](Window* w, WindowAdditionState& e, const String& v) {
             e.markImageInUse = ReplaceImageInUse(e.markImageInUse, v);
             e.markImage = v;
             w->invalidate();
         }},
    };
    return list;
}

std::vector<ExtProperty>& SliderPropertyList() {
    static std::vector<ExtProperty> list = {
        {"MarkCount", "Property to get/set MarkCount for the slider.  Value is a int.", "0", "int",
         [](const WindowAdditionState& e) { return Int(e.markCount); },
         [](Window* w, WindowAdditionState& e, const String& v) {
             // The marks are part of what the slider draws, so a new count needs the window drawn
             // again.
             e.markCount = ToInt(v);
             w->invalidate();
         }},
        {"MoveDStep", "Property to get/set MoveDStep for the slider.  Value is a bool.", "true", "bool",
         EXT_BOOL(moveDStep)},
    };
    return list;
}

#undef EXT_BOOL
#undef EXT_INT

// True for the default context's root window and everything below it. Without a system or a root
// window there is no active sheet, and the answer is false.
bool InActiveSheet(const Window* window) {
    System* system = System::getSingletonPtr();
    const Window* root = system ? system->getDefaultGUIContext().getRootWindow() : nullptr;
    return root && (window == root || window->isAncestor(root));
}

// Fires on every descendant, a parent before its children, but not on `window` itself. A child's
// own visibility is not looked at, so one that is itself hidden gets the event too.
void ParentShown(Window* window) {
    for (size_t i = 0; i < window->getChildCount(); ++i) {
        Window* child = window->getChildAtIdx(i);
        WindowEventArgs args(child);
        child->fireEvent("ParentShown", args, Window::EventNamespace);
        ParentShown(child);
    }
}

// The counterpart of ParentShown, with clean-up on the way down. A child that holds the touch
// capture loses it before its "ParentHidden" fires, so its handlers find the capture already gone,
// and a tooltip aimed at the child lets go of it.
void ParentHidden(Window* window) {
    for (size_t i = 0; i < window->getChildCount(); ++i) {
        Window* child = window->getChildAtIdx(i);
        ReleaseTouchCapture(child);
        WindowEventArgs args(child);
        child->fireEvent("ParentHidden", args, Window::EventNamespace);
        if (Tooltip* tip = child->getTooltip())
            if (tip->getTargetWindow() == child)
                tip->setTargetWindow(nullptr);
        ParentHidden(child);
    }
}

// How deep the deepest window of the tree below `top` sits below it (`top` itself 1 deep), counted
// until it passes `bound`.
int TreeDepthWithin(const Window* top, int bound) {
    // Uses its own stack instead of recursion, since the tree measured may be the very one that is
    // too deep to recurse through. A parent is popped before its children, so `deepest` rises by
    // one at most per step and a stopped count ends at bound + 1: a chain of 10 windows with bound
    // 3 gives 4.
    int deepest = 0;
    std::vector<std::pair<const Window*, int>> windows{{top, 1}};
    while (!windows.empty() && deepest <= bound) {
        const auto [window, depth] = windows.back();
        windows.pop_back();
        deepest = std::max(deepest, depth);
        for (size_t i = 0; i < window->getChildCount(); ++i)
            windows.emplace_back(window->getChildAtIdx(i), depth + 1);
    }
    return deepest;
}

// A window just added below another that puts a window of its tree past kMaxWindowDepth goes out
// again, and the call that added it fails: what a script or a file builds stays within the depth
// the library's recursive walks of the tree can take.
bool RefuseTooDeep(const EventArgs& args) {
    // A child without a parent has nothing to be measured against, for instance when another
    // handler of the same event has already taken it out.
    Window* child = gui::HandedElementWindow(args);
    Window* parent = child ? child->getParent() : nullptr;
    if (!parent)
        return false;
    // Counts the parent and all its ancestors, so a child added straight below a root window has 1
    // above it.
    int above = 0;
    for (const Window* w = parent; w; w = w->getParent())
        ++above;
    // With 250 windows above, the bound is 6: a child tree 6 deep makes 256 and stays, one 7 deep
    // makes 257 and is refused. If the windows above already exceed the limit the bound is
    // negative and the count returns 0, but the sum is still over.
    if (above + TreeDepthWithin(child, kMaxWindowDepth - above) <= kMaxWindowDepth)
        return false;
    // The first count stopped just past the limit, so the tree is measured again, practically
    // without a bound, to name its real depth in the message.
    const int depth = above + TreeDepthWithin(child, std::numeric_limits<int>::max() - 1);
    // Removed before the throw, so the caller that gets the exception finds the parent without the
    // child. Removing only detaches it, which is why its name can still be read below.
    parent->removeChild(child);
    CEGUI_THROW(InvalidRequestException("the window '" + child->getName() + "' is not added below '" +
                                        parent->getName() + "': a window of it would sit " +
                                        PropertyHelper<int>::toString(depth) + " windows deep (at most " +
                                        PropertyHelper<int>::toString(kMaxWindowDepth) + ")"));
}

// Only looks a record up and never makes one, so events on windows without additions leave the
// table as it is. Null also when the arguments carry no window.
const WindowAdditionState* ExtOf(const EventArgs& args) {
    Window* window = gui::HandedWindow(args);
    return window ? FindWindowAdditionState(window) : nullptr;
}

}  // namespace

// With step 0.25 and maximum 1, 0.4 is cut to 0.25, and the remaining 0.15 is more than half a
// step, so the result is 0.5; 0.375 leaves exactly 0.125 and stays at 0.25. A step of 0 or less
// returns the value as it came, without the limits.
float SnapSliderValue(float value, float step, float maximum) {
    if (step <= 0.0f)
        return value;
    float m = step * std::trunc(value / step);
    if (value - m > step / 2.0f)
        m += step;
    // The limits win over the steps: with step 0.6 and maximum 1, the value 1 rounds up to 1.2 and
    // comes back as 1, which is no multiple of the step.
    return std::max(0.0f, std::min(m, maximum));
}

// Holds each subscription made by the constructor, so that the destructor can end them all.
struct WindowAdditions::Impl {
    std::vector<Event::Connection> connections;
};

// Call it once the window is fully constructed, since the casts below see only the type built so
// far. A name already present is skipped, so a second call changes nothing and a property the
// window has under that name stays.
void WindowAdditions::AddProperties(Window* window) {
    for (ExtProperty& p : WindowPropertyList())
        if (!window->isPropertyPresent(p.getName()))
            window->addProperty(&p);
    if (dynamic_cast<ButtonBase*>(window))
        for (ExtProperty& p : ButtonPropertyList())
            if (!window->isPropertyPresent(p.getName()))
                window->addProperty(&p);
    if (dynamic_cast<Slider*>(window)) {
        for (ExtProperty& p : SliderPropertyList())
            if (!window->isPropertyPresent(p.getName()))
                window->addProperty(&p);
        for (ExtImageProperty& p : SliderImagePropertyList())
            if (!window->isPropertyPresent(p.getName()))
                window->addProperty(&p);
    }
}

WindowAdditions::WindowAdditions() : d_impl(new Impl) {
    RegisterClientWindowTypes();
    GlobalEventSet& global = GlobalEventSet::getSingleton();
    // The global set knows an event by its namespace and name together, such as "Window/Shown".
    // The handler is a plain function pointer, so the lambdas passed here cannot capture anything
    // and get what they need from the event arguments.
    auto on = [this, &global](const String& event, bool (*handler)(const EventArgs&)) {
        d_impl->connections.push_back(global.subscribeEvent("Window/" + event, Event::Subscriber(handler)));
    };
    // Returning false, as the handlers in this constructor do, keeps the event from counting as
    // handled on their account.
    on(Window::EventShown, [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        if (!w)
            return false;
        if (const WindowAdditionState* ext = FindWindowAdditionState(w))
            if (ext->showSound != -1)
                PlayGuiSound(ext->showSound, 0);
        if (InActiveSheet(w))
            ParentShown(w);
        return false;
    });
    on(Window::EventHidden, [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        if (!w)
            return false;
        // Comes before "ParentHidden" is sent down, so the window itself gives up the capture
        // first and its descendants follow.
        ReleaseTouchCapture(w);
        // A window without a parent, such as the root window or one that is detached, is hidden
        // silently.
        if (const WindowAdditionState* ext = FindWindowAdditionState(w))
            if (ext->hideSound != -1 && w->getParent())
                PlayGuiSound(ext->hideSound, 0);
        if (InActiveSheet(w))
            ParentHidden(w);
        return false;
    });
    on(Window::EventMouseClick, [](const EventArgs& a) {
        if (const WindowAdditionState* ext = ExtOf(a))
            if (ext->clickedSound != -1)
                PlayGuiSound(ext->clickedSound, 0);
        return false;
    });
    on(Window::EventMouseButtonDown, [](const EventArgs& a) {
        const MouseEventArgs* m = gui::HandedMouseArgs(a);
        const WindowAdditionState* ext = m ? FindWindowAdditionState(m->window) : nullptr;
        if (ext && m->button == LeftButton && ext->downSound != -1 && dynamic_cast<ButtonBase*>(m->window))
            PlayGuiSound(ext->downSound, 0);
        return false;
    });
    on(Window::EventMouseButtonUp, [](const EventArgs& a) {
        const MouseEventArgs* m = gui::HandedMouseArgs(a);
        // The lookup is used with a cast because it never makes a record; GetWindowAdditionState
        // would add one for every window a mouse button is released over.
        auto* ext = m ? const_cast<WindowAdditionState*>(FindWindowAdditionState(m->window)) : nullptr;
        // A click ends a button's blinking.
        if (ext && m->button == LeftButton && ext->clickCancelsBlink && ext->blink &&
            dynamic_cast<ButtonBase*>(m->window)) {
            // The phase is cleared together with the flag, so the redraw shows the imagery of the
            // button's state and not a leftover blink.
            ext->blink = false;
            ext->blinkPhase = false;
            m->window->invalidate(true);
        }
        if (ext && m->button == LeftButton && ext->upSound != -1 && dynamic_cast<ButtonBase*>(m->window))
            PlayGuiSound(ext->upSound, 0);
        return false;
    });
    on(Window::EventMouseEntersSurface, [](const EventArgs& a) {
        const WindowAdditionState* ext = ExtOf(a);
        if (ext && ext->enterSound != -1 && dynamic_cast<ButtonBase*>(gui::HandedWindow(a)))
            PlayGuiSound(ext->enterSound, 0);
        return false;
    });
    on(Window::EventMouseLeavesSurface, [](const EventArgs& a) {
        const WindowAdditionState* ext = ExtOf(a);
        if (ext && ext->leaveSound != -1 && dynamic_cast<ButtonBase*>(gui::HandedWindow(a)))
            PlayGuiSound(ext->leaveSound, 0);
        return false;
    });
    // Passes false for the refresh, so the window is redrawn without being marked for a full
    // refresh.
    auto activeChange = [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        if (const WindowAdditionState* ext = w ? FindWindowAdditionState(w) : nullptr)
            if (ext->activeChangeInvalidate)
                InvalidateWindow(w, false);
        return false;
    };
    on(Window::EventActivated, activeChange);
    on(Window::EventDeactivated, [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        if (!w)
            return false;
        // Printed for every window that is deactivated, with or without a record.
        std::printf("Deactivated:%s\n", w->getName().c_str());
        if (const WindowAdditionState* ext = FindWindowAdditionState(w))
            if (ext->activeChangeInvalidate)
                InvalidateWindow(w, false);
        return false;
    });
    // The library tells a window that loses the capture to another's activation without naming it.
    on(Window::EventInputCaptureLost, [](const EventArgs& a) {
        const Window* w = gui::HandedWindow(a);
        std::printf("CaptureLost:%s\n", w ? w->getName().c_str() : "");
        return false;
    });
    // A hooked window keeps its hook point where it belongs whatever moves or resizes it or its
    // parent (the display included, through the root window).
    // Size and place changes are fired by the element part of a window, under either namespace.
    // A window's new size re-places it and its hooked children (the display's size reaches the
    // root window, and so every window, the same way).
    auto sized = [](const EventArgs& a) {
        // The size is settled before the hook placement, which depends on it. Only direct children
        // are re-placed here; deeper windows follow when a child's own size event arrives.
        if (Window* w = gui::HandedElementWindow(a)) {
            ApplyDisplayRelativeSize(w);
            ApplyHookPlacement(w);
            for (size_t i = 0; i < w->getChildCount(); ++i)
                ApplyHookPlacement(w->getChildAtIdx(i));
        }
        return false;
    };
    auto moved = [](const EventArgs& a) {
        ApplyHookPlacement(gui::HandedElementWindow(a));
        return false;
    };
    for (const char* ns : {"Window/", "Element/"}) {
        // The exception RefuseTooDeep throws travels out through the firing of the event to the
        // code that added the child.
        d_impl->connections.push_back(
            global.subscribeEvent(ns + Element::EventChildAdded, Event::Subscriber(&RefuseTooDeep)));
        // The plus sign turns the lambda into a plain function pointer, the form Event::Subscriber
        // is given for the other handlers too.
        d_impl->connections.push_back(global.subscribeEvent(ns + Element::EventSized, Event::Subscriber(+sized)));
        d_impl->connections.push_back(global.subscribeEvent(ns + Element::EventMoved, Event::Subscriber(+moved)));
    }
    // Sizes relative to the display follow the display.
    d_impl->connections.push_back(System::getSingleton().subscribeEvent(
        System::EventDisplaySizeChanged, Event::Subscriber([](const EventArgs&) {
            // Walks the default context's whole sheet with its own stack and resizes just the
            // windows marked as sized relative to the display. Windows that are not attached to
            // that sheet are not visited.
            std::vector<Window*> windows;
            if (Window* root = System::getSingleton().getDefaultGUIContext().getRootWindow())
                windows.push_back(root);
            while (!windows.empty()) {
                Window* w = windows.back();
                windows.pop_back();
                const WindowAdditionState* ext = FindWindowAdditionState(w);
                if (ext && ext->displaySized)
                    ApplyDisplayRelativeSize(w);
                for (size_t i = 0; i < w->getChildCount(); ++i)
                    windows.push_back(w->getChildAtIdx(i));
            }
            return false;
        })));
    // A window's link rectangles are those of its last drawing.
    on(Window::EventRenderingStarted, [](const EventArgs& a) {
        if (GetWindowTextHooks().drawingStarted)
            if (Window* w = gui::HandedWindow(a))
                GetWindowTextHooks().drawingStarted(w);
        return false;
    });
    on(Window::EventRenderingEnded, [](const EventArgs& a) {
        const Window* w = gui::HandedWindow(a);
        if (!w)
            return false;
        // The redraw-pending flag is cleared before the hook runs, and this happens whether or not
        // a hook is set.
        MarkWindowDrawn(w);
        if (GetWindowTextHooks().drawingEnded)
            GetWindowTextHooks().drawingEnded(w);
        return false;
    });
    on(Window::EventDestructionStarted, [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        if (!w)
            return false;
        // The hook runs while the record still exists. After the erase, GetWindowAdditionState
        // would make a fresh record for a window that is going away, so nothing should ask for one
        // past this point.
        if (GetWindowTextHooks().destructionStarted)
            GetWindowTextHooks().destructionStarted(w);
        EraseWindowAdditionState(w);
        return false;
    });
}

WindowAdditions::~WindowAdditions() {
    // Disconnecting comes first: the subscriptions sit in event sets this object does not own, and
    // a handler still connected could use the table after it is cleared.
    for (Event::Connection& c : d_impl->connections)
        c->disconnect();
    delete d_impl;
    ClearWindowAdditionStates();
}

}  // namespace CEGUI
