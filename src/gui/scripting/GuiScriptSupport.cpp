#include "gui/scripting/GuiScriptSupport.h"

#include "foundation/ScriptValues.h"
#include "foundation/XmlDepth.h"
#include "game/LuaManager.h"
#include "game/LuaTextChunks.h"
#include "game/ScriptCollectors.h"
#include "game/ScriptValueBoxes.h"
#include "gui/looks/LookDrawingModes.h"
#include "gui/looks/WindowLooks.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/scripting/GuiListItems.h"
#include "gui/scripting/GuiResourceUse.h"
#include "gui/scripting/NativeCatches.h"
#include "gui/system/GuiLogger.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationManager.h>
#include <CEGUI/BasicImage.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/ListboxItem.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>
#include <dlfcn.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gui {

namespace {

// A value of one of the library's classes whose object is gone: a box holding null.
bool IsEmptiedObject(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) || !lua_getmetatable(L, index))
        return false;
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    const bool classValue = lua_istable(L, -1);
    lua_pop(L, 2);
    return classValue && *static_cast<void**>(lua_touserdata(L, index)) == nullptr;
}

// ---- Destroyed windows ----------------------------------------------------------------------------
// Addresses of windows destroyed and not since taken by a new window (as a window and as the element
// it is): an entry that makes a value afresh from a pointer it keeps (WindowEventArgs.window after
// the window went) must not hand out a live value of freed memory.
std::mutex g_destroyedLock;
std::unordered_set<const void*> g_destroyedWindows;

bool IsDestroyedWindow(const void* address) {
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    return g_destroyedWindows.count(address) != 0;
}

// Whether the value at `index` is an object of CEGUI::Element or a class derived from it (windows).
bool IsElementValue(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);  // mt name
    const char* name = lua_tostring(L, -1);
    bool element = name && (std::strcmp(name, "CEGUI::Element") == 0 || std::strcmp(name, "const CEGUI::Element") == 0);
    lua_pop(L, 1);
    if (!element) {
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -2);  // mt super super[mt]
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "CEGUI::Element");
                lua_getfield(L, -2, "const CEGUI::Element");
                element = lua_toboolean(L, -1) || lua_toboolean(L, -2);
                lua_pop(L, 2);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return element;
}

// The results at the top of the stack that are values of destroyed windows go dead.
void EmptyDestroyedWindowResults(lua_State* L, int results) {
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) < sizeof(void*))
            continue;
        const void* object = *static_cast<void**>(lua_touserdata(L, i));
        if (object && IsDestroyedWindow(object) && IsElementValue(L, i)) {
            EmptyScriptValues(L, object, 0);
            *static_cast<void**>(lua_touserdata(L, i)) = nullptr;
        }
    }
}

// ---- nil arguments of the library's entries -----------------------------------------------------------
// The library's entries pass a nil argument for a string on as a null pointer, which CEGUI::String
// cannot take, and a nil object taken by reference on as a null reference (the process would end).
// What an entry takes at a position is learnt from its own argument check: called with a value that
// no check accepts there (a coroutine) and more such values after the last argument (so that no
// variant of the entry runs), it fails naming the type its first variant expects at that position.
// nil stays only where that takes a flag, an untyped pointer or any value; anywhere else it is a script
// error (nil for an object pointer cannot be told from nil for a reference, and a later variant of
// the entry may take a string where the first one takes something else).

constexpr int kProbePadding = 8;

struct ProbeResult {
    int position = 0;  // the position the first variant's check failed at; 0 when unknown
    char expected[200] = {0};
};

