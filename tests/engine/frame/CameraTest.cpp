/*
 * Checks the engine camera against values worked out by hand: its matrices, the mapping from world
 * to screen, box culling and the moves that change eye and target. Most tests use one simple front
 * camera and a fixed 200 by 100 screen, so expected pixels can be followed on paper. Projection
 * and culling read a global current camera, which has to be set through SetViewport first and is
 * cleared after each test. A second fixture adds a real device to check its viewport and the
 * shader registers that the camera fills.
 */
#include "engine/frame/Camera.h"
#include "d3d9/D3D9TestSupport.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace D3D_Engine;

constexpr float kEps = 1e-4f;

// Uses EXPECT rather than ASSERT, so one failure still reports the other coordinates.
void ExpectPoint(const _POINT3& p, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

// A perspective camera 10 units in front of the origin looking along +y, 90 degrees both ways:
// camera space is (x, z, -(y + 10)), so a point maps to (x, z) / (y + 10).
TCamera* MakeFrontCamera() {
    // The caller owns the camera and must release it. It does not become the current camera until
    // SetViewport is called with it.
    TCamera* camera = TCamera::CreateNew();
    const _POINT3 body(0, -10, 0), target(0, 0, 0);
    BuildCamera(camera, &body, &target, 90, 90, 1, 100);
    return camera;
}

// Saves the global screen size and replaces it with 200 by 100, which puts the screen centre at
// (100, 50).
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_ScreenRes;
        g_ScreenRes = SIZE{200, 100};
    }
    void TearDown() override {
        // Clears the current camera even after a failed test, so that the next test does not start
        // with it.
        SetViewport(nullptr);
        g_ScreenRes = saved;
    }
    SIZE saved{};
};

TEST_F(CameraTest, PerspectiveBuildGivesTheHandComputedMatrices) {
    TCamera* camera = MakeFrontCamera();
    EXPECT_EQ(camera->GetType(), CRenderable::ECamera);
    _POINT3 up;
    ComputeCameraUpDir(camera, &up);
    ExpectPoint(up, 0, 0, 1);
    _POINT3 p;
    const _POINT3 world(1, 2, 3);
    Vector3_X_Matrix(&world, &camera->MatrixCamera, &p);
    // By the mapping above: x stays 1, the height 3 becomes y, and the depth is -(2 + 10) = -12.
    ExpectPoint(p, 1, 3, -12);
    Vector3_X_Matrix(&world, &camera->MatrixCamera2, &p);  // tan 45 = 1: unchanged
    ExpectPoint(p, 1, 3, -12);
    EXPECT_EQ(camera->ClipPlane.x, 1.0f);
    EXPECT_EQ(camera->ClipPlane.y, 100.0f);
    // Right-handed perspective: _34 = -1, _33 = far / (near - far).
    EXPECT_NEAR(camera->MatrixProjection._11, 1.0f, kEps);
    EXPECT_NEAR(camera->MatrixProjection._22, 1.0f, kEps);
    // 100 / (1 - 100) is about -1.0101.
    EXPECT_NEAR(camera->MatrixProjection._33, 100.0f / (1 - 100), kEps);
    EXPECT_EQ(camera->MatrixProjection._34, -1.0f);
    camera->Release();
}

TEST_F(CameraTest, WithoutACurrentCameraNothingIsWritten) {
    const _POINT3 point(1, 1, 1), boxMin(-1, -1, -1), boxMax(1, 1, 1);
    _POINT2_INT pixel;
    // 77 and 5 are marker values; finding them unchanged shows that the failed calls did not touch
    // their outputs.
    pixel.x = 77;
    _POINT2 normalised(5, 5);
    EXPECT_FALSE(WorldToScreen(&point, &pixel));
    EXPECT_FALSE(WorldToScreen(&point, &normalised));
    EXPECT_FALSE(OBBInFrustum(&boxMin, &boxMax, nullptr));
    EXPECT_EQ(pixel.x, 77);
    EXPECT_EQ(normalised.x, 5.0f);
}

