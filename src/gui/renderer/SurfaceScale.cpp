#include "gui/renderer/SurfaceScale.h"

#include "gui/renderer/Direct3D9GeometryBuffer.h"

#include <CEGUI/RenderingWindow.h>
#include <CEGUI/Window.h>

#include <cmath>

namespace CEGUI {

namespace {

// CEGUI keeps a rendering window's geometry buffer protected; a member pointer named through a
// derived class reads it.
struct RenderingWindowAccess : RenderingWindow {
    static constexpr auto geometry = &RenderingWindowAccess::d_geometry;
};

Direct3D9GeometryBuffer* SurfaceBuffer(const Window* window) {
    if (!window)
        return nullptr;
    RenderingSurface* surface = window->getRenderingSurface();
    if (!surface || !surface->isRenderingWindow())
        return nullptr;
    const RenderingWindow& rendering = static_cast<const RenderingWindow&>(*surface);
    return dynamic_cast<Direct3D9GeometryBuffer*>(rendering.*RenderingWindowAccess::geometry);
}

bool ValidScale(float s) {
    return std::isfinite(s) && s > 0.0f;
}

}  // namespace

bool SetWindowSurfaceScale(Window* window, float x, float y) {
    Direct3D9GeometryBuffer* buffer = SurfaceBuffer(window);
    if (!buffer || !ValidScale(x) || !ValidScale(y))
        return false;
    buffer->setScale(Vector2f(x, y));
    window->invalidate();
    return true;
}

bool SetWindowSurfaceScaleX(Window* window, float x) {
    return SetWindowSurfaceScale(window, x, GetWindowSurfaceScale(window).d_y);
}

bool SetWindowSurfaceScaleY(Window* window, float y) {
    return SetWindowSurfaceScale(window, GetWindowSurfaceScale(window).d_x, y);
}

Vector2f GetWindowSurfaceScale(const Window* window) {
    const Direct3D9GeometryBuffer* buffer = SurfaceBuffer(window);
    return buffer ? buffer->getScale() : Vector2f(1.0f, 1.0f);
}

}  // namespace CEGUI
