// Drawing the ground: the shader and fixed-function ground passes over the visible height blocks,
// the grass pass, the highlighted block and projected decals.
#include "world/terrain/TerrainRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Light.h"
#include "engine/shader/ShaderPack.h"
#include "scene/mesh/MeshRender.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

using Clock = std::chrono::steady_clock;

// These four values go to vertex register 240 and, where a pixel program needs them, to pixel
// register 5. The ground, highlight and decal passes each upload them again before drawing, so
// none relies on what another pass left in those registers.
constexpr float kTerrainConstants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
// Material colour sources (kSourceMaterial, kSourceColor1).
constexpr DWORD kSourceMaterial = 0;
constexpr DWORD kSourceColor1 = 1;

// Elapsed CPU time from a monotonic clock. Direct3D queues its work, so the pass times built from
// this measure the issuing of calls and not the drawing on the graphics card.
float Seconds(Clock::time_point since) {
    return std::chrono::duration<float>(Clock::now() - since).count();
}

void SetSampler(DWORD s, DWORD address, DWORD filter) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
}

// The shader path needs the device capability, the vertex layout and both ground programs, because
// the lighting source chooses between the two at draw time. Render asks once per call and hands
// the answer down, so that vertex colours, material cells and the ground pass agree on one path.
bool ShaderPath() {
    return (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && g_lpVertexDeclaration[VD_XYZ_N_C] &&
           g_lpVertexShader[VS_TERRAIN_PHONG] && g_lpVertexShader[VS_TERRAIN_PRT];
}

// Makes a one-level 32-bit texture from w * h tightly packed ARGB texels. The caller owns the
// returned reference. The managed pool lets the contents outlive a device reset.
IDirect3DTexture9* MakeSolidTexture(int w, int h, const DWORD* texels) {
    IDirect3DTexture9* t = nullptr;
    if (g_lpD3DDevice->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &t, nullptr) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT locked = {};
    if (t->LockRect(0, &locked, nullptr, 0) == D3D_OK && locked.pBits) {
        // Copied row by row because Pitch, the byte distance between rows, may be larger than w *
        // 4.
        for (int row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                        texels + static_cast<size_t>(row) * w, static_cast<size_t>(w) * 4);
        t->UnlockRect(0);
    }
    return t;
}

}  // namespace

// Creates the render data on first use, so callers need no separate setup step. The reference
// stays good until ReleaseRender destroys the object; the next call after that starts over with
// empty data.
TerrainRenderData& CTerrain::RenderData() {
    if (!m_pRender)
        m_pRender = std::make_unique<TerrainRenderData>();
    TerrainRenderData& r = *m_pRender;
    // Tested on each call and not just at creation: render data may be made before there is a
    // device, and the white texture then follows on the first call that finds one.
    if (!r.white && g_lpD3DDevice) {
        const DWORD white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        r.white = MakeSolidTexture(2, 2, white);
    }
    return r;
}

// Frees what the render data holds before the object itself goes. The material cells and the
// ground weather are released through m_TexTable, so the table must still be alive here. A second
// call finds no render data and returns at once.
void CTerrain::ReleaseRender() {
    if (!m_pRender)
        return;
    ReleaseCollisionTexture();
    TerrainRenderData& r = *m_pRender;
    r.blocks.clear();
    for (TMaterialRenderCell& c : r.materials)
        ReleaseMaterialCell(c, m_TexTable);
    for (TGrassRenderCell& c : r.grass)
        ReleaseGrassCell(c);
    if (r.grassIB)
        r.grassIB->Release();
    if (r.grassGradient)
        r.grassGradient->Release();
    if (r.white)
        r.white->Release();
    if (r.lightRamp)
        r.lightRamp->Release();
    ReleaseTexture(r.grassColour);
    ReleaseGroundWeather(r, m_TexTable);
    m_pRender.reset();
}

// Returns the drawable counterpart of a height block, brought up to date on the way: the slot is
// found from the block's address, the layout is rebuilt when level or size differ, and the
// vertices are refilled when the data, place, stitching or colour mode changed. Null means there
// is nothing to draw, and callers skip the block.
CTerrainRenderBlock* CTerrain::GetRenderBlock(CTerrainBlock* block) {
    if (!block || !block->m_bHasData || !g_lpD3DDevice || m_cfg.blockSize < 1)
        return nullptr;
    TerrainRenderData& r = RenderData();
    // Slots 0 to 8 belong to the centre blocks and the ring blocks follow from 9. A different ring
    // size throws all render blocks away, which also invalidates pointers returned earlier; within
    // one pass the ring keeps its size, so pointers gathered there stay good.
    const size_t need = 9 + m_RingBlocks.size();
    if (r.blocks.size() != need) {
        r.blocks.clear();
        r.blocks.resize(need);
        r.blockFills.assign(need, -1);
    }
    size_t index = 0;
    // The slot is the block's position in its array, so a block that lies in neither array, such
    // as a copy, gets null. The third ring block lands in slot 9 + 2 = 11.
    if (block >= m_CentreBlocks && block < m_CentreBlocks + 9)
        index = static_cast<size_t>(block - m_CentreBlocks);
    else if (!m_RingBlocks.empty() && block >= m_RingBlocks.data() && block < m_RingBlocks.data() + m_RingBlocks.size())
        index = 9 + static_cast<size_t>(block - m_RingBlocks.data());
    else
        return nullptr;
    CTerrainRenderBlock& rb = r.blocks[index];
    const float step = static_cast<float>(m_cfg.vertexStep);
    if (rb.Layout().vertexCount == 0 || rb.Layout().level != block->m_iLevel || rb.Layout().size != block->m_iSize) {
        rb.SetLevel(block->m_iSize, block->m_iLevel, step);
        // A fill count of -1 marks the slot as never filled, which forces the update below after
        // the layout was rebuilt.
        r.blockFills[index] = -1;
    }
    // Stitch the sides whose neighbour is drawn with a wider spacing: it has no vertex at the
    // odd places of the shared edge.
    const int spacing = rb.Layout().spacing;
    int edges = 0;
    static const int kSide[4][3] = {
        {0, -1, TERRAIN_EDGE_LEFT}, {1, 0, TERRAIN_EDGE_TOP}, {0, 1, TERRAIN_EDGE_RIGHT}, {-1, 0, TERRAIN_EDGE_BOTTOM}};
    for (const auto& side : kSide) {
        const CTerrainBlock* n = GetHeightBlockByPosition(block->m_iRow + side[0], block->m_iCol + side[1]);
        // The spacing of a level is 1 << ((level + 1) / 2): level 0 gives 1, levels 1 and 2 give
        // 2, level 3 gives 4. The cap of 30 keeps the shift inside an int. Only a neighbour that
        // is strictly coarser sets the bit, so of two unequal blocks the finer one does the
        // stitching.
        if (n && n != block && (1 << std::min((n->m_iLevel + 1) / 2, 30)) > spacing)
            edges |= side[2];
    }
    const bool colours = r.shaderColours;
    // Any one of these differences makes the vertices stale. The edge bits are among them because
    // a neighbour's change of level alters this block's border even when its own heights stay the
    // same.
    if (r.blockFills[index] != block->m_iFills || rb.OriginX() != block->m_iOriginX ||
        rb.OriginY() != block->m_iOriginY || rb.Edges() != edges || rb.ShaderColours() != colours) {
        TPLBlockRef<TerrainHeightData> ref;
        const bool have = m_HmpBlock.GetData(block->m_iOriginX, block->m_iOriginY, ref) == 1 && ref.data;
        rb.Update(block->m_iOriginX, block->m_iOriginY, have ? &ref : nullptr, edges, colours, true);
        r.blockFills[index] = block->m_iFills;
    }
    return rb.HasBuffers() && rb.OriginX() >= 0 ? &rb : nullptr;
}