// Calls `body` on the arguments 1..arguments with position `position` replaced by a coroutine, and
// kProbePadding coroutines after them.
ProbeResult ProbeEntry(lua_State* L, lua_CFunction body, int arguments, int position) {
    ProbeResult result;
    if (!lua_checkstack(L, arguments + kProbePadding + 4))
        return result;
    lua_newthread(L);
    const int blocker = lua_gettop(L);
    lua_pushcfunction(L, body);
    for (int i = 1; i <= arguments; ++i) {
        if (i == position)
            lua_pushvalue(L, blocker);
        else
            lua_pushvalue(L, i);
    }
    for (int i = 0; i < kProbePadding; ++i)
        lua_pushvalue(L, blocker);
    if (lua_pcall(L, arguments + kProbePadding, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        const char* at = message ? std::strstr(message, "argument #") : nullptr;
        int failed = 0;
        if (at && std::sscanf(at, "argument #%d is '%*[^']'; '%199[^']' expected", &failed, result.expected) == 2)
            result.position = failed;
    }
    lua_settop(L, blocker - 1);
    return result;
}

// The checks that take nil themselves.
bool TakesNil(const char* type) {
    return std::strcmp(type, "boolean") == 0 || std::strcmp(type, "userdata") == 0 || std::strcmp(type, "value") == 0;
}

// Checks the nil arguments of a call of the library's entry `body`; false with the script error's
// text in `message` when one is refused.
bool NilArgumentsAllowed(lua_State* L, lua_CFunction body, const char* entry, char* message, size_t size) {
    const int arguments = lua_gettop(L);
    for (int i = 1; i <= arguments; ++i) {
        if (!lua_isnil(L, i))
            continue;
        const ProbeResult probe = ProbeEntry(L, body, arguments, i);
        if (probe.position > i)
            continue;  // the first variant takes any value there
        if (probe.position != i) {
            // The first variant does not fit the other arguments: what the others take is unknown.
            std::snprintf(message, size,
                          "error in function '%s': argument #%d is nil where the entry may take a string", entry, i);
            return false;
        }
        if (std::strcmp(probe.expected, "string") == 0 || std::strcmp(probe.expected, "cppstring") == 0) {
            std::snprintf(message, size, "error in function '%s': argument #%d is nil; a string is expected", entry, i);
            return false;
        }
        if (!TakesNil(probe.expected)) {
            std::snprintf(message, size, "error in function '%s'.\n     argument #%d is 'nil'; '%s' expected.\n", entry,
                          i, probe.expected);
            return false;
        }
    }
    return true;
}

// A field accessor's object (its first argument, when there is one: through the class table a static
// field's accessor gets none) must be a value of its class or of a class derived from it; the
// library's accessors take any userdata and would read or write it as the class. Upvalue 4 of the
// guard: "const " and the class's name. False with the script error's text in `message` otherwise.
bool FieldSelfAllowed(lua_State* L, const char* entry, char* message, size_t size) {
    const char* constType = lua_tostring(L, lua_upvalueindex(4));
    if (!constType || lua_isnoneornil(L, 1))
        return true;
    // The value's own class first: cheaper than the library's check, which looks bases up.
    if (lua_getmetatable(L, 1)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        const bool same = name && (std::strcmp(name, constType + 6) == 0 || std::strcmp(name, constType) == 0);
        lua_pop(L, 1);
        if (same)
            return true;
    }
    tolua_Error err;
    if (tolua_isusertype(L, 1, constType, 0, &err))
        return true;
    std::snprintf(message, size, "invalid 'self' in accessing variable '%s': '%s' expected, got '%s'", entry,
                  constType + 6, tolua_typename(L, 1));
    lua_pop(L, 1);  // tolua_typename's string
    return false;
}

// Some of the module's entries catch what the library throws and return no result, as if the call
// had done its work (root:getChild("missing") gives nil, destroyAnimation of an unknown animation does
// nothing): the script learns nothing, even inside pcall. Others catch it and raise a Lua error of
// their own that names neither the file nor the reason ("Exception of type 'CEGUI::Exception' was
// thrown by function 'loadLayoutFromFile'"). Which entries catch is a table (NativeCatches.h, checked
// against the installed module by a test). The library logs each exception as it makes it
// (CGuiLogger): a catching entry that returns nothing or fails after an exception was made during
// the call raises that exception's text. Exceptions made during a guarded entry that the call runs
// (an event's handler) are that entry's: each guarded entry that ends notes how many there were then.
thread_local unsigned long t_exceptionsAccountedFor = 0;

bool CaughtAnException(unsigned long madeBefore) {
    const unsigned long made = CEGUI::CGuiLogger::ExceptionsMade();
    return made > std::max(madeBefore, t_exceptionsAccountedFor);
}

// Whether an error message starts with the place it was raised at ("file:12: ").
bool StartsWithAPlace(const char* message) {
    const char* colon = std::strchr(message, ':');
    if (!colon || std::memchr(message, '\n', static_cast<size_t>(colon - message)))
        return false;
    const char* digits = colon + 1;
    const char* after = digits;
    while (*after >= '0' && *after <= '9')
        ++after;
    return after > digits && after[0] == ':' && after[1] == ' ';
}

// Pushes "error in function 'entry': " and the text of the last exception the library made.
void PushCaughtException(lua_State* L, const char* entry) {
    const std::string text = CEGUI::CGuiLogger::LastExceptionText();
    lua_pushfstring(L, "error in function '%s': %s", entry, text.c_str());
}

// The library's entry itself, run protected by GuardedEntry. Upvalue 1: the entry; upvalue 2: its
// name. A native exception's message is recorded inside the handler and raised after the handler has
// ended, so that the Lua error (a longjmp) never leaves a live exception or object behind.
int LibraryEntryBody(lua_State* L) {
    const lua_CFunction body = lua_tocfunction(L, lua_upvalueindex(1));
    const char* failure = nullptr;
    try {
        return body(L);
    } catch (...) {
        failure = ScriptValues::DescribeNativeException(lua_tostring(L, lua_upvalueindex(2)));
    }
    lua_pushstring(L, failure);
    return lua_error(L);
}

// The one boundary every GUI entry passes. Upvalue 1: the entry; upvalue 2: its name; upvalue 3:
// true for the library's own entries (those of the client's packages take nil as they document);
// upvalue 4, for field accessors: the class (see FieldSelfAllowed); upvalue 5: true for an entry
// that catches exceptions itself (NativeCatches.h). The arguments are checked first; then the entry
// runs in protected mode (LibraryEntryBody), and a failure is raised as "place: error in function
// 'entry': reason", the reason being the library's own message (which names the file and why) where
// the library made an exception during the call.
int GuardedEntry(lua_State* L) {
    const lua_CFunction body = lua_tocfunction(L, lua_upvalueindex(1));
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    char message[400];
    if (!FieldSelfAllowed(L, entry, message, sizeof message))
        return luaL_error(L, "%s", message);
    // The library passes an emptied value (its object was destroyed) on as a null pointer, as self
    // or as an argument: refused here.
    for (int i = 1, top = lua_gettop(L); i <= top; ++i)
        if (IsEmptiedObject(L, i))
            return luaL_error(L, "error in function '%s': argument #%d is a destroyed object", entry, i);
    if (lua_toboolean(L, lua_upvalueindex(3)) && !NilArgumentsAllowed(L, body, entry, message, sizeof message))
        return luaL_error(L, "%s", message);
    // The library makes the values of the objects it returns itself: objects freed meanwhile must
    // have their values emptied first (foundation/ScriptValues.h).
    ScriptValues::NewValue(L, nullptr);
    const bool catches = lua_toboolean(L, lua_upvalueindex(5));
    const unsigned long exceptionsBefore = CEGUI::CGuiLogger::ExceptionsMade();
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, &LibraryEntryBody, 2);
    lua_insert(L, 1);
    const bool failed = lua_pcall(L, arguments, LUA_MULTRET, 0) != 0;
    const int results = lua_gettop(L);
    const bool caught = catches && (failed || results == 0) && CaughtAnException(exceptionsBefore);
    t_exceptionsAccountedFor = CEGUI::CGuiLogger::ExceptionsMade();
    if (!failed && !caught) {
        EmptyDestroyedWindowResults(L, results);
        return results;
    }
    if (caught) {
        lua_settop(L, 0);
        PushCaughtException(L, entry);
    } else if (lua_type(L, -1) != LUA_TSTRING || StartsWithAPlace(lua_tostring(L, -1))) {
        return lua_error(L);  // a handler's error, as the handler raised it
    }
    CLuaManager::PushScriptPlace(L);
    lua_insert(L, -2);
    lua_concat(L, 2);
    return lua_error(L);
}

