#pragma once
// What the game layer uses of the game resources: the resource manager's animation pool and the
// animation resources it hands out (the camera's introduce animation). The resources sit above
// the game layer, so they serve these calls through this interface and install its accessor at
// start-up; until then the game runs without them (no animation is loaded).
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"

class CRoleAnimateInfo;

namespace game {

class IGameResources {
public:
    virtual ~IGameResources() = default;
    // The animate pool's Get(id, mode, async) (mode 2: a private copy, 3: the shared instance);
    // null when the id has no record or loading fails.
    virtual CRoleAnimateInfo* GetAnimate(int id, int mode, bool async) = 0;
    // Gives an animation back to the animate pool.
    virtual void PutAnimate(CRoleAnimateInfo* animation) = 0;
    // The animation resource's meta id.
    virtual int GetAnimateID(CRoleAnimateInfo* animation) = 0;
    virtual void SetBoneFrame(CRoleAnimateInfo* animation, int frame) = 0;
    // 1 when the bone exists: its current position.
    virtual int GetCurrentBonePos(CRoleAnimateInfo* animation, const char* boneName, D3D_Engine::_POINT3* out) = 0;
    // 1 when the bone exists: its current matrix; identity and 0 when it is missing.
    virtual int GetCurrentBoneMatrix(CRoleAnimateInfo* animation, const char* boneName, D3DXMATRIX* out) = 0;
    virtual void SetModelAni(CRoleAnimateInfo* animation, int value) = 0;
    virtual void SetKeyBoneUpdate(CRoleAnimateInfo* animation, bool update) = 0;
};

// The resource manager accessor: null while there is no resource manager.
typedef IGameResources* (*GameResourcesAccessor)();
void SetGameResourcesAccessor(GameResourcesAccessor accessor);
IGameResources* GetGameResources();

}  // namespace game