namespace {

// Tests the block's box against the view frustum. The box is built in block space, from 0 to the
// side length and between the lowest and highest vertex, and a translation puts it in the world.
// With origin 64 and step 2 the shift is 128.
bool BlockVisible(const CTerrainRenderBlock& rb, float step) {
    const float side = rb.Layout().size * step;
    const _POINT3 lo(0.0f, 0.0f, rb.MinZ()), hi(side, side, rb.MaxZ());
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    world._41 = step * rb.OriginX();
    world._42 = step * rb.OriginY();
    return OBBInFrustum(&lo, &hi, &world);
}

}  // namespace

namespace {

// The states every ground pass starts from: lighting as the scene has it (a scene without lights
// draws unlit), the ground's material, depth on, no blending. Returns the flags with
// RENDER_NOLIGHT added for an unlit scene.
DWORD SetGroundStates(IDirect3DDevice9* d, DWORD flags) {
    // The returned flags carry the unlit case onwards: the shader path ignores the fixed lighting
    // state and has to switch off its sun constant by itself.
    if (g_iSceneLightCount < 1) {
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        flags |= RENDER_NOLIGHT;
    } else {
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
    }
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {0.6f, 0.6f, 0.6f, 1};
    material.Emissive = {0, 0, 0, 1};
    material.Power = 20.0f;
    d->SetMaterial(&material);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The ground is opaque whatever the pass before it blended (particles, a first view of the
    // same frame).
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    return flags;
}

}  // namespace

// Draws one view of the terrain. The order matters: opaque ground first, then the deferred sky and
// the ground rain, then objects and grass tested against the ground's depth, and the shadow pass
// last so that it covers both. Without initialisation or a device it returns the info untouched.
TerrainRenderInfo CTerrain::Render(DWORD dwFlags, DWORD dwShow) {
    TerrainRenderInfo info;
    if (!m_bInit || !g_lpD3DDevice)
        return info;
    IDirect3DDevice9* d = g_lpD3DDevice;
    const bool shaders = ShaderPath();
    // Must be set before the first GetRenderBlock of the frame, which compares it with the mode
    // each block was filled for and refills the vertices on a mismatch.
    RenderData().shaderColours = shaders;
    dwFlags = SetGroundStates(d, dwFlags);

    if (m_iRange > 0 && (dwShow & SHOW_TERRAIN) && m_cfg.blockSize >= 1) {
        const auto t = Clock::now();
        // Has to come before either ground pass, since CurrentMaterialCell indexes the arrays that
        // are sized here.
        PrepareMaterialCells();
        m_TexTable.SetShaderMode(shaders);
        if (shaders)
            RenderGroundShader(dwFlags, info);
        else
            RenderGroundFixed(dwFlags, info);
        info.fGround = Seconds(t);
    }
    // The sky's layers when Render_PreProcessBehindGround left them for after the ground.
    m_Weather.RenderSkyBehindGround();
    // Rain on the ground just drawn (not in the water's mirror image).
    if (m_iRange > 0 && (dwShow & SHOW_TERRAIN) && m_cfg.blockSize >= 1 && !(dwFlags & RENDER_REFLECT))
        m_Weather.RenderGroundRain();

    DWORD writeMask = 0xF;
    // The mask is read back so that it can be restored after the object passes. The initial 0xF,
    // all channels, is what gets restored if the read fails.
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &writeMask);
    // 7 allows red, green and blue but not alpha. On the fixed path LightRampSweep has just stored
    // the water's cover in the destination alpha, and objects or grass writing alpha would destroy
    // it.
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    // These flags select a kind of object pass. They are cleared first so that each RenderObjects
    // call below carries just the one it adds itself.
    dwFlags &= ~(RENDER_NOZWRITE | RENDER_SHADOW | RENDER_ALPHA);
    // The placed objects: the collecting pass, then the objects drawn without depth writes.
    if (dwShow & SHOW_OBJECT) {
        RenderObjects(dwFlags, info);
        RenderObjects(dwFlags | RENDER_NOZWRITE, info);
    }
    if (m_iGrassRange > 0 && (dwShow & SHOW_GRASS)) {
        const auto t = Clock::now();
        RenderGrass(shaders);
        info.fGrass = Seconds(t);
    }
    // The shadow casters with their volumes, over the ground and the grass.
    if (dwShow & SHOW_OBJECT)
        RenderObjects(dwFlags | RENDER_SHADOW, info);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, writeMask);
    return info;
}

// Keeps a square grid of material cells, one for each material block around the viewer, and
// rebuilds it only when its size changes.
void CTerrain::PrepareMaterialCells() {
    TerrainRenderData& r = RenderData();
    // Whole blocks on both sides of the centre plus a margin of three: a range of 64 with blocks
    // of 32 gives 2 * 2 + 3 = 7, hence 49 cells. The integer division drops a partly covered
    // block.
    const int n = 2 * (m_iRange / m_cfg.blockSize) + 3;
    if (r.materials.size() == static_cast<size_t>(n) * n)
        return;
    // The cells must be released before assign overwrites them, because what they hold from the
    // texture table is given back through ReleaseMaterialCell.
    for (TMaterialRenderCell& c : r.materials)
        ReleaseMaterialCell(c, m_TexTable);
    r.materials.assign(static_cast<size_t>(n) * n, TMaterialRenderCell());
    r.materialFills.assign(r.materials.size(), -1);
    r.materialShaders.assign(r.materials.size(), false);
    for (TMaterialRenderCell& c : r.materials)
        InitMaterialCell(c, m_cfg.texMaskSize);
}

