// The terrain double's side of the engine's world seam, registered at start-up of the engine's own
// test binary (the only one that links this file).
#include "support/FakeWorldServices.h"

namespace {

using namespace D3D_Engine;

class FakeTerrainRequests final : public ITerrainRequests {
public:
    DWORD CheckPRTTextureRequest(CTerrain* owner, const TLoadRequest*, DWORD objectFlag) override {
        if (!owner)
            return 0;
        owner->lastObjectFlag = objectFlag;
        ++owner->checks;
        return owner->wanted.load();
    }
    CLockedQueue* GetPRTResultQueue(CTerrain* owner) override { return owner ? &owner->results : nullptr; }
};

FakeTerrainRequests g_requests;

const bool g_worldDoublesRegistered = [] {
    SetTerrainRequests(&g_requests);
    return true;
}();

}  // namespace
