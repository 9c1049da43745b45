// What the widget additions do across widgets: the record kept beside each window, the properties a
// new window gets by its type and the subscriptions to every window's events, each given by the
// widget's own part in additions/, and the record dropped when the window goes.
#include "gui/widgets/WidgetAdditions.h"

#include "foundation/ScriptValues.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/widgets/ClientGridLayout.h"
#include "gui/widgets/ClientListbox.h"
#include "gui/widgets/ClientMultiColumnList.h"
#include "gui/widgets/ClientSlider.h"
#include "gui/widgets/ClientTree.h"
#include "gui/widgets/ListboxRenderer.h"
#include "gui/widgets/StockEditbox.h"
#include "gui/widgets/additions/WidgetAdditionParts.h"

#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/TplWindowRendererFactory.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowRendererManager.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/MenuItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/Spinner.h>
#include <CEGUI/widgets/Tooltip.h>

#include <unordered_map>
#include <vector>

namespace CEGUI {

namespace widget_additions {

namespace {

// One record for each window, keyed by its address. The map is built at the first call, and
// growing it does not move its elements, so a reference to one record stays good while others are
// added; only erasing that record or clearing the table ends it.
std::unordered_map<const Window*, WidgetAdditionState>& WidgetAdditionTable() {
    static std::unordered_map<const Window*, WidgetAdditionState> table;
    return table;
}

const Window* EventWindow(const EventArgs& args) {
    return gui::HandedWindow(args);
}

// Scripts' values of a window's renderer go dead with the renderer: when the window goes or takes
// another renderer.
bool ForgetRendererValues(const EventArgs& args) {
    const Window* window = EventWindow(args);
    // A null window, or one without a renderer, has nothing to drop. The renderer is read from the
    // window itself, so this must run while the window still holds the old one.
    if (const WindowRenderer* renderer = window ? window->getWindowRenderer() : nullptr)
        ScriptValues::Gone(renderer);
    return false;
}

}  // namespace

// Looking up a window without a record makes an empty one, so a call that only asks should use
// FindWidgetAdditionState, which leaves the table as it is.
WidgetAdditionState& WidgetAdditionStateOf(const Window* window) {
    return WidgetAdditionTable()[window];
}

// Null means that nothing has been kept for this window so far. The pointer is good until the
// window's destruction erases the record.
const WidgetAdditionState* FindWidgetAdditionState(const Window* window) {
    auto it = WidgetAdditionTable().find(window);
    return it == WidgetAdditionTable().end() ? nullptr : &it->second;
}

}  // namespace widget_additions

// Keeps the connections of every subscription made in the constructor, so that the destructor can
// end them all.
struct WidgetAdditions::Impl {
    std::vector<Event::Connection> connections;
};

// The casts also match derived classes, so a ClientEditbox made in place of the library's box gets
// the Editbox properties. Apart from the two else branches the tests are independent: a window
// that passes both static tests gets the blink properties and then the text ones.
void WidgetAdditions::AddProperties(Window* window) {
    using namespace widget_additions;
    if (Spinner* spinner = dynamic_cast<Spinner*>(window))
        AddSpinnerAdditions(spinner);
    if (dynamic_cast<Editbox*>(window))
        AddEditboxProperties(window);
    else if (dynamic_cast<MultiLineEditbox*>(window))
        AddMultiLineEditboxProperties(window);
    if (dynamic_cast<Combobox*>(window))
        AddComboboxProperties(window);
    if (dynamic_cast<MultiColumnList*>(window))
        AddMultiColumnListProperties(window);
    else if (dynamic_cast<Listbox*>(window))
        AddListboxProperties(window);
    if (dynamic_cast<Tooltip*>(window))
        AddTooltipProperties(window);
    if (IsClientTabControl(window))
        AddTabControlProperties(window);
    if (IsStaticRenderer(window))
        AddBlinkProperties(window);
    if (IsStaticTextRenderer(window))
        AddStaticTextProperties(window);
    if (dynamic_cast<MenuItem*>(window))
        AddMenuItemProperties(window);
}

// Needs CEGUI's factory and renderer managers to exist already. The replaced types count only for
// windows created afterwards; a window made earlier keeps the class it was built with.
WidgetAdditions::WidgetAdditions() : d_impl(new Impl) {
    using namespace widget_additions;
    RegisterClientTabControl();
    RegisterClientEditboxes();
    RegisterClientSlider();
    GiveSpinnerValueHooks(true);
    ClientGridLayoutContainer::Register();
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    // The library refuses a second factory under a name already taken, so the present one goes
    // first. The same step comes before each of the factories below.
    if (factories.isFactoryPresent(ClientTree::WidgetTypeName))
        factories.removeFactory(ClientTree::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientTree>>();
    if (factories.isFactoryPresent(ClientListbox::WidgetTypeName))
        factories.removeFactory(ClientListbox::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientListbox>>();
    if (factories.isFactoryPresent(ClientComboDropList::WidgetTypeName))
        factories.removeFactory(ClientComboDropList::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientComboDropList>>();
    if (factories.isFactoryPresent(ClientMultiColumnList::WidgetTypeName))
        factories.removeFactory(ClientMultiColumnList::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientMultiColumnList>>();
    // In place of the core module's renderers; schemes loading the module keep these.
    WindowRendererManager& renderers = WindowRendererManager::getSingleton();
    // All four names are freed before the first renderer is added; a name nobody has registered
    // yet is passed over.
    for (const String& type : {ClientEditboxRenderer::TypeName, ClientListboxRenderer::TypeName,
                               ClientMultiColumnListRenderer::TypeName, ClientTreeRenderer::TypeName})
        if (renderers.isFactoryPresent(type))
            renderers.removeFactory(type);
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientEditboxRenderer>>();
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientListboxRenderer>>();
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientMultiColumnListRenderer>>();
    WindowRendererManager::addFactory<TplWindowRendererFactory<ClientTreeRenderer>>();
    // The parts subscribe in this order; the circle-hit tooltips and the list sounds both follow the
    // pointer's moves, the tooltips first.
    std::vector<Event::Connection>& connections = d_impl->connections;
    SubscribeCircleHitTooltips(connections);
    SubscribeListSounds(connections);
    SubscribeEditboxInput(connections);
    SubscribeAnchorPoints(connections);
    SubscribeEditboxFocus(connections);
    SubscribeBlinking(connections);
    SubscribeTooltipPlacing(connections);
    // The library fires this event before it destroys the old renderer, so the handler can still
    // read it from the window.
    SubscribeEveryWindow(connections, "Window/" + Window::EventWindowRendererDetached,
                         Event::Subscriber(&ForgetRendererValues));
    auto destroyed = [](const EventArgs& a) {
        ForgetRendererValues(a);
        auto it = WidgetAdditionTable().find(EventWindow(a));
        if (it != WidgetAdditionTable().end()) {
            // The image reference is given back before the erase, because the iterator is dead
            // after it.
            ReleaseImageRef(it->second.menuIconInUse);
            WidgetAdditionTable().erase(it);
        }
        return false;
    };
    // The plus turns the lambda, which captures nothing, into a plain function pointer that
    // Subscriber accepts.
    SubscribeEveryWindow(connections, "Window/" + Window::EventDestructionStarted, Event::Subscriber(+destroyed));
}

// The handlers are disconnected before the table is emptied, so a window destroyed later no longer
// reaches it through them.
WidgetAdditions::~WidgetAdditions() {
    widget_additions::GiveSpinnerValueHooks(false);
    for (Event::Connection& c : d_impl->connections)
        c->disconnect();
    delete d_impl;
    widget_additions::WidgetAdditionTable().clear();
}

}  // namespace CEGUI
