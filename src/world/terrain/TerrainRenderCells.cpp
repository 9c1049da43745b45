/*
 * Turns streamed texture-layer and grass cells into Direct3D 9 resources and sets up or issues
 * their drawing. A material cell is initialised, updated when its origin changes, then read by the
 * set-up functions, which bind its layers and masks one pass at a time or all at once for a pixel
 * shader. A grass cell first gets a vertex buffer of fixed capacity, and updates write crossed
 * quads into it relative to the cell's origin. The draw functions therefore supply that origin, as
 * a world matrix or a shader constant. Layer textures are counted references that the release
 * function hands back.
 */
#include "world/terrain/TerrainRenderCells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "engine/draw/RenderState.h"
#include "engine/shader/ShaderPack.h"
#include "world/streaming/GrassTile.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Floor, not truncation, keeps the result from going negative: -0.25 gives 0.75.
float Frac(float v) {
    return v - std::floor(v);
}

// Level count 0 with automatic mipmaps asks for the full chain, so callers write level 0 alone.
// Null when there is no device, the size is below 1 or creation fails.
IDirect3DTexture9* MakeMask(int size, D3DFORMAT format) {
    IDirect3DTexture9* t = nullptr;
    if (!g_lpD3DDevice || size < 1 ||
        g_lpD3DDevice->CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size), 0, D3DUSAGE_AUTOGENMIPMAP,
                                     format, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK)
        return nullptr;
    return t;
}

// Takes the pointer by reference and clears it, so a second call does nothing.
void ReleaseTex(IDirect3DTexture9*& t) {
    if (t)
        t->Release();
    t = nullptr;
}

}  // namespace

// Overwrites the pointers without releasing them, so the cell must hold no textures or references
// when this is called.
void InitMaterialCell(TMaterialRenderCell& cell, int maskSize) {
    cell = TMaterialRenderCell();
    cell.maskSize = maskSize;
}

