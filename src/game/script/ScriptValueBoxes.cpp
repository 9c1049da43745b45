// Emptying the boxes of freed objects (see ScriptValueBoxes.h).
#include "game/script/ScriptValueBoxes.h"

#include "foundation/ScriptValues.h"
#include "game/script/LuaRegistryTables.h"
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

// How a range is looked for in a table: address by address when the range is short beside the
// entries the table holds (one look-up an address), else by walking every entry once. Either finds
// the same entries; the choice keeps a range's cost to the smaller of the two, so that a range
// costs what lies in it however many other values scripts hold.
struct RangeSearch {
    uintptr_t begin = 0;
    size_t bytes = 0;  // 0: the single address `begin`
    int counts = 0;    // the stack index of the table of entry counts (a range only)
};

// The entries of each table at its last walk (a table with weak keys in the registry: coroutines
// share it). A stale count only makes one search slower than it needs to be: a walk counts afresh.
constexpr char kEntryCountsKey[] = "client_tolua_box_entries";

void PushEntryCounts(lua_State* L) {
    scripttables::PushRegistryTable(L, kEntryCountsKey, true);
}

// Calls `found()` for each entry of the table at `table` keyed by an address the search covers,
// with the key at -2 and the value at -1; `found` leaves the stack as it was.
template <typename Found>
void ForEachEntryIn(lua_State* L, int table, const RangeSearch& search, Found found) {
    auto at = [&](uintptr_t address) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(address));
        lua_pushvalue(L, -1);
        lua_rawget(L, table);
        if (!lua_isnil(L, -1))
            found();
        lua_pop(L, 2);
    };
    if (search.bytes == 0) {
        at(search.begin);
        return;
    }
    lua_pushvalue(L, table);
    lua_rawget(L, search.counts);
    const double entries = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (static_cast<double>(search.bytes) <= entries) {
        for (size_t offset = 0; offset < search.bytes; ++offset)
            at(search.begin + offset);
        return;
    }
    size_t walked = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {  // key value
        ++walked;
        if (lua_type(L, -2) == LUA_TLIGHTUSERDATA && BoxAddressIn(lua_touserdata(L, -2), search.begin, search.bytes))
            found();
        lua_pop(L, 1);
    }
    lua_pushvalue(L, table);
    lua_pushnumber(L, static_cast<lua_Number>(walked));
    lua_rawset(L, search.counts);
}

// Empties and drops the entries of the table at `table` keyed by a freed address: boxes are set
// to null (`boxes`), other values only dropped. Clearing an existing field is allowed during a
// traversal.
void EmptyBoxEntries(lua_State* L, int table, const RangeSearch& search, bool boxes) {
    ForEachEntryIn(L, table, search, [&]() {
        if (boxes && lua_type(L, -1) == LUA_TUSERDATA)
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, table);
    });
}

// Registry tables of the parts of objects: owner address -> {part address -> true}, and part
// address -> owner address.
constexpr char kPartsKey[] = "client_tolua_parts";
constexpr char kPartOwnersKey[] = "client_tolua_part_owners";

// The entries of the part owners' table now and at most since it was last made anew: Lua never
// shrinks a table whose entries are removed, so once most have gone the table is copied into one
// of the size it needs (a loop that made many parts would otherwise keep their room for good).
constexpr char kPartCountKey[] = "client_tolua_part_count";
constexpr char kPartPeakKey[] = "client_tolua_part_peak";
constexpr double kPartTableKeptBelow = 1024;

double RegistryNumber(lua_State* L, const char* key) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

void SetRegistryNumber(lua_State* L, const char* key, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// One more or one less entry in the owners' table at `owners` (made anew when it shrank enough).
void CountPartOwners(lua_State* L, int owners, int change) {
    const double count = RegistryNumber(L, kPartCountKey) + change;
    SetRegistryNumber(L, kPartCountKey, count);
    const double peak = RegistryNumber(L, kPartPeakKey);
    if (count > peak) {
        SetRegistryNumber(L, kPartPeakKey, count);
        return;
    }
    if (peak < kPartTableKeptBelow || count * 4 > peak)
        return;
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, owners)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kPartOwnersKey);
    SetRegistryNumber(L, kPartPeakKey, count);
}

// Drops `part` from its owner's parts (the part went by itself: collected, or dead). An owner left
// without parts keeps `true` in the parts table in place of its emptied set, whose room goes.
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
                lua_pushnil(L);
                if (lua_next(L, -2)) {
                    lua_pop(L, 2);
                } else {
                    lua_pushvalue(L, -3);
                    lua_pushboolean(L, 1);
                    lua_rawset(L, -4);
                }
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, const_cast<void*>(part));
        lua_pushnil(L);
        lua_rawset(L, -4);
        CountPartOwners(L, lua_gettop(L) - 1, -1);
    }
    lua_pop(L, 2);
}

// Moves the parts of the owners the search covers into the list at `list` (a sequence of light
// userdata; nil there is replaced by a table once a part is found), dropping their entries.
void TakeParts(lua_State* L, int list, const RangeSearch& search) {
    lua_getfield(L, LUA_REGISTRYINDEX, kPartsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int parts = lua_gettop(L);
    ForEachEntryIn(L, parts, search, [&]() {  // owner table
        if (!lua_istable(L, -1)) {            // no parts left
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, parts);
            return;
        }
        if (!lua_istable(L, list)) {
            lua_newtable(L);
            lua_replace(L, list);
        }
        const int owned = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, owned)) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
        }
        lua_pushvalue(L, owned - 1);
        lua_pushnil(L);
        lua_rawset(L, parts);
    });
    lua_pop(L, 1);
}

}  // namespace

void NoteScriptValuePart(lua_State* L, const void* owner, const void* part) {
    if (!L || !owner || !part || !lua_checkstack(L, 8))
        return;
    DropPart(L, part);
    scripttables::PushRegistryTable(L, kPartOwnersKey);
    lua_pushlightuserdata(L, const_cast<void*>(part));
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawset(L, -3);
    CountPartOwners(L, lua_gettop(L), 1);
    lua_pop(L, 1);
    scripttables::PushRegistryTable(L, kPartsKey);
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
        owns = !lua_isnil(L, -1);  // its parts, or true once they all went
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
    if (!lua_checkstack(L, 16))
        return;
    PushScriptBoxCaches(L);
    const int list = lua_gettop(L);
    const int count = static_cast<int>(lua_objlen(L, list));
    RangeSearch search;
    search.begin = reinterpret_cast<uintptr_t>(first);
    search.bytes = bytes;
    if (bytes != 0) {
        PushEntryCounts(L);
        search.counts = lua_gettop(L);
    }
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, list, i);
        if (lua_istable(L, -1))
            EmptyBoxEntries(L, lua_gettop(L), search, true);
        lua_pop(L, 1);
    }
    for (const char* key : {"tolua_gc", ScriptValues::kCreatedKey, ScriptValues::kLoansKey}) {
        lua_getfield(L, LUA_REGISTRYINDEX, key);
        if (lua_istable(L, -1))
            EmptyBoxEntries(L, lua_gettop(L), search, false);
        lua_pop(L, 1);
    }
    // The parts of what went go with it: those the collector owns are deleted first.
    lua_pushnil(L);
    const int parts = lua_gettop(L);
    TakeParts(L, parts, search);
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
