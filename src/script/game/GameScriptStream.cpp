/*
 * Pushes a stream as a Lua value marked as lent, and later ends that loan by pointer.
 */
#include "script/game/GameScriptPackage.h"

#include "script/ToluaSupport.h"

void PushGameScriptStream(lua_State* state, CStreamSerialize* stream) {
    tolua_pushusertype(state, stream, "CStreamSerialize");
    client_tolua_lend(state, -1);
}

void ReturnGameScriptStream(lua_State* state, CStreamSerialize* stream) {
    client_tolua_end_loan(state, stream);
}