void UpdateMaterialCell(TMaterialRenderCell& cell, int x, int y, const TerBlockMaterial* data,
                        CTerrainTextureManager& textures, bool shaderMode, bool force) {
    if (x == cell.x && y == cell.y && !force)
        return;
    if (data) {
        // The old count and ids are copied before the fields change, because the release loop at
        // the end needs them.
        const int oldCount = cell.layerCount;
        const uint32_t oldIds = cell.textureIds;
        const int count = std::min(std::max(data->layerCount, 0), kMaxTexLayers);
        const int g = cell.maskSize;
        cell.layerCount = count;
        cell.textureIds = data->textureIds;
        // Clears all slots, not just the first `count`, so that a cell that shrinks from four
        // layers to two keeps no stale pointers in the others.
        for (int i = 0; i < kMaxTexLayers; ++i) {
            cell.textures[i] = nullptr;
            cell.info[i] = nullptr;
        }
        for (int i = 0; i < count; ++i) {
            const int id = TextureIdOfLayer(cell.textureIds, i);
            cell.textures[i] = textures.AddRef(id);
            cell.info[i] = textures.GetInfo(id);
        }
        // A single layer covers the whole cell and needs no mask. Mask textures from an earlier
        // update stay allocated for reuse.
        if (count >= 2 && g >= 1) {
            if (shaderMode) {
                if (!cell.combinedMask)
                    cell.combinedMask = MakeMask(g, D3DFMT_A8R8G8B8);
                D3DLOCKED_RECT locked = {};
                if (cell.combinedMask && cell.combinedMask->LockRect(0, &locked, nullptr, 0) == D3D_OK &&
                    locked.pBits) {
                    // Layer 0 into red, 1 into green, 2 into blue, 3 into alpha. The layer keeps
                    // A8R8G8B8 texels as red, green, blue, alpha bytes.
                    static const int kByte[kMaxTexLayers] = {0, 1, 2, 3};
                    for (int row = 0; row < g; ++row) {
                        // Rows are stepped by the pitch the driver reports, which may be larger
                        // than the g * 4 bytes of texels.
                        uint8_t* line = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
                        // Zeroing first gives weight 0 to the channels of missing layers and of
                        // layers without a mask.
                        std::memset(line, 0, static_cast<size_t>(g) * 4);
                        for (int i = 0; i < count; ++i) {
                            if (!data->masks[i])
                                continue;
                            const uint8_t* mask = data->masks[i] + static_cast<size_t>(row) * g;
                            for (int col = 0; col < g; ++col)
                                line[col * 4 + kByte[i]] = mask[col];
                        }
                    }
                    cell.combinedMask->UnlockRect(0);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    if (!cell.maskTextures[i]) {
                        // Not every device offers alpha-only textures, so a failed A8 request
                        // falls back to 32-bit texels.
                        cell.maskTextures[i] = MakeMask(g, D3DFMT_A8);
                        if (!cell.maskTextures[i])
                            cell.maskTextures[i] = MakeMask(g, D3DFMT_A8R8G8B8);
                    }
                    IDirect3DTexture9* t = cell.maskTextures[i];
                    // The texture may have come from an earlier update in either format, so the
                    // real one is read from its description to choose the way of writing.
                    D3DSURFACE_DESC desc = {};
                    D3DLOCKED_RECT locked = {};
                    if (!t || !data->masks[i] || t->GetLevelDesc(0, &desc) != D3D_OK ||
                        t->LockRect(0, &locked, nullptr, 0) != D3D_OK || !locked.pBits)
                        continue;
                    for (int row = 0; row < g; ++row) {
                        uint8_t* line = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
                        const uint8_t* mask = data->masks[i] + static_cast<size_t>(row) * g;
                        if (desc.Format == D3DFMT_A8) {
                            std::memcpy(line, mask, static_cast<size_t>(g));
                        } else {
                            for (int col = 0; col < g; ++col) {
                                // In the 32-bit format the weight goes to alpha and the colour
                                // bytes are white.
                                line[col * 4] = line[col * 4 + 1] = line[col * 4 + 2] = 0xFF;
                                line[col * 4 + 3] = mask[col];
                            }
                        }
                    }
                    t->UnlockRect(0);
                }
            }
        }
        for (int i = 0; i < oldCount; ++i)
            textures.ReleaseRef(TextureIdOfLayer(oldIds, i));
    }
    // The origin is recorded even when `data` is null. A later call for the same origin then
    // returns early, so data that arrives afterwards has to be passed with `force`.
    cell.x = x;
    cell.y = y;
}

void ReleaseMaterialCell(TMaterialRenderCell& cell, CTerrainTextureManager& textures) {
    for (IDirect3DTexture9*& t : cell.maskTextures)
        ReleaseTex(t);
    ReleaseTex(cell.combinedMask);
    // Hands back one reference per layer, matching the AddRef calls of the last update. The reset
    // below zeroes the layer count, so a repeated release gives nothing back twice.
    for (int i = 0; i < cell.layerCount; ++i)
        textures.ReleaseRef(TextureIdOfLayer(cell.textureIds, i));
    // The mask size outlives the reset, so the cell can be updated again without another
    // InitMaterialCell.
    const int maskSize = cell.maskSize;
    cell = TMaterialRenderCell();
    cell.maskSize = maskSize;
}

// Null for a layer outside the cell, a missing diffuse texture or one without frames.
IDirect3DTexture9* LayerTexture(const TMaterialRenderCell& cell, int layer, float t) {
    if (layer < 0 || layer >= cell.layerCount || !cell.textures[layer] || !cell.textures[layer]->diffuse)
        return nullptr;
    const Texture* tex = cell.textures[layer]->diffuse;
    if (tex->iFrameNum < 1 || !tex->lpFrames)
        return nullptr;
    // A layer without info plays at 30 frames per unit of t.
    const float f = cell.info[layer] ? cell.info[layer]->f : 30.0f;
    const float frame = t * f;
    // The bounds keep the cast within int range, and times at or below zero show frame 0. At t =
    // 1.5 and f = 30 the frame is 45, which in an eight-frame texture wraps to index 5.
    const int index = frame > 0.0f && frame < 2.0e9f ? static_cast<int>(frame) % tex->iFrameNum : 0;
    const TEXTUREFRAME* fr = tex->lpFrames[index];
    return fr ? fr->lpTexture : nullptr;
}

