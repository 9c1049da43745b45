#pragma once
// CEGUI 0.7.1's script surface beside 0.8.7's. A game's GUI scripts were written against the Lua
// module of CEGUI 0.7: its System and MouseCursor singletons, SchemeManager:create,
// WindowManager:loadWindowLayout and windows by their full names, images by imageset and image, the
// "Carat" spellings, colour, Checkbox, Imageset and ImagesetManager. This gives them on the library
// the client links: each entry 0.7.1's module had that 0.8.7's lacks or answers otherwise is made of
// 0.8.7's own (guarded) entries and goes into the classes' tables beside them; where one name means
// two things the arguments choose (docs/gui.md, "Running scripts written for CEGUI 0.7.1"). 0.8.7's
// entries keep answering as they do for the calls they take.
struct lua_State;

namespace gui::cegui071 {

// Call once CEGUI's module is open and guarded (GuardLibraryScriptEntries), on a state of the host's
// (the base library it calls is the one the host kept as it opened the state: OpenedBaseLibrary.h);
// again after each start of the GUI: it takes the entries it builds on afresh and wraps none of its
// own. What cannot be installed is reported in the script log and the GUI's log.
void InstallScriptSurface(lua_State* state);

}  // namespace gui::cegui071
