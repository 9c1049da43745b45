#include "game/script/OpenedBaseLibrary.h"

#include <lua.hpp>

namespace scriptbase {

namespace {

// The registry's key of the kept table: an address of this file, which no script can name.
const char kOpenedBaseLibrary = 0;

void PushKey(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kOpenedBaseLibrary));
}

}  // namespace

void KeepOpenedBaseLibrary(lua_State* L) {
    PushKey(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool kept = lua_istable(L, -1);
    lua_pop(L, 1);
    if (kept)
        return;
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    PushKey(L);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushOpenedBaseLibrary(lua_State* L) {
    PushKey(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

}  // namespace scriptbase
