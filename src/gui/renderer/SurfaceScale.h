#pragma once
// Surface scale: a window that draws through its own rendering window (AutoRenderingSurface) can
// have that surface drawn scaled about its top-left corner, so the window and its children zoom
// as one picture. Hit tests and layout are not scaled. Main thread only.
#include <CEGUI/Vector.h>

namespace CEGUI {

class Window;

// False (nothing changed) for a window without its own rendering window or a factor that is not
// a finite number above 0.
bool SetWindowSurfaceScale(Window* window, float x, float y);
bool SetWindowSurfaceScaleX(Window* window, float x);
bool SetWindowSurfaceScaleY(Window* window, float y);
// (1, 1) for a window without its own rendering window.
Vector2f GetWindowSurfaceScale(const Window* window);

}  // namespace CEGUI
