// The do-nothing side of the seam to the scene content, linked by the client until src/scene
// defines these functions beside its real classes: every loader fails without reading a file, no
// record is ever made, the particle pools, the slide mesh and the bone groups do nothing, and the
// pick ray runs straight ahead of the camera. The library holding this file goes from the client's
// link when the scene content's library arrives.
#include "engine/Camera.h"
#include "engine/EngineMath.h"
#include "engine/SceneParticles.h"
#include "engine/SceneServices.h"

#include <new>

void InitParticle() {}
void ReleaseParticle() {}

namespace D3D_Engine {

// The slide mesh of this side has no pieces.
class FrangibilityMesh2D {};

CBoneGroup* LoadBoneGroupByName(const wchar_t*, const char*) {
    return nullptr;
}
void FreeBoneGroup(CBoneGroup*) {}
void UpdateBoneGroupInstance(CBoneGroup*, UINT, float, float) {}
CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle*) {
    return nullptr;
}

TEmitterData* LoadEmitterData(const wchar_t*) {
    return nullptr;
}
TEmitterData* CreateEmitterData() {
    return nullptr;
}
void FreeEmitterData(TEmitterData*) {}

FrangibilityMesh2D* NewFrangibilityMesh2D() {
    return new (std::nothrow) FrangibilityMesh2D;
}
void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh) {
    delete mesh;
}
int CreateFrangibilityMesh2D(FrangibilityMesh2D*, const wchar_t*, const char*, TCamera*, float, float, const int*,
                             DWORD, DWORD, bool) {
    return 0;
}
int BreakFrangibilityMesh2D(FrangibilityMesh2D*, const _POINT3&, float, float, float, float) {
    return 0;
}
int UpdateFrangibilityMesh2D(FrangibilityMesh2D*, float) {
    return 0;
}
int RenderFrangibilityMesh2D(FrangibilityMesh2D*, int) {
    return 0;
}
int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D*) {
    return 0;
}
void ReleaseFrangibilityMesh2D(FrangibilityMesh2D*) {}

// Through the middle of the view whatever the point: from the eye, one unit ahead.
void ScreenToRay(TCamera* camera, int, int, _POINT3 ray[2]) {
    ray[0] = camera->Body;
    const _POINT3 ahead(0.0f, 0.0f, -1.0f);
    Vector3_X_Matrix(&ahead, &camera->MatrixCameraInv, &ray[1]);
}

}  // namespace D3D_Engine
