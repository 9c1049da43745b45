#pragma once
// What a spinner's value means to the widget additions, which stand above the windows
// (gui/widgets/WidgetAdditions.h: the loop past either end, the step buttons): the additions give these
// hooks as they start and take them back as they go, and the client's spinner calls them (a hook not
// given does nothing). Main thread only.
namespace CEGUI {

class Spinner;

struct SpinnerValueHooks {
    // The value the text typed in the spinner's edit box sets, from `typed` as the library reads it.
    double (*typedValue)(const Spinner& spinner, double typed) = nullptr;
    // The spinner's value or range changed.
    void (*changed)(Spinner* spinner) = nullptr;
};

// The hooks in force.
inline SpinnerValueHooks& GetSpinnerValueHooks() {
    static SpinnerValueHooks hooks;
    return hooks;
}

}  // namespace CEGUI
