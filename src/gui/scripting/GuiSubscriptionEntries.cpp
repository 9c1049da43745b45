// The scripts' subscriptions to the library's event sets, held by the client. The library walks an
// event's list of subscribers while it fires it, and a subscriber disconnected or an event removed
// during the walk (a handler that disconnects itself, removes its window's events, or subscribes a
// handler that would be called in the same walk) frees what the walk stands on. So a script's handlers
// never stand in that list one by one: each event the scripts subscribe to has one subscriber of the
// client's, which calls the scripts' handlers from a list of its own, on the state the library's
// module runs (whichever coroutine subscribed them). A handler disconnected while the event fires is
// not called again; one subscribed while it fires is first called at its next firing; an event removed
// while events fire goes at once when nothing but the scripts subscribes to it, or else once no
// handler runs (the scripts' handlers of it go at once).
//
// The library's own event sets (the System, the global event set, the managers) carry the client's
// subscriptions as well as the scripts': a script's removeEvent or removeAllEvents there disconnects the
// scripts' handlers and leaves the client's.
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/text/GuiString.h"

#include <CEGUI/BoundSlot.h>
#include <CEGUI/Element.h>
#include <CEGUI/Event.h>
#include <CEGUI/EventSet.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/RefCounted.h>
#include <CEGUI/RenderTarget.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gui {

namespace {

struct EventScripts;

// How many dispatches of the scripts' handlers stand on this thread's stack.
thread_local int t_dispatching = 0;
// Each handler's place in the order of subscriptions: a dispatch calls those subscribed before it began.
uint64_t g_nextHandlerSerial = 1;

// ---- A script's handler --------------------------------------------------------------------------------
// The handler (the lent-arguments closure GuiLentEventArgs.cpp makes of the script's function), the value
// passed before the arguments when the script gave one, and the error handler it gave, by registry
// reference; and the connection the script holds, kept while the handler is connected.
struct ScriptHandler {
    lua_State* state = nullptr;
    int function = LUA_NOREF;
    int self = LUA_NOREF;
    bool hasSelf = false;
    int errorHandler = LUA_NOREF;  // a function or a function's name
    uint64_t serial = 0;
    uint64_t generation = 0;  // of the GUI it was subscribed in
    bool connected = true;
    EventScripts* owner = nullptr;  // the event whose list holds it, while one does
    CEGUI::Event::Connection connection;

    ScriptHandler() = default;
    ScriptHandler(const ScriptHandler&) = delete;
    ScriptHandler& operator=(const ScriptHandler&) = delete;
    ~ScriptHandler();

    bool Call(const CEGUI::EventArgs& args);
    // Lets go of the handler's references in the state's registry: a handler disconnected is never called
    // again, and what it holds may be collected at once.
    void LetGoOfReferences();
};

// The GUI the handlers were subscribed in: once it ends (its event sets go after, and the state may close
// before a handler a script's connection keeps goes), a handler of it leaves the state's registry alone.
uint64_t g_guiGeneration = 1;

ScriptHandler::~ScriptHandler() {
    LetGoOfReferences();
}

void ScriptHandler::LetGoOfReferences() {
    if (!state || generation != g_guiGeneration)
        return;
    for (int* ref : {&function, &self, &errorHandler}) {
        if (*ref != LUA_NOREF && *ref != LUA_REFNIL)
            luaL_unref(state, LUA_REGISTRYINDEX, *ref);
        *ref = LUA_NOREF;
    }
}

// Every script connection's slot is bound to this event, which never fires: the library's disconnect
// of one finds nothing to take out of it, and the client hears of it through the slot's functor.
CEGUI::Event& ConnectionAnchor() {
    static CEGUI::Event* const anchor = new CEGUI::Event("client script connections");
    return *anchor;
}

void HandlerDisconnected(ScriptHandler& handler);

// The functor of a script connection's slot. The copy the slot holds goes when the connection is
// disconnected (by the script, or by the client when the event goes), which disconnects the handler.
struct ConnectionFunctor {
    std::shared_ptr<ScriptHandler> handler;
    bool held = false;  // the slot's own copy

