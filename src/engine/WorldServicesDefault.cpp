// The do-nothing side of the seam to the world, linked by the client until src/world defines
// these functions beside CTerrain: no terrain wants a PRT texture and none has a result queue, so
// the loading thread frees every such request. The library holding this file goes from the
// client's link when the world's library arrives.
#include "engine/WorldServices.h"

namespace D3D_Engine {

DWORD CheckPRTTextureRequest(CTerrain*, const TLoadRequest*, DWORD) {
    return 0;
}

CLockedQueue* GetPRTResultQueue(CTerrain*) {
    return nullptr;
}

}  // namespace D3D_Engine
