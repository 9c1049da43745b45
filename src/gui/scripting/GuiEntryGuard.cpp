// The entry guard: the boundary every entry of CEGUI's Lua module passes (GuardedEntry), with the
// checks of its arguments (destroyed objects, nil where the library takes a string or an object, a
// field accessor's object), the library's caught exceptions raised, and the values of destroyed
// windows the library hands out made dead.
#include "foundation/ScriptValues.h"
#include "game/script/LuaManager.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/budget/UnlistedWindows.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/scripting/GuiListItems.h"
#include "gui/scripting/GuiResourceUse.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/system/GuiLogger.h"

#include <CEGUI/RenderingWindow.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/TextureTarget.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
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
// The windows alive, by the start of their whole object (where the allocation that holds them starts).
std::unordered_set<const void*> g_liveWindows;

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

// ---- Values inside an object's storage -----------------------------------------------------------
// The library hands out references into its objects (a window's area and position, its cached
// rectangles, its rendered string) and iterators that walk them (PropertySet:getPropertyIterator,
// EventSet:getEventIterator): such a value is noted as a part of the entry's object (its self) and
// goes dead with it (game/script/ScriptValueBoxes.h), instead of reaching freed memory once it is gone.

// Whether the value at `index` is of a class whose name ends in "Iterator" (CEGUI's iterators over
// maps are all so named).
bool IsIteratorValue(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    size_t length = 0;
    const char* name = lua_tolstring(L, -1, &length);
    const bool iterator = name && length >= 8 && std::strcmp(name + length - 8, "Iterator") == 0;
    lua_pop(L, 1);
    return iterator;
}

// The class name of the value at `index` ("" for none).
const char* ValueClassName(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return "";
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);  // the registry holds the string
    lua_pop(L, 1);
    return name ? name : "";
}

// Whether the collector owns the object of the value at `index` as that value's class (the library
// made it for the call); a value of another class at its address (its first member) is a part of it.
bool CollectorOwnsValue(lua_State* L, int index, const void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1) && lua_getmetatable(L, index)) {
            owned = lua_rawequal(L, -1, -2) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
}

// GUI contexts a script called an entry of, by address, until destroyGUIContext frees them (a context
// is a heap object of its own, like a window).
std::unordered_set<const void*> g_liveContexts;

bool IsContextValue(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool context =
        name && (std::strcmp(name, "CEGUI::GUIContext") == 0 || std::strcmp(name, "const CEGUI::GUIContext") == 0);
    lua_pop(L, 1);
    return context;
}

// The heap block whose storage holds the object of the value at `self` (at `object`), when that is
// known: an object the collector owns (the module made it with new), a live window or GUI context, or
// a part noted of one of them (the block of the object it is a part of).
struct OwnerBlock {
    uintptr_t start = 0;
    size_t size = 0;
    bool collected = false;  // Lua's collector frees it
};

OwnerBlock BlockHolding(lua_State* L, int self, const void* object) {
    OwnerBlock block;
    const void* root = object;
    for (int depth = 0; depth < 64; ++depth) {
        const void* owner = ScriptValuePartOwner(L, root);
        if (!owner || owner == root)
            break;
        root = owner;
    }
    const void* start = nullptr;
    if (OwnedByCollector(L, root)) {
        start = root;
        block.collected = true;
    } else {
        const bool context = root == object && IsContextValue(L, self);
        std::lock_guard<std::mutex> guard(g_destroyedLock);
        if (context)
            g_liveContexts.insert(object);
        if (g_liveWindows.count(root) || g_liveContexts.count(root))
            start = root;
    }
    if (start) {
        block.start = reinterpret_cast<uintptr_t>(start);
        block.size = AllocatedBlockSize(start);
    }
    return block;
}

// The registry's table of values read from others (a field, a member a method returns by reference)
// that lie in an object the collector owns: part's value -> the value it was read from. Its keys are
// weak: while a script holds the part's value, the value it came from (and so the object) is not
// collected.
constexpr char kKeptOwnersKey[] = "client_gui_kept_owners";

