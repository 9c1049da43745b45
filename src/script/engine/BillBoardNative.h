#pragma once
// Shims of the billboard and environment entries and of the particle-system switches. The
// transform entries refuse a nil matrix as every renderable's do; a billboard whose last
// reference a script releases goes back to the pool and the script's value is emptied.
#include "scene/SceneContent.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"
#include "script/engine/CameraNative.h"
#include "script/engine/RenderablesNative.h"

namespace D3D_Engine {

// The pools are the engine's (declared outside the namespace); scripts reach them here.
inline void ScriptInitParticle() {
    ::InitParticle();
}

inline void ScriptReleaseParticle() {
    ::ReleaseParticle();
}

}  // namespace D3D_Engine

static inline int ScriptBillBoardRelease(D3D_Engine::BillBoard* self, lua_State* L) {
    const int remaining = self->Release();
    // The billboard is back in the pool: the script's value (self, argument 1) is dead.
    if (remaining <= 0)
        client_tolua_release_object(L, 1);
    return remaining;
}