// The wrappers below end by calling the entry they wrap (upvalue 1) with the call's arguments and
// returning its results.
int CallWrappedEntry(lua_State* L) {
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

// The same in protected mode: true when the entry failed (its error at the top of the stack), so
// that the wrapper can let go of what it holds before it raises the error.
bool CallWrappedEntryProtected(lua_State* L) {
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    return lua_pcall(L, arguments, LUA_MULTRET, 0) != 0;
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

// Whether the event a handler runs for was fired by a library entry that a script called: the
// handler's error then goes back to that script as the entry's failure (a Lua error the script may
// catch). Otherwise the library runs the handler for the player's input, the time pulse or the
// drawing, where no script can take the error.
bool FiredByAScriptsCall(lua_State* L) {
    lua_Debug caller;
    if (!lua_getstack(L, 1, &caller))
        return false;
    lua_getinfo(L, "f", &caller);
    const bool guarded = lua_tocfunction(L, -1) == &LibraryEntryBody;
    lua_pop(L, 1);
    return guarded;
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

// A handler subscribed from a script, as the library calls it: (self,) event arguments. Upvalue 1:
// the script's function, or its name until it is first resolved (as the library resolves names);
// upvalue 2: the name, or nil for a function given as such. An error of a handler the library runs
// on its own (input, time pulse, drawing) is reported as the host reports its handlers' errors, and
// the handler counts as having returned nothing, so the library finishes its work on the event (a
// click's button lets go of the input); one fired by a script's call is that call's error.
int LentArgsHandler(lua_State* L) {
    const int arguments = lua_gettop(L);
    const void* args =
        arguments > 0 && lua_type(L, arguments) == LUA_TUSERDATA && lua_objlen(L, arguments) >= sizeof(void*)
            ? *static_cast<void**>(lua_touserdata(L, arguments))
            : nullptr;
    const bool raise = FiredByAScriptsCall(L);
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING) {
        if (!PushNamedHandler(L, lua_tostring(L, lua_upvalueindex(1)))) {
            if (raise)
                return lua_error(L);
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
    const int status = raise ? lua_pcall(L, arguments, LUA_MULTRET, 0)
                             : CLuaManager::PCallWithReport(L, arguments, LUA_MULTRET, lua_tostring(L, 1));
    EndEventArgsLoan(L, args);
    if (status == 0)
        return lua_gettop(L) - (raise ? 0 : 1);
    if (raise) {
        // The library reads the error as a string: any other value (error({}), error(nil)) becomes
        // one that names its type, as a script's own report names it.
        if (!lua_isstring(L, -1)) {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
            lua_replace(L, -2);
        }
        return lua_error(L);
    }
    ReportHandlerError(L);
    return 0;
}

// ---- Handlers given to the library by name -------------------------------------------------------------
// The library looks a handler's name up when the event first fires (a global, or a field of a table at
// each dot, read through the tables' index events) and calls what it finds with the event's arguments
// as an ordinary value. A name a layout gives it is rewritten (LentHandlerName) to a field of a hidden
// global table whose index event hands out a LentArgsHandler of the original name: those handlers are
// lent their arguments as the ones subscribeEvent takes are.
const char kLentHandlers[] = "\x01lent event handlers";
constexpr char kDotStandIn = '\x01';  // the name's own dots, which would split the field

int LentHandlerIndex(lua_State* L) {
    size_t size = 0;
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    if (!key)
        return 0;
    std::string name(key, size);
    for (char& c : name)
        if (c == kDotStandIn)
            c = '.';
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &LentArgsHandler, 2);
    return 1;
}

void InstallLentHandlers(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &LentHandlerIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, kLentHandlers);
}

// ---- List items ------------------------------------------------------------------------------------
// The entries of the library's lists (list box, combo box, multi-column list, tree) and of its tree
// items that take items in or let them go (GuiListItems.h). An item naming an owner is in a list
// already and is refused; so is a tree item's own addItem or removeItem while it is in no tree (the
// library takes its owner for the tree). After the call, the items that left the list are dead when
// the library deleted them and name no owner otherwise.
enum ListItemCall { kItemsIn = 1, kItemsOut = 2 };

int ListItemCallKind(const char* name) {
    for (const char* in : {"addItem", "insertItem", "addRow", "insertRow"})
        if (std::strcmp(name, in) == 0)
            return kItemsIn;
    for (const char* out : {"removeItem", "resetList", "removeRow", "removeColumn", "removeColumnWithID"})
        if (std::strcmp(name, out) == 0)
            return kItemsOut;
    return std::strcmp(name, "setItem") == 0 ? kItemsIn | kItemsOut : 0;
}

// The object of the library's class `type` at `index`, or null.
template <typename T>
T* LibraryObjectAt(lua_State* L, int index, const char* type) {
    tolua_Error err;
    if (lua_type(L, index) != LUA_TUSERDATA || !tolua_isusertype(L, index, type, 0, &err))
        return nullptr;
    return static_cast<T*>(tolua_tousertype(L, index, nullptr));
}

bool HasChild(CEGUI::TreeItem* parent, const CEGUI::TreeItem* child) {
    const CEGUI::TreeItem::LBItemList& below = parent->getItemList();
    return std::find(below.begin(), below.end(), child) != below.end();
}

// Upvalue 1: the guarded entry; 2: its kind (ListItemCall); 3: its name.
int ListItemEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    const char* entry = lua_tostring(L, lua_upvalueindex(3));
    CEGUI::Window* list = LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window");
    CEGUI::TreeItem* parent = list ? nullptr : LibraryObjectAt<CEGUI::TreeItem>(L, 1, "const CEGUI::TreeItem");
    if (!list && !parent)
        return CallWrappedEntry(L);
    if (parent && !dynamic_cast<const CEGUI::Tree*>(OwnerOf(parent)))
        return luaL_error(L, "error in function '%s': the tree item is in no tree (add it to a tree first)", entry);
    // The item an entry takes in: its first item argument.
    CEGUI::ListboxItem* listItem = nullptr;
    CEGUI::TreeItem* treeItem = nullptr;
    for (int i = 2, top = lua_gettop(L); (kind & kItemsIn) && i <= top && !listItem && !treeItem; ++i) {
        listItem = LibraryObjectAt<CEGUI::ListboxItem>(L, i, "const CEGUI::ListboxItem");
        treeItem = listItem ? nullptr : LibraryObjectAt<CEGUI::TreeItem>(L, i, "const CEGUI::TreeItem");
        if ((listItem && OwnerOf(listItem)) || (treeItem && OwnerOf(treeItem)))
            return luaL_error(
                L,
                "error in function '%s': argument #%d is an item of a list already (an item is in one list at a time)",
                entry, i);
    }
    bool failed = false;
    {
        const std::vector<HeldListItem> before =
            (kind & kItemsOut) ? (list ? ItemsHeldBy(list) : ItemsBelow(parent)) : std::vector<HeldListItem>();
        failed = CallWrappedEntryProtected(L);
        if (!before.empty())
            ItemsLeft(before, list ? ItemsHeldBy(list) : ItemsBelow(parent));
        // A tree item brings the items below it into the tree; an item the call did not take (it
        // failed) stays the script's.
        const CEGUI::Window* tree = list ? list : OwnerOf(parent);
        if (treeItem && OwnerOf(treeItem) == tree)
            SetOwnerBelow(treeItem, tree);
        if (failed && listItem && OwnerOf(listItem) && !ListHolds(list, listItem))
            listItem->setOwnerWindow(nullptr);
        if (failed && treeItem && OwnerOf(treeItem) && !(list ? ListHolds(list, treeItem) : HasChild(parent, treeItem)))
            treeItem->setOwnerWindow(nullptr);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// A list sets its items' owner as it takes them: a script setting one would let an item into two
// lists, or give a tree item a window for its tree.
int OwnerSettingEntry(lua_State* L) {
    return luaL_error(L, "error in function 'setOwnerWindow': a list sets the owner of its items as it takes them");
}

// A basic image's texture has no getter.
struct ShownTextureAccess : CEGUI::BasicImage {
    using CEGUI::BasicImage::d_texture;
};

// An image showing `texture` whose name does not start with `exceptPrefix` ("": any), or null.
const CEGUI::Image* ImageShowing(const void* texture, const CEGUI::String& exceptPrefix = CEGUI::String()) {
    CEGUI::ImageManager* images = CEGUI::ImageManager::getSingletonPtr();
    if (!images || !texture)
        return nullptr;
    for (CEGUI::ImageManager::ImageIterator i = images->getIterator(); !i.isAtEnd(); ++i) {
        const auto* basic = dynamic_cast<const CEGUI::BasicImage*>(i.getCurrentValue().first);
        if (basic && basic->*(&ShownTextureAccess::d_texture) == texture &&
            (exceptPrefix.empty() || i.getCurrentKey().compare(0, exceptPrefix.size(), exceptPrefix) != 0))
            return basic;
    }
    return nullptr;
}

// ---- Fonts, images and schemes --------------------------------------------------------------------------
// Windows, looks and list items hold plain pointers to fonts and images (GuiResourceUse.h): the
// managers' destroy entries are refused for a font or image in use, and a font replaced by a create
// entry (XREA_REPLACE) is replaced in what held it. A scheme's unloading takes its window types,
// window renderers, looks, fonts and images away at once: refused while windows exist. The values of
// what goes go dead as it is freed (InstallResourceWatch).
enum ResourceClass { kNoResources, kFonts, kImages, kSchemes };

ResourceClass ResourceClassOf(const std::string& className) {
    if (className == "CEGUI::FontManager")
        return kFonts;
    if (className == "CEGUI::ImageManager")
        return kImages;
    return className == "CEGUI::SchemeManager" || className == "CEGUI::Scheme" ? kSchemes : kNoResources;
}

bool FreesResources(ResourceClass kind, const char* name) {
    if (kind == kNoResources)
        return false;
    return std::strncmp(name, "destroy", 7) == 0 || std::strcmp(name, "unloadResources") == 0 ||
           (kind != kImages && std::strncmp(name, "create", 6) == 0);
}

CEGUI::String LuaGuiString(lua_State* L, int index) {
    return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(lua_tostring(L, index)));
}

// The fonts a destroy entry of the font manager would destroy: destroy(name), destroy(font),
// destroyAll().
std::vector<const CEGUI::Font*> FontsToDestroy(lua_State* L) {
    std::vector<const CEGUI::Font*> fonts;
    CEGUI::FontManager& manager = CEGUI::FontManager::getSingleton();
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (manager.isDefined(LuaGuiString(L, 2)))
            fonts.push_back(&manager.get(LuaGuiString(L, 2)));
    } else if (const auto* font = LibraryObjectAt<const CEGUI::Font>(L, 2, "const CEGUI::Font")) {
        fonts.push_back(font);
    } else if (lua_gettop(L) < 2) {
        for (const auto& named : CurrentFonts())
            fonts.push_back(named.first);
    }
    return fonts;
}

// The images of destroy(name), destroy(image), destroyAll() and destroyImageCollection(prefix, ...).
std::vector<const CEGUI::Image*> ImagesToDestroy(lua_State* L, const char* entry) {
    std::vector<const CEGUI::Image*> images;
    CEGUI::ImageManager& manager = CEGUI::ImageManager::getSingleton();
    const bool collection = std::strcmp(entry, "destroyImageCollection") == 0;
    if (lua_type(L, 2) == LUA_TSTRING && !collection) {
        if (manager.isDefined(LuaGuiString(L, 2)))
            images.push_back(&manager.get(LuaGuiString(L, 2)));
        return images;
    }
    if (const auto* image = LibraryObjectAt<const CEGUI::Image>(L, 2, "const CEGUI::Image")) {
        images.push_back(image);
        return images;
    }
    if (collection && lua_type(L, 2) != LUA_TSTRING)
        return images;
    const CEGUI::String prefix = collection ? LuaGuiString(L, 2) + "/" : CEGUI::String();
    for (CEGUI::ImageManager::ImageIterator i = manager.getIterator(); !i.isAtEnd(); ++i)
        if (i.getCurrentKey().compare(0, prefix.size(), prefix) == 0)
            images.push_back(i.getCurrentValue().first);
    return images;
}

bool AnyWindow() {
    CEGUI::WindowManager* windows = CEGUI::WindowManager::getSingletonPtr();
    return windows && !windows->getIterator().isAtEnd();
}

// Whether a number argument asks for XREA_REPLACE (the create entries' last argument).
bool ReplacesExisting(lua_State* L) {
    for (int i = 2, top = lua_gettop(L); i <= top; ++i)
        if (lua_type(L, i) == LUA_TNUMBER && lua_tointeger(L, i) == CEGUI::XREA_REPLACE)
            return true;
    return false;
}

// Upvalue 1: the guarded entry; 2: its name; 3: its class (ResourceClass).
int ResourceFreeingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const auto kind = static_cast<ResourceClass>(lua_tointeger(L, lua_upvalueindex(3)));
    const bool creates = std::strncmp(entry, "create", 6) == 0;
    char message[600] = {0};
    if (kind == kSchemes) {
        if ((!creates || ReplacesExisting(L)) && AnyWindow())
            std::snprintf(message, sizeof message,
                          "error in function '%s': a scheme is not unloaded while windows exist (they may use its "
                          "window types, looks, fonts and images)",
                          entry);
    } else if (kind == kFonts && !creates) {
        const std::vector<const CEGUI::Font*> fonts = FontsToDestroy(L);
        // Looking over every window and look is done only when something is to be destroyed.
        const std::optional<GuiResourceUse> use = fonts.empty() ? std::nullopt : std::make_optional<GuiResourceUse>();
        for (const CEGUI::Font* font : fonts) {
            const std::string user = use->FontUser(*font);
            if (!user.empty()) {
                std::snprintf(message, sizeof message, "error in function '%s': the font '%s' is in use (%s)", entry,
                              font->getName().c_str(), user.c_str());
                break;
            }
        }
    } else if (kind == kImages) {
        // destroyImageCollection(prefix, deleteTexture = true) also destroys the texture named prefix,
        // which images outside the collection may show.
        CEGUI::Renderer* renderer = CEGUI::System::getSingleton().getRenderer();
        if (std::strcmp(entry, "destroyImageCollection") == 0 && lua_type(L, 2) == LUA_TSTRING &&
            (lua_isnoneornil(L, 3) || lua_toboolean(L, 3)) && renderer->isTextureDefined(LuaGuiString(L, 2))) {
            if (const CEGUI::Image* other =
                    ImageShowing(&renderer->getTexture(LuaGuiString(L, 2)), LuaGuiString(L, 2) + "/"))
                std::snprintf(message, sizeof message,
                              "error in function '%s': the image '%s', outside the collection, shows its texture",
                              entry, other->getName().c_str());
        }
        const std::vector<const CEGUI::Image*> images =
            message[0] ? std::vector<const CEGUI::Image*>() : ImagesToDestroy(L, entry);
        const std::optional<GuiResourceUse> use = images.empty() ? std::nullopt : std::make_optional<GuiResourceUse>();
        for (const CEGUI::Image* image : images) {
            const std::string user = use->ImageUser(*image);
            if (!user.empty()) {
                std::snprintf(message, sizeof message, "error in function '%s': the image '%s' is in use (%s)", entry,
                              image->getName().c_str(), user.c_str());
                break;
            }
        }
    }
    if (message[0])
        return luaL_error(L, "%s", message);
    if (kind != kFonts || !creates)
        return CallWrappedEntry(L);
    // A font replaced under its name: what held the old one takes the new one.
    bool failed = false;
    {
        const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> before = CurrentFonts();
        failed = CallWrappedEntryProtected(L);
        const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> after = CurrentFonts();
        std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> freed;
        for (const auto& font : before)
            if (std::none_of(after.begin(), after.end(), [&](const auto& f) { return f.first == font.first; }))
                freed.push_back(font);
        ReplaceFreedFonts(freed);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// ---- Animations ----------------------------------------------------------------------------------------
// The animation manager's, animations' and affectors' destroy entries free the animation, its
// affectors and their key frames, and the instances of it: the values of all that went go dead.
bool IsAnimationClass(const std::string& className) {
    return className == "CEGUI::AnimationManager" || className == "CEGUI::Animation" || className == "CEGUI::Affector";
}

// Every animation, affector, key frame and animation instance there is, sorted.
std::vector<const void*> AnimationObjects() {
    std::vector<const void*> objects;
    CEGUI::AnimationManager* manager = CEGUI::AnimationManager::getSingletonPtr();
    if (!manager)
        return objects;
    for (size_t a = 0; a < manager->getNumAnimations(); ++a) {
        const CEGUI::Animation* animation = manager->getAnimationAtIdx(a);
        objects.push_back(animation);
        for (size_t f = 0; f < animation->getNumAffectors(); ++f) {
            const CEGUI::Affector* affector = animation->getAffectorAtIdx(f);
            objects.push_back(affector);
            for (size_t k = 0; k < affector->getNumKeyFrames(); ++k)
                objects.push_back(affector->getKeyFrameAtIdx(k));
        }
    }
    for (size_t i = 0; i < manager->getNumAnimationInstances(); ++i)
        objects.push_back(manager->getAnimationInstanceAtIdx(i));
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Upvalue 1: the guarded entry.
int AnimationDestroyingEntry(lua_State* L) {
    bool failed = false;
    {
        const std::vector<const void*> before = AnimationObjects();
        failed = CallWrappedEntryProtected(L);
        const std::vector<const void*> after = AnimationObjects();
        std::vector<const void*> gone;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        for (const void* object : gone)
            ScriptValues::Gone(object);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// ---- The renderer's textures, geometry buffers and texture targets ---------------------------------------
// The GUI draws with the renderer's textures (imagesets', fonts' glyph pages, windows' surfaces),
// geometry buffers (every window's) and texture targets (rendering windows, mesh windows): a script
// destroys only what a script made through the renderer's create entries, and no texture an image
// shows; the destroyAll entries and the destruction of the GUI's own renderer are refused. A value of
// what a script destroyed is dead.
enum RendererCall { kNotRenderer, kRendererMakes, kRendererFrees, kRendererFreesAll, kRendererGoes };

RendererCall RendererCallKind(const std::string& className, const char* name) {
    if (className != "CEGUI::Renderer" && className != "CEGUI::Direct3D9Renderer")
        return kNotRenderer;
    for (const char* made : {"createTexture", "createGeometryBuffer", "createTextureTarget"})
        if (std::strcmp(name, made) == 0)
            return kRendererMakes;
    for (const char* freed : {"destroyTexture", "destroyGeometryBuffer", "destroyTextureTarget"})
        if (std::strcmp(name, freed) == 0)
            return kRendererFrees;
    if (std::strncmp(name, "destroyAll", 10) == 0)
        return kRendererFreesAll;
    return std::strcmp(name, "destroy") == 0 ? kRendererGoes : kNotRenderer;
}

std::unordered_set<const void*>& ScriptMadeRendererObjects() {
    static std::unordered_set<const void*> made;
    return made;
}

// The object a renderer entry is given: the first value of a library class after the renderer
// itself (`self`), or the texture a name names.
const void* RendererArgument(lua_State* L, CEGUI::Renderer* renderer) {
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) == LUA_TSTRING && renderer && renderer->isTextureDefined(LuaGuiString(L, i)))
            return &renderer->getTexture(LuaGuiString(L, i));
        if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= sizeof(void*)) {
            const void* object = *static_cast<void**>(lua_touserdata(L, i));
            if (object && object != renderer)
                return object;
        }
    }
    return nullptr;
}

// Upvalue 1: the guarded entry; 2: its name; 3: its kind (RendererCall).
int RendererEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const auto kind = static_cast<RendererCall>(lua_tointeger(L, lua_upvalueindex(3)));
    CEGUI::Renderer* running = CEGUI::System::getSingletonPtr() ? CEGUI::System::getSingleton().getRenderer() : nullptr;
    CEGUI::Renderer* self = LibraryObjectAt<CEGUI::Renderer>(L, 1, "const CEGUI::Renderer");
    const void* object = RendererArgument(L, self ? self : running);
    if (kind == kRendererFreesAll && self == running)
        return luaL_error(L, "error in function '%s': the GUI draws with them", entry);
    for (int i = 1, top = lua_gettop(L); kind == kRendererGoes && running && i <= top; ++i)
        if (LibraryObjectAt<CEGUI::Renderer>(L, i, "const CEGUI::Renderer") == running)
            return luaL_error(L, "error in function '%s': the GUI draws with this renderer", entry);
    if (kind == kRendererFrees && object && self == running) {
        if (!ScriptMadeRendererObjects().count(object))
            return luaL_error(L, "error in function '%s': the GUI's own (a script destroys only what it made)", entry);
        if (ImageShowing(object))
            return luaL_error(L, "error in function '%s': an image shows the texture (destroy the image first)", entry);
    }
    const int results = CallWrappedEntry(L);
    if (kind == kRendererMakes && results > 0 && lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*))
        ScriptMadeRendererObjects().insert(*static_cast<void**>(lua_touserdata(L, -1)));
    if (kind == kRendererFrees && object) {
        ScriptMadeRendererObjects().erase(object);
        ScriptValues::Gone(object);
    }
    return results;
}

