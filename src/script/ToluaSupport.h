#pragma once
// Support code included first by every generated script binding (the build's generator hook
// puts the include at the top of each generated file).
//
// Number conversions. A Lua number reaching a native parameter, member or array element of an
// integer type is truncated toward zero and saturated: signed types at the 32-bit signed range,
// unsigned 32-bit types (unsigned int, unsigned long, DWORD, UINT) at 0..4294967295, and the 8- and
// 16-bit types keep the low bits of the saturated 32-bit value. Scripts rely on this (-1 passed for
// an unsigned id means 0, 1e10 for an int means 2147483647); a plain C cast of an out-of-range double
// is undefined and wraps on x86-64. long and unsigned long are 32-bit script types as on the
// platform the scripts were written for. NaN gives 0. float rounds to nearest, beyond the float
// range to an infinity. The integer rules are foundation/NumberConversions.h, which native code
// taking numbers from scripts uses as well.
//
// Array parameters. Entries of a fixed-size array parameter of a usertype are checked one by one
// (client_tolua_isusertypearray below).
//
// Collectors. A value the package returns by value but whose class it does not register gets
// the package's collector all the same (client_tolua_set_collector below).
//
// Index checks. Every operator[] binding asks ClientScriptIndexInRange(self, index) before
// touching the container; containers that know their length overload it (see the game package's
// containers), everything else is unchecked.
//
// Deleted objects. An entry that deletes its object (the generated delete, and entries marked
// "// tolua:release Class::Entry" in the package) empties the script's box afterwards and drops
// the object from the library's box cache and collector table: every later use of that value, as
// self or as an argument, raises a script error naming the deleted class, and the collector never
// runs on it a second time (client_tolua_release_object, client_tolua_isusertype below). Objects
// that native code frees (a game object's last holder, a pooled clone handed back, a scene's
// terrain, a destroyed window, unloaded data tables) empty the values the same way through the
// script host (foundation/ScriptValues.h).
//
// Ownership. Scripts free only what is theirs: an object a script made with new (every wrapper
// named new marks the object it pushes, client_tolua_mark_created) or one Lua's collector owns.
// delete on any other object, and tolua.takeownership of it (which would hand native memory to
// the collector), raise a script error instead of freeing memory native code still uses
// (client_tolua_script_may_free, client_tolua_install_ownership_guard).
//
// Lent objects. Native code may lend an object to a script for one call (client_tolua_lend): it
// cannot be deleted through an entry, and it goes dead like a deleted one when the loan ends.
//
// Native exceptions. Every generated entry runs inside client_tolua_guard: a C++ exception that
// leaves the native call (std::bad_alloc from a huge count, anything else) becomes a Lua error
// naming the entry, so pcall catches it and the process goes on.
//
// Script errors of an entry. Nothing in an entry raises a Lua error (a longjmp) in its own scope,
// where a std::string argument or a temporary would never be destroyed: client_tolua_error and
// the shims of the packages' *Native.h raise with scripterrors::Raise / RaiseFormatted, which the
// entry's guard raises once the entry's scope has ended (game/script/ScriptErrors.h).
#include <tolua++.h>

#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "game/script/LuaLibraryChecks.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptCasts.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"

// The argument checks (and with them overload fall-back and every argument message) exist only
// without TOLUA_RELEASE.
#ifdef TOLUA_RELEASE
#error "script bindings must be built without TOLUA_RELEASE"
#endif

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace clientscript {

inline float RoundToFloat(lua_Number v) {
    // Beyond FLT_MAX plus half a unit in the last place the nearest value is an infinity.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    if (v >= limit) {
        return INFINITY;
    }
    if (v <= -limit) {
        return -INFINITY;
    }
    if (v > FLT_MAX) {
        return FLT_MAX;
    }
    if (v < -FLT_MAX) {
        return -FLT_MAX;
    }
    return static_cast<float>(v);
}

inline int16_t LowBits16(lua_Number v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(NumberConversions::SaturateToInt32(v))));
}
inline int8_t LowBits8(lua_Number v) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(NumberConversions::SaturateToInt32(v))));
}
inline uint16_t LowBitsU16(lua_Number v) {
    return static_cast<uint16_t>(static_cast<uint32_t>(NumberConversions::SaturateToInt32(v)));
}
inline uint8_t LowBitsU8(lua_Number v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(NumberConversions::SaturateToInt32(v)));
}

