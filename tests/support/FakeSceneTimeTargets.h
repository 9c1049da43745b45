#pragma once
// Test double of the scene content's bone-group and mesh-parameter calls that the time
// controllers make: every UpdateBoneGroupInstance call is recorded, mesh parameters live in a map keyed
// by the mesh pointer (never dereferenced), and handles name groups registered by the test.
#include "engine/SceneServices.h"
#include "support/FakeSceneContent.h"

#include <vector>

namespace scenefake {

struct BoneUpdate {
    const D3D_Engine::CBoneGroup* group;
    UINT instance;
    float step;
    float time;
};

// Calls of UpdateBoneGroupInstance since the last Reset.
std::vector<BoneUpdate>& BoneUpdates();
// GetBoneGroupByHandle answers `group` for handles with this pool index.
void SetHandleGroup(int poolIndex, D3D_Engine::CBoneGroup* group);
// Forgets the recorded calls, the handle table and every mesh parameter.
void ResetTimeTargets();

}  // namespace scenefake
