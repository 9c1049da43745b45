/*
 * Checks the full-screen effects at two levels: what the setters store in g_Effect3D, and what
 * ExecuteEffect makes of it in real pixels. The setter tests need no device and compare the
 * record's fields. The drawing tests paint a scene into the current scene target, run one effect
 * and read the result back through iCurEffectSurfID, because some passes leave their output in the
 * other target. Both fixtures work on process-wide globals, so they set them up before a test and
 * put them back afterwards. For drawing, the shader pack and the targets must exist before
 * BeginDraw opens the frame.
 */
#include "d3d9/D3D9DrawTestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace D3D_Engine;
using d3d9test::Pixel;

// The effect settings alone: no device needed.
class EffectSettingsTest : public ::testing::Test {
protected:
    // Both shader levels are raised to 2 because the shader-based setters store nothing below
    // that. The record is reset as well, since it is global and would carry settings over from an
    // earlier test.
    void SetUp() override {
        g_Effect3D = EFFECT3D{};
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
    }
    void TearDown() override {
        g_Effect3D = EFFECT3D{};
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
    }
};

// Makes a pointer that is only good for comparing. It may be handed to setters that merely store
// it; an effect that ran with it would read from a bogus address.
Texture* FakeTexture(uintptr_t value) {
    return reinterpret_cast<Texture*>(value);
}

TEST_F(EffectSettingsTest, GradientRangesAndStrength) {
    // A reference to the live record, so each check sees what the setter just before it wrote.
    const EFFECT3D& e = g_Effect3D;
    // A strength of 0 switches the effect off even though the enable argument is 1.
    SetGradient(1, 0.0f, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.bGradient, 0);
    SetGradient(1, 0.5f, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.bGradient, 1);
    EXPECT_FLOAT_EQ(e.fGradStrength, 0.5f);
    // These are the defaults for null ranges: -1, -1 stands for the camera's own planes, 0 and 1
    // follow as the depth strengths, and the grey range runs from 0 to 1.
    EXPECT_EQ(e.GradDepthRange.x, -1.0f);
    EXPECT_EQ(e.GradDepthRange.y, -1.0f);
    EXPECT_EQ(e.GradDepthRange.z, 0.0f);
    EXPECT_EQ(e.GradDepthRange.w, 1.0f);
    EXPECT_EQ(e.GradRange.x, 0.0f);
    EXPECT_EQ(e.GradRange.y, 1.0f);

    // The first two values pass unchanged, while the last two are held to 0..1: 2 becomes 1 and -1
    // becomes 0.
    const _POINT4 depth(3.0f, 7.0f, 2.0f, -1.0f);
    const _POINT2 range(0.25f, 0.75f);
    SetGradient(1, 1.0f, FakeTexture(16), &depth, &range);
    EXPECT_EQ(e.GradDepthRange.x, 3.0f);
    EXPECT_EQ(e.GradDepthRange.y, 7.0f);
    EXPECT_EQ(e.GradDepthRange.z, 1.0f);
    EXPECT_EQ(e.GradDepthRange.w, 0.0f);
    EXPECT_EQ(e.GradRange.y, 0.75f);
    EXPECT_EQ(e.lpGradientTex, FakeTexture(16));

    // The colour gradient also needs its texture.
    SetGradientRGB(1, 1.0f, nullptr, nullptr, nullptr);
    EXPECT_EQ(e.bGradientRGB, 0);
    SetGradientRGB(1, 1.0f, FakeTexture(32), &depth, nullptr);
    EXPECT_EQ(e.bGradientRGB, 1);
    EXPECT_EQ(e.GradDepthRangeRGB.z, 1.0f);
}