void KeepOwnerAlive(lua_State* L, int part, int owner) {
    scripttables::PushRegistryTable(L, kKeptOwnersKey, true);
    lua_pushvalue(L, part);
    lua_pushvalue(L, owner);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The address the values of iterators over the events of the object at `owner` are noted as parts
// of, itself a part of the object: they go dead with it, or when a script removes one of its events.
// The object's second byte is the address no value of another object can have.
const void* EventsOf(const void* owner) {
    return static_cast<const char*>(owner) + 1;
}

// Whether the value at `self` (of the object at `owner`) is the look manager or a value it handed
// out, directly or through what it holds: what an entry on it returns is freed with a look.
bool OwnedByALook(lua_State* L, int self, const void* owner) {
    if (std::strstr(ValueClassName(L, self), "CEGUI::WidgetLookManager"))
        return true;
    for (int depth = 0; owner && depth < 8; ++depth) {
        owner = ScriptValuePartOwner(L, owner);
        if (owner == LooksHandedOut())
            return true;
    }
    return false;
}

// Notes the results at the top of the stack that lie inside the storage of the object of the value at
// `self` (a field, a member returned by reference: a window's area, a context's mouse cursor, a
// rectangle's corner), or that are iterators the entry made over it, as its parts: they go dead with
// it. A part of an object Lua's collector frees also keeps the value it was read from alive.
void NoteResultParts(lua_State* L, int self, int results) {
    // Read as the slot stands after the call, which ran the scripts' handlers: only a box of the library's
    // classes holds an object's address.
    if (lua_type(L, self) != LUA_TUSERDATA || lua_objlen(L, self) < sizeof(void*))
        return;
    const void* owner = *static_cast<void**>(lua_touserdata(L, self));
    if (!owner || !lua_checkstack(L, 6))
        return;
    OwnerBlock block;
    bool blockKnown = false;
    const bool fromLooks = OwnedByALook(L, self, owner);
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) < sizeof(void*) || lua_rawequal(L, i, self))
            continue;
        const void* object = *static_cast<void**>(lua_touserdata(L, i));
        if (!object)
            continue;
        if (fromLooks && object != owner && !CollectorOwnsValue(L, i, object) && !ScriptValuePartOwner(L, object)) {
            NoteScriptValuePart(L, ResourceMapWalkedBy("CEGUI::WidgetLookManager"), object);
            continue;
        }
        if (CollectorOwnsValue(L, i, object)) {
            if (object != owner && IsIteratorValue(L, i)) {
                const void* map = ResourceMapWalkedBy(ValueClassName(L, self));
                if (!map && std::strstr(ValueClassName(L, i), "CEGUI::EventIterator")) {
                    // Over the owner's events, which removeEvent frees: see EventsOf.
                    map = EventsOf(owner);
                    NoteScriptValuePart(L, owner, map);
                }
                NoteScriptValuePart(L, map ? map : owner, object);
            }
            continue;
        }
        if (!blockKnown) {
            block = BlockHolding(L, self, owner);
            blockKnown = true;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(object);
        if (!block.size || at < block.start || at - block.start >= block.size)
            continue;
        // One at the owner's own address (its first member) goes with the owner's values anyway.
        if (object != owner)
            NoteScriptValuePart(L, owner, object);
        if (block.collected)
            KeepOwnerAlive(L, i, self);
    }
}