// Generic fallback: containers without a known length are not checked.
template <class Container, class Index>
inline bool ClientScriptIndexInRange(const Container*, const Index&) {
    return true;
}

}  // namespace clientscript

// The error record's array field marks an argument that is a deleted object (the library itself
// only ever stores 0 or 1 there).
constexpr int kClientToluaDeletedObject = 0x44454144;

// True for a script value that is one of the library's object boxes whose object was deleted.
inline bool client_tolua_isdeleted(lua_State* L, int lo) {
    if (lua_type(L, lo) != LUA_TUSERDATA || !lua_getmetatable(L, lo))
        return false;
    lua_pop(L, 1);
    return *static_cast<void**>(lua_touserdata(L, lo)) == nullptr;
}

// The library's type check, refusing a deleted object of the right type as well.
inline int client_tolua_isusertype(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    if (!tolua_isusertype(L, lo, type, def, err))
        return 0;
    if (lua_type(L, lo) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, lo)) == nullptr) {
        err->index = lo;
        err->array = kClientToluaDeletedObject;
        err->type = type;
        return 0;
    }
    return 1;
}

// The library's error call, with the messages for deleted objects: an argument check that failed
// on one, and a null self that is one. The other messages are the library's own (tolua_error);
// all are raised once the entry's scope has ended.
inline void client_tolua_error(lua_State* L, const char* msg, tolua_Error* err) {
    if (err && err->array == kClientToluaDeletedObject && msg[0] == '#')
        scripterrors::RaiseFormatted(L, "%s\n     argument #%d is a deleted '%s' object.\n", msg + 2, err->index,
                                     err->type);
    if (!err && std::strncmp(msg, "invalid 'self'", 14) == 0 && client_tolua_isdeleted(L, 1))
        scripterrors::RaiseFormatted(L, "%s: the object was deleted", msg);
    if (msg[0] == '#' && err && (msg[1] == 'f' || msg[1] == 'v')) {
        const char* provided = tolua_typename(L, err->index);
        const char* expected = err->type;
        if (msg[1] == 'f' && err->array)
            scripterrors::RaiseFormatted(L, "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n",
                                         msg + 2, err->index, provided, expected);
        if (msg[1] == 'f')
            scripterrors::RaiseFormatted(L, "%s\n     argument #%d is '%s'; '%s' expected.\n", msg + 2, err->index,
                                         provided, expected);
        if (err->array)
            scripterrors::RaiseFormatted(L, "%s\n     value is array of '%s'; array of '%s' expected.\n", msg + 2,
                                         provided, expected);
        scripterrors::RaiseFormatted(L, "%s\n     value is '%s'; '%s' expected.\n", msg + 2, provided, expected);
    }
    scripterrors::RaiseFormatted(L, "%s", msg);
}

// The object of a field accessor (.get.field(self) and .set.field(self, value)). The library's
// accessors take any userdata as self and would read or write it as the class: here self must be
// a value of the class `type` or of a class derived from it, const or not (`constType` is
// "const " + type, which both pass), or nil (which the accessor's own check refuses).
// Whether the value at `index` is registered as `type` or `constType` itself (the common case,
// cheaper than the library's check, which looks the class's bases up for any other name).
inline bool client_tolua_is_class_itself(lua_State* L, int index, const char* type, const char* constType) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool same = name && (std::strcmp(name, type) == 0 || std::strcmp(name, constType) == 0);
    lua_pop(L, 1);
    return same;
}

inline void* client_tolua_tofieldself(lua_State* L, const char* type, const char* constType, const char* field) {
    tolua_Error err;
    if (lua_gettop(L) >= 1 && !client_tolua_is_class_itself(L, 1, type, constType) &&
        !tolua_isusertype(L, 1, constType, 0, &err))
        scripterrors::RaiseFormatted(L, "invalid 'self' in accessing variable '%s': '%s' expected, got '%s'", field,
                                     type, tolua_typename(L, 1));
    return tolua_tousertype(L, 1, nullptr);
}

