#pragma once
// Hook placement: a point of a window (a corner, an edge middle or its centre) held at a hook
// position measured from a side or the centre of the parent, per axis as a fraction of the
// parent's size or in pixels. The modes are the values of the properties ZoomMode, RefMode and
// HookMode; CEGUI's own placement applies while the hook mode is None.
#include <CEGUI/Size.h>
#include <CEGUI/String.h>

namespace CEGUI {

class Window;

enum class AxisZoom { Relative, Absolute, Inherited };
enum class AxisRef { Near, Far, Centre };         // left/top, right/bottom, centre
enum class AxisHook { None, Near, Far, Centre };  // the window's left/top edge, right/bottom edge, centre

// Per axis (0 = x, 1 = y) classes of the mode values; unknown values read as the defaults.
AxisZoom ZoomOfAxis(int zoomMode, int axis);
AxisRef RefOfAxis(int refMode, int axis);
AxisHook HookOfAxis(int hookMode, int axis);

// String forms: unknown strings read as XYInherited (2), Ref_XYLeftTop (0) and None (0).
int ZoomModeFromString(const String& s);
int RefModeFromString(const String& s);
int HookModeFromString(const String& s);
String ZoomModeToString(int mode);
String RefModeToString(int mode);
String HookModeToString(int mode);

// The hook value that keeps a window whose top-left is at `position` (size `size`) where it is, in
// a reference of `reference` pixels; 0 for an inherited or unhooked axis.
float HookValueFor(AxisZoom zoom, AxisRef ref, AxisHook hook, float position, float size, float reference);
// The top-left that puts the hook point at the hook value.
float HookedPosition(AxisZoom zoom, AxisRef ref, AxisHook hook, float value, float size, float reference);

// The window's reference size: its parent's pixel size, or the display size without a parent.
// Recomputes the hook position from the window's place (the window does not move).
void UpdateHookPosition(Window* window);
// Places a hooked window by its hook (its hooked axes become absolute positions); nothing for a
// window without a hook.
void ApplyHookPlacement(Window* window);

// Display-relative sizes. Outside the zoom mode XYInherited the scale parts of a window's requested
// size are taken relative to the display, not to the parent: each pixel size is scale x display
// size (rounded half away from zero) plus offset. CEGUI measures a size against the parent only, so
// the window is given that pixel size as an absolute size and the requested size is kept beside it
// (the "Size" and "Area" properties read it back; CEGUI's getSize gives the pixels). Call after the
// window's size or zoom mode changed, and for every window after the display's size changed; a size
// set since the last call is taken as the new request. Back in XYInherited the requested size
// returns.
void ApplyDisplayRelativeSize(Window* window);
// The pixel size of a requested size on a display of `display` pixels.
Sizef DisplayRelativeSize(const USize& requested, const Sizef& display);
// The size a window was asked for (its CEGUI size unless it is sized relative to the display).
USize RequestedSize(const Window* window);

}  // namespace CEGUI
