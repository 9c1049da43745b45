// The scripts' subscriptions to the library's own event sets (the System, the global event set, the
// managers), which carry the client's subscriptions as well: a script's removeEvent or removeAllEvents
// there disconnects the scripts' subscriptions and leaves the client's. Each subscription a script makes
// to an event set other than a window is recorded until it is disconnected or its event removed.
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/text/GuiString.h"

#include <CEGUI/BoundSlot.h>
#include <CEGUI/Event.h>
#include <CEGUI/EventSet.h>
#include <CEGUI/RefCounted.h>
#include <CEGUI/Window.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gui {

namespace {

std::mutex g_lock;
// Scripts' subscriptions to event sets other than windows, each with the event set whose event it is (by
// the address scripts know it by) and the event's name, and each event set's subscriptions.
struct Subscription {
    const void* set;
    std::string event;
};
std::unordered_map<const CEGUI::BoundSlot*, Subscription> g_subscriptions;
std::unordered_map<const void*, std::unordered_set<const CEGUI::BoundSlot*>> g_setSubscriptions;

// The object of the value at `index`, as scripts know it (null for another value).
const void* ObjectAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    return *static_cast<void* const*>(lua_touserdata(L, index));
}

enum SubscriptionEntryKind { kSubscription = 1, kDisconnection, kEventRemoval, kMuting };

