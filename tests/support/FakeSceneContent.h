#pragma once
// Test doubles of the scene content's payload loaders (emitter definitions, materials,
// mesh data), as the engine's resource pools call them; they complete the seam's records
// with their own small types. Every call is counted; a hook seen by every loader lets a test fail,
// hold or order loads. Records made here are freed here, and the live counters tell a test whether
// every record was freed exactly once. Materials are the exception: the engine's DestroyMaterial
// frees them (their buffers are new[] blocks, as it expects), so they are not among the live
// records.
#include "engine/SceneServices.h"

#include <atomic>
#include <functional>
#include <string>

// The emitter definition of the doubles.
struct TEmitterData {
    std::wstring path;  // the path the loader was given; empty for a default definition
    bool isDefault = false;
};

namespace fakescene {

struct Counters {
    std::atomic<int> emitterLoads{0};
    std::atomic<int> emitterDefaults{0};
    std::atomic<int> materialLoads{0};
    std::atomic<int> meshMaterialLoads{0};
    std::atomic<int> materialClones{0};
    std::atomic<int> meshLoads{0};
    std::atomic<int> bufferBuilds{0};
    std::atomic<int> meshLost{0};
    std::atomic<int> meshReset{0};
    // Records made minus records freed.
    std::atomic<int> liveRecords{0};
};

extern Counters counters;

// Called by every loader before it makes its record, with what the loader was given (
// "emitter", "material", "meshmaterial", "clone", "mesh") and the path (the new name for clones,
// empty for default emitter definitions). A false result fails the load. Set it
// before any thread loads; null lets every load succeed.
extern std::function<bool(const char* what, const std::wstring& path)> loadHook;

// Clears the counters and the hook.
void Reset();

// The path and name a mesh-data record made here was loaded from.
std::wstring MeshPath(const TMeshData* mesh);
std::string MeshName(const TMeshData* mesh);
// Materials made here keep their file and name in lpFileName and lpName.
//
// The mesh-data and material doubles (support/FakeSceneServices.h) are what the engine's pools get
// in binaries that register the doubles (SCENE_DOUBLES); binaries that register the real scene
// content get the real records. The doubles' records carry no scene geometry (lpGeometry null).

}  // namespace fakescene
