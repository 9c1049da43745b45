// The scene content's side of the engine's seam for the breakable screen of the slide transition.
#include "scene/SceneContent.h"
#include "scene/mesh/FrangibilityMesh2D.h"

#include <new>

namespace D3D_Engine {

// Gives null instead of throwing when memory runs out, and the functions below accept that null.
// The caller owns the object until DeleteFrangibilityMesh2D.
FrangibilityMesh2D* NewFrangibilityMesh2D() {
    return new (std::nothrow) FrangibilityMesh2D;
}

void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh) {
    delete mesh;
}

// A result of 0 means either a null mesh or a failed Create.
int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera* camera,
                             float depth, float thickness, const int* rect, DWORD frontColor, DWORD backColor,
                             bool groupById) {
    return mesh ? mesh->Create(path, meshName, camera, depth, thickness, rect, frontColor, backColor, groupById) : 0;
}

// A result of 1 only says the mesh exists, not that any piece broke.
int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float radius, float speed, float minSpin,
                            float maxSpin) {
    return mesh ? mesh->Break(point, radius, speed, minSpin, maxSpin) : 0;
}

int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt) {
    return mesh ? mesh->Update(dt) : 0;
}

int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int param) {
    return mesh ? mesh->Render(param) : 0;
}

// Counts resting pieces as well as flying ones.
int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh) {
    return mesh ? mesh->GetFragmentCount() : 0;
}

// Empties the mesh but keeps the object, which still has to be deleted.
void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh) {
    if (mesh)
        mesh->Release();
}

}  // namespace D3D_Engine