// ---- Looks ---------------------------------------------------------------------------------------------
// WidgetLookManager:addWidgetLook(look) replaces a look of the same name: the windows using it take
// the new one (gui/looks/WindowLooks.h). Upvalue 1: the guarded entry.
int LookAddingEntry(lua_State* L) {
    bool failed = false;
    {
        const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 2, "const CEGUI::WidgetLookFeel");
        std::vector<WindowOffItsLook> off = look ? TakeLookOff(look->getName()) : std::vector<WindowOffItsLook>();
        failed = CallWrappedEntryProtected(L);
        PutLooksBack(off);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// writeWidgetLookToStream(name, stream) and writeWidgetLookSeriesToStream(prefix, stream): the looks as
// the library writes them, with the drawing modes they were read with (gui/looks/LookDrawingModes.h).
// Upvalue 1: the guarded entry.
int LookWritingEntry(lua_State* L) {
    std::ostream* out = LibraryObjectAt<std::ostream>(L, 3, "CEGUI::OutStream");
    if (!out)
        return CallWrappedEntry(L);
    bool failed = false;
    {
        std::ostringstream written;
        tolua_pushusertype(L, &written, "CEGUI::OutStream");
        lua_replace(L, 3);
        failed = CallWrappedEntryProtected(L);
        if (!failed)
            *out << CEGUI::WithLookDrawingModes(written.str());
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

// Window:setLookNFeel(name) with a look that does not exist: the library would take the old look off,
// note the new name and then fail, leaving a window that can neither be drawn nor destroyed. Refused
// before the call. Upvalue 1: the guarded entry.
int LookSettingEntry(lua_State* L) {
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (name && *name &&
        !CEGUI::WidgetLookManager::getSingleton().isWidgetLookAvailable(
            CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name))))
        return luaL_error(L,
                          "error in function 'setLookNFeel': WidgetLook '%s' does not exist (the window keeps its "
                          "look)",
                          name);
    return CallWrappedEntry(L);
}

// eraseWidgetLook(name) and eraseAllWidgetLooks() free looks that windows may hold the definitions
// of: refused while a window uses one. Upvalue 1: the guarded entry; 2: its name.
int LookErasingEntry(lua_State* L) {
    // eraseWidgetLook("") erases nothing; the name is checked by the entry itself.
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (name && !*name)
        return CallWrappedEntry(L);
    const CEGUI::Window* user =
        WindowUsingLook(name ? CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name)) : CEGUI::String());
    if (user)
        return luaL_error(L, "error in function '%s': the look '%s' is in use (window '%s')",
                          lua_tostring(L, lua_upvalueindex(2)), user->getLookNFeel().c_str(),
                          user->getNamePath().c_str());
    return CallWrappedEntry(L);
}

