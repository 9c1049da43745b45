// Markers of the placed emitters and effect packages, which have no surface of their own to show
// where they stand: a yellow cross and a ring of spokes facing the camera, of one size on screen,
// whose spokes swap length and colour every half second.
#include <algorithm>
#include <cmath>

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/Win32.h"
#include "scene/mesh/MeshRender.h"
#include "world/objects/TerrainObjectManager.h"

namespace D3D_Engine {

int CTerrainObjectManager::DrawMarker(const TTerrainObject& o) {
    TCamera* camera = g_Viewport.lpCamera;
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!camera || !d)
        return 0;
    const D3DXMATRIX& view = camera->MatrixCamera;
    const D3DXVECTOR3 position(o.World._41, o.World._42, o.World._43);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &position, &view);
    if (!(p.z < 0.0f))
        return 0;  // behind the camera
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &view))
        return 0;
    const float m =
        0.012f * std::min(-2.0f * p.z * camera->MatrixProjection._11, -2.0f * p.z * camera->MatrixProjection._22);
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    static const float kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    static const float kColours[2][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    const float c = 0.15f * m;
    int drawn = 0;
    drawn += DrawLine(_POINT3(p.x - c, p.y, p.z), _POINT3(p.x + c, p.y, p.z), kYellow, kYellow, &inverse, 0);
    drawn += DrawLine(_POINT3(p.x, p.y - c, p.z), _POINT3(p.x, p.y + c, p.z), kYellow, kYellow, &inverse, 0);
    const int phase = static_cast<int>((timeGetTime() / 500u) & 1u);
    for (int k = 0; k < 12; ++k) {
        const float a = static_cast<float>(k) * 3.14159265f / 6.0f;
        const float cs = std::cos(a), sn = std::sin(a);
        const int alternate = (k + phase) & 1;
        const float outer = alternate ? 0.8f * m : m;
        const _POINT3 from(p.x + cs * 0.3f * m, p.y + sn * 0.3f * m, p.z), to(p.x + cs * outer, p.y + sn * outer, p.z);
        drawn += DrawLine(from, to, kColours[alternate], kColours[alternate], &inverse, 0);
    }
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    return drawn;
}

}  // namespace D3D_Engine
