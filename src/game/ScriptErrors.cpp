#include "game/ScriptErrors.h"

#include "foundation/ScriptValues.h"

#include <cstdarg>

namespace scripterrors {

namespace {

// The native call a Guard runs now on this thread: its state, its level in Lua's call stack and the
// function Lua called there. A Guard left by a longjmp (an error raised deeper without a throw)
// leaves its mark behind until the next Guard; a stale mark names a guarded entry, so it matches
// no other function's call, and that entry, called again, marks its call afresh.
struct Mark {
    lua_State* state = nullptr;
    int call = -1;
    lua_CFunction function = nullptr;
};
thread_local Mark t_running;

Mark MarkOf(lua_State* state) {
    Mark mark;
    lua_Debug running;
    if (!lua_getstack(state, 0, &running) || !lua_getinfo(state, "f", &running))
        return mark;
    mark.state = state;
    mark.call = running.i_ci;
    mark.function = lua_tocfunction(state, -1);
    lua_pop(state, 1);
    return mark;
}

}  // namespace

int Guard(lua_State* state, lua_CFunction body, const char* entry) {
    const Mark outer = t_running;
    t_running = MarkOf(state);
    const char* failure = nullptr;
    bool pending = false;
    int results = 0;
    try {
        results = body(state);
    } catch (const Pending&) {
        pending = true;
    } catch (...) {
        failure = ScriptValues::DescribeNativeException(entry);
    }
    t_running = outer;
    if (pending)
        return lua_error(state);
    if (failure)
        return luaL_error(state, "%s", failure);
    return results;
}

void Raise(lua_State* state) {
    if (t_running.function) {
        const Mark here = MarkOf(state);
        if (here.function == t_running.function && here.state == t_running.state && here.call == t_running.call)
            throw Pending{};
    }
    lua_error(state);
    __builtin_unreachable();
}

void RaiseFormatted(lua_State* state, const char* format, ...) {
    luaL_where(state, 1);
    va_list arguments;
    va_start(arguments, format);
    lua_pushvfstring(state, format, arguments);
    va_end(arguments);
    lua_concat(state, 2);
    Raise(state);
}

}  // namespace scripterrors
