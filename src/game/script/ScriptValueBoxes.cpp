// Emptying the boxes of freed objects (see ScriptValueBoxes.h).
#include "game/script/ScriptValueBoxes.h"

#include "foundation/ScriptValues.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptCollectors.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// The key, in the list of box caches, of the tables that hold each cache: holders[i] is the array of
// the class tables whose "tolua_ubox" is list[i] (the registry's own is found by its name).
char kBoxHoldersTag;

// Pushes the array of distinct box caches: the registry's own and every class's tolua_ubox.
void PushScriptBoxCaches(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);  // list
    const int list = lua_gettop(L);
    lua_newtable(L);  // holders
    const int holders = lua_gettop(L);
    lua_newtable(L);  // seen: cache -> its index in the list
    const int seen = lua_gettop(L);
    int count = 0;
    auto add = [&](int holder) {  // the candidate at the top is consumed; `holder` 0: the registry
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, seen);
            int index = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            if (index == 0) {
                index = ++count;
                lua_pushvalue(L, -1);
                lua_pushinteger(L, index);
                lua_rawset(L, seen);
                lua_pushvalue(L, -1);
                lua_rawseti(L, list, index);
                lua_newtable(L);
                lua_rawseti(L, holders, index);
            }
            if (holder) {
                lua_rawgeti(L, holders, index);
                lua_pushvalue(L, holder);
                lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    };
    lua_pushstring(L, "tolua_ubox");
    const int name = lua_gettop(L);
    lua_pushvalue(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    add(0);
    // The class tables first, then their caches: nothing made during the registry's walk (a
    // finalizer run by it could add a key to the registry).
    lua_newtable(L);
    const int classes = lua_gettop(L);
    int found = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, name);
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, -2);
                lua_rawseti(L, classes, ++found);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    for (int i = 1; i <= found; ++i) {
        lua_rawgeti(L, classes, i);
        lua_pushvalue(L, name);
        lua_rawget(L, -2);
        add(lua_gettop(L) - 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 3);  // classes, name, seen
    lua_pushlightuserdata(L, &kBoxHoldersTag);
    lua_insert(L, -2);
    lua_rawset(L, list);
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
// traversal. Returns how many went.
int EmptyBoxEntries(lua_State* L, int table, const RangeSearch& search, bool boxes) {
    int gone = 0;
    ForEachEntryIn(L, table, search, [&]() {
        if (boxes && lua_type(L, -1) == LUA_TUSERDATA)
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_rawset(L, table);
        ++gone;
    });
    return gone;
}

// Registry tables of the parts of objects: owner address -> {part address -> true}, and part
// address -> owner address.
constexpr char kPartsKey[] = "client_tolua_parts";
constexpr char kPartOwnersKey[] = "client_tolua_part_owners";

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
        NoteScriptTableEntriesGone(L, lua_gettop(L) - 1, 1);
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

// Pushes the metatable of the value at `index` and its class's box cache (its own "tolua_ubox", else
// the registry's; not a table when neither is). False, pushing nothing, for a value with no metatable.
bool PushBoxCacheOf(lua_State* L, int index) {
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (!lua_getmetatable(L, index))
        return false;
    lua_pushliteral(L, "tolua_ubox");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    return true;
}

// ---- The capacity of tables whose entries come and go --------------------------------------------
// Lua never shrinks a table whose entries are removed: only an insertion into a full table sizes it
// anew, to what it then holds. A loop that made many values would leave the tables that knew them
// at their largest for good: the collector's table of the objects it owns, the box cache of their
// classes, the part owners. Entries leaving such a table are counted; once as many went as half
// the entries it held at its last count (and at least kRecountAfterGone), they are counted again, and
// the table is due once three quarters of the most it held have gone: where no script runs, it is
// copied into a table of the size it needs, which takes its place wherever it is held. A count
// costs the table's size and comes only after a share of that size went, and none comes while the
// table is due, so each entry gone pays a bounded share of it.

struct TableCapacity {
    double gone = 0;     // entries that left since the last count
    double entries = 0;  // at the last count
    double peak = 0;     // the most held (as counted) since the table was made anew
    bool due = false;
};

char kTableCapacitiesTag;                  // registry[&tag]: table -> TableCapacity (weak keys)
char kShrinkDueTag;                        // registry[&tag]: the set of tables due for a look; nil when none is
constexpr double kRecountAfterGone = 256;  // the fewest entries gone before a table is counted again
constexpr double kLeastPeakShrunk = 1024;  // a table that never held this many keeps its capacity

// The capacity record of the table at `table` (in the records at `capacities`), made when missing.
TableCapacity* CapacityOf(lua_State* L, int capacities, int table) {
    lua_pushvalue(L, table);
    lua_rawget(L, capacities);
    auto* capacity = static_cast<TableCapacity*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (capacity)
        return capacity;
    capacity = new (lua_newuserdata(L, sizeof(TableCapacity))) TableCapacity();
    lua_pushvalue(L, table);
    lua_insert(L, -2);
    lua_rawset(L, capacities);
    return capacity;
}

size_t CountEntries(lua_State* L, int table) {
    size_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pop(L, 1);
        ++entries;
    }
    return entries;
}

