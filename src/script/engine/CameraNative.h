/*
 * Passes script calls on cameras, screen projection and light scale to the engine. Where a shim
 * guards a pointer with ShapeScriptRequire, it does so before the engine call, giving the
 * argument's position, the entry name and the expected type for the message. The global shims take
 * the camera as self, while those in the D3D_Engine namespace take it as an ordinary argument, so
 * positions must be counted separately for each form. No state is kept here between calls.
 */
#pragma once
// Shims of the camera entries: nil cameras, boxes and output records are refused with the entry's
// argument message before the engine reads them.
#include "engine/draw/DeviceManager.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Light.h"
#include "scene/shape/Shape.h"
#include "script/engine/ShapesNative.h"

#define CAMERA_TYPE "D3D_Engine::CAMERA"

// Only a camera made on its own (CreateNew) is the script's to give back: the others are members
// of what holds them (the camera manager's, a camera pair's), and deleting one would free memory
// that was never allocated alone.
static inline int ScriptRelease(D3D_Engine::CAMERA* self, lua_State* L) {
    // The test has to come before Release, since an error raised afterwards could not undo a
    // delete. RaiseFormatted must not return, because nothing else stops the call below.
    if (!self->IsMadeAlone())
        scripterrors::RaiseFormatted(L,
                                     "Release would delete a camera that is part of its holder (its holder frees it)");
    return self->Release();
}

static inline bool ScriptComputeCameraUpDir(D3D_Engine::CAMERA* self, lua_State* L, D3D_Engine::_POINT3* out) {
    // Positions are counted as Lua sees them: self is 1 and the output record is 2; the lua_State
    // is not counted.
    ShapeScriptRequire(L, out, 2, "ComputeCameraUpDir", "D3D_Engine::_POINT3");
    self->ComputeCameraUpDir(out);
    return true;
}

// The two points arrive as references, so there is no pointer to check here. The result is a
// constant true and says nothing about the camera that was built.
static inline bool ScriptBuildCamera(D3D_Engine::CAMERA* self, const D3D_Engine::_POINT3& body,
                                     const D3D_Engine::_POINT3& target, float fovH, float fovV, float nearZ, float farZ,
                                     float roll, unsigned int flags) {
    self->BuildCamera(body, target, fovH, fovV, nearZ, farZ, roll, flags);
    return true;
}

static inline void ScriptZoomCamera(D3D_Engine::CAMERA* self, lua_State* L, D3D_Engine::ShapeAABB* box) {
    ShapeScriptRequire(L, box, 2, "ZoomCamera", "D3D_Engine::ShapeAABB");
    self->ZoomCamera(box->GetMin(), box->GetMax());
}

namespace D3D_Engine {

// The points are taken by value, so the addresses given to the engine are those of this call's own
// copies and end with it. The camera comes fifth in Lua, after two points and two angles, hence
// the 5 in the check; the same camera is returned.
inline CAMERA* ScriptBuildCamera(lua_State* L, _POINT3 body, _POINT3 target, float fovH, float fovV, CAMERA* camera,
                                 float nearZ, float farZ, float roll, unsigned int flags) {
    ShapeScriptRequire(L, camera, 5, "BuildCamera", CAMERA_TYPE);
    BuildCamera(camera, &body, &target, fovH, fovV, nearZ, farZ, roll, flags);
    return camera;
}

inline void ScriptRotateCamera_X(lua_State* L, CAMERA* camera, float angle, int mode) {
    ShapeScriptRequire(L, camera, 1, "RotateCamera_X", CAMERA_TYPE);
    RotateCamera_X(camera, angle, mode);
}

inline void ScriptRotateCamera_Y(lua_State* L, CAMERA* camera, float angle, int mode) {
    ShapeScriptRequire(L, camera, 1, "RotateCamera_Y", CAMERA_TYPE);
    RotateCamera_Y(camera, angle, mode);
}

inline void ScriptRotateCamera_Z(lua_State* L, CAMERA* camera, float angle, int mode) {
    ShapeScriptRequire(L, camera, 1, "RotateCamera_Z", CAMERA_TYPE);
    RotateCamera_Z(camera, angle, mode);
}

inline void ScriptDollyCamera(lua_State* L, CAMERA* camera, float factor) {
    ShapeScriptRequire(L, camera, 1, "DollyCamera", CAMERA_TYPE);
    DollyCamera(camera, factor);
}

inline void ScriptRollCamera(lua_State* L, CAMERA* camera, float angle) {
    ShapeScriptRequire(L, camera, 1, "RollCamera", CAMERA_TYPE);
    RollCamera(camera, angle);
}

inline void ScriptTruckCamera(lua_State* L, CAMERA* camera, float x, float y) {
    ShapeScriptRequire(L, camera, 1, "TruckCamera", CAMERA_TYPE);
    TruckCamera(camera, x, y);
}

inline void ScriptOrbitCamera(lua_State* L, CAMERA* camera, float yaw, float pitch, _POINT3 centre) {
    ShapeScriptRequire(L, camera, 1, "OrbitCamera", CAMERA_TYPE);
    OrbitCamera(camera, yaw, pitch, &centre);
}

inline void ScriptZoomCamera(lua_State* L, CAMERA* camera, ShapeAABB* box) {
    // The checks follow the argument order, so when both values are nil the message names the
    // camera.
    ShapeScriptRequire(L, camera, 1, "ZoomCamera", CAMERA_TYPE);
    ShapeScriptRequire(L, box, 2, "ZoomCamera", "D3D_Engine::ShapeAABB");
    ZoomCamera(camera, &box->GetMin(), &box->GetMax());
}

// The test uses the current camera; the camera argument is only type-checked.
inline bool ScriptOBBInFrustum(lua_State*, CAMERA*, ShapeAABB* box, D3DXMATRIX* world) {
    // A nil box gives false here instead of the argument error the other shims raise.
    if (box == nullptr)
        return false;
    return OBBInFrustum(&box->GetMin(), &box->GetMax(), world);
}

// This overload and the next share one Lua entry name and differ in the output record: integer
// coordinates here, float coordinates there.
inline bool ScriptWorldToScreen(lua_State* L, _POINT3 point, _POINT2_INT* pixel) {
    ShapeScriptRequire(L, pixel, 2, "WorldToScreen", "D3D_Engine::_POINT2_INT");
    return WorldToScreen(&point, pixel);
}

inline bool ScriptWorldToScreen(lua_State* L, _POINT3 point, _POINT2* view) {
    ShapeScriptRequire(L, view, 2, "WorldToScreen", "D3D_Engine::_POINT2");
    return WorldToScreen(&point, view);
}

inline bool ScriptSetLightScale(int light, float scale) {
    return SetLightScale(light, scale) != 0;
}

}  // namespace D3D_Engine
