/*
 * Stands in for the loaders of materials and mesh data. A load first bumps its counter, then asks
 * loadHook, and allocates only when allowed, so a refused load is counted but leaves no record.
 * Mesh-data records then go through build, lost and reset, which share the bBuilt flag, until
 * FreeMeshData takes them off liveRecords.
 */
#include "support/FakeSceneContent.h"
#include "support/FakeSceneServices.h"

#include <cstring>
#include <cwchar>

namespace fakescene {

Counters counters;
std::function<bool(const char* what, const std::wstring& path)> loadHook;

// Zeroing liveRecords frees nothing: a record still held here and freed later would take the count
// to -1.
void Reset() {
    counters.emitterLoads = 0;
    counters.emitterDefaults = 0;
    counters.materialLoads = 0;
    counters.meshMaterialLoads = 0;
    counters.materialClones = 0;
    counters.meshLoads = 0;
    counters.bufferBuilds = 0;
    counters.meshLost = 0;
    counters.meshReset = 0;
    counters.liveRecords = 0;
    loadHook = nullptr;
}

namespace {

bool Allowed(const char* what, const std::wstring& path) {
    // An empty std::function would throw if called, so a null hook is tested first and counts as
    // consent.
    return !loadHook || loadHook(what, path);
}

char* NewSceneText(const char* text) {
    if (!text)
        return nullptr;
    // The extra element holds the terminator, and the block must be released with delete[].
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

wchar_t* NewSceneText(const wchar_t* text) {
    if (!text)
        return nullptr;
    wchar_t* copy = new wchar_t[std::wcslen(text) + 1];
    std::wcscpy(copy, text);
    return copy;
}

D3D_Engine::MATERIAL* NewMaterial(const wchar_t* path, const char* name) {
    auto* material = new D3D_Engine::MATERIAL;
    material->lpFileName = NewSceneText(path);
    material->lpName = NewSceneText(name);
    return material;
}

}  // namespace

// A mesh-data record of the doubles: where it was loaded from.
struct FakeMeshData : TMeshData {
    std::wstring path;
    std::string name;
};

std::wstring MeshPath(const TMeshData* mesh) {
    // The downcast holds only for records made by LoadMeshData.
    return static_cast<const FakeMeshData*>(mesh)->path;
}

std::string MeshName(const TMeshData* mesh) {
    return static_cast<const FakeMeshData*>(mesh)->name;
}

}  // namespace fakescene

using namespace fakescene;

namespace D3D_Engine::fake {

MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD) {
    ++counters.materialLoads;
    if (!Allowed("material", path))
        return nullptr;
    return NewMaterial(path, name);
}

MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName) {
    ++counters.meshMaterialLoads;
    if (!Allowed("meshmaterial", path))
        return nullptr;
    return NewMaterial(path, meshName);
}

MATERIAL* CloneMaterial(MATERIAL* source, const char* name) {
    ++counters.materialClones;
    // A null source fails before the hook is asked; the name is widened byte by byte, which keeps
    // ASCII names readable to the hook.
    if (!source || !Allowed("clone", std::wstring(name, name + std::strlen(name))))
        return nullptr;
    return NewMaterial(source->lpFileName, name);
}

TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD) {
    ++counters.meshLoads;
    if (!Allowed("mesh", path))
        return nullptr;
    auto* mesh = new FakeMeshData;
    mesh->path = path;
    mesh->name = meshName;
    ++counters.liveRecords;
    return mesh;
}

int BuildMeshBuffers(TMeshData* data, DWORD flags, int) {
    if (!data)
        return 0;
    // A repeated build succeeds without being counted and keeps the flags of the first.
    if (data->bBuilt.load(std::memory_order_acquire))
        return 1;
    ++counters.bufferBuilds;
    data->dwBuildFlags = flags;
    data->bBuilt.store(1, std::memory_order_release);
    return 1;
}

int FreeMeshData(TMeshData* data) {
    if (!data)
        return 0;
    // Deleting as the derived type destroys path and name too.
    delete static_cast<FakeMeshData*>(data);
    --counters.liveRecords;
    return 1;
}

int OnLostMeshData(TMeshData* data) {
    if (!data)
        return 0;
    ++counters.meshLost;
    // Build, lost, build therefore gives bufferBuilds 2.
    data->bBuilt.store(0, std::memory_order_release);
    return 1;
}

int OnResetMeshData(TMeshData* data) {
    if (!data)
        return 0;
    ++counters.meshReset;
    // Marks the buffers built without touching bufferBuilds, so a build right after a reset
    // returns early.
    data->bBuilt.store(1, std::memory_order_release);
    return 1;
}

}  // namespace D3D_Engine::fake
