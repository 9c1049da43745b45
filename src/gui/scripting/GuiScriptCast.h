#pragma once
// tolua.cast re-types a value: it hands the same object back under another registered class name.
// For the GUI's objects, which know their own type at run time, that is checked: a cast to a class
// the object is (its own class or one of its public bases) gives the object as that class, at the
// place the class's part lies within it; a cast to another registered class is a script error
// naming both ("the object is a CEGUI::PushButton, not a CEGUI::Listbox"), where the library
// would read the object as what it is not. So is a cast of a value of another registered class (a
// vector, a string) to one of the GUI's classes, and a cast of any object to a name that no class of
// the scripts has (tolua++ would make the value with a metatable there is not). Casts between other types (the engine's point and
// vector types, listeners, handle types) stay as tolua++ makes them. Idempotent; main thread only.
struct lua_State;

namespace gui {

void InstallCheckedCast(lua_State* state);

}  // namespace gui