TEST_F(EffectSettingsTest, RadiosityHdrGlowDofAndVolumeFog) {
    const EFFECT3D& e = g_Effect3D;
    // A third component of 0 makes the radiosity call a no-op for the texture, while 0.5 below
    // lets it be stored.
    const _POINT4 flat(1.0f, 2.0f, 0.0f, 1.0f);
    SetRadiosity(0.5f, FakeTexture(16), &flat);
    EXPECT_EQ(e.lpRadiosityTex, nullptr);
    const _POINT4 open(1.0f, 2.0f, 0.5f, 1.0f);
    SetRadiosity(0.5f, FakeTexture(16), &open);
    EXPECT_EQ(e.lpRadiosityTex, FakeTexture(16));
    // A texture is still stored from the call before, so this shows that a null range clears it
    // and zeroes the range, rather than just skipping the update.
    SetRadiosity(0.5f, FakeTexture(16), nullptr);
    EXPECT_EQ(e.lpRadiosityTex, nullptr);
    EXPECT_EQ(e.RadiosityRange.w, 0.0f);

    // As with the gradient, a strength of 0 turns the mode off; otherwise the mode number itself
    // is kept, not just a flag.
    SetHDR(2, 0.0f);
    EXPECT_EQ(e.HDR, 0);
    SetHDR(2, 1.5f);
    EXPECT_EQ(e.HDR, 2);
    // Volume fog needs a strength as well, whatever the enable argument says.
    SetVF(1, 0.0f, nullptr);
    EXPECT_EQ(e.bVF, 0);
    SetVF(1, 0.5f, FakeTexture(8));
    EXPECT_EQ(e.bVF, 1);

    // Depth and glow outputs never exist here: nothing is stored.
    SetGlow(1, 1.0f);
    SetDOF(1, 1.0f, 2.0f, 3.0f, 0, 0, 1, 1);
    EXPECT_EQ(e.bGlow, 0);
    EXPECT_EQ(e.bDOF, 0);

    SetLightingModeStrength(1, 1, 0.5f, 0.25f);
    EXPECT_EQ(e.bLightingModeColor, 1);
    EXPECT_EQ(e.fAmbientModeStrength, 0.25f);
    SetToon(1, 0.5f);
    EXPECT_EQ(e.fToonStrength, 0.5f);
}

TEST_F(EffectSettingsTest, ShaderEffectsNeedBothShaderLevels) {
    // Only the pixel level drops and the vertex level stays at 2, so one missing level must be
    // enough to refuse the effects.
    g_PixelShaderVer = 0;
    SetGaussBlur(1, 1.0f, nullptr);
    SetGradient(1, 1.0f, nullptr, nullptr, nullptr);
    SetDisplacement(1, 4.0f);
    SetVF(1, 1.0f, nullptr);
    const EFFECT3D& e = g_Effect3D;
    EXPECT_EQ(e.bGaussBlur, 0);
    EXPECT_EQ(e.bGradient, 0);
    EXPECT_EQ(e.bDisplacement, 0);
    EXPECT_EQ(e.bVF, 0);
    // An accepted call with null ranges would have left -1 here, so the 0 shows that the setter
    // returned before writing anything.
    EXPECT_EQ(e.GradDepthRange.x, 0.0f);  // not even the ranges
}

// The strength is stored as the caller gives it; the frame's end keeps a strength below 1 from
// dividing by zero (EngineFrameTest, MotionBlurFactorGuardsAZeroStrength).
TEST_F(EffectSettingsTest, MotionBlurStrengthIsStoredAsGiven) {
    for (int strength : {0, -3, 4}) {
        SetMotionBlur(1, strength);
        EXPECT_EQ(g_Effect3D.bMotionBlur, 1);
        EXPECT_EQ(g_Effect3D.iMBStrength, strength);
    }
    // Switching off still records the new strength: the flag and the value are independent.
    SetMotionBlur(0, 5);
    EXPECT_EQ(g_Effect3D.bMotionBlur, 0);
    EXPECT_EQ(g_Effect3D.iMBStrength, 5);
}

