// List boxes and multi-column lists: the sounds of entering an item (a row) and pressing on one,
// and a list box's fixed item icon size and item word wrap.
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/system/GuiSoundProvider.h"
#include "gui/widgets/ClientMultiColumnList.h"
#include "gui/widgets/RichItemText.h"

#include <CEGUI/InputEvent.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/MultiColumnList.h>

#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Mouse movement and left presses over lists become item sounds, and two list box settings are
// kept for other code to ask for. The properties write sound numbers and settings into the
// window's state. Two handlers subscribed for every window pick out the lists by type, find the
// item or row under the pointer and read the sound from that state. The movement handler also
// keeps the last item or row there, so that a sound marks a change and not every movement.
#define WIDGET_INT(member)                                                                                             \
    [](const WidgetAdditionState& e) { return Int(e.member); },                                                        \
        [](Window*, WidgetAdditionState& e, const String& v) { e.member = ToInt(v); }

std::vector<WidgetProperty>& ListboxProperties() {
    // WIDGET_INT expands to two lambdas with a comma between them, so it fills both the getter and
    // the setter of its entry.
    static std::vector<WidgetProperty> list = {
        {"SelectItemSound", "Property to get/set Listbox SelectItemSound", "-1", "int", "Listbox",
         WIDGET_INT(selectItemSound)},
        {"EnterItemSound", "Property to get/set Listbox EnterItemSound", "-1", "int", "Listbox",
         WIDGET_INT(enterItemSound)},
        {"FixedItemIconSize", "Property to get/set the fixed size of the list box's item icons.", "w:0 h:0", "Sizef",
         "Listbox", [](const WidgetAdditionState& e) { return PropertyHelper<Sizef>::toString(e.fixedItemIconSize); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.fixedItemIconSize = PropertyHelper<Sizef>::fromString(v);
             w->invalidate();
         }},
        {"ItemWordWrap",
         "Property to get/set whether the list box's text items wrap their text at the width of its item area.  "
         "Value is either \"True\" or \"False\".",
         "false", "bool", "Listbox", [](const WidgetAdditionState& e) { return Bool(e.itemWordWrap); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             // Stored before the refresh, so that anything asking GetListboxItemWordWrap during it
             // gets the new value.
             e.itemWordWrap = ToBool(v);
             RefreshListItems(w);
             w->invalidate();
         }},
    };
    return list;
}

// The row sounds use the same two state fields as a list box's item sounds; only the property
// names differ.
std::vector<WidgetProperty>& MultiColumnListProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectItemRowSound", "Property to get/set MultiColumnList SelectItemRowSound", "-1", "int", "MultiColumnList",
         WIDGET_INT(selectItemSound)},
        {"EnterItemRowSound", "Property to get/set MultiColumnList EnterItemRowSound", "-1", "int", "MultiColumnList",
         WIDGET_INT(enterItemSound)},
    };
    return list;
}

#undef WIDGET_INT

// The row of a multi-column list under a screen point, or -1. The list's own lookup is protected:
// it is reached through a member pointer named in a derived class.
struct MultiColumnListAccess : MultiColumnList {
    using MultiColumnList::getItemAtPoint;
};
int RowAt(const MultiColumnList* list, const Vector2f& point) {
    // The client's list finds it from its kept row heights, without measuring the rows above, and
    // knows the row as it finds it.
    if (const auto* kept = dynamic_cast<const ClientMultiColumnList*>(list))
        return kept->rowAt(point);
    // The using declaration changes only the access: the expression still has the type of a
    // MultiColumnList member pointer, so it can be called on a plain list without casting it to
    // the derived struct.
    ListboxItem* (MultiColumnList::*at)(const Vector2f&) const = &MultiColumnListAccess::getItemAtPoint;
    const ListboxItem* item = (list->*at)(point);
    return item ? static_cast<int>(list->getItemRowIndex(item)) : -1;
}

// -1 means no sound and is the default of the sound properties. Any other number, 0 included, is
// played.
void PlayIf(int sound) {
    if (sound != -1)
        PlayGuiSound(sound, 0);
}

}  // namespace

void AddListboxProperties(Window* window) {
    AddWidgetProperties(window, ListboxProperties());
}

void AddMultiColumnListProperties(Window* window) {
    AddWidgetProperties(window, MultiColumnListProperties());
}

void SubscribeListSounds(std::vector<Event::Connection>& connections) {
    // List sounds: entering another item (row) and pressing on one.
    auto entering = [](const EventArgs& a) {
        const MouseEventArgs* m = gui::HandedMouseArgs(a);
        if (!m)
            return false;
        if (const MultiColumnList* list = dynamic_cast<const MultiColumnList*>(m->window)) {
            WidgetAdditionState& ext = WidgetAdditionStateOf(list);
            const int row = RowAt(list, m->position);
            // The row is stored even when it is -1, so passing over empty space makes the same row
            // sound again: rows 2, 2, -1, 2 play at the first 2 (if the last row was another) and
            // at the final 2.
            if (row != ext.lastRow) {
                ext.lastRow = row;
                if (row != -1)
                    PlayIf(ext.enterItemSound);
            }
        } else if (const Listbox* box = dynamic_cast<const Listbox*>(m->window)) {
            WidgetAdditionState& ext = WidgetAdditionStateOf(box);
            const ListboxItem* item = box->getItemAtPoint(m->position);
            // The last item serves only as an address to compare with. The list may have deleted
            // the item since, so it must not be dereferenced.
            if (item != ext.lastItem) {
                ext.lastItem = item;
                if (item)
                    PlayIf(ext.enterItemSound);
            }
        }
        // False leaves the movement unhandled, so this listener does not claim the event.
        return false;
    };
    // The unary plus turns the lambda into a plain function pointer, which works only while it
    // captures nothing. What must last between events therefore lives in the window's state.
    SubscribeEveryWindow(connections, "Window/" + Window::EventMouseMove, Event::Subscriber(+entering));
    auto pressing = [](const EventArgs& a) {
        const MouseEventArgs* m = gui::HandedMouseArgs(a);
        if (!m || m->button != LeftButton)
            return false;
        if (const MultiColumnList* list = dynamic_cast<const MultiColumnList*>(m->window)) {
            // Unlike entering, a press is not compared with an earlier one: pressing the same row
            // twice plays the sound twice.
            if (RowAt(list, m->position) != -1)
                PlayIf(WidgetAdditionStateOf(list).selectItemSound);
        } else if (const Listbox* box = dynamic_cast<const Listbox*>(m->window)) {
            if (box->getItemAtPoint(m->position))
                PlayIf(WidgetAdditionStateOf(box).selectItemSound);
        }
        return false;
    };
    SubscribeEveryWindow(connections, "Window/" + Window::EventMouseButtonDown, Event::Subscriber(+pressing));
}

}  // namespace widget_additions

bool GetListboxItemWordWrap(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    // A window without state reads as false, the same as the property's default.
    return ext && ext->itemWordWrap;
}

Sizef GetListboxFixedItemIconSize(const Window* window) {
    const auto* ext = widget_additions::FindWidgetAdditionState(window);
    return ext ? ext->fixedItemIconSize : Sizef(0.0f, 0.0f);
}

}  // namespace CEGUI
