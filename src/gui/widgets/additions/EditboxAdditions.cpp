// Edit boxes and multi-line edit boxes: selection that can be switched off, the show alignment
// of an edit box without the focus, and maximum text lengths counted in code-page bytes.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/widgets/StockEditbox.h"

#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Switching selection off clears the selection; while it is off a press, a drag or a multi-click
// places the caret but selects nothing.
template <class Box>
void DropSelection(Box* box) {
    if (box->getSelectionLength() != 0)
        box->setSelection(box->getCaretIndex(), box->getCaretIndex());
}

void ApplySelectionSwitch(Window* window, bool on) {
    if (on)
        return;
    if (Editbox* edit = dynamic_cast<Editbox*>(window))
        DropSelection(edit);
    else if (MultiLineEditbox* lines = dynamic_cast<MultiLineEditbox*>(window))
        DropSelection(lines);
}

const char* const kShowAligns[] = {"LeftAligned", "CentreAligned", "RightAligned"};

int ShowAlignFromString(const String& value) {
    for (int i = 0; i < 3; ++i)
        if (value == kShowAligns[i])
            return i;
    return 0;
}

std::vector<WidgetProperty>& EditboxProperties() {
    static std::vector<WidgetProperty> list = {
        {"EditShowAlign",
         "Property to get/set the windows edit showalign.  Value is one of \"LeftAligned\", \"CentreAligned\" or "
         "\"RightAligned\" ",
         "LeftAligned", "String", "Editbox",
         [](const WidgetAdditionState& e) { return String(kShowAligns[e.showAlign]); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             const int align = ShowAlignFromString(v);
             if (align == e.showAlign)
                 return;
             e.showAlign = align;
             w->invalidate();
             WindowEventArgs args(w);
             w->fireEvent("ShowAlignmentChanged", args, Editbox::EventNamespace);
         }},
        {"SelectionEnabled",
         "Property to get/set the SelectionEnabled setting for the Editbox.  Value is either \"True\" or \"False\".",
         "true", "bool", "Editbox", [](const WidgetAdditionState& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.selectionEnabled = ToBool(v);
             ApplySelectionSwitch(w, e.selectionEnabled);
         }},
    };
    return list;
}

// Multi-line edit boxes take the selection switch only (the last of the edit box's).
std::vector<WidgetProperty>& MultiLineEditboxProperties() {
    static std::vector<WidgetProperty> list = {EditboxProperties().back()};
    return list;
}

}  // namespace

void AddEditboxProperties(Window* window) {
    AddWidgetProperties(window, EditboxProperties());
}

void AddMultiLineEditboxProperties(Window* window) {
    AddWidgetProperties(window, MultiLineEditboxProperties());
}

void SubscribeEditboxInput(std::vector<Event::Connection>& connections) {
    // Maximum text lengths count code-page bytes.
    SubscribeEveryWindow(connections, "Window/" + Window::EventCharacterKey,
                         Event::Subscriber(&RefuseCharacterOverByteLength));

    // Edit boxes with selection switched off keep none.
    auto selection = [](const EventArgs& a) {
        Window* w = gui::HandedWindow(a);
        const WidgetAdditionState* ext = w ? FindWidgetAdditionState(w) : nullptr;
        if (ext && !ext->selectionEnabled)
            ApplySelectionSwitch(w, false);
        return false;
    };
    SubscribeEveryWindow(connections, Editbox::EventNamespace + "/" + Editbox::EventTextSelectionChanged,
                         Event::Subscriber(+selection));
    SubscribeEveryWindow(connections,
                         MultiLineEditbox::EventNamespace + "/" + MultiLineEditbox::EventTextSelectionChanged,
                         Event::Subscriber(+selection));
}

void SubscribeEditboxFocus(std::vector<Event::Connection>& connections) {
    // Edit boxes change between their show alignment and caret scrolling with the focus.
    auto focus = [](const EventArgs& a) {
        if (Editbox* box = dynamic_cast<Editbox*>(gui::HandedWindow(a)))
            box->invalidate();
        return false;
    };
    for (const String& event : {Window::EventActivated, Window::EventDeactivated})
        SubscribeEveryWindow(connections, "Window/" + event, Event::Subscriber(+focus));
}

}  // namespace widget_additions

int GetEditShowAlign(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->showAlign : 0;
}

}  // namespace CEGUI