// There is one of each manager: a second one made by a script would take the first one's place (the
// library asserts there is none), and collecting it would leave the library none.
int SingletonMakingEntry(lua_State* L) {
    return luaL_error(L, "error in function 'new': the class has a single object (getSingleton gives it)");
}

// subscribeEvent(self, name, handler, ...) of the library's event sets: the handler (a function or
// a function's name) is subscribed wrapped, so that the arguments it gets are lent. Upvalue 1: the
// guarded entry.
int SubscribeEventEntry(lua_State* L) {
    if (lua_gettop(L) >= 3 && (lua_isfunction(L, 3) || lua_type(L, 3) == LUA_TSTRING)) {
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

// ---- Changes held while the GUI draws -------------------------------------------------------------------
// The library draws a window, then its children, walking their list as it goes; the windows drawn so
// far have their geometry queued. A handler run during the drawing (RenderingStarted) that destroys,
// detaches or attaches a window would change a list being walked or free what is queued: those
// entries wait, in the order they were called, until the drawing is done (RunChangesHeldWhileDrawing).
constexpr char kHeldChangesKey[] = "client_gui_held_changes";

bool HeldWhileDrawing(const char* name) {
    for (const char* held :
         {"destroyWindow", "destroyAllWindows", "addChild", "removeChild", "destroyChild", "addTab", "removeTab"})
        if (std::strcmp(name, held) == 0)
            return true;
    return false;
}

bool GuiIsDrawing() {
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    const auto* renderer = system ? dynamic_cast<const CEGUI::Direct3D9Renderer*>(system->getRenderer()) : nullptr;
    return renderer && renderer->isRendering();
}

// Upvalue 1: the entry. While the GUI draws, the call (the entry, where the script made it and its
// arguments) joins the list of held changes and returns nothing.
int HeldWhileDrawingEntry(lua_State* L) {
    if (!GuiIsDrawing())
        return CallWrappedEntry(L);
    const int arguments = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kHeldChangesKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kHeldChangesKey);
    }
    lua_createtable(L, arguments + 2, 1);  // held change
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_rawseti(L, -2, 1);
    CLuaManager::PushScriptPlace(L);
    lua_rawseti(L, -2, 2);
    for (int i = 1; i <= arguments; ++i) {
        lua_pushvalue(L, i);
        lua_rawseti(L, -2, i + 2);
    }
    lua_pushinteger(L, arguments);
    lua_setfield(L, -2, "n");
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
    return 0;
}

