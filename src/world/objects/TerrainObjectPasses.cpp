// The lean passes over the placed objects: decals projected straight down onto the objects in a
// rectangle, and the terrain's PRT pass, where the objects round the viewer block the light. Both
// collect the objects as the drawing does (model render list, batches) and draw each listed mesh
// once per object through the model services; GLES2 has no instancing, so every object is its own
// draw (the picture is the same).
#include <algorithm>
#include <cmath>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceManager.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/RenderState.h"
#include "engine/image/Texture.h"
#include "foundation/NumberConversions.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectRingWalk.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Draws extra passes over the placed objects in two stages: blocks in range list their objects
// into per-model batches, then each listed model is drawn and its batches are emptied. RenderDecal
// picks the blocks under a rectangle, sets the device states and leaves the matrix in
// m_DecalMatrix for the model draws; PRTRender walks the rings round the viewer instead. Both
// begin with NewMarkFrame and end in DrawModelPass. The batches and the model render list are
// shared between passes, so a pass that has collected must also empty them, even when it cannot
// draw.
constexpr DWORD kLateBits = 0x100007;  // blended, or drawn without depth writes

// The decal matrix: world (x, y) to u = (x - x0) / (x1 - x0), v = 1 - (y - y0) / (y1 - y0), turned
// by `angle` degrees about (0.5, 0.5).
D3DXMATRIX DecalMatrix(const float rect[4], float angle) {
    // Into the square, v running down, centred on the origin, turned (row vectors, as a rotation
    // about z), and moved back to (0.5, 0.5).
    const float sx = 1.0f / (rect[2] - rect[0]), sy = -1.0f / (rect[3] - rect[1]);
    const float radians = angle * 3.14159265358979f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    // The offsets centre the square on the origin before the turn. With rect {10, 20, 30, 60} and
    // angle 0, sx is 0.05, sy is -0.025, a0 is -1 and b0 is 1, so _41 is -0.5 and _42 is 1.5:
    // world (10, 20) gives (0, 1) and world (30, 60) gives (1, 0).
    const float a0 = -rect[0] * sx - 0.5f, b0 = -rect[1] * sy + 0.5f;
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    out._11 = c * sx;
    out._12 = s * sx;
    out._21 = -s * sy;
    out._22 = c * sy;
    out._41 = a0 * c - b0 * s + 0.5f;
    out._42 = a0 * s + b0 * c + 0.5f;
    return out;
}

// A float coordinate divided by the block size, as an integer safe for any float.
int BlockOf(float v, int size) {
    const float q = v / static_cast<float>(size);
    // Written as a negated comparison so that NaN also lands here; converting NaN or a huge float
    // to int would be undefined.
    if (!(q > -1.0e6f))
        return -1000000;
    if (!(q < 1.0e6f))
        return 1000000;
    // The cast truncates toward zero, so a coordinate less than one block below 0 still gives
    // block 0.
    return static_cast<int>(q);
}

}  // namespace

// Only the batches named in ListedBatches are reset, which suffices because the others hold no
// objects. The object indices stay in Listed, but iListed alone says how many count. Returns the
// number of objects that were listed.
int CTerrainObjectManager::EmptyModelBatches(TTerrainModel& model) {
    int listed = 0;
    for (int k = 0; k < model.iListedBatchNum; ++k) {
        TTerrainModelBatch& b = model.Batches[size_t(model.ListedBatches[size_t(k)])];
        listed += b.iListed;
        b.iListed = 0;
        b.iSplit[0] = b.iSplit[1] = 0;
    }
    model.iListedBatchNum = 0;
    return listed;
}

int CTerrainObjectManager::DrawModelPass(int modelIndex, int pass, float heightOffset, const D3DXMATRIX* decal) {
    if (modelIndex < 0 || modelIndex >= GetModelNum())
        return 0;
    TTerrainModel& model = m_Models[size_t(modelIndex)];
    ITerrainModelServices* services = GetTerrainModelServices();
    // A model without a mesh resource draws nothing, yet still reaches the emptying at the end, so
    // its batches do not leak into the next pass.
    if (model.iKind == TERRAIN_MODEL_MESH && model.pResource) {
        if (pass == TERRAIN_MESH_PASS_PRT)
            services->BuildMesh(model.pResource, TERRAIN_BUILD_BUFFERS | TERRAIN_BUILD_SHADERS, true);
        else
            services->BuildMesh(model.pResource, TERRAIN_BUILD_BUFFERS, true);
        g_DeviceManager.Flush();
        std::vector<D3DXMATRIX> worlds;
        std::vector<int32_t> boneMap;
        for (int k = 0; k < model.iListedBatchNum; ++k) {
            const TTerrainModelBatch& b = model.Batches[size_t(model.ListedBatches[size_t(k)])];
            if (b.iListed <= 0)
                continue;
            const TerrainMeshPose pose = BatchPose(b, boneMap);
            worlds.clear();
            for (int u = 0; u < b.iListed; ++u) {
                const TTerrainObject& o = m_Objects[size_t(b.Listed[size_t(u)])];
                // Decals skip objects that are blended or write no depth, while the PRT pass takes
                // them too. Skipped objects still count in the returned total.
                if (pass != TERRAIN_MESH_PASS_PRT && (o.dwRenderFlags & kLateBits))
                    continue;
                worlds.push_back(o.World);
                // The offset goes into the copied matrix, so the object itself stays where it is.
                worlds.back()._43 += heightOffset;
            }
            if (!worlds.empty())
                services->DrawMeshPass(model.pResource, pass, pose, worlds.data(), static_cast<int>(worlds.size()),
                                       decal);
        }
    }
    return EmptyModelBatches(model);
}

