// The grass pass: the grass render cells of the grass store drawn ring by ring from the inside
// out, the centre cell last, through one shared index buffer of crossed quads.
#include <algorithm>
#include <cstring>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/shader/ShaderPack.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

namespace {

// Quad q of an item: (0, 1, 2), (2, 1, 3) over its four vertices.
IDirect3DIndexBuffer9* MakeGrassIndices(int items) {
    IDirect3DIndexBuffer9* ib = nullptr;
    const UINT bytes = static_cast<UINT>(items) * 18u * sizeof(uint16_t);
    // An item is three quads, so 12 vertices and 18 indices. 16-bit indices reach 65536 vertices,
    // which allows 5461 items; as RenderGrass asks for N * N, an N above 73 gets no buffer and no
    // grass is drawn.
    if (items < 1 || static_cast<long long>(items) * 12 > 65536 ||
        g_lpD3DDevice->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr) !=
            D3D_OK)
        return nullptr;
    void* p = nullptr;
    if (ib->Lock(0, bytes, &p, 0) == D3D_OK && p) {
        auto* out = static_cast<uint16_t*>(p);
        for (int q = 0; q < items * 3; ++q) {
            // Each quad owns four vertices, so quad 1 gets the indices 4, 5, 6, 6, 5, 7.
            const int base = q * 4;
            const int order[6] = {0, 1, 2, 2, 1, 3};
            for (int k = 0; k < 6; ++k)
                *out++ = static_cast<uint16_t>(base + order[k]);
        }
        ib->Unlock();
    }
    return ib;
}

