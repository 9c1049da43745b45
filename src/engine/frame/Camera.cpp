/*
 * Turns an eye point, a target, view angles, a clip range and a roll into the matrices of a
 * camera, and uses the current camera for shader constants, visibility tests and screen positions.
 * Rotating, dollying, trucking, orbiting and zooming change the stored values and go through Build
 * again; rolling restarts from the unrolled view matrix. MatrixCamera2 is the view matrix with x
 * and y scaled to the view's edges, which the frustum and screen functions rely on. Functions
 * without a camera parameter read the one last given to SetViewport.
 */
#include "engine/frame/Camera.h"

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"

#include <cmath>

namespace D3D_Engine {

namespace {

// Fixed views put the eye 2500 on one side of the origin and the target 2500 on the other, so the
// far distance of 5000 reaches exactly to the target.
constexpr float kFixedViewDistance = 2500.0f;
constexpr float kOrthoNear = 1.0f;
constexpr float kOrthoFar = 5000.0f;
constexpr float kDegreesToRadians = 0.017453292f;

// Tangent of half a field of view (degrees) from the table, in hundredths of a degree of the
// half angle. Angles of 180 degrees and more would read past the table: they are held at its
// last entry.
float HalfTangent(float fov) {
    // A field of 90 degrees gives index 4500, which stands for a half angle of 45.00 degrees.
    double index = std::floor(static_cast<double>(fov) * 50.0);
    // The negated test also sends NaN to entry 0, so it never becomes an array index.
    if (!(index >= 0.0))
        index = 0.0;
    if (index > kTanTableSize - 1)
        index = kTanTableSize - 1;
    return g_TanTable[static_cast<int>(index)];
}

// Integer part of a screen offset, kept inside the int range (points on the eye plane divide
// by zero).
int TruncateToInt(float value) {
    // Converting NaN or an out-of-range float to int is undefined, so these cases are settled
    // before the cast.
    if (std::isnan(value))
        return 0;
    // The limit is 2 to the power 30, about half the int range, which leaves room for
    // WorldToScreen to add the viewport's origin and half size without overflow.
    if (value >= 1073741824.0f)
        return 1073741824;
    if (value <= -1073741824.0f)
        return -1073741824;
    return static_cast<int>(value);
}

// `count` is in registers of four floats. Without a device the call does nothing.
void SetVertexConstants(UINT reg, const float* values, UINT count) {
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetVertexShaderConstantF(reg, values, count);
}

int RegisterCameraClass() {
    return RegisterRenderableClass(GetRenderableClassMap(), "TCamera",
                                   []() -> CRenderable* { return TCamera::CreateNew(); });
}

// Registered at process start like the other renderable classes.
const int s_bCameraClassRegistered = RegisterCameraClass();

}  // namespace

TCamera* TCamera::CreateNew() {
    TCamera* camera = new TCamera();
    camera->m_bMadeAlone = true;
    return camera;
}

TCamera::TCamera() {
    m_dwType = ECamera;
    ResetMatrix(&MatrixCameraBase);
    ResetMatrix(&MatrixCamera);
    ResetMatrix(&MatrixProjection);
    ResetMatrix(&MatrixCamera2);
    ResetMatrix(&MatrixCameraInv);
}

TCamera::~TCamera() {
    // The current-camera record holds no reference: it must not keep a destroyed camera.
    if (g_Viewport.lpCamera == this)
        g_Viewport.lpCamera = nullptr;
}

// Rebuild passes the camera's own Body and Target, so the references may alias the members. They
// are stored first, and the code below reads the members, which the fixed views change. `full`
// selects whether the stored view kind is obeyed; without it the view is built freely and the
// projection is perspective.
void TCamera::Build(const _POINT3& body, const _POINT3& target, float fovH, float fovV, float nearZ, float farZ,
                    float roll, DWORD flags, bool full) {
    Body = body;
    Target = target;
    FOV_H = fovH;
    FOV_V = fovV;
    ClipPlane = _POINT2(nearZ, farZ);
    fRoll = roll;
    dwFlags = flags;

    const bool orthographic = full && flags != CAMERA_FLAG_PERSPECTIVE;
    _POINT3 up;
    bool fixedUp = true;
    if (!full) {
        fixedUp = false;
    } else {
        // Each fixed view overrides one coordinate of the eye and puts the target straight across.
        // The other two coordinates are kept, so the view can still be panned.
        switch (flags) {
        case CAMERA_FLAG_TOP:
            Body.z = kFixedViewDistance;
            Target = _POINT3(Body.x, Body.y, -kFixedViewDistance);
            // The line of sight runs along z here, so z cannot serve as up; y takes its place.
            up = _POINT3(0.0f, 1.0f, 0.0f);
            break;
        case CAMERA_FLAG_BOTTOM:
            Body.z = -kFixedViewDistance;
            Target = _POINT3(Body.x, Body.y, kFixedViewDistance);
            up = _POINT3(0.0f, -1.0f, 0.0f);
            break;
        case CAMERA_FLAG_LEFT:
            Body.x = -kFixedViewDistance;
            Target = _POINT3(kFixedViewDistance, Body.y, Body.z);
            up = _POINT3(0.0f, 0.0f, 1.0f);
            break;
        case CAMERA_FLAG_RIGHT:
            Body.x = kFixedViewDistance;
            Target = _POINT3(-kFixedViewDistance, Body.y, Body.z);
            up = _POINT3(0.0f, 0.0f, 1.0f);
            break;
        case CAMERA_FLAG_FRONT:
            Body.y = -kFixedViewDistance;
            Target = _POINT3(Body.x, kFixedViewDistance, Body.z);
            up = _POINT3(0.0f, 0.0f, 1.0f);
            break;
        case CAMERA_FLAG_BACK:
            Body.y = kFixedViewDistance;
            Target = _POINT3(Body.x, -kFixedViewDistance, Body.z);
            up = _POINT3(0.0f, 0.0f, 1.0f);
            break;
        default:
            fixedUp = false;
            break;
        }
    }
    if (!fixedUp) {
        // A free view derives its up vector from the direction: (d.y, -d.x) is the horizontal
        // right side, and side cross direction is up. Looking along (0, 1, 0) gives side (1, 0, 0)
        // and up (0, 0, 1).
        _POINT3 d(Target.x - Body.x, Target.y - Body.y, Target.z - Body.z);
        Vector3_Normalize(&d);
        _POINT2 side(d.y, -d.x);
        Vector2_Normalize(&side);
        // Looking straight up or down leaves no horizontal side direction: world x serves, which
        // gives the up vectors of the top and bottom views.
        if (side.x == 0.0f && side.y == 0.0f)
            side = _POINT2(1.0f, 0.0f);
        const _POINT3 s(side.x, side.y, 0.0f);
        Vector3_X_Vector3(&s, &d, &up);
    }

    const D3DXVECTOR3 eye = Body.ToD3DX();
    const D3DXVECTOR3 at = Target.ToD3DX();
    const D3DXVECTOR3 upVector = up.ToD3DX();
    D3DXMatrixLookAtRH(&MatrixCamera, &eye, &at, &upVector);
    // Copied before the roll is applied: RollCamera starts from it, and TruckCamera takes its axes
    // from it.
    MatrixCameraBase = MatrixCamera;
    RotateMatrix_Z(&MatrixCamera, -fRoll);
    UpdateDerived();
    if (!orthographic) {
        // The frustum matrix of a method-form build is perspective whatever the stored kind.
        const float tanH = HalfTangent(FOV_H);
        const float tanV = HalfTangent(FOV_V);
        // UpdateDerived has just scaled by the stored kind. This replaces that scale, which
        // matters when a method-form build runs on a camera whose stored kind is orthographic.
        MatrixCamera2 = MatrixCamera;
        for (int row = 0; row < 4; ++row) {
            // Points are row vectors, so columns 0 and 1 produce x and y. After the division a
            // point on the side plane has |x| equal to its depth.
            MatrixCamera2.m[row][0] /= tanH;
            MatrixCamera2.m[row][1] /= tanV;
        }
        const double halfH = FOV_H * 0.5 * kDegreesToRadians;
        const double halfV = FOV_V * 0.5 * kDegreesToRadians;
        // Width over height follows from the tangents, not from the ratio of the angles: 90
        // degrees by about 53.13 gives 1 / 0.5 = 2.
        const float aspect = static_cast<float>(std::tan(halfH) / std::tan(halfV));
        D3DXMatrixPerspectiveFovRH(&MatrixProjection, FOV_V * kDegreesToRadians, aspect, ClipPlane.x, ClipPlane.y);
    } else {
        // The caller's near and far are overwritten, so a later perspective build through Rebuild
        // starts from 1 and 5000.
        ClipPlane = _POINT2(kOrthoNear, kOrthoFar);
        // In an orthographic view the two fields hold the width and height of the visible area in
        // world units, not angles.
        D3DXMatrixOrthoRH(&MatrixProjection, FOV_H, FOV_V, kOrthoNear, kOrthoFar);
    }
}

// The inverse and the frustum matrix of MatrixCamera, scaled for the stored view kind.
void TCamera::UpdateDerived() {
    // Must run after each change to MatrixCamera, since OrbitCamera, ComputeCameraUpDir and the
    // frustum functions use the results.
    MatrixInverse(&MatrixCamera, &MatrixCameraInv);
    // Half the width puts the edge of an orthographic view at 1: with a width of 200, x = 100
    // becomes 1.
    const float scaleH = IsOrthographic() ? FOV_H * 0.5f : HalfTangent(FOV_H);
    const float scaleV = IsOrthographic() ? FOV_V * 0.5f : HalfTangent(FOV_V);
    MatrixCamera2 = MatrixCamera;
    for (int row = 0; row < 4; ++row) {
        MatrixCamera2.m[row][0] /= scaleH;
        MatrixCamera2.m[row][1] /= scaleV;
    }
}

// Used after a change to Body, Target or the fields of view; roll, clip range and view kind are
// passed on as stored.
void TCamera::Rebuild(bool full) {
    Build(Body, Target, FOV_H, FOV_V, ClipPlane.x, ClipPlane.y, fRoll, dwFlags, full);
}

void TCamera::BuildCamera(const _POINT3& body, const _POINT3& target, float fovH, float fovV, float nearZ, float farZ,
                          float roll, DWORD flags) {
    Build(body, target, fovH, fovV, nearZ, farZ, roll, flags, false);
}

void TCamera::Rotate(int axis, float degrees, int mode, bool full) {
    if (mode == 1 || mode == 0) {
        // Mode 1 keeps the eye and swings the target around it; mode 0 keeps the target and swings
        // the eye. Other modes move nothing and only rebuild.
        const _POINT3& pivot = mode == 1 ? Body : Target;
        _POINT3& moving = mode == 1 ? Target : Body;
        _POINT3 offset(moving.x - pivot.x, moving.y - pivot.y, moving.z - pivot.z);
        if (axis == 0)
            RotateVector3_X(&offset, degrees);
        else if (axis == 1)
            RotateVector3_Y(&offset, degrees);
        else
            RotateVector3_Z(&offset, degrees);
        moving = _POINT3(pivot.x + offset.x, pivot.y + offset.y, pivot.z + offset.z);
    }
    Rebuild(full);
}

// The method forms of the three rotations rebuild without `full` and so ignore the stored view
// kind; the free functions of the same names pass true and obey it.
void TCamera::RotateCamera_X(float degrees, int mode) {
    Rotate(0, degrees, mode, false);
}

void TCamera::RotateCamera_Y(float degrees, int mode) {
    Rotate(1, degrees, mode, false);
}

void TCamera::RotateCamera_Z(float degrees, int mode) {
    Rotate(2, degrees, mode, false);
}

void TCamera::DollyCamera(float factor) {
    if (IsOrthographic()) {
        // In a parallel projection distance does not change size, so the visible area is scaled
        // instead of moving the eye.
        FOV_H *= factor;
        FOV_V *= factor;
    } else {
        // The factor multiplies the distance to the target: 0.5 halves it, and 1 changes nothing.
        Body = _POINT3(Target.x + (Body.x - Target.x) * factor, Target.y + (Body.y - Target.y) * factor,
                       Target.z + (Body.z - Target.z) * factor);
    }
    Rebuild(true);
}

void TCamera::RollCamera(float degrees) {
    // The angle is absolute. Restarting from MatrixCameraBase means that rolling to 10 and then to
    // 20 ends at 20, not 30.
    fRoll = degrees;
    MatrixCamera = MatrixCameraBase;
    RotateMatrix_Z(&MatrixCamera, -degrees);
    UpdateDerived();
}

void TCamera::TruckCamera(float dx, float dy) {
    if (IsOrthographic() && g_ScreenRes.cx != 0) {
        dx *= FOV_H / static_cast<float>(g_ScreenRes.cx);
        dy *= FOV_V / static_cast<float>(g_ScreenRes.cx);
    }
    // The first two columns of the view matrix are the camera's right and up axes in world space.
    // The unrolled matrix is used, so a roll does not tilt the movement.
    const _POINT3 right(MatrixCameraBase._11, MatrixCameraBase._21, MatrixCameraBase._31);
    const _POINT3 up(MatrixCameraBase._12, MatrixCameraBase._22, MatrixCameraBase._32);
    // The camera moves against the given offset, so the scene appears to move with it.
    const _POINT3 move(-dx * right.x - dy * up.x, -dx * right.y - dy * up.y, -dx * right.z - dy * up.z);
    // Eye and target take the same step, which keeps the direction and the distance between them.
    TranslateVector3(&Body, move.x, move.y, move.z, 0);
    TranslateVector3(&Target, move.x, move.y, move.z, 0);
    Rebuild(true);
}

void TCamera::OrbitCamera(float yaw, float pitch, const _POINT3& pivotPoint) {
    auto turn = [](_POINT3* point, const _POINT3& pivot, float degrees, bool aboutX) {
        _POINT3 offset(point->x - pivot.x, point->y - pivot.y, point->z - pivot.z);
        if (aboutX)
            RotateVector3_X(&offset, degrees);
        else
            RotateVector3_Z(&offset, degrees);
        *point = _POINT3(pivot.x + offset.x, pivot.y + offset.y, pivot.z + offset.z);
    };
    if (yaw != 0.0f) {
        // Yaw turns both points about the vertical line through the pivot. The rebuild that
        // follows must come before the pitch, which needs matrices that already contain the yaw.
        turn(&Body, pivotPoint, yaw, false);
        turn(&Target, pivotPoint, yaw, false);
        Rebuild(true);
    }
    if (pitch != 0.0f) {
        _POINT3 body, target, pivot;
        // Pitch turns about the camera's own horizontal axis, so the three points go into view
        // space, turn about x there and come back through the inverse. The matrices are rebuilt
        // only after both points are back, because the inverse must match the matrix used on the
        // way in.
        Vector3_X_Matrix(&Body, &MatrixCamera, &body);
        Vector3_X_Matrix(&Target, &MatrixCamera, &target);
        Vector3_X_Matrix(&pivotPoint, &MatrixCamera, &pivot);
        turn(&body, pivot, pitch, true);
        turn(&target, pivot, pitch, true);
        Vector3_X_Matrix(&body, &MatrixCameraInv, &Body);
        Vector3_X_Matrix(&target, &MatrixCameraInv, &Target);
        Rebuild(true);
    }
}

void TCamera::ZoomCamera(const _POINT3& boxMin, const _POINT3& boxMax) {
    const _POINT3 centre(boxMin.x + (boxMax.x - boxMin.x) / 2.0f, boxMin.y + (boxMax.y - boxMin.y) / 2.0f,
                         boxMin.z + (boxMax.z - boxMin.z) / 2.0f);
    // Eye and target shift by the same vector, so angle and distance stay whatever the box size.
    // With the target at the origin, the eye at (0, -10, 0) and a centre of (5, 5, 5), the eye
    // lands at (5, -5, 5). Target must change last, as this line reads its old value.
    Body = _POINT3(Body.x - (Target.x - centre.x), Body.y - (Target.y - centre.y), Body.z - (Target.z - centre.z));
    Target = centre;
    Rebuild(true);
}

void TCamera::ComputeCameraUpDir(_POINT3* out) const {
    // The second row of the inverse view matrix is the camera's y axis in world space, with the
    // roll included.
    if (out)
        *out = _POINT3(MatrixCameraInv._21, MatrixCameraInv._22, MatrixCameraInv._23);
}

// Unlike the method of the same name, this form passes `full`, so the flags can select a fixed
// orthographic view.
void BuildCamera(TCamera* camera, const _POINT3* body, const _POINT3* target, float fovH, float fovV, float nearZ,
                 float farZ, float roll, DWORD flags) {
    if (camera && body && target)
        camera->Build(*body, *target, fovH, fovV, nearZ, farZ, roll, flags, true);
}

void RotateCamera_X(TCamera* camera, float degrees, int mode) {
    if (camera)
        camera->Rotate(0, degrees, mode, true);
}

void RotateCamera_Y(TCamera* camera, float degrees, int mode) {
    if (camera)
        camera->Rotate(1, degrees, mode, true);
}

void RotateCamera_Z(TCamera* camera, float degrees, int mode) {
    if (camera)
        camera->Rotate(2, degrees, mode, true);
}

void DollyCamera(TCamera* camera, float factor) {
    if (camera)
        camera->DollyCamera(factor);
}

void RollCamera(TCamera* camera, float degrees) {
    if (camera)
        camera->RollCamera(degrees);
}

void TruckCamera(TCamera* camera, float dx, float dy) {
    if (camera)
        camera->TruckCamera(dx, dy);
}

void OrbitCamera(TCamera* camera, float yaw, float pitch, const _POINT3* pivot) {
    if (camera && pivot)
        camera->OrbitCamera(yaw, pitch, *pivot);
}

void ZoomCamera(TCamera* camera, const _POINT3* boxMin, const _POINT3* boxMax) {
    if (camera && boxMin && boxMax)
        camera->ZoomCamera(*boxMin, *boxMax);
}

void ComputeCameraUpDir(TCamera* camera, _POINT3* out) {
    if (camera)
        camera->ComputeCameraUpDir(out);
}

// The record is a plain pointer without a reference. The old camera loses its active mark before
// the new one gets it; null leaves no current camera.
void SetViewport(TCamera* camera) {
    TCamera* current = g_Viewport.lpCamera;
    if (camera == current)
        return;
    if (current)
        current->bActive = 0;
    g_Viewport.lpCamera = camera;
    if (camera)
        camera->bActive = 1;
}

TCamera* GetViewportCamera() {
    return g_Viewport.lpCamera;
}

void SetViewportConstant() {
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera || !g_lpD3DDevice)
        return;
    D3DXMATRIX viewProjection, transposed;
    // Row vectors meet the view matrix first and the projection second, so the view stands on the
    // left.
    D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
    // Transposing puts each matrix column into one register, so a shader gets each output
    // component from one dot product.
    D3DXMatrixTranspose(&transposed, &viewProjection);
    SetVertexConstants(VSCONST_VIEWPROJECTION, &transposed._11, 4);
    D3DXMatrixTranspose(&transposed, &camera->MatrixCamera);
    // Three registers are enough: the last column of a view matrix is (0, 0, 0, 1) and carries
    // nothing.
    SetVertexConstants(VSCONST_VIEW, &transposed._11, 3);
    // The fixed pipeline expects the matrix as D3DX builds it, so this one is not transposed.
    g_lpD3DDevice->SetTransform(D3DTS_VIEW, &camera->MatrixCamera);
    D3DXMatrixTranspose(&transposed, &camera->MatrixProjection);
    SetVertexConstants(VSCONST_PROJECTION, &transposed._11, 4);
    g_lpD3DDevice->SetTransform(D3DTS_PROJECTION, &camera->MatrixProjection);
    const float eye[4] = {camera->Body.x, camera->Body.y, camera->Body.z, 1.0f};
    SetVertexConstants(VSCONST_EYE, eye, 1);
    g_lpD3DDevice->SetPixelShaderConstantF(PSCONST_EYE, eye, 1);
}

