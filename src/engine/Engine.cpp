/*
 * Holds the storage for the engine's shared globals and the small routines that work on them.
 * Objects here are built in the order of their definitions, so g_GlobalVarManager, standing last,
 * can fill the weights and matrices above it. The same object creates the two locks and deletes
 * them at exit. The remaining functions clear the frame counters, write to the console, and answer
 * the processor and system queries without probing the machine.
 */
#include "engine/Engine.h"

#include "foundation/Win32.h"

#include <cmath>
#include <cstdio>

// ---- Process-wide engine state ----
IDirect3D9* g_lpD3D = nullptr;
IDirect3DDevice9* g_lpD3DDevice = nullptr;
D3DPRESENT_PARAMETERS g_d3dpp = {};
IDirect3DQuery9* g_lpCommandBufferQuery = nullptr;
CRITICAL_SECTION g_DeviceResetCriticalSection = {};
int g_iSysPixelFormat = 0;
RECT g_WindowRect = {};
SIZE g_ScreenRes = {};
HWND g_ProgressBarWnd = nullptr;
int g_VertexShaderVer = 0;
int g_PixelShaderVer = 0;
D3DCAPS9 g_d3dCaps = {};
char g_ShaderVer[32] = {};
D3DXMATRIX g_2DProjectMatrix;
DWORD g_dwVertexSoftProcess = 0;
D3D_Engine::DeviceCaps g_DeviceCaps;
D3D_Engine::CPerformanceMeter g_PerformanceMeter;
D3D_Engine::VIEWPORT g_Viewport;
IDirect3DVertexBuffer9* g_lp2DVertexBuffer = nullptr;
D3DXMATRIX g_TransformMatrix_X;
D3DXMATRIX g_TransformMatrix_Y;
D3DXMATRIX g_TransformMatrix_Z;

DWORD g_dwInit3DFlags = D3D_Engine::INIT3DFLAG_AUTOVSPS | D3D_Engine::INIT3DFLAG_OPENGLES;
std::atomic<DWORD> g_dwRenderThreadId{0xFFFFFFFF};
CLockedQueue g_LoadQueue;
std::atomic<HANDLE> g_hLoadThread{nullptr};
std::atomic<BYTE> g_bStopLoadThread{1};
std::atomic<int32_t> g_iLoadPauseCount{0};
wchar_t g_szEngineWorkDir[MAX_PATH + 1] = {};
CRITICAL_SECTION g_PRTRequestCriticalSection = {};
std::map<DWORD, void*> g_PRTRequestMap;

// g_TanTable, g_SinTable, g_PowTable and g_SphereTable are computed by the build (EngineTables.cpp,
// from engine/LookupTableEntries.h).
float g_GaussWeights[D3D_Engine::kGaussWeightCount];

// Defined after the weights and matrices it fills.
D3D_Engine::CGlobalVarManager g_GlobalVarManager;

namespace D3D_Engine {

// Static objects in other source files have no fixed order relative to this one, so their
// constructors cannot count on the locks, weights or matrices being ready.
CGlobalVarManager::CGlobalVarManager() {
    InitializeCriticalSection(&g_DeviceResetCriticalSection);
    InitializeCriticalSection(&g_PRTRequestCriticalSection);

    // The tangent, sine, power and hemisphere tables hold their entries from the start: the build
    // computed them.
    double sum = 0.0;
    // Nine samples of a bell curve at t = -1 to 1 in steps of 0.25. The middle one (i = 4, t = 0)
    // is 0.49867785, and the ends fall to about 0.228.
    for (int i = 0; i < 9; ++i) {
        const double t = (i - 4) * 0.25;
        const double weight = std::exp(-(t * t) / 1.2800001) * 0.49867785;
        g_GaussWeights[i] = static_cast<float>(weight);
        sum += weight;
    }
    // Slot 9 is the reciprocal of the sum, about 1 / 3.368 = 0.297. Multiplying a nine-tap
    // weighted total by it brings the overall weight to 1.
    g_GaussWeights[9] = sum == 0.0 ? 0.0f : static_cast<float>(1.0 / sum);
    g_GaussWeights[10] = 0.0f;
    g_GaussWeights[11] = 0.0f;

    // Later rotations overwrite four entries of each matrix, so the other twelve must already be
    // those of an identity.
    D3DXMatrixIdentity(&g_TransformMatrix_X);
    D3DXMatrixIdentity(&g_TransformMatrix_Y);
    D3DXMatrixIdentity(&g_TransformMatrix_Z);
}

CGlobalVarManager::~CGlobalVarManager() {
    DeleteCriticalSection(&g_PRTRequestCriticalSection);
    DeleteCriticalSection(&g_DeviceResetCriticalSection);
}

// Fields are reset one by one because assigning a fresh object would also wipe the counters that
// have to survive. A new per-frame counter needs its own line here.
void CPerformanceMeter::Clear() {
    m_ComputeBoneTime.QuadPart = 0;
    m_RenderMaterialTime.QuadPart = 0;
    m_iRenderObjectTriangleNum = 0;
    m_iRenderObjectVertexNum = 0;
    m_iRenderTerrainTriangleNum = 0;
    m_iRenderTerrainVertexNum = 0;
    m_iRenderGrassTriangleNum = 0;
    m_iRenderGrassVertexNum = 0;
    m_iBuildShadowTriangleNum = 0;
    m_iBuildShadowVertexNum = 0;
    m_iRenderShadowTriangleNum = 0;
    m_iRenderShadowVertexNum = 0;
    m_iPickTriangleNum = 0;
    m_iPickHeightTriangleNum = 0;
    m_iRenderEmitterNum = 0;
    m_iRenderBillboardNum = 0;
    m_iUpdateEmitterNum = 0;
    m_iUpdateParticalNum = 0;
}

void OutputInfo(const char* text, bool newline) {
    if (text)
        std::fputs(text, stdout);
    if (newline)
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Printing with %ls through printf keeps stdout a byte stream, so these calls can be mixed with
// OutputInfo. Null text prints as empty.
void OutputInfoW(const wchar_t* text, int level) {
    std::printf(level == 1 ? "%ls\n" : "%ls", text ? text : L"");
    std::fflush(stdout);
}

TCPUInfo* GetCPUInfo(TCPUInfo* info) {
    return info;
}

int GetOSVersion() {
    return OS_UNKNOW;
}

}  // namespace D3D_Engine
