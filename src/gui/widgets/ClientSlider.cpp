#include "gui/widgets/ClientSlider.h"

#include "gui/widgets/RoutedValueProperty.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowAdditions.h"

#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>

namespace CEGUI {

const String ClientSlider::WidgetTypeName(Slider::WidgetTypeName);

ClientSlider::ClientSlider(const String& type, const String& name) : ClientWindowType<Slider>(type, name) {
    d_told = d_value;
    RouteValueProperty<float, Slider>(*this, "CurrentValue",
                                      [](Window* w, float value) { SetSliderValue(static_cast<Slider*>(w), value); });
}

bool ClientSlider::movesBySteps() const {
    const WindowAdditionState* ext = FindWindowAdditionState(this);
    return (!ext || ext->moveDStep) && d_step > 0.0f;
}

void ClientSlider::setValueInSteps(float value) {
    if (!movesBySteps()) {
        setCurrentValue(value);
        return;
    }
    // Cleared however the setting ends (a handler of the change may raise).
    struct InSteps {
        bool& flag;
        ~InSteps() { flag = false; }
    } inSteps{d_inSteps = true};
    setCurrentValue(SnapSliderValue(value, d_step, d_maxValue));
}

void ClientSlider::onValueChanged(WindowEventArgs& e) {
    // The library stored the value (the thumb's, or the maximum for a value past a lowered one)
    // clamped and unsnapped: snapped here before anything is told of it.
    if (!d_inSteps && movesBySteps()) {
        const float snapped = SnapSliderValue(d_value, d_step, d_maxValue);
        if (snapped != d_value) {
            d_value = snapped;
            if (!d_dragging)
                updateThumb();
        }
    }
    if (d_value == d_told)
        return;
    d_told = d_value;
    ClientWindowType<Slider>::onValueChanged(e);
}

void ClientSlider::onMouseButtonDown(MouseEventArgs& e) {
    if (e.button != LeftButton || !movesBySteps()) {
        ClientWindowType<Slider>::onMouseButtonDown(e);
        return;
    }
    // The library's press, with its value set by steps.
    Window::onMouseButtonDown(e);  // NOLINT(bugprone-parent-virtual-call): the slider's own sets the value unsnapped
    const float adjust = getAdjustDirectionFromPoint(e.position);
    if (adjust != 0.0f)
        setValueInSteps(d_value + adjust * d_step);
    ++e.handled;
}

void ClientSlider::onMouseWheel(MouseEventArgs& e) {
    if (!movesBySteps()) {
        ClientWindowType<Slider>::onMouseWheel(e);
        return;
    }
    Window::onMouseWheel(e);  // NOLINT(bugprone-parent-virtual-call): the slider's own sets the value unsnapped
    setValueInSteps(d_value + d_step * e.wheelChange);
    ++e.handled;
}

void ClientSlider::onThumbTrackStarted(WindowEventArgs& e) {
    d_dragging = true;
    ClientWindowType<Slider>::onThumbTrackStarted(e);
}

void ClientSlider::onThumbTrackEnded(WindowEventArgs& e) {
    d_dragging = false;
    ClientWindowType<Slider>::onThumbTrackEnded(e);
}

void SetSliderValue(Slider* slider, float value) {
    if (ClientSlider* stepped = dynamic_cast<ClientSlider*>(slider))
        stepped->setValueInSteps(value);
    else
        slider->setCurrentValue(value);
}

void RegisterClientSlider() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (factories.isFactoryPresent(ClientSlider::WidgetTypeName))
        factories.removeFactory(ClientSlider::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientSlider>>();
}

}  // namespace CEGUI