// A frame on the engine's scene targets with the sample shader pack loaded.
class FullScreenEffectTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        g_lpD3DDevice = device;
        // These globals are shared with other tests in the process, so they are copied before
        // being overwritten and TearDown writes the copies back.
        savedCaps = g_DeviceCaps;
        savedD3DCaps = g_d3dCaps;
        savedParameters = g_d3dpp;
        savedWindow = g_WindowRect;
        savedScreen = g_ScreenRes;
        g_RenderStateCache = RenderStateCache{};
        g_Effect3D = EFFECT3D{};
        g_d3dpp = D3DPRESENT_PARAMETERS{};
        // Sizes, caps and shader levels all have to be in place before OnResetEngine below, which
        // builds the targets.
        g_d3dpp.BackBufferWidth = kWidth;
        g_d3dpp.BackBufferHeight = kHeight;
        g_d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
        g_d3dpp.Windowed = 1;
        g_WindowRect = RECT{0, 0, kWidth, kHeight};
        g_ScreenRes = SIZE{kWidth, kHeight};
        // With every bit set, the mask holds back none of the optional targets that the assertions
        // below require.
        g_DeviceCaps.dwSpecialEffectSurface = 0xFFFFFFFF;
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
        g_d3dCaps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        g_d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        // The bundle directory has to be set before UpdateShader, which loads the sample pack from
        // there.
        SetBundleDirectory(CLIENT_SAMPLE_BUNDLE);
        SetCurrentDirectoryW(nullptr);
        ASSERT_EQ(UpdateShader(3), 1) << "sample shader pack not loaded";
        OnResetEngine();
        ASSERT_NE(g_Effect3D.lpEffectSurf[1], nullptr);
        ASSERT_NE(g_Effect3D.lpGaussSurf[1], nullptr);
        ASSERT_NE(g_Effect3D.lpDisplacementSurf, nullptr);
        // The scene stays open for the whole test, so effects can draw at once; TearDown closes
        // it.
        ASSERT_TRUE(BeginDraw(true));
    }

    void TearDown() override {
        // SetUp may have stopped without a device, so the call is guarded.
        if (device)
            device->EndScene();
        // The targets, sprite and shaders are released while g_Effect3D and g_lpD3DDevice still
        // hold their values. Resetting the record first would lose the surface pointers before
        // they could be released.
        OnLostEngine();
        ReleaseSprite();
        ReleaseShader();
        SetBundleDirectory(nullptr);
        g_Effect3D = EFFECT3D{};
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
        g_RenderStateCache = RenderStateCache{};
        g_DeviceCaps = savedCaps;
        g_d3dCaps = savedD3DCaps;
        g_d3dpp = savedParameters;
        g_WindowRect = savedWindow;
        g_ScreenRes = savedScreen;
        g_iRenderMode = RENDERMODE_NONE;
        // Cleared before the base class destroys the device, so that no engine code is left with a
        // dangling pointer.
        g_lpD3DDevice = nullptr;
        DeviceTest::TearDown();
    }

    DeviceCaps savedCaps;
    D3DCAPS9 savedD3DCaps = {};
    D3DPRESENT_PARAMETERS savedParameters = {};
    RECT savedWindow = {};
    SIZE savedScreen = {};

    // Fills the current scene target: the left part up to `split` with one colour, the rest with
    // another (colours as D3DCOLOR ARGB).
    void Scene(D3DCOLOR left, D3DCOLOR right, LONG split = kWidth / 2) {
        // The right edge of a D3DRECT is exclusive, so the halves meet without overlap: with the
        // default split of 32, the left covers columns 0..31 and the right 32..63. Clear acts on
        // whatever target is bound, so the caller must have bound the scene target.
        const D3DRECT l = {0, 0, split, kHeight};
        const D3DRECT r = {split, 0, kWidth, kHeight};
        device->Clear(1, &l, D3DCLEAR_TARGET, left, 1.0f, 0);
        device->Clear(1, &r, D3DCLEAR_TARGET, right, 1.0f, 0);
    }

    // Copies a surface of kWidth x kHeight four-byte pixels into a tightly packed array. A null
    // surface or a failed lock gives an empty vector, which callers have to check for.
    std::vector<Pixel> Read(IDirect3DSurface9* surface) {
        std::vector<Pixel> pixels(static_cast<size_t>(kWidth) * kHeight);
        D3DLOCKED_RECT locked = {};
        if (!surface || surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return {};
        // Rows are copied one by one because the surface's pitch may be larger than the 64 * 4 =
        // 256 bytes of visible pixels.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * kWidth],
                        static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, static_cast<size_t>(kWidth) * 4);
        surface->UnlockRect();
        return pixels;
    }
    // Follows the index instead of a fixed target, since a pass may have moved the scene to the
    // other one.
    std::vector<Pixel> ReadScene() { return Read(g_Effect3D.lpEffectSurf[g_Effect3D.iCurEffectSurfID]); }

    // An empty read yields a zero pixel instead of an out-of-range access. The coordinates
    // themselves are not checked and must lie inside the surface.
    static Pixel At(const std::vector<Pixel>& pixels, int x, int y) {
        return pixels.empty() ? Pixel{} : pixels[static_cast<size_t>(y) * kWidth + x];
    }
};

