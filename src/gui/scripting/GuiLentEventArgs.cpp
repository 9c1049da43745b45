// Event arguments lent to handlers: the handlers subscribeEvent takes and those layouts name are
// lent their event's arguments for the call (a value of them kept past the handler is dead), and a
// handler's error goes to the script whose call fired the event, or to the host's report. Layouts'
// handlers are subscribed here too, held where no script reaches them.
#include "game/script/LuaManager.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/text/GuiString.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <CEGUI/Element.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>

namespace gui {

namespace {

// How many of the scripts' handlers the library is running on this thread, one inside another.
thread_local int t_handlersRunning = 0;

// ---- Handlers that keep the library going round --------------------------------------------------------
// A handler that calls the library may fire its own event again, or another whose handler fires the first
// (activating a window on "ZOrderChanged" tells its siblings, whose handlers activate them); the library
// may also go round its own calls while a handler keeps changing what it works on (a scroll pane shows the
// scroll bar a handler of its move hides). Unbounded, that overflows the stack, or, where each round fires
// the event for several windows, runs for ever. A handler is not run nested deeper than this in others,
// nor where the library's calls already stand past half the thread's stack.
constexpr int kMaxHandlerNesting = 32;
// A handler fired again for the same window from inside its own run (an "Invalidated" handler that sets its
// window's text invalidates the window) would take every level of that bound for each firing, whatever work
// each run does: it runs inside itself for the same window once at most (a handler that corrects what it
// was told of sees its correction), and a third run is refused as a chain too deep.
constexpr int kMaxRunsForTheSameWindow = 2;
// The handlers running on this thread, outermost first: each one's subscription (the closure subscribed,
// one a subscription, so one an event) and the window its event's arguments name (null for events of no
// window).
struct RunningHandler {
    const void* subscription;
    const void* window;
};
thread_local RunningHandler t_running[kMaxHandlerNesting];
// Set when a handler was refused so inside another: the rest of that chain (every handler until the
// outermost one returns) is not run either, so that a chain that fans out ends with the first refusal.
thread_local bool t_chainRefused = false;

// How far the thread's stack is in use, and its size, in bytes (0 and 0 where the thread cannot say).
void StackUse(size_t& used, size_t& size) {
    thread_local const char* top = nullptr;
    thread_local size_t stackSize = 0;
    if (!top) {
        pthread_attr_t attributes;
        void* base = nullptr;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
            used = size = 0;
            return;
        }
        pthread_attr_getstack(&attributes, &base, &stackSize);
        pthread_attr_destroy(&attributes);
        top = static_cast<const char*>(base) + stackSize;
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    used = here < top ? static_cast<size_t>(top - here) : 0;
    size = stackSize;
}

// The window event arguments name, or null where they name none.
const void* WindowNamedBy(const void* args) {
    const auto* base = static_cast<const CEGUI::EventArgs*>(args);
    if (const auto* windowArgs = dynamic_cast<const CEGUI::WindowEventArgs*>(base))
        return windowArgs->window;
    if (const auto* elementArgs = dynamic_cast<const CEGUI::ElementEventArgs*>(base))
        return elementArgs->element;
    return nullptr;
}

// The C closure running: the subscription LentArgsHandler runs for.
const void* RunningClosure(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "f", &ar))
        return nullptr;
    const void* closure = lua_topointer(L, -1);
    lua_pop(L, 1);
    return closure;
}

// How many runs of the handler stand on this thread for the same window.
int RunsForTheSameWindow(const RunningHandler& handler) {
    int runs = 0;
    for (int i = 0; i < t_handlersRunning; ++i)
        runs += t_running[i].subscription == handler.subscription && t_running[i].window == handler.window;
    return runs;
}

