#pragma once
// The charges of what scripts make the library hold beside the textures and the strings: windows, their
// texts and user strings, the library's animation objects and event subscriptions (gui/budget/
// GuiMemoryBudget.h says what the budget is). The script entries that make them are wrapped by the rows
// of this file (kBudgetEntryRows in gui/scripting/GuiScriptGuardInternal.h); the GUI reports the rest.
#include <cstddef>

struct lua_State;

namespace CEGUI {
class Window;
}  // namespace CEGUI

namespace gui {

// A window made is charged, and given back (with its text, user strings and subscriptions) as it goes.
void ChargeWindow(const CEGUI::Window* window);
void DischargeWindow(const CEGUI::Window* window);
// A window's text changed (any way: an entry, a property, a layout): what it holds is charged, eight
// bytes a character; a text set past the budget during a script's call is emptied again, and the call
// fails with the refusal.
void NoteWindowTextChanged(CEGUI::Window* window);
// An animation, affector, key frame or animation instance a destroy entry freed gives back what a
// script's call that made it was charged.
void DischargeAnimationObject(const void* object);
// The GUI ends: the windows, animation objects and subscriptions it destroys with it give back what
// they were charged, their destruction no longer reported.
void ForgetWindowCharges();

// Raises, for the script entry running (its name in upvalue 2), the refusal of `what` of `bytes`.
int RaiseBudgetRefusal(lua_State* L, const char* what, size_t bytes);

}  // namespace gui
