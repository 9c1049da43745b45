// Window anchor points: the pivot a window turns about, kept when the library lays the window out
// again.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/RenderingWindow.h>

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

// Gives the window's rendering window, or else its geometry, the pivot of its anchor point.
void ApplyAnchor(Window* window, const WidgetAdditionState& ext) {
    const Sizef size = window->getPixelSize();
    const Vector3f pivot(size.d_width * ext.anchor.d_x, size.d_height * ext.anchor.d_y, ext.anchor.d_z);
    RenderingSurface* surface = window->getRenderingSurface();
    if (surface && surface->isRenderingWindow())
        static_cast<RenderingWindow*>(surface)->setPivot(pivot);
    else
        window->getGeometryBuffer().setPivot(pivot);
}

}  // namespace

void SubscribeAnchorPoints(std::vector<Event::Connection>& connections) {
    // The library puts a window's pivot back at its centre whenever it lays the window out again:
    // an anchored window gets its own back.
    auto anchored = [](const EventArgs& a) {
        Window* w = gui::HandedElementWindow(a);
        const WidgetAdditionState* ext = w ? FindWidgetAdditionState(w) : nullptr;
        if (ext && ext->anchorSet)
            ApplyAnchor(w, *ext);
        return false;
    };
    for (const char* ns : {"Window/", "Element/"})
        for (const String& event : {Element::EventSized, Element::EventMoved, Element::EventRotated})
            SubscribeEveryWindow(connections, ns + event, Event::Subscriber(+anchored));
}

}  // namespace widget_additions

void SetWindowAnchorPoint(Window* window, const Vector3f& anchor) {
    if (!window)
        return;
    auto& ext = widget_additions::WidgetAdditionStateOf(window);
    ext.anchor = anchor;
    ext.anchorSet = true;
    widget_additions::ApplyAnchor(window, ext);
    window->invalidate();
}

Vector3f GetWindowAnchorPoint(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->anchor : Vector3f(0.5f, 0.5f, 0.0f);
}

}  // namespace CEGUI