// Finds the material cell of a height block by row and column and rebuilds it if it is out of date
// or was made for the other path. Null means the block has no material data, and the callers then
// draw plain ground.
TMaterialRenderCell* CTerrain::CurrentMaterialCell(const CTerrainBlock& b, bool shaders) {
    const CTerrainMtlBlock* m = GetMtlBlock(b.m_iRow, b.m_iCol);
    if (!m || !m->m_bHasData)
        return nullptr;
    TerrainRenderData& r = RenderData();
    // The material block's place in m_MtlBlocks is also the index into materials, materialFills
    // and materialShaders. The four must keep the same order, and the grid may not hold more
    // blocks than PrepareMaterialCells made cells.
    const size_t at = static_cast<size_t>(m - m_MtlBlocks.data());
    TMaterialRenderCell& cell = r.materials[at];
    TPLBlockRef<TerBlockMaterial> ref;
    // Origin, layer count and texture ids catch a cell that now stands for another place or other
    // layers; the fill count catches new contents at the same place.
    const bool changed = cell.x != m->m_iOriginX || cell.y != m->m_iOriginY || cell.layerCount != m->m_iLayerNum ||
                         cell.textureIds != m->m_dwTexIDs || r.materialFills[at] != m->m_iFills;
    // A cell built for the other path is built again.
    if ((changed || r.materialShaders[at] != shaders) && m_MtlBlock.GetData(m->m_iOriginX, m->m_iOriginY, ref) == 1 &&
        ref.data) {
        UpdateMaterialCell(cell, m->m_iOriginX, m->m_iOriginY, ref.data, m_TexTable, shaders, true);
        r.materialFills[at] = m->m_iFills;
        r.materialShaders[at] = shaders;
    }
    // If the data could not be fetched the cell is returned as it stands. Its recorded state was
    // not touched, so the comparison fails again on the next call and the update is tried once
    // more.
    return &cell;
}

// Loads the constants that hold for the whole ground pass; the ones that vary by block follow in
// DrawGroundBlocksShader. The pixel program is left empty here because it is chosen for each
// block.
void CTerrain::SetGroundShaderConstants(DWORD flags) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_C]);
    SetPixelShader(nullptr);
    d->SetPixelShaderConstantF(5, kTerrainConstants, 1);
    d->SetVertexShaderConstantF(240, kTerrainConstants, 1);
    SetCameraShaderConstants(g_lpD3DDevice, true);
    d->SetRenderState(D3DRS_FILLMODE, (flags & RENDER_WIRE) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    SetVertexShader(g_lpVertexShader[m_iLightingSource == LIGHTING_PRT ? VS_TERRAIN_PRT : VS_TERRAIN_PHONG]);
    // Light scales and contrasts, cloud shadow and its scroll follow the weather's
    // environment (neutral without one).
    const TGroundWeatherConstants env = m_Weather.GroundConstants(PRT_PARAM_TERRAIN, m_iGrassRange);
    const float c180[4] = {1.0f / -0.2f, 0.9f, 0.6f, 20.0f};
    const float c10[4] = {0.3f, 0.59f, 0.11f, 0.0f};
    // The cloud picture's size is passed as a reciprocal, and a size of zero or less gives 0 in
    // place of a division by zero.
    const float c186[4] = {-env.cloudScroll[0], env.cloudScroll[1],
                           m_cfg.cloudShadowSize > 0 ? 1.0f / m_cfg.cloudShadowSize : 0.0f, 0.0f};
    // Vertex and pixel programs have separate register files, so a value that both stages read is
    // uploaded twice under different numbers.
    d->SetVertexShaderConstantF(241, env.prtScale, 1);
    d->SetPixelShaderConstantF(29, env.prtScale, 1);
    d->SetVertexShaderConstantF(242, env.prtContrast, 1);
    d->SetPixelShaderConstantF(25, env.prtContrast, 1);
    d->SetVertexShaderConstantF(180, c180, 1);
    d->SetPixelShaderConstantF(26, c180, 1);
    d->SetPixelShaderConstantF(27, env.cloudShadow, 1);
    d->SetPixelShaderConstantF(10, c10, 1);
    d->SetVertexShaderConstantF(186, c186, 1);
}

namespace {

// The shader fog from the device's fog (c238, pixel c2 and c3), with the fixed fog turned off for
// the ground's draws; returns whether the fixed fog was on.
bool SetGroundShaderFog(IDirect3DDevice9* d) {
    float fog[4];
    CurrentFogScaleOffset(d, fog);
    d->SetVertexShaderConstantF(238, fog, 1);
    d->SetPixelShaderConstantF(2, fog, 1);
    DWORD fogColour = 0;
    d->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
    // The device stores the fog colour as packed ARGB, so red is in bits 16 to 23. A colour of
    // 0x00FF8000 becomes 1.0, 0.502, 0.0.
    const float c3[4] = {((fogColour >> 16) & 0xFF) / 255.0f, ((fogColour >> 8) & 0xFF) / 255.0f,
                         (fogColour & 0xFF) / 255.0f, 1.0f};
    d->SetPixelShaderConstantF(3, c3, 1);
    DWORD fogOn = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fogOn);
    if (fogOn)
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    return fogOn != FALSE;
}

}  // namespace

// Sets up the textures, samplers and constants for the shader ground, draws the blocks, then
// undoes what later passes would trip over: bound textures, snow, fog, the sun colour, the fill
// mode and the programs.
void CTerrain::RenderGroundShader(DWORD flags, TerrainRenderInfo& info) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    SetGroundShaderConstants(flags);
    // Snow whitens the faces turned up enough (strength 0 keeps it off); the cloud
    // shadow picture darkens by c27 where it is bright (none: no shadow).
    const TGroundSnow snow = PrepareGroundSnow(RenderData(), *this);
    d->SetVertexShaderConstantF(243, snow.c243, 1);
    d->SetPixelShaderConstantF(28, snow.c28, 1);
    SetSampler(7, D3DTADDRESS_WRAP, D3DTEXF_LINEAR);
    d->SetTexture(7, snow.texture);
    SetSampler(5, D3DTADDRESS_WRAP, D3DTEXF_LINEAR);
    d->SetTexture(5, GroundCloudShadow(*this));
    const bool fogOn = SetGroundShaderFog(d);
    // Without an active light the sun term is off (light 0's colour keeps its last value).
    float sun[4] = {0, 0, 0, 0};
    // The sun colour is saved before it may be blacked out, as register 201 is not written again
    // by this pass and later draws would otherwise stay dark. It is put back after the blocks,
    // whether or not it was changed.
    d->GetVertexShaderConstantF(201, sun, 1);
    const float dark[4] = {0, 0, 0, 0};
    if (flags & RENDER_NOLIGHT)
        d->SetVertexShaderConstantF(201, dark, 1);
    SetSampler(0, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    for (DWORD s = 1; s <= 4; ++s)
        SetSampler(s, D3DTADDRESS_WRAP, D3DTEXF_LINEAR);
    SetSampler(15, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);

    DrawGroundBlocksShader(snow, info);

    d->SetTexture(15, nullptr);
    for (DWORD s = 0; s <= 7; ++s)
        d->SetTexture(s, nullptr);
    // Other passes share the ground programs (the light-map pass): no snow there.
    const float noSnow[4] = {0, 0, 0, 0};
    d->SetVertexShaderConstantF(243, noSnow, 1);
    if (fogOn)
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetVertexShaderConstantF(201, sun, 1);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
}

