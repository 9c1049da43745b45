// Tab controls: buttons on any of the four sides, with fixed widths and spacing, scrolled along
// the side they are on. The client's tab control type takes the library's place.
#include "gui/text/GuiString.h"
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/PushButton.h>
#include <CEGUI/widgets/TabButton.h>
#include <CEGUI/widgets/TabControl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

using namespace addition_text;

// Where a tab control's buttons go: the library's two sides and the client's two more.
enum TabSide { TabTop, TabBottom, TabLeft, TabRight };
const char* const kTabSides[] = {"Top", "Bottom", "Left", "Right"};

TabButtonNaming& TheTabButtonNaming() {
    static TabButtonNaming naming;
    return naming;
}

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
// the last). A page destroyed while it is a tab takes its tab away, and a tab's button takes the full
// name CEGUI 0.7.1 gave it where the control and the page have one (SetTabButtonNaming, WidgetAdditions.h). It replaces
// the library's factory of the same type.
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
        // A page taken out of the content pane other than by removeTab (a script's addChild elsewhere) is a
        // tab no more: its button would keep pointing at it after it is gone.
        Window* pane = isChild(ContentPaneName) ? getChild(ContentPaneName) : nullptr;
        d_paneWatch = pane ? pane->subscribeEvent(Element::EventChildRemoved,
                                                  Event::Subscriber(&ClientTabControl::onPageTakenOut, this))
                           : Event::Connection();
    }

    void performChildWindowLayout(bool nonclientSized = false, bool clientSized = false) override {
        // The library scrolls its buttons along x as it lays them out: along y that is not its to do.
        const float offset = d_firstTabOffset;
        TabControl::performChildWindowLayout(nonclientSized, clientSized);
        const WidgetAdditionState* ext = FindWidgetAdditionState(this);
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
    // The button of a page with a full name takes 0.7.1's name for it; as in 0.7.1, a name that a
    // window has already refuses the tab. The page is watched for its destruction: the library's
    // content pane, not the control, lets it go then, and the button would keep pointing at it.
    void addButtonForTabContent(Window* page) override {
        const TabButtonNaming& naming = TheTabButtonNaming();
        // A naming given in part names no button, as one not given.
        const bool named = naming.nameFor && naming.windowNamed && naming.record;
        const std::string legacyName = named ? naming.nameFor(this, page) : std::string();
        if (named && !legacyName.empty() && naming.windowNamed(legacyName))
            CEGUI_THROW(AlreadyExistsException("WindowManager::createWindow - A Window object with the name '" +
                                               LibraryStr(legacyName.c_str()) + "' already exists within the system."));
        TabControl::addButtonForTabContent(page);
        if (named && !legacyName.empty())
            naming.record(d_tabButtonVector.back(), legacyName);
        // Each watch's place is made before its subscription: a subscription made first and then refused
        // its place (a block past the GUI's memory budget) stayed on the page, which called this control
        // after it was gone.
        Event::ScopedConnection& destroyed = d_pageWatch[page];
        destroyed = page->subscribeEvent(Window::EventDestructionStarted,
                                         Event::Subscriber(&ClientTabControl::onPageDestroyed, this));
        Event::ScopedConnection& renamed = d_pageNameWatch[page];
        renamed = page->subscribeEvent(Window::EventNameChanged, Event::Subscriber([this, page](const EventArgs&) {
                                           onPageRenamed(page);
                                           return false;
                                       }));
    }

    void removeButtonForTabContent(Window* page) override {
        // The watch of a page being destroyed is let go of after its handler has run (a connection
        // must not go while its event fires); one left behind went with the page's events.
        if (page != d_pageGoing)
            d_pageWatch.erase(page);
        d_pageNameWatch.erase(page);
        // A page taken out of the pane has had its button taken already (onPageTakenOut).
        if (ButtonOf(page))
            TabControl::removeButtonForTabContent(page);
    }

    // Selecting a tab scrolls its button into the pane, along the layout axis.
    void makeTabVisible_impl(Window* content) override {
        const WidgetAdditionState* ext = FindWidgetAdditionState(this);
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
    // A page destroyed while it is in the content pane is a tab no more. One the pane let go of first
    // goes with the control (the control's own destruction empties the pane that way).
    bool onPageDestroyed(const EventArgs& args) {
        Window* page = gui::HandedWindow(args);
        Window* pane = isChild(ContentPaneName) ? getChild(ContentPaneName) : nullptr;
        if (!page || !pane || page->getParent() != pane)
            return false;
        d_pageGoing = page;
        try {
            removeTab_impl(page);
        } catch (...) {
            d_pageGoing = nullptr;
            throw;
        }
        d_pageGoing = nullptr;
        return false;
    }

    std::map<Window*, Event::ScopedConnection> d_pageWatch;      // each page's destruction
    std::map<Window*, Event::ScopedConnection> d_pageNameWatch;  // each page's name
    Event::ScopedConnection d_paneWatch;                         // the pages leaving the content pane
    Window* d_pageGoing = nullptr;                               // the page whose destruction is removing its tab

    TabButton* ButtonOf(const Window* page) const {
        for (TabButton* button : d_tabButtonVector)
            if (button->getTargetWindow() == page)
                return button;
        return nullptr;
    }

    // The library finds a page's button by a name made of the page's (a change of the page's text, its
    // removal): a page renamed gives its button the name that goes with its new one.
    void onPageRenamed(Window* page) {
        TabButton* button = ButtonOf(page);
        if (button && button->getName() != makeButtonName(page))
            button->setName(makeButtonName(page));
    }

    // A page the content pane let go of while the control stands, whose button is still there: its tab is
    // removed as removeTab removes it (the button, the watch of its text), and another tab is selected
    // where it was the selected one.
    bool onPageTakenOut(const EventArgs& args) {
        Window* page = gui::HandedElementWindow(args);
        TabButton* button = page ? ButtonOf(page) : nullptr;
        // A page being destroyed has its tab removed by onPageDestroyed, through removeTab.
        if (!button || page == d_pageGoing || d_destructionStarted || page->getParent() == getTabPane())
            return false;
        const bool selected = button->isSelected();
        d_eventConnections.erase(page);
        TabControl::removeButtonForTabContent(page);
        d_pageWatch.erase(page);
        d_pageNameWatch.erase(page);
        if (selected && getTabCount() > 0)
            setSelectedTabAtIndex(0);
        performChildWindowLayout();
        invalidate();
        return false;
    }

    void scrollByFirstVisibleButton(bool back) {
        const WidgetAdditionState* ext = FindWidgetAdditionState(this);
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
         "Top", "TabPanePosition", "TabControl",
         [](const WidgetAdditionState& e) { return String(kTabSides[e.tabSide]); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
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
         "UDim", "TabControl",
         [](const WidgetAdditionState& e) { return PropertyHelper<UDim>::toString(e.tabWidthOffset); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.tabWidthOffset = PropertyHelper<UDim>::fromString(v);
             LayOutAgain(w);
         }},
        {"TabBtnSpace", "Property to get/set the space in the tab buttons.", "0", "float", "TabControl",
         [](const WidgetAdditionState& e) { return Float(e.tabButtonSpace); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.tabButtonSpace = ToFloat(v);
             LayOutAgain(w);
         }},
        {"TabBtnWidth", "Property to get/set the width of the tab buttons.", "0", "float", "TabControl",
         [](const WidgetAdditionState& e) { return Float(e.tabButtonWidth); },
         [](Window* w, WidgetAdditionState& e, const String& v) {
             e.tabButtonWidth = ToFloat(v);
             LayOutAgain(w);
         }},
    };
    return list;
}

}  // namespace

void RegisterClientTabControl() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (factories.isFactoryPresent(ClientTabControl::WidgetTypeName))
        factories.removeFactory(ClientTabControl::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientTabControl>>();
}

bool IsClientTabControl(const Window* window) {
    return dynamic_cast<const ClientTabControl*>(window) != nullptr;
}

void AddTabControlProperties(Window* window) {
    // The client's TabPanePosition takes the library's place.
    if (window->isPropertyPresent("TabPanePosition"))
        window->removeProperty("TabPanePosition");
    AddWidgetProperties(window, TabControlProperties());
}

}  // namespace widget_additions

void SetTabButtonNaming(const TabButtonNaming& naming) {
    widget_additions::TheTabButtonNaming() = naming;
}

}  // namespace CEGUI