// Writes fixed register numbers on the given device, which must be live: 0 to 3 for view times
// projection and 195 for the eye.
void SetCameraShaderConstants(IDirect3DDevice9* d, bool viewColumn) {
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera)
        return;
    D3DXMATRIX viewProjection, transposed;
    D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
    D3DXMatrixTranspose(&transposed, &viewProjection);
    d->SetVertexShaderConstantF(0, &transposed._11, 4);
    const float eye[4] = {camera->Body.x, camera->Body.y, camera->Body.z, 1.0f};
    d->SetVertexShaderConstantF(195, eye, 1);
    if (viewColumn) {
        // The dot product of a world position (w = 1) with this column is its view-space z,
        // negative in front of the camera.
        const float column[4] = {camera->MatrixCamera._13, camera->MatrixCamera._23, camera->MatrixCamera._33,
                                 camera->MatrixCamera._43};
        d->SetPixelShaderConstantF(1, column, 1);
    }
}

bool OBBInFrustum(const _POINT3* boxMin, const _POINT3* boxMax, const D3DXMATRIX* world) {
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera || !boxMin || !boxMax)
        return false;
    D3DXMATRIX transform = camera->MatrixCamera2;
    // The object's own matrix goes first, taking the box from its local space through the world
    // into the scaled view space.
    if (world)
        D3DXMatrixMultiply(&transform, world, &camera->MatrixCamera2);
    const float nearZ = camera->ClipPlane.x;
    const float farZ = camera->ClipPlane.y;
    const bool orthographic = camera->IsOrthographic();
    // Each corner gets one bit for each plane it lies outside, and the codes are combined with
    // AND. A bit that survives all eight corners means the whole box is beyond that plane. The
    // test is cautious: a box outside the frustum but not wholly beyond a single plane still
    // counts as visible.
    DWORD common = 0xFFFFFFFFu;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits choose the corner: 5 is maximum x, minimum y, maximum z.
        const _POINT3 point((corner & 1) ? boxMax->x : boxMin->x, (corner & 2) ? boxMax->y : boxMin->y,
                            (corner & 4) ? boxMax->z : boxMin->z);
        _POINT3 p;
        Vector3_X_Matrix(&point, &transform, &p);
        DWORD code = 0;
        // The view is right-handed and looks along negative z, so the sign is turned to make
        // distances in front positive.
        const float depth = -p.z;
        if (depth < nearZ)
            code |= 1;
        if (depth > farZ)
            code |= 2;
        // The orthographic scale puts the sides at -1 and 1 at any depth; in perspective they
        // widen with the depth.
        if (orthographic) {
            if (p.x > 1.0f)
                code |= 4;
            if (p.x < -1.0f)
                code |= 8;
            if (p.y > 1.0f)
                code |= 16;
            if (p.y < -1.0f)
                code |= 32;
        } else {
            if (p.x > depth)
                code |= 4;
            // p.z is the negated depth, so this tests x < -depth.
            if (p.x < p.z)
                code |= 8;
            if (p.y > depth)
                code |= 16;
            if (p.y < p.z)
                code |= 32;
        }
        common &= code;
        // No plane has all corners so far on its outer side, and further corners can only clear
        // bits, so the answer is already known.
        if (common == 0)
            return true;
    }
    return false;
}

