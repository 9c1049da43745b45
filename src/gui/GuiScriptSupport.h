#pragma once
// The client's GUI classes in the scripts are registered by the game package before CEGUI's Lua
// module opens its own classes on the same state (one tolua++ run time, one registry). tolua++
// copies a base's ancestors into a class's super table when the class is registered, so after the
// module's bindings exist the client classes learn the ancestors of CEGUI::Window (EventSet,
// PropertySet, Element, ...): only then do the module's methods accept them as self.
struct lua_State;

namespace gui {

void RefreshGuiClassSupers(lua_State* state);

}  // namespace gui
