/*
 * Brings the Direct3D 9 engine up and down and holds the setters that change its capability record
 * afterwards. Init3D runs in stages: capability report, shader levels, capability record,
 * presentation parameters, device, shaders, the objects that need a device, and last the optional
 * loading thread. An early failure goes through FailStartUp, so that a later attempt starts from
 * nothing. ReleaseEngine stops the thread first and lets the device and Direct3D object go last.
 * The stages share the engine's globals, and a non-null device, Direct3D object or thread handle
 * is what marks the engine as running.
 */
#include "engine/EngineStartup.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/SceneServices.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/Render2D.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace D3D_Engine {

namespace {

// Zero until SaveGammaRamp fills it from the device; RestoreGammaRamp writes it back before the
// device is released.
D3DGAMMARAMP g_SavedGammaRamp = {};
constexpr DWORD kGammaCalibrate = 1;  // D3DSGR_CALIBRATE

void Print(const char* text) {
    OutputInfo(text, true);
}

// The format must consume exactly one int. Output longer than 127 characters is cut off by
// snprintf, which still terminates the line.
void Printf(const char* format, int value) {
    char line[128];
    std::snprintf(line, sizeof(line), format, value);
    OutputInfo(line, true);
}

// Releases the Direct3D object of a start-up that stops early.
DWORD FailStartUp(DWORD code) {
    // Clearing the pointer matters as much as releasing it: Init3D takes a non-null g_lpD3D for a
    // running engine and would answer a retry with INIT3D_OK without doing anything.
    if (g_lpD3D) {
        g_lpD3D->Release();
        g_lpD3D = nullptr;
    }
    return code;
}

// Stores the current directory with a trailing separator, so that file names can be appended
// directly. "C:\Game" becomes "C:\Game\", while "C:\" already ends in one and stays as it is. If
// the directory can't be read, the stored text is a lone backslash.
void RecordWorkingDirectory() {
    wchar_t directory[MAX_PATH] = {};
    if (!GetCurrentDirectoryW(MAX_PATH, directory))
        directory[0] = L'\0';
    const size_t length = std::wcslen(directory);
    std::wcsncpy(g_szEngineWorkDir, directory, MAX_PATH);
    g_szEngineWorkDir[MAX_PATH] = L'\0';
    if (length == 0 || (directory[length - 1] != L'\\' && directory[length - 1] != L'/')) {
        // Room for the backslash is always there: the buffer has MAX_PATH + 1 characters.
        g_szEngineWorkDir[length] = L'\\';
        g_szEngineWorkDir[length + 1] = L'\0';
    }
    SetCurrentDirectoryW(directory);
}

// The names follow the D3DFORMAT numbering from 20 (R8G8B8) to 26 (A4R4G4B4), so X8R8G8B8, which
// is 22, picks names[2]. Formats outside that range would index past the table and are not
// reported.
void ReportDisplayMode(D3DFORMAT format) {
    static const char* const names[] = {"DisplayMode:R8G8B8",  "DisplayMode:A8R8G8B8", "DisplayMode:X8R8G8B8",
                                        "DisplayMode:R5G6B5",  "DisplayMode:X1R5G5B5", "DisplayMode:A1R5G5B5",
                                        "DisplayMode:A4R4G4B4"};
    if (format >= 20 && format <= 26)
        Print(names[format - 20]);
}

// Accepts only an exact match of width and height among the X8R8G8B8 modes of adapter 0. The
// refresh rate plays no part, and an adapter with no such modes gives false.
bool HasFullScreenMode(int width, int height) {
    const UINT count = g_lpD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode = {};
        if (g_lpD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode) == D3D_OK &&
            mode.Width == static_cast<UINT>(width) && mode.Height == static_cast<UINT>(height))
            return true;
    }
    return false;
}

// Only the value 1 sets the bits; any other value clears them. Bits outside the given set keep
// their state.
void SetMask(DWORD& mask, DWORD bits, BOOL on) {
    if (on == 1)
        mask |= bits;
    else
        mask &= ~bits;
}

}  // namespace