void CTerrain::DrawGroundBlocksShader(const TGroundSnow& snow, TerrainRenderInfo& info) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    const int B = m_cfg.blockSize;
    const float step = static_cast<float>(m_cfg.vertexStep);
    // The reciprocal of a block's side in world units. With 32 cells of step 2 the side is 64 and
    // inv is 1/64.
    const float inv = 1.0f / (static_cast<float>(B) * step);
    // The visible blocks are drawn grouped by pixel shader and layer textures: a software
    // renderer pays for every program and texture switch. The ground is opaque and
    // depth-tested, so the order does not change the picture.
    struct BlockDraw {
        CTerrainBlock* block;
        CTerrainRenderBlock* render;
        TMaterialRenderCell* cell;  // null: the plain ground shader
        int layers;
        IDirect3DTexture9* firstLayer;
    };
    // Collected first and drawn later, so the entries hold pointers into the render blocks and
    // material cells. Neither array may be resized between the two loops.
    std::vector<BlockDraw> draws;
    draws.reserve(9 + m_RingBlocks.size());
    // Gathers one block if it can be drawn and is in view. GetRenderBlock comes first because it
    // refreshes the heights that the visibility box is made of.
    auto prepareBlock = [&](CTerrainBlock& b) {
        CTerrainRenderBlock* rb = GetRenderBlock(&b);
        if (!rb || !BlockVisible(*rb, step))
            return;
        BlockDraw draw{&b, rb, nullptr, 0, nullptr};
        if (TMaterialRenderCell* cell = CurrentMaterialCell(b, true)) {
            draw.cell = cell;
            draw.layers = cell->layerCount;
            // The first layer's texture is only a sort key here; SetShaderLayers binds the
            // textures when the block is drawn.
            draw.firstLayer = LayerTexture(*cell, 0, m_fTimeCounter);
            ++info.iMaterials;
        }
        draws.push_back(draw);
    };
    for (CTerrainBlock& b : m_CentreBlocks)
        prepareBlock(b);
    for (CTerrainBlock& b : m_RingBlocks)
        prepareBlock(b);
    // Blocks without a cell have zero layers and come first. std::less is used because comparing
    // unrelated pointers with a plain < gives no guaranteed order, and a sort needs a consistent
    // one.
    std::stable_sort(draws.begin(), draws.end(), [](const BlockDraw& a, const BlockDraw& b) {
        if (a.layers != b.layers)
            return a.layers < b.layers;
        return std::less<IDirect3DTexture9*>()(a.firstLayer, b.firstLayer);
    });
    for (const BlockDraw& draw : draws) {
        CTerrainBlock& b = *draw.block;
        // Falls back to the plain ground program both when the block has no cell and when
        // SetShaderLayers reports that no layer was set.
        if (!draw.cell || SetShaderLayers(*draw.cell, 0, GetHeightBlockSize(), B, m_cfg.texWarp, m_fTimeCounter,
                                          m_Weather.WeatherSeconds()) < 1)
            SetPixelShader(g_lpPixelShader[PS_TERRAIN_TEX]);
        // The block's column and row together with the reciprocal side let world coordinates
        // become block coordinates. For origin 96 and 32 cells per block the column is 3; at step
        // 2, world x 224 times 1/64 is 3.5, halfway across that block.
        const float c185[4] = {static_cast<float>(b.m_iOriginX / B), static_cast<float>(b.m_iOriginY / B), 0.0f, inv};
        d->SetVertexShaderConstantF(185, c185, 1);
        float c189[4];
        SnowBlockConstant(snow, b.m_iOriginX / B, b.m_iOriginY / B, c189);
        d->SetVertexShaderConstantF(189, c189, 1);
        // Baked light slots are numbered row by row over the whole map: origin (96, 64) with 32
        // cells per block and 16 blocks per row gives 2 * 16 + 3 = 35. Other lighting sources pass
        // -1, for which GetBlockPRTTexture returns the white texture.
        const int slot = m_iLightingSource == LIGHTING_PRT && !m_PRTSlots.empty()
                             ? (b.m_iOriginY / B) * m_iBlockNum + b.m_iOriginX / B
                             : -1;
        if (draw.render->Render(step, 0.0f, GetBlockPRTTexture(slot, &b)))
            ++info.iBlocks;
    }
}