    explicit ConnectionFunctor(std::shared_ptr<ScriptHandler> h) : handler(std::move(h)) {}
    ConnectionFunctor(const ConnectionFunctor& other) : handler(other.handler), held(true) {}
    ConnectionFunctor& operator=(const ConnectionFunctor&) = delete;
    ~ConnectionFunctor() {
        if (held && handler)
            HandlerDisconnected(*handler);
    }
    bool operator()(const CEGUI::EventArgs&) const { return false; }
};

// ---- An event's scripts -------------------------------------------------------------------------------
// The scripts' handlers of one of the library's events, in the order they were subscribed, and the one
// subscriber of the client's that calls them. A handler disconnected while a dispatch runs stays listed,
// not connected, until no dispatch of the event runs.
struct EventScripts {
    CEGUI::Event* event = nullptr;
    const CEGUI::BoundSlot* slot = nullptr;  // the dispatch's slot in the event's list
    std::vector<std::shared_ptr<ScriptHandler>> handlers;
    int dispatching = 0;
    // Handlers disconnected while no dispatch ran, still listed: the list is compacted once they are half
    // of it, so that disconnecting each of many handlers does not walk the whole list each time.
    size_t stale = 0;

    // In place: it runs where the library tells the client a connection went, and may not fail.
    void Compact() noexcept {
        if (dispatching > 0)
            return;
        for (const std::shared_ptr<ScriptHandler>& handler : handlers)
            if (!handler->connected)
                handler->owner = nullptr;
        handlers.erase(
            std::remove_if(handlers.begin(), handlers.end(),
                           [](const std::shared_ptr<ScriptHandler>& handler) { return !handler->connected; }),
            handlers.end());
        stale = 0;
    }
    bool AnyConnected() const {
        for (const std::shared_ptr<ScriptHandler>& handler : handlers)
            if (handler->connected)
                return true;
        return false;
    }
};

// The events the scripts subscribe to, each with its scripts (while its dispatch's slot is in its list).
std::unordered_map<const CEGUI::Event*, EventScripts*>& ScriptedEvents() {
    static auto* events = new std::unordered_map<const CEGUI::Event*, EventScripts*>();
    return *events;
}

EventScripts* ScriptsOf(const CEGUI::Event* event) {
    auto found = ScriptedEvents().find(event);
    return found == ScriptedEvents().end() ? nullptr : found->second;
}

void HandlerDisconnected(ScriptHandler& handler) {
    handler.connected = false;
    if (handler.owner && handler.owner->dispatching == 0) {
        // Its references go now, as they would with the handler; the list lets go of it with the next
        // compaction (a dispatch's end, or once the disconnected are half the list).
        EventScripts* owner = handler.owner;
        handler.owner = nullptr;
        handler.LetGoOfReferences();
        if (++owner->stale * 2 >= owner->handlers.size())
            owner->Compact();
    }
}

// Disconnects the handler: its connection's slot lets go of its functor, which tells the handler.
void Disconnect(const std::shared_ptr<ScriptHandler>& handler) {
    if (handler->connected && handler->connection.isValid())
        handler->connection->disconnect();
    handler->connected = false;
}

// The library dropped the dispatch's slot (its event removed, or its event set gone): every handler the
// event still lists is disconnected, and the scripts' connections of them say so.
void EventScriptsGone(EventScripts& scripts) {
    auto mapped = ScriptedEvents().find(scripts.event);
    if (mapped != ScriptedEvents().end() && mapped->second == &scripts)
        ScriptedEvents().erase(mapped);
    std::vector<std::shared_ptr<ScriptHandler>> listed;
    listed.swap(scripts.handlers);
    for (const std::shared_ptr<ScriptHandler>& handler : listed) {
        handler->owner = nullptr;
        Disconnect(handler);
    }
}

// Counts a dispatch of an event's scripts for as long as it runs.
class Dispatching {
public:
    explicit Dispatching(EventScripts& scripts) : d_scripts(scripts) {
        ++t_dispatching;
        ++d_scripts.dispatching;
    }
    ~Dispatching() {
        --t_dispatching;
        if (--d_scripts.dispatching == 0)
            d_scripts.Compact();
    }
    Dispatching(const Dispatching&) = delete;
    Dispatching& operator=(const Dispatching&) = delete;

private:
    EventScripts& d_scripts;
};

// The client's subscriber of an event the scripts subscribe to. The copy the event's slot holds goes
// with the slot.
struct DispatchFunctor {
    std::shared_ptr<EventScripts> scripts;
    bool held = false;

