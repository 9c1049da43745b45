/*
 * Replaces the breakable screen mesh and the pick ray with free functions. The mesh functions do
 * no geometry and draw nothing: they write to one log that all meshes share, so its counts and its
 * number of pieces are not kept per mesh. A null mesh leaves the log as it is.
 */
#include "support/FakeCameraServices.h"

#include "engine/Engine.h"
#include "engine/SceneServices.h"
#include "engine/frame/Camera.h"
#include "support/FakeSceneServices.h"

namespace fakecamera {

SlideLog& Slide() {
    static SlideLog log;
    return log;
}

void ResetSlide() {
    // Also puts fragmentsOnCreate back to 3, so a test that wants another number sets it after the
    // reset.
    Slide() = SlideLog();
}

}  // namespace fakecamera

namespace D3D_Engine {

// The slide mesh of the doubles keeps nothing: everything goes to the shared log.
class FrangibilityMesh2D {};

}  // namespace D3D_Engine

namespace D3D_Engine::fake {

FrangibilityMesh2D* NewFrangibilityMesh2D() {
    return new FrangibilityMesh2D;
}

void DeleteFrangibilityMesh2D(FrangibilityMesh2D* mesh) {
    delete mesh;
}

int CreateFrangibilityMesh2D(FrangibilityMesh2D* mesh, const wchar_t* path, const char* meshName, TCamera*, float depth,
                             float, const int*, DWORD, DWORD, bool groupById) {
    if (!mesh)
        return 0;
    fakecamera::SlideLog& log = fakecamera::Slide();
    ++log.creates;
    log.path = path ? path : L"";
    log.meshName = meshName ? meshName : "";
    log.depth = depth;
    log.groupById = groupById;
    // Taken over at creation only: a later change of fragmentsOnCreate shows at the next Create.
    log.fragments = log.fragmentsOnCreate;
    return 1;
}

int BreakFrangibilityMesh2D(FrangibilityMesh2D* mesh, const _POINT3& point, float, float, float, float) {
    if (!mesh)
        return 0;
    ++fakecamera::Slide().breaks;
    fakecamera::Slide().impact = point;
    return 1;
}

int UpdateFrangibilityMesh2D(FrangibilityMesh2D* mesh, float dt) {
    if (!mesh)
        return 0;
    fakecamera::Slide().updateTime += dt;
    return 1;
}

int RenderFrangibilityMesh2D(FrangibilityMesh2D* mesh, int) {
    if (!mesh)
        return 0;
    ++fakecamera::Slide().renders;
    return 1;
}

int GetFrangibilityMesh2DFragmentCount(const FrangibilityMesh2D* mesh) {
    return mesh ? fakecamera::Slide().fragments : 0;
}

void ReleaseFrangibilityMesh2D(FrangibilityMesh2D* mesh) {
    if (!mesh)
        return;
    ++fakecamera::Slide().releases;
    // The object itself stays allocated until DeleteFrangibilityMesh2D, which logs nothing.
    fakecamera::Slide().fragments = 0;
}

// The perspective pick ray: through the window rectangle's point, from the eye.
void ScreenToRay(TCamera* camera, int x, int y, _POINT3* ray) {
    const float width = static_cast<float>(g_WindowRect.right - g_WindowRect.left);
    const float height = static_cast<float>(g_WindowRect.bottom - g_WindowRect.top);
    // Maps pixels to -1..1 with y turned upwards: in a window 800 wide, x = 600 gives (0.75 - 0.5)
    // * 2 = 0.5. The window's sizes are divisors and must not be zero.
    const float sx = (static_cast<float>(x) / width - 0.5f) * 2.0f;
    const float sy = (0.5f - static_cast<float>(y) / height) * 2.0f;
    // The table index is the field of view times 50, cut to a whole number: 80 gives 4000.
    const float a = sx * g_TanTable[static_cast<int>(camera->FOV_H * 50.0f)];
    const float b = sy * g_TanTable[static_cast<int>(camera->FOV_V * 50.0f)];
    ray[0] = camera->Body;
    const _POINT3 local(a, b, -1.0f);
    Vector3_X_Matrix(&local, &camera->MatrixCameraInv, &ray[1]);
}

}  // namespace D3D_Engine::fake
