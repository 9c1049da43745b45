// Feeds arbitrary bytes to the effect definition reader. Every accepted definition is copied into
// a live effect on a test owner (seeded random choices), started, updated on a fixed clock, stopped
// and handed back: key frames, elements and alpha keys must neither divide by zero nor leave
// anything behind.
#include "FuzzCheck.h"
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectManager.h"
#include "effects/EffectRandom.h"
#include "support/FakeEffectOwner.h"

#include <cmath>
#include <cstdint>
#include <memory>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<CEffect> prototype(new CEffect());
    std::string error;
    if (!effects::ReadEffectDefinition(reinterpret_cast<const char*>(data), size, "fuzz.xml", prototype.get(),
                                       &error)) {
        check(!error.empty());
        return 0;
    }
    effects::SeedRandom(static_cast<uint32_t>(size));
    effecttest::FakeEffectOwner owner;
    CEffectManager* manager = CEffectManager::GetEffectManager(1);
    prototype->SetID(1);
    manager->AddMetaEffect(prototype.release());
    CEffect* effect = manager->CreateEffect(1);
    check(effect != nullptr);
    effect->SetOwner(&owner);
    effect->Start();
    effect->SetStarted();
    for (int i = 0; i < 40 && !effect->IsEnd(); ++i) {
        if (i == 20)
            effect->Stop();
        owner.animate.PlayFrame(i % 4, i % 16);
        effect->Logic(i % 7 == 0 ? 0.0f : 0.1f);
        check(std::isfinite(owner.alpha));
    }
    manager->DeleteEffect(effect->GetID());
    manager->Logic();
    manager->ReloadMetaEffect(1);
    check(manager->GetLiveCount() == 0 && manager->GetPrototypeCount() == 0);
    check(owner.animate.listeners.empty());
    return 0;
}
