// Emptying the boxes of freed objects (see ScriptValueBoxes.h).
#include "game/script/ScriptValueBoxes.h"

#include "foundation/ScriptValues.h"
#include "game/script/ScriptCollectors.h"

#include <lua.hpp>

#include <cstdint>
#include <initializer_list>

namespace {

// Pushes the array of distinct box caches: the registry's own and every class's tolua_ubox.
void PushScriptBoxCaches(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);  // list
    const int list = lua_gettop(L);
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

// Registry tables of the parts of objects: owner address -> {part address -> true}, and part
// address -> owner address.
constexpr char kPartsKey[] = "client_tolua_parts";
constexpr char kPartOwnersKey[] = "client_tolua_part_owners";

// Pushes the registry table `key`, made when missing.
void PushRegistryTable(lua_State* L, const char* key) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// Drops `part` from its owner's parts (the part went by itself: collected, or dead).
void DropPart(lua_State* L, const void* part) {
    lua_getfield(L, LUA_REGISTRYINDEX, kPartOwnersKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlightuserdata(L, const_cast<void*>(part));
    lua_rawget(L, -2);  // owners owner
    if (!lua_isnil(L, -1)) {
        lua_getfield(L, LUA_REGISTRYINDEX, kPartsKey);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -2);  // owners owner parts its-parts
            if (lua_istable(L, -1)) {
                lua_pushlightuserdata(L, const_cast<void*>(part));
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, const_cast<void*>(part));
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    lua_pop(L, 2);
}

// Moves the parts of the owners in [first, first + bytes) (`bytes` 0: the owner at `first`) into
// the list at `list` (a sequence of light userdata; nil there is replaced by a table once a part is
// found), dropping their entries.
void TakeParts(lua_State* L, int list, const void* first, size_t bytes) {
    lua_getfield(L, LUA_REGISTRYINDEX, kPartsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int parts = lua_gettop(L);
    auto take = [&](int owned) {  // the owner's table of parts at `owned`
        if (!lua_istable(L, list)) {
            lua_newtable(L);
            lua_replace(L, list);
        }
        lua_pushnil(L);
        while (lua_next(L, owned)) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
        }
    };
    if (bytes == 0) {
        lua_pushlightuserdata(L, const_cast<void*>(first));
        lua_rawget(L, parts);
        if (lua_istable(L, -1)) {
            take(lua_gettop(L));
            lua_pushlightuserdata(L, const_cast<void*>(first));
            lua_pushnil(L);
            lua_rawset(L, parts);
        }
        lua_pop(L, 2);
        return;
    }
    const uintptr_t begin = reinterpret_cast<uintptr_t>(first);
    lua_pushnil(L);
    while (lua_next(L, parts)) {  // owner table
        if (lua_type(L, -2) == LUA_TLIGHTUSERDATA && BoxAddressIn(lua_touserdata(L, -2), begin, bytes) &&
            lua_istable(L, -1)) {
            take(lua_gettop(L));
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, parts);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace

void NoteScriptValuePart(lua_State* L, const void* owner, const void* part) {
    if (!L || !owner || !part || !lua_checkstack(L, 8))
        return;
    DropPart(L, part);
    PushRegistryTable(L, kPartOwnersKey);
    lua_pushlightuserdata(L, const_cast<void*>(part));
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    PushRegistryTable(L, kPartsKey);
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<void*>(owner));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushlightuserdata(L, const_cast<void*>(part));
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void EmptyScriptValueParts(lua_State* L, const void* owner) {
    if (!L || !owner || !lua_checkstack(L, 4))
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, kPartsKey);
    bool owns = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(owner));
        lua_rawget(L, -2);
        owns = lua_istable(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (owns)
        EmptyScriptValues(L, owner, 0);
}

void ForgetScriptValuePart(lua_State* L, const void* part) {
    if (L && part && lua_checkstack(L, 6))
        DropPart(L, part);
}

const void* ScriptValuePartOwner(lua_State* L, const void* part) {
    if (!L || !part || !lua_checkstack(L, 4))
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kPartOwnersKey);
    const void* owner = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(part));
        lua_rawget(L, -2);
        owner = lua_touserdata(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owner;
}

void DropBoxFromCache(lua_State* L, int index, const void* object) {
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (!lua_getmetatable(L, index))
        return;
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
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
    for (const char* key : {"tolua_gc", ScriptValues::kCreatedKey, ScriptValues::kLoansKey}) {
        lua_getfield(L, LUA_REGISTRYINDEX, key);
        if (lua_istable(L, -1))
            EmptyBoxEntries(L, lua_gettop(L), first, bytes, false);
        lua_pop(L, 1);
    }
    // The parts of what went go with it: those the collector owns are deleted first.
    lua_pushnil(L);
    const int parts = lua_gettop(L);
    TakeParts(L, parts, first, bytes);
    for (int i = 1, count = lua_istable(L, parts) ? static_cast<int>(lua_objlen(L, parts)) : 0; i <= count; ++i) {
        lua_rawgeti(L, parts, i);
        void* part = lua_touserdata(L, -1);
        lua_pop(L, 1);
        DropPart(L, part);
        // A part at its owner's own address (a first field) went with the owner's boxes above.
        if (bytes == 0 ? part == first : BoxAddressIn(part, reinterpret_cast<uintptr_t>(first), bytes))
            continue;
        CollectOwnedObject(L, part);
        EmptyScriptValues(L, part, 0);
    }
    lua_settop(L, top);
}