// Per block one pass per texture layer: stage 0 the layer's texture over the block
// coordinates scaled and scrolled like the shaders' layers, stage 1 its mask (cells
// of two layers or more) weighting the colour; the first pass replaces, the others
// add. A block without layers shows its light alone.
void CTerrain::DrawGroundBlockFixed(CTerrainBlock& b, const TGroundSnow& snow, TerrainRenderInfo& info) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    const int B = m_cfg.blockSize;
    const float step = static_cast<float>(m_cfg.vertexStep);
    CTerrainRenderBlock* rb = GetRenderBlock(&b);
    if (!rb || !BlockVisible(*rb, step))
        return;
    TMaterialRenderCell* cell = CurrentMaterialCell(b, false);
    if (cell)
        ++info.iMaterials;
    if (snow.on) {
        // Snow covers the whole block in one pass.
        d->SetTexture(0, snow.texture);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        float c189[4];
        SnowBlockConstant(snow, b.m_iOriginX / B, b.m_iOriginY / B, c189);
        D3DXMATRIX t;
        D3DXMatrixIdentity(&t);
        // Two-component texture coordinates enter the texture matrix as (u, v, 1), so the offset
        // belongs in the third row and not in the fourth as in a world matrix. The layer matrices
        // further down follow the same rule.
        t._11 = t._22 = c189[0];
        t._31 = c189[2];
        t._32 = c189[3];
        d->SetTransform(D3DTS_TEXTURE0, &t);
        if (rb->RenderFixedTextured(step, 0.0f))
            ++info.iBlocks;
        return;
    }
    const int layers = cell ? cell->layerCount : 0;
    if (layers < 1) {
        d->SetTexture(0, nullptr);
        d->SetTexture(1, nullptr);
        // Without a texture the second argument, the diffuse light, is selected alone. The
        // operation goes back to modulate afterwards, since the next block may have layers and the
        // caller sets it only once.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        if (rb->RenderFixedTextured(step, 0.0f))
            ++info.iBlocks;
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        return;
    }
    bool drawn = false;
    for (int i = 0; i < layers; ++i) {
        SetLayerTextures(*cell, i, m_fTimeCounter);
        const TTexInfo* layerInfo = cell->info[i];
        const float w = layerInfo ? layerInfo->w : 1.0f;
        // Repeats of the layer over one block: a texWarp of 8 and a texture width of 2 give 4. A
        // missing info counts as width 1, and a width that is not positive leaves texWarp
        // undivided.
        const float scale = w > 0.0f ? m_cfg.texWarp / w : static_cast<float>(m_cfg.texWarp);
        D3DXMATRIX t;
        D3DXMatrixIdentity(&t);
        t._11 = t._22 = scale;
        t._31 = scale * static_cast<float>(b.m_iOriginX / B);
        t._32 = scale * static_cast<float>(b.m_iOriginY / B);
        // Whole repeats are dropped from the offset. Stage 0 wraps, so the picture is the same,
        // and small coordinates keep their precision far from the map's origin. At scale 2.5 the
        // block in column 3 starts at 7.5, which becomes 0.5.
        t._31 -= std::floor(t._31);
        t._32 -= std::floor(t._32);
        d->SetTransform(D3DTS_TEXTURE0, &t);
        d->SetTextureStageState(1, D3DTSS_COLOROP, layers >= 2 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        // The first layer settles the depth. The further layers draw the same vertices again and
        // so match it exactly; the equal test confines them to the ground that is visible, and
        // they have no depth to write.
        d->SetRenderState(D3DRS_ZFUNC, i == 0 ? D3DCMP_LESSEQUAL : D3DCMP_EQUAL);
        d->SetRenderState(D3DRS_ZWRITEENABLE, i == 0 ? TRUE : FALSE);
        drawn = rb->RenderFixedTextured(step, 0.0f) || drawn;
    }
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    if (drawn)
        ++info.iBlocks;
}

// Runs the ground on the fixed pipeline: shared stage and light states, one DrawGroundBlockFixed
// per block, the water cover sweep, and then the states back. The stage setup must precede the
// blocks because they change only what differs between layers.
void CTerrain::RenderGroundFixed(DWORD flags, TerrainRenderInfo& info) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    // Fixed function: the lit ground, its colour from the vertex colour (baked light) or
    // the material, scaled like the shaders' PRT scales.
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetVertexDeclaration(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const DWORD source = m_iLightingSource == LIGHTING_PRT ? kSourceColor1 : kSourceMaterial;
    d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, source);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, source);
    d->SetRenderState(D3DRS_FILLMODE, (flags & RENDER_WIRE) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // The current scales are read before the weather's values replace them, so that light on
    // everything drawn after the ground is unaffected.
    const float lightScale = GetLightScale(0), ambientScale = GetAmbientScale();
    const TGroundWeatherConstants env = m_Weather.GroundConstants(PRT_PARAM_TERRAIN, m_iGrassRange);
    SetLightScale(0, env.prtScale[1] / 1.56f);
    SetAmbientScale(env.prtScale[0] / 2.5f);
    const TGroundSnow snow = PrepareGroundSnow(RenderData(), *this);
    // Stage 0: the layer's texture times the light; stage 1: times the mask's alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetSampler(0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR);
    SetSampler(1, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    m_TexTable.SetShaderMode(false);
    for (CTerrainBlock& b : m_CentreBlocks)
        DrawGroundBlockFixed(b, snow, info);
    for (CTerrainBlock& b : m_RingBlocks)
        DrawGroundBlockFixed(b, snow, info);
    // Must run after all the ground blocks, whose depth it matches with an equal test, and before
    // the resets below: it relies on the vertex format set above and leaves its ramp texture and
    // stage operations for those resets to clear.
    LightRampSweep(RenderData(), static_cast<float>(m_cfg.vertexStep));
    SetLightScale(0, lightScale);
    SetAmbientScale(ambientScale);
    // From here the stages return to what other passes expect. In particular a texture transform
    // left on would distort the coordinates of whatever is drawn next, and stage 1 gets back its
    // own coordinate set.
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, kSourceColor1);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, kSourceMaterial);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
}

// Draws the visible ground again, writing nothing but destination alpha. It does nothing when the
// weather reports no water cover.
void CTerrain::LightRampSweep(TerrainRenderData& r, float step) {
    // The water drawn over the ground on this path blends by the destination alpha, which
    // therefore must hold how much of the water's colour covers the ground there: the opacity
    // scaled by the depth under the water in units of the water's depth value, reaching the full
    // opacity (what the shader path's water shows) a depth value down. The fixed pipeline makes
    // no coordinates from positions, so each vertex gets its depth on the CPU; the ramp turns
    // the coordinate into alpha.
    float cover[3];
    if (!m_Weather.WaterCover(cover))
        return;
    IDirect3DDevice9* d = g_lpD3DDevice;
    // The ramp is made once and kept in the render data until ReleaseRender. Texel i has i in all
    // four channels, so the coordinate picks the alpha directly.
    if (!r.lightRamp) {
        std::vector<DWORD> ramp(256);
        for (DWORD i = 0; i < 256; ++i)
            ramp[i] = i << 24 | i << 16 | i << 8 | i;
        r.lightRamp = MakeSolidTexture(256, 1, ramp.data());
        if (!r.lightRamp)
            return;
    }
    DWORD writeMask = 0xF, lighting = TRUE, fog = FALSE;
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &writeMask);
    d->GetRenderState(D3DRS_LIGHTING, &lighting);
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The equal test lets only the visible ground surface write its cover. This needs
    // RenderFixedWith to put the vertices at the same positions as the passes before it.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTexture(0, r.lightRamp);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    SetSampler(0, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    // Texel i sits at (i + 0.5) / 256: coordinate (255 a + 0.5) / 256 reads alpha a.
    const auto coverOf = [&](const TerrainVertex& v, DWORD&, float& u, float& w) {
        // cover[1] is the water's height, cover[0] the rate per unit of depth and cover[2] the
        // full opacity. With 0.5, 10 and 0.8, ground at height 9 gives 0.8 * 0.5 = 0.4 and u =
        // 102.5 / 256, the middle of texel 102. Ground above the water clamps to 0.
        const float a = cover[2] * std::clamp((cover[1] - v.z) * cover[0], 0.0f, 1.0f);
        u = (255.0f * a + 0.5f) / 256.0f;
        w = 0.5f;
    };
    const auto sweep = [&](CTerrainBlock& b) {
        CTerrainRenderBlock* rb = GetRenderBlock(&b);
        if (rb && BlockVisible(*rb, step))
            rb->RenderFixedWith(step, coverOf);
    };
    for (CTerrainBlock& b : m_CentreBlocks)
        sweep(b);
    for (CTerrainBlock& b : m_RingBlocks)
        sweep(b);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, writeMask);
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The transform and the wrapping sampler go back to what RenderGroundFixed had set for its
    // layers, because the sweep turned both off to read the ramp with raw, clamped coordinates.
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    SetSampler(0, D3DTADDRESS_WRAP, D3DTEXF_LINEAR);
}

