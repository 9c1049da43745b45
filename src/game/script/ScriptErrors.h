#pragma once
// Script errors raised by native code: the one way the client raises them. A Lua error is a
// longjmp: raised while a C++ object with a destructor is alive in the raising frame (a
// std::string, a temporary, a caught exception), it skips that destructor, which leaks its memory
// at best. So native code raises only through the functions below, and only where nothing with a
// destructor is alive in its frame; a message that needs such objects to be made is built in a
// scope of its own that ends before the one raise:
//
//     int Entry(lua_State* L) {
//         scripterrors::Message error;
//         {
//             const std::string name = NameOf(L, 1);  // the objects live in this scope only
//             if (!Known(name))
//                 error.Format("error in function 'Entry': no '%s'", name.c_str());
//         }
//         if (error)
//             return error.Raise(L);  // nothing of the scope is alive here
//         ...
//     }
//
// scripts/raise-check (a phase of scripts/test) finds a raise with such an object alive in its
// frame, and a raise that bypasses these functions (lua_error, luaL_error, luaL_argerror); Lua's
// own argument checks (luaL_check*, luaL_opt*) may raise too, so they are held to the same rule.
//
// Entries that cannot keep to that (the generated bindings, whose wrappers hold their converted
// arguments) run inside scripterrors::Guard: there a raise pushes its message and throws
// scripterrors::Pending, which unwinds their C++ objects, and Guard raises the message once
// nothing of theirs is left. Raise and RaiseFormatted throw only where a Guard runs the current
// native call directly (the same state, the same level of Lua's call stack); anywhere else they
// raise at once.
#include <lua.hpp>

#include <cstddef>

namespace scripterrors {

// Thrown by Raise to the Guard of the running entry; the message is on the Lua stack.
struct Pending {};

// Runs `body` (a native entry) on `state`. A Raise inside it, or a C++ exception leaving it, is
// raised as a Lua error once its scope has ended; an exception's message names `entry` (see
// ScriptValues::DescribeNativeException).
int Guard(lua_State* state, lua_CFunction body, const char* entry);

// Raises the value at the top of the stack as the script error of the running entry (as
// lua_error). Returns nothing; typed int so that an entry can end with `return Raise(L);`.
[[noreturn]] int Raise(lua_State* state);

// Raises the message, formatted as lua_pushfstring does, with the place of the running script
// code in front as luaL_error puts it.
[[noreturn]] int RaiseFormatted(lua_State* state, const char* format, ...);

// Raises "bad argument #argument to 'function' (message)", as luaL_argerror (at once).
[[noreturn]] int RaiseArgument(lua_State* state, int argument, const char* message);

// The text of a script error an entry builds while its C++ objects are alive, raised once they
// are gone (see above). It has no destructor itself; a text longer than its room is cut.
class Message {
public:
    static constexpr size_t kRoom = 1024;

    // Formats as snprintf does; the first call that sets a text wins.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    explicit operator bool() const { return m_text[0] != '\0'; }
    const char* Text() const { return m_text; }
    // The room itself, for a helper that writes its reason into a buffer of a size.
    char* Room() { return m_text; }

    // Raises the text with the place of the running script code in front (RaiseFormatted).
    [[noreturn]] int Raise(lua_State* state) const;

private:
    char m_text[kRoom] = {};
};

// Whether `format` is one of the texts CEGUI's Lua module hands luaL_error as the format when an entry of
// it ends in a C++ exception ("Exception of type '...", "Unknown exception thrown by function '..."). Such a
// text may hold a script's own (a file name with "%s" in it): this process's luaL_error takes it as text
// when the module calls it, and every other call's format as Lua's luaL_error does.
bool IsGuiModuleExceptionText(const char* format);

}  // namespace scripterrors
