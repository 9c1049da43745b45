#include "app/ScriptExit.h"

#include "game/script/ScriptErrors.h"
#include "platform/EndSignals.h"

#include <lua.hpp>

#include <cstdlib>

namespace app {

namespace {

int OrderedExit(lua_State* state) {
    // Lua 5.1's own os.exit takes an optional number; anything else is an argument error.
    const int status = luaL_optint(state, 1, EXIT_SUCCESS) & 0xFF;
    platform::AskToEnd(status);
    return scripterrors::RaiseFormatted(state, "%s(%d): the client ends in order with status %d",
                                        lua_tostring(state, lua_upvalueindex(1)), status, platform::EndStatusAsked());
}

}  // namespace

int OpenScriptExit(lua_State* state) {
    lua_getglobal(state, LUA_OSLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "os.exit");
        lua_pushcclosure(state, OrderedExit, 1);
        lua_setfield(state, -2, "exit");
    }
    lua_pop(state, 1);
    // The game package's global exit(status) is the C library's exit: it ends the same way.
    lua_getglobal(state, "exit");
    const bool packaged = lua_isfunction(state, -1);
    lua_pop(state, 1);
    if (packaged) {
        lua_pushliteral(state, "exit");
        lua_pushcclosure(state, OrderedExit, 1);
        lua_setglobal(state, "exit");
    }
    return 1;
}

}  // namespace app
