#pragma once
// Lua's file functions over the client's file layer: script and module loading and the io
// library's opening of files by name read the Documents copy first, then the bundle, and write
// into Documents, with the layer's path rules (lower case below the data root, '\' as '/').
struct lua_State;

// Replaces dofile, loadfile, the Lua-file searcher of require, io.open, io.lines, io.input,
// io.output, os.remove, os.rename and os.tmpname on a state whose base, package, io and os
// libraries are open, so that no script function touches a file outside the layer; io.popen and
// os.execute (with a command) raise a script error. None of them reaches the client's own files
// (foundation/ClientFiles.h): the private ones are neither read nor written, the updater's are
// read only; a refused name answers nil and "NAME: the client's own file F is out of the
// scripts' reach" (loaders: that message as their error). loadfile and dofile without a name
// (Lua's own read standard input) are refused: scripts have no standard input. Raises a Lua error
// when one of the libraries is missing; call it in protected mode.
int OpenLuaFileLayer(lua_State* state);

// Loads a file through the file layer as a chunk named "@" + path (as luaL_loadfile does; a
// first line starting with '#' is skipped). Returns 0 with the chunk pushed, or a Lua error code
// with the message pushed.
int LoadLuaFileThroughLayer(lua_State* state, const char* path);