bool WorldToScreen(const _POINT3* point, _POINT2_INT* pixel) {
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera || !point || !pixel)
        return false;
    _POINT3 p;
    Vector3_X_Matrix(point, &camera->MatrixCamera2, &p);
    float x = p.x, y = p.y;
    if (!camera->IsOrthographic()) {
        // Dividing by the depth brings the view's edges to -1 and 1, where the orthographic scale
        // has already put them.
        x /= -p.z;
        y /= -p.z;
    }
    int left = 0, top = 0, width = g_ScreenRes.cx, height = g_ScreenRes.cy;
    D3DVIEWPORT9 viewport;
    // The device's viewport takes precedence; the screen size serves when there is no device or
    // the query fails.
    if (g_lpD3DDevice && g_lpD3DDevice->GetViewport(&viewport) == D3D_OK) {
        left = static_cast<int>(viewport.X);
        top = static_cast<int>(viewport.Y);
        width = static_cast<int>(viewport.Width);
        height = static_cast<int>(viewport.Height);
    }
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    pixel->x = left + halfWidth + TruncateToInt(x * static_cast<float>(halfWidth));
    // Pixel rows grow downwards, so y is subtracted. In an 800 by 600 viewport at the origin,
    // (0.5, 0.5) becomes pixel (600, 150).
    pixel->y = top + halfHeight - TruncateToInt(y * static_cast<float>(halfHeight));
    // The pixel is written for points behind the eye too; the result only tells the side, not
    // whether the pixel lies inside the viewport.
    return p.z <= 0.0f;
}

bool WorldToScreen(const _POINT3* point, _POINT2* normalised) {
    const TCamera* camera = g_Viewport.lpCamera;
    if (!camera || !point || !normalised)
        return false;
    _POINT3 p;
    Vector3_X_Matrix(point, &camera->MatrixCamera2, &p);
    *normalised = _POINT2(p.x / -p.z, p.y / -p.z);
    return p.z <= 0.0f;
}

}  // namespace D3D_Engine