// Array members. The library hands `obj.arr` out as a table holding the object's raw address, kept
// in the object's own peer table: it outlived the object's deletion, and a script could overwrite
// the address with rawset. Here `obj.arr` is a userdata that keeps the object's value itself; every
// index checks that this value is still alive and of the class before the element is read or
// written (client_tolua_array_self), and a script cannot change what it refers to.
struct ClientToluaArrayProxy {
    const void* tag;
};
inline const char kClientToluaArrayTag = 0;

// The owner value of the proxy at `lo`, pushed; nil when `lo` is no proxy.
inline void client_tolua_push_array_owner(lua_State* L, int lo) {
    if (lua_type(L, lo) == LUA_TUSERDATA && lua_objlen(L, lo) == sizeof(ClientToluaArrayProxy) &&
        static_cast<ClientToluaArrayProxy*>(lua_touserdata(L, lo))->tag == &kClientToluaArrayTag) {
        lua_getfenv(L, lo);
        lua_rawgeti(L, -1, 1);
        lua_remove(L, -2);
    } else {
        lua_pushnil(L);
    }
}

// Checks the array's owner at `owner` (a stack index): its object, or a script error.
inline void* client_tolua_array_owner_object(lua_State* L, int owner, const char* type, const char* constType,
                                             const char* field) {
    tolua_Error err;
    if (lua_type(L, owner) != LUA_TUSERDATA || !tolua_isusertype(L, owner, constType, 0, &err))
        scripterrors::RaiseFormatted(L, "invalid 'self' in accessing variable '%s': '%s' expected, got '%s'", field,
                                     type, tolua_typename(L, owner));
    void* object = *static_cast<void**>(lua_touserdata(L, owner));
    if (!object)
        scripterrors::RaiseFormatted(L, "invalid 'self' in accessing variable '%s': the object was deleted", field);
    return object;
}

// The object whose array the proxy at index 1 (the array accessor's first argument) stands for.
inline void* client_tolua_array_self(lua_State* L, const char* type, const char* constType, const char* field) {
    client_tolua_push_array_owner(L, 1);
    if (lua_isnil(L, -1))
        scripterrors::RaiseFormatted(L, "invalid 'self' in accessing variable '%s': '%s' expected, got '%s'", field,
                                     type, tolua_typename(L, 1));
    void* object = client_tolua_array_owner_object(L, lua_gettop(L), type, constType, field);
    lua_pop(L, 1);
    return object;
}

// The class's .get entry of an array member: called with (object, name) by the class's index
// event, it makes the proxy and keeps it in the object's peer table, where that event finds it
// next time. Upvalues: the proxy's metatable, the class name, its const name, the member's name.
// Read through the class table itself (Class.arr), it is called with no object.
inline int client_tolua_array_proxy(lua_State* L) {
    const char* type = lua_tostring(L, lua_upvalueindex(2));
    const char* field = lua_tostring(L, 2);
    client_tolua_array_owner_object(L, 1, type, lua_tostring(L, lua_upvalueindex(3)),
                                    lua_tostring(L, lua_upvalueindex(4)));
    auto* proxy = static_cast<ClientToluaArrayProxy*>(lua_newuserdata(L, sizeof(ClientToluaArrayProxy)));
    proxy->tag = &kClientToluaArrayTag;
    const int at = lua_gettop(L);
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, at);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, at);
    if (field) {
        // The object's peer table (the library gives a box the registry until it needs one).
        lua_getfenv(L, 1);
        if (lua_rawequal(L, -1, LUA_REGISTRYINDEX) || !lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfenv(L, 1);
        }
        lua_pushvalue(L, 2);
        lua_pushvalue(L, at);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return 1;
}

inline int client_tolua_array_readonly(lua_State* L) {
    return scripterrors::RaiseFormatted(L, "invalid assignment to a read-only array.");
}

// In place of the library's tolua_array for array members of a class (the class table is at the
// top of the stack).
inline void client_tolua_array(lua_State* L, const char* name, const char* type, const char* constType,
                               lua_CFunction get, lua_CFunction set) {
    lua_pushstring(L, ".get");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, ".get");
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushstring(L, name);
    lua_createtable(L, 0, 3);  // the proxies' metatable
    lua_pushcfunction(L, get);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, set ? set : client_tolua_array_readonly);
    lua_setfield(L, -2, "__newindex");
    lua_pushstring(L, type);
    lua_pushstring(L, constType);
    lua_pushstring(L, name);
    lua_pushcclosure(L, client_tolua_array_proxy, 4);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Objects scripts made with new and have not handed to the collector or deleted, by address.
