#pragma once
// What the engine core uses of the world: the terrain's answer whether a queued PRT texture
// request is still wanted, and the terrain's queue of served requests. The world defines these;
// the engine only declares them.
#include "engine/Engine.h"
#include "foundation/LockedQueue.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

class CTerrain {
public:
    // 1 when the queued request is still wanted, else 0. objectFlag 1: an object's texture (the
    // request's index names an existing object with the request's id, waiting in PRT state 2
    // without a texture); 0: a terrain block's texture (the block is loaded, waits in PRT state 2
    // and has no texture). Only reads; called with g_PRTRequestCriticalSection held.
    static DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest* request, DWORD objectFlag);
    // The terrain's own result queue: a served request is pushed here with its texture, and the
    // terrain takes over the request and the texture when it pops them.
    static CLockedQueue* GetPRTResultQueue(CTerrain* owner);
};

}  // namespace D3D_Engine
