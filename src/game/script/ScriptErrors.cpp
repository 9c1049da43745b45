#include "game/script/ScriptErrors.h"

#include "foundation/ScriptValues.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace scripterrors {

namespace {

// A native call a Guard runs on this thread: its state, its level in Lua's call stack, the
// function Lua called there, and the Guard's own frame on the C stack.
struct Mark {
    lua_State* state = nullptr;
    int call = -1;
    lua_CFunction function = nullptr;
    const char* frame = nullptr;
};

// The marks of the Guards that run now on this thread, innermost last. A Guard left by a longjmp
// (an error raised deeper without a throw, or by the Guard of an overload it fell back to) leaves
// its mark behind; the next Guard drops such marks from the top before it pushes its own: a mark
// of its own state at its level or deeper (no call of that state is deeper than the running one,
// and the running one at its level is its own function), and a mark whose frame is not above its
// own on the C stack (coroutines run on the same C stack, so that is a Guard already gone,
// whatever its state). The live Guards nest no deeper than Lua lets C calls nest.
constexpr int kMarkCapacity = LUAI_MAXCCALLS;
thread_local Mark t_marks[kMarkCapacity];
thread_local int t_depth = 0;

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

bool IsGone(const Mark& mark, const Mark& running) {
    if (mark.frame <= running.frame)
        return true;
    if (mark.state != running.state)
        return false;
    return mark.call > running.call || (mark.call == running.call && mark.function != running.function);
}

}  // namespace

int Guard(lua_State* state, lua_CFunction body, const char* entry) {
    Mark mark = MarkOf(state);
    mark.frame = static_cast<const char*>(__builtin_frame_address(0));
    while (t_depth > 0 && IsGone(t_marks[t_depth - 1], mark))
        --t_depth;
    if (t_depth == kMarkCapacity)
        return luaL_error(state, "C stack overflow");
    const int outer = t_depth;
    if (mark.function)
        t_marks[t_depth++] = mark;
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
    t_depth = outer;
    if (pending)
        return lua_error(state);
    if (failure)
        return luaL_error(state, "%s", failure);
    return results;
}

int Raise(lua_State* state) {
    if (t_depth > 0) {
        const Mark here = MarkOf(state);
        for (int at = t_depth - 1; here.function && at >= 0; --at) {
            const Mark& mark = t_marks[at];
            if (mark.function == here.function && mark.state == here.state && mark.call == here.call)
                throw Pending{};
        }
    }
    lua_error(state);
    __builtin_unreachable();
}

int RaiseFormatted(lua_State* state, const char* format, ...) {
    luaL_where(state, 1);
    va_list arguments;
    va_start(arguments, format);
    lua_pushvfstring(state, format, arguments);
    va_end(arguments);
    lua_concat(state, 2);
    Raise(state);
}

int RaiseArgument(lua_State* state, int argument, const char* message) {
    luaL_argerror(state, argument, message);
    __builtin_unreachable();
}

void Message::Format(const char* format, ...) {
    if (m_text[0])
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(m_text, sizeof m_text, format, arguments);
    va_end(arguments);
}

int Message::Raise(lua_State* state) const {
    RaiseFormatted(state, "%s", m_text);
}

namespace {

template <size_t N>
bool StartsWith(const char* text, const char (&prefix)[N]) {
    return std::strncmp(text, prefix, N - 1) == 0;
}

}  // namespace

bool IsGuiModuleExceptionText(const char* format) {
    return StartsWith(format, "Exception of type '") || StartsWith(format, "Unknown exception thrown by function '");
}

}  // namespace scripterrors

// CEGUI's Lua module turns the exception of an entry into a script error by handing its message to luaL_error
// as the format ("Exception of type 'X' was thrown by function 'f'\nMessage: ..." or "Unknown exception thrown
// by function 'f'"): a message that holds a script's text (a file name with "%s" in it) was read as a format,
// whose directives read arguments never given. This luaL_error takes the place of Lua's own in the process (the
// executable's definition comes first): those messages of the module are taken as text, every other call (the
// module's own argument errors among them) as Lua's luaL_error takes it.
namespace {

bool IsModuleExceptionText(const void* caller, const char* format) {
    Dl_info where;
    return scripterrors::IsGuiModuleExceptionText(format) && dladdr(caller, &where) && where.dli_fname &&
           std::strstr(where.dli_fname, "CEGUILuaScriptModule");
}

}  // namespace

extern "C" int luaL_error(lua_State* state, const char* format, ...) {
    luaL_where(state, 1);
    if (IsModuleExceptionText(__builtin_return_address(0), format)) {
        lua_pushstring(state, format);
    } else {
        va_list arguments;
        va_start(arguments, format);
        lua_pushvfstring(state, format, arguments);
        va_end(arguments);
    }
    lua_concat(state, 2);
    return lua_error(state);
}
