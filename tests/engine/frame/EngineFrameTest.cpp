// The frame drawn headless: the scene target is cleared and drawn into between BeginDraw and
// EndDraw, and reaches the drawable shifted by the offset; device loss and reset restore it.
#include "engine/EngineCoreTestSupport.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/EngineMath.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"

#include <cstring>

namespace {

using namespace D3D_Engine;
using enginetest::Describe;
using enginetest::EngineCoreTest;
using enginetest::Pixel;

// A D3DCOLOR is written 0xAARRGGBB, so blue is the lowest byte here, while pixels read back are
// listed red, green, blue, alpha. That is why this value pairs with {0, 0, 255, 255} below.
constexpr DWORD kBlue = 0xFF0000FF;
// Vertex colours reach the layer as bytes in memory order; green reads the same either way.
constexpr DWORD kGreen = 0xFF00FF00;
const Pixel kBluePixel = {0, 0, 255, 255};
const Pixel kGreenPixel = {0, 255, 0, 255};

// The field order has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the packed
// colour, 20 bytes without padding. sizeof(ScreenVertex) doubles as the stream stride, so an added
// field would break the draw.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD colour;
};

class FrameTest : public EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check
        // Start would run on a fixture that failed to come up.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
    }

    void TearDown() override {
        // The fixture gives up its buffer before the base class tears down, so that it holds no
        // device object by then. A test that never called MakeQuad gets here with null.
        if (quad)
            quad->Release();
        quad = nullptr;
        EngineCoreTest::TearDown();
    }

    // A screen-space quad of the scene target: (left, top) to (right, bottom) in pixels.
    void MakeQuad(float left, float top, float right, float bottom, DWORD colour) {
        // A second call replaces the quad, and its old reference has to go first or the buffer
        // would leak. Clearing the pointer keeps TearDown from releasing it twice if the creation
        // below fails.
        if (quad)
            quad->Release();
        quad = nullptr;
        ASSERT_EQ(g_lpD3DDevice->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, 0, D3DPOOL_DEFAULT, &quad, nullptr),
                  D3D_OK);
        // The order top left, top right, bottom left, bottom right is what a triangle strip needs
        // to cover the rectangle with two triangles. An rhw of 1 marks the positions as already
        // transformed.
        const ScreenVertex vertices[4] = {{left, top, 0.0f, 1.0f, colour},
                                          {right, top, 0.0f, 1.0f, colour},
                                          {left, bottom, 0.0f, 1.0f, colour},
                                          {right, bottom, 0.0f, 1.0f, colour}};
        void* data = nullptr;
        // Offset 0 with size 0 locks the whole buffer, here 4 * 20 = 80 bytes.
        ASSERT_EQ(quad->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices, sizeof(vertices));
        quad->Unlock();
    }

    // One frame: clear the scene target to blue, draw the quad through a primitive record, end
    // with the offset.
    void DrawFrame(const _POINT2* offset) {
        // The colour has to be set before BeginDraw, which clears the scene target with it.
        SetBackgroundColor(kBlue);
        ASSERT_TRUE(BeginDraw(true));
        IDirect3DDevice9* device = g_lpD3DDevice;
        enginetest::UsePixelProjection(device, kWidth, kHeight);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Blending goes through the engine's own setter, unlike the states around it, because the
        // engine also keeps this state in g_RenderStateCache.
        SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // With no texture bound, stage 0 passes the vertex colour and alpha straight through, so
        // the quad comes out in exactly the colour given to MakeQuad and the probes can compare
        // for equality.
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        PrimitiveData* primitive = PrimitiveData::CreateNew();
        ASSERT_NE(primitive, nullptr);
        primitive->SetStreamStage(0, quad, sizeof(ScreenVertex), 0);
        primitive->SetFvF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        primitive->SetPrimitiveType(D3DPT_TRIANGLESTRIP);
        // The count is in triangles, not vertices: a strip of four vertices makes two.
        primitive->SetPrimitiveCount(2);
        EXPECT_EQ(primitive->DrawPrimitive(), 1);
        // A result of 0 means that this was the last reference, so drawing must not have kept one
        // on the record.
        EXPECT_EQ(primitive->Release(), 0);
        EndDraw(true, offset);
        // EndDraw raises this flag; FrameStateEdges checks that BeginDraw lowers it again.
        EXPECT_EQ(g_iFrameEnded, 1);
    }

    // The quad covers scene pixels 8..23 x 8..15; the drawable shows it moved by (dx, dy).
    void ExpectShiftedQuad(int dx, int dy) {
        // Three probes lie inside the quad, at two opposite corners and near the middle. Four lie
        // one pixel beyond each side and one lies far away, so an error of a single pixel in
        // either direction fails. With (5, 3) the corner is probed at (13, 11) and the pixel left
        // of the quad at (12, 15). Offsets must keep the probes inside the view.
        const std::vector<uint8_t> pixels = view->ReadPixels();
        struct Probe {
            int x, y;
            Pixel expected;
        } probes[] = {
            {8 + dx, 8 + dy, kGreenPixel},  {23 + dx, 15 + dy, kGreenPixel}, {16 + dx, 12 + dy, kGreenPixel},
            {7 + dx, 12 + dy, kBluePixel},  {24 + dx, 12 + dy, kBluePixel},  {16 + dx, 7 + dy, kBluePixel},
            {16 + dx, 16 + dy, kBluePixel}, {40 + dx, 20 + dy, kBluePixel},
        };
        for (const Probe& probe : probes) {
            const Pixel actual = ViewPixel(pixels, probe.x, probe.y);
            EXPECT_EQ(actual, probe.expected) << "at " << probe.x << "," << probe.y << ": " << Describe(actual);
        }
    }

    // Owned by the fixture: MakeQuad creates or replaces it, TearDown releases it, and DrawFrame
    // only lends it to the primitive record.
    IDirect3DVertexBuffer9* quad = nullptr;
};

