// Combo boxes: the edit box's SelectionEnabled set through the combo box, and a drop-down button
// that can be hidden.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include <CEGUI/widgets/Combobox.h>

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Copies a combo box's stored settings to its edit box and its drop-down button. Each property
// setter first stores the new value in the window's state, then hands the whole state here, so
// changing either setting applies both again. A part that the combo box does not have is skipped.
void PassToComboboxParts(Window* combo, const WidgetAdditionState& ext) {
    if (combo->isChild(Combobox::EditboxName)) {
        Window* box = combo->getChild(Combobox::EditboxName);
        // Setting a property that a window lacks throws in CEGUI, so an edit box without this one
        // is left alone.
        if (box->isPropertyPresent("SelectionEnabled"))
            box->setProperty("SelectionEnabled", Bool(ext.selectionEnabled));
    }
    if (combo->isChild(Combobox::ButtonName))
        combo->getChild(Combobox::ButtonName)->setVisible(!ext.hideClickButton);
}

std::vector<WidgetProperty>& ComboboxProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectionEnabled", "Property to get/set the SelectionEnabled setting of the combo box's edit box.", "true",
         "bool", "Combobox", [](const WidgetAdditionState& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.selectionEnabled = ToBool(v);
             // The flag has to be stored before this call, because the parts are set from the
             // state and not from the text.
             PassToComboboxParts(w, e);
         }},
        {"HideClickButtonMode", "Property to get/set whether the combo box hides its drop-down button.", "false",
         "bool", "Combobox", [](const WidgetAdditionState& e) { return Bool(e.hideClickButton); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.hideClickButton = ToBool(v);
             PassToComboboxParts(w, e);
         }},
    };
    return list;
}

}  // namespace

void AddComboboxProperties(Window* window) {
    AddWidgetProperties(window, ComboboxProperties());
}

}  // namespace widget_additions

}  // namespace CEGUI
