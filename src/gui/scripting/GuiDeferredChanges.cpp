// Changes of the window tree: a window is never hung below itself or one of its descendants, and the
// entries that destroy, detach, attach or make windows, called from a handler the drawing runs, wait
// until the drawing is done.
#include "game/script/LuaManager.h"
#include "game/script/ScriptErrors.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

namespace gui {

namespace {

// The library draws a window, then its children, walking their list as it goes; the windows drawn so
// far have their geometry queued. A handler run during the drawing (RenderingStarted) that destroys,
// detaches, attaches or makes a window's children would change a list being walked or free what is
// queued: those entries wait, in the order they were called, until the drawing is done
// (RunChangesDeferredWhileDrawing).
constexpr char kDeferredChangesKey[] = "client_gui_deferred_changes";

enum ChildrenChange {
    kDeferred = 1,       // waits while the GUI draws
    kAddsChild = 2,      // its window arguments hang below its first one: none may be that window's ancestor
    kCreatesChild = 4,   // createChild: the window is made at once, hung below its parent later
    kContextGoes = 8,    // destroyGUIContext: not of the default context, which the GUI draws and feeds input to
    kNoNewContext = 16,  // createGUIContext: refused while the GUI draws, whose list of contexts is being walked
};

bool IsOneOf(const std::string& className, std::initializer_list<const char*> classes) {
    for (const char* name : classes)
        if (className == name)
            return true;
    return false;
}

// The entries that change which children a window has, by name and, for names other classes use
// for other things, by the class whose table holds them.
int ChildrenChangeKind(const std::string& className, const char* name) {
    for (const char* adds : {"addChild", "addTab", "addChildToPosition", "setPopupMenu"})
        if (std::strcmp(name, adds) == 0)
            return kDeferred | kAddsChild;
    if (std::strcmp(name, "createChild") == 0)
        return kDeferred | kCreatesChild;
    for (const char* deferred :
         {"destroyWindow", "destroyAllWindows", "removeChild", "destroyChild", "removeTab", "removeChildFromPosition",
          "setGridDimensions", "cloneChildWidgetsTo", "setLookNFeel", "setWindowRenderer"})
        if (std::strcmp(name, deferred) == 0)
            return kDeferred;
    // Lists whose items are windows (menus, item list boxes) hang them below themselves.
    if (IsOneOf(className, {"CEGUI::ItemListBase", "CEGUI::ScrolledItemListBase", "CEGUI::ItemListbox",
                            "CEGUI::MenuBase", "CEGUI::Menubar", "CEGUI::PopupMenu"})) {
        for (const char* adds : {"addItem", "insertItem"})
            if (std::strcmp(name, adds) == 0)
                return kDeferred | kAddsChild;
        for (const char* deferred : {"removeItem", "resetList"})
            if (std::strcmp(name, deferred) == 0)
                return kDeferred;
    }
    // A column is a header segment, a window of the list's header.
    if (IsOneOf(className, {"CEGUI::MultiColumnList", "CEGUI::ListHeader"}))
        for (const char* deferred :
             {"addColumn", "insertColumn", "removeColumn", "removeColumnWithID", "removeSegment"})
            if (std::strcmp(name, deferred) == 0)
                return kDeferred;
    // The system draws its contexts walking their list.
    if (className == "CEGUI::System" && std::strcmp(name, "destroyGUIContext") == 0)
        return kDeferred | kContextGoes;
    if (className == "CEGUI::System" && std::strcmp(name, "createGUIContext") == 0)
        return kNoNewContext;
    // A tooltip hangs itself below its target's root window.
    if (className == "CEGUI::Tooltip" && std::strcmp(name, "setTargetWindow") == 0)
        return kDeferred;
    return 0;
}

bool GuiIsDrawing() {
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    const auto* renderer = system ? dynamic_cast<const CEGUI::Direct3D9Renderer*>(system->getRenderer()) : nullptr;
    return renderer && renderer->isRendering();
}

// The element a value of a window or element class at `index` is, or null.
const CEGUI::Element* ElementAt(lua_State* L, int index) {
    if (const auto* window = LibraryObjectAt<CEGUI::Window>(L, index, "const CEGUI::Window"))
        return window;
    return LibraryObjectAt<CEGUI::Element>(L, index, "const CEGUI::Element");
}

// The first argument after the window (argument 1) that is that window or one of its ancestors: hung
// below it, it would make the tree a circle, which every walk of the tree follows without end. 0 when
// there is none.
int AncestorArgument(lua_State* L) {
    const CEGUI::Element* window = ElementAt(L, 1);
    if (!window)
        return 0;
    for (int i = 2, top = lua_gettop(L); i <= top; ++i) {
        const CEGUI::Element* child = ElementAt(L, i);
        if (!child)
            continue;
        for (const CEGUI::Element* above = window; above; above = above->getParentElement())
            if (above == child)
                return i;
    }
    return 0;
}

// Adds the change at the top of the stack (a table: the function, where the script made the call, the
// arguments and their number "n") to the list of deferred changes.
void HoldChange(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kDeferredChangesKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kDeferredChangesKey);
    }
    lua_insert(L, -2);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

// Pushes a deferred change: `function` (a stack index) called with the values at `first`..`last`.
void PushChange(lua_State* L, int function, int first, int last) {
    const int arguments = last - first + 1;
    lua_createtable(L, arguments + 2, 1);
    lua_pushvalue(L, function);
    lua_rawseti(L, -2, 1);
    CLuaManager::PushScriptPlace(L);
    lua_rawseti(L, -2, 2);
    for (int i = 0; i < arguments; ++i) {
        lua_pushvalue(L, first + i);
        lua_rawseti(L, -2, i + 3);
    }
    lua_pushinteger(L, arguments);
    lua_setfield(L, -2, "n");
}

// createChild(type, name) while the GUI draws: the window is made now (through the window manager's
// entry, which checks and reports as the library's entries do) and given to the script; hanging it
// below its parent (through addChild) waits. Returns -1 when the call is not one it can split, and
// then does nothing.
int CreateChildWhileDrawing(lua_State* L) {
    if (!LibraryObjectAt<CEGUI::Window>(L, 1, "CEGUI::Window") || lua_type(L, 2) != LUA_TSTRING ||
        !(lua_isnoneornil(L, 3) || lua_type(L, 3) == LUA_TSTRING) || lua_gettop(L) > 3)
        return -1;
    lua_settop(L, 3);
    luaL_getmetatable(L, "CEGUI::WindowManager");
    lua_getfield(L, -1, "createWindow");
    lua_getfield(L, 1, "addChild");
    if (!lua_isfunction(L, -2) || !lua_isfunction(L, -1) || !CEGUI::WindowManager::getSingletonPtr()) {
        lua_settop(L, 3);
        return -1;
    }
    lua_replace(L, 4);  // 4: addChild, 5: createWindow
    tolua_pushusertype(L, CEGUI::WindowManager::getSingletonPtr(), "CEGUI::WindowManager");
    lua_pushvalue(L, 2);
    if (lua_isnil(L, 3))
        lua_pushliteral(L, "");
    else
        lua_pushvalue(L, 3);
    lua_call(L, 3, 1);  // 5: the window
    PushChange(L, 4, 1, 1);
    lua_pushvalue(L, 5);
    lua_rawseti(L, -2, 4);
    lua_pushinteger(L, 2);
    lua_setfield(L, -2, "n");
    HoldChange(L);
    return 1;
}

// Upvalue 1: the entry; 3: its kind (ChildrenChange). A window is not hung below itself or below one
// of its descendants. While the GUI draws, the call (this function, where the script made it and its
// arguments) joins the list of deferred changes and returns nothing; made after the drawing, it is checked
// again, against the tree as it is then.
int ChildrenChangeEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (kind & kAddsChild) {
        if (const int ancestor = AncestorArgument(L))
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': argument #%d is the window itself or one of its ancestors (a "
                "window cannot hang below itself)",
                lua_tostring(L, lua_upvalueindex(2)), ancestor);
    }
    const CEGUI::GUIContext* goes = nullptr;
    if (kind & kContextGoes) {
        const CEGUI::System* system = CEGUI::System::getSingletonPtr();
        const auto* context = LibraryObjectAt<CEGUI::GUIContext>(L, 2, "const CEGUI::GUIContext");
        goes = context;
        if (system && context && context == &system->getDefaultGUIContext())
            return scripterrors::RaiseFormatted(
                L, "error in function 'destroyGUIContext': the default GUI context is the GUI's own (it "
                   "draws the windows and takes the input)");
    }
    const bool drawing = GuiIsDrawing();
    if ((kind & kNoNewContext) && drawing)
        return scripterrors::RaiseFormatted(
            L, "error in function 'createGUIContext': no GUI context is made while the GUI draws");
    if (!drawing || !(kind & kDeferred)) {
        if (!CallWrappedEntryProtected(L)) {
            if (goes)
                NoteContextDestroyed(goes);
            return lua_gettop(L);
        }
        // A refusal raised by a wrapper inside this one was placed at this frame, which has no line:
        // it gets the place in the script that made the call.
        if (lua_type(L, -1) == LUA_TSTRING && std::strncmp(lua_tostring(L, -1), "error in function '", 19) == 0) {
            CLuaManager::PushScriptPlace(L);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return scripterrors::Raise(L);
    }
    if (kind & kCreatesChild) {
        const int results = CreateChildWhileDrawing(L);
        if (results >= 0)
            return results;
    }
    const int arguments = lua_gettop(L);
    lua_Debug running;
    if (!lua_getstack(L, 0, &running) || !lua_getinfo(L, "f", &running))
        lua_pushvalue(L, lua_upvalueindex(1));
    const int function = lua_gettop(L);
    PushChange(L, function, 1, arguments);
    HoldChange(L);
    return 0;
}

