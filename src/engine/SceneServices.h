#pragma once
// What the engine core uses of the scene content: the payload loaders behind the engine's
// resource pools, the fields of the material and mesh-data records that the pools and the
// loading thread touch, and the bone-group and mesh calls of the time controllers. The scene
// content defines these functions and completes the records; the engine only declares them.
#include "foundation/Win32Types.h"

#include <atomic>
#include <cstdint>

namespace D3D_Engine {
struct SUBMATERIAL;
}  // namespace D3D_Engine

// Mesh geometry shared by every mesh made from the same file and mesh name. The fields here are
// those the engine core reads and writes; the scene content's geometry belongs to the same record.
struct TMeshData {
    int32_t iIndex = -1;                  // mesh-data pool slot, written when the pool publishes it
    int32_t iId = -1;                     // pool id, written on publish; the loading thread compares it
    std::atomic<uint8_t> bBuilt{0};       // GPU buffers built
    std::atomic<uint8_t> bQueued{0};      // a build request waits on the loading thread's queue
    std::atomic<int32_t> iGeneration{0};  // generation of the last build request
    DWORD dwBuildFlags = 0;               // flags of the last build or request
    std::atomic<int32_t> iBusy{0};        // 0 free, 1 taken; the pool and the loading thread spin on it
};

// A particle-emitter definition (opaque to the engine core).
struct TEmitterData;

namespace D3D_Engine {

// A material: the fields the engine core reads and writes, in record order. The sub-material
// records are the scene content's and the material shader builder's.
struct MATERIAL {
    int32_t iIndex = -1;              // material pool slot, written on publish
    int32_t iId = -1;                 // pool id, written on publish
    char* lpName = nullptr;           // owned; freed by DestroyMaterial
    wchar_t* lpFileName = nullptr;    // owned; freed by DestroyMaterial
    std::atomic<uint8_t> bBuilt{0};   // pixel shaders built
    std::atomic<uint8_t> bQueued{0};  // a build request waits on the loading thread's queue
    std::atomic<int32_t> iGeneration{0};
    DWORD dwBuildFlags = 0;         // flags of the last build
    CRITICAL_SECTION Lock = {};     // guards the sub-materials while they are built
    std::atomic<uint8_t> bBusy{0};  // 0 free, 1 taken; the pool and the loading thread spin on it
    UINT dwSubMaterialNum = 0;
    SUBMATERIAL* lpSubMaterials = nullptr;
};

// A skeleton with its key frames, loaded from one named group of a BON file.
class CBoneGroup {
public:
    // Advances animation instance `instance` by `step` frames; `time` is the elapsed time in
    // seconds. An instance at or beyond the group's instance count is ignored.
    void UpdateInstance(UINT instance, float step, float time);
};

// One playing instance of a pooled bone group.
struct TBoneGroupHandle {
    int32_t iPoolIndex;  // bone-animation pool slot, -1 = none
    int32_t iInstance;   // animation instance (clip), -1 = none
};

class CMesh;

// ---- Bone groups ----
// A new group read from the BON file (lower-cased wide path, lower-cased group name), or null
// (the loader prints "BON file %s not found!" or "Bone group %s not found!").
CBoneGroup* LoadBoneGroupByName(const wchar_t* path, const char* name);
// Destroys a group made by LoadBoneGroupByName; null is ignored.
void FreeBoneGroup(CBoneGroup* group);
// The handle's group, or null when its pool index is -1.
CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle* handle);

// ---- Emitter definitions ----
TEmitterData* LoadEmitterData(const wchar_t* path);
// A definition with default values.
TEmitterData* CreateEmitterData();
void FreeEmitterData(TEmitterData* data);

// ---- Materials ----
MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD flags);
// The material stored in front of the mesh's geometry.
MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName);
// A deep copy under `name`, or null (prints "Material not found!" for a null source).
MATERIAL* CloneMaterial(MATERIAL* source, const char* name);

// ---- Mesh data ----
TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD flags);
// 0 for null data; 1 when built, already built, queued or stale; the build's success otherwise.
int BuildMeshBuffers(TMeshData* data, DWORD flags, int generation);
int FreeMeshData(TMeshData* data);
int OnLostMeshData(TMeshData* data);
int OnResetMeshData(TMeshData* data);

// ---- Meshes ----
// Stores parameter `index` (0..9) of the mesh; 7 is the frame shown. Larger indices and a null
// mesh change nothing.
int SetMeshParam(CMesh* mesh, DWORD index, float value);
// The current value of parameter `index`; 0 for a null mesh or an index above 9.
float GetMeshParam(CMesh* mesh, DWORD index);

}  // namespace D3D_Engine
