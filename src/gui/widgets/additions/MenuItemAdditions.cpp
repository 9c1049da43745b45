// Menu items: an icon image.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/richtext/RichTextComponents.h"

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

// The icon, drawn where the item's look puts an ImageProperty named "Icon".
std::vector<WidgetImageProperty>& MenuItemProperties() {
    static std::vector<WidgetImageProperty> list = {
        {"Icon",
         "Property to get/set the image for the MenuItem widget.  Value should be \"set:[imageset name] "
         "image:[image name]\".",
         "MenuItem", [](const WidgetAdditionState& e) { return e.menuIcon; },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.menuIconInUse = ReplaceImageInUse(e.menuIconInUse, v);
             e.menuIcon = v;
             w->invalidate();
         }},
    };
    return list;
}

}  // namespace

void AddMenuItemProperties(Window* window) {
    AddWidgetProperties(window, MenuItemProperties());
}

}  // namespace widget_additions

String GetMenuItemIcon(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->menuIcon : String();
}

}  // namespace CEGUI
