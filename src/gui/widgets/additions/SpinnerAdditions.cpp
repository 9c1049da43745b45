// Spinners: a value that can loop past either end of the range, however it is set (a script, the
// CurrentValue property, the text typed in the edit box, the step buttons), the edit box's ReadOnly and
// SelectionEnabled set through the spinner, and step buttons usable where they can step.
#include "gui/widgets/RoutedValueProperty.h"
#include "gui/widgets/additions/WidgetAdditionParts.h"
#include "gui/windows/SpinnerValueHooks.h"

#include <CEGUI/InputEvent.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Spinner.h>

#include <algorithm>
#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Every new spinner value passes one rule, loop or clamp, before the library's setter sees it.
// AddSpinnerAdditions adds the properties, replaces the step buttons' handlers and routes
// CurrentValue to SetSpinnerValue, while typed text reaches the rule through the hooks that
// GiveSpinnerValueHooks installs. SpinnerTypedValue supplies the range and the loop flag, and
// SpinnerLoopValue does the arithmetic. The same hooks have the buttons enabled or disabled after
// a change. Child parts may be absent, so each lookup can give null.
Window* SpinnerChild(Window* spinner, const String& name) {
    return spinner->isChild(name) ? spinner->getChild(name) : nullptr;
}

// The spinner's edit box takes what the spinner passes on.
void PassToSpinnerEditbox(Window* spinner, const WidgetAdditionState& ext) {
    Window* box = SpinnerChild(spinner, Spinner::EditboxName);
    if (Editbox* edit = dynamic_cast<Editbox*>(box))
        edit->setReadOnly(ext.readOnly);
    if (box && box->isPropertyPresent("SelectionEnabled"))
        box->setProperty("SelectionEnabled", Bool(ext.selectionEnabled));
}

std::vector<WidgetProperty>& SpinnerProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectionEnabled",
         "Property to get/set the SelectionEnabled setting for the spinner.  Value is \"True\", \"False\".", "true",
         "bool", "Spinner", [](const WidgetAdditionState& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.selectionEnabled = ToBool(v);
             // Passes on both edit box settings, not just this one, so the state must already hold
             // the new value.
             PassToSpinnerEditbox(w, e);
         }},
        {"ReadOnly", "Property to get/set the read-only setting of the spinner's edit box.", "false", "bool", "Spinner",
         [](const WidgetAdditionState& e) { return Bool(e.readOnly); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.readOnly = ToBool(v);
             PassToSpinnerEditbox(w, e);
         }},
        {"CurValueLoop",
         "Property to get/set the d_curValueLoop setting for the spinner.  Value is \"True\", \"False\".", "false",
         "bool", "Spinner", [](const WidgetAdditionState& e) { return Bool(e.curValueLoop); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.curValueLoop = ToBool(v);
             // Looping decides whether a button is usable at its end of the range: switching it
             // off at the maximum disables the increase button at once.
             UpdateSpinnerButtons(static_cast<Spinner*>(w));
         }},
    };
    return list;
}

// A step button of a spinner moves the value by the step size, looping when the spinner asks.
bool StepSpinner(Spinner* spinner, const EventArgs& args, double direction) {
    const MouseEventArgs* mouse = gui::HandedMouseArgs(args);
    if (!mouse || mouse->button != LeftButton)
        return false;
    // With a range of 0 to 10, a step of 3 and a value of 9, increasing asks for 12. That gives 0
    // when looping and 10 when not; the overshoot is not carried over.
    SetSpinnerValue(spinner, spinner->getCurrentValue() + direction * spinner->getStepSize());
    return true;
}

// The spinner's buttons lose the library's handlers (which clamp) and get the looping ones.
void TakeOverSpinnerButtons(Spinner* spinner) {
    const struct {
        const String& name;
        double direction;
    } buttons[] = {{Spinner::IncreaseButtonName, 1.0}, {Spinner::DecreaseButtonName, -1.0}};
    for (const auto& b : buttons) {
        Window* button = SpinnerChild(spinner, b.name);
        if (!button)
            continue;
        // This drops every subscriber the button has for the event, so it must come before the new
        // subscription, which it would otherwise remove too.
        button->removeEvent(Window::EventMouseButtonDown);
        // Copied because the handler outlives the local array that b refers to.
        const double direction = b.direction;
        button->subscribeEvent(Window::EventMouseButtonDown,
                               Event::Subscriber([spinner, direction](const EventArgs& args) {
                                   return StepSpinner(spinner, args, direction);
                               }));
    }
    // Sets the buttons for the value the spinner already has, which may lie at an end of the
    // range.
    UpdateSpinnerButtons(spinner);
}

}  // namespace

void AddSpinnerAdditions(Spinner* spinner) {
    AddWidgetProperties(spinner, SpinnerProperties());
    WidgetAdditionStateOf(spinner);
    TakeOverSpinnerButtons(spinner);
    RouteValueProperty<double, Spinner>(
        *spinner, "CurrentValue", [](Window* w, double value) { SetSpinnerValue(static_cast<Spinner*>(w), value); });
}

void GiveSpinnerValueHooks(bool give) {
    SpinnerValueHooks& hooks = GetSpinnerValueHooks();
    // The hooks are shared by all spinners, not held by each one; passing false clears both.
    hooks.typedValue = give ? &SpinnerTypedValue : nullptr;
    hooks.changed = give ? &UpdateSpinnerButtons : nullptr;
}

}  // namespace widget_additions

void SetSpinnerValue(Spinner* spinner, double value) {
    // The rule runs first because the library's clamp would turn 12 into 10 on a range of 0 to 10,
    // and nothing would be left to loop. Its result lies within the range, so the clamp then
    // leaves it alone.
    spinner->setCurrentValue(SpinnerTypedValue(*spinner, value));
}

double SpinnerTypedValue(const Spinner& spinner, double typed) {
    const widget_additions::WidgetAdditionState* ext = widget_additions::FindWidgetAdditionState(&spinner);
    // A spinner without state clamps.
    return SpinnerLoopValue(typed, spinner.getMinimumValue(), spinner.getMaximumValue(), ext && ext->curValueLoop);
}

void UpdateSpinnerButtons(Spinner* spinner) {
    const widget_additions::WidgetAdditionState* ext = widget_additions::FindWidgetAdditionState(spinner);
    const bool loop = ext && ext->curValueLoop;
    // Exact comparison works at the ends because the rule returns the bound itself, not a computed
    // number near it.
    const double value = spinner->getCurrentValue();
    if (Window* up = widget_additions::SpinnerChild(spinner, Spinner::IncreaseButtonName))
        up->setEnabled(loop || value != spinner->getMaximumValue());
    if (Window* down = widget_additions::SpinnerChild(spinner, Spinner::DecreaseButtonName))
        down->setEnabled(loop || value != spinner->getMinimumValue());
}

double SpinnerLoopValue(double value, double minimum, double maximum, bool loop) {
    if (loop) {
        // The comparison is strict, so the maximum itself can be reached and only a value beyond
        // it loops.
        if (value > maximum)
            return minimum;
        if (value < minimum)
            return maximum;
        return value;
    }
    // The minimum is applied last and wins if the bounds are crossed: minimum 5, maximum 3 and
    // value 4 give 5.
    return std::max(minimum, std::min(value, maximum));
}

}  // namespace CEGUI
