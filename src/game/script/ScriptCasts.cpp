#include "game/script/ScriptCasts.h"

#include "foundation/ScriptValues.h"
#include "game/script/LuaRegistryTables.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"

#include <cxxabi.h>
#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace scriptcasts {

namespace {

constexpr char kTypesKey[] = "client_tolua_types";           // type name -> TypeRecord
constexpr char kTypeNamesKey[] = "client_tolua_type_names";  // std::type_info -> the first name recorded
// Type name -> the std::type_info a cast found by that name, for the classes no package recorded
// (the GUI library's own): later casts to the name compare types instead of names.
constexpr char kFoundTypesKey[] = "client_tolua_found_types";

std::atomic<RunTimeTypes> g_runTimeTypes{nullptr};
std::atomic<StandInCast> g_standInCast{nullptr};

const char* WithoutConst(const char* name) {
    return std::strncmp(name, "const ", 6) == 0 ? name + 6 : name;
}

const TypeRecord* RecordOf(lua_State* L, const char* name) {
    const TypeRecord* record = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kTypesKey);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        record = static_cast<const TypeRecord*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return record;
}

// Whether `name` is a type name of the scripts (the library made its metatable).
bool IsRegisteredType(lua_State* L, const char* name) {
    luaL_getmetatable(L, name);
    const bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    return registered;
}

// With a class's metatable on top of the stack (taken off): whether the scripts know `base` as a
// base of that class (the library's table of each class's bases).
bool MetatableHasScriptBase(lua_State* L, const char* base) {
    bool found = false;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, base);
            found = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return found;
}

// Whether the scripts know `base` as a base of the class of the value at `value` (an absolute index).
bool IsScriptBase(lua_State* L, int value, const char* base) {
    return lua_getmetatable(L, value) && MetatableHasScriptBase(L, base);
}

// Whether the scripts know `base` as a base of the class registered as `name`.
bool IsScriptBaseOf(lua_State* L, const char* name, const char* base) {
    luaL_getmetatable(L, name);
    return MetatableHasScriptBase(L, base);
}

// The readable name of a native type, kept for the life of the process.
const char* Demangled(const std::type_info& type) {
    static std::mutex lock;
    static std::map<const std::type_info*, std::string> names;
    try {
        std::lock_guard<std::mutex> guard(lock);
        auto it = names.find(&type);
        if (it == names.end()) {
            int status = 0;
            char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
            it = names.emplace(&type, status == 0 && name ? name : type.name()).first;
            std::free(name);
        }
        return it->second.c_str();
    } catch (...) {
        return type.name();
    }
}

// The native type a cast found by the name `name` before, null before the first.
const std::type_info* FoundType(lua_State* L, const char* name) {
    const std::type_info* type = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kFoundTypesKey);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        type = static_cast<const std::type_info*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return type;
}

void RememberFoundType(lua_State* L, const char* name, const std::type_info* type) {
    scripttables::PushRegistryTable(L, kFoundTypesKey);
    lua_pushlightuserdata(L, const_cast<std::type_info*>(type));
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Looks for the part of the wanted class within an object: the object's own type or one of its
// public bases, matched by the native type when it is known, else by name (`type` then ends as the
// type that had the name). `part` ends as that part's start, null when there is none; `ambiguous`
// when there are several.
struct PartSearch {
    const std::type_info* type;
    const char* name;
    const char* part;
    bool ambiguous;
};

bool IsWanted(const std::type_info& type, PartSearch* search) {
    if (search->type)
        return type == *search->type;
    if (std::strcmp(Demangled(type), search->name) != 0)
        return false;
    search->type = &type;
    return true;
}

void FindPart(const std::type_info& type, const char* object, PartSearch* search) {
    if (IsWanted(type, search)) {
        search->ambiguous = search->ambiguous || (search->part && search->part != object);
        search->part = object;
    }
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        FindPart(*single->__base_type, object, search);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const abi::__base_class_type_info& base = multiple->__base_info[i];
            if (!base.__is_public_p())
                continue;
            ptrdiff_t offset = base.__offset();
            if (base.__is_virtual_p()) {
                // The offset of a virtual base is kept in the object's virtual table.
                const char* table = *reinterpret_cast<const char* const*>(object);
                offset = *reinterpret_cast<const ptrdiff_t*>(table + offset);
            }
            FindPart(*base.__base_type, object + offset, search);
        }
    }
}