// Counts the entries of the table at `table` into its record; true when three quarters of the most
// it held have gone (and that most was worth the copy). Entries that went in one batch since the
// last count (a freed block's values) were all there at once: they count towards the most.
bool RecountCapacity(lua_State* L, int table, TableCapacity* capacity) {
    const double entries = static_cast<double>(CountEntries(L, table));
    capacity->peak = std::max(capacity->peak, entries + capacity->gone);
    capacity->gone = 0;
    capacity->entries = entries;
    return capacity->peak >= kLeastPeakShrunk && entries * 4 <= capacity->peak;
}

// Sets each upvalue of the function at `function` that is `old` to `copy`, looking into the
// upvalues of the functions among them too (a guard over the library's collection event).
void ReplaceUpvalues(lua_State* L, int function, int old, int copy, int depth) {
    for (int i = 1; lua_getupvalue(L, function, i); ++i) {
        if (lua_rawequal(L, -1, old)) {
            lua_pop(L, 1);
            lua_pushvalue(L, copy);
            lua_setupvalue(L, function, i);
        } else {
            if (depth > 0 && lua_iscfunction(L, -1))
                ReplaceUpvalues(L, lua_gettop(L), old, copy, depth - 1);
            lua_pop(L, 1);
        }
    }
}

// Puts the table at `copy` in every place that holds the table at `old`: the registry's own names,
// the classes' "tolua_ubox" and the list of box caches at `caches`, the upvalues of the library's
// collection event and of its guards. `names` is the first of kTableHolderNames pushed strings. Nothing here
// makes a string or a table, so no collection (and no finalizer) runs while the two tables differ.
constexpr const char* kTableHolderNames[] = {"tolua_gc", "tolua_ubox", kPartOwnersKey, "tolua_gc_event", "__gc"};
void ReplaceTable(lua_State* L, int old, int copy, int caches, int names) {
    for (int i = 0; i < 3; ++i) {
        lua_pushvalue(L, names + i);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool held = lua_rawequal(L, -1, old) != 0;
        lua_pop(L, 1);
        if (held) {
            lua_pushvalue(L, names + i);
            lua_pushvalue(L, copy);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
    }
    lua_pushvalue(L, names + 3);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_iscfunction(L, -1))
        ReplaceUpvalues(L, lua_gettop(L), old, copy, 0);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &kBoxHoldersTag);
    lua_rawget(L, caches);
    const int holders = lua_gettop(L);
    for (int i = 1, count = static_cast<int>(lua_objlen(L, caches)); i <= count; ++i) {
        lua_rawgeti(L, caches, i);
        const bool cache = lua_rawequal(L, -1, old) != 0;
        lua_pop(L, 1);
        if (cache) {
            lua_pushvalue(L, copy);
            lua_rawseti(L, caches, i);
        }
        if (!lua_istable(L, holders))
            continue;
        lua_rawgeti(L, holders, i);
        for (int j = 1, classes = static_cast<int>(lua_objlen(L, -1)); j <= classes; ++j) {
            lua_rawgeti(L, -1, j);
            const int mt = lua_gettop(L);
            if (cache) {
                lua_pushvalue(L, names + 1);
                lua_pushvalue(L, copy);
                lua_rawset(L, mt);
            }
            lua_pushvalue(L, names + 4);
            lua_rawget(L, mt);
            if (lua_iscfunction(L, -1))
                ReplaceUpvalues(L, lua_gettop(L), old, copy, 1);
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Looks at the due table at `table` (see above); `capacities`, `caches` and `names` as for ReplaceTable.
void ShrinkIfDue(lua_State* L, int table, int capacities, int caches, int names) {
    TableCapacity* capacity = CapacityOf(L, capacities, table);
    lua_pushvalue(L, table);
    lua_rawget(L, capacities);  // keeps the record while the look runs
    capacity->due = false;
    if (!RecountCapacity(L, table, capacity)) {
        lua_pop(L, 1);
        return;
    }
    const double entries = capacity->entries;
    // Finalizers run by the making of the copy may still change the table; from the copy of its
    // entries to the end of ReplaceTable no collection runs.
    lua_createtable(L, 0, static_cast<int>(entries));
    const int copy = lua_gettop(L);
    if (lua_getmetatable(L, table))
        lua_setmetatable(L, copy);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
    ReplaceTable(L, table, copy, caches, names);
    TableCapacity* fresh = CapacityOf(L, capacities, copy);
    fresh->entries = entries;
    fresh->peak = entries;
    PushEntryCounts(L);
    lua_pushvalue(L, copy);
    lua_pushnumber(L, entries);
    lua_rawset(L, -3);
    lua_pop(L, 3);
}

}  // namespace

void NoteScriptTableEntriesGone(lua_State* L, int index, int count) {
    if (!L || count <= 0 || !lua_istable(L, index) || !lua_checkstack(L, 6))
        return;
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    scripttables::PushRegistryTableAt(L, &kTableCapacitiesTag, true);
    TableCapacity* capacity = CapacityOf(L, lua_gettop(L), index);
    capacity->gone += count;
    if (!capacity->due && capacity->gone >= std::max(kRecountAfterGone, capacity->entries / 2) &&
        RecountCapacity(L, index, capacity)) {
        capacity->due = true;
        scripttables::PushRegistryTableAt(L, &kShrinkDueTag);
        lua_pushvalue(L, index);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void NoteScriptBoxGone(lua_State* L, int index) {
    if (!L || !lua_checkstack(L, 4) || !PushBoxCacheOf(L, index))
        return;
    NoteScriptTableEntriesGone(L, -1, 1);
    lua_pop(L, 2);
}

bool ScriptTableRoomDue(lua_State* L) {
    if (!L || !lua_checkstack(L, 2))
        return false;
    lua_pushlightuserdata(L, &kShrinkDueTag);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool due = lua_istable(L, -1);
    lua_pop(L, 1);
    return due;
}

void GiveBackScriptTableRoom(lua_State* L) {
    lua_Debug caller;
    if (!ScriptTableRoomDue(L) || lua_getstack(L, 1, &caller) || !lua_checkstack(L, 24))
        return;
    const int top = lua_gettop(L);
    lua_pushlightuserdata(L, &kShrinkDueTag);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int due = lua_gettop(L);
    lua_pushlightuserdata(L, &kShrinkDueTag);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);  // what goes from here on is due for the next look
    scripttables::PushRegistryTableAt(L, &kTableCapacitiesTag, true);
    const int capacities = lua_gettop(L);
    PushScriptBoxCaches(L);
    const int caches = lua_gettop(L);
    const int names = caches + 1;
    for (const char* name : kTableHolderNames)
        lua_pushstring(L, name);
    lua_pushnil(L);
    while (lua_next(L, due)) {
        lua_pop(L, 1);
        ShrinkIfDue(L, lua_gettop(L), capacities, caches, names);
    }
    lua_settop(L, top);
}

void NoteScriptValuePart(lua_State* L, const void* owner, const void* part) {
    if (!L || !owner || !part || !lua_checkstack(L, 8))
        return;
    DropPart(L, part);
    scripttables::PushRegistryTable(L, kPartOwnersKey);
    lua_pushlightuserdata(L, const_cast<void*>(part));
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawset(L, -3);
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
    if (!PushBoxCacheOf(L, index))
        return;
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
    if (bytes == 0) {
        // One address, as every object's destruction reports: its key is pushed once and looked up
        // in each cache, most of which hold no box of it (a window's destruction empties some 30
        // addresses, each looked up in some 80 caches).
        lua_pushlightuserdata(L, const_cast<void*>(first));
        const int key = lua_gettop(L);
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, list, i);
            if (lua_type(L, -1) == LUA_TTABLE) {
                lua_pushvalue(L, key);
                lua_rawget(L, -2);  // cache box
                if (!lua_isnil(L, -1)) {
                    if (lua_type(L, -1) == LUA_TUSERDATA)
                        *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
                    lua_pushvalue(L, key);
                    lua_pushnil(L);
                    lua_rawset(L, -4);
                    NoteScriptTableEntriesGone(L, -2, 1);
                }
            }
            lua_settop(L, key);
        }
        lua_pop(L, 1);
    } else {
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, list, i);
            if (lua_istable(L, -1))
                NoteScriptTableEntriesGone(L, -1, EmptyBoxEntries(L, lua_gettop(L), search, true));
            lua_pop(L, 1);
        }
    }
    for (const char* key : {"tolua_gc", ScriptValues::kCreatedKey, ScriptValues::kLoansKey}) {
        lua_getfield(L, LUA_REGISTRYINDEX, key);
        if (lua_istable(L, -1)) {
            const int gone = EmptyBoxEntries(L, lua_gettop(L), search, false);
            if (std::strcmp(key, "tolua_gc") == 0)  // the others are never made anew
                NoteScriptTableEntriesGone(L, -1, gone);
        }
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