// ---- Start-up ----

DWORD Init3D(HWND window, int width, int height, BOOL fullScreen, DWORD flags, const RECT* rect,
             DWORD effectSurfaceMask) {
    // A running engine is left as it is: starting it again would leak the device and abandon
    // the loading thread.
    if (g_lpD3DDevice || g_lpD3D || g_hLoadThread.load())
        return INIT3D_OK;

    g_dwRenderThreadId = GetCurrentThreadId();
    // The OpenGL ES flag is added whatever the caller passed. The local copy is refreshed as well,
    // because the tests below read it and not the global.
    g_dwInit3DFlags = flags | INIT3DFLAG_OPENGLES;
    flags = g_dwInit3DFlags;
    g_d3dpp = D3DPRESENT_PARAMETERS{};
    g_Effect3D = EFFECT3D{};
    ReleaseShader();

    RecordWorkingDirectory();
    // Without a device only the working directory, thread id and cleared records are set up. No
    // handle is stored, so a later call with other flags still runs the full start-up.
    if (flags & INIT3DFLAG_NODEVICE)
        return INIT3D_OK;

    Print("CPU Type:Intel(0.00GHz)");
    Printf("CPU Number:%d", 0);
    Print("SIMD:Unsupport");
    Print("OS:Unknow System");

    g_ScreenRes.cx = width;
    g_ScreenRes.cy = height;
    if (rect)
        g_WindowRect = *rect;
    else
        g_WindowRect = RECT{0, 0, width, height};

    g_lpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_lpD3D) {
        Print("D3D Init Failed!");
        return INIT3D_NO_D3D;
    }
    D3DADAPTER_IDENTIFIER9 identifier = {};
    if (g_lpD3D->GetAdapterIdentifier(0, 0, &identifier) == D3D_OK) {
        identifier.Description[sizeof(identifier.Description) - 1] = '\0';
        Print(identifier.Description);
    }
    // Zeroed first because the result of GetDeviceCaps is not checked: a record left unfilled has
    // shader versions of 0 and so leads to the fixed pipeline below.
    g_d3dCaps = D3DCAPS9{};
    g_lpD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &g_d3dCaps);
    Printf("MaxTextureStage:%d", static_cast<int>(g_d3dCaps.MaxTextureBlendStages));
    Printf("MaxSimultaneousTextures:%d", static_cast<int>(g_d3dCaps.MaxSimultaneousTextures));
    Print("OpenGL ES Compatible Mode!");
    if (flags & INIT3DFLAG_SHADERDEBUG)
        Print("Shader Output Mode!");

    // Shader versions carry the major number in bits 8 to 15, under 0xFFFE for vertex and 0xFFFF
    // for pixel shaders. A card with 3.0 for both reports 0xFFFE0300 and gets vertex level 3 but
    // pixel level 2, the highest used here. If either is below 2.0, both levels drop to 0.
    int vertexLevel = 0, pixelLevel = 0;
    if (g_d3dCaps.VertexShaderVersion < 0xFFFE0200u || g_d3dCaps.PixelShaderVersion < 0xFFFF0200u) {
        vertexLevel = pixelLevel = 0;
    } else if (g_d3dCaps.VertexShaderVersion >= 0xFFFE0300u) {
        vertexLevel = 3;
        pixelLevel = 2;
    } else {
        vertexLevel = pixelLevel = 2;
    }
    // Comes before the INIT3DFLAG_SHADER test, so asking for both the pipeline and shaders ends in
    // INIT3D_SHADER_VERSION.
    if (flags & INIT3DFLAG_PIPELINE)
        vertexLevel = pixelLevel = 0;
    if ((flags & INIT3DFLAG_SHADER) && (vertexLevel < 2 || pixelLevel < 2)) {
        Print("Shader Version Error!");
        return FailStartUp(INIT3D_SHADER_VERSION);
    }
    if (vertexLevel > 1)
        Printf("VS:Hardware(%d)", vertexLevel);
    else
        Print("VS:Vertex Pipeline");
    Print(pixelLevel > 1 ? "PS:Hardware" : "PS:Pixel Pipeline");
    g_VertexShaderVer = vertexLevel;
    g_PixelShaderVer = pixelLevel;

    D3DDISPLAYMODE mode = {};
    if (g_lpD3D->GetAdapterDisplayMode(0, &mode) != D3D_OK)
        return FailStartUp(INIT3D_NO_DISPLAY_MODE);

    // The record is built afresh, so anything set on it through the DeviceCaps setters before
    // start-up is lost.
    g_DeviceCaps = DeviceCaps{};
    g_DeviceCaps.dwTerrainCaps = 0xFFF;
    g_DeviceCaps.dwSpecialEffectSurface = effectSurfaceMask;
    // OpenGL ES: no depth or glow outputs, none of the environment effects, fewer terrain features.
    g_DeviceCaps.dwSpecialEffectSurface &= ~(SES_DEPTH | SES_GLOW);
    g_DeviceCaps.dwEnvironmentEffect = 0xFFFFFFF8;
    g_DeviceCaps.dwTerrainCaps = 0xFF8;
    if (flags & INIT3DFLAG_MULTIPLATFORM)
        g_DeviceCaps.dwPlatformFlags |= PF_PVRFILE;
    // This assigns instead of adding a bit, so it has to stay ahead of the format loop, which ORs
    // its results into the same field.
    if (flags & INIT3DFLAG_EDITORMODE)
        g_DeviceCaps.dwDeviceCaps = DEVICECAPS_EDITORMODE;
    // Each row asks whether a texture of that format and usage can be made under the current
    // desktop format, and sets its bit if so. A new format needs just a new row.
    static const struct {
        DWORD usage;
        D3DFORMAT format;
        DWORD bit;
    } formatChecks[] = {
        {0, D3DFMT_A8, DEVICECAPS_A8TEX},
        {D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8, DEVICECAPS_A8TEXAM},
        {D3DUSAGE_RENDERTARGET, D3DFMT_G16R16F, DEVICECAPS_G16R16FTEX},
        {D3DUSAGE_RENDERTARGET, D3DFMT_R16F, DEVICECAPS_R16FTEX},
        {D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, DEVICECAPS_R5G6B5TEX},
        {D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, DEVICECAPS_A16B16G16R16FTEX},
        {D3DUSAGE_RENDERTARGET, D3DFMT_R8G8B8, DEVICECAPS_R8G8B8TEX},
        {D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, DEVICECAPS_A8R8G8B8TEX},
    };
    for (const auto& check : formatChecks) {
        if (g_lpD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, check.usage, D3DRTYPE_TEXTURE, check.format) ==
            D3D_OK)
            g_DeviceCaps.dwDeviceCaps |= check.bit;
    }
    ReportDisplayMode(mode.Format);

    if (fullScreen && !HasFullScreenMode(width, height))
        return FailStartUp(INIT3D_NO_DISPLAY_MODE);

    g_d3dpp.BackBufferWidth = static_cast<UINT>(width);
    g_d3dpp.BackBufferHeight = static_cast<UINT>(height);
    g_d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
    // The copy swap effect chosen below works with exactly one back buffer and no multisampling,
    // so these settings have to change together.
    g_d3dpp.BackBufferCount = 1;
    g_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    g_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    g_d3dpp.hDeviceWindow = window;
    g_d3dpp.Windowed = fullScreen ? 0 : 1;
    g_d3dpp.EnableAutoDepthStencil = 1;
    g_d3dpp.Flags = 0;
    g_d3dpp.FullScreen_RefreshRateInHz = 0;
    g_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    Print("BackBufferMode:A8R8G8B8");
    // D24S8 is used only if it can be paired with the back buffer format. The D16 fallback has no
    // stencil bits and is taken without a check of its own, so an unsupported one shows up as a
    // failed CreateDevice.
    if (g_lpD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, mode.Format, D3DFMT_A8R8G8B8, D3DFMT_D24S8) == D3D_OK) {
        g_d3dpp.AutoDepthStencilFormat = D3DFMT_D24S8;
        Print("Z-Buffer:D24S8");
    } else {
        g_d3dpp.AutoDepthStencilFormat = D3DFMT_D16;
        Print("Z-Buffer:D16");
    }
    g_dwVertexSoftProcess = D3DUSAGE_SOFTWAREPROCESSING;

    // Mixed vertex processing is tried first, then software. Both attempts ask for a multithreaded
    // device, since the loading thread creates device resources too. g_lpD3DDevice is set only
    // after a success, so a failed start never looks like a running engine.
    IDirect3DDevice9* device = nullptr;
    if (g_lpD3D->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              &g_d3dpp, &device) != D3D_OK) {
        device = nullptr;
        if (g_lpD3D->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &g_d3dpp,
                                  &device) != D3D_OK)
            device = nullptr;
    }
    if (!device)
        return FailStartUp(INIT3D_NO_DEVICE);
    g_lpD3DDevice = device;

    SaveGammaRamp();
    const UINT memory = g_lpD3DDevice->GetAvailableTextureMem();
    // The device reports bytes, and the shift by 20 turns them into megabytes: 268435456 becomes
    // 256.
    if (memory)
        Printf("VideoMemory:%dM", static_cast<int>(memory >> 20));
    else
        Print("VideoMemory:--");
    if (pixelLevel > 1)
        Printf("PS Instruction slots Num:%d", g_d3dCaps.PS20Caps.NumInstructionSlots);

    InitRenderStateCache();
    EFFECT3D& effect = g_Effect3D;
    for (auto& param : effect.EnvironmentParam)
        param = _FRGBA{1.0f, 1.0f, 1.0f, 1.0f};
    effect.bFog = 0;
    effect.bMotionBlur = 0;
    effect.GradRange = _POINT2(0.0f, 1.0f);
    effect.GradRangeRGB = _POINT2(0.0f, 1.0f);

    // A failed shader update is only reported; start-up goes on and can still return INIT3D_OK.
    if (vertexLevel > 1 && pixelLevel > 1) {
        if (!UpdateShader(3))
            Print("Shader Init Error");
    }
    OutputInfo("ShaderFileVersion:", false);
    // One character longer than g_ShaderVer and zero-filled, so the copy is terminated even when
    // the source has no terminator.
    char version[sizeof(g_ShaderVer) + 1] = {};
    std::memcpy(version, g_ShaderVer, sizeof(g_ShaderVer));
    OutputInfo(version, true);

    if (vertexLevel > 1)
        g_DeviceCaps.dwDeviceCaps |= DEVICECAPS_SHADER20;
    else
        g_PixelShaderVer = 0;
    // The 2.x bit needs the 2.0 bit set just above, plus at least 128 instruction slots and 16
    // temporary registers.
    if ((g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && g_d3dCaps.PS20Caps.NumInstructionSlots > 127 &&
        g_d3dCaps.PS20Caps.NumTemps > 15)
        g_DeviceCaps.dwDeviceCaps |= DEVICECAPS_SHADER2X;
    g_DeviceCaps.dwShaderVersion = static_cast<DWORD>(vertexLevel);

    InitLights();

    OnResetEngine();
    g_2DRendering.Create();
    SceneContent().InitParticle();

    if (flags & INIT3DFLAG_ASYNCLOADMESH) {
        // Cleared before the thread exists, because the loader runs only until this flag is set.
        // If the thread can't be created, the flag goes back to 1, the handle stays null and
        // Init3D still reports success.
        g_bStopLoadThread = 0;
        HANDLE thread = CreateThread(nullptr, 0, EngineLoadThread, nullptr, 0, nullptr);
        if (!thread)
            g_bStopLoadThread = 1;
        g_hLoadThread = thread;
    }
    return INIT3D_OK;
}

