// Engine start-up, its report and return codes, the capability record and its setters, and a
// clean shutdown.
#include "engine/EngineCoreTestSupport.h"

#include "d3d9/D3D9Device.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"

#include <cwchar>

namespace {

using namespace D3D_Engine;
using enginetest::EngineCoreTest;

// Runs one full start and then checks the globals it fills in. The test adapter's fixed values,
// such as 100M of video memory, decide the expected report lines, so a change to that adapter
// means changing the list as well.
TEST_F(EngineCoreTest, GameStartReportsDevicesAndStartsTheLoadingThread) {
    // The particle counter is only compared with its value before the start, so calls made by
    // earlier tests in the same process do not matter.
    const int particleStarts = fakeparticles::initCalls.load();
    ASSERT_EQ(Start(INIT3DFLAG_MULTIPLATFORM | INIT3DFLAG_ASYNCLOADMESH | INIT3DFLAG_AUTOVSPS), 0u) << report;

    for (const char* line :
         {"CPU Type:Intel(0.00GHz)", "CPU Number:0", "SIMD:Unsupport", "OS:Unknow System", "OpenGL ES Compatible Mode!",
          "VS:Hardware(2)", "PS:Hardware", "DisplayMode:X8R8G8B8", "BackBufferMode:A8R8G8B8", "Z-Buffer:D24S8",
          "VideoMemory:100M", "No Event Query Support", "No Occlusion Query Support"})
        EXPECT_TRUE(Printed(line)) << line << " missing from:\n" << report;
    // No pack in the test's directory: the start goes on without shaders.
    EXPECT_TRUE(Printed("Shader Init Error")) << report;
    // Searched as plain text up to the colon, so the test does not depend on which version number
    // follows.
    EXPECT_NE(report.find("ShaderFileVersion:"), std::string::npos);
    EXPECT_FALSE(Printed("Shader Output Mode!"));

    EXPECT_NE(g_lpD3D, nullptr);
    ASSERT_NE(g_lpD3DDevice, nullptr);
    EXPECT_NE(g_hLoadThread.load(), nullptr);
    EXPECT_EQ(g_bStopLoadThread.load(), 0);
    // INIT3DFLAG_OPENGLES was not among the flags passed above. The start adds it to the stored
    // flags itself, and the later checks of the capability record rely on that mode.
    EXPECT_EQ(g_dwInit3DFlags, 162u | INIT3DFLAG_OPENGLES);
    // The thread that calls the start is recorded as the render thread.
    EXPECT_EQ(g_dwRenderThreadId.load(), GetCurrentThreadId());
    EXPECT_EQ(fakeparticles::initCalls.load(), particleStarts + 1);
    EXPECT_EQ(g_ScreenRes.cx, kWidth);
    EXPECT_EQ(g_WindowRect.right, kWidth);
    EXPECT_EQ(g_WindowRect.bottom, kHeight);
    EXPECT_EQ(g_d3dpp.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(g_dwVertexSoftProcess, static_cast<DWORD>(D3DUSAGE_SOFTWAREPROCESSING));

    // The capability record as the OpenGL ES start leaves it.
    EXPECT_EQ(g_DeviceCaps.dwPlatformFlags, static_cast<DWORD>(PF_PVRFILE));
    // 0xFF8 has bits 3 to 11 set and the lowest three clear. The environment mask below also has
    // its lowest three bits clear, but keeps everything above them.
    EXPECT_EQ(g_DeviceCaps.dwTerrainCaps, 0xFF8u);
    EXPECT_EQ(g_DeviceCaps.dwEnvironmentEffect, 0xFFFFFFF8u);
    // Depth and glow are the only special effect surfaces switched off. Bit 16 stays set, which is
    // why two scene targets are expected further down.
    EXPECT_EQ(g_DeviceCaps.dwSpecialEffectSurface, ~static_cast<DWORD>(SES_DEPTH | SES_GLOW));
    EXPECT_EQ(g_DeviceCaps.dwShaderVersion, 2u);
    EXPECT_TRUE(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20);
    EXPECT_FALSE(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_EDITORMODE);
    EXPECT_TRUE(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_R8G8B8TEX);

    // The frame's device objects exist; bit 16 of the mask gives the second scene target.
    EXPECT_NE(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_NE(g_Effect3D.lpEffectSurf[1], nullptr);
    EXPECT_NE(g_Effect3D.lpRenderSurf, nullptr);
    EXPECT_NE(g_Effect3D.lpEffectSurfVB, nullptr);
    EXPECT_NE(g_lp2DVertexBuffer, nullptr);
    EXPECT_EQ(g_Effect3D.EnvironmentParam[1].a, 1.0f);
    EXPECT_EQ(g_Effect3D.GradRange.y, 1.0f);

    IDirect3DDevice9* device = g_lpD3DDevice;
    // The release must null the globals as well as free the objects, because the checks read the
    // globals. The stop flag stays at 1 afterwards, so the next start has to set it back to 0 for
    // its loading thread.
    ReleaseEngine();
    EXPECT_EQ(g_hLoadThread.load(), nullptr);
    EXPECT_EQ(g_bStopLoadThread.load(), 1);
    EXPECT_EQ(g_lpD3DDevice, nullptr);
    EXPECT_EQ(g_lpD3D, nullptr);
    EXPECT_EQ(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_EQ(g_lp2DVertexBuffer, nullptr);
    EXPECT_FALSE(fakeparticles::alive.load());
    (void)device;
}

// A start on a running engine reports success and creates nothing. The device pointer, the thread
// handle and the particle counter are saved after the first start and must be unchanged after the
// second.
TEST_F(EngineCoreTest, StartingTwiceOrReleasingTwiceIsHarmless) {
    ReleaseEngine();  // nothing started yet
    EXPECT_EQ(g_lpD3D, nullptr);

    ASSERT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u);
    IDirect3DDevice9* device = g_lpD3DDevice;
    HANDLE thread = g_hLoadThread.load();
    const int particleStarts = fakeparticles::initCalls.load();
    EXPECT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u);
    EXPECT_EQ(g_lpD3DDevice, device);
    EXPECT_EQ(g_hLoadThread.load(), thread);
    EXPECT_EQ(fakeparticles::initCalls.load(), particleStarts);

    // The second call finds everything already null and must leave it so.
    ReleaseEngine();
    ReleaseEngine();
    EXPECT_EQ(g_lpD3DDevice, nullptr);

    // And the engine starts again after a release.
    ASSERT_EQ(Start(INIT3DFLAG_ASYNCLOADMESH), 0u);
    EXPECT_NE(g_lpD3DDevice, nullptr);
    EXPECT_NE(g_hLoadThread.load(), nullptr);
}

// With this flag the start returns 0 before any Direct3D object or report text exists, so a return
// of 0 alone does not mean that there is a device.
TEST_F(EngineCoreTest, NoDeviceFlagOnlyRecordsTheWorkingDirectory) {
    ASSERT_TRUE(SetCurrentDirectoryW(L"/tmp/engine-work"));
    EXPECT_EQ(Start(INIT3DFLAG_NODEVICE), 0u);
    EXPECT_EQ(report, "");
    EXPECT_EQ(g_lpD3D, nullptr);
    EXPECT_EQ(g_lpD3DDevice, nullptr);
    EXPECT_STREQ(g_szEngineWorkDir, L"/tmp/engine-work\\");
    // The process directory itself keeps its old form, without the backslash.
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_STREQ(current, L"/tmp/engine-work");
    SetCurrentDirectoryW(nullptr);
}

// Code 3 stands for a shader level that is too low and code 4 for a missing display mode. Either
// way both globals must be null again, since the next start in this test begins from them.
TEST_F(EngineCoreTest, FailedStartsReturnTheirCodeAndReleaseTheDirect3DObject) {
    // The fixed-function pipeline cannot satisfy a start that demands shaders.
    EXPECT_EQ(Start(INIT3DFLAG_PIPELINE | INIT3DFLAG_SHADER), 3u);
    EXPECT_TRUE(Printed("Shader Version Error!")) << report;
    EXPECT_EQ(g_lpD3D, nullptr);
    EXPECT_EQ(g_lpD3DDevice, nullptr);

    // No full-screen mode of the size exists on this adapter.
    EXPECT_EQ(Start(INIT3DFLAG_AUTOVSPS, TRUE), 4u);
    EXPECT_EQ(g_lpD3D, nullptr);
    EXPECT_EQ(g_lpD3DDevice, nullptr);
    ReleaseEngine();

    // The pipeline flag alone starts with both levels 0.
    EXPECT_EQ(Start(INIT3DFLAG_PIPELINE | INIT3DFLAG_SHADERDEBUG | INIT3DFLAG_EDITORMODE), 0u);
    EXPECT_TRUE(Printed("VS:Vertex Pipeline")) << report;
    EXPECT_TRUE(Printed("PS:Pixel Pipeline"));
    EXPECT_TRUE(Printed("Shader Output Mode!"));
    EXPECT_FALSE(Printed("Shader Init Error"));
    EXPECT_EQ(g_VertexShaderVer, 0);
    EXPECT_EQ(g_PixelShaderVer, 0);
    EXPECT_EQ(g_DeviceCaps.dwShaderVersion, 0u);
    EXPECT_TRUE(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_EDITORMODE);
    EXPECT_FALSE(g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20);
    // INIT3DFLAG_ASYNCLOADMESH was not passed, so no loading thread is running.
    EXPECT_EQ(g_hLoadThread.load(), nullptr);
}

// The level is clamped to the range from 1 to the device limit. With a limit of 16, levels 0 and 1
// give 1, level 2 gives 2 and level 1000 gives 16.
TEST_F(EngineCoreTest, AnisotropyFollowsTheDeviceLimit) {
    ASSERT_EQ(Start(), 0u);
    // A device that reports 0 or 1 has no anisotropic filtering, so its limit counts as 1 and all
    // four cases then expect 1.
    const DWORD limit = g_d3dCaps.MaxAnisotropy > 1 ? g_d3dCaps.MaxAnisotropy : 1;
    struct Case {
        DWORD level;
        DWORD expected;
    } cases[] = {{0, 1}, {1, 1}, {2, limit < 2 ? limit : 2}, {1000, limit}};
    for (const Case& c : cases) {
        g_DeviceCaps.SetAnisotropic(c.level);
        EXPECT_EQ(g_DeviceCaps.dwAnisotropic, c.expected) << c.level;
        // The default filters follow the clamped level: anisotropic above 1, linear for a
        // requested level of 0 or 1.
        if (c.expected > 1) {
            EXPECT_EQ(g_DeviceCaps.dwDefaultFilter[0], static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
            EXPECT_EQ(g_DeviceCaps.dwDefaultFilter[1], static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
        } else if (c.level < 2) {
            EXPECT_EQ(g_DeviceCaps.dwDefaultFilter[0], static_cast<DWORD>(D3DTEXF_LINEAR));
            EXPECT_EQ(g_DeviceCaps.dwDefaultFilter[1], static_cast<DWORD>(D3DTEXF_LINEAR));
        }
    }
}

// These setters take a mask and a value. A value of 1 sets the bits of the mask, any other value
// clears them, and bits outside the mask keep their state.
TEST_F(EngineCoreTest, MaskSettersSetOnlyForExactlyOne) {
    ASSERT_EQ(Start(), 0u);
    g_DeviceCaps.dwMaterialEffect = 0;
    g_DeviceCaps.SetMaterialEffect(ME_SPECULAR_MAP | ME_AO_MAP, 1);
    EXPECT_EQ(g_DeviceCaps.dwMaterialEffect, static_cast<DWORD>(ME_SPECULAR_MAP | ME_AO_MAP));
    g_DeviceCaps.SetMaterialEffect(ME_AO_MAP, 2);  // not exactly 1: cleared
    EXPECT_EQ(g_DeviceCaps.dwMaterialEffect, static_cast<DWORD>(ME_SPECULAR_MAP));
    g_DeviceCaps.SetFunctionFlags(FF_SMART_SHADOWVOLUME, 0);
    // Only bit 0 is cleared. The other 31 bits are still set from the start.
    EXPECT_EQ(g_DeviceCaps.dwFunctionFlags, 0xFFFFFFFEu);
    g_DeviceCaps.SetParticalEffect(PE_NORMALMAP, 0);
    EXPECT_EQ(g_DeviceCaps.dwParticalEffect & PE_NORMALMAP, 0u);
    g_DeviceCaps.SetEnvironmentEffect(EE_WATER, 1);
    EXPECT_TRUE(g_DeviceCaps.dwEnvironmentEffect & EE_WATER);
}

TEST_F(EngineCoreTest, SpecialEffectSurfaceRebuildsTargetsOnlyWhenChanged) {
    // The mask leaves out bit 16, so the engine starts with the first scene target alone.
    ASSERT_EQ(Start(INIT3DFLAG_AUTOVSPS, FALSE, 0xFFFFFFFF & ~16u), 0u);
    EXPECT_NE(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_EQ(g_Effect3D.lpEffectSurf[1], nullptr);

    IDirect3DSurface9* first = g_Effect3D.lpEffectSurf[0];
    // The unchanged pointer is the evidence that the call returned without rebuilding the targets.
    g_DeviceCaps.SetSpecialEffectSurface(16, 0);  // already off: nothing rebuilt
    EXPECT_EQ(g_Effect3D.lpEffectSurf[0], first);

    // Here the bit really changes, so the missing target is created. The first one may be a new
    // object by now, which is why it is only checked for null.
    g_DeviceCaps.SetSpecialEffectSurface(16, 1);
    EXPECT_TRUE(g_DeviceCaps.dwSpecialEffectSurface & 16);
    EXPECT_NE(g_Effect3D.lpEffectSurf[0], nullptr);
    EXPECT_NE(g_Effect3D.lpEffectSurf[1], nullptr);
}

}  // namespace
