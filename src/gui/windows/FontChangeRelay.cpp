/*
 * Moves the font event from the windows' own subscriptions to one shared list. Its state lives in
 * a single heap object reached through Relay(), which is null while the relay is stopped. Three
 * subscriptions feed it: a window made loses its own connection and joins the list, a window
 * destroyed leaves it, and a font change is handed to each window held.
 */
#include "gui/windows/FontChangeRelay.h"

#include "foundation/PrivateMember.h"
#include "gui/windows/HandedEventArgs.h"

#include <CEGUI/Font.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

// CEGUI keeps a window's subscription to the font event private and has no call that ends it before
// the window is freed.
namespace {
struct FontSubscription {};
}  // namespace
// Access checks don't apply to the arguments of an explicit instantiation, so the private member
// can be named here and nowhere else.
template struct privatemember::Reach<FontSubscription, &CEGUI::Window::d_fontRenderSizeChangeConnection>;

namespace gui {

namespace {

// The window's own handler of the font event, which CEGUI keeps to the window's class.
struct FontChangeAccess : CEGUI::Window {
    static bool Handle(CEGUI::Window* window, const CEGUI::EventArgs& args) {
        // Naming the protected member through the derived class passes the access check; the
        // resulting pointer is of Window's type and so fits any window.
        return (window->*(&FontChangeAccess::handleFontRenderSizeChange))(args);
    }
};

// List iterators survive the removal of other elements, so the map can hold them: a window is
// removed without a search and the order stays.
struct FontChangeRelayState {
    std::list<CEGUI::Window*> windows;
    std::unordered_map<const CEGUI::Window*, std::list<CEGUI::Window*>::iterator> where;
    std::vector<CEGUI::Event::Connection> connections;
};

std::unique_ptr<FontChangeRelayState>& Relay() {
    static std::unique_ptr<FontChangeRelayState> relay;
    return relay;
}

bool RelayWindowMade(const CEGUI::EventArgs& args) {
    CEGUI::Window* window = gui::HandedWindow(args);
    FontChangeRelayState& relay = *Relay();
    if (!window || relay.where.count(window))
        return false;
    (window->*privatemember::Pointer<FontSubscription>()).disconnect();
    relay.where.emplace(window, relay.windows.insert(relay.windows.end(), window));
    return false;
}

bool RelayWindowGone(const CEGUI::EventArgs& args) {
    FontChangeRelayState& relay = *Relay();
    auto at = relay.where.find(gui::HandedWindow(args));
    if (at != relay.where.end()) {
        relay.windows.erase(at->second);
        relay.where.erase(at);
    }
    return false;
}

bool RelayFontChange(const CEGUI::EventArgs& args) {
    // A window's handler may destroy windows: each is asked only while it is still held.
    const std::vector<CEGUI::Window*> windows(Relay()->windows.begin(), Relay()->windows.end());
    bool handled = false;
    // Relay() is tested at each step since a handler may also stop the relay. Handle stands left
    // of ||, so a window that handled the event doesn't keep the later ones from it.
    for (CEGUI::Window* window : windows)
        if (Relay() && Relay()->where.count(window))
            handled = FontChangeAccess::Handle(window, args) || handled;
    return handled;
}

}  // namespace

void StartFontChangeRelay() {
    // A second start drops the first relay's subscriptions and its list of windows.
    StopFontChangeRelay();
    Relay().reset(new FontChangeRelayState());
    std::vector<CEGUI::Event::Connection>& connections = Relay()->connections;
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    connections.push_back(
        windows.subscribeEvent(CEGUI::WindowManager::EventWindowCreated, CEGUI::Event::Subscriber(&RelayWindowMade)));
    connections.push_back(
        windows.subscribeEvent(CEGUI::WindowManager::EventWindowDestroyed, CEGUI::Event::Subscriber(&RelayWindowGone)));
    connections.push_back(CEGUI::GlobalEventSet::getSingleton().subscribeEvent(
        CEGUI::Font::EventNamespace + "/" + CEGUI::Font::EventRenderSizeChanged,
        CEGUI::Event::Subscriber(&RelayFontChange)));
}

void StopFontChangeRelay() {
    std::unique_ptr<FontChangeRelayState> relay = std::move(Relay());
    if (!relay)
        return;
    // Dropping a Connection doesn't end its subscription, so each is disconnected by hand.
    for (CEGUI::Event::Connection& connection : relay->connections)
        connection->disconnect();
}

size_t FontChangeRelayCount() {
    return Relay() ? Relay()->windows.size() : 0;
}

}  // namespace gui