TEST_F(CameraTest, WorldToScreenOnTheScreenSizeWithoutADevice) {
    TCamera* camera = MakeFrontCamera();
    SetViewport(camera);
    struct Case {
        _POINT3 point;
        bool front;
        int sx, sy;
        float nx, ny;
    };
    // The fraction is cut from the offset before it is added to the centre. An offset of 12.5
    // becomes 12, giving 50 - 12 = 38 above the centre and 50 + 12 = 62 below. In the last row the
    // depth is -20 + 10 = -10, so both signs flip: 5 / -10 = -0.5 and 2.5 / -10 = -0.25.
    const Case cases[] = {
        {{5, 0, 2.5f}, true, 150, 38, 0.5f, 0.25f},  // 100 + 50, 50 - int(12.5)
        {{0, 0, 0}, true, 100, 50, 0.0f, 0.0f},
        {{-10, 10, -10}, true, 50, 75, -0.5f, -0.5f},
        {{5, -20, 2.5f}, false, 50, 62, -0.5f, -0.25f},  // behind: mirrored
    };
    // The pixel and normalised forms must agree on whether the point lies in front of the eye, and
    // both still write a position for a point behind it.
    for (const Case& c : cases) {
        _POINT2_INT pixel;
        _POINT2 normalised;
        EXPECT_EQ(WorldToScreen(&c.point, &pixel), c.front);
        EXPECT_EQ(pixel.x, c.sx);
        EXPECT_EQ(pixel.y, c.sy);
        EXPECT_EQ(WorldToScreen(&c.point, &normalised), c.front);
        EXPECT_NEAR(normalised.x, c.nx, kEps);
        EXPECT_NEAR(normalised.y, c.ny, kEps);
    }
    // A point on the eye plane divides by zero; the pixel stays a finite number.
    const _POINT3 eyePlane(5, -10, 0);
    _POINT2_INT pixel;
    EXPECT_TRUE(WorldToScreen(&eyePlane, &pixel));
    camera->Release();
    EXPECT_EQ(GetViewportCamera(), nullptr);  // a destroyed camera is no longer current
}

TEST_F(CameraTest, PerspectiveFrustumOutcodes) {
    TCamera* camera = MakeFrontCamera();
    SetViewport(camera);
    struct Case {
        _POINT3 min, max;
        bool visible;
    };
    // With 90 degrees both ways, the sides of the view lie where x or z equals the depth y + 10. A
    // box is rejected when it lies wholly outside one plane. The last box has corners outside on
    // the left and on the right, but no single plane excludes it, so it stays visible.
    const Case cases[] = {
        {{-1, -1, -1}, {1, 1, 1}, true},         {{99, -1, -1}, {101, 1, 1}, false},  // right of x = -z
        {{-101, -1, -1}, {-99, 1, 1}, false},                                         // left
        {{-1, -1, 50}, {1, 1, 52}, false},                                            // above
        {{-1, -31, -1}, {1, -29, 1}, false},                                          // behind the eye
        {{-1, -9.5f, -1}, {1, -9.2f, 1}, false},                                      // closer than near
        {{-1, 95, -1}, {1, 99, 1}, false},                                            // beyond far (depth 105..109)
        {{-1, 85, -1}, {1, 95, 1}, true},                                             // straddles far
        {{5, -1, -1}, {20, 1, 1}, true},       // straddles the right side (depth 10)
        {{-200, 50, -1}, {200, 60, 1}, true},  // wider than the frustum on both sides
    };
    for (const Case& c : cases)
        EXPECT_EQ(OBBInFrustum(&c.min, &c.max, nullptr), c.visible) << c.min.x << "," << c.min.y << "," << c.min.z;

    // A world matrix moves a box from far right into view.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // Shifts x by -100, so the box from 99 to 101 lands at -1 to 1.
    world._41 = -100;
    const _POINT3 min(99, -1, -1), max(101, 1, 1);
    EXPECT_TRUE(OBBInFrustum(&min, &max, &world));
    // A missing corner gives false even though a camera is current.
    EXPECT_FALSE(OBBInFrustum(&min, nullptr, nullptr));
    camera->Release();
}

