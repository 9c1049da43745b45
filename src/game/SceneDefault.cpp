// The scene interface's base operations on a scene that holds nothing, linked by the client (and by
// the tests' scenes) until the scenes and the scene manager define them: no object is ever found,
// entered or picked, the ground lies at the point's own height, and only the camera manager link
// is kept. The library holding this file goes from the client's link when the scenes arrive.
#include "game/Int64.h"
#include "game/Scene.h"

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
void IScene::DrawTexToRect(D3D_Engine::_POINT4, D3D_Engine::Texture*, float, DWORD, int, bool, float, float) {}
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
