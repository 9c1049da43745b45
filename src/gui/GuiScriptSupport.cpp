#include "gui/GuiScriptSupport.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <string>

namespace gui {

namespace {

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

void RefreshGuiClassSupers(lua_State* state) {
    if (!state)
        return;
    static const char* const kClasses[] = {"CEGUI::CEditboxText"};
    for (const char* name : kClasses) {
        CopySupers(state, name, "CEGUI::Window");
        CopySupers(state, std::string("const ") + name, "const CEGUI::Window");
    }
}

}  // namespace gui