inline const char* client_tolua_created_key() {
    return ScriptValues::kCreatedKey;
}

inline void client_tolua_mark_created(lua_State* L, void* object) {
    if (!object)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, client_tolua_created_key());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, client_tolua_created_key());
    }
    lua_pushlightuserdata(L, object);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

inline void client_tolua_forget_created(lua_State* L, void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, client_tolua_created_key());
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Whether `object` is in the registry table `key` (keyed by address).
inline bool client_tolua_listed(lua_State* L, const char* key, void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    bool listed = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        listed = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return listed;
}

// Whether a script may free the object in the box at `lo`: it made it with new, or Lua's
// collector owns it.
inline bool client_tolua_script_may_free(lua_State* L, int lo) {
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return false;
    void* object = *static_cast<void**>(lua_touserdata(L, lo));
    if (!object)
        return false;
    return client_tolua_listed(L, client_tolua_created_key(), object) || client_tolua_listed(L, "tolua_gc", object);
}

// tolua.takeownership(object): hands an object a script made with new to the collector (true),
// answers false for one the collector owns already, and refuses any other object.
inline int client_tolua_takeownership(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    void* object = *static_cast<void**>(lua_touserdata(L, 1));
    if (!object) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!client_tolua_listed(L, client_tolua_created_key(), object)) {
        if (client_tolua_listed(L, "tolua_gc", object)) {
            lua_pushboolean(L, 0);
            return 1;
        }
        return scripterrors::RaiseFormatted(
            L, "tolua.takeownership: the object belongs to native code; only an object a script made "
               "with new can be given to the collector");
    }
    client_tolua_forget_created(L, object);
    // As the library does: collect first, so that no value about to be collected shares the
    // address.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushboolean(L, tolua_register_gc(L, 1) != 0);
    return 1;
}

// tolua.releaseownership(object): the object leaves the collector and is the script's again
// (it may delete it or give it back).
inline int client_tolua_releaseownership(lua_State* L) {
    int released = 0;
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        void* object = *static_cast<void**>(lua_touserdata(L, 1));
        if (object && client_tolua_listed(L, "tolua_gc", object)) {
            lua_pushstring(L, "tolua_gc");
            lua_rawget(L, LUA_REGISTRYINDEX);
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
            client_tolua_mark_created(L, object);
            released = 1;
        }
    }
    lua_pushboolean(L, released);
    return 1;
}

// Checked casts. Every package's open records the native type of each type name it registers
// (client_tolua_record_type, put there by the generator hook), and puts the checked tolua.cast in
// place (game/script/ScriptCasts.h). A name whose type is incomplete here (a handle the package only
// passes on) is not recorded.
template <class T, class = void>
struct ClientToluaComplete : std::false_type {};
template <class T>
struct ClientToluaComplete<T, decltype(void(sizeof(T)))> : std::true_type {};

template <class T>
inline void* client_tolua_whole_object(void* object, const std::type_info** wholeType) {
    T* typed = static_cast<T*>(object);
    *wholeType = &typeid(*typed);
    return dynamic_cast<void*>(typed);
}

template <class T>
inline void client_tolua_record_type(lua_State* L, const char* name) {
    if constexpr (ClientToluaComplete<T>::value) {
        if constexpr (std::is_polymorphic<T>::value) {
            static const scriptcasts::TypeRecord record{&typeid(T), &client_tolua_whole_object<T>, sizeof(T)};
            scriptcasts::RecordType(L, name, &record);
        } else {
            static const scriptcasts::TypeRecord record{&typeid(T), nullptr, sizeof(T)};
            scriptcasts::RecordType(L, name, &record);
        }
    }
}

// Puts the two functions above, the checked cast and the checked peer, inherit and type functions
// (game/script/LuaLibraryChecks.h) in the library's table tolua (every package's open calls it). The package registers classes, so the host's list of box caches is made again on
// its next use.
inline void client_tolua_install_ownership_guard(lua_State* L) {
    scriptcasts::InstallCheckedCast(L);
    GuardToluaFunctions(L);
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    scripttables::PushToluaTable(L);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, client_tolua_takeownership);
        lua_setfield(L, -2, "takeownership");
        lua_pushcfunction(L, client_tolua_releaseownership);
        lua_setfield(L, -2, "releaseownership");
    }
    lua_pop(L, 1);
}

