#pragma once
// A scene and a camera for effect element tests: the scene records the texture rectangles it is
// asked to draw (and, given a terrain, draws them as terrain decals the way the game's scene does),
// answers a configurable touch point and hands out its terrain and camera manager. The camera
// advances its shake in Logic. Header-only.
#include "engine/EngineMath.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "world/terrain/Terrain.h"

#include <vector>

namespace effecttest {

struct DrawnRect {
    D3D_Engine::_POINT4 rect;
    D3D_Engine::Texture* texture = nullptr;
    float angle = 0.0f;
    DWORD colour = 0;
    int mode = 0;
    bool quad = false;
    float height = 0.0f;
    float lift = 0.0f;
};

class FakeEffectScene : public IScene {
public:
    void DrawTexToRect(D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture, float angle, DWORD colour, int mode,
                       bool quad, float height, float lift) override {
        drawn.push_back(DrawnRect{rect, texture, angle, colour, mode, quad, height, lift});
        if (terrain && !quad) {
            const float band[2] = {height - 10.0f, height + 10.0f};
            terrain->RenderDecal(rect.x, rect.y, rect.z, rect.w, texture, angle, 5, colour, 0, 0, mode, band, 0.0f);
        }
    }
    bool GetMousePosOnTerrain(D3D_Engine::_POINT3* out) override {
        if (!hasTouch)
            return false;
        *out = touch;
        return true;
    }
    float GetTerrainHeight(float x, float y) override { return terrain ? terrain->GetTerrainHeight(x, y) : 0.0f; }
    D3D_Engine::CTerrain* GetTerrainPtr() override { return terrain; }

    std::vector<DrawnRect> drawn;
    bool hasTouch = false;
    D3D_Engine::_POINT3 touch{0, 0, 0};
    D3D_Engine::CTerrain* terrain = nullptr;
};

class FakeShakeCamera : public CCamera {
public:
    D3D_Engine::_POINT3 GetCameraDirection() override { return D3D_Engine::_POINT3(0.0f, 1.0f, 0.0f); }
    void Logic(float dt) override { GetShakeInfo()->Logic(dt); }
};

// A camera manager whose current camera looks from `eye` along +y, set on the scene.
struct SceneCamera {
    explicit SceneCamera(IScene* scene, D3D_Engine::_POINT3 eye = D3D_Engine::_POINT3(0, 0, 0)) {
        manager.Init(320, 240);
        camera = new FakeShakeCamera();
        manager.AddCamera(camera, CCameraManager::GAME_CAMERA);
        manager.ChangeCamera(CCameraManager::GAME_CAMERA);
        const D3D_Engine::_POINT3 target(eye.x, eye.y + 10.0f, eye.z);
        D3D_Engine::BuildCamera(manager.GetCamera(), &eye, &target, 80.0f, 58.0f);
        scene->SetCameraManager(&manager);
    }
    CCameraManager manager;
    FakeShakeCamera* camera = nullptr;  // the manager deletes it
};

}  // namespace effecttest