// Pushes why a handler is not run, or returns false where it may run.
bool PushRunawayRefusal(lua_State* L, const RunningHandler& handler) {
    if (RunsForTheSameWindow(handler) >= kMaxRunsForTheSameWindow) {
        lua_pushfstring(L,
                        "a handler fired again for the same window from inside its own run, %d deep: the handler "
                        "is not run, nor the rest of the chain",
                        kMaxRunsForTheSameWindow);
        return true;
    }
    if (t_handlersRunning >= kMaxHandlerNesting) {
        lua_pushfstring(L,
                        "handlers nested more than %d deep, each one's call to the GUI firing another: the "
                        "handler is not run, nor the rest of the chain",
                        kMaxHandlerNesting);
        return true;
    }
    size_t used = 0, size = 0;
    StackUse(used, size);
    if (size && used > size / 2) {
        lua_pushfstring(L,
                        "the GUI's calls stand %d KiB deep in the stack of %d KiB, going round while handlers "
                        "change what they work on: the handler is not run, nor the rest of the chain",
                        static_cast<int>(used / 1024), static_cast<int>(size / 1024));
        return true;
    }
    return false;
}

// ---- Event arguments lent to handlers ----------------------------------------------------------------
// The library hands a handler its event's arguments, an object on the stack of the code that fires
// the event, as an ordinary value: kept past the handler it would read a dead stack frame. Such an
// object is lent for the call and its values go dead when the last handler it was lent to returns
// (a handler may fire another event with the same arguments).
std::unordered_map<const void*, int>& Loans() {
    thread_local std::unordered_map<const void*, int> loans;
    return loans;
}

// The window's arguments standing for a window's ElementEventArgs while those are lent, by the
// address of those.
std::unordered_map<const void*, std::unique_ptr<CEGUI::WindowEventArgs>>& StandIns() {
    thread_local std::unordered_map<const void*, std::unique_ptr<CEGUI::WindowEventArgs>> standIns;
    return standIns;
}

void LendEventArgs(const void* args) {
    if (args)
        ++Loans()[args];
}

void EndEventArgsLoan(lua_State* L, const void* args) {
    if (!args)
        return;
    auto loan = Loans().find(args);
    if (loan == Loans().end() || --loan->second > 0)
        return;
    Loans().erase(loan);
    EmptyScriptValues(L, args, 0);
    auto standIn = StandIns().find(args);
    if (standIn != StandIns().end()) {
        // A handler may have counted the event as handled on the stand-in.
        const_cast<CEGUI::EventArgs*>(static_cast<const CEGUI::EventArgs*>(args))->handled = standIn->second->handled;
        EmptyScriptValues(L, standIn->second.get(), 0);
        StandIns().erase(standIn);
    }
}

// Pushes the function a handler name ("f" or "table.sub.f") names: true, or false with the message
// pushed.
bool PushNamedHandler(lua_State* L, const char* name) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (const char* part = name;;) {
        const char* dot = std::strchr(part, '.');
        const size_t length = dot ? static_cast<size_t>(dot - part) : std::strlen(part);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushfstring(L, "Unable to get the Lua event handler: '%s'", name);
            return false;
        }
        lua_pushlstring(L, part, length);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!dot)
            break;
        part = dot + 1;
    }
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushfstring(L, "The Lua event handler: '%s' does not represent a Lua function", name);
        return false;
    }
    return true;
}

// Pushes the line of an error's report that names the handler at `function`: the name it was given
// by (upvalue 2), or where a function given as such was defined, as a traceback names it.
void PushHandlerReportLine(lua_State* L, int function) {
    if (lua_type(L, lua_upvalueindex(2)) == LUA_TSTRING) {
        lua_pushfstring(L, "Unable to call Lua event handler: '%s'", lua_tostring(L, lua_upvalueindex(2)));
        return;
    }
    lua_Debug ar;
    lua_pushvalue(L, function);
    lua_getinfo(L, ">S", &ar);
    if (*ar.what == 'C')
        lua_pushfstring(L, "Unable to call Lua event handler: 'function <%s>'", ar.short_src);
    else
        lua_pushfstring(L, "Unable to call Lua event handler: 'function <%s:%d>'", ar.short_src, ar.linedefined);
}

