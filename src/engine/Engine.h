#pragma once
// The engine's process-wide state: start flags, the capability record, the device globals,
// the lookup tables of the trigonometry and lighting code, the performance counters, the
// loading thread's queue and its switches, and the console output functions.
#include "d3d9/D3D9Types.h"
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/LockedQueue.h"
#include "foundation/Win32Types.h"

#include <atomic>
#include <cstdint>
#include <map>

class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DVertexBuffer9;

namespace D3D_Engine {

class TCamera;

// ---- Start flags (the Init3D flags argument; INIT3DFLAG_OPENGLES is always added) ----
enum : DWORD {
    INIT3DFLAG_MIXVP = 1,
    INIT3DFLAG_AUTOVSPS = 2,
    INIT3DFLAG_PIPELINE = 4,
    INIT3DFLAG_SHADER = 8,
    INIT3DFLAG_NODEVICE = 16,
    INIT3DFLAG_ASYNCLOADMESH = 32,
    INIT3DFLAG_EDITORMODE = 64,
    INIT3DFLAG_MULTIPLATFORM = 128,
    INIT3DFLAG_OPENGLES = 256,
    INIT3DFLAG_SHADERDEBUG = 512,
};

// ---- Capability bits ----
enum : DWORD {
    DEVICECAPS_A8TEX = 1,
    DEVICECAPS_A8TEXAM = 2,
    DEVICECAPS_SHADER20 = 4,
    DEVICECAPS_G16R16FTEX = 8,
    DEVICECAPS_R16FTEX = 16,
    DEVICECAPS_SHADER2X = 32,
    DEVICECAPS_R5G6B5TEX = 64,
    DEVICECAPS_A16B16G16R16FTEX = 128,
    DEVICECAPS_R8G8B8TEX = 256,
    DEVICECAPS_A8R8G8B8TEX = 512,
    DEVICECAPS_EDITORMODE = 1024,
};

enum : DWORD {
    TC_LIGHTING_CURSTOM_TEX = 1,
    TC_NORMAL_TEX = 2,
    TC_GEOMETRY_INS = 4,
    TC_OBJECT_CULL = 8,
    TC_OBJECT_ROLLRENDER = 16,
    TC_OBJECT_FIXBLOCKOBB = 32,
    TC_OBJECT_PRT = 64,
    TC_OBJECT_SHADOW = 128,
    TC_OBJECT_QUICKLYPICK = 256,
    TC_TERRAIN_PRT = 512,
    TC_DYNAMICLOAD_PRT = 1024,
    TC_VISIBLERANGE_CULL = 2048,
};

enum : DWORD {
    ME_NORMALMAP_LOCAL = 1,
    ME_NORMALMAP_TANGENT = 2,
    ME_SPECULAR_MAP = 4,
    ME_SELFILLUM_MAP = 8,
    ME_REFLECTION_MAP = 16,
    ME_AO_MAP = 32,
    ME_SHADOW_MAP = 64,
    ME_METAL_SHADER = 128,
    ME_ATMOSPHERE_SHADER = 256,
    ME_LUMINANCE_MAP = 512,
};

enum : DWORD { PE_NORMALMAP = 1 };
enum : DWORD { EE_RIPPER = 1, EE_WATER = 2, EE_REFLECT = 4 };
enum : DWORD { SES_DISPLACEMENT = 1, SES_BLUR = 2, SES_DEPTH = 4, SES_GLOW = 8 };
enum : DWORD { FF_SMART_SHADOWVOLUME = 1 };
enum : DWORD { PF_PVRFILE = 1 };

// The engine's capability record, read by every renderer and set by scripts.
struct DeviceCaps {
    DWORD dwShaderVersion = 0;        // vertex-shader level: 0, 2 or 3
    DWORD dwDeviceCaps = 0;           // DEVICECAPS_* bits
    DWORD dwTerrainCaps = 0;          // TC_* bits
    int32_t iTextureBias = 0;         // top mip levels skipped at load (low 5 bits used)
    int32_t iMinTextureBiasSize = 0;  // smallest edge the skipping may reach; 0 or less: no limit
    float fParticalPercent = 1.0f;
    DWORD dwMaterialEffect = 0xFFFFFFFF;
    DWORD dwParticalEffect = 0xFFFFFFFF;
    DWORD dwEnvironmentEffect = 0xFFFFFFFF;
    DWORD dwSpecialEffectSurface = 0xFFFFFFFF;
    DWORD dwAnisotropic = 1;
    DWORD dwDefaultFilter[2] = {D3DTEXF_LINEAR, D3DTEXF_LINEAR};  // magnification, minification
    DWORD dwFunctionFlags = 0xFFFFFFFF;
    DWORD dwPlatformFlags = 0;  // PF_PVRFILE

