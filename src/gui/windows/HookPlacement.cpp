/*
 * Converts between a window's place and its hook position, and between a requested size and
 * display pixels. Mode numbers are split into one class per axis by the tables, and HookValueFor
 * and HookedPosition are inverse formulas over those classes. UpdateHookPosition stores what the
 * first gives in the window's addition state; ApplyHookPlacement reads it back through the second
 * and moves the window. Sizes keep the request and the applied pixels side by side, so that a size
 * set from elsewhere can be told from the one applied here.
 */
#include "gui/windows/HookPlacement.h"

#include "gui/windows/PixelAlign.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <cmath>

namespace CEGUI {

namespace {

// An entry's index is its mode value, so the order of each name list must match the rows of the
// table in ZoomOfAxis, RefOfAxis or HookOfAxis.
const char* const kZoomNames[] = {"XYRelative",          "XYAbsolute",          "XYInherited",
                                  "XAbsoluteYRelative",  "XRelativeYAbsolute",  "XRelativeYInherited",
                                  "XAbsoluteYInherited", "XInheritedYRelative", "XInheritedYAbsolute"};
const char* const kRefNames[] = {"Ref_XYLeftTop",
                                 "Ref_XYRightBottom",
                                 "Ref_XYCenter",
                                 "Ref_XLeftTopYRightBottom",
                                 "Ref_XRightBottomYLeftTop",
                                 "Ref_XCenterYRightBottom",
                                 "Ref_XCenterYLeftTop",
                                 "Ref_XLeftTopYCenter",
                                 "Ref_XRightBottomYCenter"};
const char* const kHookNames[] = {"None",    "Left",       "Right",    "Top",         "Bottom",
                                  "LeftTop", "LeftBottom", "RightTop", "RightBottom", "Center"};

// The match is exact, case included.
template <size_t N>
int FromString(const char* const (&names)[N], const String& s, int fallback) {
    for (size_t i = 0; i < N; ++i)
        if (s == names[i])
            return static_cast<int>(i);
    return fallback;
}

template <size_t N>
String ToString(const char* const (&names)[N], int mode, int fallback) {
    return names[mode >= 0 && mode < static_cast<int>(N) ? mode : fallback];
}

// The distance from the window's top-left to its hook point: for a width of 200, Far gives 200,
// Centre 100, and Near or None 0.
float HookOffset(AxisHook hook, float size) {
    switch (hook) {
    case AxisHook::Far:
        return size;
    case AxisHook::Centre:
        return size / 2.0f;
    default:
        return 0.0f;
    }
}

Sizef ReferenceSize(const Window* window) {
    if (const Window* parent = window->getParent())
        return parent->getPixelSize();
    return System::getSingleton().getRenderer()->getDisplaySize();
}

// Set while a placing or sizing runs. They are shared by all windows, so a call reached from
// within setPosition or setSize returns at once, whichever window it is for.
bool g_placing = false;
bool g_sizing = false;

}  // namespace

// Mode 3, XAbsoluteYRelative, gives Absolute for axis 0 and Relative for axis 1.
AxisZoom ZoomOfAxis(int zoomMode, int axis) {
    // x class, y class per mode.
    static const AxisZoom kTable[][2] = {
        {AxisZoom::Relative, AxisZoom::Relative},   {AxisZoom::Absolute, AxisZoom::Absolute},
        {AxisZoom::Inherited, AxisZoom::Inherited}, {AxisZoom::Absolute, AxisZoom::Relative},
        {AxisZoom::Relative, AxisZoom::Absolute},   {AxisZoom::Relative, AxisZoom::Inherited},
        {AxisZoom::Absolute, AxisZoom::Inherited},  {AxisZoom::Inherited, AxisZoom::Relative},
        {AxisZoom::Inherited, AxisZoom::Absolute}};
    if (zoomMode < 0 || zoomMode > 8)
        zoomMode = 2;
    return kTable[zoomMode][axis ? 1 : 0];
}

AxisRef RefOfAxis(int refMode, int axis) {
    static const AxisRef kTable[][2] = {
        {AxisRef::Near, AxisRef::Near},   {AxisRef::Far, AxisRef::Far},     {AxisRef::Centre, AxisRef::Centre},
        {AxisRef::Near, AxisRef::Far},    {AxisRef::Far, AxisRef::Near},    {AxisRef::Centre, AxisRef::Far},
        {AxisRef::Centre, AxisRef::Near}, {AxisRef::Near, AxisRef::Centre}, {AxisRef::Far, AxisRef::Centre}};
    if (refMode < 0 || refMode > 8)
        refMode = 0;
    return kTable[refMode][axis ? 1 : 0];
}

// An edge hook means the middle of that edge: Left (1) is Near in x and Centre in y.
AxisHook HookOfAxis(int hookMode, int axis) {
    static const AxisHook kTable[][2] = {{AxisHook::None, AxisHook::None},  {AxisHook::Near, AxisHook::Centre},
                                         {AxisHook::Far, AxisHook::Centre}, {AxisHook::Centre, AxisHook::Near},
                                         {AxisHook::Centre, AxisHook::Far}, {AxisHook::Near, AxisHook::Near},
                                         {AxisHook::Near, AxisHook::Far},   {AxisHook::Far, AxisHook::Near},
                                         {AxisHook::Far, AxisHook::Far},    {AxisHook::Centre, AxisHook::Centre}};
    if (hookMode < 0 || hookMode > 9)
        hookMode = 0;
    return kTable[hookMode][axis ? 1 : 0];
}

int ZoomModeFromString(const String& s) {
    return FromString(kZoomNames, s, 2);
}
int RefModeFromString(const String& s) {
    return FromString(kRefNames, s, 0);
}
int HookModeFromString(const String& s) {
    return FromString(kHookNames, s, 0);
}
String ZoomModeToString(int mode) {
    return ToString(kZoomNames, mode, 2);
}
String RefModeToString(int mode) {
    return ToString(kRefNames, mode, 0);
}
String HookModeToString(int mode) {
    return ToString(kHookNames, mode, 0);
}

// With position 500, size 200 and a Centre hook, the hook point is 600. In a reference of 800 the
// relative values are 0.75 from Near, 0.25 from Far and 0.5 from Centre; the absolute ones are
// 600, 200 and 200.
float HookValueFor(AxisZoom zoom, AxisRef ref, AxisHook hook, float position, float size, float reference) {
    if (zoom == AxisZoom::Inherited || hook == AxisHook::None)
        return 0.0f;
    const float p = position + HookOffset(hook, size);
    const float P = reference;
    if (zoom == AxisZoom::Relative) {
        // A parent of no size leaves nothing to measure a fraction of.
        if (P == 0.0f)
            return 0.0f;
        switch (ref) {
        case AxisRef::Near:
            return p / P;
        case AxisRef::Far:
            return 1.0f - p / P;
        case AxisRef::Centre:
            // Measured in halves of the reference: -1 is its left or top edge, 0 the centre, 1 the
            // right or bottom edge.
            return (p - P / 2.0f) / (P / 2.0f);
        }
    }
    switch (ref) {
    case AxisRef::Near:
        return p;
    case AxisRef::Far:
        return P - p;
    case AxisRef::Centre:
        return p - P / 2.0f;
    }
    return 0.0f;
}

// Undoes HookValueFor: a relative Far value of 0.25 in 800 gives 600, less 100 for the Centre hook
// of a 200 wide window, so 500. In a reference of 0 a relative value has no effect and only the
// hook offset remains.
float HookedPosition(AxisZoom zoom, AxisRef ref, AxisHook hook, float value, float size, float reference) {
    const float P = reference;
    float v = 0.0f;
    if (zoom == AxisZoom::Relative) {
        switch (ref) {
        case AxisRef::Near:
            v = value * P;
            break;
        case AxisRef::Far:
            v = (1.0f - value) * P;
            break;
        case AxisRef::Centre:
            v = P / 2.0f + value * P / 2.0f;
            break;
        }
    } else {
        // Inherited would be read as pixels here; ApplyHookPlacement skips such an axis before
        // calling.
        switch (ref) {
        case AxisRef::Near:
            v = value;
            break;
        case AxisRef::Far:
            v = P - value;
            break;
        case AxisRef::Centre:
            v = P / 2.0f + value;
            break;
        }
    }
    return v - HookOffset(hook, size);
}

// Both axes are overwritten, so an inherited or unhooked axis loses its earlier hook value and
// holds 0.
void UpdateHookPosition(Window* window) {
    WindowAdditionState* ext = GetWindowAdditionState(window);
    if (!ext)
        return;
    const Sizef reference = ReferenceSize(window);
    const Sizef size = window->getPixelSize();
    // The position may hold scale parts; HookValueFor needs pixels, measured against the same
    // reference.
    const Vector2f position = AbsoluteAligned(window->getPosition(), reference);
    for (int axis = 0; axis < 2; ++axis) {
        const float value =
            HookValueFor(ZoomOfAxis(ext->zoomMode, axis), RefOfAxis(ext->refMode, axis),
                         HookOfAxis(ext->hookMode, axis), axis ? position.d_y : position.d_x,
                         axis ? size.d_height : size.d_width, axis ? reference.d_height : reference.d_width);
        (axis ? ext->hookPosition.d_y : ext->hookPosition.d_x) = value;
    }
}

void ApplyHookPlacement(Window* window) {
    const WindowAdditionState* ext = FindWindowAdditionState(window);
    if (!ext || ext->hookMode == 0 || g_placing)
        return;
    // The destructor clears the flag even when setPosition throws; otherwise no window would be
    // placed again.
    struct Placing {
        Placing() { g_placing = true; }
        ~Placing() { g_placing = false; }
    } placing;
    const Sizef reference = ReferenceSize(window);
    const Sizef size = window->getPixelSize();
    UVector2 position = window->getPosition();
    for (int axis = 0; axis < 2; ++axis) {
        const AxisZoom zoom = ZoomOfAxis(ext->zoomMode, axis);
        const AxisHook hook = HookOfAxis(ext->hookMode, axis);
        // A skipped axis keeps its own scale and offset, so one axis can be hooked while CEGUI
        // places the other.
        if (zoom == AxisZoom::Inherited || hook == AxisHook::None)
            continue;
        // Example in x: XYAbsolute, Ref_XYRightBottom and hook Right with value 10, for a window
        // 200 wide in a parent of 800, give 800 - 10 - 200 = 590. The result is a plain offset
        // that doesn't follow the parent, so a changed parent size needs another call.
        const float v = HookedPosition(
            zoom, RefOfAxis(ext->refMode, axis), hook, axis ? ext->hookPosition.d_y : ext->hookPosition.d_x,
            axis ? size.d_height : size.d_width, axis ? reference.d_height : reference.d_width);
        (axis ? position.d_y : position.d_x) = UDim(0.0f, v);
    }
    // An unchanged position is not set again, which spares the window a needless move.
    if (position != window->getPosition())
        window->setPosition(position);
}

// Only the scaled part is rounded; a fraction in the offset stays. Scale 0.25 on a display 1366
// wide gives 341.5, rounded to 342, and an offset of 10 makes it 352.
Sizef DisplayRelativeSize(const USize& requested, const Sizef& display) {
    // std::round rounds halves away from zero.
    return Sizef(std::round(requested.d_width.d_scale * display.d_width) + requested.d_width.d_offset,
                 std::round(requested.d_height.d_scale * display.d_height) + requested.d_height.d_offset);
}

USize RequestedSize(const Window* window) {
    const WindowAdditionState* ext = FindWindowAdditionState(window);
    // The kept request counts only while the window still has the size applied for it; after a
    // size set elsewhere, that size is the request.
    if (ext && ext->displaySized && window->getSize() == ext->appliedSize)
        return ext->requestedSize;
    return window->getSize();
}

// A null window is ignored, as is one without addition state. Example: a request of scale 0.5 on a
// display of 1000 applies 500; at 1200 the window still has 500, so the request stands and gives
// 600. Had its size been set to scale 0.3 in between, that would be the new request, giving 360.
void ApplyDisplayRelativeSize(Window* window) {
    WindowAdditionState* ext = window ? const_cast<WindowAdditionState*>(FindWindowAdditionState(window)) : nullptr;
    if (!ext || g_sizing)
        return;
    struct Sizing {
        Sizing() { g_sizing = true; }
        ~Sizing() { g_sizing = false; }
    } sizing;
    const USize current = window->getSize();
    if (ext->zoomMode == 2) {
        if (ext->displaySized) {
            // Cleared before setSize, so RequestedSize answers with the window's own size from
            // then on. A size set since the last call is left as it is.
            ext->displaySized = false;
            if (current == ext->appliedSize)
                window->setSize(ext->requestedSize);
        }
        return;
    }
    if (!ext->displaySized || current != ext->appliedSize)
        ext->requestedSize = current;
    const Sizef pixels =
        DisplayRelativeSize(ext->requestedSize, System::getSingleton().getRenderer()->getDisplaySize());
    // Both fields are written before setSize, so a handler of the size change that asks for
    // RequestedSize gets the request and not the pixels.
    ext->appliedSize = USize(cegui_absdim(pixels.d_width), cegui_absdim(pixels.d_height));
    ext->displaySized = true;
    if (current != ext->appliedSize)
        window->setSize(ext->appliedSize);
}

}  // namespace CEGUI
