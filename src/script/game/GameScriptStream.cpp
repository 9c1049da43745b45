#include "script/game/GameScriptPackage.h"

#include <tolua++.h>

void PushGameScriptStream(lua_State* state, CStreamSerialize* stream) {
    tolua_pushusertype(state, stream, "CStreamSerialize");
}