// Gives the baked light texture of a slot after asking for its update. A negative index, a missing
// slot or a slot without a texture yet all yield the white texture, so the block is still drawn
// with a neutral factor.
IDirect3DTexture9* CTerrain::GetBlockPRTTexture(int index, CTerrainBlock* block) {
    TerrainRenderData& r = RenderData();
    if (index < 0)
        return r.white;
    UpdateShadowBlockTex(index, block, 0);
    TerrainPRTSlot* slot = GetPRTSlot(index);
    // The slot's texture is loaded once into a local, so the pointer that is tested is the same
    // one that is returned even if the slot changes in between.
    IDirect3DTexture9* t = slot ? slot->texture.load() : nullptr;
    return t ? t : r.white;
}

// Tints the block under a world position with an ARGB colour. Returns 1 only if something was
// drawn, and 0 for a position outside the map or the loaded range.
int CTerrain::HighLightBlock(float x, float y, DWORD color) {
    if (!m_bInit || m_cfg.blockSize < 1 || !g_lpD3DDevice || !m_bRangeSet)
        return 0;
    const float world = static_cast<float>(GetWorldSize());
    // Written as a negated conjunction so that a NaN coordinate, for which each comparison is
    // false, is refused as well.
    if (!(x >= 0.0f && y >= 0.0f && x < world && y < world))
        return 0;
    const RECT rect = GetVisualBlockRect();
    // In this rectangle bottom is the smaller y and top the larger. The upper edges are exclusive,
    // so a position on them belongs to no loaded block.
    if (!(x >= rect.left && x < rect.right && y >= rect.bottom && y < rect.top))
        return 0;
    const float S = static_cast<float>(m_cfg.vertexStep);
    // World units are divided by the vertex spacing, because blocks are looked up in vertex units.
    CTerrainBlock* block = GetHeightBlockByPosition(x / S, y / S);
    CTerrainRenderBlock* rb = GetRenderBlock(block);
    if (!rb)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, color);
    SetStageSelect(d, 0, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Drawn over the block's own ground: equal depths pass.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const bool shaders = ShaderPath() && g_lpVertexShader[VS_TERRAIN_HL];
    bool drawn = false;
    if (shaders) {
        SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_C]);
        SetVertexShader(g_lpVertexShader[VS_TERRAIN_HL]);
        SetPixelShader(nullptr);
        d->SetVertexShaderConstantF(240, kTerrainConstants, 1);
        SetCameraShaderConstants(g_lpD3DDevice, true);
        // The decal shader's inputs for a plain colour: no height fade, the colour itself.
        const float c6[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const float c7[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                             ((color >> 24) & 0xFF) / 255.0f};
        d->SetVertexShaderConstantF(6, c6, 1);
        d->SetVertexShaderConstantF(7, c7, 1);
        drawn = rb->Render(S, 0.0f, nullptr);
        SetVertexShader(nullptr);
    } else {
        SetVertexShader(nullptr);
        SetPixelShader(nullptr);
        SetVertexDeclaration(nullptr);
        // The block's world-placed vertices, as the ground's passes drew them (the texture
        // coordinates are there but the colour comes from the factor).
        D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        drawn = rb->RenderFixed(S, 0.0f);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        d->SetTransform(D3DTS_WORLD, &identity);
    }
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    return drawn ? 1 : 0;
}

// Projects a decal onto the ground and then onto objects. Bit 0 of the flags asks for the ground
// and bits 1 to 6 name object kinds, so 0x06 skips the ground but still reaches the objects. The
// result is the ground's; 0 there also stops the object pass.
int CTerrain::RenderDecal(float x0, float y0, float x1, float y1, Texture* pTex, float fAngle, DWORD dwFlags,
                          DWORD color, int iFrame, int iParam, int iBlend, const float* pHeightRange, float fFade) {
    const int ground =
        RenderGroundDecal(x0, y0, x1, y1, pTex, fAngle, dwFlags, color, iFrame, iBlend, pHeightRange, fFade);
    if (ground == 0 || (dwFlags & 0xFF) <= 1)
        return ground;
    // The same decal on the objects standing in the rectangle, with the flags' object kinds.
    const DWORD savedItems = m_ObjectManager.GetVisibleItem();
    // Bit 7 keeps the object manager's current selection. Otherwise the kinds come from the flags,
    // 0x07 giving 3, and the saved selection is restored after the call either way.
    if (!(dwFlags & 0x80))
        m_ObjectManager.SetVisibleItem((dwFlags >> 1) & 0x3F);
    const float rect[4] = {x0, y0, x1, y1};
    m_ObjectManager.RenderDecal(rect, pTex, fAngle, color, iFrame, static_cast<float>(iParam),
                                static_cast<DWORD>(iBlend), pHeightRange, fFade);
    m_ObjectManager.SetVisibleItem(savedItems);
    return ground;
}

