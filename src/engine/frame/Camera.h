#pragma once
// The engine's camera renderable: eye and target, fields of view, clip range, roll and view
// kind, and the view, projection and frustum-test matrices built from them (right-handed). The
// current camera (g_Viewport) feeds the shader constants, the frustum test and the
// world-to-screen mappings.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "engine/draw/Renderable.h"

namespace D3D_Engine {

enum : DWORD {
    CAMERA_FLAG_PERSPECTIVE = 0,
    CAMERA_FLAG_TOP = 1,
    CAMERA_FLAG_BOTTOM = 2,
    CAMERA_FLAG_LEFT = 3,
    CAMERA_FLAG_RIGHT = 4,
    CAMERA_FLAG_FRONT = 5,
    CAMERA_FLAG_BACK = 6,
    CAMERA_FLAG_ORTHO = 7,
};

class TCamera : public CRenderable {
public:
    static TCamera* CreateNew();

    TCamera();
    ~TCamera() override;

    // The method forms: a perspective build with the computed up vector whatever the flags
    // (the flags are still stored); the rotations rebuild through it.
    void BuildCamera(const _POINT3& body, const _POINT3& target, float fovH, float fovV, float nearZ = 1.0f,
                     float farZ = 1000.0f, float roll = 0.0f, DWORD flags = 0);
    void RotateCamera_X(float degrees, int mode);
    void RotateCamera_Y(float degrees, int mode);
    void RotateCamera_Z(float degrees, int mode);
    void DollyCamera(float factor);
    void RollCamera(float degrees);
    void TruckCamera(float dx, float dy);
    void OrbitCamera(float yaw, float pitch, const _POINT3& pivot);
    // Moves eye and target so that the target is the centre of the box.
    void ZoomCamera(const _POINT3& boxMin, const _POINT3& boxMax);
    void ComputeCameraUpDir(_POINT3* out) const;

    bool IsOrthographic() const { return dwFlags != CAMERA_FLAG_PERSPECTIVE; }

    // True for a camera CreateNew made on its own, which Release may delete; false for one that is
    // part of another object (the camera manager's cameras, a camera pair's), which its holder frees.
    bool IsMadeAlone() const { return m_bMadeAlone; }

    // The full build of the free function BuildCamera (fixed views, orthographic kinds).
    void Build(const _POINT3& body, const _POINT3& target, float fovH, float fovV, float nearZ, float farZ, float roll,
               DWORD flags, bool full);
    // Rebuilds from the stored settings, in the full or the method form.
    void Rebuild(bool full);
    void Rotate(int axis, float degrees, int mode, bool full);

    _POINT3 Body;
    _POINT3 Target;
    float FOV_H = 0.0f;
    float FOV_V = 0.0f;
    float Range_H = 0.0f;
    float Range_V = 0.0f;
    D3DXMATRIX MatrixCameraBase;
    float fRoll = 0.0f;
    D3DXMATRIX MatrixCamera;
    D3DXMATRIX MatrixProjection;
    _POINT2 ClipPlane;  // near, far
    D3DXMATRIX MatrixCamera2;
    D3DXMATRIX MatrixCameraInv;
    DWORD dwFlags = CAMERA_FLAG_PERSPECTIVE;
    BYTE bActive = 0;

private:
    void UpdateDerived();

    bool m_bMadeAlone = false;
};

// The camera's name in scripts.
typedef TCamera CAMERA;

// Free forms: every rebuild goes through the full build with the stored settings.
void BuildCamera(TCamera* camera, const _POINT3* body, const _POINT3* target, float fovH, float fovV,
                 float nearZ = 1.0f, float farZ = 1000.0f, float roll = 0.0f, DWORD flags = 0);
void RotateCamera_X(TCamera* camera, float degrees, int mode);
void RotateCamera_Y(TCamera* camera, float degrees, int mode);
void RotateCamera_Z(TCamera* camera, float degrees, int mode);
void DollyCamera(TCamera* camera, float factor);
void RollCamera(TCamera* camera, float degrees);
void TruckCamera(TCamera* camera, float dx, float dy);
void OrbitCamera(TCamera* camera, float yaw, float pitch, const _POINT3* pivot);
void ZoomCamera(TCamera* camera, const _POINT3* boxMin, const _POINT3* boxMax);
void ComputeCameraUpDir(TCamera* camera, _POINT3* out);

// Makes `camera` the current one (null: none).
void SetViewport(TCamera* camera);
TCamera* GetViewportCamera();
// The current camera's matrices and eye point as shader constants and device transforms.
void SetViewportConstant();
// The current camera for the ground, grass and mesh vertex programs: c0..c3 the transposed
// view-projection, c195 the eye; with `viewColumn` also pixel c1, the view matrix's third column
// (depth along the view). Nothing without a current camera.
void SetCameraShaderConstants(IDirect3DDevice9* d, bool viewColumn);
// Whether any part of the box (transformed by `world`, or not) can be inside the current
// camera's frustum. False without a current camera or a box.
bool OBBInFrustum(const _POINT3* boxMin, const _POINT3* boxMax, const D3DXMATRIX* world);
// The pixel of a world point on the current camera's viewport (the device's, else the screen).
// True when the point is in front of the camera; the position is written either way. False and
// nothing written without a current camera.
bool WorldToScreen(const _POINT3* point, _POINT2_INT* pixel);
// The point's (x / -z, y / -z) in the current camera's frustum space; same result rule.
bool WorldToScreen(const _POINT3* point, _POINT2* normalised);

}  // namespace D3D_Engine
