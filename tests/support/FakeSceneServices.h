#pragma once
// The doubles of the scene content's side of the engine's seam (engine/SceneServices.h), as the
// engine's and the game layer's own tests use them: the pool payload loaders of
// support/FakeSceneContent.h, the counted particle start-up of support/FakeSceneParticles.h, the
// mesh parameters of support/FakeSceneTimeTargets.h and the slide mesh and pick ray of
// support/FakeCameraServices.h. Bone groups are the scene content's real ones. A binary built
// with the doubles registers them at start-up (support/UseSceneDoubles.cpp).
#include "engine/SceneServices.h"

namespace D3D_Engine::fake {

void InitParticle();
void ReleaseParticle();

TEmitterData* LoadEmitterData(const wchar_t* path);
TEmitterData* CreateEmitterData();
void FreeEmitterData(TEmitterData* data);

MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD flags);
MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName);
MATERIAL* CloneMaterial(MATERIAL* source, const char* name);

TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD flags);
int BuildMeshBuffers(TMeshData* data, DWORD flags, int generation);
int FreeMeshData(TMeshData* data);
int OnLostMeshData(TMeshData* data);
int OnResetMeshData(TMeshData* data);

int SetMeshParam(CMesh* mesh, DWORD index, float value);
float GetMeshParam(CMesh* mesh, DWORD index);

FrangibilityMesh2D* NewFrangibilityMesh2D();
void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh);
int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera* camera,
                             float depth, float thickness, const int* rect, DWORD frontColor, DWORD backColor,
                             bool groupById);
int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float radius, float speed, float minSpin,
                            float maxSpin);
int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt);
int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int param);
int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh);
void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh);

void ScreenToRay(TCamera* camera, int x, int y, _POINT3* ray);

}  // namespace D3D_Engine::fake
