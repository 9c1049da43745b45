// Static texts and images: blinking, and a static text's border (text edge) colours.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/widgets/AddedWindowTypes.h"

#include <CEGUI/PropertyHelper.h>

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Static texts and images: switching blinking on restarts it from opaque.
std::vector<WidgetProperty>& BlinkProperties() {
    static std::vector<WidgetProperty> list = {
        {"BlinkSpeed", "Property to get/set the blink speed of the static widget.  Value is a float.", "2", "float",
         "Static", [](const WidgetAdditionState& e) { return Float(e.blinkSpeed); },
         [](Window*, WidgetAdditionState& e, const String& v) { e.blinkSpeed = ToFloat(v); }},
        {"BlinkEnabled",
         "Property to get/set whether the static widget blinks.  Value is either \"True\" or \"False\".", "false",
         "bool", "Static", [](const WidgetAdditionState& e) { return Bool(e.blinkEnabled); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             const bool on = ToBool(v);
             if (on && !e.blinkEnabled) {
                 e.blink = BlinkAlpha();
                 w->setAlpha(1.0f);
                 w->invalidate();
             }
             e.blinkEnabled = on;
         }},
    };
    return list;
}

// The border colours: their declared default is 8C000000 on every corner, while a new static
// text starts with 7F000000 and is drawn with it until they are set. The value read back is the
// one drawn, so a new text answers 7F000000 and is not at its default; setting the default draws
// 8C000000.
class BorderColoursProperty : public WidgetProperty {
public:
    using WidgetProperty::WidgetProperty;
    String get(const PropertyReceiver* receiver) const override {
        return PropertyHelper<ColourRect>::toString(GetStaticTextBorderColours(static_cast<const Window*>(receiver)));
    }
    Property* clone() const override { return new BorderColoursProperty(*this); }
};

// Changing the border colours formats the text again (with them as its edge colours).
std::vector<BorderColoursProperty>& StaticTextProperties() {
    static std::vector<BorderColoursProperty> list = {
        {"BorderColours", "Property to get/set the border colours of the static text.  Value is a ColourRect.",
         "tl:8C000000 tr:8C000000 bl:8C000000 br:8C000000", "ColourRect", "StaticText",
         [](const WidgetAdditionState& e) { return PropertyHelper<ColourRect>::toString(e.borderColours); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.borderColours = PropertyHelper<ColourRect>::fromString(v);
             WindowEventArgs args(w);
             w->fireEvent(Window::EventTextChanged, args, Window::EventNamespace);
             w->invalidate();
         }},
    };
    return list;
}

}  // namespace

// The renderers that draw a static text: the stock one (the client's replaces it) and the progress text.
bool IsStaticTextRenderer(const Window* window) {
    const String& renderer = window->getWindowRendererName();
    return renderer == "Core/StaticText" || renderer == CFalagardExProgressText::TypeName;
}

bool IsStaticRenderer(const Window* window) {
    return IsStaticTextRenderer(window) || window->getWindowRendererName() == "Core/StaticImage";
}

void AddBlinkProperties(Window* window) {
    AddWidgetProperties(window, BlinkProperties());
}

void AddStaticTextProperties(Window* window) {
    AddWidgetProperties(window, StaticTextProperties());
}

void SubscribeBlinking(std::vector<Event::Connection>& connections) {
    // Blinking static texts and images, on every window's time pulse.
    auto blinking = [](const EventArgs& a) {
        const UpdateEventArgs* u = gui::HandedArgs<UpdateEventArgs>(a);
        const WidgetAdditionState* found = u && u->window ? FindWidgetAdditionState(u->window) : nullptr;
        if (!found || !found->blinkEnabled)
            return false;
        WidgetAdditionState& ext = WidgetAdditionStateOf(u->window);
        StepBlinkAlpha(ext.blink, u->d_timeSinceLastFrame * ext.blinkSpeed);
        u->window->setAlpha(ext.blink.alpha);
        u->window->invalidate();
        return false;
    };
    SubscribeEveryWindow(connections, "Window/" + Window::EventUpdated, Event::Subscriber(+blinking));
}

}  // namespace widget_additions

ColourRect GetStaticTextBorderColours(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->borderColours : ColourRect(Colour(0x7F000000));
}

void StepBlinkAlpha(BlinkAlpha& blink, float step) {
    blink.alpha += blink.rising ? step : -step;
    if (blink.alpha <= 0.0f) {
        blink.alpha = 0.0f;
        blink.rising = true;
    } else if (blink.alpha >= 1.0f) {
        blink.alpha = 1.0f;
        blink.rising = false;
    }
}

}  // namespace CEGUI
