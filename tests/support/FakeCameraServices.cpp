#include "support/FakeCameraServices.h"

#include "engine/Engine.h"
#include "game/Scene.h"
#include "game/SceneContentServices.h"

#include <cstdint>

// The object id as the scene's operations take it (the real type comes with the game objects).
struct Int64 {
    uint32_t low = 0;
    uint32_t high = 0;
};

namespace fakecamera {

SlideLog& Slide() {
    static SlideLog log;
    return log;
}

void ResetSlide() {
    Slide() = SlideLog();
}

}  // namespace fakecamera

namespace D3D_Engine {

struct FrangibilityMesh2D::Impl {};

FrangibilityMesh2D::FrangibilityMesh2D() = default;
FrangibilityMesh2D::~FrangibilityMesh2D() = default;

int FrangibilityMesh2D::Create(const wchar_t* path, const char* meshName, TCamera*, float depth, float, const int*,
                               DWORD, DWORD, bool groupById) {
    fakecamera::SlideLog& log = fakecamera::Slide();
    ++log.creates;
    log.path = path ? path : L"";
    log.meshName = meshName ? meshName : "";
    log.depth = depth;
    log.groupById = groupById;
    log.fragments = log.fragmentsOnCreate;
    return 1;
}

int FrangibilityMesh2D::Break(const _POINT3& point, float, float, float, float) {
    ++fakecamera::Slide().breaks;
    fakecamera::Slide().impact = point;
    return 1;
}

int FrangibilityMesh2D::Update(float dt) {
    fakecamera::Slide().updateTime += dt;
    return 1;
}

int FrangibilityMesh2D::Render(int) {
    ++fakecamera::Slide().renders;
    return 1;
}

int FrangibilityMesh2D::GetFragmentCount() const {
    return fakecamera::Slide().fragments;
}

void FrangibilityMesh2D::Release() {
    ++fakecamera::Slide().releases;
    fakecamera::Slide().fragments = 0;
}

// The perspective pick ray: through the window rectangle's point, from the eye.
void ScreenToRay(TCamera* camera, int x, int y, _POINT3 ray[2]) {
    const float width = static_cast<float>(g_WindowRect.right - g_WindowRect.left);
    const float height = static_cast<float>(g_WindowRect.bottom - g_WindowRect.top);
    const float sx = (static_cast<float>(x) / width - 0.5f) * 2.0f;
    const float sy = (0.5f - static_cast<float>(y) / height) * 2.0f;
    const float a = sx * g_TanTable[static_cast<int>(camera->FOV_H * 50.0f)];
    const float b = sy * g_TanTable[static_cast<int>(camera->FOV_V * 50.0f)];
    ray[0] = camera->Body;
    const _POINT3 local(a, b, -1.0f);
    Vector3_X_Matrix(&local, &camera->MatrixCameraInv, &ray[1]);
}

}  // namespace D3D_Engine

// The scene interface's neutral operations.
int IScene::Initialize() {
    m_pCameraManager = nullptr;
    return 1;
}
void IScene::Release() {}
IObject* IScene::GetSceneObject(Int64) {
    return nullptr;
}
IObject* IScene::GetSceneEnterObject(Int64) {
    return nullptr;
}
void IScene::RequestEnterScene(IObject*) {}
void IScene::RequestLeaveScene(Int64) {}
void IScene::CancelLeaveScene(Int64) {}
void IScene::Logic(float) {}
void IScene::LogicEnterLeave(float) {}
void IScene::DrawTexToRect() {}
bool IScene::GetMousePosOnTerrain(D3D_Engine::_POINT3*) {
    return false;
}
IObject* IScene::PickSceneObject(const D3D_Engine::_POINT3*, float&, unsigned, IObject*, Int64) {
    return nullptr;
}
int IScene::Pick(const D3D_Engine::_POINT3*, float, D3D_Engine::TerrainPickResult*) {
    return 0;
}
void IScene::SetCameraPosition(float, float, float) {}
float IScene::GetHeight(const D3D_Engine::_POINT3& point) {
    return point.z;
}
D3D_Engine::CTerrain* IScene::GetTerrainPtr() {
    return nullptr;
}
void IScene::RenderAllTexRect() {}
bool IScene::AddSceneObject(IObject*) {
    return false;
}
void IScene::RemoveSceneObject(Int64) {}
void IScene::ClearAllObjects() {}
void IScene::SetCameraManager(CCameraManager* manager) {
    m_pCameraManager = manager;
}
CCameraManager* IScene::GetCameraManager() {
    return m_pCameraManager;
}
