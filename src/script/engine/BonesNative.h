#pragma once
// Shims of the bone entries: a bone's counts and parent index are read-only to scripts (the
// group indexes its bone and frame arrays with them), and ComputeBoneBlend answers false for a
// nil matrix instead of writing through it.
#include "scene/anim/BoneGroup.h"

static inline bool ScriptComputeBoneBlend(D3D_Engine::CBoneGroup* self, int instance, int bone, D3DXMATRIX* out) {
    return out != nullptr && self->ComputeBoneBlend(instance, bone, out) == 1;
}
