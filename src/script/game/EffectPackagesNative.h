#pragma once
// The native side of the effect package entries (EffectPackages.pkg) and of the resource
// manager's effect package pool entry.
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"

// The manager holds its effect package pool as a base pool; it is always a CEffectPackagePool.
static inline CEffectPackagePool* ScriptGetEffectPackagePool(CResouceManager* self) {
    return static_cast<CEffectPackagePool*>(self->GetEffectPackagePool());
}
