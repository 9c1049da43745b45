#pragma once
// Filled, blended rectangles of the 2D pass: a one-texel white texture stretched through the
// engine sprite. Draw between Begin2D and End2D.
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

class Texture;

// Modes of FillRect: the low three bits pick the blending, FILLRECT_DEFERRED keeps the rectangle in
// the open sprite batch.
enum : DWORD {
    FILLRECT_OPAQUE = 0,    // blending off
    FILLRECT_ALPHA = 1,     // source alpha (scaled by the alpha factor)
    FILLRECT_MULTIPLY = 2,  // destination x colour (2 and 3)
    FILLRECT_SCREEN = 4,    // colour x (1 - destination) + destination (4 and 5)
    FILLRECT_BLEND = 6,     // source alpha, every channel scaled by the alpha factor (6 and 7)
    FILLRECT_DEFERRED = 0x20000000,
};

class CRender2D {
public:
    CRender2D() = default;
    CRender2D(const CRender2D&) = delete;
    CRender2D& operator=(const CRender2D&) = delete;

    // Makes the white texture (engine start-up); false when it cannot be made.
    bool Create();
    // Releases it (engine release).
    void Release();

    // 1 when drawn, 0 without the texture. `matrix` (optional) is applied after placing the
    // rectangle.
    int FillRect(int x, int y, int width, int height, DWORD argb, DWORD mode, float alphaFactor,
                 const D3DXMATRIX* matrix = nullptr);

    Texture* GetTexture() const { return m_lpTexture; }

private:
    Texture* m_lpTexture = nullptr;
};

extern CRender2D g_2DRendering;

}  // namespace D3D_Engine
