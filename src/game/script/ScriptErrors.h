#pragma once
// Script errors raised by native code. A Lua error is a longjmp: raised while a C++ object with a
// destructor is alive (a std::string argument, a temporary), it skips that destructor, which leaks
// its memory at best. Native entries therefore never raise in their own scope: they run inside
// scripterrors::Guard, and a failure anywhere in them pushes its message and throws
// scripterrors::Pending, which unwinds their C++ objects; Guard raises the message once nothing
// of theirs is left.
//
// Raise and RaiseFormatted throw only where a Guard runs the current native call directly (the
// same state, the same level of Lua's call stack); anywhere else (a plain lua_CFunction, or code
// that a guarded entry reached through a call into Lua) they raise at once, which is right for
// code that keeps nothing with a destructor alive.
#include <lua.hpp>

namespace scripterrors {

// Thrown by Raise to the Guard of the running entry; the message is on the Lua stack.
struct Pending {};

// Runs `body` (a native entry) on `state`. A Raise inside it, or a C++ exception leaving it, is
// raised as a Lua error once its scope has ended; an exception's message names `entry` (see
// ScriptValues::DescribeNativeException).
int Guard(lua_State* state, lua_CFunction body, const char* entry);

// Raises the value at the top of the stack as the script error of the running entry.
[[noreturn]] void Raise(lua_State* state);

// Raises the message, formatted as lua_pushfstring does, with the place of the running script
// code in front as luaL_error puts it.
[[noreturn]] void RaiseFormatted(lua_State* state, const char* format, ...);

}  // namespace scripterrors
