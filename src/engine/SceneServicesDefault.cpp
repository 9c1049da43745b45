// The do-nothing side of the seam to the scene content for what src/scene does not define yet: the
// slide mesh of the breakable screen does nothing. The bone groups, emitter definitions, particle
// pools, mesh data, materials, mesh parameters and the pick ray are the scene content's own.
#include "engine/SceneServices.h"

#include <new>

namespace D3D_Engine {

// The slide mesh of this side has no pieces.
class FrangibilityMesh2D {};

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
