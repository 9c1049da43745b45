#pragma once
// The button renderer: CEGUI's Falagard button ("Core/Button", in place of the core module's) with
// blinking. While a button's Blink property is on, its blink phase flips every BlinkSpaceTime
// seconds of time pulses (a disabled button holds its phase), and while the phase is on the look's
// "Blink" state imagery is drawn whatever the button's state.
#include <CEGUI/WindowRendererSets/Core/Button.h>

namespace CEGUI {

class ClientButtonRenderer : public FalagardButton {
public:
    static const String TypeName;
    explicit ClientButtonRenderer(const String& type);
    void update(float elapsed) override;

protected:
    String actualStateName(const String& name) const override;
};

// One time pulse of a button's blink clock; true when the button must be redrawn.
bool StepButtonBlink(Window* button, float elapsed);

}  // namespace CEGUI