// After an entry deleted the object in the box at `lo`: the box is emptied, and the object's
// address is dropped from the collector table (so that no collector deletes it again) and from
// the box cache (so that a new object at the same address gets a box of its own).
inline void client_tolua_release_object(lua_State* L, int lo) {
    if (lo < 0)
        lo = lua_gettop(L) + lo + 1;
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return;
    void** box = static_cast<void**>(lua_touserdata(L, lo));
    void* object = *box;
    if (!object)
        return;
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    client_tolua_forget_created(L, object);
    DropBoxFromCache(L, lo, object);
    *box = nullptr;
    EmptyScriptValueParts(L, object);
}

// A field of a class type is handed out as a reference into its object: the value is noted as a
// part of the object and goes dead with it (game/script/ScriptValueBoxes.h).
inline void client_tolua_note_part(lua_State* L, const void* object, const void* field) {
    NoteScriptValuePart(L, object, field);
}

// Loans. An object native code hands to a script for the length of one call (an event's stream)
// is lent: no entry may delete it (delete and release entries refuse it with a script error), and
// when the call is over client_tolua_end_loan empties the script's value as a deletion would, so
// that a value the script kept is a script error, not a dangling pointer. Loans of one object
// nest (an event raised inside a handler with the same stream).
inline const char* client_tolua_loans_key() {
    return ScriptValues::kLoansKey;
}

// Lends the object in the box at `lo`.
inline void client_tolua_lend(lua_State* L, int lo) {
    if (lo < 0)
        lo = lua_gettop(L) + lo + 1;
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return;
    void* object = *static_cast<void**>(lua_touserdata(L, lo));
    if (!object)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, client_tolua_loans_key());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, client_tolua_loans_key());
    }
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        const lua_Number count = lua_tonumber(L, -1);
        lua_pop(L, 1);
        lua_pushnumber(L, count + 1);
        lua_rawseti(L, -2, 2);
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, object);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, lo);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, 1);
    lua_rawseti(L, -2, 2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Whether the object in the box at `lo` is lent.
inline bool client_tolua_onloan(lua_State* L, int lo) {
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return false;
    void* object = *static_cast<void**>(lua_touserdata(L, lo));
    if (!object)
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, client_tolua_loans_key());
    bool lent = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        lent = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return lent;
}

// Ends one loan of `object`; the last one empties the script's value.
inline void client_tolua_end_loan(lua_State* L, void* object) {
    if (!object)
        return;
    lua_getfield(L, LUA_REGISTRYINDEX, client_tolua_loans_key());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_rawgeti(L, -1, 2);
    const lua_Number count = lua_tonumber(L, -1) - 1;
    lua_pop(L, 1);
    if (count > 0) {
        lua_pushnumber(L, count);
        lua_rawseti(L, -2, 2);
        lua_pop(L, 2);
        return;
    }
    lua_rawgeti(L, -1, 1);
    client_tolua_release_object(L, -1);
    lua_pop(L, 2);
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Runs a generated entry; a native exception that leaves it becomes a Lua error naming the
// entry, and the entry's own errors (client_tolua_error and the checks above, the packages'
// shims) are raised once its C++ objects are gone (game/script/ScriptErrors.h).
inline int client_tolua_guard(lua_State* L, lua_CFunction body, const char* entry) {
    return scripterrors::Guard(L, body, entry);
}

// Array parameters of usertypes: the library's own check lets any userdata (and nil) through,
// and the wrapper then copies each entry as the declared type. Here every entry 1..dim must be
// an object of the type (or of a class derived from it); the failure is reported like the
// library's ("argument #n is array of ...").
inline int client_tolua_isusertypearray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err) {
    if (!tolua_istable(L, lo, def, err)) {
        return 0;
    }
    if (def && lua_gettop(L) < (lo < 0 ? -lo : lo)) {
        return 1;  // absent optional argument
    }
    const int table = lo < 0 ? lua_gettop(L) + lo + 1 : lo;
    for (int i = 0; i < dim; ++i) {
        lua_pushnumber(L, i + 1);
        lua_gettable(L, table);
        const int entry = lua_gettop(L);
        tolua_Error entryError;
        const bool ok = !lua_isnil(L, entry) && client_tolua_isusertype(L, entry, type, 0, &entryError);
        lua_pop(L, 1);
        if (!ok) {
            err->index = lo;
            err->array = 1;
            err->type = type;
            return 0;
        }
    }
    return 1;
}

