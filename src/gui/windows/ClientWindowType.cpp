#include "gui/windows/ClientWindowType.h"

#include "gui/renderer/ImageDrawBound.h"
#include "gui/windows/DrawFailures.h"
#include "gui/windows/SpinnerValueHooks.h"
#include "gui/windows/WrappedLibraryProperty.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/All.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

namespace CEGUI {

namespace {

// A window's draw list has no getter.
struct DrawListAccess : Window {
    using Window::ChildDrawList;
    using Window::d_drawList;
};

// Nor can a window's handling of a change in the drawing order be called from without.
struct SiblingAccess : Window {
    using Window::onZChange_impl;
    using Window::onZChanged;
};

DrawListAccess::ChildDrawList& DrawListOf(Window& window) {
    return window.*(&DrawListAccess::d_drawList);
}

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

std::unordered_set<const Window*>& LeftOutOfDrawing() {
    static std::unordered_set<const Window*> windows;
    return windows;
}

// The library's aspect ratio property, which every element's list holds, with the ratio checked before it
// is set; the rest is the library's.
class AspectRatioProperty : public WrappedLibraryProperty {
public:
    explicit AspectRatioProperty(Property& library) : WrappedLibraryProperty(library) {}

    void set(PropertyReceiver* receiver, const String& value) override {
        if (!IsAspectRatio(PropertyHelper<float>::fromString(value)))
            CEGUI_THROW(InvalidRequestException("the aspect ratio '" + value +
                                                "' is not a number above 0: the window keeps its ratio"));
        d_library.set(receiver, value);
    }
    Property* clone() const override { return new AspectRatioProperty(*this); }
};

}  // namespace

bool IsAspectRatio(double ratio) {
    return ratio > 0 && std::isfinite(ratio);
}

void CheckAspectRatioProperty(Window& window) {
    static const String kName("AspectRatio");
    Property* library = window.getPropertyInstance(kName);
    // The library defines an element's properties once for every element.
    static AspectRatioProperty checked(*library);
    checked.PutIn(window);
}

void KeepLargestSizeOnScreen(const Window& window, USize& largest) {
    const Sizef& display = window.getRootContainerSize();
    for (auto [axis, measure] : {std::pair<UDim*, float>{&largest.d_width, display.d_width},
                                 std::pair<UDim*, float>{&largest.d_height, display.d_height}}) {
        // What the library takes it for against the display; {0,0} is none, and NaN or infinity bound
        // nothing either.
        const float pixels = axis->d_scale * measure + axis->d_offset;
        if ((axis->d_scale == 0.0f && axis->d_offset == 0.0f) || !(pixels <= gui::kLargestScreenSide))
            *axis = UDim(0.0f, gui::kLargestScreenSide);
    }
}

LargestSizeOnScreenHold::LargestSizeOnScreenHold(const Window& window, USize& largest, bool hold)
    : d_largest(largest), d_given(largest), d_held(largest) {
    if (hold) {
        KeepLargestSizeOnScreen(window, largest);
        d_held = largest;
    }
}

LargestSizeOnScreenHold::~LargestSizeOnScreenHold() {
    if (d_largest == d_held)
        d_largest = d_given;
}

USize FiniteSize(const USize& size) {
    USize finite(size);
    for (float* part :
         {&finite.d_width.d_scale, &finite.d_width.d_offset, &finite.d_height.d_scale, &finite.d_height.d_offset})
        *part = std::isnan(*part) ? 0.0f : std::clamp(*part, -FLT_MAX, FLT_MAX);
    return finite;
}

void DrawOwnGeometry(Window* window, void (*draw)(Window*, const RenderingContext&), const RenderingContext& ctx) {
    const gui::ImageDrawBound tiles;
    gui::WindowDrawFailures* failures = gui::WindowDrawFailures::Current();
    if (!failures) {
        draw(window, ctx);
        return;
    }
    try {
        draw(window, ctx);
    } catch (const Exception& e) {
        failures->NoteFailure(window, e.getMessage().c_str());
    } catch (const gui::TooManyImageDraws& e) {
        failures->NoteFailure(window, e.what());
    }
}

void LeaveOutOfDrawing(const Window* window) {
    LeftOutOfDrawing().insert(window);
}

void TakeBackIntoDrawing(const Window* window) {
    LeftOutOfDrawing().erase(window);
}

bool IsLeftOutOfDrawing(const Window* window) {
    const std::unordered_set<const Window*>& out = LeftOutOfDrawing();
    if (out.empty())
        return false;
    for (const Window* w = window; w; w = w->getParent()) {
        if (w->getRenderingSurface())
            return false;
        if (out.count(w))
            return true;
    }
    return false;
}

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

namespace {

// The additions underway, innermost last: the window, the parent it is being added to, and whether the
// handlers of its parent's size are done (the addition's own change of the drawing order is next then; one a
// handler makes before is not the addition's).
struct AdditionUnderway {
    const Window* window;
    Window* parent;
    bool handled;
};

std::vector<AdditionUnderway>& AdditionsUnderway() {
    static std::vector<AdditionUnderway> additions;
    return additions;
}

}  // namespace

void NoteAdditionUnderway(Window& window) {
    Window* parent = window.getParent();
    if (parent && !StandsInParentsDrawList(&window))
        AdditionsUnderway().push_back({&window, parent, false});
}

void NoteAdditionHandled(const Window& window) {
    auto& additions = AdditionsUnderway();
    for (auto i = additions.rbegin(); i != additions.rend(); ++i)
        if (i->window == &window && !i->handled) {
            i->handled = true;
            return;
        }
}

void ForgetAdditionsOf(const Window& window) {
    auto& additions = AdditionsUnderway();
    additions.erase(
        std::remove_if(additions.begin(), additions.end(),
                       [&](const AdditionUnderway& a) { return a.window == &window || a.parent == &window; }),
        additions.end());
}

void SettleAdditionUnderway(const Window& window) {
    auto& additions = AdditionsUnderway();
    auto found = std::find_if(additions.rbegin(), additions.rend(),
                              [&](const AdditionUnderway& a) { return a.window == &window && a.handled; });
    if (found == additions.rend())
        return;
    Window& parent = *found->parent;
    additions.erase(std::next(found).base());
    DrawListAccess::ChildDrawList& list = DrawListOf(parent);
    bool keep = parent.isChild(&window);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Window* drawn) {
                                  if (drawn != &window)
                                      return false;
                                  const bool kept = keep;
                                  keep = false;
                                  return !kept;
                              }),
               list.end());
}

