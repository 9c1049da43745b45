// The do-nothing side of the seam to the scene content for what src/scene does not define yet:
// the bone-group and emitter loaders fail without reading a file, the particle pools, the slide
// mesh and the bone groups do nothing. The mesh data, materials, mesh parameters and the pick ray
// are the scene content's own (scene_seam).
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

}  // namespace D3D_Engine
