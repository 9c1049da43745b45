// The water plane of the weather manager: a 17 x 17 grid around the viewer at the applied water
// height, drawn textured and scrolling through the fixed-function stages.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/image/Texture.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherManager.h"

namespace D3D_Engine {

// Vertices run row by row, x and y from -1 to 1 in steps of 1/8, as five floats (20 bytes):
// position, then u = x and v = -y. Row 4 has y = -0.5 and v = 0.5. The draw calls pass the
// resulting 289 vertices and 512 triangles as fixed numbers, so a change of the grid must reach
// them too.
void BuildWaterGrid(std::vector<float>& vertices, std::vector<uint16_t>& indices) {
    vertices.clear();
    indices.clear();
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j) {
            const float fx = static_cast<float>(j) / 8.0f - 1.0f;
            const float fy = static_cast<float>(i) / 8.0f - 1.0f;
            for (float f : {fx, fy, 0.0f, fx, 1.0f - static_cast<float>(i) / 8.0f})
                vertices.push_back(f);
        }
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            // Rows are 17 vertices apart: cell 0 becomes 0, 17, 18 and 18, 1, 0, two triangles
            // sharing a diagonal.
            const int b = 17 * i + j;
            for (int k : {b, b + 17, b + 18, b + 18, b + 1, b})
                indices.push_back(static_cast<uint16_t>(k));
        }
}

void CWeatherManager::CreateWaterGrid() {
    WeatherRelease(m_lpWaterVB);
    WeatherRelease(m_lpWaterIB);
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    BuildWaterGrid(vertices, indices);
    m_lpWaterVB = CreateFilledVertexBuffer(vertices.data(), vertices.size() * sizeof(float));
    m_lpWaterIB = CreateFilledIndexBuffer(indices.data(), indices.size());
}

// Returns 0 when no weather is loaded or applied, or when neither way of drawing has its picture:
// the shader path needs the bump picture, the fixed stages the colour picture. The fixed way
// ignores z, blend, flags and terrainRain.
int CWeatherManager::RenderWater(float x, float y, float z, float blend, DWORD flags, CTerrain* terrain,
                                 CTerrainRain* terrainRain, int waterMaskType) {
    if (!m_bLoaded || m_fTime == -1.0f || m_iCurWeather == -1)
        return 0;
    if (m_lpWaterBumpTex && WaterShaderPath())
        return RenderWaterShader(x, y, z, blend, flags, terrain, terrainRain, waterMaskType);
    if (!m_lpWaterColorTex)
        return 0;
    return RenderWaterFixed(x, y, waterMaskType, terrain);
}

// Limits the water to a part of the screen through the stencil buffer. True means that the stencil
// test is on and the caller must switch it off after its draw; false leaves the device as it was.
bool CWeatherManager::BeginWaterMask(int waterMaskType) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d || (waterMaskType != 1 && waterMaskType != 2) || !m_WaterMaskDrawer)
        return false;
    d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    m_WaterMaskDrawer();
    d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    d->SetRenderState(D3DRS_STENCILREF, 1);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    // Direct3D puts the reference on the left: type 2 passes where 1 > stored, the pixels still 0,
    // and type 1 where 1 <= stored, the pixels the mask drawer raised.
    d->SetRenderState(D3DRS_STENCILFUNC, waterMaskType == 2 ? D3DCMP_GREATER : D3DCMP_LESSEQUAL);
    return true;
}

int CWeatherManager::RenderWaterFixed(float x, float y, int waterMaskType, CTerrain* terrain) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d || !m_lpWaterVB || !m_lpWaterIB)
        return 1;
    (void)terrain;
    // The mask comes before the shader and stage setup, because its drawer is a callback that may
    // change them.
    const bool mask = BeginWaterMask(waterMaskType);
    D3D_Engine::SetVertexDeclaration(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    if (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) {
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    } else {
        // Weights the water by the alpha already in the target: 0.25 there gives a quarter water
        // and three quarters scene.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);

    const float extent = static_cast<float>(m_uWaterExtent);
    const D3DXMATRIX world = WeatherWorldMatrix(0.0f, extent, x, y, m_fWaterHeight);
    d->SetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX tex;
    D3DXMatrixIdentity(&tex);
    // Pins the picture to the world instead of the viewer: u = (x + extent * grid x + drift) /
    // size. With extent 1000, size 500 and no drift, world x 1000 gives u = 2 both at the edge for
    // a viewer at 0 and at the centre for one at 1000. The offset sits in the third row because
    // two-component coordinates enter the matrix with 1 as their third. Size 0 keeps the identity.
    if (m_fWaterTexSize != 0.0f) {
        tex._11 = extent / m_fWaterTexSize;
        tex._22 = extent / m_fWaterTexSize;
        tex._31 = (x + m_vDrift.x) / m_fWaterTexSize;
        tex._32 = -(y + m_vDrift.y) / m_fWaterTexSize;
    }
    d->SetTransform(D3DTS_TEXTURE0, &tex);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d->SetTexture(0, WeatherTextureFrame(m_lpWaterColorTex, m_fWaterFrame));
    d->SetStreamSource(0, m_lpWaterVB, 0, 20);
    d->SetIndices(m_lpWaterIB);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 289, 0, 512);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    if (mask)
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    return 1;
}

}  // namespace D3D_Engine
