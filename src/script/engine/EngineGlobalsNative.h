#pragma once
// The engine's global variables as static members of the script class D3D_Engine: each
// D3D_Engine::Script_g_* is a reference to the engine's variable of the same name, so the
// generated getters push the engine's own object and the setters write into it.
#include "d3d9/D3D9Types.h"
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceManager.h"
#include "engine/draw/Render2D.h"
#include "engine/frame/PostProcess.h"
#include "foundation/Win32Types.h"
#include "script/ToluaSupport.h"
#include "script/engine/EngineConstantsNative.h"

#include <cstring>
#include <stdexcept>

typedef IDirect3DQuery9* LPDIRECT3DQUERY9;
typedef RECT tagRECT;

namespace D3D_Engine {

// The engine's device-reset lock. Reading it gives the lock itself; assigning would copy a lock
// over the live one (releasing it under its holder), so it is refused as a script error.
struct ScriptLockGlobal {
    CRITICAL_SECTION* operator&() const { return &::g_DeviceResetCriticalSection; }
    ScriptLockGlobal& operator=(const CRITICAL_SECTION&) {
        throw std::runtime_error("the engine's live lock cannot be replaced");
    }
};

// A global whose class cannot be copied: reading gives the engine's instance, assigning accepts
// the value and changes nothing.
template <class T, T* Instance>
struct ScriptFixedGlobal {
    T* operator&() const { return Instance; }
    ScriptFixedGlobal& operator=(const T&) { return *this; }
};

inline D3DXMATRIX& Script_g_TransformMatrix_X = ::g_TransformMatrix_X;
inline D3DXMATRIX& Script_g_TransformMatrix_Y = ::g_TransformMatrix_Y;
inline D3DXMATRIX& Script_g_TransformMatrix_Z = ::g_TransformMatrix_Z;
inline LPDIRECT3D9& Script_g_lpD3D = ::g_lpD3D;
inline LPDIRECT3DDEVICE9& Script_g_lpD3DDevice = ::g_lpD3DDevice;
inline D3DPRESENT_PARAMETERS& Script_g_d3dpp = ::g_d3dpp;
inline LPDIRECT3DVERTEXBUFFER9& Script_g_lp2DVertexBuffer = ::g_lp2DVertexBuffer;
inline LPDIRECT3DQUERY9& Script_g_lpCommandBufferQuery = ::g_lpCommandBufferQuery;
inline ScriptLockGlobal Script_g_DeviceResetCriticalSection;
inline int& Script_g_iSysPixelFormat = ::g_iSysPixelFormat;
inline RECT& Script_g_WindowRect = ::g_WindowRect;
inline SIZE& Script_g_ScreenRes = ::g_ScreenRes;
inline EFFECT3D& Script_g_Effect3D = ::g_Effect3D;
inline HWND& Script_g_ProgressBarWnd = ::g_ProgressBarWnd;
inline int& Script_g_VertexShaderVer = ::g_VertexShaderVer;
inline int& Script_g_PixelShaderVer = ::g_PixelShaderVer;
inline D3DCAPS9& Script_g_d3dCaps = ::g_d3dCaps;
inline D3DXMATRIX& Script_g_2DProjectMatrix = ::g_2DProjectMatrix;
inline DeviceCaps& Script_g_DeviceCaps = ::g_DeviceCaps;
inline CPerformanceMeter& Script_g_PerformanceMeter = ::g_PerformanceMeter;
inline ScriptFixedGlobal<CGlobalVarManager, &::g_GlobalVarManager> Script_g_GlobalVarManager;
inline VIEWPORT& Script_g_Viewport = ::g_Viewport;
inline ScriptFixedGlobal<CDeviceManager, &::g_DeviceManager> Script_g_DeviceManager;
inline ScriptFixedGlobal<CRender2D, &g_2DRendering> Script_g_2DRendering;

// The shader version text: at most 31 characters are kept, always terminated; nil stores "".
inline const char* get_g_ShaderVer() {
    return ::g_ShaderVer;
}
inline void set_g_ShaderVer(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const size_t kept = length < sizeof ::g_ShaderVer ? length : sizeof ::g_ShaderVer - 1;
    if (kept != 0)
        std::memcpy(::g_ShaderVer, text, kept);
    ::g_ShaderVer[kept] = '\0';
}

// Read as unsigned; written with the package's unsigned conversion (truncated, saturated).
inline double get_g_dwVertexSoftProcess() {
    return ::g_dwVertexSoftProcess;
}
inline void set_g_dwVertexSoftProcess(double value) {
    ::g_dwVertexSoftProcess = NumberConversions::SaturateToUInt32(value);
}

}  // namespace D3D_Engine
