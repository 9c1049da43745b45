#pragma once
// The parts of the widget additions (WidgetAdditions.h), one file of this folder per widget, and
// what they share: the record kept beside each window they touch, the form of their properties,
// and the functions through which the dispatcher (WidgetAdditions.cpp) adds each widget's
// properties to a new window and subscribes each part to every window's events. Internal to the
// widget additions; main thread only.
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/AdditionProperty.h"
#include "gui/windows/HandedEventArgs.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Event.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <CEGUI/UDim.h>
#include <CEGUI/Vector.h>
#include <CEGUI/Window.h>

#include <vector>

namespace CEGUI {

class Image;
class Spinner;

namespace widget_additions {

// The per-window state of the widget additions, made on first use and dropped when the window
// starts to be destroyed.
struct WidgetAdditionState {
    // Spinners, edit boxes and combo boxes.
    bool curValueLoop = false;
    bool selectionEnabled = true;
    bool readOnly = false;
    bool hideClickButton = false;
    int showAlign = 0;  // LeftAligned, CentreAligned, RightAligned
    // List boxes and multi-column lists: the item (or row) last under the pointer, compared only.
    int selectItemSound = -1;
    int enterItemSound = -1;
    const void* lastItem = nullptr;
    int lastRow = -1;
    Sizef fixedItemIconSize{0.0f, 0.0f};
    bool itemWordWrap = false;
    // Static texts and images.
    ColourRect borderColours{Colour(0x7F000000)};
    String menuIcon;
    const Image* menuIconInUse = nullptr;  // the reference the Icon property holds
    float blinkSpeed = 2.0f;
    bool blinkEnabled = false;
    BlinkAlpha blink;
    // Tab controls.
    UDim tabWidthOffset{0.0f, 0.0f};
    float tabButtonSpace = 0.0f;
    float tabButtonWidth = 0.0f;
    int tabSide = 0;  // TabSide
    // Every window: the anchor point, and whether one was set.
    Vector3f anchor{0.5f, 0.5f, 0.0f};
    bool anchorSet = false;
    // Tooltips.
    float maxWidth = 220.0f;
    TooltipPlacement placement;
};

// The window's record, made when missing.
WidgetAdditionState& WidgetAdditionStateOf(const Window* window);
// The record if one exists.
const WidgetAdditionState* FindWidgetAdditionState(const Window* window);
inline WidgetAdditionState& MakeWidgetAdditionState(Window* window) {
    return WidgetAdditionStateOf(window);
}

// A property whose value lives in the window's record.
using WidgetProperty = AdditionProperty<WidgetAdditionState, FindWidgetAdditionState, MakeWidgetAdditionState>;
using WidgetImageProperty =
    AdditionImageProperty<WidgetAdditionState, FindWidgetAdditionState, MakeWidgetAdditionState>;

// Adds the properties of `list` the window does not have yet.
template <typename List>
void AddWidgetProperties(Window* window, List& list) {
    for (auto& p : list)
        if (!window->isPropertyPresent(p.getName()))
            window->addProperty(&p);
}

// Subscribes to `event` ("Namespace/Name") of every window through the library's global event set;
// the connection goes into `connections`, cut when the additions go.
inline void SubscribeEveryWindow(std::vector<Event::Connection>& connections, const String& event,
                                 const Event::Subscriber& subscriber) {
    connections.push_back(GlobalEventSet::getSingleton().subscribeEvent(event, subscriber));
}

// SpinnerAdditions.cpp: the properties, the record, and the step buttons taken over.
void AddSpinnerAdditions(Spinner* spinner);
// The spinner's hooks (windows/SpinnerValueHooks.h) given as the additions start, taken as they go.
void GiveSpinnerValueHooks(bool give);

// EditboxAdditions.cpp.
void AddEditboxProperties(Window* window);
void AddMultiLineEditboxProperties(Window* window);
// Maximum text lengths counted in code-page bytes, and no selection while it is switched off.
void SubscribeEditboxInput(std::vector<Event::Connection>& connections);
// The change between the show alignment and caret scrolling with the focus.
void SubscribeEditboxFocus(std::vector<Event::Connection>& connections);

// ComboboxAdditions.cpp.
void AddComboboxProperties(Window* window);

// ListboxAdditions.cpp: list boxes and multi-column lists.
void AddListboxProperties(Window* window);
void AddMultiColumnListProperties(Window* window);
// The sounds of entering an item (row) and pressing on one.
void SubscribeListSounds(std::vector<Event::Connection>& connections);

// TooltipAdditions.cpp.
void AddTooltipProperties(Window* window);
// The tooltip of a window with a circular hit area, targeted only inside the circle.
void SubscribeCircleHitTooltips(std::vector<Event::Connection>& connections);
// A tooltip that comes up placed beside the pointer.
void SubscribeTooltipPlacing(std::vector<Event::Connection>& connections);

// TabControlAdditions.cpp: the client's tab control type in place of the library's.
void RegisterClientTabControl();
bool IsClientTabControl(const Window* window);
// Adds the properties, the client's TabPanePosition in place of the library's.
void AddTabControlProperties(Window* window);

// StaticAdditions.cpp: static texts and images, told by their renderer.
bool IsStaticTextRenderer(const Window* window);
bool IsStaticRenderer(const Window* window);
void AddBlinkProperties(Window* window);
void AddStaticTextProperties(Window* window);
// Blinking on every window's time pulse.
void SubscribeBlinking(std::vector<Event::Connection>& connections);

// MenuItemAdditions.cpp.
void AddMenuItemProperties(Window* window);

// AnchorPointAdditions.cpp: anchored windows keep their pivot when laid out again.
void SubscribeAnchorPoints(std::vector<Event::Connection>& connections);

}  // namespace widget_additions

}  // namespace CEGUI
