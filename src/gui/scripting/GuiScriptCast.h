#pragma once
// The GUI's part of the checked tolua.cast (game/script/ScriptCasts.h): the GUI library registers its own
// classes, and the objects of those that have a virtual table tell their whole type at run time,
// so that a cast to a class the object is (its own class or one of its public bases) gives the
// object as that class, at the place the class's part lies within it, and a cast to another class
// is a script error naming both ("the object is a CEGUI::PushButton, not a CEGUI::Listbox"). The
// arguments of an element's event lent to a handler (ElementEventArgs) cast to WindowEventArgs give
// the window's arguments where the element is a window, as 0.7 sent them.
// Idempotent; main thread only.
struct lua_State;

namespace gui {

void InstallCheckedCast(lua_State* state);

}  // namespace gui