// Whether the C function lives in CEGUI's Lua module (not in the client's packages).
bool IsLibraryFunction(lua_CFunction function) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "CEGUILuaScriptModule") != nullptr;
}

// The name a class table is registered by ("CEGUI::Window"); "" for other tables.
std::string ClassName(lua_State* L, int table) {
    lua_pushvalue(L, table);
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return name;
}

// Wraps the C functions of the table at the top of the stack and of every table it reaches (fields
// and metatables); `visited` (a stack index) holds the tables already done. `accessorsOf`: for a
// class's .get or .set table, "const " and the class's name (the accessors' objects are checked).
void GuardTable(lua_State* L, int visited, const std::string& accessorsOf = std::string()) {
    const int table = lua_gettop(L);
    lua_pushvalue(L, table);
    lua_rawget(L, visited);
    const bool seen = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (seen)
        return;
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, visited);

    const std::string className = ClassName(L, table);
    const ResourceClass resources = ResourceClassOf(className);
    lua_pushliteral(L, "getSingleton");
    lua_rawget(L, table);
    const bool singleton = !className.empty() && lua_iscfunction(L, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        const bool named = lua_type(L, -2) == LUA_TSTRING;
        const char* name = named ? lua_tostring(L, -2) : "";
        if (lua_istable(L, -1)) {
            const bool accessors = std::strcmp(name, ".get") == 0 || std::strcmp(name, ".set") == 0;
            if (!accessors || className.empty())
                GuardTable(L, visited);
            else if (className.compare(0, 6, "const ") == 0)
                GuardTable(L, visited, className);
            else
                GuardTable(L, visited, "const " + className);
        } else if (named && lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &GuardedEntry &&
                   !(name[0] == '_' && name[1] == '_') && std::strcmp(name, ".collector") != 0) {
            // A closure with upvalues of its own is left alone: calling its function directly
            // would lose them. The library's entries have none.
            const bool hasUpvalues = lua_getupvalue(L, -1, 1) != nullptr;
            if (hasUpvalues) {
                lua_pop(L, 1);
            } else {
                const bool library = IsLibraryFunction(lua_tocfunction(L, -1));
                lua_pushvalue(L, -2);  // key
                lua_pushvalue(L, -2);  // the entry
                lua_pushvalue(L, -4);  // its name
                lua_pushboolean(L, library);
                if (accessorsOf.empty())
                    lua_pushnil(L);
                else
                    lua_pushstring(L, accessorsOf.c_str());
                lua_pushboolean(L, library && LibraryEntryCatches(className, name));
                lua_pushcclosure(L, &GuardedEntry, 5);
                if (library && std::strcmp(name, "subscribeEvent") == 0)
                    lua_pushcclosure(L, &SubscribeEventEntry, 1);
                else if (library && ListItemCallKind(name) != 0) {
                    lua_pushinteger(L, ListItemCallKind(name));
                    lua_pushvalue(L, -3);  // the name
                    lua_pushcclosure(L, &ListItemEntry, 3);
                } else if (library && std::strcmp(name, "setOwnerWindow") == 0 &&
                           (className == "CEGUI::ListboxItem" || className == "CEGUI::TreeItem")) {
                    lua_pop(L, 1);
                    lua_pushcfunction(L, &OwnerSettingEntry);
                } else if (library && className == "CEGUI::WidgetLookManager" &&
                           std::strcmp(name, "addWidgetLook") == 0) {
                    lua_pushcclosure(L, &LookAddingEntry, 1);
                } else if (library && className == "CEGUI::WidgetLookManager" &&
                           std::strncmp(name, "writeWidgetLook", 15) == 0) {
                    lua_pushcclosure(L, &LookWritingEntry, 1);
                } else if (library && className == "CEGUI::Window" && std::strcmp(name, "setLookNFeel") == 0) {
                    lua_pushcclosure(L, &LookSettingEntry, 1);
                } else if (library && className == "CEGUI::WidgetLookManager" && std::strncmp(name, "erase", 5) == 0) {
                    lua_pushvalue(L, -2);  // the name
                    lua_pushcclosure(L, &LookErasingEntry, 2);
                } else if (library && singleton &&
                           (std::strcmp(name, "new") == 0 || std::strcmp(name, "new_local") == 0 ||
                            std::strcmp(name, ".call") == 0)) {
                    lua_pop(L, 1);
                    lua_pushcfunction(L, &SingletonMakingEntry);
                } else if (library && IsAnimationClass(className) && std::strncmp(name, "destroy", 7) == 0) {
                    lua_pushcclosure(L, &AnimationDestroyingEntry, 1);
                } else if (RendererCallKind(className, name) != kNotRenderer) {
                    lua_pushvalue(L, -2);  // the name
                    lua_pushinteger(L, RendererCallKind(className, name));
                    lua_pushcclosure(L, &RendererEntry, 3);
                } else if (library && FreesResources(resources, name)) {
                    lua_pushvalue(L, -2);  // the name
                    lua_pushinteger(L, resources);
                    lua_pushcclosure(L, &ResourceFreeingEntry, 3);
                }
                if (library && HeldWhileDrawing(name))
                    lua_pushcclosure(L, &HeldWhileDrawingEntry, 1);
                lua_rawset(L, table);  // an existing field: allowed during the traversal
            }
        }
        lua_pop(L, 1);
    }
    if (lua_getmetatable(L, table)) {
        GuardTable(L, visited);
        lua_pop(L, 1);
    }
}

