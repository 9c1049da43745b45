#include "scriptsurface/SurfaceListing.h"

#include "heap/CountedHeap.h"

#include <lua.hpp>

#include <cstring>
#include <string>

namespace scriptfuzz {

namespace {

// The bindings' own fields of a class table: metamethods, accessor tables, bookkeeping.
bool BindingsOwn(const char* name) {
    return std::strncmp(name, "__", 2) == 0 || name[0] == '.' || std::strncmp(name, "tolua_", 6) == 0;
}

// The class name the table at `index` stands for (a class table or its stand-in: the registry maps
// both to the name, and the name to the class table), or null.
const char* ClassName(lua_State* L, int index) {
    lua_pushvalue(L, index);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    bool isClass = false;
    if (name) {
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        isClass = lua_istable(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);  // the registry keeps the string alive
    return isClass ? name : nullptr;
}

// Appends the string keys of the table at `table` (the bindings' own left out) to the list at `list`;
// `functionsOnly` keeps only the keys that hold functions.
void AppendKeys(lua_State* L, int table, int list, bool functionsOnly) {
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) == LUA_TSTRING && !BindingsOwn(lua_tostring(L, -2)) &&
            (!functionsOnly || lua_isfunction(L, -1))) {
            lua_pushvalue(L, -2);
            lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
        }
        lua_pop(L, 1);
    }
}

// classes[name] = {base, entries, get, set} for the class table at `table` named by the string at `name`.
void ListClass(lua_State* L, int classes, int name, int table) {
    lua_newtable(L);
    const int entry = lua_gettop(L);
    if (lua_getmetatable(L, table)) {
        if (const char* base = ClassName(L, lua_gettop(L))) {
            lua_pushstring(L, base);
            lua_setfield(L, entry, "base");
        }
        lua_pop(L, 1);
    }
    lua_newtable(L);
    AppendKeys(L, table, lua_gettop(L), true);
    lua_setfield(L, entry, "entries");
    for (const char* accessor : {".get", ".set"}) {
        lua_newtable(L);
        lua_getfield(L, table, accessor);
        if (lua_istable(L, -1))
            AppendKeys(L, lua_gettop(L), lua_gettop(L) - 1, false);
        lua_pop(L, 1);
        lua_setfield(L, entry, accessor + 1);
    }
    lua_pushvalue(L, name);
    lua_insert(L, -2);
    lua_rawset(L, classes);
}

// Walks the table at `table` (named `path`, "" for the globals): a field holding a class gets its path
// recorded in the class's listing, once; a function is listed in `functions`; a module table is walked
// in turn, `depth` levels at most. `seen` keeps each table to one walk.
void Walk(lua_State* L, int table, const std::string& path, int depth, int classes, int functions, int seen) {
    lua_pushvalue(L, table);
    lua_rawget(L, seen);
    const bool walked = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (walked || depth < 0 || !lua_checkstack(L, 10))
        return;
    lua_pushvalue(L, table);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        const std::string key = lua_tostring(L, -2);
        const std::string field = path.empty() ? key : path + "." + key;
        const int value = lua_gettop(L);
        if (lua_isfunction(L, value) && !BindingsOwn(key.c_str())) {
            lua_pushstring(L, field.c_str());
            lua_rawseti(L, functions, static_cast<int>(lua_objlen(L, functions)) + 1);
        } else if (lua_istable(L, value)) {
            if (const char* name = ClassName(L, value)) {
                lua_getfield(L, classes, name);
                if (lua_istable(L, -1)) {
                    lua_getfield(L, -1, "path");
                    if (lua_isnil(L, -1)) {
                        lua_pushstring(L, field.c_str());
                        lua_setfield(L, -3, "path");
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            } else if (key != "_G" && key != "package" && key != "loaded") {
                Walk(L, value, field, depth - 1, classes, functions, seen);
            }
        }
        lua_settop(L, value - 1);
    }
}

int ScriptSurface(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);  // 1: the answer
    lua_newtable(L);  // 2: classes
    lua_newtable(L);  // 3: functions
    lua_newtable(L);  // 4: tables walked
    // The class tables: registry[name] = table and registry[table] = name; "const T" is T's twin.
    lua_newtable(L);  // 5: the names, listed first (the registry takes no new keys while it is walked)
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1) && std::strncmp(lua_tostring(L, -2), "const ", 6)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3)) {
                lua_pushvalue(L, -3);
                lua_rawseti(L, 5, static_cast<int>(lua_objlen(L, 5)) + 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, 5)); ++i) {
        lua_rawgeti(L, 5, i);
        lua_pushvalue(L, -1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        ListClass(L, 2, lua_gettop(L) - 1, lua_gettop(L));
        lua_pop(L, 2);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    Walk(L, lua_gettop(L), "", 4, 2, 3, 4);
    lua_settop(L, 3);
    lua_setfield(L, 1, "functions");
    lua_setfield(L, 1, "classes");
    return 1;
}

// The counted blocks made so far, and whether the refusal the run set is still to come.
int CountedBlocks(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(heap::CountedBlocks()));
    lua_pushboolean(L, heap::RefusalPending());
    return 2;
}

// Refuses the nth counted block from now (0: none).
int RefuseCountedBlock(lua_State* L) {
    const lua_Number n = luaL_checknumber(L, 1);
    heap::RefuseCountedBlock(n >= 1 && n < 1e15 ? static_cast<unsigned long>(n) : 0);
    return 0;
}

}  // namespace

int OpenSurfaceListing(lua_State* L) {
    lua_register(L, "ScriptSurface", ScriptSurface);
    lua_register(L, "CountedBlocks", CountedBlocks);
    lua_register(L, "RefuseCountedBlock", RefuseCountedBlock);
    return 1;
}

}  // namespace scriptfuzz
