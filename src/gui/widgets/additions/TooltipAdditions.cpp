// Tooltips: their placement beside the pointer with its values, the width their text wraps at,
// and the tooltips of windows with a circular hit area.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/widgets/RichItemText.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/System.h>
#include <CEGUI/widgets/Tooltip.h>

#include <algorithm>
#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Puts a tooltip beside the pointer (PlaceTooltip) in absolute pixels.
void PlaceShownTooltip(Window* tip) {
    System* system = System::getSingletonPtr();
    if (!system)
        return;
    GUIContext& context = system->getDefaultGUIContext();
    const MouseCursor& cursor = context.getMouseCursor();
    const WidgetAdditionState* ext = FindWidgetAdditionState(tip);
    const TooltipPlacement placement = ext ? ext->placement : TooltipPlacement();
    const Image* pointerImage = cursor.getImage();
    const float pointerWidth = pointerImage ? pointerImage->getRenderedSize().d_width : placement.mouseSize.d_width;
    const Vector2f at =
        PlaceTooltip(cursor.getPosition(), context.getSurfaceSize(), tip->getPixelSize(), pointerWidth, placement);
    tip->setPosition(UVector2(cegui_absdim(at.d_x), cegui_absdim(at.d_y)));
}

std::vector<WidgetProperty>& TooltipProperties() {
    static std::vector<WidgetProperty> list = {
        {"MaxWidth", "Property to get/set the maximum width of the tooltip's text.  Value is a float.", "220", "float",
         "Tooltip", [](const WidgetAdditionState& e) { return Float(e.maxWidth); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.maxWidth = ToFloat(v);
             // The text wrapped at the new width, the tooltip sized and placed again.
             WrapTooltipText(w);
             static_cast<Tooltip*>(w)->sizeSelf();
             if (w->isVisible())
                 PlaceShownTooltip(w);
             w->invalidate();
         }},
    };
    return list;
}

}  // namespace

void AddTooltipProperties(Window* window) {
    AddWidgetProperties(window, TooltipProperties());
}

void SubscribeCircleHitTooltips(std::vector<Event::Connection>& connections) {
    // A window with a circular hit area gives its tooltip a target only while the pointer is
    // inside the circle (the library has already set or cleared it when these fire).
    auto circleTip = [](const EventArgs& args, bool leaving) {
        const MouseEventArgs* m = gui::HandedMouseArgs(args);
        const WindowAdditionState* ext = m ? FindWindowAdditionState(m->window) : nullptr;
        Tooltip* tip = ext && ext->minCircleHit ? m->window->getTooltip() : nullptr;
        if (!tip || m->window->isAncestor(tip))
            return;
        const bool inside = m->window->isHit(m->position, true);
        if (!inside && tip->getTargetWindow() == m->window)
            tip->setTargetWindow(nullptr);
        else if (inside && !leaving && tip->getTargetWindow() != m->window)
            tip->setTargetWindow(m->window);
    };
    SubscribeEveryWindow(connections, "Window/" + Window::EventMouseEntersSurface,
                         Event::Subscriber([circleTip](const EventArgs& a) {
                             circleTip(a, false);
                             return false;
                         }));
    SubscribeEveryWindow(connections, "Window/" + Window::EventMouseMove,
                         Event::Subscriber([circleTip](const EventArgs& a) {
                             circleTip(a, false);
                             return false;
                         }));
    SubscribeEveryWindow(connections, "Window/" + Window::EventMouseLeavesSurface,
                         Event::Subscriber([circleTip](const EventArgs& a) {
                             circleTip(a, true);
                             return false;
                         }));
}

void SubscribeTooltipPlacing(std::vector<Event::Connection>& connections) {
    // A tooltip that comes up is placed beside the pointer by the client's rule.
    auto placing = [](const EventArgs& a) {
        if (Window* tip = gui::HandedWindow(a))
            PlaceShownTooltip(tip);
        return false;
    };
    SubscribeEveryWindow(connections, Tooltip::EventNamespace + "/" + Tooltip::EventTooltipActive,
                         Event::Subscriber(+placing));
}

}  // namespace widget_additions

float GetTooltipMaxWidth(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->maxWidth : widget_additions::WidgetAdditionState().maxWidth;
}

Vector2f PlaceTooltip(const Vector2f& pointer, const Sizef& display, const Sizef& tip, float pointerWidth,
                      const TooltipPlacement& placement) {
    float top = pointer.d_y - tip.d_height - placement.vertSpace;
    float left = pointer.d_x > display.d_width / 2.0f ? pointer.d_x - tip.d_width - placement.horzSpace
                                                      : pointer.d_x + pointerWidth + placement.horzSpace;
    if (left + tip.d_width > display.d_width)
        left = pointer.d_x - tip.d_width - placement.horzSpace;
    // The horizontal gap here too: that is where such tooltips have always gone.
    if (top + tip.d_height > display.d_height)
        top = pointer.d_y - tip.d_height - placement.horzSpace;
    return Vector2f(std::max(0.0f, left), std::max(0.0f, top));
}

TooltipPlacement WidgetAdditions::GetTooltipPlacement(const Window* tooltip) {
    const auto* ext = widget_additions::FindWidgetAdditionState(tooltip);
    return ext ? ext->placement : TooltipPlacement();
}

void WidgetAdditions::SetTooltipPlacement(Window* tooltip, const TooltipPlacement& placement) {
    if (dynamic_cast<Tooltip*>(tooltip))
        widget_additions::WidgetAdditionStateOf(tooltip).placement = placement;
}

}  // namespace CEGUI