// What the scripts know an object of `type` as: the first name recorded for the type or one of its
// bases along the first base of each, or the first of those whose own name is a class of theirs
// (the client's window types wrap the library's), else the native type's name.
const char* ScriptNameOf(lua_State* L, const std::type_info& type) {
    lua_getfield(L, LUA_REGISTRYINDEX, kTypeNamesKey);
    const int names = lua_gettop(L);
    const char* found = nullptr;
    for (const std::type_info* at = &type; at && !found;) {
        if (lua_istable(L, names)) {
            lua_pushlightuserdata(L, const_cast<std::type_info*>(at));
            lua_rawget(L, names);
            found = lua_tostring(L, -1);  // kept alive by the table
            lua_pop(L, 1);
        }
        if (!found && IsRegisteredType(L, Demangled(*at)))
            found = Demangled(*at);
        if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(at))
            at = single->__base_type;
        else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(at))
            at = multiple->__base_count ? multiple->__base_info[0].__base_type : nullptr;
        else
            at = nullptr;
    }
    lua_settop(L, names - 1);
    return found ? found : Demangled(type);
}

enum Verdict { kPass, kRefused };

int RefuseName(lua_State* L, const char* target) {
    lua_pushfstring(L, "error in function 'cast': no class of the scripts is named %s", target);
    return kRefused;
}

int RefuseValue(lua_State* L, const char* what, const char* wanted) {
    lua_pushfstring(L, "error in function 'cast': the value is a %s, not a %s", what, wanted);
    return kRefused;
}

int RefuseObject(lua_State* L, const char* objectClass, const char* wanted) {
    lua_pushfstring(L, "error in function 'cast': the object is a %s, not a %s", objectClass, wanted);
    return kRefused;
}

