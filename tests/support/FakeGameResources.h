#pragma once
// Test double of the game resources as the game layer sees them: animations made from the bones a
// test gives them, with counts of gets and puts. Install it with
// game::SetGameResourcesAccessor(fakeres::Accessor).
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "game/GameResources.h"

#include <map>
#include <string>

namespace fakeres {

struct Bone {
    D3D_Engine::_POINT3 position{0.0f, 0.0f, 0.0f};
    D3DXMATRIX matrix;
};

struct AnimationRecord {
    std::map<std::string, Bone> bones;
};

struct PoolLog {
    int gets = 0, puts = 0;
    int lastGetID = 0, lastGetMode = 0;
    bool lastGetAsync = false;
    int live = 0;  // animations handed out and not put back
    int lastBoneFrame = -1;
    int lastModelAni = -1;
    int keyBoneUpdate = -1;  // -1 never set
};

// Clears the log and the animation records.
void Reset();
// The animation the pool makes for `id` (ids without a record give null).
void DefineAnimation(int id, const AnimationRecord& record);
PoolLog& Log();
// The accessor to install: always the double.
game::IGameResources* Accessor();

}  // namespace fakeres