TEST_F(FullScreenEffectTest, SceneTargetIsReadBack) {
    Scene(0xFFFF0000, 0xFF00FF00);
    const std::vector<Pixel> pixels = ReadScene();
    EXPECT_EQ(d3d9test::Describe(At(pixels, 4, 4)), d3d9test::Describe(d3d9test::kRed));
    EXPECT_EQ(d3d9test::Describe(At(pixels, 60, 20)), d3d9test::Describe(d3d9test::kGreen));
}

// The displacement target's red channel (1.0: half a unit past rest) shifts every lookup into
// the scene by scale / 2 pixels to the left: the red half grows to the right.
TEST_F(FullScreenEffectTest, DisplacementShiftsTheSceneOnlyWhenSomethingWasDrawn) {
    SetDisplacement(1, 16.0f);
    Scene(0xFFFF0000, 0xFF00FF00);
    // Clear only reaches the bound target, so the displacement surface is bound for the fill and
    // the scene target is bound again afterwards.
    ASSERT_EQ(device->SetRenderTarget(0, g_Effect3D.lpDisplacementSurf), D3D_OK);
    // Red is full, while green and blue stay at the middle value that means rest, so the shift is
    // purely horizontal.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF8080, 1.0f, 0);
    device->SetRenderTarget(0, g_Effect3D.lpEffectSurf[g_Effect3D.iCurEffectSurfID]);

    // Nothing drawn into the displacement target this frame: no pass.
    ExecuteEffect(EFFECT_DISPLACEMENT);
    // An unchanged index shows that no pass ran, because a pass would have moved the scene to
    // target 1.
    EXPECT_EQ(g_Effect3D.iCurEffectSurfID, 0);

    // Set by hand, in place of a draw into the displacement target.
    g_Effect3D.bApplyDisplacement = 1;
    ExecuteEffect(EFFECT_DISPLACEMENT);
    EXPECT_EQ(g_Effect3D.iCurEffectSurfID, 1);
    const std::vector<Pixel> pixels = ReadScene();
    ASSERT_FALSE(pixels.empty());
    // A scale of 16 shifts by 8 pixels, which moves the colour edge from 32 to 40. Column 36 was
    // green before and must now be red, while 44 lies past the new edge and stays green.
    EXPECT_TRUE(d3d9test::Near(At(pixels, 10, 16), d3d9test::kRed, 8)) << d3d9test::Describe(At(pixels, 10, 16));
    EXPECT_TRUE(d3d9test::Near(At(pixels, 36, 16), d3d9test::kRed, 8)) << d3d9test::Describe(At(pixels, 36, 16));
    EXPECT_TRUE(d3d9test::Near(At(pixels, 44, 16), d3d9test::kGreen, 8)) << d3d9test::Describe(At(pixels, 44, 16));

    // Clearing resets the flag, so a later frame that draws no displacement skips the pass again.
    ClearEffect(EFFECT_DISPLACEMENT);
    EXPECT_EQ(g_Effect3D.bApplyDisplacement, 0);
}

// The bloom of a uniform mid grey: the blurred scene (weights sum to 1) is screened over the
// scene: 0.5 + 0.5 x (1 - 0.5) = 0.75. The fixed-function form reaches the same from a grey
// factor of 0.5 doubled.
TEST_F(FullScreenEffectTest, HdrScreensTheBlurredSceneOverItself) {
    // Level 2 takes the shader path and level 0 the fixed-function one; both have to reach the
    // same colour.
    for (int levels : {2, 0}) {
        g_VertexShaderVer = levels;
        g_PixelShaderVer = levels;
        // The second round must start from the same state as the first, so the index and the bound
        // target are set again.
        g_Effect3D.iCurEffectSurfID = 0;
        device->SetRenderTarget(0, g_Effect3D.lpEffectSurf[0]);
        Scene(0xFF808080, 0xFF808080);
        SetHDR(1, 1.0f);
        ExecuteEffect(EFFECT_HDR);
        EXPECT_EQ(g_Effect3D.iCurEffectSurfID, 0) << levels;
        const std::vector<Pixel> pixels = ReadScene();
        ASSERT_FALSE(pixels.empty());
        // Points close to two corners are probed as well as the centre, because a blur that picked
        // up anything from outside the image would show there first.
        for (const auto& at : {std::make_pair(2, 2), std::make_pair(32, 16), std::make_pair(60, 28)}) {
            const Pixel p = At(pixels, at.first, at.second);
            // 0x80 is 128 / 255 = 0.502, and 0.502 + 0.502 * 0.498 = 0.752, or 192 as a byte.
            // Alpha is compared with itself and so left out of the check.
            EXPECT_TRUE(d3d9test::Near(p, Pixel{192, 192, 192, p[3]}, 6))
                << "levels " << levels << " at " << at.first << "," << at.second << ": " << d3d9test::Describe(p);
        }
    }
}