// ---- Shutdown ----

void ReleaseEngine() {
    // Has to be set before the wait below, which has no timeout: a loader that never saw the flag
    // would block shutdown for good.
    g_bStopLoadThread = 1;
    g_iLoadPauseCount = 0;
    // The exchange takes the handle out of the global in one step, so a second call finds null and
    // neither waits on nor closes it again.
    if (HANDLE thread = g_hLoadThread.exchange(nullptr)) {
        WaitForSingleObject(thread, 0xFFFFFFFF);
        CloseHandle(thread);
    }
    // Emptied only after the join, when the loader can no longer be working on an entry.
    g_LoadQueue.Clear(1);

    OnLostEngine();
    g_2DRendering.Release();
    SceneContent().ReleaseParticle();
    ReleaseSprite();
    // The batch pools' buffers go while the device they were made on still exists.
    ReleaseBatchPools();
    ClearEmitterDataPool();
    ClearMeshDataPool();
    ClearMaterialPool();
    ClearTextureFramePool();
    ReleaseShader();
    RestoreGammaRamp();
    // Nothing recorded by the render-state wrappers outlives the device.
    g_RenderStateCache = RenderStateCache{};
    // The device goes before the Direct3D object that created it. Both pointers are nulled, which
    // lets Init3D run again.
    if (g_lpD3DDevice) {
        g_lpD3DDevice->Release();
        g_lpD3DDevice = nullptr;
    }
    if (g_lpD3D) {
        g_lpD3D->Release();
        g_lpD3D = nullptr;
    }
    SetCurrentDirectoryW(nullptr);
}