TEST_F(CameraTest, TopViewIsOrthographicWithFixedClipRange) {
    TCamera* camera = TCamera::CreateNew();
    const _POINT3 body(10, 20, 0), target(0, 0, 0);
    // With the top flag, 100 and 50 are the width and height of the view in world units, not
    // angles. The clip range 10 to 100 and the target passed in are replaced: the eye goes to z =
    // 2500 and the target to z = -2500, both above the body's x and y.
    BuildCamera(camera, &body, &target, 100, 50, 10, 100, 0, CAMERA_FLAG_TOP);
    EXPECT_EQ(camera->ClipPlane.x, 1.0f);
    EXPECT_EQ(camera->ClipPlane.y, 5000.0f);
    ExpectPoint(camera->Body, 10, 20, 2500);
    ExpectPoint(camera->Target, 10, 20, -2500);
    EXPECT_NEAR(camera->MatrixProjection._11, 2.0f / 100, 1e-6f);
    EXPECT_NEAR(camera->MatrixProjection._22, 2.0f / 50, 1e-6f);
    SetViewport(camera);

    _POINT2_INT pixel;
    const _POINT3 point(35, 20, 0);  // frustum space (0.5, 0, -2500)
    // x is (35 - 10) / 50 = 0.5, so the pixel is 100 + 50 = 150. The point has the same y as the
    // camera and lands on the middle row.
    EXPECT_TRUE(WorldToScreen(&point, &pixel));
    EXPECT_EQ(pixel.x, 150);
    EXPECT_EQ(pixel.y, 50);

    const _POINT3 inMin(0, 0, -1), inMax(1, 1, 1), outMin(69, 0, -1), outMax(71, 1, 1);
    EXPECT_TRUE(OBBInFrustum(&inMin, &inMax, nullptr));
    EXPECT_FALSE(OBBInFrustum(&outMin, &outMax, nullptr));  // x = 1.18 .. 1.22
    const _POINT3 lowMin(0, 0, 2600), lowMax(1, 1, 2700);   // above the eye: behind it
    EXPECT_FALSE(OBBInFrustum(&lowMin, &lowMax, nullptr));

    // Dolly on an orthographic view halves the view size.
    DollyCamera(camera, 0.5f);
    EXPECT_EQ(camera->FOV_H, 50.0f);
    EXPECT_EQ(camera->FOV_V, 25.0f);
    EXPECT_TRUE(WorldToScreen(&point, &pixel));
    EXPECT_EQ(pixel.x, 200);
    camera->Release();
}

TEST_F(CameraTest, MovesAndTurns) {
    TCamera* camera = MakeFrontCamera();
    // The factor scales the distance from eye to target, here from 10 to 5, and the target stays
    // in place.
    DollyCamera(camera, 0.5f);
    ExpectPoint(camera->Body, 0, -5, 0);
    ExpectPoint(camera->Target, 0, 0, 0);
    camera->Release();

    // Mode 1 turns the target about the eye, mode 0 the eye about the target, others nothing.
    camera = MakeFrontCamera();
    // The target lies at (0, 10, 0) from the eye. A quarter turn makes that (-10, 0, 0), and
    // adding the eye gives (-10, -10, 0).
    RotateCamera_Z(camera, 90, 1);
    ExpectPoint(camera->Target, -10, -10, 0);
    ExpectPoint(camera->Body, 0, -10, 0);
    camera->Release();
    camera = MakeFrontCamera();
    // Seen from the target, the eye is at (0, -10, 0), which a quarter turn takes to (10, 0, 0).
    RotateCamera_Z(camera, 90, 0);
    ExpectPoint(camera->Body, 10, 0, 0);
    RotateCamera_Z(camera, 90, 5);
    ExpectPoint(camera->Body, 10, 0, 0);
    camera->Release();

    // Truck: right axis (1, 0, 0), up axis (0, 0, 1).
    camera = MakeFrontCamera();
    // Eye and target move together against the given amounts, 2 along the right axis and 3 along
    // the up axis, so the viewing direction does not change.
    TruckCamera(camera, 2, 3);
    ExpectPoint(camera->Body, -2, -10, -3);
    ExpectPoint(camera->Target, -2, 0, -3);
    camera->Release();

    camera = MakeFrontCamera();
    const _POINT3 pivot(0, 0, 0);
    // The target sits on the pivot and stays there, while the eye swings around it.
    OrbitCamera(camera, 90, 0, &pivot);
    ExpectPoint(camera->Body, 10, 0, 0);
    ExpectPoint(camera->Target, 0, 0, 0);
    camera->Release();

    // Pitch turns about the camera's x axis through the pivot: the eye swings onto the z axis.
    camera = MakeFrontCamera();
    OrbitCamera(camera, 0, 90, &pivot);
    // The absolute value accepts either end of the z axis, so the test does not fix the sign of
    // the pitch.
    EXPECT_NEAR(std::fabs(camera->Body.z), 10, kEps);
    EXPECT_NEAR(camera->Body.y, 0, kEps);
    ExpectPoint(camera->Target, 0, 0, 0);
    camera->Release();

    camera = MakeFrontCamera();
    const _POINT3 boxMin(4, 4, 4), boxMax(6, 6, 6);
    // The target moves to the box centre, (4 + 6) / 2 = 5 on each axis. The eye ends 10 units in
    // front of it along y, the same offset as before the zoom.
    ZoomCamera(camera, &boxMin, &boxMax);
    ExpectPoint(camera->Body, 5, -5, 5);
    ExpectPoint(camera->Target, 5, 5, 5);
    camera->Release();
}

