#include "gui/widgets/WidgetAdditions.h"

#include "foundation/ScriptValues.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/widgets/AddedWindowTypes.h"
#include "gui/widgets/ClientListbox.h"
#include "gui/widgets/ClientTree.h"
#include "gui/widgets/ListboxRenderer.h"
#include "gui/widgets/RichItemText.h"
#include "gui/widgets/StockEditbox.h"
#include "gui/windows/AdditionProperty.h"
#include "gui/windows/ClientWindowType.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/CoordConverter.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/Image.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RenderingWindow.h>
#include <CEGUI/System.h>
#include <CEGUI/TplWindowRendererFactory.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowRendererManager.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/MenuItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/Spinner.h>
#include <CEGUI/widgets/TabButton.h>
#include <CEGUI/widgets/TabControl.h>
#include <CEGUI/widgets/Tooltip.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace CEGUI {

namespace {

// The per-window state of the widget additions, made on first use and dropped when the window
// starts to be destroyed.
struct WidgetExt {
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
    const Image* menuIconHeld = nullptr;  // the reference the Icon property holds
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

std::unordered_map<const Window*, WidgetExt>& Table() {
    static std::unordered_map<const Window*, WidgetExt> table;
    return table;
}

WidgetExt& ExtOf(const Window* window) {
    return Table()[window];
}

const WidgetExt* FindExt(const Window* window) {
    auto it = Table().find(window);
    return it == Table().end() ? nullptr : &it->second;
}

WidgetExt& MakeWidgetExt(Window* window) {
    return ExtOf(window);
}

using WidgetProperty = AdditionProperty<WidgetExt, FindExt, MakeWidgetExt>;
using WidgetImageProperty = ExtensionImageProperty<WidgetExt, FindExt, MakeWidgetExt>;
using namespace extension_text;

#define WIDGET_INT(member)                                                                                             \
    [](const WidgetExt& e) { return Int(e.member); },                                                                  \
        [](Window*, WidgetExt& e, const String& v) { e.member = ToInt(v); }

Window* SpinnerChild(Window* spinner, const String& name) {
    return spinner->isChild(name) ? spinner->getChild(name) : nullptr;
}

// The increase button is usable unless the value sits at the maximum without looping; the
// decrease button likewise at the minimum.
void UpdateSpinnerButtons(Spinner* spinner) {
    const WidgetExt* ext = FindExt(spinner);
    const bool loop = ext && ext->curValueLoop;
    const double value = spinner->getCurrentValue();
    if (Window* up = SpinnerChild(spinner, Spinner::IncreaseButtonName))
        up->setEnabled(loop || value != spinner->getMaximumValue());
    if (Window* down = SpinnerChild(spinner, Spinner::DecreaseButtonName))
        down->setEnabled(loop || value != spinner->getMinimumValue());
}

// The spinner's edit box takes what the spinner passes on.
void PassToSpinnerEditbox(Window* spinner, const WidgetExt& ext) {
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
         "bool", "Spinner", [](const WidgetExt& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.selectionEnabled = ToBool(v);
             PassToSpinnerEditbox(w, e);
         }},
        {"ReadOnly", "Property to get/set the read-only setting of the spinner's edit box.", "false", "bool", "Spinner",
         [](const WidgetExt& e) { return Bool(e.readOnly); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.readOnly = ToBool(v);
             PassToSpinnerEditbox(w, e);
         }},
        {"CurValueLoop",
         "Property to get/set the d_curValueLoop setting for the spinner.  Value is \"True\", \"False\".", "false",
         "bool", "Spinner", [](const WidgetExt& e) { return Bool(e.curValueLoop); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.curValueLoop = ToBool(v);
             UpdateSpinnerButtons(static_cast<Spinner*>(w));
         }},
    };
    return list;
}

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
         "LeftAligned", "String", "Editbox", [](const WidgetExt& e) { return String(kShowAligns[e.showAlign]); },
         [](Window* w, WidgetExt& e, const String& v) {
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
         "true", "bool", "Editbox", [](const WidgetExt& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetExt& e, const String& v) {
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

void PassToComboboxParts(Window* combo, const WidgetExt& ext) {
    if (combo->isChild(Combobox::EditboxName)) {
        Window* box = combo->getChild(Combobox::EditboxName);
        if (box->isPropertyPresent("SelectionEnabled"))
            box->setProperty("SelectionEnabled", Bool(ext.selectionEnabled));
    }
    if (combo->isChild(Combobox::ButtonName))
        combo->getChild(Combobox::ButtonName)->setVisible(!ext.hideClickButton);
}

std::vector<WidgetProperty>& ComboboxProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectionEnabled", "Property to get/set the SelectionEnabled setting of the combo box's edit box.", "true",
         "bool", "Combobox", [](const WidgetExt& e) { return Bool(e.selectionEnabled); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.selectionEnabled = ToBool(v);
             PassToComboboxParts(w, e);
         }},
        {"HideClickButtonMode", "Property to get/set whether the combo box hides its drop-down button.", "false",
         "bool", "Combobox", [](const WidgetExt& e) { return Bool(e.hideClickButton); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.hideClickButton = ToBool(v);
             PassToComboboxParts(w, e);
         }},
    };
    return list;
}