    explicit DispatchFunctor(std::shared_ptr<EventScripts> s) : scripts(std::move(s)) {}
    DispatchFunctor(const DispatchFunctor& other) : scripts(other.scripts), held(true) {}
    DispatchFunctor& operator=(const DispatchFunctor&) = delete;
    ~DispatchFunctor() {
        if (held && scripts)
            EventScriptsGone(*scripts);
    }

    // Calls the handlers subscribed before the dispatch began and still connected, in their order; the
    // event counts as handled once for each that handled it, as the library counts its subscribers.
    bool operator()(const CEGUI::EventArgs& args) const {
        // The event may go during the call, and its slot with this functor: the list stays.
        const std::shared_ptr<EventScripts> listed = scripts;
        const Dispatching dispatching(*listed);
        const uint64_t began = g_nextHandlerSerial;
        unsigned handled = 0;
        for (size_t i = 0; i < listed->handlers.size(); ++i) {
            const std::shared_ptr<ScriptHandler> handler = listed->handlers[i];
            if (handler->connected && handler->serial < began && handler->Call(args))
                ++handled;
        }
        if (handled > 1)
            const_cast<CEGUI::EventArgs&>(args).handled += handled - 1;
        return handled > 0;
    }
};

// ---- Calling a handler ----------------------------------------------------------------------------------
struct HandlerCall {
    ScriptHandler* handler;
    const CEGUI::EventArgs* args;
    bool result;
    bool failed;  // the handler's call failed (not what led up to it)
};

// Pushes the error handler a subscription named (a global function, or "table.f"), or nil.
void PushNamedErrorHandler(lua_State* L, const char* name) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (const char* part = name;;) {
        const char* dot = std::strchr(part, '.');
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part, dot ? static_cast<size_t>(dot - part) : std::strlen(part));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!dot)
            return;
        part = dot + 1;
    }
}

// Run by lua_cpcall: the handler called as the library's module calls its functors: (self,) the event's
// arguments, protected, the subscription's error handler (if any) as the message handler; a result that
// is no boolean counts as handled.
int CallHandlerProtected(lua_State* L) {
    auto* call = static_cast<HandlerCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const ScriptHandler& handler = *call->handler;
    int messageHandler = 0;
    if (handler.errorHandler != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler.errorHandler);
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushvalue(L, -1);
            PushNamedErrorHandler(L, lua_tostring(L, -1));
            lua_replace(L, -3);
            lua_pop(L, 1);
        }
        messageHandler = lua_isfunction(L, -1) ? lua_gettop(L) : 0;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler.function);
    // Judged here, where the caller the handler would look for stands right below.
    lua_pushboolean(L, CalledByAScriptsEntry(L));
    int arguments = 2;
    if (handler.hasSelf) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler.self);
        ++arguments;
    }
    tolua_pushusertype(L, const_cast<CEGUI::EventArgs*>(call->args), "const CEGUI::EventArgs");
    if (lua_pcall(L, arguments, 1, messageHandler) != 0) {
        call->failed = true;
        return scripterrors::Raise(L);
    }
    call->result = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : true;
    return 0;
}

