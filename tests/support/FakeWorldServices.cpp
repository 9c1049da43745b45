#include "support/FakeWorldServices.h"

namespace D3D_Engine {

DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest*, DWORD objectFlag) {
    if (!owner)
        return 0;
    owner->lastObjectFlag = objectFlag;
    ++owner->checks;
    return owner->wanted.load();
}

CLockedQueue* GetPRTResultQueue(CTerrain* owner) {
    return owner ? &owner->results : nullptr;
}

}  // namespace D3D_Engine
