#pragma once
// The seam to the world: what the engine core uses of the terrain, namely its answer whether a
// queued PRT texture request is still wanted and its queue of served requests. Both are free
// functions on the terrain type the world completes; the world defines them once, beside CTerrain
// (world/terrain/WorldSeam.cpp, object library world_seam). The engine's own tests link the double in
// tests/support.
#include "foundation/Win32Types.h"

class CLockedQueue;

namespace D3D_Engine {

struct TLoadRequest;
class CTerrain;

// CTerrain::CheckPRTTextureRequest: 1 when the queued request is still wanted, else 0.
// objectFlag 1: an object's texture (the request's index names an existing object with the
// request's id, waiting in PRT state 2 without a texture); 0: a terrain block's texture (the block
// is loaded, waits in PRT state 2 and has no texture). Only reads; called with
// g_PRTRequestCriticalSection held.
DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest* request, DWORD objectFlag);
// CTerrain::GetPRTResultQueue: the terrain's own result queue. A served request is pushed here
// with its texture, and the terrain takes over the request and the texture when it pops them.
CLockedQueue* GetPRTResultQueue(CTerrain* owner);

}  // namespace D3D_Engine
