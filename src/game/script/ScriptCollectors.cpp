// Guards of the class collectors (see ScriptCollectors.h).
#include "game/script/ScriptCollectors.h"

#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"

#include <lua.hpp>

namespace {

// The box whose object the "__gc" guard is handing to the library's collector right now: the only
// value ".collector" runs for. Collection runs on the thread that runs the state.
thread_local const void* t_collecting = nullptr;

// Whether the collector table at `table` (the library's registry.tolua_gc) owns `object`.
bool OwnedByCollector(lua_State* L, int table, void* object) {
    lua_pushlightuserdata(L, object);
    lua_rawget(L, table);
    const bool owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return owned;
}

// Upvalue 1: the library's collection event. The collector table is the registry's (it is made anew
// once most of its entries went).
int GuardedGc(lua_State* L) {
    if (!scripttables::IsScriptClassValue(L, 1))
        return scripterrors::RaiseFormatted(L, "'__gc' is the collector's: it takes a value of a script class, not %s",
                                            lua_gettop(L) < 1 ? "nothing" : luaL_typename(L, 1));
    lua_settop(L, 1);
    void** box = static_cast<void**>(lua_touserdata(L, 1));
    void* object = *box;
    if (object)
        NoteScriptBoxGone(L, 1);
    // Only an object the collector owns is freed by the event; for any other value it does nothing.
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    const int owners = lua_gettop(L);
    if (!object || !lua_istable(L, owners) || !OwnedByCollector(L, owners, object))
        return 0;
    const void* outer = t_collecting;
    t_collecting = box;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    const int status = lua_pcall(L, 1, 0, 0);
    t_collecting = outer;
    if (status != 0)
        return scripterrors::Raise(L);
    if (OwnedByCollector(L, owners, object))
        return 0;  // not freed
    NoteScriptTableEntriesGone(L, owners, 1);
    // Freed: the value goes dead like a deleted one, and so do the values of its fields.
    ForgetScriptValuePart(L, object);
    DropBoxFromCache(L, 1, object);
    *box = nullptr;
    EmptyScriptValueParts(L, object);
    return 0;
}

// Upvalue 1: the class's collector.
int GuardedCollector(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_touserdata(L, 1) != t_collecting)
        return scripterrors::RaiseFormatted(L, "'.collector' is the collector's: scripts cannot call it");
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, 0);
    return 0;
}

// Puts a guard closure over the C function in field `name` of the table at `table`, unless it is
// one already.
void GuardField(lua_State* L, int table, const char* name, lua_CFunction guard) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != guard) {
        lua_pushcclosure(L, guard, 1);
        lua_pushstring(L, name);
        lua_insert(L, -2);
        lua_rawset(L, table);
    } else {
        lua_pop(L, 1);
    }
}

}  // namespace

void GuardScriptCollectors(lua_State* L) {
    if (!L || !lua_checkstack(L, 8))
        return;
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {  // name mt
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);  // registry[mt]
            const bool classTable = lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3);
            lua_pop(L, 1);
            if (classTable) {
                const int mt = lua_gettop(L);
                GuardField(L, mt, "__gc", GuardedGc);
                GuardField(L, mt, ".collector", GuardedCollector);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

void CollectOwnedObject(lua_State* L, void* object) {
    if (!L || !object || !lua_checkstack(L, 6))
        return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);  // the class's metatable
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -4);  // the collector no longer owns it, whatever happens below
            NoteScriptTableEntriesGone(L, -2, 1);
            lua_pushliteral(L, ".collector");
            lua_rawget(L, -2);
            if (lua_isfunction(L, -1)) {
                // A box of its own: the script's values of the object are emptied by the caller.
                void** box = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
                *box = object;
                const void* outer = t_collecting;
                t_collecting = box;
                lua_pcall(L, 1, 0, 0);
                t_collecting = outer;
            }
        }
    }
    lua_settop(L, top);
}