int SetLayerTextures(const TMaterialRenderCell& cell, int layer, float t) {
    if (layer < 0 || layer >= cell.layerCount || !g_lpD3DDevice)
        return -1;
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetTexture(0, LayerTexture(cell, layer, t));
    d->SetTexture(1, cell.layerCount >= 2 ? cell.maskTextures[layer] : nullptr);
    // The first layer overwrites what is on the target, and the later ones are added to it. Layer
    // 0 therefore has to be drawn first.
    if (layer == 0) {
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return 0;
    }
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    return layer;
}

// Returns 0 and sets nothing when there is no layer, no device or no positive height block size.
int SetShaderLayers(const TMaterialRenderCell& cell, DWORD flags, int heightBlockSize, int blockSize, int texWarp,
                    float t, float weatherTime) {
    if (heightBlockSize <= 0 || cell.layerCount < 1 || !g_lpD3DDevice)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    const int n = cell.layerCount;
    if (n >= 2)
        d->SetTexture(0, cell.combinedMask);
    float scale[4] = {0, 0, 0, 0}, offsets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float a[4] = {1, 1, 1, 1}, dd[4] = {1, 1, 1, 1}, s[4] = {1, 1, 1, 1}, in[4] = {0, 0, 0, 0};
    // The layers continue across blocks: the offset is that of the block's index, so that block
    // b + 1 starts where block b ends.
    const int bx = blockSize > 0 ? cell.x / blockSize : 0, by = blockSize > 0 ? cell.y / blockSize : 0;
    for (int i = 0; i < n; ++i) {
        const TTexInfo* info = cell.info[i];
        const float w = info ? info->w : 1.0f;
        // Texture repeats per block. A width of zero or less counts as 1, which avoids the
        // division.
        scale[i] = w > 0.0f ? static_cast<float>(texWarp) / w : static_cast<float>(texWarp);
        d->SetTexture(static_cast<DWORD>(i + 1), LayerTexture(cell, i, t));
        const float u = info ? info->u : 0.0f, v = info ? info->v : 0.0f;
        // Only the fraction matters to a repeating texture, and dropping the whole part keeps
        // precision far from the origin. With blockSize 32, cell.x 96, texWarp 8 and w 5, bx is 3
        // and the scale 1.6, so 4.8 becomes an offset of 0.8.
        offsets[2 * i] = Frac(bx * scale[i]) + u * weatherTime;
        offsets[2 * i + 1] = Frac(by * scale[i]) + v * weatherTime;
        if (info) {
            a[i] = info->a;
            dd[i] = info->d;
            s[i] = info->s;
            in[i] = info->i;
        }
    }
    // Each register serves two layers, with the second layer's pair in reverse order: a0, d0, d1,
    // a1. The array order must match what the pixel shaders read.
    const float c20[8] = {a[0], dd[0], dd[1], a[1], a[2], dd[2], dd[3], a[3]};
    const float c6[8] = {s[0], in[0], in[1], s[1], s[2], in[2], in[3], s[3]};
    d->SetPixelShaderConstantF(20, c20, 2);
    d->SetPixelShaderConstantF(6, c6, 2);
    d->SetVertexShaderConstantF(184, scale, 1);
    // Two registers hold four (u, v) pairs, two layers in each.
    d->SetVertexShaderConstantF(187, offsets, 2);
    // With bit 0 of `flags` set, a cell of several layers uses the one-layer shader. Its textures
    // and constants are still set for all layers, and the return value stays n.
    const int shader = n >= 2 && (flags & 1) ? 1 : n;
    D3D_Engine::SetPixelShader(g_lpPixelShader[PS_TERRAIN_TEX + shader]);
    return n;
}

// ---- Grass ----