// ---- Decals ----

int CTerrainObjectManager::CollectPass(int x0, int y0, int x1, int y1, const float* rect, const float* band,
                                       float margin) {
    // The caller must have clipped the block range to the grid, since blocks are indexed here
    // without a check.
    int listed = 0;
    for (int by = y0; by <= y1; ++by) {
        for (int bx = x0; bx <= x1; ++bx) {
            const CTerrainObjectBlock& block = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)];
            if (block.Objects.empty())
                continue;
            if (band) {
                // The two band heights may come in either order. With band {10, 5} and margin 2,
                // blocks whose box starts at 12 or higher, or ends at 3 or lower, are skipped.
                const float top = std::max(band[0], band[1]) + margin, bottom = std::min(band[0], band[1]) - margin;
                if (block.Box.vMin.z >= top || block.Box.vMax.z <= bottom)
                    continue;
            }
            const TObjectAABB box = CullingBox(bx, by, x0, y0, x1, y1);
            if (!m_View.inFrustum || m_View.inFrustum(&box.vMin, &box.vMax, nullptr))
                listed +=
                    m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)].CollectRender(*this, 0, rect, band, margin);
        }
    }
    return listed;
}

// Returns 0 when the input is unusable or the rectangle lies outside the scene range, and 1 in
// every other case, even when no object was found or drawn.
int CTerrainObjectManager::RenderDecal(const float rect[4], Texture* texture, float angle, DWORD colour, int frame,
                                       float heightOffset, DWORD blendMode, const float* band, float margin) {
    if (!texture || !rect || m_iSceneRange == 0 || m_iBlockSize <= 0 || m_iBlockNum <= 0)
        return 0;
    // An empty or reversed rectangle has no decal coordinates.
    if (!(rect[2] > rect[0]) || !(rect[3] > rect[1]) || !std::isfinite(rect[2] - rect[0]) ||
        !std::isfinite(rect[3] - rect[1]))
        return 0;
    NewMarkFrame();
    const int size = m_iBlockSize;
    const long long s = m_iSceneRange / size;
    const long long hx = NumberConversions::SaturateToInt32(m_fLastX) / size,
                    hy = NumberConversions::SaturateToInt32(m_fLastY) / size;
    const float fs = static_cast<float>(size);
    // The range reaches s + 1 blocks each way from the viewer's block. With size 64, scene range
    // 256 and the viewer at x = 1000, hx is 15 and s is 4, so the rectangle must overlap x from
    // 640 to 1344.
    if (rect[0] >= fs * static_cast<float>(hx + s + 2) || fs * static_cast<float>(hx - s - 1) >= rect[2] ||
        rect[1] >= fs * static_cast<float>(hy + s + 2) || fs * static_cast<float>(hy - s - 1) >= rect[3])
        return 0;
    const int x0 = std::max(BlockOf(rect[0], size), 0), x1 = std::min(BlockOf(rect[2], size), m_iBlockNum - 1);
    const int y0 = std::max(BlockOf(rect[1], size), 0), y1 = std::min(BlockOf(rect[3], size), m_iBlockNum - 1);
    if (y0 > y1 || x0 > x1)
        return 1;
    CollectPass(x0, y0, x1, y1, rect, band, margin);
    if (m_iModelRenderFront + m_iModelRenderBack == 0)
        return 1;

    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d) {
        // Nothing can be drawn: the batches are emptied all the same.
        MergeRenderList();
        // Without this the objects just collected would still be listed when the next pass draws.
        for (int i = 0; i < m_iModelRenderFront; ++i)
            EmptyModelBatches(m_Models[size_t(m_ModelRenderList[size_t(i)])]);
        m_iModelRenderFront = 0;
        return 1;
    }
    // The double modulo brings negative frames into range: frame -1 of 4 gives ((-1) + 4) % 4 = 3.
    const TEXTUREFRAME* f =
        texture->iFrameNum > 0 && texture->lpFrames
            ? texture->lpFrames[((frame % texture->iFrameNum) + texture->iFrameNum) % texture->iFrameNum]
            : nullptr;
    d->SetTexture(0, f ? f->lpTexture : nullptr);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    // The decal lies on surfaces already in the depth buffer, so it passes on equal depth and
    // leaves that buffer unchanged.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Modes 2 and 3 multiply the picture by the decal, and 4 and 5 add the decal scaled by one
    // minus the picture. The rest, 6 and 7 included, blend by alpha, but only mode 1 takes its
    // opacity g from the colour's top byte: 0x80 gives 128 / 255, about 0.5.
    const DWORD mode = blendMode & 7;
    float g = 1.0f;
    if (mode == 2 || mode == 3) {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    } else if (mode == 4 || mode == 5) {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else {
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        if (mode == 1)
            g = static_cast<float>((colour >> 24) & 0xFF) / 255.0f;
    }
    const D3DXMATRIX T = DecalMatrix(rect, angle);
    const float rgb[3] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(colour & 0xFF) / 255.0f};
    if (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) {
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
        d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0);
        D3DXMATRIX t;
        // T is meant for row vectors, so u and v sit in its columns. After the transpose each is
        // one row, and the two registers sent hold the factors of u and of v.
        D3DXMatrixTranspose(&t, &T);
        d->SetPixelShaderConstantF(19, &t._11, 2);
        // The numbers fit a weight |z - c6[0]| * c6[1] + c6[2]. Band {10, 20} with margin 5 gives
        // 15, -0.2 and 2, so the weight is 1 at z = 20 and 0 at z = 25. Without a band it is 1 at
        // every height.
        float c6[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        if (band) {
            // A margin of zero or less becomes a tiny one, so the divisions below stay finite.
            const float e = margin > 0.0f ? margin : 0.0001f;
            c6[0] = (band[0] + band[1]) / 2.0f;
            c6[1] = -1.0f / e;
            c6[2] = std::fabs(band[1] - band[0]) / 2.0f / e + 1.0f;
        }
        d->SetPixelShaderConstantF(6, c6, 1);
        const float c7[4] = {rgb[0], rgb[1], rgb[2], g};
        d->SetPixelShaderConstantF(7, c7, 1);
        m_DecalMatrix = T;
        RenderDecalListShader(heightOffset);
    } else {
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        const DWORD alpha = static_cast<DWORD>(std::lround(g * 255.0f));
        d->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) | (colour & 0xFFFFFF));
        // The decal's opacity reaches the fixed path through the factor's alpha as well.
        SetStageTextureTimes(d, 0, D3DTA_TFACTOR);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        // The coordinates come with the vertices (computed from the world positions).
        d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        DWORD lighting = TRUE;
        d->GetRenderState(D3DRS_LIGHTING, &lighting);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        // The matrix has to be stored before the list is drawn, because the per-model calls read
        // it from the member.
        m_DecalMatrix = T;
        RenderDecalListFixed(heightOffset);
        d->SetRenderState(D3DRS_LIGHTING, lighting);
    }
    return 1;
}