std::vector<WidgetProperty>& ListboxProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectItemSound", "Property to get/set Listbox SelectItemSound", "-1", "int", "Listbox",
         WIDGET_INT(selectItemSound)},
        {"EnterItemSound", "Property to get/set Listbox EnterItemSound", "-1", "int", "Listbox",
         WIDGET_INT(enterItemSound)},
        {"FixedItemIconSize", "Property to get/set the fixed size of the list box's item icons.", "w:0 h:0", "Sizef",
         "Listbox", [](const WidgetExt& e) { return PropertyHelper<Sizef>::toString(e.fixedItemIconSize); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.fixedItemIconSize = PropertyHelper<Sizef>::fromString(v);
             w->invalidate();
         }},
        {"ItemWordWrap",
         "Property to get/set whether the list box's text items wrap their text at the width of its item area.  "
         "Value is either \"True\" or \"False\".",
         "false", "bool", "Listbox", [](const WidgetExt& e) { return Bool(e.itemWordWrap); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.itemWordWrap = ToBool(v);
             RefreshListItems(w);
             w->invalidate();
         }},
    };
    return list;
}

std::vector<WidgetProperty>& MultiColumnListProperties() {
    static std::vector<WidgetProperty> list = {
        {"SelectItemRowSound", "Property to get/set MultiColumnList SelectItemRowSound", "-1", "int", "MultiColumnList",
         WIDGET_INT(selectItemSound)},
        {"EnterItemRowSound", "Property to get/set MultiColumnList EnterItemRowSound", "-1", "int", "MultiColumnList",
         WIDGET_INT(enterItemSound)},
    };
    return list;
}

// Static texts and images: switching blinking on restarts it from opaque.
std::vector<WidgetProperty>& BlinkProperties() {
    static std::vector<WidgetProperty> list = {
        {"BlinkSpeed", "Property to get/set the blink speed of the static widget.  Value is a float.", "2", "float",
         "Static", [](const WidgetExt& e) { return Float(e.blinkSpeed); },
         [](Window*, WidgetExt& e, const String& v) { e.blinkSpeed = ToFloat(v); }},
        {"BlinkEnabled",
         "Property to get/set whether the static widget blinks.  Value is either \"True\" or \"False\".", "false",
         "bool", "Static", [](const WidgetExt& e) { return Bool(e.blinkEnabled); },
         [](Window* w, WidgetExt& e, const String& v) {
             const bool on = ToBool(v);
             if (on && !e.blinkEnabled) {
                 e.blink = BlinkAlpha();
                 w->setAlpha(1.0f);
                 w->invalidate();
             }
             e.blinkEnabled = on;
         }},
    };
    return list;
}

// Changing the border colours formats the text again (with them as its edge colours).
std::vector<WidgetProperty>& StaticTextProperties() {
    static std::vector<WidgetProperty> list = {
        {"BorderColours", "Property to get/set the border colours of the static text.  Value is a ColourRect.",
         "tl:8C000000 tr:8C000000 bl:8C000000 br:8C000000", "ColourRect", "StaticText",
         [](const WidgetExt& e) { return PropertyHelper<ColourRect>::toString(e.borderColours); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.borderColours = PropertyHelper<ColourRect>::fromString(v);
             WindowEventArgs args(w);
             w->fireEvent(Window::EventTextChanged, args, Window::EventNamespace);
             w->invalidate();
         }},
    };
    return list;
}

// The icon, drawn where the item's look puts an ImageProperty named "Icon".
std::vector<WidgetImageProperty>& MenuItemProperties() {
    static std::vector<WidgetImageProperty> list = {
        {"Icon",
         "Property to get/set the image for the MenuItem widget.  Value should be \"set:[imageset name] "
         "image:[image name]\".",
         "MenuItem", [](const WidgetExt& e) { return e.menuIcon; },
         [](Window* w, WidgetExt& e, const String& v) {
             e.menuIconHeld = ReplaceHeldImage(e.menuIconHeld, v);
             e.menuIcon = v;
             w->invalidate();
         }},
    };
    return list;
}

