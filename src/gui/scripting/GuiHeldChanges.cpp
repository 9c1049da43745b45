// Changes held while the GUI draws: the entries that destroy, detach or attach windows, called from a
// handler the drawing runs, wait until the drawing is done.
#include "game/LuaManager.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/scripting/GuiScriptSupport.h"

#include <CEGUI/System.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace gui {

namespace {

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

int HeldWhileDrawingKind(const GuardedEntryPlace& entry) {
    return entry.library && HeldWhileDrawing(entry.name);
}

const EntryWrapperRow kHeldChangeRows[] = {
    {&HeldWhileDrawingKind, &HeldWhileDrawingEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kHeldChangeEntryRows = {kHeldChangeRows, std::size(kHeldChangeRows)};

void ForgetHeldChanges(lua_State* L) {
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kHeldChangesKey);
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

}  // namespace gui