// A handler subscribed from a script, as the client's dispatch of the scripts' handlers calls it
// (GuiSubscriptionEntries.cpp): whether a script's entry fired the event (CalledByAScriptsEntry, judged
// by the dispatch, whose call stands between), then (self,) the event's arguments. Upvalue 1:
// the script's function, or its name until it is first resolved (as the library resolves names);
// upvalue 2: the name, or nil for a function given as such. A failing handler counts as having
// returned nothing, so the library finishes its work on the event (a click's button lets go of the
// input, a setArea resizes after the move); the error of one the library runs on its own (input, time
// pulse, drawing) is reported as the host reports its handlers' errors, and one fired by a script's
// call of the library's entry is that call's error once the library is done. One fired by a client's
// entry is raised to the client's code, which takes it.
int LentArgsHandler(lua_State* L) {
    // Fired by a library entry a script called (in its main body or in a coroutine), the handler's
    // error goes back to that script as the entry's failure (a Lua error the script may catch).
    // Otherwise the library runs the handler for the player's input, the time pulse or the drawing,
    // where no script can take the error.
    const bool raise = lua_toboolean(L, 1) != 0;
    lua_remove(L, 1);
    const int arguments = lua_gettop(L);
    const void* args =
        arguments > 0 && lua_type(L, arguments) == LUA_TUSERDATA && lua_objlen(L, arguments) >= sizeof(void*)
            ? *static_cast<void**>(lua_touserdata(L, arguments))
            : nullptr;
    // A stopped script's handlers are not called: the library may fire an event for each of thousands
    // of windows (the GUI's teardown past the end's grace), and a handler's one native call (a
    // collection of a large heap) would run before the stop could act. The library finishes its work
    // on the event as for a failing handler, and a script's call that fired it then fails with the stop.
    if (CLuaManager::IsEndStopDue(L)) {
        if (!raise)
            return 0;
        lua_pushstring(L, CLuaManager::kEndStopText);
        if (KeepHandlerError(L))
            return 0;
        return scripterrors::Raise(L);
    }
    // A chain refused already ends without a word more: its first refusal is its error.
    if (t_chainRefused)
        return 0;
    const RunningHandler running{RunningClosure(L), args ? WindowNamedBy(args) : nullptr};
    if (PushRunawayRefusal(L, running)) {
        t_chainRefused = t_handlersRunning > 0;
        if (raise && !KeepHandlerError(L))
            return scripterrors::Raise(L);
        if (!raise)
            ReportHandlerError(L);
        return 0;
    }
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING) {
        if (!PushNamedHandler(L, lua_tostring(L, lua_upvalueindex(1)))) {
            if (raise && !KeepHandlerError(L))
                return scripterrors::Raise(L);
            if (!raise)
                ReportHandlerError(L);
            return 0;
        }
        lua_pushvalue(L, -1);
        lua_replace(L, lua_upvalueindex(1));
    } else {
        lua_pushvalue(L, lua_upvalueindex(1));
    }
    lua_insert(L, 1);
    if (!raise) {
        PushHandlerReportLine(L, 1);
        lua_insert(L, 1);  // below the handler, for the report
    }
    LendEventArgs(args);
    t_running[t_handlersRunning++] = running;
    const int status = raise ? lua_pcall(L, arguments, LUA_MULTRET, 0)
                             : CLuaManager::PCallWithReport(L, arguments, LUA_MULTRET, lua_tostring(L, 1));
    if (--t_handlersRunning == 0)
        t_chainRefused = false;
    EndEventArgsLoan(L, args);
    if (status == 0)
        return lua_gettop(L) - (raise ? 0 : 1);
    if (raise) {
        // Any error value (error({}), error(nil)) becomes a string that names its type, as a
        // script's own report names it. The library finishes its work on the event (the event's
        // other handlers, a resize after a move) as for a handler that did not handle it, and the
        // script's call then fails with the error.
        if (!lua_isstring(L, -1)) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
            lua_replace(L, -2);
        }
        if (KeepHandlerError(L))
            return 0;
        return scripterrors::Raise(L);
    }
    ReportHandlerError(L);
    return 0;
}

// ---- Handlers layouts name ----------------------------------------------------------------------------
// The library would subscribe a name a layout gives it (a global, or a field of a table at each dot,
// looked up when the event first fires) and call what it finds with the event's arguments as an
// ordinary value. The GUI's XML parser subscribes such a handler here instead: a LentArgsHandler of the
// name, held by the subscription through the registry, which looks the name up as the library would
// and lends the arguments as subscribeEvent's handlers are lent them. Nothing of it is in the globals,
// where a script could list or replace it.