// Puts a tooltip beside the pointer (PlaceTooltip) in absolute pixels.
void PlaceShownTooltip(Window* tip) {
    System* system = System::getSingletonPtr();
    if (!system)
        return;
    GUIContext& context = system->getDefaultGUIContext();
    const MouseCursor& cursor = context.getMouseCursor();
    const WidgetExt* ext = FindExt(tip);
    const TooltipPlacement placement = ext ? ext->placement : TooltipPlacement();
    const Image* pointerImage = cursor.getImage();
    const float pointerWidth = pointerImage ? pointerImage->getRenderedSize().d_width : placement.mouseSize.d_width;
    const Vector2f at =
        PlaceTooltip(cursor.getPosition(), context.getSurfaceSize(), tip->getPixelSize(), pointerWidth, placement);
    tip->setPosition(UVector2(cegui_absdim(at.d_x), cegui_absdim(at.d_y)));
}

std::vector<WidgetProperty>& TooltipProperties() {
    static std::vector<WidgetProperty> list = {
        {"MaxWidth", "Property to get/set the maximum width of the tooltip's text.  Value is a float.", "220", "float",
         "Tooltip", [](const WidgetExt& e) { return Float(e.maxWidth); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.maxWidth = ToFloat(v);
             // The text wrapped at the new width, the tooltip sized and placed again.
             WrapTooltipText(w);
             static_cast<Tooltip*>(w)->sizeSelf();
             if (w->isVisible())
                 PlaceShownTooltip(w);
             w->invalidate();
         }},
    };
    return list;
}

#undef WIDGET_INT

// Where a tab control's buttons go: the library's two sides and the client's two more.
enum TabSide { TabTop, TabBottom, TabLeft, TabRight };
const char* const kTabSides[] = {"Top", "Bottom", "Left", "Right"};

// The side named by one of the eight spellings, or -1.
int TabSideFromString(const String& value) {
    const char* const lower[] = {"top", "bottom", "left", "right"};
    for (int i = 0; i < 4; ++i)
        if (value == kTabSides[i] || value == lower[i])
            return i;
    return -1;
}

// The library's tab control with the client's button widths and spacing and with buttons on the
// left or right: after the library's layout the panes are told the side (through their
// properties of these names, when they have them) and the buttons are placed one after the other
// from the first-tab offset along the side, TabBtnWidth pixels long when that is set (else as
// long as the library made them wide) and TabBtnSpace pixels apart. The scrolling works along the
// same axis: the first-tab offset is never above 0, the buttons come back while the last one ends
// more than half a pixel inside the pane, the scroll buttons show when the pane can scroll, and a
// scroll button moves the buttons by the first visible one (and the space after it, unless it is
// the last). It replaces the library's factory of the same type.
class ClientTabControl : public ClientWindowType<TabControl> {
public:
    static const String WidgetTypeName;
    ClientTabControl(const String& type, const String& name) : ClientWindowType<TabControl>(type, name) {}

    void initialiseComponents() override {
        TabControl::initialiseComponents();
        for (const String& name : {ButtonScrollLeft, ButtonScrollRight}) {
            Window* button = isChild(name) ? getChild(name) : nullptr;
            if (!button)
                continue;
            // In place of the library's handler, which scrolls along x only.
            button->removeEvent(PushButton::EventClicked);
            const bool back = name == ButtonScrollLeft;
            button->subscribeEvent(PushButton::EventClicked, Event::Subscriber([this, back](const EventArgs&) {
                                       scrollByFirstVisibleButton(back);
                                       return true;
                                   }));
        }
    }

