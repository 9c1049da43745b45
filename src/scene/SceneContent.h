#pragma once
// The scene content's side of the engine's seam (engine/SceneServices.h): the calls the engine core
// and the game's cameras make through ISceneContent, as the scene content's own functions (layers
// above the scene call these directly), and the implementation of the interface that a program
// registers at start-up.
#include "engine/SceneServices.h"

// Creates the billboard, particle and emitter pools.
void InitParticle();
// Destroys the emitter, particle and billboard pools; a second call does nothing.
void ReleaseParticle();

namespace D3D_Engine {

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

namespace scene {

// The scene content seen through the engine's interface: every call is the function of the same
// name above.
D3D_Engine::ISceneContent& SceneContentServices();
// Registers SceneContentServices() with the engine (D3D_Engine::SetSceneContent).
void RegisterSceneContent();

}  // namespace scene
