#pragma once
// The frame: BeginDraw binds the off-screen scene target, everything is drawn into it, and
// EndDraw copies it to the back buffer through the engine sprite (offset, scale, rotation,
// motion blur) and presents. Also the 2D/3D brackets, device loss and reset, the engine's
// render-target switching and the command-buffer query.
#include "d3d9/D3D9Types.h"
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <cstdint>

namespace D3D_Engine {

// Render modes of the frame.
enum { RENDERMODE_NONE = 0, RENDERMODE_2D = 2, RENDERMODE_3D = 3 };

// Frame counters: bracket depths, the render mode, the frame-ended flag (0 from BeginDraw to
// the end of EndDraw and while device objects are rebuilt) and the last device state.
extern int32_t g_i2DDepth;
extern int32_t g_i3DDepth;
extern int32_t g_iRenderMode;
extern int32_t g_iFrameEnded;
extern HRESULT g_hLastDeviceState;
// The debug line buffer of the scene content (80 bytes, dynamic, write-only).
extern IDirect3DVertexBuffer9* g_lpLineVertexBuffer;

// True when the device is usable and the frame began (returns the flag when usable).
bool BeginDraw(bool beginScene = true);
void EndDraw(bool present = true, const _POINT2* offset = nullptr, float rotation = 0.0f,
             const _POINT2* scale = nullptr);
void Begin2D();
void End2D();
void Begin3D();
void End3D();

// Creates / releases the frame's device objects.
void OnResetEngine();
void OnLostEngine();

// 0 success, 1 no Direct3D object, 2 no device, 4 no full-screen mode of that size.
int ResizeDevice(int width, int height, const RECT* rect, bool fullScreen);
// 0 when windowed or an X8R8G8B8 mode of exactly that size exists, 4 when not, 1 when no
// Direct3D object could be made for the check.
int CheckDisplayMode(int width, int height, bool fullScreen);

// Engine-level target switching: the first switch saves the frame's target (depth surface),
// null or the saved surface switches back.
bool SetRenderTarget(IDirect3DSurface9* surface);
bool SetDepthStencilSurface(IDirect3DSurface9* surface);

// True when the GPU has passed the last mark (or there is no event query).
bool GetCommandBufferState();
void MarkCommandBufferState();

void SetBackgroundColor(DWORD argb);
DWORD GetBackgroundColor();

}  // namespace D3D_Engine
