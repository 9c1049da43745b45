// The world's side of the engine seam (engine/WorldServices.h): what the engine loading thread asks
// of a terrain. An object library of its own, linked by every program that links the engine, so
// that the loading thread's references resolve whatever order the libraries are scanned in; it
// uses only CTerrain's inline members.
#include "engine/Engine.h"
#include "engine/WorldServices.h"
#include "world/Terrain.h"

namespace D3D_Engine {

DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest* request, DWORD objectFlag) {
    // The terrain holds no placed-object manager: object textures are never wanted.
    if (!owner || !request || objectFlag != 0)
        return 0;
    TerrainPRTSlot* slot = owner->GetPRTSlot(request->iIndex);
    return slot && slot->count.load() > 0 && slot->state.load() == 2 && slot->texture.load() == nullptr ? 1 : 0;
}

CLockedQueue* GetPRTResultQueue(CTerrain* owner) {
    return owner ? owner->GetRequestQueue() : nullptr;
}

}  // namespace D3D_Engine