    void performChildWindowLayout(bool nonclientSized = false, bool clientSized = false) override {
        // The library scrolls its buttons along x as it lays them out: along y that is not its to do.
        const float offset = d_firstTabOffset;
        TabControl::performChildWindowLayout(nonclientSized, clientSized);
        const WidgetExt* ext = FindExt(this);
        if (!ext)
            return;
        const bool vertical = ext->tabSide == TabLeft || ext->tabSide == TabRight;
        TellPanes(ext->tabSide, vertical);
        if (!vertical && ext->tabButtonWidth <= 0.0f && ext->tabButtonSpace == 0.0f)
            return;
        d_firstTabOffset = offset;
        const Sizef pane = getTabButtonPane()->getPixelSize();
        const float paneLength = vertical ? pane.d_height : pane.d_width;
        // The library sized each button across its text.
        std::vector<float> lengths;
        for (TabButton* button : d_tabButtonVector)
            lengths.push_back(ext->tabButtonWidth > 0.0f ? ext->tabButtonWidth : button->getPixelSize().d_width);
        if (d_firstTabOffset > 0.0f)
            d_firstTabOffset = 0.0f;
        for (;;) {
            float at = d_firstTabOffset;
            float end = 0.0f;
            for (size_t i = 0; i < d_tabButtonVector.size(); ++i) {
                TabButton* button = d_tabButtonVector[i];
                if (vertical) {
                    button->setPosition(UVector2(cegui_reldim(0.0f), cegui_absdim(at)));
                    button->setSize(USize(cegui_reldim(1.0f), cegui_absdim(lengths[i])));
                } else {
                    button->setPosition(UVector2(cegui_absdim(at), cegui_reldim(0.0f)));
                    button->setSize(USize(cegui_absdim(lengths[i]), cegui_reldim(1.0f)));
                }
                button->setVisible(at + lengths[i] > 0.0f && at < paneLength);
                button->invalidate(true);
                end = at + lengths[i];
                at = end + ext->tabButtonSpace;
            }
            if (d_tabButtonVector.empty()) {
                ShowScrollButtons(false, false);
                break;
            }
            if (end > paneLength - 0.5f || d_firstTabOffset == 0.0f) {
                const bool canGoBack = d_firstTabOffset < 0.0f;
                const bool canGoOn = end > paneLength;
                ShowScrollButtons(canGoBack, canGoOn);
                break;
            }
            // Scrolled too far: the last button comes back to the pane's end.
            d_firstTabOffset = std::min(0.0f, d_firstTabOffset + paneLength - end);
        }
    }

protected:
    // Selecting a tab scrolls its button into the pane, along the layout axis.
    void makeTabVisible_impl(Window* content) override {
        const WidgetExt* ext = FindExt(this);
        const bool vertical = ext && (ext->tabSide == TabLeft || ext->tabSide == TabRight);
        if (!vertical && (!ext || (ext->tabButtonWidth <= 0.0f && ext->tabButtonSpace == 0.0f))) {
            TabControl::makeTabVisible_impl(content);
            return;
        }
        for (TabButton* button : d_tabButtonVector) {
            if (button->getTargetWindow() != content)
                continue;
            const float at = vertical ? button->getYPosition().d_offset : button->getXPosition().d_offset;
            const float length = vertical ? button->getPixelSize().d_height : button->getPixelSize().d_width;
            const Sizef pane = getTabButtonPane()->getPixelSize();
            const float paneLength = vertical ? pane.d_height : pane.d_width;
            if (at < 0.0f)
                d_firstTabOffset -= at;
            else if (at + length > paneLength)
                d_firstTabOffset -= at + length - paneLength;
            else
                return;
            performChildWindowLayout();
            return;
        }
    }

private:
    void scrollByFirstVisibleButton(bool back) {
        const WidgetExt* ext = FindExt(this);
        const bool vertical = ext && (ext->tabSide == TabLeft || ext->tabSide == TabRight);
        for (size_t i = 0; i < d_tabButtonVector.size(); ++i) {
            TabButton* button = d_tabButtonVector[i];
            if (!button->isVisible())
                continue;
            float amount = vertical ? button->getPixelSize().d_height : button->getPixelSize().d_width;
            if (ext && i + 1 < d_tabButtonVector.size())
                amount += ext->tabButtonSpace;
            d_firstTabOffset += back ? amount : -amount;
            break;
        }
        performChildWindowLayout();
    }

    void ShowScrollButtons(bool back, bool forward) {
        if (isChild(ButtonScrollLeft))
            getChild(ButtonScrollLeft)->setVisible(back);
        if (isChild(ButtonScrollRight))
            getChild(ButtonScrollRight)->setVisible(forward);
    }

    void TellPanes(int side, bool vertical) {
        const struct {
            const char* name;
            bool on;
        } values[] = {{"EnableTop", side == TabTop},   {"EnableBottom", side == TabBottom},
                      {"EnableLeft", side == TabLeft}, {"EnableRight", side == TabRight},
                      {"Lengthays", vertical},         {"Crosswise", !vertical}};
        for (Window* pane : {getTabButtonPane(), getTabPane()})
            for (const auto& v : values)
                if (pane->isPropertyPresent(v.name))
                    pane->setProperty(v.name, v.on ? "1" : "0");
    }
};

