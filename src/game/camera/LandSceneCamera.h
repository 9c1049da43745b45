#pragma once
// The camera of the land (map) scenes: writes its position, target and fields of view into the
// engine camera, and finds the offset that keeps a point under the finger while the map is
// dragged.
#include "game/camera/GameCamera.h"

class CLandSceneCamera : public CCamera {
public:
    CLandSceneCamera() = default;
    ~CLandSceneCamera() override = default;

    void Initialize(CCameraManager* manager, int w, int h) override;
    // Advances the shake; its offset is not applied to this camera.
    void Logic(float dt) override;
    void ResetCamera() override;
    void SetCameraPosition(D3D_Engine::_POINT3 position) override;
    void SetCameraTargetPos(D3D_Engine::_POINT3 target) override;
    D3D_Engine::_POINT3 GetCameraDirection() override;
    int RotateDirection(float a, float b) override;
    int ProcessCameraDistance(float distance) override;
    void MakeCamera(D3D_Engine::CAMERA* camera) override;

    // Seen from eye towards target, the offset from the point under the screen point (sx, sy) on
    // the plane through the target facing the camera to the target; (0, 0, 0) without a manager
    // or when the plane lies behind the ray.
    D3D_Engine::_POINT3 GetUnMidOffset(D3D_Engine::_POINT3 eye, D3D_Engine::_POINT3 target, float sx, float sy);

    // The camera when it is the manager's current camera of id 1, else null.
    static CLandSceneCamera* ConvertFrom(CCamera* camera);
};