// The client's scroll view hangs its content container below itself, and empties it.
int ScrollViewChangeKind(const std::string& className, const char* name) {
    if (className != "CEGUI::ScrollView")
        return 0;
    if (std::strcmp(name, "initWithViewSize") == 0 || std::strcmp(name, "setContainer") == 0)
        return kDeferred | kAddsChild;
    return std::strcmp(name, "cleanupContentChildren") == 0 ? kDeferred : 0;
}

int ChildrenChangeRowKind(const GuardedEntryPlace& entry) {
    return entry.library ? ChildrenChangeKind(entry.className, entry.name)
                         : ScrollViewChangeKind(entry.className, entry.name);
}

const EntryWrapperRow kDeferredChangeRows[] = {
    {&ChildrenChangeRowKind, &ChildrenChangeEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kDeferredChangeEntryRows = {kDeferredChangeRows, std::size(kDeferredChangeRows)};

void ForgetDeferredChanges(lua_State* L) {
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kDeferredChangesKey);
}

void RunChangesDeferredWhileDrawing(lua_State* L) {
    RunRemovalsDeferredWhileHandlersRan();
    if (!L)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, kDeferredChangesKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // A change made by a deferred one is made at once: the drawing is over.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kDeferredChangesKey);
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

}  // namespace gui
