#pragma once
// Empties the script values of freed native objects on one state (the script host calls it from
// its ScriptValues handler, on the thread that owns the state).
//
// The binding library keeps one box per object address and class hierarchy, in weak tables (the
// hierarchies' box caches); a box is the userdata a script holds, and it holds the address. Every
// box of a freed address is set to null and dropped from its cache, and the address leaves the
// collector table and the tables of script-made and lent objects: a later use of the value is a
// script error, a new object at the same address gets a box of its own, and no collector frees
// the address again. The list of box caches is made on first use after a package registered
// classes (ScriptValues::kBoxCachesKey).
#include <cstddef>

struct lua_State;

// `bytes` 0: the object at `first`; otherwise every address in [first, first + bytes).
void EmptyScriptValues(lua_State* state, const void* first, size_t bytes);

// Drops the box at `index` from its class hierarchy's box cache (a class may keep its own; the
// others share the registry's) when the cache holds that box for `object`: a new object at the
// address then gets a box of its own.
void DropBoxFromCache(lua_State* state, int index, const void* object);
