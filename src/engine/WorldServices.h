#pragma once
// The seam to the world: what the engine loading thread uses of a terrain, namely its answer whether
// a queued PRT texture request is still wanted and its queue of served requests. The engine owns the
// interface ITerrainRequests; the world implements it (world/terrain/WorldSeam.h) and the program
// registers it once at start-up with SetTerrainRequests (tests of the engine alone register the
// double in tests/support). Until one is registered no request is wanted.
#include "foundation/Win32Types.h"

class CLockedQueue;

namespace D3D_Engine {

struct TLoadRequest;
class CTerrain;

class ITerrainRequests {
public:
    virtual ~ITerrainRequests() = default;
    // CTerrain::CheckPRTTextureRequest: 1 when the queued request is still wanted, else 0.
    // objectFlag 1: an object's texture (the request's index names an existing object with the
    // request's id, waiting in PRT state 2 without a texture); 0: a terrain block's texture (the
    // block is loaded, waits in PRT state 2 and has no texture). Only reads; called with
    // g_PRTRequestCriticalSection held.
    virtual DWORD CheckPRTTextureRequest(CTerrain*, const TLoadRequest*, DWORD /*objectFlag*/) { return 0; }
    // CTerrain::GetPRTResultQueue: the terrain's own result queue. A served request is pushed here
    // with its texture, and the terrain takes over the request and the texture when it pops them.
    virtual CLockedQueue* GetPRTResultQueue(CTerrain*) { return nullptr; }
};

// Registers the world's side (null: none). Set before the engine starts.
void SetTerrainRequests(ITerrainRequests* requests);
// The registered world side, or the one that wants no request.
ITerrainRequests& TerrainRequests();

}  // namespace D3D_Engine