// WindowManager:loadLayoutFromString(text, ...): the text reaches the XML parser without the resource
// provider, so its nesting is checked here as the provider checks files. Upvalue 1: the entry.
// False, with the reason in `message` and a line in the GUI log, for a text nested too deeply.
bool LayoutTextNestingWithin(const char* text, size_t size, char (&message)[300]) {
    std::string error;
    if (XmlNestingWithin(text, size, kMaxXmlDepth, &error))
        return true;
    if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
        logger->logEvent("GUI layout text refused: " + CEGUI::String(error.c_str()), CEGUI::Errors);
    std::snprintf(message, sizeof message, "error in function 'loadLayoutFromString': %s", error.c_str());
    return false;
}

int LayoutStringEntry(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    char message[300];
    if (text && !LayoutTextNestingWithin(text, size, message))
        return luaL_error(L, "%s", message);
    return CallWrappedEntry(L);
}

// System:executeScriptString(text) and System:executeScriptFile(name [, group]): the library loads
// them with Lua's own loader, which takes binary chunks; they are refused here as the host's loaders
// refuse them. Upvalue 1: the entry.
int ScriptStringEntry(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &size) : nullptr;
    if (text && IsBinaryChunk(text, size))
        return luaL_error(L, "error in function 'executeScriptString': binary chunks are refused (scripts are loaded "
                             "from source text only)");
    return CallWrappedEntry(L);
}

// Whether the file the library would run starts a binary chunk; the file is read through the
// resource provider as the library reads it. A file that cannot be read is left to the library.
bool ScriptFileIsBinary(const char* name, const char* group) {
    bool binary = false;
    try {
        CEGUI::ResourceProvider* provider = CEGUI::System::getSingleton().getResourceProvider();
        CEGUI::RawDataContainer raw;
        provider->loadRawDataContainer(
            name, raw, group && *group ? CEGUI::String(group) : CEGUI::ScriptModule::getDefaultResourceGroup());
        binary = IsBinaryChunk(reinterpret_cast<const char*>(raw.getDataPtr()), raw.getSize());
        provider->unloadRawDataContainer(raw);
    } catch (...) {
    }
    return binary;
}

