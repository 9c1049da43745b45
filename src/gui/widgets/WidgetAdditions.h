#pragma once
// What the client adds to particular stock CEGUI 0.8.7 widgets, beside the window-wide additions of
// WindowAdditions: spinners that loop and pass ReadOnly and SelectionEnabled to their edit box,
// edit boxes whose selection can be switched off, combo boxes that hide their drop-down button,
// list boxes and multi-column lists with item sounds, static texts and images that blink,
// tooltips with their placement values and text width, list boxes whose items wrap, tab controls
// with fixed button widths and spacing, trees with their level indentation (ClientTree.h), menu
// item icons, static text border colours, window anchor points, and the tooltip rules of windows
// with a circular hit area.
// The properties are added when a window is created; the behaviour runs from global event
// subscriptions and from the spinner's own buttons. Each widget's part is a file of additions/;
// WidgetAdditions.cpp calls them. Main thread only.
#include <CEGUI/ColourRect.h>
#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <CEGUI/Vector.h>

#include <string>

namespace CEGUI {

class Spinner;
class Window;

// The full names CEGUI 0.7.1 gave tab buttons, kept with the GUI's other 0.7.1 names
// (gui/cegui071/WindowNames.h, above the widgets): given by the GUI manager as the GUI starts, asked
// as a tab control adds a page's button. Without them a button takes no full name.
struct TabButtonNaming {
    // The name of the button of `page` in `tabControl`, or "" when either has no full name.
    std::string (*nameFor)(const Window* tabControl, const Window* page) = nullptr;
    // The window of a full name, or null.
    Window* (*windowNamed)(const std::string& name) = nullptr;
    // Gives `button` the full name (false when another window has it).
    bool (*record)(Window* button, const std::string& name) = nullptr;
};
void SetTabButtonNaming(const TabButtonNaming& naming);

// The placement values of a tooltip: the pointer size (used when the pointer has no image) and
// the gaps between the pointer and the tooltip.
struct TooltipPlacement {
    Sizef mouseSize{0.0f, 0.0f};
    float horzSpace = 5.0f;
    float vertSpace = 5.0f;
};

class WidgetAdditions {
public:
    WidgetAdditions();
    ~WidgetAdditions();
    WidgetAdditions(const WidgetAdditions&) = delete;
    WidgetAdditions& operator=(const WidgetAdditions&) = delete;

    // Adds the widget's properties to a new window and takes over a spinner's step buttons.
    static void AddProperties(Window* window);

    // A tooltip's placement values (the defaults for a window that is no tooltip or is unknown).
    static TooltipPlacement GetTooltipPlacement(const Window* tooltip);
    static void SetTooltipPlacement(Window* tooltip, const TooltipPlacement& placement);

private:
    struct Impl;
    Impl* d_impl;
};

// A window's anchor point: the pivot of its rotation as fractions of its pixel size, and a depth;
// (0.5, 0.5, 0) until set. The window's own rendering window, or else its geometry, turns about
// (width x fraction, height x fraction, depth), and keeps doing so when the window changes size or
// place.
void SetWindowAnchorPoint(Window* window, const Vector3f& anchor);
Vector3f GetWindowAnchorPoint(const Window* window);

// The edge (outline) colours of a static text's formatted text: BorderColours, 7F000000 on every
// corner until set.
ColourRect GetStaticTextBorderColours(const Window* window);
// A list box's FixedItemIconSize (0 by 0 until set).
Sizef GetListboxFixedItemIconSize(const Window* window);
// A list box's ItemWordWrap: its text items wrap at the width of its item area (false until set).
bool GetListboxItemWordWrap(const Window* window);
// A tooltip's MaxWidth: the width its text wraps at (220 until set).
float GetTooltipMaxWidth(const Window* window);
// An edit box's EditShowAlign: 0 LeftAligned, 1 CentreAligned, 2 RightAligned.
int GetEditShowAlign(const Window* window);
// The image name of a menu item's Icon property ("" when none).
String GetMenuItemIcon(const Window* window);

// The value a spinner takes when set to `value`: looping, a value above the maximum becomes the
// minimum and one below the minimum the maximum; otherwise it is clamped to the range.
double SpinnerLoopValue(double value, double minimum, double maximum, bool loop);
// Sets a spinner's value by that rule (its CurValueLoop): a script's setCurrentValue, the CurrentValue
// property and the step buttons go through it, as the text typed in the edit box does through
// SpinnerTypedValue. The library's own setter clamps before it stores, and cannot be reached otherwise.
void SetSpinnerValue(Spinner* spinner, double value);
// The value the text typed in a spinner's edit box sets (`typed`, read as the library reads it).
double SpinnerTypedValue(const Spinner& spinner, double typed);
// After every change of a spinner's value or range: the increase button is usable while the loop is
// on or the value is not the maximum, the decrease button likewise at the minimum.
void UpdateSpinnerButtons(Spinner* spinner);

// One blink step of a static text or image: the alpha falls by `step` to 0, then rises to 1, and
// so on.
struct BlinkAlpha {
    float alpha = 1.0f;
    bool rising = false;
};
void StepBlinkAlpha(BlinkAlpha& blink, float step);

// Where a tooltip of outer size `tip` goes for the pointer at `pointer` on a display of `display`:
// above the pointer, beside it away from the nearer half of the display, never off the top-left.
// `pointerWidth` is the width of the pointer's image.
Vector2f PlaceTooltip(const Vector2f& pointer, const Sizef& display, const Sizef& tip, float pointerWidth,
                      const TooltipPlacement& placement);

}  // namespace CEGUI