// Draws the decal without shaders. rowU and rowV map world positions to the decal's coordinates,
// and the block bounds are inclusive. The caller has already set blending, depth and alpha test
// and resets them afterwards.
void CTerrain::DrawGroundDecalFixed(IDirect3DTexture9* texture, const float rowU[4], const float rowV[4],
                                    const float colour[4], int bx0, int bx1, int by0, int by1, const float* heightRange,
                                    float fade) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    // The fixed pipeline makes no texture coordinates from positions, but the world-placed copy of
    // each block's vertices carries the block's own unit square: a texture matrix per block
    // carries it onto the decal's square. Outside that square the shader path drops the decal;
    // here a mask on stage 1 does, opaque inside and with a clear rim that clamping stretches
    // over everything outside (point-sampled, its inner texels map onto the square exactly).
    constexpr int kMask = 8;
    IDirect3DTexture9* mask = nullptr;
    if (d->CreateTexture(kMask, kMask, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mask, nullptr) != D3D_OK)
        return;
    D3DLOCKED_RECT locked = {};
    if (mask->LockRect(0, &locked, nullptr, 0) != D3D_OK || !locked.pBits) {
        mask->Release();
        return;
    }
    for (int y = 0; y < kMask; ++y) {
        auto* row =
            reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch);
        for (int x = 0; x < kMask; ++x)
            row[x] = (x == 0 || y == 0 || x == kMask - 1 || y == kMask - 1) ? 0x00FFFFFFu : 0xFFFFFFFFu;
    }
    mask->UnlockRect(0);

    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetVertexDeclaration(nullptr);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    DWORD lighting = TRUE;
    d->GetRenderState(D3DRS_LIGHTING, &lighting);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Clamps before rounding so that a value outside 0..1 cannot spill into the neighbouring
    // channel when the bytes are packed. 0.5 becomes 128.
    const auto byte = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    d->SetRenderState(D3DRS_TEXTUREFACTOR,
                      byte(colour[3]) << 24 | byte(colour[0]) << 16 | byte(colour[1]) << 8 | byte(colour[2]));
    d->SetTexture(0, texture);
    SetStageTextureTimes(d, 0, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d->SetTexture(1, mask);
    // Stage 1 passes the colour through unchanged and changes only the alpha. The colour operation
    // still has to be enabled, since a disabled one ends the chain of stages and the mask would
    // have no effect.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    if (heightRange) {
        // The height fade, worked out per vertex as the shader path's vertex shader does, comes
        // in as the vertices' alpha (lighting is off: the diffuse colour is the vertex colour).
        d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
        d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        d->SetTextureStageState(2, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
    } else {
        d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    SetSampler(0, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    SetSampler(1, D3DTADDRESS_CLAMP, D3DTEXF_POINT);

    const float S = static_cast<float>(m_cfg.vertexStep);
    const float lo = heightRange ? std::min(heightRange[0], heightRange[1]) : 0.0f;
    const float hi = heightRange ? std::max(heightRange[0], heightRange[1]) : 0.0f;
    // Weight = clamp(1 - (|z - centre| - half range) / fade): 1 inside the range, 0 a fade beyond.
    const float fadeWidth = fade > 0.0f ? fade : 1e-4f;
    const float centre = (lo + hi) / 2.0f, halfRange = (hi - lo) / 2.0f;
    const auto fadeColour = [&](const TerrainVertex& v, DWORD& colour, float&, float&) {
        // For a range of 10 to 20 and a fade of 5 the centre is 15 and the half range 5: height 22
        // gives 1 - (7 - 5) / 5 = 0.6, stored as alpha 153, while height 12 gives 1.4 and is
        // clamped to 1.
        const float weight = std::clamp(1.0f - (std::fabs(v.z - centre) - halfRange) / fadeWidth, 0.0f, 1.0f);
        colour = static_cast<DWORD>(std::lround(weight * 255.0f)) << 24 | 0xFFFFFFu;
    };
    // The inner six of eight texels span 0.125 to 0.875. The decal's 0 and 1 land exactly on those
    // borders, while 1.1 goes to 0.95, inside the clear rim.
    const float inner = static_cast<float>(kMask - 2) / kMask, rim = 1.0f / kMask;
    for (int by = by0; by <= by1; ++by) {
        for (int bx = bx0; bx <= bx1; ++bx) {
            CTerrainBlock* block = GetHeightBlockByPosition(static_cast<float>(bx * m_cfg.blockSize),
                                                            static_cast<float>(by * m_cfg.blockSize));
            // The lookup result counts only if the block has exactly this origin. That keeps a
            // block standing for another place from being drawn here, which would blend the decal
            // twice.
            if (!block || block->m_iOriginX != bx * m_cfg.blockSize || block->m_iOriginY != by * m_cfg.blockSize)
                continue;
            CTerrainRenderBlock* rb = GetRenderBlock(block);
            if (!rb)
                continue;
            if (heightRange && !(rb->MinZ() < hi + fade && rb->MaxZ() > lo - fade))
                continue;
            // The block's (s, t) in 0..1 stands for world (ox + side s, oy + side t).
            const float side = S * static_cast<float>(rb->Layout().size);
            const float ox = S * static_cast<float>(block->m_iOriginX), oy = S * static_cast<float>(block->m_iOriginY);
            D3DXMATRIX m;
            D3DXMatrixIdentity(&m);
            // Vectors are rows in Direct3D, so the coefficients of u fill the first column and
            // those of v the second. The world position of a block corner is folded into the
            // offset: u at (s, t) equals rowU applied to (ox + side * s, oy + side * t).
            m._11 = rowU[0] * side;
            m._21 = rowU[1] * side;
            m._31 = rowU[0] * ox + rowU[1] * oy + rowU[3];
            m._12 = rowV[0] * side;
            m._22 = rowV[1] * side;
            m._32 = rowV[0] * ox + rowV[1] * oy + rowV[3];
            d->SetTransform(D3DTS_TEXTURE0, &m);
            D3DXMATRIX onMask = m;
            // Applies the shrink onto the inner texels after the decal's own mapping: both slopes
            // and offset are scaled, and the rim is added to the offset alone.
            onMask._11 *= inner, onMask._21 *= inner, onMask._31 = onMask._31 * inner + rim;
            onMask._12 *= inner, onMask._22 *= inner, onMask._32 = onMask._32 * inner + rim;
            d->SetTransform(D3DTS_TEXTURE1, &onMask);
            if (heightRange)
                rb->RenderFixedWith(S, fadeColour);
            else
                rb->RenderFixedTextured(S, 0.0f);
        }
    }

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_TEXTURE0, &identity);
    d->SetTransform(D3DTS_TEXTURE1, &identity);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Unbound before the release at the end, because the device keeps its own reference to a bound
    // texture and the mask would otherwise live on.
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    mask->Release();
}

// States for drawing over ground that is already in the depth buffer: equal depths pass and no
// depth is written. The alpha test drops pixels with alpha 0, which matters for blend modes whose
// factors ignore alpha; there a transparent pixel would still change the picture.
void SetGroundOverlayStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
}