// What results of some classes need noted:
// - a window's rendering surface (getRenderingSurface with AutoRenderingSurface on, or a rendering
//   window's own value) is freed with the texture target it draws into when the window lets it go;
//   the renderer reports the target's end, and the surface's values go dead with it;
// - an animation object is recorded with what it belongs to (NoteAnimationValue).
void NoteResultObjects(lua_State* L, int results) {
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) < sizeof(void*))
            continue;
        void* object = *static_cast<void**>(lua_touserdata(L, i));
        if (!object)
            continue;
        const char* name = ValueClassName(L, i);
        if (std::strncmp(name, "const ", 6) == 0)
            name += 6;
        CEGUI::RenderingWindow* window = nullptr;
        if (std::strcmp(name, "CEGUI::RenderingWindow") == 0) {
            window = static_cast<CEGUI::RenderingWindow*>(object);
        } else if (std::strcmp(name, "CEGUI::RenderingSurface") == 0) {
            auto* surface = static_cast<CEGUI::RenderingSurface*>(object);
            if (surface->isRenderingWindow())
                window = static_cast<CEGUI::RenderingWindow*>(surface);
        }
        if (window)
            NoteScriptValuePart(L, &window->getTextureTarget(), object);
        else
            NoteAnimationValue(name, object);
    }
}

// A call failed after the fact (the library passed over a refusal of the memory budget) makes nothing:
// the windows it returned that hang below none (a layout's root) are destroyed, unless the GUI is
// drawing them.
void DestroyUnhungWindowResults(lua_State* L, int results) {
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    const auto* renderer = system ? dynamic_cast<const CEGUI::Direct3D9Renderer*>(system->getRenderer()) : nullptr;
    if (!renderer || renderer->isRendering() || !CEGUI::WindowManager::getSingletonPtr())
        return;
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) < sizeof(void*) || !IsElementValue(L, i))
            continue;
        auto* element = *static_cast<CEGUI::Element**>(lua_touserdata(L, i));
        auto* window = dynamic_cast<CEGUI::Window*>(element);
        if (!window || window->getParent())
            continue;
        try {
            CEGUI::WindowManager::getSingleton().destroyWindow(window);
        } catch (...) {
            // Left to the GUI, which destroys its windows as it ends.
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

// The searches that start after an item, where the library reads a null item as "from the start"
// (CEGUI 0.7.1's binding passed nil as one, and 0.8.7's findItemWithText has no form without it).
bool StartsFromNilItem(const char* entry, const char* type) {
    static const char* const kSearches[] = {"findItemWithText",    "getNextSelected",         "findColumnItemWithText",
                                            "findRowItemWithText", "findListItemWithText",    "findNextItemWithText",
                                            "findNextItemWithID",  "getNextSelectedItemAfter"};
    static const char* const kItems[] = {"const CEGUI::ListboxItem", "const CEGUI::TreeItem", "const CEGUI::ItemEntry"};
    bool search = false;
    for (const char* name : kSearches)
        search = search || std::strcmp(entry, name) == 0;
    bool item = false;
    for (const char* name : kItems)
        item = item || std::strcmp(type, name) == 0;
    return search && item;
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
        if (!TakesNil(probe.expected) && !StartsFromNilItem(entry, probe.expected)) {
            std::snprintf(message, size, "error in function '%s'.\n     argument #%d is 'nil'; '%s' expected.\n", entry,
                          i, probe.expected);
            return false;
        }
    }
    return true;
}