// Collectors of values handed out by value whose class another package registers (or none does
// yet): the package puts its collector on the type at open time, unless the type has one
// already, so that such a value is destroyed with delete rather than released with free().
inline void client_tolua_set_collector(lua_State* L, const char* type, lua_CFunction collector) {
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, ".collector");
        lua_rawget(L, -2);
        const bool present = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (!present) {
            lua_pushstring(L, ".collector");
            lua_pushcfunction(L, collector);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

// The conversions the generator hook substitutes for tolua_tonumber / tolua_tofieldnumber.
#define CLIENT_TOLUA_NUMBER_CONVERSION(suffix, type, convert)                                                          \
    inline type client_tolua_to_##suffix(lua_State* L, int narg, lua_Number def) {                                     \
        return convert(tolua_tonumber(L, narg, def));                                                                  \
    }                                                                                                                  \
    inline type client_tolua_field_to_##suffix(lua_State* L, int lo, int index, lua_Number def) {                      \
        return convert(tolua_tofieldnumber(L, lo, index, def));                                                        \
    }

CLIENT_TOLUA_NUMBER_CONVERSION(i32, int32_t, NumberConversions::SaturateToInt32)
CLIENT_TOLUA_NUMBER_CONVERSION(u32, uint32_t, NumberConversions::SaturateToUInt32)
CLIENT_TOLUA_NUMBER_CONVERSION(i64, int64_t, NumberConversions::SaturateToInt64)
CLIENT_TOLUA_NUMBER_CONVERSION(u64, uint64_t, NumberConversions::SaturateToUInt64)
CLIENT_TOLUA_NUMBER_CONVERSION(i16, int16_t, clientscript::LowBits16)
CLIENT_TOLUA_NUMBER_CONVERSION(u16, uint16_t, clientscript::LowBitsU16)
CLIENT_TOLUA_NUMBER_CONVERSION(i8, int8_t, clientscript::LowBits8)
CLIENT_TOLUA_NUMBER_CONVERSION(u8, uint8_t, clientscript::LowBitsU8)
CLIENT_TOLUA_NUMBER_CONVERSION(f32, float, clientscript::RoundToFloat)

#undef CLIENT_TOLUA_NUMBER_CONVERSION

// Values of objects. Before the library makes a script value of an object (or finds the box it
// has for that address), objects freed while another thread owned the state are settled: the
// address may hold a new object by now (ScriptValues::NewValue). The library's functions are
// called by their parenthesised names, which the macros below do not replace.
inline void client_tolua_pushusertype(lua_State* L, void* value, const char* type) {
    ScriptValues::NewValue(L, value);
    (tolua_pushusertype)(L, value, type);
}
inline void client_tolua_pushfieldusertype(lua_State* L, int lo, int index, void* value, const char* type) {
    ScriptValues::NewValue(L, value);
    (tolua_pushfieldusertype)(L, lo, index, value, type);
}
inline void client_tolua_pushfieldusertype_and_takeownership(lua_State* L, int lo, int index, void* value,
                                                             const char* type) {
    ScriptValues::NewValue(L, value);
    (tolua_pushfieldusertype_and_takeownership)(L, lo, index, value, type);
}
inline void client_tolua_pushusertype_and_takeownership(lua_State* L, void* value, const char* type) {
    ScriptValues::NewValue(L, value);
    (tolua_pushusertype_and_takeownership)(L, value, type);
}
#define tolua_pushusertype(L, value, type) client_tolua_pushusertype(L, value, type)
#define tolua_pushfieldusertype(L, lo, index, value, type) client_tolua_pushfieldusertype(L, lo, index, value, type)
#define tolua_pushfieldusertype_and_takeownership(L, lo, index, value, type)                                           \
    client_tolua_pushfieldusertype_and_takeownership(L, lo, index, value, type)
#define tolua_pushusertype_and_takeownership(L, value, type) client_tolua_pushusertype_and_takeownership(L, value, type)
