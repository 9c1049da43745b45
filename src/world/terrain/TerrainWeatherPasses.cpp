// The terrain's frame passes around Render: the weather before the scene and after it.
#include "d3d9/D3D9Device.h"
#include "engine/draw/RenderFlags.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

int CTerrain::Render_PreProcess(DWORD, DWORD dwShow, const _POINT3* pCamera) {
    if (!m_bInit)
        return 0;
    m_Weather.RenderBefore(dwShow, pCamera, static_cast<float>(GetWorldSize()));
    return 1;
}

int CTerrain::Render_PreProcessBehindGround(DWORD, DWORD dwShow, const _POINT3* pCamera) {
    if (!m_bInit)
        return 0;
    m_Weather.RenderBefore(dwShow, pCamera, static_cast<float>(GetWorldSize()), true);
    return 1;
}

void CTerrain::RenderWaterReflection(int mode) {
    // The ground rain stays out of the reflection (RENDER_REFLECT).
    const DWORD show = ((mode & 1) ? SHOW_TERRAIN : 0u) | ((mode & 2) ? SHOW_OBJECT : 0u);
    if (show)
        Render(RENDER_REFLECT, show);
}

void CTerrain::RenderWaterMask() {
    Render(OBJECT_PASS_HIGHLIGHT, SHOW_OBJECT);
}

int CTerrain::Render_PostProcess(DWORD dwFlags, DWORD dwShow) {
    if (!m_bInit)
        return 0;
    m_Weather.RenderAfter(dwShow, this, [&] {
        // The placed objects' blended pass, without alpha writes.
        if ((dwShow & SHOW_OBJECT) && g_lpD3DDevice) {
            g_lpD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
            TerrainRenderInfo unused;
            RenderObjects((dwFlags & ~DWORD(RENDER_NOZWRITE | RENDER_SHADOW | RENDER_ALPHA)) | RENDER_ALPHA, unused);
        }
    });
    if ((dwShow & SHOW_WEATHER) && m_cfg.snow)
        m_Weather.RenderSnow();
    return 1;
}

}  // namespace D3D_Engine
