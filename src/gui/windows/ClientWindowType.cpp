#include "gui/windows/ClientWindowType.h"

#include "gui/windows/SpinnerValueHooks.h"

#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/All.h>

#include <cmath>

namespace CEGUI {

namespace {

// The library's type T made as the class Client in its place.
template <typename T, typename Client = ClientWindowType<T>>
void RegisterOver() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (factories.isFactoryPresent(T::WidgetTypeName))
        factories.removeFactory(T::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<Client>>();
}

template <typename... T>
void RegisterAllOver() {
    (RegisterOver<T>(), ...);
}

// Two of the library's types take their parts from their look as the look is set: made without one
// (CEGUI/Spinner, CEGUI/ScrollablePane), they are left as the constructor made them, which the library
// does not expect of them.

// A spinner's text mode stays one the library can write out ("TextInputMode" asserts on any other). The
// library's set-up of the look's parts sets the mode the constructor already set, which it takes for no
// change and so leaves the text box without the mode's validation: the mode is set again once the parts
// are there, from another mode, so that it is applied. No value outside the modes is ever stored (a
// set-up that fails leaves the mode it had).
class ClientSpinner : public ClientWindowType<Spinner> {
public:
    ClientSpinner(const String& type, const String& name) : ClientWindowType<Spinner>(type, name) {
        d_inputMode = Integer;
    }

    void initialiseComponents() override {
        ClientWindowType<Spinner>::initialiseComponents();
        const TextInputMode mode = d_inputMode;
        d_inputMode = mode == Integer ? FloatingPoint : Integer;
        setTextInputMode(mode);
    }

protected:
    // The typed value and the step buttons follow the widget additions' rule (SpinnerValueHooks.h).
    double getValueFromText() const override {
        const double typed = ClientWindowType<Spinner>::getValueFromText();
        const SpinnerValueHooks& hooks = GetSpinnerValueHooks();
        return hooks.typedValue ? hooks.typedValue(*this, typed) : typed;
    }
    void onValueChanged(WindowEventArgs& e) override {
        Changed();
        ClientWindowType<Spinner>::onValueChanged(e);
    }
    void onMaximumValueChanged(WindowEventArgs& e) override {
        ClientWindowType<Spinner>::onMaximumValueChanged(e);
        Changed();
    }
    void onMinimumValueChanged(WindowEventArgs& e) override {
        ClientWindowType<Spinner>::onMinimumValueChanged(e);
        Changed();
    }

private:
    void Changed() {
        if (GetSpinnerValueHooks().changed)
            GetSpinnerValueHooks().changed(this);
    }
};

// A scrollable pane lets go of its content's events as it is destroyed: one that never subscribed to them
// has nothing to let go of.
class ClientScrollablePane : public ClientWindowType<ScrollablePane> {
public:
    ClientScrollablePane(const String& type, const String& name) : ClientWindowType<ScrollablePane>(type, name) {}

protected:
    void destroy() override {
        if (d_contentChangedConn.isValid() && d_autoSizeChangedConn.isValid()) {
            ClientWindowType<ScrollablePane>::destroy();
            return;
        }
        if (d_contentChangedConn.isValid())
            d_contentChangedConn->disconnect();
        if (d_autoSizeChangedConn.isValid())
            d_autoSizeChangedConn->disconnect();
        Window::destroy();  // NOLINT(bugprone-parent-virtual-call): the pane's own lets go of links never made
    }
};

// A frame window's title bar is a part of its look: one made without a look (CEGUI/FrameWindow), or whose
// bar a script took away, has none, which the library reads as the window is activated and deactivated.
// Deactivation comes with hiding, destruction and another window's activation, where nothing can answer
// for the error (the GUI's end among them): without a bar there is nothing to show the change on.
class ClientFrameWindow : public ClientWindowType<FrameWindow> {
public:
    ClientFrameWindow(const String& type, const String& name) : ClientWindowType<FrameWindow>(type, name) {}

protected:
    void onActivated(ActivationEventArgs& e) override {
        if (isChild(TitlebarName))
            ClientWindowType<FrameWindow>::onActivated(e);
        else
            Window::onActivated(e);  // NOLINT(bugprone-parent-virtual-call): the frame's own reads the bar
    }
    void onDeactivated(ActivationEventArgs& e) override {
        if (isChild(TitlebarName))
            ClientWindowType<FrameWindow>::onDeactivated(e);
        else
            Window::onDeactivated(e);  // NOLINT(bugprone-parent-virtual-call): the frame's own reads the bar
    }
};

// A progress bar's progress is kept within 0 to 1, but a NaN passes the library's bounds (a script's "nan", a
// step of NaN): its look tiles the lit part across a NaN width, which the library counts as two billion tiles.
// A NaN progress is no progress.
class ClientProgressBar : public ClientWindowType<ProgressBar> {
public:
    ClientProgressBar(const String& type, const String& name) : ClientWindowType<ProgressBar>(type, name) {}

protected:
    void onProgressChanged(WindowEventArgs& e) override {
        if (std::isnan(d_progress))
            d_progress = 0.0f;
        ClientWindowType<ProgressBar>::onProgressChanged(e);
    }
};

}  // namespace

void RegisterClientWindowTypes() {
    // The library's standard window types, but for the list box, the tree, the edit boxes, the tab
    // control and the grid, whose classes are the client's (widgets/).
    RegisterAllOver<ClippedContainer, ComboDropList, Combobox, DefaultWindow, DragContainer, GroupBox,
                    HorizontalLayoutContainer, ItemEntry, ItemListbox, LayoutCell, ListHeader, ListHeaderSegment,
                    MenuItem, Menubar, MultiColumnList, PopupMenu, PushButton, RadioButton, Scrollbar,
                    ScrolledContainer, Slider, TabButton, Thumb, Titlebar, ToggleButton, Tooltip,
                    VerticalLayoutContainer>();
    RegisterOver<FrameWindow, ClientFrameWindow>();
    RegisterOver<ProgressBar, ClientProgressBar>();
    RegisterOver<Spinner, ClientSpinner>();
    RegisterOver<ScrollablePane, ClientScrollablePane>();
}

}  // namespace CEGUI