TEST_F(FullScreenEffectTest, GaussBlurSoftensEdgesOnly) {
    SetGaussBlur(1, 1.0f, nullptr);
    Scene(0xFF000000, 0xFFFFFFFF);
    ExecuteEffect(EFFECT_GAUSSBLUR);
    const std::vector<Pixel> pixels = ReadScene();
    ASSERT_FALSE(pixels.empty());
    // Columns 31 and 32 lie on either side of the split and would read 0 and 255 without the blur.
    // Columns 2 and 61 are too far from the edge to change.
    const Pixel edgeLeft = At(pixels, 31, 16), edgeRight = At(pixels, 32, 16);
    EXPECT_GT(edgeLeft[0], 20) << d3d9test::Describe(edgeLeft);
    EXPECT_LT(edgeRight[0], 235) << d3d9test::Describe(edgeRight);
    EXPECT_TRUE(d3d9test::Near(At(pixels, 2, 16), Pixel{0, 0, 0, At(pixels, 2, 16)[3]}, 6));
    EXPECT_TRUE(d3d9test::Near(At(pixels, 61, 16), Pixel{255, 255, 255, At(pixels, 61, 16)[3]}, 6));
}

// Through a mask the blurred image shows only where the mask is opaque: an empty mask leaves the
// edge sharp, an opaque one softens it.
TEST_F(FullScreenEffectTest, GaussBlurThroughAMask) {
    for (float alpha : {0.0f, 1.0f}) {
        Texture* mask = CreateTexture(4, 4, 1.0f, 1.0f, 1.0f, alpha, 0);
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(GetDeviceTexture(mask), nullptr);
        SetGaussBlur(1, 1.0f, mask);
        // The previous round may have left another surface bound, so the scene is painted
        // explicitly into the target that the index names.
        device->SetRenderTarget(0, g_Effect3D.lpEffectSurf[g_Effect3D.iCurEffectSurfID]);
        Scene(0xFF000000, 0xFFFFFFFF);
        ExecuteEffect(EFFECT_GAUSSBLUR);
        const std::vector<Pixel> pixels = ReadScene();
        ASSERT_FALSE(pixels.empty());
        // Column 31 is the last black one: any blur showing through lifts it above 0, so the empty
        // mask can be checked for exact equality.
        const int edge = At(pixels, 31, 16)[0];
        if (alpha == 0.0f)
            EXPECT_EQ(edge, 0);
        else
            EXPECT_GT(edge, 20);
        // The blur is switched off before the mask is released, so that no later pass uses a freed
        // texture.
        SetGaussBlur(0, 1.0f, nullptr);
        ReleaseTexture(mask);
    }
}

