#pragma once
// A test double of the terrain as the engine loading thread sees it: whether a queued PRT texture
// request is still wanted, and the queue that receives served requests. The double completes the
// seam's CTerrain with what it answers and records; a test makes one, enters its address in
// g_PRTRequestMap under a key and queues requests.
#include "engine/WorldServices.h"
#include "foundation/LockedQueue.h"

#include <atomic>

namespace D3D_Engine {

class CTerrain {
public:
    std::atomic<DWORD> wanted{1};  // what CheckPRTTextureRequest answers
    std::atomic<int> checks{0};    // calls of CheckPRTTextureRequest
    std::atomic<DWORD> lastObjectFlag{0xFFFFFFFF};
    CLockedQueue results;  // served requests (the test frees them and their textures)
};

}  // namespace D3D_Engine