// The slot of the event connection value at `index` (null for another value).
const CEGUI::BoundSlot* SlotAt(lua_State* L, int index) {
    auto* connection = LibraryObjectAt<CEGUI::RefCounted<CEGUI::BoundSlot>>(L, index, "CEGUI::EventConnection");
    return connection && connection->isValid() ? &**connection : nullptr;
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kSubscription. subscribeEvent(set, name, ...) of an event
// set other than a window: the subscription the call returns is recorded.
int RecordedSubscription(lua_State* L) {
    const void* set = ObjectAt(L, 1);
    if (!set || lua_type(L, 2) != LUA_TSTRING || LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window"))
        return CallWrappedEntry(L);
    bool failed = false;
    {
        // The event's name, read before the call, whose results take the arguments' place.
        const std::string event(lua_tostring(L, 2), lua_objlen(L, 2));
        failed = CallWrappedEntryProtected(L);
        if (!failed && lua_gettop(L) >= 1) {
            std::lock_guard<std::mutex> guard(g_lock);
            const CEGUI::BoundSlot* slot = SlotAt(L, 1);
            if (slot && g_subscriptions.emplace(slot, Subscription{set, event}).second)
                g_setSubscriptions[set].insert(slot);
        }
    }
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kDisconnection. disconnect(connection): a recorded
// subscription disconnected is forgotten (its slot may go with the script's connection value).
int RecordedDisconnection(lua_State* L) {
    const CEGUI::BoundSlot* slot = SlotAt(L, 1);
    const bool failed = CallWrappedEntryProtected(L);
    if (slot && !slot->connected()) {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_subscriptions.find(slot);
        if (it != g_subscriptions.end()) {
            auto set = g_setSubscriptions.find(it->second.set);
            if (set != g_setSubscriptions.end()) {
                set->second.erase(slot);
                if (set->second.empty())
                    g_setSubscriptions.erase(set);
            }
            g_subscriptions.erase(it);
        }
    }
    if (failed)
        return scripterrors::Raise(L);
    return lua_gettop(L);
}

// Forgets the scripts' subscriptions to the event set's event named `event` (to all its events when
// `all`); the slots they had.
std::vector<CEGUI::BoundSlot*> ForgetSubscriptions(const void* set, bool all, const std::string& event) {
    std::vector<CEGUI::BoundSlot*> slots;
    std::lock_guard<std::mutex> guard(g_lock);
    auto subscriptions = g_setSubscriptions.find(set);
    if (subscriptions == g_setSubscriptions.end())
        return slots;
    for (auto it = subscriptions->second.begin(); it != subscriptions->second.end();) {
        auto subscription = g_subscriptions.find(*it);
        if (!all && subscription != g_subscriptions.end() && subscription->second.event != event) {
            ++it;
            continue;
        }
        if (subscription != g_subscriptions.end())
            g_subscriptions.erase(subscription);
        // The library's own slot, alive while it is recorded here.
        slots.push_back(const_cast<CEGUI::BoundSlot*>(*it));
        it = subscriptions->second.erase(it);
    }
    if (subscriptions->second.empty())
        g_setSubscriptions.erase(subscriptions);
    return slots;
}

// Disconnects the scripts' subscriptions to the event set's event named `event` (to all its events
// when `all`), leaving every other subscriber's.
void DisconnectScriptSubscriptions(const void* set, bool all, const std::string& event) {
    for (CEGUI::BoundSlot* slot : ForgetSubscriptions(set, all, event))
        slot->disconnect();
}

// The subscribers an event has, whoever subscribed them.
struct EventSubscribers : CEGUI::Event {
    static size_t Count(const CEGUI::Event& event) { return (event.*(&EventSubscribers::d_slots)).size(); }
};

// Removes from the event set the event named `event` (every event when `all`) that no one subscribes to
// any longer: its name and its record go, as the library's removal would take them.
void RemoveUnsubscribedEvents(CEGUI::EventSet& set, bool all, const std::string& event) {
    try {
        std::vector<CEGUI::String> unsubscribed;
        if (!all) {
            const CEGUI::String name = CEGUI::LibraryStr(event.c_str());
            if (const CEGUI::Event* named = set.getEventObject(name); named && EventSubscribers::Count(*named) == 0)
                unsubscribed.push_back(name);
        } else {
            for (CEGUI::EventSet::EventIterator it = set.getEventIterator(); !it.isAtEnd(); ++it)
                if (const CEGUI::Event* each = it.getCurrentValue(); each && EventSubscribers::Count(*each) == 0)
                    unsubscribed.push_back(each->getName());
        }
        for (const CEGUI::String& name : unsubscribed)
            set.removeEvent(name);
    } catch (...) {
        // What could not be removed stays, charged as it was.
    }
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kEventRemoval. removeEvent(set, name) and
// removeAllEvents(set) of an event set other than a window: the library's own event sets (the System,
// the global event set, the managers) carry the client's subscriptions as well as the scripts': there the
// client learns of windows destroyed, shown and hidden, of texts and schemes changed. On those a script's
// removal disconnects the scripts' subscriptions and leaves the client's, which, removed, would leave a
// destroyed window's script values pointing at freed memory; an event left with no subscriber goes.
int EventRemoval(lua_State* L) {
    const void* set = ObjectAt(L, 1);
    const bool all = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "removeAllEvents") == 0;
    if (!set || (!all && lua_type(L, 2) != LUA_TSTRING) ||
        LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window"))
        return CallWrappedEntry(L);
    {
        const std::string event = all ? std::string() : std::string(lua_tostring(L, 2), lua_objlen(L, 2));
        DisconnectScriptSubscriptions(set, all, event);
        if (CEGUI::EventSet* events = LibraryObjectAt<CEGUI::EventSet>(L, 1, "CEGUI::EventSet"))
            RemoveUnsubscribedEvents(*events, all, event);
    }
    lua_settop(L, 0);
    return 0;
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kMuting. setMutedState(set, true) of an event set other than
// a window: muted, the library's own event sets would leave unheard the client's subscriptions and the
// library's own (a GUI context learns there that its root window was destroyed), as their removal would.
int EventMuting(lua_State* L) {
    if (!ObjectAt(L, 1) || lua_type(L, 2) != LUA_TBOOLEAN || !lua_toboolean(L, 2) ||
        LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window"))
        return CallWrappedEntry(L);
    return scripterrors::RaiseFormatted(
        L,
        "error in function '%s': the library's own event sets are not muted: they tell the GUI what it keeps "
        "track of (disconnect the script's own subscriptions instead)",
        lua_tostring(L, lua_upvalueindex(2)));
}

int SubscriptionEntryKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const char* n = entry.name;
    if (std::strcmp(n, "subscribeEvent") == 0 || std::strcmp(n, "subscribeScriptedEvent") == 0)
        return kSubscription;
    if (std::strcmp(n, "removeEvent") == 0 || std::strcmp(n, "removeAllEvents") == 0)
        return kEventRemoval;
    if (std::strcmp(n, "setMutedState") == 0)
        return kMuting;
    if (entry.className == "CEGUI::EventConnection")
        return std::strcmp(n, "disconnect") == 0 ? kDisconnection : 0;
    return 0;
}

int SubscriptionEntry(lua_State* L) {
    switch (static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)))) {
    case kSubscription:
        return RecordedSubscription(L);
    case kDisconnection:
        return RecordedDisconnection(L);
    case kMuting:
        return EventMuting(L);
    default:
        return EventRemoval(L);
    }
}

const EntryWrapperRow kSubscriptionRows[] = {
    {&SubscriptionEntryKind, &SubscriptionEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kSubscriptionEntryRows = {kSubscriptionRows, std::size(kSubscriptionRows)};

void ForgetScriptRecords() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_subscriptions.clear();
        g_setSubscriptions.clear();
    }
    ForgetAnimationValues();
}

}  // namespace gui
