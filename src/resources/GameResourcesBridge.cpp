// The game layer's view of the resources (game/GameResources.h), served by the resource manager's
// animation pool, and the manager's place in the game manager's start-up.
#include "game/GameManager.h"
#include "game/GameResources.h"
#include "resources/ResouceManager.h"

namespace {

// Holds no state: the two pool calls look the manager up each time, and without one GetAnimate
// answers null and PutAnimate drops the request. The remaining calls need only the animation and
// accept null for it.
class GameResourcesBridge : public game::IGameResources {
public:
    CRoleAnimateInfo* GetAnimate(int id, int mode, bool async) override {
        CResouceManager* manager = CResouceManager::GetResouceManager(0);
        return manager ? manager->GetAnimatePool()->Get(id, mode, async) : nullptr;
    }
    void PutAnimate(CRoleAnimateInfo* animation) override {
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0))
            manager->GetAnimatePool()->Put(animation);
    }
    int GetAnimateID(CRoleAnimateInfo* animation) override { return animation ? animation->GetID() : -1; }
    void SetBoneFrame(CRoleAnimateInfo* animation, int frame) override {
        if (animation)
            animation->SetBoneFrame(frame);
    }
    int GetCurrentBonePos(CRoleAnimateInfo* animation, const char* boneName, D3D_Engine::_POINT3* out) override {
        return animation ? animation->GetCurrentBonePos(boneName, out) : 0;
    }
    // Without an animation the output still becomes the identity, so a caller that ignores the 0
    // result does not read an unset matrix.
    int GetCurrentBoneMatrix(CRoleAnimateInfo* animation, const char* boneName, D3DXMATRIX* out) override {
        if (!animation) {
            if (out)
                D3DXMatrixIdentity(out);
            return 0;
        }
        return animation->GetCurrentBoneMatrix(boneName, out);
    }
    void SetModelAni(CRoleAnimateInfo* animation, int value) override {
        if (animation)
            animation->SetModelAni(value);
    }
    void SetKeyBoneUpdate(CRoleAnimateInfo* animation, bool update) override {
        if (animation)
            animation->SetKeyBoneUpdate(update);
    }
};

GameResourcesBridge g_bridge;

// Tests for the manager at each call, so the game layer gets null rather than a bridge with no
// pools behind it.
game::IGameResources* Accessor() {
    return CResouceManager::GetResouceManager(0) ? &g_bridge : nullptr;
}

// Passes 1 where the lookups above pass 0 and check for null.
void CreateResouceManager() {
    CResouceManager::GetResouceManager(1);
}

}  // namespace

namespace resources {

// Only registers the two functions: calling it neither creates the manager nor needs one to exist
// yet.
void Install() {
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_RESOUCEMANAGER, CreateResouceManager);
    game::SetGameResourcesAccessor(Accessor);
}

}  // namespace resources
