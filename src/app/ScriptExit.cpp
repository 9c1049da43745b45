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
    return scripterrors::RaiseFormatted(state, "os.exit(%d): the client ends in order with status %d", status,
                                        platform::EndStatusAsked());
}

}  // namespace

int OpenScriptExit(lua_State* state) {
    lua_getglobal(state, LUA_OSLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushcfunction(state, OrderedExit);
        lua_setfield(state, -2, "exit");
    }
    lua_pop(state, 1);
    return 1;
}

}  // namespace app