int ScriptFileEntry(lua_State* L) {
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const char* group = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : nullptr;
    if (name && ScriptFileIsBinary(name, group))
        return luaL_error(L,
                          "error in function 'executeScriptFile': %s: binary chunks are refused (scripts are loaded "
                          "from source text only)",
                          name);
    return CallWrappedEntry(L);
}

// Puts `entry` (a closure over the field's function) in place of table.field of the table at the
// top, unless it is there already.
void WrapField(lua_State* L, const char* field, lua_CFunction entry) {
    lua_getfield(L, -1, field);
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != entry) {
        lua_pushcclosure(L, entry, 1);
        lua_setfield(L, -2, field);
    } else {
        lua_pop(L, 1);
    }
}

void GuardLayoutStrings(lua_State* L) {
    lua_getfield(L, -1, "WindowManager");  // module manager
    if (lua_istable(L, -1))
        WrapField(L, "loadLayoutFromString", &LayoutStringEntry);
    lua_pop(L, 1);
    lua_getfield(L, -1, "System");  // module system
    if (lua_istable(L, -1)) {
        WrapField(L, "executeScriptString", &ScriptStringEntry);
        WrapField(L, "executeScriptFile", &ScriptFileEntry);
    }
    lua_pop(L, 1);
}

// registry.tolua_super[mt(name)][every super of base] = true.
void CopySupers(lua_State* L, const std::string& name, const std::string& base) {
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);  // super
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    luaL_getmetatable(L, name.c_str());  // super mt
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_rawget(L, -2);  // super table
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    luaL_getmetatable(L, base.c_str());  // super table base_mt
    lua_rawget(L, -3);                   // super table base_table
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {  // super table base_table key value
            lua_pushvalue(L, -2);
            lua_insert(L, -2);  // ... key key value
            lua_rawset(L, -5);
        }
    }
    lua_pop(L, 3);
}

}  // namespace

std::string LentHandlerName(const std::string& name) {
    const std::string prefix = std::string(kLentHandlers) + ".";
    if (name.empty() || name.compare(0, prefix.size(), prefix) == 0)
        return name;
    std::string lent = prefix + name;
    for (size_t i = prefix.size(); i < lent.size(); ++i)
        if (lent[i] == '.')
            lent[i] = kDotStandIn;
    return lent;
}

void RunChangesHeldWhileDrawing(lua_State* L) {
    if (!L)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, kHeldChangesKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // A change made by a held one is made at once: the drawing is over.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kHeldChangesKey);
    const int list = lua_gettop(L);
    for (int i = 1, count = static_cast<int>(lua_objlen(L, list)); i <= count; ++i) {
        lua_rawgeti(L, list, i);
        const int change = lua_gettop(L);
        lua_getfield(L, change, "n");
        const int arguments = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        if (!lua_checkstack(L, arguments + 4))
            break;
        for (int a = 1; a <= arguments + 1; ++a)
            lua_rawgeti(L, change, a == 1 ? 1 : a + 1);
        if (lua_pcall(L, arguments, 0, 0) != 0) {
            // Reported as a handler's error is, with the place the script called the entry at.
            if (!lua_isstring(L, -1)) {
                lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
                lua_replace(L, -2);
            }
            lua_rawgeti(L, change, 2);
            lua_insert(L, -2);
            lua_concat(L, 2);
            ReportHandlerError(L);
        }
        lua_settop(L, change - 1);
    }
    lua_settop(L, list - 1);
}

void NoteWindowCreated(CEGUI::Window* window) {
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    g_destroyedWindows.erase(window);
    g_destroyedWindows.erase(static_cast<CEGUI::Element*>(window));
}

void NoteWindowDestroyed(CEGUI::Window* window) {
    ReleaseItemsOfDestroyedList(window);
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    g_destroyedWindows.insert(window);
    g_destroyedWindows.insert(static_cast<CEGUI::Element*>(window));
}

void RefreshGuiClassSupers(lua_State* state) {
    if (!state)
        return;
    // Bases before the classes derived from them: a class copies its base's list as it is.
    static const char* const kClasses[][2] = {
        {"CEGUI::CEditboxText", "CEGUI::Window"},        {"CEGUI::ScrollView", "CEGUI::Window"},
        {"CEGUI::PageScrollView", "CEGUI::ScrollView"},  {"CEGUI::CProgressText", "CEGUI::Window"},
        {"CEGUI::CMeshWindow", "CEGUI::Window"},         {"CEGUI::MenuCheckItem", "CEGUI::Window"},
        {"CEGUI::Direct3D9Renderer", "CEGUI::Renderer"},
    };
    for (const auto& entry : kClasses) {
        CopySupers(state, entry[0], entry[1]);
        CopySupers(state, std::string("const ") + entry[0], std::string("const ") + entry[1]);
    }
}

void InstallGuiClassMethods(lua_State* state) {
    if (!state)
        return;
    // Staging table of the game package -> the CEGUI classes that take its entries.
    static const char* const kTargets[][2] = {
        {"Window", "CEGUI::Window"},   {"System", "CEGUI::System"},   {"ButtonBase", "CEGUI::ButtonBase"},
        {"Tooltip", "CEGUI::Tooltip"}, {"Editbox", "CEGUI::Editbox"}, {"Editbox", "CEGUI::Combobox"},
        {"Image", "CEGUI::Image"},     {"Font", "CEGUI::Font"},       {"Renderer", "CEGUI::Renderer"},
        {"String", "CEGUI::String"},
    };
    lua_getglobal(state, "GuiClassMethods");  // staging
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    for (const auto& target : kTargets) {
        lua_getfield(state, -1, target[0]);   // staging entries
        luaL_getmetatable(state, target[1]);  // staging entries class
        if (lua_istable(state, -2) && lua_istable(state, -1)) {
            lua_pushnil(state);
            while (lua_next(state, -3) != 0) {  // staging entries class key value
                if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1)) {
                    lua_pushvalue(state, -2);
                    lua_insert(state, -2);  // ... key key value
                    lua_rawset(state, -4);
                } else {
                    lua_pop(state, 1);
                }
            }
        }
        lua_pop(state, 2);
    }
    lua_pop(state, 1);
}

void GuardLibraryScriptEntries(lua_State* state, const char* module) {
    if (!state || !module)
        return;
    lua_getglobal(state, module);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    // A new GUI: its renderer holds nothing a script made, and no change waits for a drawing of it.
    ScriptMadeRendererObjects().clear();
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, kHeldChangesKey);
    // The library's classes are registered now: the host's list of box caches is made again.
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    lua_newtable(state);  // visited
    lua_insert(state, -2);
    GuardTable(state, lua_gettop(state) - 1);
    GuardLayoutStrings(state);
    lua_pop(state, 2);
    GuardScriptCollectors(state);
    InstallLentHandlers(state);
}

}  // namespace gui
