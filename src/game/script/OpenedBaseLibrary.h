#pragma once
// The base library's functions as the host opened the Lua state, before any script ran. A script may
// put its own function in place of a global (`type`, `rawget`, `pcall`, ...), and code of the host's
// written in Lua would then hand that function whatever it passes, the bindings' class tables among
// them; such code takes the functions from here instead of from the globals.
struct lua_State;

namespace scriptbase {

// Keeps every function the globals hold now (the base library's, in the forms the host gave them).
// Call once the libraries are open and before any script runs; a state keeps the first set it was given.
void KeepOpenedBaseLibrary(lua_State* state);

// Pushes the table of the kept functions by their global names, or nil when none were kept. The table
// is the host's own: nothing a script can reach holds it, and it must be handed to nothing that can.
void PushOpenedBaseLibrary(lua_State* state);

}  // namespace scriptbase