TerrainGrassOrientation::TerrainGrassOrientation() {
    for (int v = 0; v < 8; ++v) {
        for (int k = 0; k < 3; ++k) {
            // The quads of an item stand 60 degrees apart, and the variant turns the whole star:
            // variant 0 gives 0, 60 and 120 degrees, variant 7 gives 60, 120 and 180.
            const float degrees = (v / 7.0f) * 60.0f + 60.0f * k;
            D3DXMATRIX m;
            D3DXMatrixIdentity(&m);
            RotateMatrix_Z(&m, degrees);
            for (int p = 0; p < 2; ++p) {
                const float px = p == 0 ? -1.0f : 1.0f;
                // Row vectors: (px, 0, 0) x m.
                e[v][k][p][0] = px * m._11;
                e[v][k][p][1] = px * m._12;
            }
        }
    }
}

// Releases what the cell held before, so it must be a constructed cell. A failed creation leaves
// the buffer null, which the update and draw functions check.
int InitGrassCell(TGrassRenderCell& cell, int cellSize, float unitNum) {
    ReleaseGrassCell(cell);
    cell = TGrassRenderCell();
    cell.cellSize = cellSize;
    cell.unitNum = unitNum;
    const int N = static_cast<int>(unitNum * cellSize);
    if (N < 1 || !g_lpD3DDevice)
        return 1;
    // Room for a full N x N grid at 12 vertices an item. With unitNum 1.5 and cellSize 8, N is 12,
    // which makes 144 items, 1728 vertices and 62208 bytes.
    const UINT bytes = static_cast<UINT>(N) * static_cast<UINT>(N) * 12u * sizeof(TerrainGrassVertex);
    if (g_lpD3DDevice->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &cell.vertexBuffer, nullptr) !=
        D3D_OK) {
        cell.vertexBuffer = nullptr;
        return 1;
    }
    void* p = nullptr;
    if (cell.vertexBuffer->Lock(0, bytes, &p, 0) == D3D_OK && p) {
        auto* v = static_cast<TerrainGrassVertex*>(p);
        static const float kUV[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
        // All positions start at zero, so the quads have no area until an update fills them. The
        // corner order is bottom pair, then top pair, as the updates write it.
        for (size_t i = 0; i < static_cast<size_t>(N) * N * 12; ++i)
            v[i] = TerrainGrassVertex{0, 0, 0, 0, 0, 1, kUV[i % 4][0], kUV[i % 4][1], 0xFFFFFFFFu};
        cell.vertexBuffer->Unlock();
    }
    return 1;
}

