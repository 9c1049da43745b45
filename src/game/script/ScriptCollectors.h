#pragma once
// The collectors of the script classes, out of the scripts' reach. In the binding library a class
// table is also the metatable of the class's values, so a script reads its "__gc" (the library's
// collection event) and ".collector" (the function that deletes an object the collector owns) as
// fields of the class table and can call them by hand: GameAssetsManager.__gc(o) would delete `o`
// while `o` still refers to it, and GameAssetsManager[".collector"](x) would delete any object
// (or, given another kind of userdata, free what is not an object at all).
//
// GuardScriptCollectors puts guards in their place on every class metatable of the state (both
// script packages and the GUI library's module):
// - "__gc" takes only a value of a script class; anything else (nothing, nil, a number, a file
//   handle) is a script error. For an object the collector owns it runs the library's event, and
//   the value is then empty like a deleted one (a later use is a script error naming the deleted
//   object); for any other value it frees nothing.
// - ".collector" runs only for the value the "__gc" guard is collecting; called by a script it is a
//   script error and frees nothing.
// Packages that register classes again put the library's functions back: call this after opening
// packages (the script host does after RegisterPackages, the GUI after its module opens). Calling
// it again guards nothing twice.
struct lua_State;

void GuardScriptCollectors(lua_State* state);

// Deletes `object` now, through its class's collector, when Lua's collector owns it (a value that
// went dead with the object it walked); the caller then empties its values. Anything else is left.
void CollectOwnedObject(lua_State* state, void* object);
