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

// `bytes` 0: the object at `first`; otherwise every address in [first, first + bytes). The values
// noted as parts of an emptied object (NoteScriptValuePart) are emptied with it.
void EmptyScriptValues(lua_State* state, const void* first, size_t bytes);

// A value a binding hands out that lies inside another object's storage or walks it (a window's
// area, an iterator over its properties) goes dead with that object: `part` is the address the
// value holds, `owner` the address the owner's death is reported with. A part Lua's collector owns
// (an iterator copy) is deleted when it goes dead, before its owner's storage is freed.
void NoteScriptValuePart(lua_State* state, const void* owner, const void* part);
// An object deleted through one of its values (a release entry, its collector) whose parts were
// noted: every value at its address (a field at its start, of another class) and its parts go
// dead. A cheap lookup for an object without parts.
void EmptyScriptValueParts(lua_State* state, const void* owner);
// `part` went by itself (its value was collected): it is no longer its owner's part, so that an
// object later made at its address is not taken for it.
void ForgetScriptValuePart(lua_State* state, const void* part);
// The owner `part` was noted with, or null.
const void* ScriptValuePartOwner(lua_State* state, const void* part);

// Drops the box at `index` from its class hierarchy's box cache (a class may keep its own; the
// others share the registry's) when the cache holds that box for `object`: a new object at the
// address then gets a box of its own.
void DropBoxFromCache(lua_State* state, int index, const void* object);

// Lua never shrinks a table whose entries are removed, so a loop that made many values would leave
// the tables that knew them (the collector's table of the objects it owns, the classes' box caches,
// the part owners) at their largest for good. Entries leaving them are counted; a table most of
// whose entries went is made anew at the size it needs by GiveBackScriptTableRoom.
// `count` entries left the table at `index` (one of those above).
void NoteScriptTableEntriesGone(lua_State* state, int index, int count);
// The value at `index` (of a script class) is being collected: its box leaves its class's cache.
void NoteScriptBoxGone(lua_State* state, int index);
// Whether a table is due for a look.
bool ScriptTableRoomDue(lua_State* state);
// Looks at the tables due and makes those most of whose entries went anew, in every place that
// holds them. It does so only where no function runs on the state but the caller (a function the
// host runs with lua_cpcall, or the host itself), for the library's own code keeps these tables on
// the stack across calls that may run scripts. May raise a memory error: call it protected.
void GiveBackScriptTableRoom(lua_State* state);
