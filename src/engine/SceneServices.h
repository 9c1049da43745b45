#pragma once
// The seam to the scene content: what the engine core uses of it (the payload loaders behind the
// engine's resource pools, the fields of the material and mesh-data records that the pools and the
// loading thread touch, the bone-group and mesh calls of the time controllers) and what the game
// layer's cameras use of it (the breakable screen mesh of the slide transition, the pick ray).
// Everything here is a free function on a type the scene content completes; the scene content
// defines each function once, beside its real class (object library scene_seams); tests of the
// layers above link the doubles in tests/support.
#include "foundation/Win32Types.h"

#include <atomic>
#include <cstdint>

namespace D3D_Engine {
struct SUBMATERIAL;
}  // namespace D3D_Engine

// The scene content's geometry of one mesh-data record (opaque to the engine core).
struct TMeshGeometry;

// Mesh geometry shared by every mesh made from the same file and mesh name. The fields here are
// those the engine core reads and writes; the geometry itself is the scene content's, owned by
// the record and freed with it by FreeMeshData.
struct TMeshData {
    int32_t iIndex = -1;                  // mesh-data pool slot, written when the pool publishes it
    int32_t iId = -1;                     // pool id, written on publish; the loading thread compares it
    std::atomic<uint8_t> bBuilt{0};       // GPU buffers built
    std::atomic<uint8_t> bQueued{0};      // a build request waits on the loading thread's queue
    std::atomic<int32_t> iGeneration{0};  // generation of the last build request
    DWORD dwBuildFlags = 0;               // flags of the last build or request
    std::atomic<int32_t> iBusy{0};        // 0 free, 1 taken; the pool and the loading thread spin on it
    TMeshGeometry* lpGeometry = nullptr;  // the scene content's; the engine core never reads it
};

// A particle-emitter definition (opaque to the engine core).
struct TEmitterData;

namespace D3D_Engine {

// A material: the fields the engine core reads and writes, in record order. The sub-material
// records are the scene content's and the material shader builder's.
struct MATERIAL {
    int32_t iIndex = -1;              // material pool slot, written on publish
    int32_t iId = -1;                 // pool id, written on publish
    int32_t iKind = 1;                // 1 a material entry or a copy, 0 a mesh's own material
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
class CBoneGroup;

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
// CBoneGroup::UpdateInstance: advances animation instance `instance` by `step` frames; `time` is
// the elapsed time in seconds. An instance at or beyond the group's instance count is ignored.
void UpdateBoneGroupInstance(CBoneGroup* group, UINT instance, float step, float time);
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

// ---- The slide transition's breakable screen mesh (used by the game's camera manager) ----
// FrangibilityMesh2D captures the screen and cuts it into flat pieces taken from the triangles of
// a P3D mesh, which then fly apart in front of the camera. Each call below is the member of the
// same name; each ignores a null mesh (answering 0).
class FrangibilityMesh2D;
class TCamera;
struct _POINT3;

// A new mesh without pieces, or null when memory runs out.
FrangibilityMesh2D* NewFrangibilityMesh2D();
// Destroys a mesh made by NewFrangibilityMesh2D; null is ignored.
void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh);
// rect: left, top, width, height, or null for the engine's viewport. 1, or 0 when the mesh cannot
// be made (the old pieces and capture are gone either way).
int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera* camera,
                             float depth, float thickness, const int* rect, DWORD frontColor, DWORD backColor,
                             bool groupById);
int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float radius, float speed, float minSpin,
                            float maxSpin);
int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt);
int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int param);
// The pieces still in play.
int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh);
// Drops the pieces, the capture and the buffers.
void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh);

// ---- Picking ----
// The pick ray through a screen point (pixels): ray[0] the first point, ray[1] the second.
void ScreenToRay(TCamera* camera, int x, int y, _POINT3 ray[2]);

}  // namespace D3D_Engine
