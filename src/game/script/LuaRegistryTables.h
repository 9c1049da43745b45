#pragma once
// Tables the script host and the guards keep in Lua's registry under a name of their own, made on
// first use, and what the registry says of a value's class.
#include <lua.hpp>

namespace scripttables {

// Pushes a new table; with `weakKeys` it lets go of its keys once nothing else holds them.
inline void PushNewTable(lua_State* L, bool weakKeys) {
    lua_newtable(L);
    if (weakKeys) {
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    }
}

// Pushes the registry's table `key`, made when missing (PushNewTable).
inline void PushRegistryTable(lua_State* L, const char* key, bool weakKeys = false) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    PushNewTable(L, weakKeys);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// The same under the light key `tag` (an address of the caller's), which makes no string.
inline void PushRegistryTableAt(lua_State* L, const void* tag, bool weakKeys = false) {
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    PushNewTable(L, weakKeys);
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the binding library's table `tolua` as it was the first time this was called, a package's
// opening before any script ran (nil while none has opened one): the guards put their entries in
// that table, never in a `tolua` a script put in the globals, or in its own environment
// (setfenv(0, env)), before a package opened later (the GUI's, as the GUI starts).
inline void PushToluaTable(lua_State* L) {
    static const char kKey[] = "client_tolua_table";
    lua_getfield(L, LUA_REGISTRYINDEX, kKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_getglobal(L, "tolua");
    if (!lua_istable(L, -1))
        return;
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kKey);
}

// Whether the value at `index` is a value of a script class: a userdata whose metatable the registry
// names (the binding library registers registry[mt] = class name for every class it opens).
inline bool IsScriptClassValue(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return named;
}

}  // namespace scripttables
