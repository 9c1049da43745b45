#pragma once
// Tables the script host and the guards keep in Lua's registry under a name of their own, made on
// first use.
#include <lua.hpp>

namespace scripttables {

// Pushes the registry's table `key`, made when missing; with `weakKeys` a new one lets go of its
// keys once nothing else holds them.
inline void PushRegistryTable(lua_State* L, const char* key, bool weakKeys = false) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (weakKeys) {
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

}  // namespace scripttables
