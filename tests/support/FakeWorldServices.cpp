#include "support/FakeWorldServices.h"

namespace D3D_Engine {

DWORD CTerrain::CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest*, DWORD objectFlag) {
    auto* terrain = reinterpret_cast<fakeworld::FakeTerrain*>(owner);
    if (!terrain)
        return 0;
    terrain->lastObjectFlag = objectFlag;
    ++terrain->checks;
    return terrain->wanted.load();
}

CLockedQueue* CTerrain::GetPRTResultQueue(CTerrain* owner) {
    auto* terrain = reinterpret_cast<fakeworld::FakeTerrain*>(owner);
    return terrain ? &terrain->results : nullptr;
}

}  // namespace D3D_Engine
