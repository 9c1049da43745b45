#pragma once
// Whether a script speaks CEGUI 0.7's forms. A script that has used a name or a value only 0.7 knows
// (an event or property name 0.8 renamed, an image named "set:X image:Y") is answered in 0.7's forms
// where one entry serves both versions and the answers differ: image values read back as
// "set:X image:Y", PropertyHelper:boolToString answers "True" and "False". Scripts written for 0.8
// never use such a name and keep today's answers. docs/gui.md says which entries take 0.7's names.
extern "C" {
#include <lua.h>
}

namespace gui::cegui071 {

// Notes that the script of `L` has used a name or value in 0.7's form.
void NoteFormsInUse(lua_State* L);

// Whether it has.
bool FormsInUse(lua_State* L);

}  // namespace gui::cegui071
