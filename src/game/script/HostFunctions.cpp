#include "game/script/HostFunctions.h"

#include "foundation/MD5.h"
#include "foundation/text/StrEncode.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptErrors.h"

#include <lua.hpp>

#include <new>
#include <string>

const unsigned int kHostWordTransformKey = 0x5A3C;

namespace {

// The type name the generated bindings report for a value.
const char* TypeNameOf(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNONE)
        return "[no object]";
    return lua_typename(L, lua_type(L, index));
}

// The one string argument of a host function, or the bindings' argument error.
const char* CheckOneString(lua_State* L, const char* function, size_t* length) {
    const int top = lua_gettop(L);
    if (top >= 1 && lua_type(L, 1) != LUA_TNIL && lua_isstring(L, 1)) {
        if (top == 1)
            return lua_tolstring(L, 1, length);
        scripterrors::RaiseFormatted(L, "error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                                     function, 2, TypeNameOf(L, 2), "[no object]");
    }
    scripterrors::RaiseFormatted(L, "error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n", function, 1,
                                 TypeNameOf(L, 1), "string");
    return nullptr;
}

// Pushes the text that `make` writes. The Lua error for a failed allocation is raised after the
// text is gone: a Lua error skips the destructors of the frame it leaves.
template <typename Make>
int PushMade(lua_State* L, Make make) {
    bool made = false;
    {
        std::string out;
        try {
            make(out);
            made = true;
        } catch (const std::bad_alloc&) {
        }
        if (made)
            lua_pushlstring(L, out.data(), out.size());
    }
    if (!made)
        scripterrors::RaiseFormatted(L, "not enough memory");
    return 1;
}

int T_MD5UTF8(lua_State* L) {
    size_t length = 0;
    const char* s = CheckOneString(L, "T_MD5UTF8", &length);
    return PushMade(L, [&](std::string& out) { GetMD5HexString(out, s, length); });
}

int T_Encode(lua_State* L) {
    size_t length = 0;
    const char* s = CheckOneString(L, "T_Encode", &length);
    return PushMade(L, [&](std::string& out) { EncodeToHexString(out, kHostWordTransformKey, s, length); });
}

int T_Decode(lua_State* L) {
    size_t length = 0;
    const char* s = CheckOneString(L, "T_Decode", &length);
    return PushMade(L, [&](std::string& out) { DecodeFromHexString(out, kHostWordTransformKey, s, length); });
}

int LogFunction(lua_State* L) {
    size_t length = 0;
    const char* text = CheckOneString(L, "Log", &length);
    CLuaManager::Log(text);
    return 0;
}

}  // namespace

int tolua_HostFunctions_open(lua_State* L) {
    lua_register(L, "T_MD5UTF8", T_MD5UTF8);
    lua_register(L, "T_Encode", T_Encode);
    lua_register(L, "T_Decode", T_Decode);
    lua_register(L, "Log", LogFunction);
    return 1;
}
