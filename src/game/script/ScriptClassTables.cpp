// Stand-ins for the class tables (see ScriptClassTables.h).
#include "game/script/ScriptClassTables.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptErrors.h"

#include <lua.hpp>

#include <cstring>

namespace {

// registry[kStandInsKey][class table] = its stand-in; registry[kClassesKey][stand-in] = its class table.
constexpr char kStandInsKey[] = "client_tolua_class_stand_ins";
constexpr char kClassesKey[] = "client_tolua_class_tables";

bool IsBookkeepingKey(const char* key) {
    return std::strncmp(key, "tolua_", 6) == 0;
}

// A field the library owns: its bookkeeping, the metatable events, the accessor and operator tables.
bool IsLibraryKey(const char* key) {
    return IsBookkeepingKey(key) || std::strncmp(key, "__", 2) == 0 || key[0] == '.';
}

// Copies the accessor and operator tables and the constants of the class table at `table` into its
// stand-in at `standIn`, so that rawget finds them there too (a package opened later may have added
// them). Methods and nested classes are read through.
void CopyClassTables(lua_State* L, int table, int standIn) {
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -2);
            const int type = lua_type(L, -1);
            const bool constant = type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TBOOLEAN;
            if (key[0] == '.' ? std::strcmp(key, ".collector") != 0 : constant && !IsLibraryKey(key)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, standIn);
                continue;
            }
        }
        lua_pop(L, 1);
    }
}

// Upvalue 1 of each: the class table.
int StandInIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING && IsBookkeepingKey(lua_tostring(L, 2))) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

int StandInNewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING && IsLibraryKey(lua_tostring(L, 2))) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        return scripterrors::RaiseFormatted(L, "'%s' of the class %s is the bindings' own: scripts cannot set it",
                                            lua_tostring(L, 2), name ? name : "?");
    }
    // As the library's own assignment to a class: a static field's setter, else the field itself.
    // Not through the class table's assignment event: for a class whose base has a base (a window, a
    // button, the system) that event calls its base's base's event on the same class again, without
    // end, and the script failed with a C stack overflow.
    lua_pushvalue(L, lua_upvalueindex(1));
    const int table = lua_gettop(L);
    lua_pushliteral(L, ".set");
    lua_rawget(L, table);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
            lua_pushvalue(L, table);
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
    }
    lua_settop(L, table);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, table);
    return 0;
}

// Calling the stand-in (`CEGUI.URect(...)`) calls the class (whose call event gets the class first).
int StandInCall(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Makes the stand-in of the class table at `table` (named `name`, at `nameIndex`), records it in the
// maps at `map` and `classes`.
void MakeStandIn(lua_State* L, int map, int classes, int table, int nameIndex) {
    lua_newtable(L);  // stand-in
    const int standIn = lua_gettop(L);
    lua_newtable(L);  // its metatable
    const lua_CFunction events[] = {StandInIndex, StandInNewIndex, StandInCall};
    const char* names[] = {"__index", "__newindex", "__call"};
    for (int i = 0; i < 3; ++i) {
        lua_pushvalue(L, table);
        lua_pushcclosure(L, events[i], 1);
        lua_setfield(L, -2, names[i]);
    }
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, standIn);
    // The library's static entries check their first argument is the class: registry[table] = name.
    lua_pushvalue(L, standIn);
    lua_pushvalue(L, nameIndex);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, table);
    lua_pushvalue(L, standIn);
    lua_rawset(L, map);
    lua_pushvalue(L, standIn);
    lua_pushvalue(L, table);
    lua_rawset(L, classes);
    lua_pop(L, 1);
}

// Gives the fields of the table at the top of the stack, and of every table they reach, that hold a
// class table its stand-in; `visited` and `map` are stack indices.
void ReplaceClassTables(lua_State* L, int visited, int map) {
    const int table = lua_gettop(L);
    lua_pushvalue(L, table);
    lua_rawget(L, visited);
    const bool seen = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (seen || !lua_checkstack(L, 8))
        return;
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, visited);
    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, map);  // key value stand-in?
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, -3);
                lua_insert(L, -2);
                lua_rawset(L, table);  // an existing field: allowed during the traversal
            } else {
                lua_pop(L, 1);
            }
            ReplaceClassTables(L, visited, map);  // a class table holds its nested classes
        }
        lua_pop(L, 1);
    }
}

}  // namespace

void GuardClassTables(lua_State* L) {
    if (!L || !lua_checkstack(L, 16))
        return;
    const int top = lua_gettop(L);
    scripttables::PushRegistryTable(L, kStandInsKey);
    const int map = lua_gettop(L);
    scripttables::PushRegistryTable(L, kClassesKey);
    const int classes = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, map)) {  // class stand-in
        CopyClassTables(L, lua_gettop(L) - 1, lua_gettop(L));
        lua_pop(L, 1);
    }
    // The class tables without a stand-in (registry[name] = table, registry[table] = name), listed
    // first: the registry takes no new keys while it is walked.
    lua_newtable(L);
    const int list = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {  // name table
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            const bool classTable = lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3);
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_rawget(L, map);
            const bool done = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (classTable && !done) {
                lua_pushvalue(L, -1);
                lua_rawseti(L, list, ++count);
            }
        }
        lua_pop(L, 1);
    }
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        const int table = lua_gettop(L);
        lua_pushvalue(L, table);
        lua_rawget(L, LUA_REGISTRYINDEX);  // its name
        MakeStandIn(L, map, classes, table, lua_gettop(L));
        lua_rawgeti(L, list, i);
        lua_rawget(L, map);
        CopyClassTables(L, table, lua_gettop(L));
        lua_settop(L, table - 1);
    }
    // getmetatable of a value gives its class's stand-in, and of a stand-in its base class's.
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        const int table = lua_gettop(L);
        lua_pushvalue(L, table);
        lua_rawget(L, map);
        const int standIn = lua_gettop(L);
        lua_pushliteral(L, "__metatable");
        lua_pushvalue(L, standIn);
        lua_rawset(L, table);
        if (lua_getmetatable(L, table)) {
            lua_rawget(L, map);  // the base's stand-in, or nil
            if (lua_istable(L, -1) && lua_getmetatable(L, standIn)) {
                lua_pushliteral(L, "__metatable");
                lua_pushvalue(L, -3);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_settop(L, table - 1);
    }
    lua_newtable(L);  // visited
    const int visited = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ReplaceClassTables(L, visited, map);
    lua_settop(L, top);
}

void ExposeClassTables(lua_State* L) {
    if (!L || !lua_checkstack(L, 16))
        return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kClassesKey);
    if (lua_istable(L, -1)) {
        const int classes = lua_gettop(L);
        lua_newtable(L);  // visited
        const int visited = lua_gettop(L);
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        ReplaceClassTables(L, visited, classes);
    }
    lua_settop(L, top);
}
