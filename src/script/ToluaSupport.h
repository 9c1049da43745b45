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
// range to an infinity.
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
#include <tolua++.h>

// The argument checks (and with them overload fall-back and every argument message) exist only
// without TOLUA_RELEASE.
#ifdef TOLUA_RELEASE
#error "script bindings must be built without TOLUA_RELEASE"
#endif

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace clientscript {

inline int32_t SaturateInt32(lua_Number v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

inline uint32_t SaturateUInt32(lua_Number v) {
    if (!(v == v) || v <= 0.0) {
        return 0;
    }
    if (v >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

inline int64_t SaturateInt64(lua_Number v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    if (v <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

inline uint64_t SaturateUInt64(lua_Number v) {
    if (!(v == v) || v <= 0.0) {
        return 0;
    }
    if (v >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(v);
}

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
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(SaturateInt32(v))));
}
inline int8_t LowBits8(lua_Number v) {
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(SaturateInt32(v))));
}
inline uint16_t LowBitsU16(lua_Number v) {
    return static_cast<uint16_t>(static_cast<uint32_t>(SaturateInt32(v)));
}
inline uint8_t LowBitsU8(lua_Number v) {
    return static_cast<uint8_t>(static_cast<uint32_t>(SaturateInt32(v)));
}

// Generic fallback: containers without a known length are not checked.
template <class Container, class Index>
inline bool ClientScriptIndexInRange(const Container*, const Index&) {
    return true;
}

}  // namespace clientscript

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
        const bool ok = !lua_isnil(L, entry) && tolua_isusertype(L, entry, type, 0, &entryError);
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

CLIENT_TOLUA_NUMBER_CONVERSION(i32, int32_t, clientscript::SaturateInt32)
CLIENT_TOLUA_NUMBER_CONVERSION(u32, uint32_t, clientscript::SaturateUInt32)
CLIENT_TOLUA_NUMBER_CONVERSION(i64, int64_t, clientscript::SaturateInt64)
CLIENT_TOLUA_NUMBER_CONVERSION(u64, uint64_t, clientscript::SaturateUInt64)
CLIENT_TOLUA_NUMBER_CONVERSION(i16, int16_t, clientscript::LowBits16)
CLIENT_TOLUA_NUMBER_CONVERSION(u16, uint16_t, clientscript::LowBitsU16)
CLIENT_TOLUA_NUMBER_CONVERSION(i8, int8_t, clientscript::LowBits8)
CLIENT_TOLUA_NUMBER_CONVERSION(u8, uint8_t, clientscript::LowBitsU8)
CLIENT_TOLUA_NUMBER_CONVERSION(f32, float, clientscript::RoundToFloat)

#undef CLIENT_TOLUA_NUMBER_CONVERSION
