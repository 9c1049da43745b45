#pragma once
// The engine script package (generated from EngineScript.pkg at build time).
struct lua_State;

// Registers the package on a state; returns 1. The script host calls it after its own functions
// and before the game package, on every state it creates.
int tolua_EngineScript_open(lua_State* state);