struct LayoutHandler {
    const char* name;
    size_t size;
    int ref;
};

int RefLayoutHandler(lua_State* L) {
    auto* handler = static_cast<LayoutHandler*>(lua_touserdata(L, 1));
    lua_pushlstring(L, handler->name, handler->size);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &LentArgsHandler, 2);
    handler->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// subscribeEvent(self, name, handler, ...) of the library's event sets: the handler (a function or
// a function's name) is subscribed wrapped, so that the arguments it gets are lent. Any other handler
// (nil, a table, a number) is refused here, on every event set: the library would subscribe a
// reference to nothing and call through it when the event fires. Upvalue 1: the guarded entry.
int SubscribeEventEntry(lua_State* L) {
    if (lua_gettop(L) >= 2 && !lua_isfunction(L, 3) && lua_type(L, 3) != LUA_TSTRING)
        return scripterrors::RaiseFormatted(
            L, "error in function 'subscribeEvent': argument #3 is %s; the handler is a function or a function's name",
            luaL_typename(L, 3));
    if (lua_gettop(L) >= 3) {
        lua_pushvalue(L, 3);
        if (lua_type(L, 3) == LUA_TSTRING)
            lua_pushvalue(L, 3);
        else
            lua_pushnil(L);
        lua_pushcclosure(L, &LentArgsHandler, 2);
        lua_replace(L, 3);
    }
    return CallWrappedEntry(L);
}

int SubscribeEventKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "subscribeEvent") == 0;
}

// A script may fire any event of any event set with arguments it made. The library's own handlers of a
// window's events (a tab control's of its pages' "TextChanged", a combo box's of its parts') take the
// arguments as a window's or an element's and use the window they name without a check, unlike the
// client's (HandedEventArgs.h): arguments of another class, or naming no window, would have them
// read past the arguments, through a null window or into a destroyed one (the arguments keep the
// pointer they were made with). So on a window the arguments must name a window alive. Everywhere else
// (the global event set, the managers, the System, a context) the client's handlers take arguments of
// any class and without a window, but not a destroyed one: every window arguments name (the window,
// the element, an activation's other window, a drag's item) must be alive, whichever set fires them.

// The windows the arguments at `index` name, null where a field is empty (`windows` holds three).
bool WindowsNamed(lua_State* L, int index, const void* windows[3]) {
    windows[0] = windows[1] = windows[2] = nullptr;
    tolua_Error err;
    void* args = tolua_tousertype(L, index, nullptr);
    if (!args)
        return false;
    if (tolua_isusertype(L, index, "CEGUI::WindowEventArgs", 0, &err)) {
        windows[0] = static_cast<CEGUI::WindowEventArgs*>(args)->window;
        if (tolua_isusertype(L, index, "CEGUI::ActivationEventArgs", 0, &err))
            windows[1] = static_cast<CEGUI::ActivationEventArgs*>(args)->otherWindow;
        else if (tolua_isusertype(L, index, "CEGUI::DragDropEventArgs", 0, &err))
            windows[1] = static_cast<CEGUI::DragDropEventArgs*>(args)->dragDropItem;
        return true;
    }
    if (tolua_isusertype(L, index, "CEGUI::ElementEventArgs", 0, &err)) {
        windows[0] = static_cast<CEGUI::ElementEventArgs*>(args)->element;
        return true;
    }
    return false;
}

// Whether no window the arguments at `index` name is destroyed.
bool NamesNoDestroyedWindow(lua_State* L, int index) {
    const void* windows[3];
    WindowsNamed(L, index, windows);
    for (const void* window : windows)
        if (window && IsDestroyedWindow(window))
            return false;
    return true;
}

bool NamesItsWindow(lua_State* L, int index) {
    const void* windows[3];
    return WindowsNamed(L, index, windows) && windows[0] && NamesNoDestroyedWindow(L, index);
}