// ---- Gamma ramp ----

void SaveGammaRamp() {
    if (g_lpD3DDevice)
        g_lpD3DDevice->GetGammaRamp(0, &g_SavedGammaRamp);
}

void RestoreGammaRamp() {
    if (g_lpD3DDevice)
        g_lpD3DDevice->SetGammaRamp(0, kGammaCalibrate, &g_SavedGammaRamp);
}

}  // namespace D3D_Engine

// ---- Capability setters ----

namespace D3D_Engine {

// Index 0 of dwDefaultFilter is the magnification filter and index 1 the minification filter. The
// level is capped by the device: 16 on a card whose maximum is 8 gives 8.
void DeviceCaps::SetAnisotropic(DWORD level) {
    if (level < 2) {
        dwAnisotropic = 1;
        dwDefaultFilter[0] = D3DTEXF_LINEAR;
        dwDefaultFilter[1] = D3DTEXF_LINEAR;
        return;
    }
    // A device without anisotropic filtering reports 0: that still means one sample.
    dwAnisotropic = std::max<DWORD>(1, std::min(level, g_d3dCaps.MaxAnisotropy));
    if (dwAnisotropic > 1) {
        // The two directions have separate capability bits, so one can be anisotropic while the
        // other stays linear.
        dwDefaultFilter[0] =
            (g_d3dCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        dwDefaultFilter[1] =
            (g_d3dCaps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    }
}

void DeviceCaps::SetFunctionFlags(DWORD bits, BOOL on) {
    SetMask(dwFunctionFlags, bits, on);
}

void DeviceCaps::SetMaterialEffect(DWORD bits, BOOL on) {
    SetMask(dwMaterialEffect, bits, on);
}

void DeviceCaps::SetParticalEffect(DWORD bits, BOOL on) {
    SetMask(dwParticalEffect, bits, on);
}

void DeviceCaps::SetEnvironmentEffect(DWORD bits, BOOL on) {
    SetMask(dwEnvironmentEffect, bits, on);
}

void DeviceCaps::SetSpecialEffectSurface(DWORD bits, BOOL on) {
    const DWORD before = dwSpecialEffectSurface;
    SetMask(dwSpecialEffectSurface, bits, on);
    // Setting bits that are already set, or clearing bits already clear, costs nothing. Without a
    // device only the mask changes, and the surfaces follow it when Init3D calls OnResetEngine.
    if (dwSpecialEffectSurface == before || !g_lpD3DDevice)
        return;
    // The surfaces are rebuilt by dropping and recreating the device objects. The lock is held
    // across both calls, so other code that takes it never sees the state between them.
    EnterCriticalSection(&g_DeviceResetCriticalSection);
    OnLostEngine();
    OnResetEngine();
    LeaveCriticalSection(&g_DeviceResetCriticalSection);
}

}  // namespace D3D_Engine
