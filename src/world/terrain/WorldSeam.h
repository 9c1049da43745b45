#pragma once
// The world's side of the engine's seam (engine/WorldServices.h): what the engine loading thread asks
// of a terrain. Only inline members of CTerrain and its object manager are used, so that programs
// and tests that start the engine without the world library can register it as well.
#include "engine/Engine.h"
#include "engine/WorldServices.h"
#include "world/terrain/Terrain.h"

namespace world {

class TerrainRequests final : public D3D_Engine::ITerrainRequests {
public:
    DWORD CheckPRTTextureRequest(D3D_Engine::CTerrain* owner, const D3D_Engine::TLoadRequest* request,
                                 DWORD objectFlag) override {
        if (!owner || !request)
            return 0;
        if (objectFlag != 0)
            return static_cast<DWORD>(owner->GetObjectManager()->CheckPRTTextureRequest(request));
        D3D_Engine::TerrainPRTSlot* slot = owner->GetPRTSlot(request->iIndex);
        return slot && slot->count.load() > 0 && slot->state.load() == 2 && slot->texture.load() == nullptr ? 1 : 0;
    }
    CLockedQueue* GetPRTResultQueue(D3D_Engine::CTerrain* owner) override {
        return owner ? owner->GetRequestQueue() : nullptr;
    }
};

// Registers the world's side with the engine (D3D_Engine::SetTerrainRequests).
inline void RegisterTerrainRequests() {
    static TerrainRequests requests;
    D3D_Engine::SetTerrainRequests(&requests);
}

}  // namespace world