const String ClientTabControl::WidgetTypeName(TabControl::WidgetTypeName);

void LayOutAgain(Window* window) {
    window->performChildWindowLayout();
}

// The library's own TabPanePosition knows the top and the bottom only, and takes any other string
// for the top; the client's takes the four sides in either spelling and ignores other strings.
std::vector<WidgetProperty>& TabControlProperties() {
    static std::vector<WidgetProperty> list = {
        {"TabPanePosition",
         "Property to get/set the position of the buttons pane.  Value is one of \"Top\", \"Bottom\", \"Left\" "
         "or \"Right\".",
         "Top", "TabPanePosition", "TabControl", [](const WidgetExt& e) { return String(kTabSides[e.tabSide]); },
         [](Window* w, WidgetExt& e, const String& v) {
             const int side = TabSideFromString(v);
             if (side < 0)
                 return;
             e.tabSide = side;
             // The library's panes keep to the top for the left and to the bottom for the right.
             static_cast<TabControl*>(w)->setTabPanePosition(side == TabBottom || side == TabRight ? TabControl::Bottom
                                                                                                   : TabControl::Top);
             LayOutAgain(w);
         }},
        {"TabWidthOffset", "Property to get/set the width offset of the tab buttons.  Value is a UDim.", "{0,0}",
         "UDim", "TabControl", [](const WidgetExt& e) { return PropertyHelper<UDim>::toString(e.tabWidthOffset); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.tabWidthOffset = PropertyHelper<UDim>::fromString(v);
             LayOutAgain(w);
         }},
        {"TabBtnSpace", "Property to get/set the space in the tab buttons.", "0", "float", "TabControl",
         [](const WidgetExt& e) { return Float(e.tabButtonSpace); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.tabButtonSpace = ToFloat(v);
             LayOutAgain(w);
         }},
        {"TabBtnWidth", "Property to get/set the width of the tab buttons.", "0", "float", "TabControl",
         [](const WidgetExt& e) { return Float(e.tabButtonWidth); },
         [](Window* w, WidgetExt& e, const String& v) {
             e.tabButtonWidth = ToFloat(v);
             LayOutAgain(w);
         }},
    };
    return list;
}

template <typename List>
void AddAll(Window* window, List& list) {
    for (auto& p : list)
        if (!window->isPropertyPresent(p.getName()))
            window->addProperty(&p);
}

// The renderers that draw a static text: the stock one (the client's replaces it) and the progress text.
bool IsStaticTextRenderer(const Window* window) {
    const String& renderer = window->getWindowRendererName();
    return renderer == "Core/StaticText" || renderer == CFalagardExProgressText::TypeName;
}

bool IsStaticRenderer(const Window* window) {
    return IsStaticTextRenderer(window) || window->getWindowRendererName() == "Core/StaticImage";
}

// A step button of a spinner moves the value by the step size, looping when the spinner asks.
bool StepSpinner(Spinner* spinner, const EventArgs& args, double direction) {
    if (static_cast<const MouseEventArgs&>(args).button != LeftButton)
        return false;
    const WidgetExt* ext = FindExt(spinner);
    const double target = spinner->getCurrentValue() + direction * spinner->getStepSize();
    spinner->setCurrentValue(
        SpinnerLoopValue(target, spinner->getMinimumValue(), spinner->getMaximumValue(), ext && ext->curValueLoop));
    UpdateSpinnerButtons(spinner);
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
        button->removeEvent(Window::EventMouseButtonDown);
        const double direction = b.direction;
        button->subscribeEvent(Window::EventMouseButtonDown,
                               Event::Subscriber([spinner, direction](const EventArgs& args) {
                                   return StepSpinner(spinner, args, direction);
                               }));
    }
    UpdateSpinnerButtons(spinner);
}

// The row of a multi-column list under a screen point, or -1. The list's own lookup is protected:
// it is reached through a member pointer named in a derived class.
struct MultiColumnListAccess : MultiColumnList {
    using MultiColumnList::getItemAtPoint;
};
int RowAt(const MultiColumnList* list, const Vector2f& point) {
    ListboxItem* (MultiColumnList::*at)(const Vector2f&) const = &MultiColumnListAccess::getItemAtPoint;
    const ListboxItem* item = (list->*at)(point);
    return item ? static_cast<int>(list->getItemRowIndex(item)) : -1;
}

