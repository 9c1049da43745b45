#pragma once
// Surface scale: a window that draws through its own rendering window (AutoRenderingSurface) can
// have that surface drawn scaled about its top-left corner, so the window and its children zoom
// as one picture. Layout is not scaled; hit tests map the point back (UnscaledSurfacePoint). Main
// thread only.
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

// Where a display point falls in the window's own unscaled area: through each scaled surface that
// the window or an ancestor draws through, outermost first, the point is taken back from where the
// surface's picture shows it to where the surface's windows lie. False when the point misses a
// scaled surface's picture (outside it or outside its clip). A surface that is also turned is left
// to the library's own unprojection.
bool UnscaledSurfacePoint(const Window* window, const Vector2f& point, Vector2f& out);

}  // namespace CEGUI