// The colour gradient looks every channel up in its texture (here solid blue) and mixes the
// result over the scene.
TEST_F(FullScreenEffectTest, ColourGradientLooksChannelsUpInItsTexture) {
    Texture* ramp = CreateTexture(4, 4, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    ASSERT_NE(ramp, nullptr);
    const _POINT4 depth(0.0f, 10.0f, 1.0f, 1.0f);
    // At full strength nothing of the scene remains: the blue texture answers 0 for red, 0 for
    // green and 1 for blue, so pure red turns into pure blue.
    SetGradientRGB(1, 1.0f, ramp, &depth, nullptr);
    Scene(0xFFFF0000, 0xFFFF0000);
    ExecuteEffect(EFFECT_GRADIENT);
    const Pixel p = At(ReadScene(), 16, 16);
    EXPECT_TRUE(d3d9test::Near(p, Pixel{0, 0, 255, p[3]}, 4)) << d3d9test::Describe(p);
    // Switched off before the texture goes, so no later pass samples it.
    g_Effect3D.bGradientRGB = 0;
    ReleaseTexture(ramp);
}

// The grey gradient maps the scene's luminance (0.3 for pure red) over it; the depth range of -1,
// -1 takes the current camera's planes into the depth constant.
TEST_F(FullScreenEffectTest, GreyGradientUsesLuminanceAndCameraPlanes) {
    TCamera* camera = TCamera::CreateNew();
    ASSERT_NE(camera, nullptr);
    // The last two arguments are the planes, 1 and 101. They give round numbers in the constant
    // checked below.
    camera->BuildCamera(_POINT3(0, 0, 10), _POINT3(0, 0, 0), 60.0f, 45.0f, 1.0f, 101.0f);
    SetViewport(camera);
    const _POINT4 depth(-1.0f, -1.0f, 1.0f, 1.0f);
    SetGradient(1, 1.0f, nullptr, &depth, nullptr);
    Scene(0xFFFF0000, 0xFFFF0000);
    ExecuteEffect(EFFECT_GRADIENT);
    EXPECT_EQ(g_Effect3D.iCurEffectSurfID, 1);
    float constant[4] = {};
    device->GetPixelShaderConstantF(27, constant, 1);
    EXPECT_FLOAT_EQ(constant[0], 0.0f);
    EXPECT_FLOAT_EQ(constant[1], 1.0f);
    // 1 / (101 - 1) = 0.01 is the scale and -1 / (101 - 1) = -0.01 the bias, which map a depth of
    // 1 to 0 and of 101 to 1.
    EXPECT_FLOAT_EQ(constant[2], 0.01f);
    EXPECT_FLOAT_EQ(constant[3], -0.01f);
    const Pixel p = At(ReadScene(), 16, 16);
    // 0.3 * 255 = 76.5, hence 77 in each colour channel.
    EXPECT_TRUE(d3d9test::Near(p, Pixel{77, 77, 77, p[3]}, 4)) << d3d9test::Describe(p);
    // The camera stops being the current one before its reference is released.
    SetViewport(nullptr);
    camera->Release();
}

TEST_F(FullScreenEffectTest, FogSettingsReachTheDevice) {
    SetFog(1, 0xFF336699, 10.0f, 200.0f, D3DFOG_LINEAR);
    DWORD value = 0;
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, 1u);
    device->GetRenderState(D3DRS_FOGCOLOR, &value);
    EXPECT_EQ(value, 0xFF336699u);
    device->GetRenderState(D3DRS_FOGEND, &value);
    float end = 0.0f;
    // D3D9 passes float render states as the raw bits in a DWORD, so the bits are copied back
    // rather than the number converted.
    std::memcpy(&end, &value, sizeof end);
    EXPECT_EQ(end, 200.0f);
    EXPECT_EQ(g_Effect3D.FogRange.x, 10.0f);

    // Start and end are equal on purpose: the span is 0, and the constant derived from it must
    // come out as 0 instead of a division by zero.
    SetFogConstants(0xFF102030, 5.0f, 5.0f, 0.1f, 0.2f, 0.75f);
    EXPECT_FLOAT_EQ(g_Effect3D.AtmosphereColor.r, 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(g_Effect3D.AtmosphereColor.b, 0x30 / 255.0f);
    float c[8] = {};
    // Two registers are read at once, so c[0] to c[3] are register 182 and c[4] to c[7] are 183;
    // c[5] is the green channel, 0x20.
    device->GetVertexShaderConstantF(182, c, 2);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);
    EXPECT_FLOAT_EQ(c[5], 0x20 / 255.0f);

    // The effects turn fog off; in 3D mode they give it back.
    g_iRenderMode = RENDERMODE_3D;
    // Without any effect bit no pass is drawn, which leaves just the fog handling to observe. The
    // 3D case has to come first, because the other one leaves fog off.
    ExecuteEffect(0);
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, 1u);
    g_iRenderMode = RENDERMODE_NONE;
    ExecuteEffect(0);
    device->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, 0u);
}

// A zero motion-blur strength that reached the record anyway ends the frame without dividing by it.
TEST_F(FullScreenEffectTest, FrameEndsWithZeroMotionBlurStrength) {
    // Written straight into the record, past the setter, so that EndDraw itself has to cope with
    // the zero.
    g_Effect3D.bMotionBlur = 1;
    g_Effect3D.iMBStrength = 0;
    EndDraw(false);
    DWORD factor = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFFFFFFFFu);
    // EndDraw closed the scene, so it is opened again for the EndScene in TearDown.
    device->BeginScene();
}

}  // namespace
