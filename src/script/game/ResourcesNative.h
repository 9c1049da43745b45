#pragma once
// The native side of the resource entries (ResourcePools.pkg, ResourceKinds.pkg): the pools, the
// resource kinds and the manager, the engine sound under its script name, and the helpers of
// entries whose script arguments differ from the native ones.
#include "engine/EngineMath.h"
#include "engine/audio/Sound.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"

namespace Music {
// Engine sounds are known to scripts as Music::Sound.
typedef D3D_Engine::Sound Sound;
}  // namespace Music

// Positions and velocities arrive as engine points; nil leaves the stored value as it is.
static inline void Set3DAttributes(CAudioInfo* self, const D3D_Engine::_POINT3* position,
                                   const D3D_Engine::_POINT3* velocity) {
    D3DXVECTOR3 p;
    D3DXVECTOR3 v;
    if (position)
        p = D3DXVECTOR3(position->x, position->y, position->z);
    if (velocity)
        v = D3DXVECTOR3(velocity->x, velocity->y, velocity->z);
    self->Set3DAttributes(position ? &p : nullptr, velocity ? &v : nullptr);
}

// The managers, created on first use.
static inline CResouceManager* ScriptGetResouceManager() {
    return CResouceManager::GetResouceManager(1);
}

static inline CMetaResouceDataManager* ScriptGetMetaResouceDataManager() {
    return CMetaResouceDataManager::GetManager(1);
}