void CTerrainObjectManager::RenderDecalListShader(float heightOffset) {
    if (IDirect3DDevice9* d = g_lpD3DDevice)
        d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // After the merge the front count alone covers the list, which is why the loop does not look
    // at the back part.
    MergeRenderList();
    for (int i = 0; i < m_iModelRenderFront; ++i)
        RenderDecalModelShader(m_ModelRenderList[size_t(i)], heightOffset);
    m_iModelRenderFront = 0;
}

void CTerrainObjectManager::RenderDecalListFixed(float heightOffset) {
    if (g_lpD3DDevice) {
        // Clearing the declaration and both shaders hands the draws to the fixed pipeline, which
        // the texture stage states set by RenderDecal rely on.
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
    }
    MergeRenderList();
    for (int i = 0; i < m_iModelRenderFront; ++i)
        RenderDecalModelFixed(m_ModelRenderList[size_t(i)], heightOffset);
    m_iModelRenderFront = 0;
}

int CTerrainObjectManager::RenderDecalModelShader(int model, float heightOffset) {
    return DrawModelPass(model, TERRAIN_MESH_PASS_DECAL, heightOffset, &m_DecalMatrix);
}

int CTerrainObjectManager::RenderDecalModelFixed(int model, float heightOffset) {
    return DrawModelPass(model, TERRAIN_MESH_PASS_DECAL_FIXED, heightOffset, &m_DecalMatrix);
}

// ---- The PRT pass ----

int CTerrainObjectManager::PRTRender() {
    if (m_iSceneRange == 0 || m_iBlockNum <= 0 || m_iBlockSize <= 0)
        return 0;
    NewMarkFrame();
    // The lambda collects only; drawing waits for FlushInstances, so objects of one model from
    // different blocks end up in the same batches.
    WalkRings(m_iRingSize / 2, [&](CTerrainObjectBlock& block, int, int, const TObjectAABB& box) {
        if (!m_View.inFrustum || m_View.inFrustum(&box.vMin, &box.vMax, nullptr))
            block.CollectRender(*this, 0, nullptr, nullptr, 0.0f);
    });
    FlushInstances();
    return 1;
}

void CTerrainObjectManager::FlushInstances() {
    g_DeviceManager.Flush();
    MergeRenderList();
    for (int i = 0; i < m_iModelRenderFront; ++i)
        RenderModelInstances(m_ModelRenderList[size_t(i)]);
    m_iModelRenderFront = 0;
}

int CTerrainObjectManager::RenderModelInstances(int model) {
    return DrawModelPass(model, TERRAIN_MESH_PASS_PRT, 0.0f, nullptr);
}

}  // namespace D3D_Engine