// Opaque up to 60% of the grass range, then fading out linearly.
IDirect3DTexture9* MakeGradient() {
    IDirect3DTexture9* t = nullptr;
    if (g_lpD3DDevice->CreateTexture(64, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT locked = {};
    if (t->LockRect(0, &locked, nullptr, 0) == D3D_OK && locked.pBits) {
        auto* texels = static_cast<DWORD*>(locked.pBits);
        for (int i = 0; i < 64; ++i) {
            // The value is taken at the texel's centre. Texels 0 to 37 are fully opaque, texel 51
            // gets an alpha of 124 and texel 63 still has 4, so the strip's end is nearly but not
            // quite clear.
            const float u = (i + 0.5f) / 64.0f;
            const float a = u < 0.6f ? 1.0f : std::max(0.0f, (1.0f - u) / 0.4f);
            texels[i] = (static_cast<DWORD>(a * 255.0f) << 24) | 0x00FFFFFFu;
        }
        t->UnlockRect(0);
    }
    return t;
}

}  // namespace

// First brings the render cells, the index buffer and the textures into line with the current
// config, then refills outdated cells, sets the device state, draws, and finally puts back the
// states that later passes would trip over. r.grass and r.grassFills run parallel to
// m_GrassBlocks: the same index means the same block in all three.
void CTerrain::RenderGrass(bool shaders, bool lightMapPass) {
    const int g = m_iGrassBlockNum, G = m_cfg.grassBlockSize;
    if (g < 1 || G < 1 || !g_lpD3DDevice || m_GrassBlocks.size() != static_cast<size_t>(g) * g)
        return;
    IDirect3DDevice9* d = g_lpD3DDevice;
    TerrainRenderData& r = RenderData();
    // Items per cell side; a cell holds N * N items.
    const int N = static_cast<int>(m_cfg.grassUnitNum * G);
    if (r.grass.size() != m_GrassBlocks.size()) {
        // The old cells must give up their resources before assign overwrites them. The fill count
        // of -1 marks the new cells as not yet filled.
        for (TGrassRenderCell& c : r.grass)
            ReleaseGrassCell(c);
        r.grass.assign(m_GrassBlocks.size(), TGrassRenderCell());
        r.grassFills.assign(m_GrassBlocks.size(), -1);
        for (TGrassRenderCell& c : r.grass)
            InitGrassCell(c, G, m_cfg.grassUnitNum);
    }
    // One buffer serves all cells, since they have the same number of items. It is rebuilt when
    // that number changes, and tried again at the next call if its creation failed.
    if (!r.grassIB || r.grassIBItems != N * N) {
        if (r.grassIB)
            r.grassIB->Release();
        r.grassIB = MakeGrassIndices(N * N);
        r.grassIBItems = N * N;
    }
    if (!r.grassIB)
        return;
    if (!r.grassColour && !m_cfg.grassColorFile.empty())
        r.grassColour = LoadTexture(m_cfg.grassColorFile.c_str(), FALSE, TRUE);
    if (!r.grassGradient)
        r.grassGradient = MakeGradient();

    // Cells follow their grass blocks: refilled when the block was refilled.
    const float* aspect = m_GrassTypeAspect.empty() ? nullptr : m_GrassTypeAspect.data();
    // The smaller of the two lists sets the number of types, so that a type index below it is
    // valid in both.
    const int types = static_cast<int>(std::min(m_cfg.grassTypeUV.size(), m_GrassTypeAspect.size()));
    for (size_t i = 0; i < m_GrassBlocks.size(); ++i) {
        const CTerrainGrassBlock& b = m_GrassBlocks[i];
        // A cell is up to date only if both the fill count and the origin match its block. Blocks
        // without data are passed over and their cell is left as it is.
        if (!b.m_bHasData ||
            (r.grassFills[i] == b.m_iFills && r.grass[i].x == b.m_iOriginX && r.grass[i].y == b.m_iOriginY))
            continue;
        TPLBlockRef<TerBlockGrass> ref;
        if (m_GrassBlock.GetData(b.m_iOriginX, b.m_iOriginY, ref) == 1 && ref.data && aspect && types > 0)
            UpdateGrassCell(r.grass[i], b.m_iOriginX, b.m_iOriginY, ref.data, *this, types, m_cfg.grassTypeUV.data(),
                            aspect, r.grassRandom, true);
        r.grassFills[i] = b.m_iFills;
    }

    IDirect3DBaseTexture9* colour = GetDeviceTexture(r.grassColour);
    if (!colour)
        colour = r.white;
    d->SetTexture(0, colour);
    d->SetTexture(1, r.grassGradient);
    // Clamping matters for the gradient: with wrapping, a distance beyond the grass range would
    // read the opaque start of the strip again.
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // In the fixed path the tested alpha is texture times gradient. A fully opaque texel therefore
    // drops out at about 75% of the grass range with 160, and at about 80% with 128.
    d->SetRenderState(D3DRS_ALPHAREF, lightMapPass ? 128 : 160);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    if (lightMapPass) {
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    } else {
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    // The quads are single sheets that must show from both sides.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetIndices(r.grassIB);
    // The declaration and both shaders are needed together; if one is missing, the fixed-function
    // path below draws the grass.
    const bool useShaders =
        shaders && g_lpVertexDeclaration[VD_XYZ_N_T1_C] && g_lpVertexShader[VS_GRASS] && g_lpPixelShader[PS_GRASS];
    if (useShaders) {
        SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_T1_C]);
        SetVertexShader(g_lpVertexShader[VS_GRASS]);
        SetPixelShader(g_lpPixelShader[PS_GRASS]);
        const float c240[4] = {0.0f, 0.5f, 1.0f, 2.0f};
        d->SetVertexShaderConstantF(240, c240, 1);
        // The grass's own light scales and contrasts from the environment; Phong lighting keeps
        // the plain light.
        TGroundWeatherConstants env = m_Weather.GroundConstants(PRT_PARAM_GRASS, m_iGrassRange);
        if (m_iLightingSource == LIGHTING_PHONG) {
            env.prtScale[0] = env.prtScale[1] = 1.0f;
            const float plain[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            std::copy(plain, plain + 4, env.prtContrast);
        }
        d->SetVertexShaderConstantF(241, env.prtScale, 1);
        d->SetVertexShaderConstantF(242, env.prtContrast, 1);
        // The wind leans the grass tops; without a weather the terrain's clock gives the phase.
        float c243[4];
        m_Weather.GrassWind(c243, m_fTimeCounter);
        if (lightMapPass)
            c243[2] = 1.0f;
        d->SetVertexShaderConstantF(243, c243, 1);
        SetCameraShaderConstants(d, true);
    } else {
        SetVertexShader(nullptr);
        SetPixelShader(nullptr);
        SetVertexDeclaration(nullptr);
        D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        // Twice the product of texture and light, so a diffuse value of one half leaves the
        // texture's colour unchanged.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        // Stage 1 fades the alpha with the distance: the gradient read at the distance over the
        // grass range, which each cell's draw carries in the second coordinate set.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }

    float eye[3] = {0.0f, 0.0f, 0.0f};
    if (const TCamera* camera = g_Viewport.lpCamera) {
        eye[0] = camera->Body.x;
        eye[1] = camera->Body.y;
        eye[2] = camera->Body.z;
    }
    // A range of zero would divide by zero, so 1 stands in.
    const float inverseRange = m_iGrassRange > 0 ? 1.0f / static_cast<float>(m_iGrassRange) : 1.0f;
    // The block's offset from the front of m_GrassBlocks is also the index of its render cell. If
    // the origins differ, the cell still holds geometry for another place and is skipped, even for
    // the centre, which is drawn without the data test.
    auto draw = [&](int row, int col, bool needData) {
        const CTerrainGrassBlock* b = GetGrassBlock(row, col);
        if (!b || (needData && !b->m_bHasData))
            return;
        const TGrassRenderCell& cell = r.grass[static_cast<size_t>(b - m_GrassBlocks.data())];
        if (cell.x != b->m_iOriginX || cell.y != b->m_iOriginY)
            return;
        if (useShaders)
            RenderGrassShader(cell);
        else
            RenderGrassFixed(cell, eye, inverseRange);
    };
    // Ring k has 8 * k cells: for g = 5 the rings hold 8 and 16, and the centre makes 25. The
    // packed position carries the row in its low 16 bits and the column in its high ones.
    for (int k = 1; k <= g / 2; ++k) {
        for (int i = 0; i < 8 * k; ++i) {
            const unsigned pos = D3D_Engine::GetPositionByRing(k, i, g);
            draw(static_cast<int>(pos & 0xFFFFu), static_cast<int>(pos >> 16), true);
        }
    }
    draw(g / 2, g / 2, false);

    // Undoes the culling, stage, alpha and shader settings from above, so that later draws do not
    // inherit them.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Blending was switched on only for the light map pass; the other pass has already turned it
    // off.
    if (lightMapPass)
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
}

}  // namespace D3D_Engine
