// The emitter-definition loaders of the scene-content doubles.
#include "support/FakeSceneContent.h"
#include "support/FakeSceneServices.h"

namespace D3D_Engine::fake {

namespace {

// Uses the same hook as the other loaders, under the kind "emitter".
bool Allowed(const std::wstring& path) {
    return !fakescene::loadHook || fakescene::loadHook("emitter", path);
}

}  // namespace

TEmitterData* LoadEmitterData(const wchar_t* path) {
    ++fakescene::counters.emitterLoads;
    if (!Allowed(path))
        return nullptr;
    auto* data = new TEmitterData;
    data->path = path;
    ++fakescene::counters.liveRecords;
    return data;
}

TEmitterData* CreateEmitterData() {
    ++fakescene::counters.emitterDefaults;
    // Default definitions share the kind "emitter" with loaded ones, so only the empty path lets a
    // hook tell them apart.
    if (!Allowed(L""))
        return nullptr;
    auto* data = new TEmitterData;
    data->isDefault = true;
    ++fakescene::counters.liveRecords;
    return data;
}

void FreeEmitterData(TEmitterData* data) {
    if (!data)
        return;
    delete data;
    // Reached only for a real record; a null pointer leaves the count alone.
    --fakescene::counters.liveRecords;
}

}  // namespace D3D_Engine::fake