void UpdateGrassCell(TGrassRenderCell& cell, int x, int y, const TerBlockGrass* data, const CTerrain& terrain,
                     int typeNum, const TerrainGrassUV* uv, const float* aspect, unsigned& random, bool force) {
    static const TerrainGrassOrientation kOrient;
    if (x == cell.x && y == cell.y && !force)
        return;
    if (data) {
        const int N = static_cast<int>(cell.unitNum * cell.cellSize);
        // Clamped to the N * N items the buffer was sized for, so that excess items in the data
        // cannot run past its end.
        cell.itemCount = std::min(std::max(data->itemCount, 0), N > 0 ? N * N : 0);
        void* p = nullptr;
        const UINT bytes = static_cast<UINT>(cell.itemCount) * 12u * sizeof(TerrainGrassVertex);
        if (cell.itemCount > 0 && data->items && cell.vertexBuffer && typeNum > 0 &&
            cell.vertexBuffer->Lock(static_cast<UINT>(cell.baseVertex) * sizeof(TerrainGrassVertex), bytes, &p, 0) ==
                D3D_OK &&
            p) {
            auto* out = static_cast<TerrainGrassVertex*>(p);
            // A linear congruential generator whose state belongs to the caller and carries on
            // from cell to cell. The result comes from the upper bits, as the low bits of such a
            // generator repeat quickly.
            auto next = [&random]() {
                random = random * 1103515245u + 12345u;
                return (random >> 16) & 0x7FFFu;
            };
            auto channel = [](int value) -> DWORD {
                if (value > 199)
                    return 200;
                return static_cast<DWORD>(value) & 0xFFu;
            };
            for (int k = 0; k < cell.itemCount; ++k) {
                const uint8_t* item = data->items + static_cast<size_t>(k) * 4;
                // An item is four bytes: two position fractions, type and variant packed together,
                // and height.
                const float lu = cell.cellSize * DecodeGrassFraction(item[0]);
                const float lw = cell.cellSize * DecodeGrassFraction(item[1]);
                const float wx = static_cast<float>(x) + lu, wy = static_cast<float>(y) + lw;
                // Height and light are sampled once, at the item's centre, so its three quads
                // share a level base even on a slope.
                const float z = terrain.GetTerrainHeight(wx, wy);
                const DWORD light = terrain.GetLighting(wx, wy, z, false);
                const int c0 = static_cast<int>(light & 0xFF), c1 = static_cast<int>((light >> 8) & 0xFF);
                const int c2 = static_cast<int>((light >> 16) & 0xFF), c3 = static_cast<int>((light >> 24) & 0xFF);
                // The low five bits are the type, the high three the variant: 0x65 gives type 5,
                // variant 3. The clamp keeps the type inside the `uv` and `aspect` tables.
                const int type = std::min(static_cast<int>(item[2] & 31), typeNum - 1);
                const int variant = (item[2] >> 5) & 7;
                const float asp = aspect[type] > 0.0f ? aspect[type] : 1.0f;
                // Height is in 1/64 units and P is half the quad's width. A byte of 96 with aspect
                // 2 gives H = 1.5 and P = 0.75, so the quad is 1.5 wide.
                const float H = item[3] / 64.0f, P = H / asp;
                const DWORD bottom = channel(c0 - c2) | channel(c1 - c3) << 8;
                const DWORD r1 = next() & 0xFF, r2 = next();
                // The tops lose only a quarter of what the bottoms lose: c0 = 180 and c2 = 80 give
                // 160 above and 100 below. The two upper bytes are random here, the last in
                // 200..255, and zero in the bottom colour.
                const DWORD top = channel(c0 - c2 / 4) | channel(c1 - c3 / 4) << 8 | r1 << 16 | (200 + r2 % 56) << 24;
                const TerrainGrassUV& t = uv[type];
                for (int q = 0; q < 3; ++q) {
                    const float(*e)[2] = kOrient.e[variant][q];
                    TerrainGrassVertex* v = out + (static_cast<size_t>(k) * 12 + static_cast<size_t>(q) * 4);
                    // The ends lie on opposite sides of the item's centre. For variant 0 and the
                    // first quad they are lu + P and lu - P.
                    const float bx0 = lu - P * e[0][0], by0 = lw - P * e[0][1];
                    const float bx1 = lu - P * e[1][0], by1 = lw - P * e[1][1];
                    v[0] = TerrainGrassVertex{bx0, by0, z, 0, 0, 1, t.uMin, t.vMax, bottom};
                    v[1] = TerrainGrassVertex{bx1, by1, z, 0, 0, 1, t.uMax, t.vMax, bottom};
                    // The top pair stands straight above the bottom pair, which fits the index
                    // order 0, 1, 2, 2, 1, 3.
                    v[2] = TerrainGrassVertex{bx0, by0, z + H, 0, 0, 1, t.uMin, t.vMin, top};
                    v[3] = TerrainGrassVertex{bx1, by1, z + H, 0, 0, 1, t.uMax, t.vMin, top};
                }
            }
            cell.vertexBuffer->Unlock();
        }
    }
    cell.x = x;
    cell.y = y;
}

// A buffer the cell does not own is only forgotten, not released.
void ReleaseGrassCell(TGrassRenderCell& cell) {
    if (cell.ownBuffer && cell.vertexBuffer)
        cell.vertexBuffer->Release();
    cell.vertexBuffer = nullptr;
    cell.itemCount = 0;
    cell.x = cell.y = -1;
}