const Window* EventWindow(const EventArgs& args) {
    return static_cast<const WindowEventArgs&>(args).window;
}

// Scripts' values of a window's renderer go dead with the renderer: when the window goes or takes
// another renderer.
bool ForgetRendererValues(const EventArgs& args) {
    if (const WindowRenderer* renderer = EventWindow(args)->getWindowRenderer())
        ScriptValues::Gone(renderer);
    return false;
}

void PlayIf(int sound) {
    if (sound != -1)
        PlayGuiSound(sound, 0);
}

// Gives the window's rendering window, or else its geometry, the pivot of its anchor point.
void ApplyAnchor(Window* window, const WidgetExt& ext) {
    const Sizef size = window->getPixelSize();
    const Vector3f pivot(size.d_width * ext.anchor.d_x, size.d_height * ext.anchor.d_y, ext.anchor.d_z);
    RenderingSurface* surface = window->getRenderingSurface();
    if (surface && surface->isRenderingWindow())
        static_cast<RenderingWindow*>(surface)->setPivot(pivot);
    else
        window->getGeometryBuffer().setPivot(pivot);
}

}  // namespace

void SetWindowAnchorPoint(Window* window, const Vector3f& anchor) {
    if (!window)
        return;
    WidgetExt& ext = ExtOf(window);
    ext.anchor = anchor;
    ext.anchorSet = true;
    ApplyAnchor(window, ext);
    window->invalidate();
}

ColourRect GetStaticTextBorderColours(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->borderColours : ColourRect(Colour(0x7F000000));
}

bool GetListboxItemWordWrap(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext && ext->itemWordWrap;
}

float GetTooltipMaxWidth(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->maxWidth : WidgetExt().maxWidth;
}

Sizef GetListboxFixedItemIconSize(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->fixedItemIconSize : Sizef(0.0f, 0.0f);
}

int GetEditShowAlign(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->showAlign : 0;
}

String GetMenuItemIcon(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->menuIcon : String();
}

Vector3f GetWindowAnchorPoint(const Window* window) {
    const WidgetExt* ext = FindExt(window);
    return ext ? ext->anchor : Vector3f(0.5f, 0.5f, 0.0f);
}

double SpinnerLoopValue(double value, double minimum, double maximum, bool loop) {
    if (loop) {
        if (value > maximum)
            return minimum;
        if (value < minimum)
            return maximum;
        return value;
    }
    return std::max(minimum, std::min(value, maximum));
}

void StepBlinkAlpha(BlinkAlpha& blink, float step) {
    blink.alpha += blink.rising ? step : -step;
    if (blink.alpha <= 0.0f) {
        blink.alpha = 0.0f;
        blink.rising = true;
    } else if (blink.alpha >= 1.0f) {
        blink.alpha = 1.0f;
        blink.rising = false;
    }
}

Vector2f PlaceTooltip(const Vector2f& pointer, const Sizef& display, const Sizef& tip, float pointerWidth,
                      const TooltipPlacement& placement) {
    float top = pointer.d_y - tip.d_height - placement.vertSpace;
    float left = pointer.d_x > display.d_width / 2.0f ? pointer.d_x - tip.d_width - placement.horzSpace
                                                      : pointer.d_x + pointerWidth + placement.horzSpace;
    if (left + tip.d_width > display.d_width)
        left = pointer.d_x - tip.d_width - placement.horzSpace;
    // The horizontal gap here too: that is where such tooltips have always gone.
    if (top + tip.d_height > display.d_height)
        top = pointer.d_y - tip.d_height - placement.horzSpace;
    return Vector2f(std::max(0.0f, left), std::max(0.0f, top));
}

struct WidgetAdditions::Impl {
    std::vector<Event::Connection> connections;
};

void WidgetAdditions::AddProperties(Window* window) {
    if (Spinner* spinner = dynamic_cast<Spinner*>(window)) {
        AddAll(window, SpinnerProperties());
        ExtOf(window);
        TakeOverSpinnerButtons(spinner);
    }
    if (dynamic_cast<Editbox*>(window))
        AddAll(window, EditboxProperties());
    else if (dynamic_cast<MultiLineEditbox*>(window))
        AddAll(window, MultiLineEditboxProperties());
    if (dynamic_cast<Combobox*>(window))
        AddAll(window, ComboboxProperties());
    if (dynamic_cast<MultiColumnList*>(window))
        AddAll(window, MultiColumnListProperties());
    else if (dynamic_cast<Listbox*>(window))
        AddAll(window, ListboxProperties());
    if (dynamic_cast<Tooltip*>(window))
        AddAll(window, TooltipProperties());
    if (dynamic_cast<ClientTabControl*>(window)) {
        // The client's TabPanePosition takes the library's place.
        if (window->isPropertyPresent("TabPanePosition"))
            window->removeProperty("TabPanePosition");
        AddAll(window, TabControlProperties());
    }
    if (IsStaticRenderer(window))
        AddAll(window, BlinkProperties());
    if (IsStaticTextRenderer(window))
        AddAll(window, StaticTextProperties());
    if (dynamic_cast<MenuItem*>(window))
        AddAll(window, MenuItemProperties());
}

