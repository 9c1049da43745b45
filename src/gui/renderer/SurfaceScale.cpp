/*
 * Sets a scale on the geometry buffer of a window's own rendering surface and maps display points
 * back through such scales. Both directions reach the buffer through SurfaceBuffer, which gives
 * null for a window without a rendering window of its own. Setting then fails, while point mapping
 * passes that window by.
 */
#include "gui/renderer/SurfaceScale.h"

#include "gui/renderer/Direct3D9GeometryBuffer.h"

#include <CEGUI/Quaternion.h>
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

const RenderingWindow* OwnRenderingWindow(const Window* window) {
    if (!window)
        return nullptr;
    RenderingSurface* surface = window->getRenderingSurface();
    if (!surface || !surface->isRenderingWindow())
        return nullptr;
    return static_cast<const RenderingWindow*>(surface);
}

Direct3D9GeometryBuffer* SurfaceBuffer(const RenderingWindow* rendering) {
    return rendering ? dynamic_cast<Direct3D9GeometryBuffer*>(rendering->*RenderingWindowAccess::geometry) : nullptr;
}

Direct3D9GeometryBuffer* SurfaceBuffer(const Window* window) {
    return SurfaceBuffer(OwnRenderingWindow(window));
}

// Takes `point` back through one surface's scale; false when the surface's picture does not show it.
bool UnscaleThrough(const Window* window, Vector2f& point) {
    const RenderingWindow* rendering = OwnRenderingWindow(window);
    const Direct3D9GeometryBuffer* buffer = SurfaceBuffer(rendering);
    if (!buffer)
        return true;
    const Vector2f scale = buffer->getScale();
    // A rotated surface is passed by as well: the arithmetic below only undoes a scale along the
    // axes from the top left corner.
    if ((scale.d_x == 1.0f && scale.d_y == 1.0f) || !(rendering->getRotation() == Quaternion::IDENTITY))
        return true;
    // A rendering window's position is in display pixels; its clip is kept relative to the surface
    // it draws into when that is a rendering window too.
    const Vector2f origin = rendering->getPosition();
    const Sizef size = rendering->getSize();
    // The area as shown, not as laid out: a 200 x 100 surface at scale 0.5 takes points only
    // within 100 x 50 pixels of its origin.
    const Rectf picture(origin, Sizef(size.d_width * scale.d_x, size.d_height * scale.d_y));
    if (!picture.isPointInRect(point))
        return false;
    if (buffer->isClippingActive()) {
        Rectf clip = buffer->getClippingRegion();
        const RenderingSurface& owner = rendering->getOwner();
        if (owner.isRenderingWindow())
            clip.offset(static_cast<const RenderingWindow&>(owner).getPosition());
        if (!clip.isPointInRect(point))
            return false;
    }
    // The origin stays fixed: with it at 100 and a scale of 2, a point at 150 becomes 125.
    point =
        Vector2f(origin.d_x + (point.d_x - origin.d_x) / scale.d_x, origin.d_y + (point.d_y - origin.d_y) / scale.d_y);
    return true;
}

bool UnscaleFromTop(const Window* window, Vector2f& point) {
    if (!window)
        return true;
    // Ancestors come first, since each surface's test needs a point already taken back through the
    // surfaces around it. The first miss ends the walk and leaves `point` converted only that far.
    return UnscaleFromTop(window->getParent(), point) && UnscaleThrough(window, point);
}

bool ValidScale(float s) {
    // Zero is refused because UnscaleThrough divides by the scale; NaN and infinity fail as well.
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
    // Keeps the other axis as it is; without a buffer that reads as 1, and the call then returns
    // false.
    return SetWindowSurfaceScale(window, x, GetWindowSurfaceScale(window).d_y);
}

bool SetWindowSurfaceScaleY(Window* window, float y) {
    return SetWindowSurfaceScale(window, GetWindowSurfaceScale(window).d_x, y);
}

bool UnscaledSurfacePoint(const Window* window, const Vector2f& point, Vector2f& out) {
    out = point;
    // With no scaled buffer the walk up the parents is skipped and `out` is the point unchanged.
    // On false, `out` may hold a partly converted point, so callers must not use it.
    return Direct3D9GeometryBuffer::ScaledBufferCount() == 0 || UnscaleFromTop(window, out);
}

Vector2f GetWindowSurfaceScale(const Window* window) {
    const Direct3D9GeometryBuffer* buffer = SurfaceBuffer(window);
    return buffer ? buffer->getScale() : Vector2f(1.0f, 1.0f);
}

}  // namespace CEGUI