TEST_F(CameraTest, RollTurnsTheImage) {
    TCamera* camera = MakeFrontCamera();
    SetViewport(camera);
    RollCamera(camera, 90);
    EXPECT_EQ(camera->fRoll, 90.0f);
    // Camera space (5, 0, -10) turned by -90 degrees about z: (0, -5, -10).
    const _POINT3 point(5, 0, 0);
    _POINT2_INT pixel;
    EXPECT_TRUE(WorldToScreen(&point, &pixel));
    EXPECT_EQ(pixel.x, 100);
    // The rolled y of -5 at depth 10 gives -0.5, half of the lower screen half: 50 + 25 = 75.
    EXPECT_EQ(pixel.y, 75);
    camera->Release();
}

TEST_F(CameraTest, LookingStraightDownStillHasAnUpVector) {
    TCamera* camera = TCamera::CreateNew();
    const _POINT3 body(0, 0, 10), target(0, 0, 0);
    // The view direction is parallel to the z axis, so z cannot serve as the up hint: their cross
    // product is zero. The up vector has to come out as +y instead.
    BuildCamera(camera, &body, &target, 60, 60);
    _POINT3 up;
    ComputeCameraUpDir(camera, &up);
    ExpectPoint(up, 0, 1, 0);
    // Normalising a zero vector would put NaN into the matrix, and this loop would find it in any
    // element.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(camera->MatrixCamera.m[r][c]));
    camera->Release();
}

TEST_F(CameraTest, MethodFormBuildsPerspectiveWhateverTheFlags) {
    TCamera* camera = TCamera::CreateNew();
    // The free function turns the same flag into a fixed orthographic top view, as tested above.
    // The method stores the flag but keeps the eye, the clip range and the perspective projection.
    camera->BuildCamera(_POINT3(0, -10, 0), _POINT3(0, 0, 0), 90, 90, 2, 50, 0, CAMERA_FLAG_TOP);
    EXPECT_EQ(camera->dwFlags, static_cast<DWORD>(CAMERA_FLAG_TOP));
    ExpectPoint(camera->Body, 0, -10, 0);  // no fixed top view
    EXPECT_EQ(camera->ClipPlane.x, 2.0f);
    EXPECT_EQ(camera->MatrixProjection._34, -1.0f);  // perspective
    camera->RotateCamera_Z(90, 1);
    ExpectPoint(camera->Target, -10, -10, 0);
    // Turning the camera must not switch it to the top view either, although the flag is still
    // stored.
    EXPECT_EQ(camera->MatrixProjection._34, -1.0f);
    camera->Release();
}

