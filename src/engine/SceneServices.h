#pragma once
// The seam to the scene content: what the engine core uses of it (the payload loaders behind the
// engine's resource pools, the fields of the material and mesh-data records that the pools and the
// loading thread touch, the particle pools, the bone-group and mesh calls of the time controllers)
// and what the game layer's cameras use of it (the breakable screen mesh of the slide transition,
// the pick ray). The engine owns the interface ISceneContent; the scene content implements it
// (scene/SceneContent.h) and the program registers it once at start-up with SetSceneContent (the
// client in app/main.cpp; tests register the real one or the doubles in tests/support). Until one is
// registered every call answers as for a missing payload (null or 0) and does nothing.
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

class FrangibilityMesh2D;
class TCamera;
struct _POINT3;

class ISceneContent {
public:
    virtual ~ISceneContent() = default;

    // ---- Particle pools ----
    // Creates the billboard, particle and emitter pools (at engine start-up).
    virtual void InitParticle() {}
    // Destroys the emitter, particle and billboard pools; a second call does nothing.
    virtual void ReleaseParticle() {}

    // ---- Bone groups ----
    // A new group read from the BON file (lower-cased wide path, lower-cased group name), or null
    // (the loader prints "BON file %s not found!" or "Bone group %s not found!").
    virtual CBoneGroup* LoadBoneGroupByName(const wchar_t*, const char*) { return nullptr; }
    // Destroys a group made by LoadBoneGroupByName; null is ignored.
    virtual void FreeBoneGroup(CBoneGroup*) {}
    // CBoneGroup::UpdateInstance: advances animation instance `instance` by `step` frames; `time` is
    // the elapsed time in seconds. An instance at or beyond the group's instance count is ignored.
    virtual void UpdateBoneGroupInstance(CBoneGroup*, UINT /*instance*/, float /*step*/, float /*time*/) {}
    // The handle's group, or null when its pool index is -1.
    virtual CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle*) { return nullptr; }

    // ---- Emitter definitions ----
    virtual TEmitterData* LoadEmitterData(const wchar_t*) { return nullptr; }
    // A definition with default values.
    virtual TEmitterData* CreateEmitterData() { return nullptr; }
    virtual void FreeEmitterData(TEmitterData*) {}

    // ---- Materials ----
    virtual MATERIAL* LoadMaterial(const wchar_t*, const char*, DWORD) { return nullptr; }
    // The material stored in front of the mesh's geometry.
    virtual MATERIAL* LoadMeshMaterial(const wchar_t*, const char*) { return nullptr; }
    // A deep copy under `name`, or null (prints "Material not found!" for a null source).
    virtual MATERIAL* CloneMaterial(MATERIAL*, const char*) { return nullptr; }

    // ---- Mesh data ----
    virtual TMeshData* LoadMeshData(const wchar_t*, const char*, DWORD) { return nullptr; }
    // 0 for null data; 1 when built, already built, queued or stale; the build's success otherwise.
    virtual int BuildMeshBuffers(TMeshData*, DWORD, int) { return 0; }
    virtual int FreeMeshData(TMeshData*) { return 0; }
    virtual int OnLostMeshData(TMeshData*) { return 0; }
    virtual int OnResetMeshData(TMeshData*) { return 0; }

    // ---- Meshes ----
    // Stores parameter `index` (0..9) of the mesh; 7 is the frame shown. Larger indices and a null
    // mesh change nothing.
    virtual int SetMeshParam(CMesh*, DWORD, float) { return 0; }
    // The current value of parameter `index`; 0 for a null mesh or an index above 9.
    virtual float GetMeshParam(CMesh*, DWORD) { return 0.0f; }

    // ---- The slide transition's breakable screen mesh (used by the game's camera manager) ----
    // FrangibilityMesh2D captures the screen and cuts it into flat pieces taken from the triangles
    // of a P3D mesh, which then fly apart in front of the camera. Each call below is the member of
    // the same name; each ignores a null mesh (answering 0).
    // A new mesh without pieces, or null when memory runs out.
    virtual FrangibilityMesh2D* NewFrangibilityMesh2D() { return nullptr; }
    // Destroys a mesh made by NewFrangibilityMesh2D; null is ignored.
    virtual void DeleteFrangibilityMesh2D(FrangibilityMesh2D*) {}
    // rect: left, top, width, height, or null for the engine's viewport. 1, or 0 when the mesh
    // cannot be made (the old pieces and capture are gone either way).
    virtual int CreateFrangibilityMesh2D(FrangibilityMesh2D*, const wchar_t* /*path*/, const char* /*meshName*/,
                                         TCamera*, float /*depth*/, float /*thickness*/, const int* /*rect*/,
                                         DWORD /*frontColor*/, DWORD /*backColor*/, bool /*groupById*/) {
        return 0;
    }
    virtual int BreakFrangibilityMesh2D(FrangibilityMesh2D*, const _POINT3& /*point*/, float /*radius*/,
                                        float /*speed*/, float /*minSpin*/, float /*maxSpin*/) {
        return 0;
    }
    virtual int UpdateFrangibilityMesh2D(FrangibilityMesh2D*, float /*dt*/) { return 0; }
    virtual int RenderFrangibilityMesh2D(FrangibilityMesh2D*, int /*param*/) { return 0; }
    // The pieces still in play.
    virtual int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D*) { return 0; }
    // Drops the pieces, the capture and the buffers.
    virtual void ReleaseFrangibilityMesh2D(FrangibilityMesh2D*) {}

    // ---- Picking ----
    // The pick ray through a screen point (pixels): ray[0] the first point, ray[1] the second.
    // Without scene content both points are left as they are.
    virtual void ScreenToRay(TCamera*, int /*x*/, int /*y*/, _POINT3* /*ray*/) {}
};

// Registers the scene content (null: none, every call does nothing). Set before the engine starts
// and kept while it runs; the loading thread calls through it too.
void SetSceneContent(ISceneContent* content);
// The registered scene content, or the do-nothing one.
ISceneContent& SceneContent();

}  // namespace D3D_Engine
