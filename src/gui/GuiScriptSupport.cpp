#include "gui/GuiScriptSupport.h"

#include "foundation/ScriptValues.h"
#include "foundation/XmlDepth.h"
#include "game/LuaTextChunks.h"
#include "game/ScriptCollectors.h"
#include "game/ScriptValueBoxes.h"

#include <CEGUI/Logger.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <dlfcn.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// Upvalue 1: the entry; upvalue 2: its name; upvalue 3: true for the library's own entries (those of
// the client's packages take nil as they document). The message is built inside the handler and
// raised after it has ended, so that the Lua error (a longjmp) never leaves a live exception behind.
int GuardedEntry(lua_State* L) {
    const lua_CFunction body = lua_tocfunction(L, lua_upvalueindex(1));
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    // Event arguments the library lent to handlers in frames that have returned are dead.
    EmptyDeadStackValues(L);
    // The library passes an emptied value (its object was destroyed) on as a null pointer, as self
    // or as an argument: refused here.
    for (int i = 1, top = lua_gettop(L); i <= top; ++i)
        if (IsEmptiedObject(L, i))
            return luaL_error(L, "error in function '%s': argument #%d is a destroyed object", entry, i);
    char message[400];
    if (lua_toboolean(L, lua_upvalueindex(3)) && !NilArgumentsAllowed(L, body, entry, message, sizeof message))
        return luaL_error(L, "%s", message);
    // The library makes the values of the objects it returns itself: objects freed meanwhile must
    // have their values emptied first (foundation/ScriptValues.h).
    ScriptValues::NewValue(L, nullptr);
    int results = -1;
    try {
        results = body(L);
    } catch (...) {
        ScriptValues::DescribeNativeException(entry, message, sizeof message);
    }
    if (results < 0)
        return luaL_error(L, "%s", message);
    EmptyDestroyedWindowResults(L, results);
    // So are those it lent from the frames of this call.
    EmptyDeadStackValues(L);
    return results;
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

// A handler subscribed from a script, as the library calls it: (self,) event arguments. Upvalue 1:
// the script's function, or its name until it is first resolved (as the library resolves names).
int LentArgsHandler(lua_State* L) {
    const int arguments = lua_gettop(L);
    const void* args =
        arguments > 0 && lua_type(L, arguments) == LUA_TUSERDATA && lua_objlen(L, arguments) >= sizeof(void*)
            ? *static_cast<void**>(lua_touserdata(L, arguments))
            : nullptr;
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING) {
        if (!PushNamedHandler(L, lua_tostring(L, lua_upvalueindex(1))))
            return lua_error(L);
        lua_pushvalue(L, -1);
        lua_replace(L, lua_upvalueindex(1));
    } else {
        lua_pushvalue(L, lua_upvalueindex(1));
    }
    lua_insert(L, 1);
    LendEventArgs(args);
    const int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
    EndEventArgsLoan(L, args);
    if (status != 0)
        return lua_error(L);
    return lua_gettop(L);
}

// subscribeEvent(self, name, handler, ...) of the library's event sets: the handler (a function or
// a function's name) is subscribed wrapped, so that the arguments it gets are lent. Upvalue 1: the
// guarded entry.
int SubscribeEventEntry(lua_State* L) {
    if (lua_gettop(L) >= 3 && (lua_isfunction(L, 3) || lua_type(L, 3) == LUA_TSTRING)) {
        lua_pushvalue(L, 3);
        lua_pushcclosure(L, &LentArgsHandler, 1);
        lua_replace(L, 3);
    }
    return CallWrappedEntry(L);
}

// Whether the C function lives in CEGUI's Lua module (not in the client's packages).
bool IsLibraryFunction(lua_CFunction function) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "CEGUILuaScriptModule") != nullptr;
}

// Wraps the C functions of the table at the top of the stack and of every table it reaches (fields
// and metatables); `visited` (a stack index) holds the tables already done.
void GuardTable(lua_State* L, int visited) {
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

    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        const bool named = lua_type(L, -2) == LUA_TSTRING;
        const char* name = named ? lua_tostring(L, -2) : "";
        if (lua_istable(L, -1)) {
            GuardTable(L, visited);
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
                lua_pushcclosure(L, &GuardedEntry, 3);
                if (library && std::strcmp(name, "subscribeEvent") == 0)
                    lua_pushcclosure(L, &SubscribeEventEntry, 1);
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

void NoteWindowCreated(CEGUI::Window* window) {
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    g_destroyedWindows.erase(window);
    g_destroyedWindows.erase(static_cast<CEGUI::Element*>(window));
}

void NoteWindowDestroyed(CEGUI::Window* window) {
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
    // The library's classes are registered now: the host's list of box caches is made again.
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    lua_newtable(state);  // visited
    lua_insert(state, -2);
    GuardTable(state, lua_gettop(state) - 1);
    GuardLayoutStrings(state);
    lua_pop(state, 2);
    GuardScriptCollectors(state);
    StackLentClass(state, "CEGUI::EventArgs");
}

}  // namespace gui