// The registry's key of CallHandlerProtected as a function value, made where a handler is subscribed: a call
// of a handler then allocates nothing before it runs protected.
char g_handlerCallKey;

void KeepHandlerCall(lua_State* L) {
    lua_pushlightuserdata(L, &g_handlerCallKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool kept = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (kept)
        return;
    lua_pushlightuserdata(L, &g_handlerCallKey);
    lua_pushcfunction(L, &CallHandlerProtected);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int KeepHandlerCallProtected(lua_State* L) {
    KeepHandlerCall(L);
    return 0;
}

bool ScriptHandler::Call(const CEGUI::EventArgs& args) {
    lua_State* L = state;
    const int top = lua_gettop(L);
    HandlerCall call{this, &args, false, false};
    int status = 0;
    if (lua_checkstack(L, 4)) {
        lua_pushlightuserdata(L, &g_handlerCallKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, &call);
        status = lua_isfunction(L, -2) ? lua_pcall(L, 1, 0, 0) : lua_cpcall(L, &CallHandlerProtected, &call);
    } else {
        status = lua_cpcall(L, &CallHandlerProtected, &call);
    }
    if (status == 0) {
        lua_settop(L, top);
        return call.result;
    }
    if (!call.failed) {
        // No memory to call it with: reported as a handler's error, and the event goes on.
        ReportHandlerError(L);
        lua_settop(L, top);
        return false;
    }
    // The handler raised its error to the client's code that fired the event, as the library's functors
    // raise it.
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    std::string error = text ? std::string(text, size) : std::string("(error object is not a string)");
    lua_settop(L, top);
    CEGUI_THROW(
        CEGUI::ScriptException("Unable to call Lua event handler ''\n\n" + CEGUI::LibraryStr(error.c_str()) + "\n"));
}

// ---- Subscribing -----------------------------------------------------------------------------------------
// The subscribers an event has, whoever subscribed them.
struct EventSubscribers : CEGUI::Event {
    using Slots = CEGUI::Event::SlotContainer;
    static const Slots& Of(const CEGUI::Event& event) { return event.*(&EventSubscribers::d_slots); }
};

// Lists the handler among the scripts' handlers of `set`'s event named `name`, making the client's
// subscriber of the event first where there is none.
void ListHandler(CEGUI::EventSet& set, const CEGUI::String& name, const std::shared_ptr<ScriptHandler>& handler) {
    CEGUI::Event* event = set.getEventObject(name);
    EventScripts* scripts = event ? ScriptsOf(event) : nullptr;
    if (!scripts) {
        auto made = std::make_shared<EventScripts>();
        const CEGUI::Event::Connection slot = set.subscribeEvent(name, CEGUI::Event::Subscriber(DispatchFunctor(made)));
        made->slot = &*slot;
        // Where the set keeps the subscription elsewhere, each handler has a subscriber of its own.
        event = set.getEventObject(name);
        bool found = false;
        if (event)
            for (const auto& each : EventSubscribers::Of(*event))
                found = found || &*each.second == made->slot;
        if (found) {
            made->event = event;
            ScriptedEvents()[event] = made.get();
        }
        scripts = made.get();
    }
    scripts->handlers.push_back(handler);
    handler->owner = scripts;
}

// Subscribes the handler whose references `handler` holds; the script's connection of it.
CEGUI::Event::Connection SubscribeHandler(CEGUI::EventSet& set, const CEGUI::String& name,
                                          const std::shared_ptr<ScriptHandler>& handler) {
    handler->serial = g_nextHandlerSerial++;
    handler->generation = g_guiGeneration;
    handler->connection = CEGUI::Event::Connection(
        new CEGUI::BoundSlot(static_cast<CEGUI::Event::Group>(-1), CEGUI::Event::Subscriber(ConnectionFunctor(handler)),
                             ConnectionAnchor()));
    try {
        ListHandler(set, name, handler);
    } catch (...) {
        Disconnect(handler);
        handler->connection = CEGUI::Event::Connection();
        throw;
    }
    return handler->connection;
}

// The event set of the value at `index`, as the library's entries of its class take it.
CEGUI::EventSet* EventSetAt(lua_State* L, int index) {
    if (auto* element = LibraryObjectAt<CEGUI::Element>(L, index, "const CEGUI::Element"))
        return element;
    if (auto* target = LibraryObjectAt<CEGUI::RenderTarget>(L, index, "const CEGUI::RenderTarget"))
        return target;
    return LibraryObjectAt<CEGUI::EventSet>(L, index, "const CEGUI::EventSet");
}

lua_State* HandlersState(lua_State* L) {
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    const auto* module = system ? dynamic_cast<CEGUI::LuaScriptModule*>(system->getScriptingModule()) : nullptr;
    lua_State* main = module ? module->getLuaState() : nullptr;
    return main ? main : L;
}

// subscribeEvent(set, name, handler [, self [, errorHandler]]), in place of the library's entry of the
// event sets, elements and render targets: the handler (a function; a function's name is looked up when
// the event fires) is held by the client and called on the state of the library's module, whatever
// coroutine subscribed it, with `self` before the event's arguments when one is given (nil included).
int SubscribeEventStandIn(lua_State* L) {
    tolua_Error err;
    // The library's classes of elements and render targets are no event sets to the bindings.
    const bool set = tolua_isusertype(L, 1, "CEGUI::Element", 0, &err) ||
                     tolua_isusertype(L, 1, "CEGUI::RenderTarget", 0, &err) ||
                     tolua_isusertype(L, 1, "CEGUI::EventSet", 0, &err);
    if (!set || !tolua_isstring(L, 2, 0, &err) || !tolua_isnoobj(L, 6, &err)) {
        tolua_error(L, "#ferror in function 'subscribeEvent'.", &err);
        return 0;
    }
    if (!lua_isfunction(L, 3) && lua_type(L, 3) != LUA_TSTRING)
        return scripterrors::RaiseFormatted(
            L, "error in function 'subscribeEvent': argument #3 is %s; the handler is a function or a function's name",
            luaL_typename(L, 3));
    if (lua_gettop(L) >= 5 && !lua_isfunction(L, 5) && lua_type(L, 5) != LUA_TSTRING)
        return scripterrors::RaiseFormatted(
            L,
            "error in function 'subscribeEvent': argument #5 is %s; the error handler is a function or a function's "
            "name",
            luaL_typename(L, 5));
    CEGUI::EventSet* events = EventSetAt(L, 1);
    if (!events)
        return scripterrors::RaiseFormatted(L, "error in function 'subscribeEvent': argument #1 is no event set");
    lua_State* state = HandlersState(L);
    const bool hasSelf = lua_gettop(L) >= 4;
    KeepHandlerCall(L);
    // The references first: nothing with a destructor lives while Lua may raise.
    lua_pushvalue(L, 3);
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    int self = LUA_NOREF;
    if (hasSelf) {
        lua_pushvalue(L, 4);
        self = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    int errorHandler = LUA_NOREF;
    if (lua_gettop(L) >= 5) {
        lua_pushvalue(L, 5);
        errorHandler = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    CEGUI::Event::Connection* made = nullptr;
    {
        auto handler = std::make_shared<ScriptHandler>();
        handler->state = state;
        handler->function = function;
        handler->self = self;
        handler->hasSelf = hasSelf;
        handler->errorHandler = errorHandler;
        made = new CEGUI::Event::Connection(SubscribeHandler(*events, LuaGuiString(L, 2), handler));
    }
    tolua_pushusertype(L, made, "CEGUI::EventConnection");
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// ---- Removing events --------------------------------------------------------------------------------------
// The events of `set` a removal names: the one named `event`, or every one when `all`.
std::vector<CEGUI::Event*> NamedEvents(CEGUI::EventSet& set, bool all, const CEGUI::String& event) {
    std::vector<CEGUI::Event*> events;
    if (!all) {
        if (CEGUI::Event* named = set.getEventObject(event))
            events.push_back(named);
        return events;
    }
    for (CEGUI::EventSet::EventIterator it = set.getEventIterator(); !it.isAtEnd(); ++it)
        if (CEGUI::Event* each = it.getCurrentValue())
            events.push_back(each);
    return events;
}

void DisconnectScriptHandlers(const CEGUI::Event& event) {
    EventScripts* scripts = ScriptsOf(&event);
    if (!scripts)
        return;
    const std::vector<std::shared_ptr<ScriptHandler>> listed = scripts->handlers;
    for (const std::shared_ptr<ScriptHandler>& handler : listed)
        Disconnect(handler);
}

// Whether the event has no subscriber but the client's dispatch of the scripts' handlers, idle with no
// handler connected: nothing walks its list, and removing it takes nothing from anyone.
bool Unsubscribed(const CEGUI::Event& event) {
    const EventSubscribers::Slots& slots = EventSubscribers::Of(event);
    if (slots.empty())
        return true;
    const EventScripts* scripts = ScriptsOf(&event);
    return slots.size() == 1 && scripts && scripts->slot == &*slots.begin()->second && scripts->dispatching == 0 &&
           !scripts->AnyConnected();
}

// An event removed from a window while handlers run: it goes once none runs, the library's and the
// client's subscribers of it with it. A handler subscribed to it meanwhile stays subscribed to the event
// of that name. Forgotten when the window's destruction starts.
struct PendingRemovals {
    CEGUI::Event::Connection watch;  // of the window's destruction
    std::vector<CEGUI::String> events;
};
std::unordered_map<CEGUI::Window*, PendingRemovals>& Pending() {
    static auto* pending = new std::unordered_map<CEGUI::Window*, PendingRemovals>();
    return *pending;
}

void RemoveEventKeepingLaterHandlers(CEGUI::EventSet& set, const CEGUI::String& name) {
    CEGUI::Event* event = set.getEventObject(name);
    if (!event)
        return;
    std::vector<std::shared_ptr<ScriptHandler>> later;
    if (EventScripts* scripts = ScriptsOf(event)) {
        later.reserve(scripts->handlers.size());
        for (std::shared_ptr<ScriptHandler>& handler : scripts->handlers)
            if (handler->connected) {
                handler->owner = nullptr;
                later.push_back(std::move(handler));
            }
        scripts->handlers.clear();
        scripts->stale = 0;
    }
    set.removeEvent(name);
    for (const std::shared_ptr<ScriptHandler>& handler : later) {
        try {
            ListHandler(set, name, handler);
        } catch (...) {
            Disconnect(handler);
        }
    }
}

void RunPendingRemovals() {
    if (Pending().empty() || HandlerRunning())
        return;
    std::unordered_map<CEGUI::Window*, PendingRemovals> pending;
    pending.swap(Pending());
    for (auto& [window, removals] : pending) {
        if (removals.watch.isValid())
            removals.watch->disconnect();
        for (const CEGUI::String& name : removals.events) {
            try {
                RemoveEventKeepingLaterHandlers(*window, name);
            } catch (...) {
                // What could not be removed stays.
            }
        }
    }
}

// A removal asked while handlers run: the scripts' handlers of the events go now; an event nothing else
// subscribes to goes now; a window's other events once no handler runs.
void RemoveWhileHandlersRun(CEGUI::EventSet& set, bool all, const CEGUI::String& event) {
    std::vector<CEGUI::String> later;
    for (CEGUI::Event* each : NamedEvents(set, all, event)) {
        DisconnectScriptHandlers(*each);
        if (Unsubscribed(*each))
            set.removeEvent(each->getName());
        else
            later.push_back(each->getName());
    }
    auto* window = dynamic_cast<CEGUI::Window*>(&set);
    if (later.empty() || !window)
        return;
    if (!Pending().count(window)) {
        // Watched before it is listed: a window listed is one whose destruction would be heard.
        CEGUI::Event::Connection watch = window->subscribeEvent(
            CEGUI::Window::EventDestructionStarted, CEGUI::Event::Subscriber([window](const CEGUI::EventArgs&) {
                // The watch's own slot is being called: it stays.
                Pending().erase(window);
                return false;
            }));
        try {
            Pending()[window].watch = watch;
        } catch (...) {
            watch->disconnect();
            throw;
        }
    }
    std::vector<CEGUI::String>& events = Pending()[window].events;
    events.insert(events.end(), later.begin(), later.end());
}

// Removes from the event set the event named `event` (every event when `all`) that no one subscribes to
// any longer: its name and its record go, as the library's removal would take them.
void RemoveUnsubscribedEvents(CEGUI::EventSet& set, bool all, const CEGUI::String& event) {
    std::vector<CEGUI::String> unsubscribed;
    for (const CEGUI::Event* each : NamedEvents(set, all, event))
        if (Unsubscribed(*each))
            unsubscribed.push_back(each->getName());
    for (const CEGUI::String& name : unsubscribed)
        set.removeEvent(name);
}

enum SubscriptionEntryKind { kEventUse = 1, kEventRemoval, kMuting, kEventSetResult };

// Upvalue 1: the entry wrapped; 2: its name; 3: kEventRemoval. removeEvent(set, name) and
// removeAllEvents(set). On the library's own event sets (the System, the global event set, the managers),
// which carry the client's subscriptions as well as the scripts' (there the client learns of windows
// destroyed, shown and hidden, of texts and schemes changed), the scripts' handlers are disconnected and
// the client's left, which, removed, would leave a destroyed window's script values pointing at freed
// memory; an event left with no subscriber goes. On an element the event goes whole, as the library
// removes it; while handlers run, as RemoveWhileHandlersRun says.
int EventRemoval(lua_State* L) {
    const bool all = std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "removeAllEvents") == 0;
    CEGUI::EventSet* set = EventSetAt(L, 1);
    if (!set || (!all && lua_type(L, 2) != LUA_TSTRING))
        return CallWrappedEntry(L);
    const bool element = dynamic_cast<CEGUI::Element*>(set) != nullptr;
    if (element && !HandlerRunning()) {
        RunPendingRemovals();
        return CallWrappedEntry(L);
    }
    {
        const CEGUI::String event = all ? CEGUI::String() : LuaGuiString(L, 2);
        if (element) {
            RemoveWhileHandlersRun(*set, all, event);
        } else {
            for (CEGUI::Event* each : NamedEvents(*set, all, event))
                DisconnectScriptHandlers(*each);
            RemoveUnsubscribedEvents(*set, all, event);
        }
    }
    lua_settop(L, 0);
    return 0;
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kEventUse. The entries that subscribe, fire, or read a
// set's events run the removals that waited for the handlers, when none runs any longer.
int EventUse(lua_State* L) {
    RunPendingRemovals();
    return CallWrappedEntry(L);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kMuting. setMutedState(set, true) of an event set other than
// a window: muted, the library's own event sets would leave unheard the client's subscriptions and the
// library's own (a GUI context learns there that its root window was destroyed), as their removal would.
int EventMuting(lua_State* L) {
    if (!EventSetAt(L, 1) || lua_type(L, 2) != LUA_TBOOLEAN || !lua_toboolean(L, 2) ||
        LibraryObjectAt<const CEGUI::Window>(L, 1, "const CEGUI::Window"))
        return CallWrappedEntry(L);
    return scripterrors::RaiseFormatted(
        L,
        "error in function '%s': the library's own event sets are not muted: they tell the GUI what it keeps "
        "track of (disconnect the script's own subscriptions instead)",
        lua_tostring(L, lua_upvalueindex(2)));
}

// Upvalue 1: the entry wrapped; 2: its name; 3: kEventSetResult. An animation instance's getEventReceiver and
// getEventSender hand out a window as an event set, at the address of its event set: a value of that is not
// one of the window's, and would go on pointing at the window once it is freed. A window comes out as the
// window (dead already where the window's destruction started).
int EventSetResult(lua_State* L) {
    const int results = CallWrappedEntry(L);
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        tolua_Error err;
        if (lua_type(L, i) != LUA_TUSERDATA || !tolua_isusertype(L, i, "const CEGUI::EventSet", 0, &err))
            continue;
        auto* window = dynamic_cast<CEGUI::Window*>(static_cast<CEGUI::EventSet*>(tolua_tousertype(L, i, nullptr)));
        if (!window)
            continue;
        tolua_pushusertype(L, window, "CEGUI::Window");
        if (IsDestroyedWindow(window))
            EmptyScriptValues(L, window, 0);
        lua_replace(L, i);
    }
    return results;
}

int SubscriptionEntryKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const char* n = entry.name;
    if (entry.className == "CEGUI::AnimationInstance" &&
        (std::strcmp(n, "getEventReceiver") == 0 || std::strcmp(n, "getEventSender") == 0))
        return kEventSetResult;
    if (std::strcmp(n, "removeEvent") == 0 || std::strcmp(n, "removeAllEvents") == 0)
        return kEventRemoval;
    if (std::strcmp(n, "setMutedState") == 0)
        return kMuting;
    for (const char* use : {"subscribeEvent", "fireEvent", "isEventPresent", "getEventIterator", "addEvent"})
        if (std::strcmp(n, use) == 0)
            return kEventUse;
    return 0;
}

int SubscriptionEntry(lua_State* L) {
    switch (static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)))) {
    case kEventUse:
        return EventUse(L);
    case kMuting:
        return EventMuting(L);
    case kEventSetResult:
        return EventSetResult(L);
    default:
        return EventRemoval(L);
    }
}

const EntryWrapperRow kSubscriptionRows[] = {
    {&SubscriptionEntryKind, &SubscriptionEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kSubscriptionEntryRows = {kSubscriptionRows, std::size(kSubscriptionRows)};

bool DispatchingScriptHandlers() {
    return t_dispatching > 0;
}

void RunRemovalsDeferredWhileHandlersRan() {
    RunPendingRemovals();
}

bool IsSubscriptionStandIn(lua_CFunction function) {
    return function == &SubscribeEventStandIn;
}

void InstallSubscriptionStandIns(lua_State* L) {
    // The classes whose tables hold the library's subscribeEvent (an element's and a render target's are
    // their own, taking the object at their own place).
    for (const char* name : {"EventSet", "Element", "RenderTarget"}) {
        lua_getfield(L, -1, name);
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "subscribeEvent");
            lua_pushcfunction(L, &SubscribeEventStandIn);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
}

void SubscribeScriptHandler(CEGUI::EventSet& set, const CEGUI::String& event, lua_State* L, int function) {
    if (lua_cpcall(L, &KeepHandlerCallProtected, nullptr) != 0)
        lua_pop(L, 1);  // its handlers are called through lua_cpcall
    auto handler = std::make_shared<ScriptHandler>();
    handler->state = L;
    handler->function = function;
    SubscribeHandler(set, event, handler);
}

void ForgetScriptRecords() {
    // The windows go with the GUI: nothing of theirs waits any longer.
    ++g_guiGeneration;
    Pending().clear();
    ScriptedEvents().clear();
    ForgetAnimationValues();
}

}  // namespace gui
