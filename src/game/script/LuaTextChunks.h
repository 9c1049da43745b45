#pragma once
// Scripts are loaded as source text only. Lua 5.1 loads a precompiled chunk (one that starts with
// the byte-code signature, ESC "Lua") without verifying its byte code: a damaged one makes the
// loader allocate without end, and a crafted one reads and writes memory at will, which would undo
// every other limit the host puts on scripts. Every loader a script can reach goes through this
// file: loadstring, load (also when its reader function yields the chunk piecewise), loadfile,
// dofile, require's Lua-file searcher and the host's own script files. A binary chunk is refused
// with an error that says so ("binary chunks are refused"), returned the way each loader returns a
// syntax error.
#include <cstddef>

struct lua_State;

// Whether `size` bytes at `data` start a binary chunk (what Lua would hand to its byte-code reader:
// the first byte is the signature's ESC).
bool IsBinaryChunk(const char* data, size_t size);

// As luaL_loadbuffer, refusing a binary chunk: 0 with the function pushed, or an error code
// (LUA_ERRSYNTAX for a binary chunk) with the message pushed.
int LoadTextChunk(lua_State* state, const char* data, size_t size, const char* chunkName);

// Replaces the base library's loadstring and load on a state whose base library is open.
void OpenTextOnlyLoaders(lua_State* state);
