#pragma once
// The game script package (generated from GameScript.pkg at build time).
struct lua_State;
class CStreamSerialize;

// Registers the package on a state; returns 1. The script host calls it last, after its own
// functions and the engine package, on every state it creates.
int tolua_GameScript_open(lua_State* state);

// Pushes an event's stream as the package's CStreamSerialize object, lent to the script: the
// stream belongs to the raiser and lives only during the handler's call, so the script cannot
// delete it, and ReturnGameScriptStream (run when the handler has returned) makes a value the
// script kept dead: using it later is a script error. Install both with
// CLuaManager::SetStreamPusher(PushGameScriptStream, ReturnGameScriptStream).
void PushGameScriptStream(lua_State* state, CStreamSerialize* stream);
void ReturnGameScriptStream(lua_State* state, CStreamSerialize* stream);
