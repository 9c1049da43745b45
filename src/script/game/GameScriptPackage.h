#pragma once
// The game script package (generated from GameScript.pkg at build time).
struct lua_State;

// Registers the package on a state; returns 1. The script host calls it last, after its own
// functions and the engine package, on every state it creates.
int tolua_GameScript_open(lua_State* state);
