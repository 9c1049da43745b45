#pragma once
// The slider ("CEGUI/Slider", in place of the library's factory): CEGUI's, except that one moving by
// steps (MoveDStep, on until switched off, with a click step above 0) snaps a value to the nearest
// multiple of its click step (half-way goes down) before it stores it, and then clamps it to 0 ..
// maximum. A value set (a script's setCurrentValue, the CurrentValue property), a press on the track,
// the mouse wheel and the thumb dragged all go through that rule, and "ValueChanged" fires once for
// each change of the stored value and never without one. The thumb is placed at the value, except
// while it is dragged (it stays under the finger). Main thread only.
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/InputEvent.h>
#include <CEGUI/widgets/Slider.h>

namespace CEGUI {

class ClientSlider : public ClientWindowType<Slider> {
public:
    static const String WidgetTypeName;

    ClientSlider(const String& type, const String& name);

    // Sets the value by the rule above (the library's own setter is not virtual, and clamps first).
    void setValueInSteps(float value);

protected:
    void onValueChanged(WindowEventArgs& e) override;
    void onMouseButtonDown(MouseEventArgs& e) override;
    void onMouseWheel(MouseEventArgs& e) override;
    void onThumbTrackStarted(WindowEventArgs& e) override;
    void onThumbTrackEnded(WindowEventArgs& e) override;

private:
    bool movesBySteps() const;

    // The value "ValueChanged" last told of.
    float d_told = 0.0f;
    // Set while a value already snapped and clamped is being stored.
    bool d_inSteps = false;
    bool d_dragging = false;
};

// Sets a slider's value as it takes it: by steps for the client's slider, else the library's way.
void SetSliderValue(Slider* slider, float value);

// Makes every slider the client's (WidgetAdditions).
void RegisterClientSlider();

}  // namespace CEGUI