    // Capability setters (engine start-up): level < 2 turns anisotropy off; the mask setters OR
    // the bits in when `on` is exactly 1 and clear them otherwise; a changed special-effect
    // surface mask rebuilds the effect targets under the device lock.
    void SetAnisotropic(DWORD level);
    void SetFunctionFlags(DWORD bits, BOOL on);
    void SetMaterialEffect(DWORD bits, BOOL on);
    void SetParticalEffect(DWORD bits, BOOL on);
    void SetEnvironmentEffect(DWORD bits, BOOL on);
    void SetSpecialEffectSurface(DWORD bits, BOOL on);
};

// Frame statistics that the renderers of every subsystem add to.
struct CPerformanceMeter {
    LARGE_INTEGER m_ComputeBoneTime = {};
    LARGE_INTEGER m_RenderMaterialTime = {};
    int32_t m_iRenderObjectTriangleNum = 0;
    int32_t m_iRenderObjectVertexNum = 0;
    int32_t m_iRenderTerrainTriangleNum = 0;
    int32_t m_iRenderTerrainVertexNum = 0;
    int32_t m_iRenderGrassTriangleNum = 0;
    int32_t m_iRenderGrassVertexNum = 0;
    int32_t m_iBuildShadowTriangleNum = 0;
    int32_t m_iBuildShadowVertexNum = 0;
    int32_t m_iRenderShadowTriangleNum = 0;
    int32_t m_iRenderShadowVertexNum = 0;
    int32_t m_iPickTriangleNum = 0;
    int32_t m_iPickHeightTriangleNum = 0;
    int32_t m_iLoadTerrainPRTTexNum = 0;
    int32_t m_iTotalTerrainPRTTexNum = 0;
    int32_t m_iLoadObjectPRTTexNum = 0;
    int32_t m_iTotalObjectPRTTexNum = 0;
    int32_t m_iRenderEmitterNum = 0;
    int32_t m_iRenderBillboardNum = 0;
    int32_t m_iUpdateEmitterNum = 0;
    int32_t m_iUpdateParticalNum = 0;
    BYTE m_bOutputTerrainLoadTime = 0;

    // Zeroes the times and counters; the PRT texture counters and the flag byte are kept.
    void Clear();
};

// Builds the lookup tables and the scratch rotation matrices before main runs and owns the
// engine's two process-wide locks.
class CGlobalVarManager {
public:
    CGlobalVarManager();
    ~CGlobalVarManager();
    CGlobalVarManager(const CGlobalVarManager&) = delete;
    CGlobalVarManager& operator=(const CGlobalVarManager&) = delete;
};

// The current camera.
struct VIEWPORT {
    TCamera* lpCamera = nullptr;
};

// One request of the engine loading thread (allocated with MemAlloc, freed by the thread unless
// handed on).
struct TLoadRequest {
    DWORD dwKind;    // 0 mesh buffers, 1 material shaders, 2 object PRT, 3 terrain-block PRT
    int32_t iIndex;  // pool slot or owner's item index; -1 = void
    int32_t iID;     // id of the record when requested; -1 = void
    wchar_t szPath[MAX_PATH];
    DWORD dwFlags;      // flags (kinds 0, 1) or key (kinds 2, 3; 0xFFFFFFFF = void)
    uintptr_t dwParam;  // parameter (kinds 0, 1) or the result texture (kinds 2, 3)
};

// Console output: the narrow text, then a newline when `newline` is true.
void OutputInfo(const char* text, bool newline = true);
// The wide text with a newline for level 1, without one otherwise.
void OutputInfoW(const wchar_t* text, int level);
enum { NONE = 0, MESSAGEBOX = 1, INFOWND = 2, CONSOLE = 3 };

struct TCPUInfo {
    int32_t iSpeed;
    int32_t iNumber;
    DWORD dwType;
    DWORD dwFlags;
};
enum : DWORD { CPU_INTEL = 1, CPU_AMD = 1, CPU_MMX = 2, CPU_SSE = 4, CPU_SSE2 = 8 };
enum {
    OS_UNKNOW = 0,
    OS_WINDOWS_32 = 1,
    OS_WINDOWS_95 = 2,
    OS_WINDOWS_98 = 3,
    OS_WINDOWS_ME = 4,
    OS_WINDOWS_NT = 5,
    OS_WINDOWS_2000 = 6,
    OS_WINDOWS_XP = 7,
    OS_WINDOWS_2003 = 8,
};
// Nothing is known of the processor here: the record comes back untouched.
TCPUInfo* GetCPUInfo(TCPUInfo* info);
int GetOSVersion();

// Shader-constant registers shared by the engine, the shader pack and every renderer.
enum : UINT {
    VSCONST_VIEWPROJECTION = 0,  // c0..c3 transpose(view * projection)
    VSCONST_VIEW = 4,            // c4..c6 first three rows of transpose(view)
    VSCONST_PROJECTION = 7,      // c7..c10 transpose(projection)
    VSCONST_FOG = 182,           // c182, c183
    VSCONST_AMBIENT = 190,
    VSCONST_EYE = 195,
    VSCONST_LIGHT = 200,     // c(200 + 4i)..c(202 + 4i): vector, colour, range of light i
    VSCONST_CONSTANT = 240,  // (0, 0.5, 1, 2)
};
enum : UINT {
    PSCONST_AMBIENT = 0,
    PSCONST_LIGHTVECTOR = 4,  // c(4 + 3i)
    PSCONST_CONSTANT = 5,     // (0, 0.5, 1, 2)
    PSCONST_EYE = 8,
    PSCONST_LIGHTCOLOR = 9,   // c(9 + 3i)
    PSCONST_LIGHTRANGE = 29,  // c(29 + 3i)
    PSCONST_FOG = 30,         // c30, c31
};

// Sizes of the lookup tables.
constexpr int kTanTableSize = 9000;
constexpr int kSinTableSize = 450001;
constexpr int kPowTableSize = 100;
constexpr int kSphereTableSize = 256;
constexpr int kGaussWeightCount = 12;

}  // namespace D3D_Engine

