/*
 * Free functions that stand between a script call and the camera classes: each takes the object
 * first and forwards to one method on it. Most of the work is in the types, where integer results
 * become bool, a string becomes a character pointer, and numbers change between int and float. No
 * state is kept here and no object pointer is tested, so the caller must supply a valid object.
 */
#pragma once
// The native side of Cameras.pkg: the camera base, its shake record, the camera manager with its
// dual view, and the land-scene and game cameras. Directions travel typed D3D_Engine::VECTOR3 and
// SetLastCamera's point D3D_Engine::POINT3: both are points without a class table, which scripts
// pass on or re-type with tolua.cast(value, "D3D_Engine::_POINT3") to read.
#include "engine/EngineMath.h"
#include "engine/frame/Camera.h"
#include "engine/image/Texture.h"
#include "foundation/NumberConversions.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/camera/LandSceneCamera.h"

#include <string>

namespace D3D_Engine {
// Both names are aliases of one struct, so the compiler accepts either for the other; only the
// spelling in the signatures differs.
typedef _POINT3 VECTOR3;
typedef _POINT3 POINT3;
}  // namespace D3D_Engine

static inline D3D_Engine::VECTOR3 Camera_GetCameraDirection(CCamera* camera) {
    return camera->GetCameraDirection();
}
static inline D3D_Engine::VECTOR3 Camera_GetCurrentCameraDir(CCamera* camera) {
    return camera->GetCurrentCameraDir();
}
// The comparison makes a real bool of the result. Lua counts the number 0 as true, so a raw 0
// would read as success in a script condition.
static inline bool Camera_RotateDirection(CCamera* camera, float a, float b) {
    return camera->RotateDirection(a, b) != 0;
}
static inline bool Camera_ProcessCameraDistance(CCamera* camera, float distance) {
    return camera->ProcessCameraDistance(distance) != 0;
}
// Position and direction have the same underlying type, so swapping them would compile without a
// warning; keep the order.
static inline void Camera_SetLastCamera(CCamera* camera, D3D_Engine::POINT3 position, D3D_Engine::VECTOR3 direction,
                                        bool flag) {
    camera->SetLastCamera(position, direction, flag);
}
static inline void CameraShake_Logic(CCameraShake* shake, float dt) {
    shake->Logic(dt);
}

static inline D3D_Engine::VECTOR3 CameraManager_GetCameraDirection(CCameraManager* manager) {
    return manager->GetCameraDirection();
}
static inline D3D_Engine::VECTOR3 CameraManager_GetCurrentCameraDirection(CCameraManager* manager) {
    return manager->GetCurrentCameraDirection();
}
static inline void CameraManager_SetCameraPosition(CCameraManager* manager, D3D_Engine::VECTOR3 position) {
    manager->SetCameraPosition(position);
}
static inline bool CameraManager_RotateDirection(CCameraManager* manager, float a, float b) {
    return manager->RotateDirection(a, b) != 0;
}
static inline bool CameraManager_ProcessCameraDistance(CCameraManager* manager, float distance) {
    return manager->ProcessCameraDistance(distance) != 0;
}
// The character pointer belongs to the caller's string and is good only while that string lives
// unchanged. The name also ends at its first zero byte.
static inline void CameraManager_PlaySlide(CCameraManager* manager, const std::string& meshName, float distance,
                                           float thickness, bool groupById, D3D_Engine::_POINT3 impact, float radius,
                                           float speed, float minSpin, float maxSpin, int endMode) {
    manager->PlaySlide(meshName.c_str(), distance, thickness, groupById, impact, radius, speed, minSpin, maxSpin,
                       endMode);
}
static inline void CameraManager_InitDualCamera(CCameraManager* manager, const char* lineImage, float fovFull,
                                                float fovSide1, float fovSide2) {
    manager->InitDualCamera(lineImage, fovFull, fovSide1, fovSide2);
}

// The method takes floats while the entry takes whole numbers; the cast is exact up to 16777216,
// so 640 arrives as 640.0.
static inline D3D_Engine::_POINT3 LandSceneCamera_GetUnMidOffset(CLandSceneCamera* camera, D3D_Engine::_POINT3 eye,
                                                                 D3D_Engine::_POINT3 target, int x, int y) {
    return camera->GetUnMidOffset(eye, target, static_cast<float>(x), static_cast<float>(y));
}
// The number is accepted and ignored: any value has the same effect.
static inline void GameCamera_ImplementPickAlpha(CGameCamera* camera, float) {
    camera->ImplementPickAlpha();
}
// A plain cast of NaN or of a float beyond the int range, such as 3e9, is undefined in C++, so the
// conversion goes through the helper.
static inline void GameCamera_SetIntroduceFrame(CGameCamera* camera, float frame) {
    camera->SetIntroduceFrame(NumberConversions::SaturateToInt32(frame));
}
