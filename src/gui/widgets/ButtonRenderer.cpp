/*
 * Steps a blink clock kept in the button's WindowAdditionState and swaps the name of the drawn
 * state while the phase is on. An update may flip the phase through StepButtonBlink and invalidate
 * the window; actualStateName then reads the same phase.
 */
#include "gui/widgets/ButtonRenderer.h"

#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/Window.h>
#include <CEGUI/falagard/WidgetLookFeel.h>

namespace CEGUI {

const String ClientButtonRenderer::TypeName("Core/Button");

ClientButtonRenderer::ClientButtonRenderer(const String& type) : FalagardButton(type) {}

bool StepButtonBlink(Window* button, float elapsed) {
    WindowAdditionState* ext = GetWindowAdditionState(button);
    if (!ext || button->isEffectiveDisabled())
        return false;
    if (!ext->blink) {
        // Blinking is off: a phase left on is cleared with one last redraw, or the button would
        // stay in its "Blink" imagery.
        if (!ext->blinkPhase)
            return false;
        ext->blinkPhase = false;
        return true;
    }
    // The flip comes on the pulse after the wait is full: with a space time of 0.5 and pulses of
    // 0.2, the fourth pulse flips.
    if (ext->blinkElapsed < ext->blinkSpaceTime) {
        ext->blinkElapsed += elapsed;
        return false;
    }
    ext->blinkPhase = !ext->blinkPhase;
    ext->blinkElapsed = 0.0f;
    return true;
}

void ClientButtonRenderer::update(float elapsed) {
    FalagardButton::update(elapsed);
    const WindowAdditionState* ext = FindWindowAdditionState(d_window);
    if (!ext || (!ext->blink && !ext->blinkPhase))
        return;
    if (StepButtonBlink(d_window, elapsed))
        d_window->invalidate(true);
}

String ClientButtonRenderer::actualStateName(const String& name) const {
    const WindowAdditionState* ext = FindWindowAdditionState(d_window);
    // A look without "Blink" imagery keeps drawing the button's state instead of failing the draw.
    if (ext && ext->blinkPhase && getLookNFeel().isStateImageryPresent("Blink"))
        return FalagardButton::actualStateName("Blink");
    return FalagardButton::actualStateName(name);
}

}  // namespace CEGUI