// Draws the ground's share of a decal. 0 means no usable texture, no device or a rectangle outside
// the loaded range. 1 also covers cases where nothing is drawn, such as bit 0 being clear or a
// rectangle without area, so that RenderDecal goes on to the objects.
int CTerrain::RenderGroundDecal(float x0, float y0, float x1, float y1, Texture* pTex, float fAngle, DWORD dwFlags,
                                DWORD color, int iFrame, int iBlend, const float* pHeightRange, float fFade) {
    if (!pTex || pTex->iFrameNum < 1 || !pTex->lpFrames)
        return 0;
    if (!m_bInit || !g_lpD3DDevice)
        return 0;
    const int frameCount = pTex->iFrameNum;
    // Wraps the frame number in both directions. The remainder of a negative number is negative in
    // C++, so with 4 frames -1 becomes -1 + 4 = 3.
    const int frame = ((iFrame % frameCount) + frameCount) % frameCount;
    const TEXTUREFRAME* fr = pTex->lpFrames[frame];
    IDirect3DTexture9* texture = fr ? fr->lpTexture : nullptr;
    if (!(dwFlags & 1) || m_cfg.blockSize < 1)
        return 1;
    IDirect3DDevice9* d = g_lpD3DDevice;
    // The rectangle must overlap the store.
    const RECT rect = GetVisualBlockRect();
    const float lx = std::min(x0, x1), hx = std::max(x0, x1), ly = std::min(y0, y1), hy = std::max(y0, y1);
    if (!m_bRangeSet || hx <= rect.left || lx >= rect.right || hy <= rect.bottom || ly >= rect.top)
        return 0;
    if (!(x1 != x0) || !(y1 != y0))
        return 1;
    d->SetTexture(0, texture);
    SetGroundOverlayStates(d);
    // The low three bits of iBlend as a signed value.
    int v = iBlend & 7;
    // Values 4 to 7 turn into -4 to -1. So 2 and 3 multiply with the picture behind, 4 and 5 (-4
    // and -3) add with the inverted destination as factor, and 0, 1, 6 and 7 blend by alpha.
    if (v & 4)
        v -= 8;
    float alpha = 1.0f;
    if (v > 1) {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    } else if (v < -2) {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Only mode 1 takes the opacity from the colour's top byte; in the other modes that byte
        // is ignored and alpha stays 1.
        if ((iBlend & 7) == 1)
            alpha = ((color >> 24) & 0xFF) / 255.0f;
    }
    // World (x, y) to (u, v): the rectangle onto the unit square (v upwards), then turned by
    // fAngle degrees about its centre. Rows of the transposed matrix: u and v as dot products
    // with (x, y, z, 1).
    const float sx = 1.0f / (x1 - x0), sy = -1.0f / (y1 - y0);
    const float a = fAngle * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
    // u0 = (x - x0) sx, v0 = 1 + (y - y0) sy; u = c (u0 - .5) - s (v0 - .5) + .5, v = s (u0 - .5) + c (v0 - .5) + .5
    const float u0x = sx, u0c = -x0 * sx, v0y = sy, v0c = 1.0f - y0 * sy;
    const float rowU[4] = {c * u0x, -s * v0y, 0.0f, c * (u0c - 0.5f) - s * (v0c - 0.5f) + 0.5f};
    const float rowV[4] = {s * u0x, c * v0y, 0.0f, s * (u0c - 0.5f) + c * (v0c - 0.5f) + 0.5f};
    float c6[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float lo = 0.0f, hi = 0.0f, fade = fFade > 0.0f ? fFade : 1e-4f;
    if (pHeightRange) {
        lo = std::min(pHeightRange[0], pHeightRange[1]);
        hi = std::max(pHeightRange[0], pHeightRange[1]);
        // Packs the height fade as weight = |z - c6[0]| * c6[1] + c6[2]. For a range of 10 to 20
        // and a fade of 5 this is (15, -0.2, 2), and height 22 gives 0.6, the same as the fixed
        // path. The default (0, 0, 1) yields weight 1 at any height.
        c6[0] = (pHeightRange[0] + pHeightRange[1]) / 2.0f;
        c6[1] = -1.0f / fade;
        c6[2] = std::fabs(pHeightRange[1] - pHeightRange[0]) / 2.0f / fade + 1.0f;
    }
    const float c7[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                         alpha};
    const bool shaders = ShaderPath() && g_lpVertexShader[VS_TERRAIN_HL] && g_lpPixelShader[PS_TERRAIN_HL];
    const float S = static_cast<float>(m_cfg.vertexStep);
    const int B = m_cfg.blockSize;
    const int last = m_iBlockNum - 1;
    // World to vertex units, then to block numbers: x = 130 with step 2 and 32 cells per block is
    // vertex 65, block 2. Both ends are inclusive and clamped to the map, as the rectangle may
    // reach past its border.
    const int bx0 = std::max(0, static_cast<int>(std::floor(lx / S)) / B);
    const int bx1 = std::min(last, static_cast<int>(std::floor(hx / S)) / B);
    const int by0 = std::max(0, static_cast<int>(std::floor(ly / S)) / B);
    const int by1 = std::min(last, static_cast<int>(std::floor(hy / S)) / B);
    if (!shaders) {
        DrawGroundDecalFixed(texture, rowU, rowV, c7, bx0, bx1, by0, by1, pHeightRange, fFade);
        d->SetTexture(0, nullptr);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return 1;
    }
    SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_C]);
    SetVertexShader(g_lpVertexShader[VS_TERRAIN_HL]);
    SetPixelShader(g_lpPixelShader[PS_TERRAIN_HL]);
    d->SetVertexShaderConstantF(240, kTerrainConstants, 1);
    d->SetPixelShaderConstantF(5, kTerrainConstants, 1);
    SetCameraShaderConstants(g_lpD3DDevice, true);
    d->SetVertexShaderConstantF(6, c6, 1);
    d->SetVertexShaderConstantF(7, c7, 1);
    d->SetVertexShaderConstantF(184, rowU, 1);
    // Register 185 is also used by the ground pass for its block constant. That pass writes it
    // anew for each block, so it needs no restoring here.
    d->SetVertexShaderConstantF(185, rowV, 1);
    SetSampler(0, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR);
    for (int by = by0; by <= by1; ++by) {
        for (int bx = bx0; bx <= bx1; ++bx) {
            CTerrainBlock* block = GetHeightBlockByPosition(static_cast<float>(bx * B), static_cast<float>(by * B));
            if (!block || block->m_iOriginX != bx * B || block->m_iOriginY != by * B)
                continue;
            CTerrainRenderBlock* rb = GetRenderBlock(block);
            if (!rb)
                continue;
            // Skips blocks whose whole height span lies outside the range widened by the fade,
            // where the weight would be zero at every vertex.
            if (pHeightRange && !(rb->MinZ() < hi + fFade && rb->MaxZ() > lo - fFade))
                continue;
            rb->Render(S, 0.0f, nullptr);
        }
    }
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    return 1;
}

}  // namespace D3D_Engine