bool StandsInParentsDrawList(const Window* window) {
    Window* parent = window->getParent();
    if (!parent)
        return true;
    const DrawListAccess::ChildDrawList& list = DrawListOf(*parent);
    return std::find(list.begin(), list.end(), window) != list.end();
}

namespace {

struct ZOrderTellings {
    int holds = 0;
    std::vector<Window*> waiting;
};

ZOrderTellings& TheZOrderTellings() {
    static ZOrderTellings tellings;
    return tellings;
}

}  // namespace

bool ZOrderTellingHeld() {
    return TheZOrderTellings().holds > 0;
}

void HoldZOrderTelling(Window& window) {
    TheZOrderTellings().waiting.push_back(&window);
}

ZOrderTellingHold::ZOrderTellingHold() {
    ++TheZOrderTellings().holds;
}

ZOrderTellingHold::~ZOrderTellingHold() {
    if (!d_held)
        return;
    ZOrderTellings& tellings = TheZOrderTellings();
    if (--tellings.holds == 0)
        tellings.waiting.clear();
}

void ZOrderTellingHold::TellNow() {
    d_held = false;
    ZOrderTellings& tellings = TheZOrderTellings();
    if (--tellings.holds > 0)
        return;
    std::vector<Window*> waiting;
    waiting.swap(tellings.waiting);
    // Telling one child of a parent tells them all: a parent's children are told once (a grid's set-up adds
    // a window a cell).
    std::unordered_set<const Window*> told;
    for (Window* window : waiting) {
        if (Window* parent = window->getParent(); parent && told.insert(parent).second)
            TellSiblingsOfZOrderChange(*window);
        else if (parent)
            continue;
        else
            (window->*(&SiblingAccess::onZChange_impl))();
    }
}

void TellSiblingsOfZOrderChange(Window& window) {
    Window* parent = window.getParent();
    std::vector<Window*> siblings;
    siblings.reserve(parent->getChildCount());
    for (size_t i = 0; i < parent->getChildCount(); ++i)
        siblings.push_back(parent->getChildAtIdx(i));
    for (Window* sibling : siblings) {
        if (sibling->getParent() != parent)
            continue;
        WindowEventArgs args(sibling);
        (sibling->*(&SiblingAccess::onZChanged))(args);
    }
    window.getGUIContext().updateWindowContainingMouse();
}

}  // namespace CEGUI