TEST_F(CameraTest, SetViewportTogglesTheActiveFlags) {
    TCamera* a = MakeFrontCamera();
    TCamera* b = MakeFrontCamera();
    SetViewport(a);
    EXPECT_EQ(a->bActive, 1);
    // Setting the current camera again must not switch it off, which could happen if the old
    // camera were deactivated after the new one was activated.
    SetViewport(a);
    EXPECT_EQ(a->bActive, 1);
    EXPECT_EQ(GetViewportCamera(), a);
    SetViewport(b);
    EXPECT_EQ(a->bActive, 0);
    EXPECT_EQ(b->bActive, 1);
    a->Release();
    b->Release();
}

// Publishes a real device, so the screen mapping takes its size from the device viewport rather
// than from the global screen size. The current camera is cleared before the device goes away.
class CameraDeviceTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        g_lpD3DDevice = device;
    }
    void TearDown() override {
        SetViewport(nullptr);
        g_lpD3DDevice = nullptr;
        DeviceTest::TearDown();
    }
};

TEST_F(CameraDeviceTest, WorldToScreenUsesTheDeviceViewport) {
    D3DVIEWPORT9 viewport = {4, 2, 40, 20, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    TCamera* camera = MakeFrontCamera();
    SetViewport(camera);
    const _POINT3 point(5, 0, 2.5f);
    _POINT2_INT pixel;
    EXPECT_TRUE(WorldToScreen(&point, &pixel));
    // The viewport starts at 4 and its half width is 20. The normalised x of 0.5 adds another 10.
    EXPECT_EQ(pixel.x, 4 + 20 + 10);
    EXPECT_EQ(pixel.y, 2 + 10 - 2);  // 10 - int(2.5)
    camera->Release();
}

TEST_F(CameraDeviceTest, ViewportConstantsLandInTheirRegisters) {
    TCamera* camera = MakeFrontCamera();
    SetViewportConstant();  // no current camera: nothing
    // The array starts at 9, so reading back 0 shows the register's own content, which the call
    // without a camera left alone.
    float c195[4] = {9, 9, 9, 9};
    device->GetVertexShaderConstantF(195, c195, 1);
    EXPECT_EQ(c195[3], 0.0f);

    SetViewport(camera);
    SetViewportConstant();
    // Eleven registers in a row: c0 to c3 hold view times projection, c4 to c6 the view and c7 to
    // c10 the projection. Each is stored transposed, so a shader can get one output component from
    // one dot product with one register.
    float vs[11][4];
    ASSERT_EQ(device->GetVertexShaderConstantF(0, &vs[0][0], 11), D3D_OK);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera->MatrixCamera, &camera->MatrixProjection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(vs[r][c], viewProjection.m[c][r]);
            EXPECT_FLOAT_EQ(vs[7 + r][c], camera->MatrixProjection.m[c][r]);
        }
    // Three registers are enough for the view matrix, because its last column is always 0, 0, 0,
    // 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(vs[4 + r][c], camera->MatrixCamera.m[c][r]);
    // Row 0 of c0..c3 applied to the origin (w = 1): clip x of the origin is 0, clip w is 10.
    EXPECT_NEAR(vs[0][3], 0.0f, kEps);
    EXPECT_NEAR(vs[3][3], 10.0f, kEps);

    device->GetVertexShaderConstantF(195, c195, 1);
    // Register c195 holds the eye position (0, -10, 0) with w = 1, and the pixel shader gets the
    // same point in c8.
    EXPECT_EQ(c195[0], 0.0f);
    EXPECT_EQ(c195[1], -10.0f);
    EXPECT_EQ(c195[3], 1.0f);
    float c8[4];
    device->GetPixelShaderConstantF(8, c8, 1);
    EXPECT_EQ(c8[1], -10.0f);
    EXPECT_EQ(c8[3], 1.0f);
    // The matrices also go to the fixed-function transforms, so drawing without shaders sees the
    // same camera.
    D3DMATRIX view, projection;
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(view._43, camera->MatrixCamera._43);
    EXPECT_EQ(projection._34, -1.0f);
    camera->Release();
}

}  // namespace
