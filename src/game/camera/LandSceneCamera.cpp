/*
 * Keeps a view that changes only when a new position or target is stored; requests to rotate or
 * change the distance return 1 and do nothing. MakeCamera copies the stored view out to the
 * engine, while GetUnMidOffset builds a temporary engine camera from the points it is given and
 * leaves the stored view alone. Both use the stored fields of view, so these must be set first.
 */
#include "game/camera/LandSceneCamera.h"

#include "engine/SceneServices.h"
#include "foundation/NumberConversions.h"
#include "foundation/StreamSerialize.h"
#include "game/camera/CameraManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"

#include <cstdint>

using D3D_Engine::_POINT3;

void CLandSceneCamera::Initialize(CCameraManager* manager, int w, int h) {
    // The base set-up comes first, so a script that answers the event finds the camera with its
    // manager and size.
    CCamera::Initialize(manager, w, h);
    if (CLuaManager* host = GetGameLuaManager()) {
        CStreamSerialize stream;
        // The event carries 8 bytes, the width and then the height; without a script manager the
        // camera is still set up, just unannounced.
        const int32_t size[2] = {w, h};
        stream.writeData(size, sizeof size);
        host->CallEvent(ScriptEvent::Scene, ScriptEvent::CameraInit, &stream);
    }
}

void CLandSceneCamera::Logic(float dt) {
    m_pShake->Logic(dt);
}

void CLandSceneCamera::ResetCamera() {
    // Position, target and distance stay as they are, so this direction lasts until the next
    // setter works it out from the points again.
    m_Direction = _POINT3(0.0f, 1.0f, 0.0f);
}

void CLandSceneCamera::SetCameraPosition(_POINT3 position) {
    m_Position = position;
    UpdateDirection();
}

void CLandSceneCamera::SetCameraTargetPos(_POINT3 target) {
    m_Target = target;
    UpdateDirection();
}

_POINT3 CLandSceneCamera::GetCameraDirection() {
    return m_Direction;
}

int CLandSceneCamera::RotateDirection(float, float) {
    return 1;
}

int CLandSceneCamera::ProcessCameraDistance(float) {
    return 1;
}

void CLandSceneCamera::MakeCamera(D3D_Engine::CAMERA* camera) {
    if (camera) {
        camera->Target = m_Target;
        camera->Body = m_Position;
        camera->FOV_V = m_fCameraFOV_V;
        camera->FOV_H = m_fCameraFOV_H;
    }
    // Called for a null camera too: only the copying above depends on it.
    CCamera::MakeCamera(camera);
}

_POINT3 CLandSceneCamera::GetUnMidOffset(_POINT3 eye, _POINT3 target, float sx, float sy) {
    const _POINT3 zero(0.0f, 0.0f, 0.0f);
    if (!m_pManager)
        return zero;
    D3D_Engine::TCamera camera;
    D3D_Engine::BuildCamera(&camera, &eye, &target, m_fCameraFOV_H, m_fCameraFOV_V, 0.1f, 5000.0f);
    _POINT3 ray[2];
    D3D_Engine::SceneContent().ScreenToRay(&camera, NumberConversions::SaturateToInt32(sx),
                                           NumberConversions::SaturateToInt32(sy), ray);
    const _POINT3& a = ray[0];
    _POINT3 u(ray[1].x - a.x, ray[1].y - a.y, ray[1].z - a.z);
    D3D_Engine::Vector3_Normalize(&u);
    // The plane's normal points from the target back to the eye, so a ray going into the view has
    // a negative facing.
    _POINT3 n(eye.x - target.x, eye.y - target.y, eye.z - target.z);
    D3D_Engine::Vector3_Normalize(&n);
    const float facing = n.x * u.x + n.y * u.y + n.z * u.z;
    if (facing == 0.0f)
        return zero;  // the ray runs along the plane: no point to keep under the finger
    // With eye (0, 0, 10), target (0, 0, 0) and a ray from (3, 0, 10) along (0, 0, -1), facing is
    // -1 and t is -10 / -1 = 10. The ray meets the plane at (3, 0, 0), and the offset is (-3, 0,
    // 0).
    const float t = (n.x * (target.x - a.x) + n.y * (target.y - a.y) + n.z * (target.z - a.z)) / facing;
    // Written as a negation so that a NaN t also ends in the zero offset.
    if (!(t >= 0.0f))
        return zero;
    return _POINT3(target.x - (a.x + u.x * t), target.y - (a.y + u.y * t), target.z - (a.z + u.z * t));
}

CLandSceneCamera* CLandSceneCamera::ConvertFrom(CCamera* camera) {
    if (!camera || !camera->GetCameraManager() ||
        camera->GetCameraManager()->GetCurrentCameraType() != CCameraManager::LAND_SCENE_CAMERA)
        return nullptr;
    // The camera's own class is checked too: the manager takes any camera under any id (scripts
    // call AddCamera and RemoveCamera as well), and a camera of another class handed out as this
    // one would be read past its end.
    return dynamic_cast<CLandSceneCamera*>(camera);
}
