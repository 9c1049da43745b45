#pragma once
// The native side of the effect entries (Effects.pkg): the effect manager under its script name,
// created on first use, and the entries whose script arguments differ from the native ones.
#include "effects/Effect.h"
#include "effects/EffectManager.h"
#include "engine/EngineMath.h"

static inline CEffectManager* ScriptGetEffectManager() {
    return CEffectManager::GetEffectManager(1);
}

// The live instance of an instance id, or nil.
static inline CEffect* ScriptGetLiveEffect(CEffectManager* self, int instanceId) {
    return self->GetLiveEffect(instanceId);
}

// Scripts only ever hold effects the manager owns (its live instances and prototypes): entering
// one of those as a prototype as well would have the manager delete it twice. The manager enters
// a copy of it under its id instead; an id already taken keeps its prototype.
static inline void ScriptAddMetaEffect(CEffectManager* self, CEffect* effect) {
    if (!effect || self->GetEffect(effect->GetID()))
        return;
    CEffect* copy = new CEffect(*effect);
    copy->SetID(effect->GetID());
    self->AddMetaEffect(copy);
}

// The path names the file the prototype came from; the prototype is removed and nothing is loaded
// in its place.
static inline void ScriptReloadMetaEffect(CEffectManager* self, int effectId, const char*) {
    self->ReloadMetaEffect(effectId);
}

static inline float ScriptGetMaxTraceTime(CEffect* self, D3D_Engine::_POINT3 from, D3D_Engine::_POINT3 to) {
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    return self->GetMaxTraceTime(a, b);
}