// The element `fireEvent` is called on, whether the script's value of it is the element's or its
// event set's (a cast to CEGUI::EventSet), or null.
const CEGUI::Element* FiringElement(lua_State* L) {
    tolua_Error err;
    void* self = tolua_tousertype(L, 1, nullptr);
    if (!self)
        return nullptr;
    if (tolua_isusertype(L, 1, "CEGUI::Element", 0, &err))
        return static_cast<CEGUI::Element*>(self);
    if (tolua_isusertype(L, 1, "CEGUI::EventSet", 0, &err))
        return dynamic_cast<CEGUI::Element*>(static_cast<CEGUI::EventSet*>(self));
    return nullptr;
}

int FireEventEntry(lua_State* L) {
    tolua_Error err;
    if (lua_gettop(L) < 3 || !tolua_isusertype(L, 3, "CEGUI::EventArgs", 0, &err))
        return CallWrappedEntry(L);
    if (FiringElement(L) && !NamesItsWindow(L, 3))
        return scripterrors::RaiseArgument(L, 3,
                                           "a window's event is fired with arguments that name a window alive "
                                           "(CEGUI.WindowEventArgs(window))");
    if (!NamesNoDestroyedWindow(L, 3))
        return scripterrors::RaiseFormatted(L, "error in function 'fireEvent': argument #3 names a destroyed window");
    return CallWrappedEntry(L);
}

int FireEventKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "fireEvent") == 0;
}

const EntryWrapperRow kLentArgsRows[] = {
    {&SubscribeEventKind, &SubscribeEventEntry, EntryWrapping::kAround},
    {&FireEventKind, &FireEventEntry, EntryWrapping::kAround},
};

}  // namespace

const EntryWrapperRows kLentArgsEntryRows = {kLentArgsRows, std::size(kLentArgsRows)};

bool HandlerRunning() {
    return t_handlersRunning > 0 || DispatchingScriptHandlers();
}

// Reports the error at the top of the stack where the host reports its own handlers' errors, and
// pops it.
void ReportHandlerError(lua_State* L) {
    size_t size = 0;
    const char* report = lua_tolstring(L, -1, &size);
    try {
        CLuaManager::ReportScriptError(report ? std::string(report, size) : "(error object is not a string)");
    } catch (const std::exception&) {
    }
    lua_pop(L, 1);
}

CEGUI::WindowEventArgs* LentWindowEventArgs(CEGUI::ElementEventArgs& args) {
    const void* const lent = static_cast<const CEGUI::EventArgs*>(&args);
    // Arguments not lent are a script's own, whose element may be a window freed since: not read.
    if (!Loans().count(lent))
        return nullptr;
    auto window = dynamic_cast<CEGUI::Window*>(args.element);
    if (!window)
        return nullptr;
    std::unique_ptr<CEGUI::WindowEventArgs>& standIn = StandIns()[lent];
    if (!standIn) {
        standIn.reset(new CEGUI::WindowEventArgs(window));
        standIn->handled = args.handled;
    }
    return standIn.get();
}

void SubscribeLayoutHandler(CEGUI::EventSet& target, const CEGUI::String& event, const CEGUI::String& name) {
    CEGUI::System* system = CEGUI::System::getSingletonPtr();
    auto* module = system ? dynamic_cast<CEGUI::LuaScriptModule*>(system->getScriptingModule()) : nullptr;
    lua_State* L = module ? module->getLuaState() : nullptr;
    if (!L) {
        target.subscribeScriptedEvent(event, name);  // the library's own answer: no scripts to call
        return;
    }
    LayoutHandler handler{name.c_str(), std::strlen(name.c_str()), LUA_NOREF};
    if (lua_cpcall(L, &RefLayoutHandler, &handler) != 0) {
        const char* error = lua_tostring(L, -1);
        const CEGUI::String message = "Unable to subscribe the Lua event handler '" + name +
                                      "': " + CEGUI::LibraryStr(error ? error : "no memory");
        lua_pop(L, 1);
        CEGUI_THROW(CEGUI::ScriptException(message));
    }
    // Held by the client as a script's subscription is, called on the module's state.
    SubscribeScriptHandler(target, event, L, handler.ref);
}

}  // namespace gui
