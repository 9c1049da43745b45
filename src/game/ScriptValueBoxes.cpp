// Emptying the boxes of freed objects (see ScriptValueBoxes.h).
#include "game/ScriptValueBoxes.h"

#include "foundation/ScriptValues.h"

#include <lua.hpp>

#include <cstdint>
#include <initializer_list>

namespace {

// Pushes the array of distinct box caches: the registry's own and every class's tolua_ubox.
void PushScriptBoxCaches(lua_State* L) {
    // A list made earlier is reused as it stands, so a cache that appears later is missed until
    // this registry key is cleared.
    lua_getfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);  // list
    const int list = lua_gettop(L);
    // Keyed by the cache tables themselves, so a cache shared by several classes enters the list
    // once.
    lua_newtable(L);  // seen
    const int seen = lua_gettop(L);
    int count = 0;
    auto add = [&]() {  // the candidate at the top is consumed
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, seen);
            const bool known = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            if (!known) {
                lua_pushvalue(L, -1);
                lua_pushboolean(L, 1);
                lua_rawset(L, seen);
                lua_pushvalue(L, -1);
                lua_rawseti(L, list, ++count);
            }
        }
        lua_pop(L, 1);
    };
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
    add();
    lua_pushnil(L);
    // add consumes the looked-up field, leaving the class table on top; the pop below then leaves
    // the key that lua_next needs. The list is stored only after the walk, because adding a field
    // to a table during its traversal is undefined.
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "tolua_ubox");
            lua_rawget(L, -2);
            add();
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);  // seen
    lua_pushvalue(L, list);
    lua_setfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
}

// Subtracting after the lower-bound check avoids an overflow in first + bytes. With first 0x1000
// and bytes 0x20, 0x101F is inside and 0x1020 is not.
bool BoxAddressIn(const void* address, uintptr_t first, size_t bytes) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return a >= first && a - first < bytes;
}

// Empties and drops the entries of the table at `table` keyed by a freed address: boxes are set
// to null (`boxes`), other values only dropped.
void EmptyBoxEntries(lua_State* L, int table, const void* first, size_t bytes, bool boxes) {
    auto empty = [&](int value) {
        if (boxes && lua_type(L, value) == LUA_TUSERDATA)
            *static_cast<void**>(lua_touserdata(L, value)) = nullptr;
    };
    // A single object is looked up directly by its address; only a range needs the walk over the
    // whole table.
    if (bytes == 0) {
        lua_pushlightuserdata(L, const_cast<void*>(first));
        lua_rawget(L, table);
        if (!lua_isnil(L, -1)) {
            empty(lua_gettop(L));
            lua_pushlightuserdata(L, const_cast<void*>(first));
            lua_pushnil(L);
            lua_rawset(L, table);
        }
        lua_pop(L, 1);
        return;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(first);
    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        if (lua_type(L, -2) == LUA_TLIGHTUSERDATA && BoxAddressIn(lua_touserdata(L, -2), begin, bytes)) {
            empty(lua_gettop(L));
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, table);  // clearing an existing field is allowed during the traversal
        }
        lua_pop(L, 1);
    }
}

}  // namespace

void DropBoxFromCache(lua_State* L, int index, const void* object) {
    // The pushes below would shift a relative index, so it is made absolute first: with five
    // values on the stack, -1 becomes 5.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (!lua_getmetatable(L, index))
        return;
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
    // A class without a cache of its own falls back to the registry's. The replaced value is
    // popped first, so both paths leave the metatable and the candidate on the stack for the final
    // pop of two.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        // The entry goes only if it is this very box; another box cached for the same address
        // stays.
        const bool cached = lua_rawequal(L, -1, index) != 0;
        lua_pop(L, 1);
        if (cached) {
            lua_pushlightuserdata(L, const_cast<void*>(object));
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 2);
}

void EmptyScriptValues(lua_State* L, const void* first, size_t bytes) {
    if (!L || !first)
        return;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 12))
        return;
    PushScriptBoxCaches(L);
    const int list = lua_gettop(L);
    const int count = static_cast<int>(lua_objlen(L, list));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        if (lua_istable(L, -1))
            EmptyBoxEntries(L, lua_gettop(L), first, bytes, true);
        lua_pop(L, 1);
    }
    // The values in these tables are not treated as boxes, so nothing is written through them;
    // only the keys of freed addresses go.
    for (const char* key : {"tolua_gc", ScriptValues::kCreatedKey, ScriptValues::kLoansKey}) {
        lua_getfield(L, LUA_REGISTRYINDEX, key);
        if (lua_istable(L, -1))
            EmptyBoxEntries(L, lua_gettop(L), first, bytes, false);
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}