TEST_F(FrameTest, SceneTargetReachesTheDrawableShiftedByTheOffset) {
    MakeQuad(8.0f, 8.0f, 24.0f, 16.0f, kGreen);
    const _POINT2 offset(5.0f, 3.0f);
    DrawFrame(&offset);
    ExpectShiftedQuad(5, 3);
    // Scene pixel (8, 8) sits at (13, 11): without the shift (9, 9) would be green.
    EXPECT_EQ(ViewPixel(view->ReadPixels(), 9, 9), kBluePixel);

    // The next frame without an offset lands in place.
    DrawFrame(nullptr);
    // A zero shift after a shifted frame shows that the offset is not carried from one EndDraw to
    // the next.
    ExpectShiftedQuad(0, 0);
}

TEST_F(FrameTest, LostAndResetRoundTripsRestoreEveryDeviceObject) {
    MakeQuad(8.0f, 8.0f, 24.0f, 16.0f, kGreen);
    DrawFrame(nullptr);

    // Losing the device has to drop each of these objects and null its pointer, so that the reset
    // below can tell that they need building again.
    OnLostEngine();
    EXPECT_EQ(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_EQ(g_Effect3D.lpEffectTex[0], nullptr);
    EXPECT_EQ(g_Effect3D.lpRenderSurf, nullptr);
    EXPECT_EQ(g_Effect3D.lpDepthSurf, nullptr);
    EXPECT_EQ(g_Effect3D.lpEffectSurfVB, nullptr);
    EXPECT_EQ(g_lp2DVertexBuffer, nullptr);
    EXPECT_EQ(g_lpLineVertexBuffer, nullptr);
    OnResetEngine();
    EXPECT_NE(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_NE(g_Effect3D.lpRenderSurf, nullptr);
    EXPECT_NE(g_Effect3D.lpDepthSurf, nullptr);
    EXPECT_NE(g_Effect3D.lpEffectSurfVB, nullptr);
    EXPECT_NE(g_lp2DVertexBuffer, nullptr);
    EXPECT_NE(g_lpLineVertexBuffer, nullptr);

    // Pointers that are not null do not prove usable objects, so a whole frame is drawn with them.
    // The negative x also covers a shift to the left: the quad's corner lands at (4, 10).
    const _POINT2 offset(-4.0f, 2.0f);
    DrawFrame(&offset);
    ExpectShiftedQuad(-4, 2);

    // A reset without a loss first rebuilds rather than stacking a second set of objects.
    OnResetEngine();
    EXPECT_NE(g_Effect3D.lpEffectSurf[0], nullptr);
    DrawFrame(&offset);
    ExpectShiftedQuad(-4, 2);

    // The full reset sequence (the pools' walks included) through a resize to the same size.
    const int lostBefore = fakescene::counters.meshLost.load();
    // ResizeDevice answers 0 on success; FrameStateEdges shows the 1 it gives without a device.
    EXPECT_EQ(ResizeDevice(kWidth, kHeight, nullptr, false), 0);
    EXPECT_EQ(fakescene::counters.meshLost.load(), lostBefore);  // no mesh data in the pool
    EXPECT_EQ(g_ScreenRes.cx, kWidth);
    DrawFrame(&offset);
    ExpectShiftedQuad(-4, 2);
}

// EndDraw brings the angle to within one turn, keeping its sign, before it builds the sprite
// transform: 450.5 - 360 = 90.5, -30 stays, and 720 becomes 0, which adds no rotation.
TEST_F(FrameTest, ScaleAndRotationShapeTheSpriteTransform) {
    struct Case {
        float rotation;
        float reduced;
    } cases[] = {{450.5f, 90.5f}, {-30.0f, -30.0f}, {720.0f, 0.0f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(BeginDraw(true));
        const _POINT2 scale(2.0f, 0.5f);
        EndDraw(false, nullptr, c.rotation, &scale);
        ASSERT_NE(g_lpSprite, nullptr);
        D3DXMATRIX actual;
        g_lpSprite->GetTransform(&actual);
        D3DXMATRIX expected;
        D3DXMatrixIdentity(&expected);
        // Scale goes in first, then rotation, and the translation is written last so that the
        // rotation does not turn it. For the 64 x 32 target it comes to -32 * 2 + 32 = -32 and -16
        // * 0.5 + 16 = 8.
        expected._11 = 2.0f;
        expected._22 = 0.5f;
        if (c.reduced != 0.0f)
            RotateMatrix_Z(&expected, c.reduced);
        // Translation: -(W/2) * scale + W/2, and likewise for the height.
        expected._41 = -32.0f * 2.0f + 32.0f;
        expected._42 = -16.0f * 0.5f + 16.0f;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-5f) << c.rotation << " element " << i;
    }
}

// The factor is 0xFFFFFFFF divided by the strength as one 32-bit number, not channel by channel: 2
// gives 0x7FFFFFFF and 4 gives 0x3FFFFFFF. Strengths below 1 give the same result as 1.
TEST_F(FrameTest, MotionBlurFactorGuardsAZeroStrength) {
    struct Case {
        int32_t strength;
        DWORD factor;
    } cases[] = {{0, 0xFFFFFFFF}, {-3, 0xFFFFFFFF}, {1, 0xFFFFFFFF}, {2, 0x7FFFFFFF}, {4, 0x3FFFFFFF}};
    for (const Case& c : cases) {
        SetMotionBlur(1, c.strength);
        ASSERT_TRUE(BeginDraw(true));
        EndDraw(false);
        DWORD factor = 0;
        g_lpD3DDevice->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        EXPECT_EQ(factor, c.factor) << c.strength;
        EXPECT_EQ(g_RenderStateCache.dwAlphaBlendEnable, 1u);
    }
    // Only the flag is cleared and the strength stays at 4, so the blend state shows that the flag
    // alone decides whether the blur is drawn.
    g_Effect3D.bMotionBlur = 0;
    ASSERT_TRUE(BeginDraw(true));
    EndDraw(false);
    EXPECT_EQ(g_RenderStateCache.dwAlphaBlendEnable, 0u);
}

TEST_F(FrameTest, NestedBracketsAreReported) {
    ASSERT_TRUE(BeginDraw(true));
    testing::internal::CaptureStdout();
    // A 2D bracket on its own is legal and must print nothing.
    Begin2D();
    EXPECT_EQ(g_iRenderMode, RENDERMODE_2D);
    End2D();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    Begin3D();
    EXPECT_EQ(g_iRenderMode, RENDERMODE_3D);
    // Opening 2D inside 3D prints both depths, and so does closing it, after its own depth has
    // dropped: hence 1,1 and then 0,1. End3D prints nothing, since no other bracket is open by
    // then.
    Begin2D();
    End2D();
    End3D();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2DC = 1,3DC = 1\n2DC = 0,3DC = 1\n");
    EXPECT_EQ(g_iRenderMode, RENDERMODE_NONE);
    EXPECT_EQ(g_i2DDepth, 0);
    EXPECT_EQ(g_i3DDepth, 0);
    EndDraw(false);
}

TEST_F(FrameTest, EngineTargetSwitchingSavesAndRestores) {
    ASSERT_TRUE(BeginDraw(true));
    IDirect3DSurface9* frameTarget = g_Effect3D.lpCurRenderSurf;
    ASSERT_NE(frameTarget, nullptr);
    IDirect3DSurface9* other = g_Effect3D.lpRenderSurf;
    // The result says whether the target changed. Setting the same surface again must answer false
    // and leave the backup alone; otherwise the frame's own target would be overwritten and could
    // not be restored.
    EXPECT_TRUE(SetRenderTarget(other));
    EXPECT_FALSE(SetRenderTarget(other));
    EXPECT_EQ(g_Effect3D.lpBakRenderSurf, frameTarget);
    // Null means going back to the saved target. Once that is done nothing is saved, so a second
    // null answers false.
    EXPECT_TRUE(SetRenderTarget(nullptr));
    EXPECT_EQ(g_Effect3D.lpCurRenderSurf, frameTarget);
    EXPECT_FALSE(SetRenderTarget(nullptr));

    // Depth follows the same rule for null, but setting the surface that is already in use still
    // counts as a change and fills the backup.
    EXPECT_FALSE(SetDepthStencilSurface(nullptr));
    EXPECT_TRUE(SetDepthStencilSurface(g_Effect3D.lpDepthSurf));
    EXPECT_EQ(g_Effect3D.lpBakDepthSurf, g_Effect3D.lpDepthSurf);
    EXPECT_TRUE(SetDepthStencilSurface(nullptr));
    EXPECT_EQ(g_Effect3D.lpBakDepthSurf, nullptr);
    EndDraw(false);
}

TEST_F(FrameTest, FrameStateEdges) {
    // A second scene target missing: the frame stays on the first.
    ReleaseEngine();
    ASSERT_EQ(Start(INIT3DFLAG_AUTOVSPS, FALSE, ~16u), 0u);
    // Index 1 points at the target that was not created, so BeginDraw has to fall back to 0.
    g_Effect3D.iCurEffectSurfID = 1;
    // With a last query size of 0 there is nothing to relate a result to, and BeginDraw must
    // replace the stale 0.75 with 0.
    g_Effect3D.fLastQuerySize = 0.0f;
    g_Effect3D.fQueryResult = 0.75f;
    ASSERT_TRUE(BeginDraw(true));
    EXPECT_EQ(g_Effect3D.iCurEffectSurfID, 0);
    EXPECT_EQ(g_Effect3D.lpCurRenderSurf, g_Effect3D.lpEffectSurf[0]);
    EXPECT_EQ(g_Effect3D.fQueryResult, 0.0f);
    EXPECT_EQ(g_iFrameEnded, 0);
    float constant[4] = {};
    g_lpD3DDevice->GetVertexShaderConstantF(240, constant, 1);
    EXPECT_EQ(constant[3], 2.0f);
    EndDraw(false);
    EXPECT_TRUE(GetCommandBufferState());
    MarkCommandBufferState();
    EXPECT_FALSE(BeginDraw(false));  // usable device, no scene begun
    EXPECT_EQ(GetBackgroundColor(), 0u);

    // Without a device nothing is drawn.
    ReleaseEngine();
    EXPECT_FALSE(BeginDraw(true));
    // EndDraw has to tolerate being called after a BeginDraw that failed.
    EndDraw(true);
    EXPECT_EQ(ResizeDevice(kWidth, kHeight, nullptr, false), 1);
    // The mode check answers without a device too, and here its result differs only by the last
    // argument.
    EXPECT_EQ(CheckDisplayMode(kWidth, kHeight, false), 0);
    EXPECT_EQ(CheckDisplayMode(kWidth, kHeight, true), 4);
}

}  // namespace
