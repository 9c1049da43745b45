#pragma once
// The game script package (generated from GameScript.pkg at build time).
struct lua_State;
class CStreamSerialize;

// Registers the package on a state; returns 1. The script host calls it last, after its own
// functions and the engine package, on every state it creates.
int tolua_GameScript_open(lua_State* state);

// Pushes an event's stream as the package's CStreamSerialize object, not owned by the script:
// the stream belongs to the raiser and lives only during the handler's call. Install it with
// CLuaManager::SetStreamPusher.
void PushGameScriptStream(lua_State* state, CStreamSerialize* stream);
