#pragma once
// os.exit for the scripts. The C library's exit would end the process from inside a frame, with
// the device services' thread still running while the static objects are destroyed beneath it.
// Here os.exit([status]) asks the shell for its ordered end (scripts told, files flushed, the
// services stopped) with that status (0 when none is given; its low 8 bits, as the shell sees
// them), and stops the calling script with a script error that says so: nothing after it runs.
// A script that catches the error still ends the client, once the frame is over. The game package's
// global exit(status) ends the same way.
struct lua_State;

namespace app {

// The script package that puts the ordered os.exit in place. Returns 1.
int OpenScriptExit(lua_State* state);

}  // namespace app
