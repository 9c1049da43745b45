#include "game/script/LuaTextChunks.h"
#include "game/script/ScriptErrors.h"

#include <lua.hpp>

namespace {

// The loader's error for a binary chunk; a file's name leads it, as in a syntax error.
void PushBinaryRefusal(lua_State* L, const char* chunkName) {
    if (chunkName && chunkName[0] == '@')
        lua_pushfstring(L, "%s: binary chunks are refused (scripts are loaded from source text only)", chunkName + 1);
    else
        lua_pushliteral(L, "binary chunks are refused (scripts are loaded from source text only)");
}

// loadstring(s [, chunkname]).
int LoadStringFunction(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    if (LoadTextChunk(L, text, size, chunkName) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// The reader handed to Lua's own load: upvalue 1 is the script's reader function, upvalue 2 true
// until the first piece was read. Lua decides text or binary on the first byte of the first piece
// (an empty first piece ends the chunk), so that piece alone is checked.
int FirstPieceCheckingReader(lua_State* L) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        lua_pushboolean(L, 0);
        lua_replace(L, lua_upvalueindex(2));
        size_t size = 0;
        const char* piece = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &size) : nullptr;
        if (piece && IsBinaryChunk(piece, size)) {
            PushBinaryRefusal(L, nullptr);
            return scripterrors::Raise(L);
        }
    }
    return 1;
}

// load(func [, chunkname]): Lua's own load (upvalue 1) with the reader wrapped.
int LoadFunction(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 1);
    lua_pushcclosure(L, FirstPieceCheckingReader, 2);
    lua_replace(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

bool IsBinaryChunk(const char* data, size_t size) {
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

int LoadTextChunk(lua_State* L, const char* data, size_t size, const char* chunkName) {
    if (IsBinaryChunk(data, size)) {
        PushBinaryRefusal(L, chunkName);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, data, size, chunkName);
}

void OpenTextOnlyLoaders(lua_State* L) {
    lua_pushcfunction(L, LoadStringFunction);
    lua_setglobal(L, "loadstring");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, LoadFunction, 1);
    lua_setglobal(L, "load");
}
