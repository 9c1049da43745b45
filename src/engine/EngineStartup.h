#pragma once
// Engine start-up and shutdown, and the engine loading thread that builds mesh buffers, material
// shaders and terrain PRT textures in the background.
#include "foundation/Win32Types.h"

namespace D3D_Engine {

// Start-up results.
enum : DWORD {
    INIT3D_OK = 0,
    INIT3D_NO_D3D = 1,
    INIT3D_NO_DEVICE = 2,
    INIT3D_SHADER_VERSION = 3,
    INIT3D_NO_DISPLAY_MODE = 4,
};

// Starts the engine on the Direct3D 9 layer: capability report, Direct3D object and device,
// capability record, shader pack, the frame's device objects and (INIT3DFLAG_ASYNCLOADMESH) the
// loading thread. Returns 0 or one of the codes above. A call while the engine runs changes
// nothing and returns 0.
DWORD Init3D(HWND window, int width, int height, BOOL fullScreen, DWORD flags = 2 /* INIT3DFLAG_AUTOVSPS */,
             const RECT* rect = nullptr, DWORD effectSurfaceMask = 0xFFFFFFFF);
// Stops and joins the loading thread, then releases everything Init3D made. Harmless when the
// engine is not running.
void ReleaseEngine();

// The loading thread's body: serves g_LoadQueue until g_bStopLoadThread is set.
DWORD WINAPI EngineLoadThread(LPVOID parameter);

// The device's gamma ramp, saved at start-up and set back (calibrated) at release.
void SaveGammaRamp();
void RestoreGammaRamp();

}  // namespace D3D_Engine