namespace {

// Binds the vertex stream alone; the index buffer, vertex format and shaders must already be set.
// The base vertex lets indices that start at 0 address a cell anywhere in a shared buffer.
bool DrawGrass(const TGrassRenderCell& cell) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (!d || !cell.vertexBuffer)
        return false;
    d->SetStreamSource(0, cell.vertexBuffer, 0, sizeof(TerrainGrassVertex));
    const bool ok =
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, cell.baseVertex, 0, static_cast<UINT>(12 * cell.itemCount), 0,
                                static_cast<UINT>(6 * cell.itemCount)) == D3D_OK;
    if (ok) {
        g_PerformanceMeter.m_iRenderGrassTriangleNum += 6 * cell.itemCount;
        g_PerformanceMeter.m_iRenderGrassVertexNum += 12 * cell.itemCount;
    }
    return ok;
}

}  // namespace

bool RenderGrassFixed(const TGrassRenderCell& cell, const float eye[3], float inverseRange) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (cell.itemCount == 0 || !d || !cell.vertexBuffer)
        return false;
    // The member order must follow the FVF set below: position, normal, then two coordinate pairs,
    // with no colour.
    struct FadedVertex {
        float x, y, z;
        float nx, ny, nz;
        float u, v;
        float fade, row;
    };
    const size_t count = static_cast<size_t>(cell.itemCount) * 12;
    void* p = nullptr;
    if (cell.vertexBuffer->Lock(static_cast<UINT>(cell.baseVertex) * sizeof(TerrainGrassVertex),
                                static_cast<UINT>(count * sizeof(TerrainGrassVertex)), &p,
                                D3DLOCK_READONLY) != D3D_OK ||
        !p)
        return false;
    std::vector<FadedVertex> vertices(count);
    const auto* in = static_cast<const TerrainGrassVertex*>(p);
    for (size_t i = 0; i < count; ++i) {
        const TerrainGrassVertex& g = in[i];
        // x and y are relative to the cell and need its origin added, while z is already a world
        // height.
        const float dx = g.x + static_cast<float>(cell.x) - eye[0], dy = g.y + static_cast<float>(cell.y) - eye[1],
                    dz = g.z - eye[2];
        // At distance 30 with an inverse range of 1/40 the fade coordinate is 0.75. The constant
        // 0.5 reads the middle of the gradient's other axis.
        vertices[i] = FadedVertex{
            g.x, g.y, g.z, g.nx, g.ny, g.nz, g.u, g.v, std::sqrt(dx * dx + dy * dy + dz * dz) * inverseRange, 0.5f};
    }
    cell.vertexBuffer->Unlock();
    // Three quads per item, as the shared grass index buffer holds them.
    std::vector<uint16_t> indices(static_cast<size_t>(cell.itemCount) * 18);
    for (size_t q = 0; q < static_cast<size_t>(cell.itemCount) * 3; ++q) {
        static const int kOrder[6] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k)
            indices[q * 6 + static_cast<size_t>(k)] = static_cast<uint16_t>(q * 4 + static_cast<size_t>(kOrder[k]));
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    world._41 = static_cast<float>(cell.x);
    world._42 = static_cast<float>(cell.y);
    d->SetTransform(D3DTS_WORLD, &world);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    // Drawing from user memory leaves stream 0 and the index buffer unset on the device, so a
    // later buffered draw must bind both again.
    const bool ok = d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count),
                                              static_cast<UINT>(6 * cell.itemCount), indices.data(), D3DFMT_INDEX16,
                                              vertices.data(), sizeof(FadedVertex)) == D3D_OK;
    if (ok) {
        g_PerformanceMeter.m_iRenderGrassTriangleNum += 6 * cell.itemCount;
        g_PerformanceMeter.m_iRenderGrassVertexNum += 12 * cell.itemCount;
    }
    return ok;
}

bool RenderGrassShader(const TGrassRenderCell& cell) {
    if (cell.itemCount == 0 || !g_lpD3DDevice)
        return false;
    // The vertex shader receives the origin here because the stored x and y are relative to the
    // cell.
    const float c11[4] = {static_cast<float>(cell.x), static_cast<float>(cell.y), 0.0f, 0.0f};
    g_lpD3DDevice->SetVertexShaderConstantF(11, c11, 1);
    return DrawGrass(cell);
}

}  // namespace D3D_Engine