// Decides tolua.cast(value, name): kPass hands the arguments (the value possibly replaced by the
// part of the object the cast gives) to the library's cast; kRefused leaves the message on top.
// Nothing here has a destructor: the caller raises.
int DecideCast(lua_State* L) {
    if (!lua_isstring(L, 2))
        return kPass;  // the library gives nil
    const char* target = lua_tostring(L, 2);
    const char* wanted = WithoutConst(target);
    int value = 1;
    if (lua_istable(L, 1)) {
        // An object's table instance, as the library reads it.
        lua_pushstring(L, ".c_instance");
        lua_gettable(L, 1);
        value = lua_gettop(L);
    }
    const int kind = lua_type(L, value);
    if (kind == LUA_TLIGHTUSERDATA) {
        if (!lua_touserdata(L, value))
            return kPass;
        if (!IsRegisteredType(L, target))
            return RefuseName(L, target);
        return RefuseValue(L, "light userdata", wanted);
    }
    if (kind != LUA_TUSERDATA)
        return kPass;  // nil, as the library gives for anything but an object
    const char* source = nullptr;
    if (lua_getmetatable(L, value)) {
        lua_rawget(L, LUA_REGISTRYINDEX);
        source = lua_tostring(L, -1);  // kept alive by the registry
        lua_pop(L, 1);
    }
    if (!source || lua_objlen(L, value) < sizeof(void*))
        return RefuseValue(L, "userdata of no class of the scripts", wanted);
    void* const object = *static_cast<void**>(lua_touserdata(L, value));
    if (!object)
        return kPass;  // a deleted object gives nil
    if (!IsRegisteredType(L, target))
        return RefuseName(L, target);
    source = WithoutConst(source);
    if (std::strcmp(source, wanted) == 0)
        return kPass;

    const TypeRecord* sourceRecord = RecordOf(L, source);
    const TypeRecord* targetRecord = RecordOf(L, wanted);
    void* whole = nullptr;
    const std::type_info* wholeType = nullptr;
    if (sourceRecord && sourceRecord->whole) {
        whole = sourceRecord->whole(object, &wholeType);
    } else if (!sourceRecord) {
        const RunTimeTypes types = g_runTimeTypes.load();
        if (!types || !types(L, source, object, &whole, &wholeType))
            whole = nullptr;
    }
    if (whole && wholeType) {
        const std::type_info* known = targetRecord ? targetRecord->type : FoundType(L, wanted);
        PartSearch search{known, wanted, nullptr, false};
        FindPart(*wholeType, static_cast<const char*>(whole), &search);
        if (!known && search.type)
            RememberFoundType(L, wanted, search.type);
        if (!search.part || search.ambiguous) {
            const StandInCast standIn = g_standInCast.load();
            void* const stand = standIn ? standIn(L, whole, *wholeType, wanted) : nullptr;
            if (!stand)
                return RefuseObject(L, ScriptNameOf(L, *wholeType), wanted);
            ScriptValues::NewValue(L, stand);
            lua_pushlightuserdata(L, stand);
            lua_replace(L, 1);
            return kPass;
        }
        ScriptValues::NewValue(L, search.part);
        // A base away from the object's start (a window's event set) is a value of its own address: it
        // goes dead with the object.
        if (search.part != whole)
            NoteScriptValuePart(L, whole, search.part);
        lua_pushlightuserdata(L, const_cast<char*>(search.part));
        lua_replace(L, 1);
        return kPass;
    }
    // No run-time type: only what the value's own type says holds.
    if (IsScriptBase(L, value, wanted) || IsScriptBase(L, value, target))
        return kPass;
    if (sourceRecord && targetRecord && *sourceRecord->type == *targetRecord->type)
        return kPass;
    // A class derived from the value's that adds no data: the same bytes, read with its entries.
    if (sourceRecord && targetRecord && !targetRecord->whole && targetRecord->size == sourceRecord->size &&
        IsScriptBaseOf(L, wanted, source))
        return kPass;
    return RefuseObject(L, source, wanted);
}

// tolua.cast(value, name); upvalue 1: the library's cast.
int CheckedCast(lua_State* L) {
    lua_settop(L, 2);
    if (DecideCast(L) == kRefused)
        return scripterrors::Raise(L);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

}  // namespace

void RecordType(lua_State* state, const char* name, const TypeRecord* record) {
    if (!state || !name || !record || !record->type)
        return;
    scripttables::PushRegistryTable(state, kTypesKey);
    lua_getfield(state, -1, name);
    const bool known = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (!known) {
        lua_pushlightuserdata(state, const_cast<TypeRecord*>(record));
        lua_setfield(state, -2, name);
    }
    lua_pop(state, 1);
    scripttables::PushRegistryTable(state, kTypeNamesKey);
    lua_pushlightuserdata(state, const_cast<std::type_info*>(record->type));
    lua_rawget(state, -2);
    if (lua_isnil(state, -1)) {
        lua_pushlightuserdata(state, const_cast<std::type_info*>(record->type));
        lua_pushstring(state, name);
        lua_rawset(state, -4);
    }
    lua_pop(state, 2);
}

void SetRunTimeTypes(RunTimeTypes types) {
    g_runTimeTypes.store(types);
}

void SetStandInCast(StandInCast cast) {
    g_standInCast.store(cast);
}

void InstallCheckedCast(lua_State* state) {
    if (!state)
        return;
    scripttables::PushToluaTable(state);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "cast");
        if (lua_iscfunction(state, -1) && lua_tocfunction(state, -1) != &CheckedCast) {
            lua_pushcclosure(state, &CheckedCast, 1);
            lua_setfield(state, -2, "cast");
        } else {
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

}  // namespace scriptcasts