// ---- Process-wide engine state ----
extern IDirect3D9* g_lpD3D;
extern IDirect3DDevice9* g_lpD3DDevice;
extern D3DPRESENT_PARAMETERS g_d3dpp;
extern IDirect3DQuery9* g_lpCommandBufferQuery;
extern CRITICAL_SECTION g_DeviceResetCriticalSection;
extern int g_iSysPixelFormat;
extern RECT g_WindowRect;
extern SIZE g_ScreenRes;
extern HWND g_ProgressBarWnd;
extern int g_VertexShaderVer;
extern int g_PixelShaderVer;
extern D3DCAPS9 g_d3dCaps;
extern char g_ShaderVer[32];
extern D3DXMATRIX g_2DProjectMatrix;
extern DWORD g_dwVertexSoftProcess;
extern D3D_Engine::DeviceCaps g_DeviceCaps;
extern D3D_Engine::CPerformanceMeter g_PerformanceMeter;
extern D3D_Engine::CGlobalVarManager g_GlobalVarManager;
extern D3D_Engine::VIEWPORT g_Viewport;
extern IDirect3DVertexBuffer9* g_lp2DVertexBuffer;
extern D3DXMATRIX g_TransformMatrix_X;
extern D3DXMATRIX g_TransformMatrix_Y;
extern D3DXMATRIX g_TransformMatrix_Z;

// The start flags Init3D keeps; INIT3DFLAG_OPENGLES is always among them.
extern DWORD g_dwInit3DFlags;
// Thread id of the Init3D caller; -1 before Init3D.
extern std::atomic<DWORD> g_dwRenderThreadId;
extern CLockedQueue g_LoadQueue;
extern std::atomic<HANDLE> g_hLoadThread;
// Shared with the loading thread: atomic.
extern std::atomic<BYTE> g_bStopLoadThread;
extern std::atomic<int32_t> g_iLoadPauseCount;
// The engine working directory, with a trailing backslash.
extern wchar_t g_szEngineWorkDir[MAX_PATH + 1];
extern CRITICAL_SECTION g_PRTRequestCriticalSection;
// PRT request key -> requesting owner; guarded by g_PRTRequestCriticalSection.
extern std::map<DWORD, void*> g_PRTRequestMap;

// ---- Lookup tables (single precision, computed in double precision before main) ----
extern float g_TanTable[D3D_Engine::kTanTableSize];
extern float g_SinTable[D3D_Engine::kSinTableSize];
extern float g_PowTable[D3D_Engine::kPowTableSize][D3D_Engine::kPowTableSize];
extern float g_SphereTable[D3D_Engine::kSphereTableSize][D3D_Engine::kSphereTableSize];
extern float g_GaussWeights[D3D_Engine::kGaussWeightCount];
