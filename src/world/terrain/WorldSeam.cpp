// The world's side of the engine seam (engine/WorldServices.h): what the engine loading thread asks
// of a terrain. An object library of its own, linked by every program that links the engine, so
// that the loading thread's references resolve whatever order the libraries are scanned in; it
// uses only inline members of CTerrain and its object manager.
#include "engine/Engine.h"
#include "engine/WorldServices.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest* request, DWORD objectFlag) {
    if (!owner || !request)
        return 0;
    if (objectFlag != 0)
        return static_cast<DWORD>(owner->GetObjectManager()->CheckPRTTextureRequest(request));
    TerrainPRTSlot* slot = owner->GetPRTSlot(request->iIndex);
    return slot && slot->count.load() > 0 && slot->state.load() == 2 && slot->texture.load() == nullptr ? 1 : 0;
}

CLockedQueue* GetPRTResultQueue(CTerrain* owner) {
    return owner ? owner->GetRequestQueue() : nullptr;
}

}  // namespace D3D_Engine