TooltipPlacement WidgetAdditions::GetTooltipPlacement(const Window* tooltip) {
    const WidgetExt* ext = FindExt(tooltip);
    return ext ? ext->placement : TooltipPlacement();
}

void WidgetAdditions::SetTooltipPlacement(Window* tooltip, const TooltipPlacement& placement) {
    if (dynamic_cast<Tooltip*>(tooltip))
        ExtOf(tooltip).placement = placement;
}

WidgetAdditions::WidgetAdditions() : d_impl(new Impl) {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (factories.isFactoryPresent(ClientTabControl::WidgetTypeName))
        factories.removeFactory(ClientTabControl::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientTabControl>>();
    RegisterClientEditboxes();
    if (factories.isFactoryPresent(ClientTree::WidgetTypeName))
        factories.removeFactory(ClientTree::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientTree>>();
    if (factories.isFactoryPresent(ClientListbox::WidgetTypeName))
        factories.removeFactory(ClientListbox::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientListbox>>();
    // In place of the core module's renderers; schemes loading the module keep these.
    WindowRendererManager& renderers = WindowRendererManager::getSingleton();
    for (const String& type :
         {ClientEditboxRenderer::TypeName, ClientListboxRenderer::TypeName, ClientTreeRenderer::TypeName})
        if (renderers.isFactoryPresent(type))
            renderers.removeFactory(type);
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientEditboxRenderer>>();
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientListboxRenderer>>();
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientTreeRenderer>>();
    GlobalEventSet& global = GlobalEventSet::getSingleton();
    auto on = [this, &global](const String& event, bool (*handler)(const EventArgs&)) {
        d_impl->connections.push_back(global.subscribeEvent(event, Event::Subscriber(handler)));
    };
    // A window with a circular hit area gives its tooltip a target only while the pointer is
    // inside the circle (the library has already set or cleared it when these fire).
    auto circleTip = [](const EventArgs& args, bool leaving) {
        const MouseEventArgs& m = static_cast<const MouseEventArgs&>(args);
        const WindowAdditionState* ext = FindWindowAdditionState(m.window);
        Tooltip* tip = ext && ext->minCircleHit ? m.window->getTooltip() : nullptr;
        if (!tip || m.window->isAncestor(tip))
            return;
        const bool inside = m.window->isHit(m.position, true);
        if (!inside && tip->getTargetWindow() == m.window)
            tip->setTargetWindow(nullptr);
        else if (inside && !leaving && tip->getTargetWindow() != m.window)
            tip->setTargetWindow(m.window);
    };
    d_impl->connections.push_back(global.subscribeEvent("Window/" + Window::EventMouseEntersSurface,
                                                        Event::Subscriber([circleTip](const EventArgs& a) {
                                                            circleTip(a, false);
                                                            return false;
                                                        })));
    d_impl->connections.push_back(
        global.subscribeEvent("Window/" + Window::EventMouseMove, Event::Subscriber([circleTip](const EventArgs& a) {
                                  circleTip(a, false);
                                  return false;
                              })));
    d_impl->connections.push_back(global.subscribeEvent("Window/" + Window::EventMouseLeavesSurface,
                                                        Event::Subscriber([circleTip](const EventArgs& a) {
                                                            circleTip(a, true);
                                                            return false;
                                                        })));

    // List sounds: entering another item (row) and pressing on one.
    on("Window/" + Window::EventMouseMove, [](const EventArgs& a) {
        const MouseEventArgs& m = static_cast<const MouseEventArgs&>(a);
        if (const MultiColumnList* list = dynamic_cast<const MultiColumnList*>(m.window)) {
            WidgetExt& ext = ExtOf(list);
            const int row = RowAt(list, m.position);
            if (row != ext.lastRow) {
                ext.lastRow = row;
                if (row != -1)
                    PlayIf(ext.enterItemSound);
            }
        } else if (const Listbox* box = dynamic_cast<const Listbox*>(m.window)) {
            WidgetExt& ext = ExtOf(box);
            const ListboxItem* item = box->getItemAtPoint(m.position);
            if (item != ext.lastItem) {
                ext.lastItem = item;
                if (item)
                    PlayIf(ext.enterItemSound);
            }
        }
        return false;
    });
    on("Window/" + Window::EventMouseButtonDown, [](const EventArgs& a) {
        const MouseEventArgs& m = static_cast<const MouseEventArgs&>(a);
        if (m.button != LeftButton)
            return false;
        if (const MultiColumnList* list = dynamic_cast<const MultiColumnList*>(m.window)) {
            if (RowAt(list, m.position) != -1)
                PlayIf(ExtOf(list).selectItemSound);
        } else if (const Listbox* box = dynamic_cast<const Listbox*>(m.window)) {
            if (box->getItemAtPoint(m.position))
                PlayIf(ExtOf(box).selectItemSound);
        }
        return false;
    });

    // Maximum text lengths count code-page bytes.
    on("Window/" + Window::EventCharacterKey, &RefuseCharacterOverByteLength);

    // Edit boxes with selection switched off keep none.
    auto selection = [](const EventArgs& a) {
        Window* w = static_cast<const WindowEventArgs&>(a).window;
        const WidgetExt* ext = FindExt(w);
        if (ext && !ext->selectionEnabled)
            ApplySelectionSwitch(w, false);
        return false;
    };
    d_impl->connections.push_back(global.subscribeEvent(
        Editbox::EventNamespace + "/" + Editbox::EventTextSelectionChanged, Event::Subscriber(+selection)));
    d_impl->connections.push_back(
        global.subscribeEvent(MultiLineEditbox::EventNamespace + "/" + MultiLineEditbox::EventTextSelectionChanged,
                              Event::Subscriber(+selection)));

    // The library puts a window's pivot back at its centre whenever it lays the window out again:
    // an anchored window gets its own back.
    auto anchored = [](const EventArgs& a) {
        Window* w = dynamic_cast<Window*>(static_cast<const ElementEventArgs&>(a).element);
        const WidgetExt* ext = w ? FindExt(w) : nullptr;
        if (ext && ext->anchorSet)
            ApplyAnchor(w, *ext);
        return false;
    };
    for (const char* ns : {"Window/", "Element/"})
        for (const String& event : {Element::EventSized, Element::EventMoved, Element::EventRotated})
            d_impl->connections.push_back(global.subscribeEvent(ns + event, Event::Subscriber(+anchored)));

    // Edit boxes change between their show alignment and caret scrolling with the focus.
    auto focus = [](const EventArgs& a) {
        Window* w = static_cast<const WindowEventArgs&>(a).window;
        if (dynamic_cast<Editbox*>(w))
            w->invalidate();
        return false;
    };
    for (const String& event : {Window::EventActivated, Window::EventDeactivated})
        d_impl->connections.push_back(global.subscribeEvent("Window/" + event, Event::Subscriber(+focus)));

    // Blinking static texts and images, on every window's time pulse.
    on("Window/" + Window::EventUpdated, [](const EventArgs& a) {
        const UpdateEventArgs& u = static_cast<const UpdateEventArgs&>(a);
        auto it = Table().find(u.window);
        if (it == Table().end() || !it->second.blinkEnabled)
            return false;
        WidgetExt& ext = it->second;
        StepBlinkAlpha(ext.blink, u.d_timeSinceLastFrame * ext.blinkSpeed);
        u.window->setAlpha(ext.blink.alpha);
        u.window->invalidate();
        return false;
    });

    // A tooltip that comes up is placed beside the pointer by the client's rule.
    on(Tooltip::EventNamespace + "/" + Tooltip::EventTooltipActive, [](const EventArgs& a) {
        PlaceShownTooltip(static_cast<const WindowEventArgs&>(a).window);
        return false;
    });

    on("Window/" + Window::EventWindowRendererDetached, &ForgetRendererValues);
    on("Window/" + Window::EventDestructionStarted, [](const EventArgs& a) {
        ForgetRendererValues(a);
        auto it = Table().find(EventWindow(a));
        if (it != Table().end()) {
            ReleaseImageRef(it->second.menuIconHeld);
            Table().erase(it);
        }
        return false;
    });
}

WidgetAdditions::~WidgetAdditions() {
    for (Event::Connection& c : d_impl->connections)
        c->disconnect();
    delete d_impl;
    Table().clear();
}

}  // namespace CEGUI