// The GUI's memory for scripts (gui/budget/GuiMemoryBudget.h) counts what the call allocates, and
// refuses a block past its bound; before the call starts, a call is refused while the count is past the
// bound, and so is a call handed strings longer than what is left, which would be refused part way (the
// library takes at least a byte for each byte of a string: four a character). An entry that frees what
// it names (Frees) is let in, as a script past the bound must be able to let go; what it makes is
// counted all the same, with some room above the bound (EnterScriptEntry), so that calls that make more
// than they free are refused. False with the script error's text in `message` otherwise.
bool Frees(const char* entry) {
    for (const char* prefix : {"destroy", "remove", "delete", "unload", "clean", "clear", "reset", "disconnect"})
        if (std::strncmp(entry, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

bool WithinGuiMemoryBudget(lua_State* L, const char* entry, char* message, size_t size) {
    if (Frees(entry))
        return true;
    size_t given = 0;
    for (int i = 1, top = lua_gettop(L); i <= top; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            given += lua_objlen(L, i);
    if (GuiMemoryFits(given))
        return true;
    char refusal[300];
    WriteGuiMemoryRefusal(refusal, sizeof refusal, given ? "a call handed strings" : "a call", given);
    std::snprintf(message, size, "error in function '%s': %s", entry, refusal);
    return false;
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

// How many guarded entries are running on this thread, one inside another (an entry fires a handler
// that calls another entry); the handlers' errors kept for each, by that number, in a registry table.
thread_local int t_entryDepth = 0;
thread_local bool t_innermostIsLibrarys = false;  // the innermost is one of the library's own entries
constexpr char kKeptHandlerErrorsKey[] = "gui.keptHandlerErrors";

// The library calls the handlers of the events it fires on the state it was given (the main
// state), which stands where it resumed a coroutine while the coroutine runs. For the innermost
// entry called inside a coroutine: that state, and how many calls stood on it then. A handler
// called there with exactly one call more is the entry's own.
struct CoroutineEntry {
    const lua_State* handlers = nullptr;
    int calls = 0;
};
thread_local CoroutineEntry t_coroutineEntry;

int CallsStanding(lua_State* L) {
    lua_Debug call;
    int calls = 0;
    while (lua_getstack(L, calls, &call))
        ++calls;
    return calls;
}

// The innermost entry's record where `L` is a coroutine's state, else an empty one.
CoroutineEntry EntryInCoroutine(lua_State* L) {
    const bool main = lua_pushthread(L) != 0;
    lua_pop(L, 1);
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    const auto* module =
        system && !main ? dynamic_cast<CEGUI::LuaScriptModule*>(system->getScriptingModule()) : nullptr;
    lua_State* handlers = module ? module->getLuaState() : nullptr;
    return handlers && handlers != L ? CoroutineEntry{handlers, CallsStanding(handlers)} : CoroutineEntry{};
}

// Pushes the handler's error kept for the entry at `depth` and forgets it: true, or false with
// nothing pushed.
bool TakeKeptHandlerError(lua_State* L, int depth) {
    lua_getfield(L, LUA_REGISTRYINDEX, kKeptHandlerErrorsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_rawgeti(L, -1, depth);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    lua_pushnil(L);
    lua_rawseti(L, -3, depth);
    lua_remove(L, -2);
    return true;
}
// The same for the GUI memory budget's refusals (gui/budget/GuiMemoryBudget.h): one the library
// caught and passed over during the call (a layout's property) fails the call.
thread_local unsigned long t_refusalsAccountedFor = 0;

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
    const std::string text = ScriptValues::ScriptTextOfException(CEGUI::CGuiLogger::LastExceptionText());
    lua_pushfstring(L, "error in function '%s': %s", entry, text.c_str());
}

}  // namespace

bool OwnedByCollector(lua_State* L, const void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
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
    return scripterrors::Raise(L);
}

// The one boundary every GUI entry passes. Upvalue 1: the entry; upvalue 2: its name; upvalue 3:
// true for the library's own entries (those of the client's packages take nil as they document);
// upvalue 4, for field accessors: the class (see FieldSelfAllowed); upvalue 5: true for an entry
// that catches exceptions itself (NativeCatches.h). The arguments are checked first; then the entry
// runs in protected mode (LibraryEntryBody), and a failure is raised as "place: error in function
// 'entry': reason", the reason being the library's own message (which names the file and why) where
// the library made an exception during the call.
namespace {

int CheckedEntry(lua_State* L) {
    const lua_CFunction body = lua_tocfunction(L, lua_upvalueindex(1));
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    char message[400];
    if (!FieldSelfAllowed(L, entry, message, sizeof message))
        return scripterrors::RaiseFormatted(L, "%s", message);
    // The library passes an emptied value (its object was destroyed) on as a null pointer, as self
    // or as an argument: refused here.
    for (int i = 1, top = lua_gettop(L); i <= top; ++i)
        if (IsEmptiedObject(L, i))
            return scripterrors::RaiseFormatted(L, "error in function '%s': argument #%d is a destroyed object", entry,
                                                i);
    if (lua_toboolean(L, lua_upvalueindex(3))) {
        if (!NilArgumentsAllowed(L, body, entry, message, sizeof message))
            return scripterrors::RaiseFormatted(L, "%s", message);
        // The library takes a string up to its first NUL: "a\0b" would name the window "a".
        for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
            if (lua_type(L, i) != LUA_TSTRING)
                continue;
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            if (const void* nul = std::memchr(text, '\0', length))
                return scripterrors::RaiseFormatted(
                    L,
                    "error in function '%s': argument #%d holds a NUL byte (at byte %d of %d): the library's "
                    "strings end at the first NUL, so it is refused",
                    entry, i, static_cast<int>(static_cast<const char*>(nul) - text + 1), static_cast<int>(length));
        }
    }
    if (!WithinGuiMemoryBudget(L, entry, message, sizeof message))
        return scripterrors::RaiseFormatted(L, "%s", message);
    // The library makes the values of the objects it returns itself: objects freed meanwhile must
    // have their values emptied first (foundation/ScriptValues.h).
    ScriptValues::NewValue(L, nullptr);
    const bool catches = lua_toboolean(L, lua_upvalueindex(5));
    const unsigned long exceptionsBefore = CEGUI::CGuiLogger::ExceptionsMade();
    const unsigned long refusalsBefore = GuiMemoryRefusals();
    const int arguments = lua_gettop(L);
    // The object the entry is called on stays below the call: its results may be parts of it.
    const bool keepsSelf = arguments >= 1 && lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*);
    if (keepsSelf) {
        lua_pushvalue(L, 1);
        lua_insert(L, 1);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushcclosure(L, &LibraryEntryBody, 2);
    lua_insert(L, keepsSelf ? 2 : 1);
    const bool counted = !Frees(entry);
    // The windows this call makes, for those a refusal leaves unlisted (below).
    const unsigned long madeBefore = WindowsMadeSoFar();
    EnterScriptEntry(counted);
    const int depth = ++t_entryDepth;
    const bool outerIsLibrarys = t_innermostIsLibrarys;
    t_innermostIsLibrarys = lua_toboolean(L, lua_upvalueindex(3)) != 0;
    const CoroutineEntry outerCoroutineEntry = t_coroutineEntry;
    t_coroutineEntry = EntryInCoroutine(L);
    const bool failed = lua_pcall(L, arguments, LUA_MULTRET, 0) != 0;
    t_coroutineEntry = outerCoroutineEntry;
    t_innermostIsLibrarys = outerIsLibrarys;
    --t_entryDepth;
    LeaveScriptEntry(counted);
    // Past the outermost call outside handlers, the making of the windows the call made is over: one left
    // unlisted (a block refused before the manager listed it) is freed. One made before the call (a making
    // that ran this script) is not this call's to judge.
    if (t_entryDepth == 0 && !HandlerRunning())
        FreeWindowsLeftUnlisted(madeBefore);
    if (TakeKeptHandlerError(L, depth)) {
        // A handler of an event the entry fired failed: the entry's failure, as the handler raised it.
        t_exceptionsAccountedFor = CEGUI::CGuiLogger::ExceptionsMade();
        t_refusalsAccountedFor = GuiMemoryRefusals();
        lua_replace(L, 1);
        lua_settop(L, 1);
        return scripterrors::Raise(L);
    }
    const int results = lua_gettop(L) - (keepsSelf ? 1 : 0);
    const bool caught = catches && (failed || results == 0) && CaughtAnException(exceptionsBefore);
    t_exceptionsAccountedFor = CEGUI::CGuiLogger::ExceptionsMade();
    // A refusal fails the call whether the library passed over it or let it end the call.
    const bool refused = GuiMemoryRefusals() > std::max(refusalsBefore, t_refusalsAccountedFor);
    t_refusalsAccountedFor = GuiMemoryRefusals();
    if (refused) {
        if (!failed)
            DestroyUnhungWindowResults(L, lua_gettop(L) - (keepsSelf ? 1 : 0));
        lua_settop(L, 0);
        lua_pushfstring(L, "error in function '%s': %s", entry, LastGuiMemoryRefusal());
        CLuaManager::PushScriptPlace(L);
        lua_insert(L, -2);
        lua_concat(L, 2);
        return scripterrors::Raise(L);
    }
    if (!failed) {
        NoteLibraryEntryRan(entry);
        if (keepsSelf && (std::strcmp(entry, "removeEvent") == 0 || std::strcmp(entry, "removeAllEvents") == 0))
            if (const void* self = *static_cast<void**>(lua_touserdata(L, 1)))
                EmptyScriptValueParts(L, EventsOf(self));
    }
    if (!failed && !caught) {
        EmptyDestroyedWindowResults(L, results);
        NoteResultObjects(L, results);
        if (keepsSelf) {
            NoteResultParts(L, 1, results);
            lua_remove(L, 1);
        }
        return results;
    }
    if (keepsSelf)
        lua_remove(L, 1);
    if (caught) {
        lua_settop(L, 0);
        PushCaughtException(L, entry);
    } else if (lua_type(L, -1) != LUA_TSTRING || StartsWithAPlace(lua_tostring(L, -1))) {
        return scripterrors::Raise(L);  // a handler's error, as the handler raised it
    }
    CLuaManager::PushScriptPlace(L);
    lua_insert(L, -2);
    lua_concat(L, 2);
    return scripterrors::Raise(L);
}

}  // namespace

// The checks allocate (an argument's probe, the values noted): they run inside the script error guard,
// so that running out of memory there is the call's script error, as it is inside the entry itself.
int GuardedEntry(lua_State* L) {
    return scripterrors::Guard(L, &CheckedEntry, lua_tostring(L, lua_upvalueindex(2)));
}

// The wrappers end by calling the entry they wrap (upvalue 1) with the call's arguments and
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

void NoteValuesInside(lua_State* L, int self, int results) {
    NoteResultParts(L, self < 0 ? lua_gettop(L) + self + 1 : self, results);
}

bool CalledByAScriptsEntry(lua_State* L) {
    lua_Debug caller;
    if (lua_getstack(L, 1, &caller)) {
        lua_getinfo(L, "f", &caller);
        const bool guarded = lua_tocfunction(L, -1) == &LibraryEntryBody;
        lua_pop(L, 1);
        if (guarded)
            return true;
    }
    return t_coroutineEntry.handlers == L && CallsStanding(L) == t_coroutineEntry.calls + 1;
}

bool KeepHandlerError(lua_State* L) {
    if (t_entryDepth <= 0 || !t_innermostIsLibrarys)
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, kKeptHandlerErrorsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kKeptHandlerErrorsKey);
    }
    lua_rawgeti(L, -1, t_entryDepth);
    const bool first = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (first) {
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, t_entryDepth);
    }
    lua_pop(L, 2);
    return true;
}

void NoteContextDestroyed(const void* context) {
    {
        std::lock_guard<std::mutex> guard(g_destroyedLock);
        g_liveContexts.erase(context);
    }
    ScriptValues::Gone(context);
}

void NoteWindowCreated(CEGUI::Window* window) {
    ForgetWindowMade(window);
    NoteWindowListChanged();
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    g_destroyedWindows.erase(window);
    g_destroyedWindows.erase(static_cast<CEGUI::Element*>(window));
    g_liveWindows.insert(dynamic_cast<const void*>(window));
}

bool IsDestroyedWindow(const void* address) {
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    return g_destroyedWindows.count(address) != 0;
}

bool IsLiveWindow(const void* start) {
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    return g_liveWindows.count(start) != 0;
}

void NoteWindowDestroyed(CEGUI::Window* window) {
    ForgetWindowMade(window);
    ReleaseItemsOfDestroyedList(window);
    NoteAnimationWindowGone(window);
    NoteWindowListChanged();
    std::lock_guard<std::mutex> guard(g_destroyedLock);
    g_destroyedWindows.insert(window);
    g_destroyedWindows.insert(static_cast<CEGUI::Element*>(window));
    g_liveWindows.erase(dynamic_cast<const void*>(window));
}

}  // namespace gui
