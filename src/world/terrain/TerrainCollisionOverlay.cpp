// The collision overlay: the cells of a hex cell grid drawn over the ground, coloured by ground
// type and occupant. A collision texture holds one texel per cell of a square window of the grid;
// a fixed 256 x 256 lookup texture tells the overlay's pixel shader which cell of a two-column
// tile a ground point lies in.
#include <algorithm>
#include <cstring>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/shader/ShaderPack.h"
#include "world/paths/PathFinding2.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

namespace {

// The texel of a cell: transparent where the ground passes and nobody stands, the ground type's
// palette colour where it does not, red-tinted where someone stands.
DWORD CollisionTexel(CPathFinding2& map, int column, int row) {
    // The window may reach past the grid, and a column or row without a cell becomes texel 0,
    // fully transparent.
    const CPathFinding2::Cell* cell = map.GetCell(column, row);
    if (!cell)
        return 0;
    const std::vector<CPathFinding2::Colour>& palette = map.GetPalette();
    CPathFinding2::Colour p{0, 0, 0, 0};
    // A ground type beyond the palette keeps the zero colour, so a blocked cell of that type with
    // no occupant also comes out transparent.
    if (cell->groundType < palette.size())
        p = palette[cell->groundType];
    // Asked for a unit of size 1 with default parameters, so the overlay shows what the smallest
    // plain unit could use, not what a larger one could.
    const bool passes = map.UnitCanUse(_POINT2_INT{column, row}, 1, CPPath::UnitParameters());
    // Occupant -1 means nobody stands here. The palette colour then brings its own alpha, while
    // the two occupied cases below fix alpha at 0xC8 (200).
    if (cell->occupant == -1)
        return passes ? 0u : (DWORD(p.a) << 24 | DWORD(p.r) << 16 | DWORD(p.g) << 8 | DWORD(p.b));
    if (passes)
        return 0xC8FF0000u;
    // Halving the palette's red before adding 0x80 keeps the sum within its byte: 255 gives 128 +
    // 127 = 255, so nothing carries into the alpha bits.
    return 0xC8000000u | DWORD(0x80 + p.r / 2) << 16 | DWORD(p.g / 2) << 8 | DWORD(p.b / 2);
}

}  // namespace

// Fills 256 x 256 texels, each naming the cell that a point of one grid tile falls in. The answers
// come from a small throwaway grid of cell size 1, so the table holds for a map of another cell
// size once positions are scaled by that size, as RenderCollisionTexture does in c6.
void BuildCollisionLookup(std::vector<DWORD>& texels) {
    texels.assign(256 * 256, 0);
    CPathFinding2 reference;
    reference.Create(5.0f, 2.0f, 1.0f, 0);
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) {
            _POINT2_INT cell{0, 0};
            // Dividing by 255 rather than 256 makes the last texel land exactly on the tile's far
            // edge, 3 by 1.732 (the square root of 3).
            reference.GetCellByPosition(i / 255.0f * 3.0f, j / 255.0f * 1.732f, &cell);
            // Cell offsets are spread over the byte in steps of 127, about half of its range. Rows
            // -1, 0 and 1 become 1, 128 and 255; the extra 128 keeps row -1 from going negative.
            // Columns 0, 1 and 2 become 1, 128 and 255 in blue.
            const DWORD green = static_cast<DWORD>((cell.y * 127 + 128) % 256);
            const DWORD blue = static_cast<DWORD>((cell.x * 127 + 1) % 256);
            texels[static_cast<size_t>(j) * 256 + i] = ArgbTexel(0x00FF0000u | green << 8 | blue);
        }
    }
    reference.Clear();
}

// Drops the old overlay first, so a refused size also leaves none. An answer of 1 does not promise
// textures: a failed creation leaves a null pointer, which the update and draw calls test for.
int CTerrain::SetCollisionTexture(CPathFinding2* map, unsigned size) {
    ReleaseCollisionTexture();
    // A window of fewer than 8 cells has no quarter (B = size / 8 would be 0 and divide by zero); one
    // above 4096 (already 64 MB of texels) is refused: the size is a script's number, and 65536 would ask 16 GB.
    if (size < 8 || size > 4096 || !g_lpD3DDevice)
        return 0;
    TerrainRenderData& r = RenderData();
    // The grid is borrowed: releasing the overlay only clears this pointer, so the map must stay
    // alive until then.
    r.collisionMap = map;
    r.collisionTexSize = static_cast<int>(size);
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (d->CreateTexture(size, size, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &r.collisionTex,
                         nullptr) != D3D_OK)
        r.collisionTex = nullptr;
    if (d->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &r.collisionLookupTex, nullptr) != D3D_OK)
        r.collisionLookupTex = nullptr;
    if (r.collisionLookupTex) {
        std::vector<DWORD> texels;
        BuildCollisionLookup(texels);
        D3DLOCKED_RECT locked = {};
        if (r.collisionLookupTex->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) == D3D_OK && locked.pBits) {
            // Copied row by row because the locked pitch may be larger than the 1024 bytes of a
            // row.
            for (int row = 0; row < 256; ++row)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                            texels.data() + static_cast<size_t>(row) * 256, 256 * sizeof(DWORD));
            r.collisionLookupTex->UnlockRect(0);
        }
    }
    return 1;
}

void CTerrain::ReleaseCollisionTexture() {
    if (!m_pRender)
        return;
    TerrainRenderData& r = *m_pRender;
    if (r.collisionTex)
        r.collisionTex->Release();
    if (r.collisionLookupTex)
        r.collisionLookupTex->Release();
    r.collisionTex = r.collisionLookupTex = nullptr;
    r.collisionTexSize = 0;
    // Window -1 matches no real window, so the next update fills the texture even without force,
    // and nothing is drawn until it has.
    r.collisionWinX = r.collisionWinY = -1;
    r.collisionMap = nullptr;
}

// Moves the window to the cell under world point (x, y) and rewrites the texels when the window
// changes. Pass force when the grid's ground or occupants changed but the viewer did not move far;
// otherwise the old colours stay. Returns 0 without an overlay or when the point has no cell.
int CTerrain::UpdateCollisionTexture(float x, float y, bool force) {
    if (!m_pRender || !m_pRender->collisionMap || !m_pRender->collisionTex || m_pRender->collisionTexSize < 8)
        return 0;
    TerrainRenderData& r = *m_pRender;
    const int N = r.collisionTexSize, B = N / 8;
    CPathFinding2& map = *r.collisionMap;
    _POINT2_INT cell{0, 0};
    if (map.GetCellByPosition(x, y, &cell) != 1)
        return 0;
    // The window moves in steps of 2B cells, so small movements cost no refill. With N = 64, B is
    // 8 and cell column 100 gives window 100 / 16 = 6.
    const int wx = cell.x / (2 * B), wy = cell.y / (2 * B);
    if (!force && wx == r.collisionWinX && wy == r.collisionWinY)
        return 1;
    D3DLOCKED_RECT locked = {};
    if (r.collisionTex->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) == D3D_OK && locked.pBits) {
        // Starting 3B before the step keeps the viewer in the middle quarter. In the same example
        // the first column is 96 - 24 = 72, the window covers 72 to 135, and column 100 is texel
        // 28, between 24 and 39.
        const int firstCol = wx * 2 * B - 3 * B, firstRow = wy * 2 * B - 3 * B;
        for (int tr = 0; tr < N; ++tr) {
            const int row = firstRow + tr;
            // Near the grid's edge the window hangs over it: window 0 starts at -3B.
            if (row < 0 || row >= map.GetRows())
                continue;
            auto* line =
                reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(tr) * locked.Pitch);
            for (int tc = 0; tc < N; ++tc) {
                const int col = firstCol + tc;
                if (col >= 0 && col < map.GetColumns())
                    line[tc] = ArgbTexel(CollisionTexel(map, col, row));
            }
        }
        r.collisionTex->UnlockRect(0);
    }
    r.collisionWinX = wx;
    r.collisionWinY = wy;
    return 1;
}

int CTerrain::RenderCollisionTexture() {
    // Nothing is drawn before the first update has chosen the window (index -1): its texture is blank.
    if (m_cfg.blockSize < 1 || !m_pRender || !m_pRender->collisionMap || !m_pRender->collisionTex ||
        !m_pRender->collisionLookupTex || !g_lpD3DDevice || !m_bRangeSet || m_pRender->collisionWinX < 0)
        return 0;
    TerrainRenderData& r = *m_pRender;
    IDirect3DVertexShader9* vs = g_lpVertexShader[VS_TERRAIN_HL];
    IDirect3DPixelShader9* ps = g_lpPixelShader[PS_TERRAIN_COLLISION];
    IDirect3DVertexDeclaration9* decl = g_lpVertexDeclaration[VD_XYZ_N_C];
    if (!vs || !ps || !decl)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    CPathFinding2& map = *r.collisionMap;
    const int N = r.collisionTexSize, B = N / 8;
    // Must stay the same formula as in UpdateCollisionTexture, or the colours would be drawn over
    // the wrong cells.
    const int firstCol = r.collisionWinX * 2 * B - 3 * B, firstRow = r.collisionWinY * 2 * B - 3 * B;
    SetVertexDeclaration(decl);
    SetVertexShader(vs);
    SetPixelShader(ps);
    const float c240[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    d->SetVertexShaderConstantF(240, c240, 1);
    d->SetPixelShaderConstantF(5, c240, 1);
    const float w = map.GetCellSize();
    // The first two factors turn world units into tiles of 3 by 1.732 cell sizes, the tile the
    // lookup texture was built for; the third turns a cell offset into a coordinate of the N-texel
    // texture.
    const float c6[4] = {1.0f / (3.0f * w), 1.0f / (1.732f * w), 1.0f / static_cast<float>(N), 2.0f};
    d->SetPixelShaderConstantF(6, c6, 1);
    const float rect[4] = {static_cast<float>(firstCol), static_cast<float>(firstRow), static_cast<float>(firstCol + N),
                           static_cast<float>(firstRow + N)};
    d->SetVertexShaderConstantF(184, rect, 1);
    d->SetPixelShaderConstantF(7, rect, 1);
    if (const TCamera* camera = g_Viewport.lpCamera) {
        D3DXMATRIX vp, t;
        D3DXMatrixMultiply(&vp, &camera->MatrixCamera, &camera->MatrixProjection);
        // After the transpose each of the four registers holds one column of the combined matrix.
        D3DXMatrixTranspose(&t, &vp);
        d->SetVertexShaderConstantF(0, &t._11, 4);
    }
    // No height fade and a white colour for the decal inputs of the shared vertex shader.
    const float c6v[4] = {0.0f, 0.0f, 1.0f, 0.0f}, c7v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    d->SetVertexShaderConstantF(6, c6v, 1);
    d->SetVertexShaderConstantF(7, c7v, 1);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    map.GetCellCenter(firstCol, firstRow, &x0, &y0);
    map.GetCellCenter(firstCol + N, firstRow + N, &x1, &y1);
    d->SetTexture(0, r.collisionLookupTex);
    d->SetTexture(1, r.collisionTex);
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // Point sampling is needed because both textures hold one answer per texel: a mix of two
        // lookup codes would name a cell that is neither. Mip levels are off since only level 0 of
        // the lookup texture is ever filled.
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    SetGroundOverlayStates(d);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    const int S = m_cfg.vertexStep, Bk = m_cfg.blockSize;
    // The window's world corners become vertex units here, the units of block origins and of the
    // last viewer position used below.
    const int vx0 = static_cast<int>(x0 / S), vy0 = static_cast<int>(y0 / S);
    const int vx1 = static_cast<int>(x1 / S), vy1 = static_cast<int>(y1 / S);
    const int L = static_cast<int>(m_fLastX) / Bk, Ly = static_cast<int>(m_fLastY) / Bk, R = m_iRange / Bk;
    // True when the window lies wholly beyond the viewer's blocks. With L = 10 and R = 3, it is
    // outside if it starts at block 15 or later or ends at block 6 or earlier.
    const bool outside =
        vx0 / Bk >= L + R + 2 || vx1 / Bk <= L - R - 1 || vy0 / Bk >= Ly + R + 2 || vy1 / Bk <= Ly - R - 1;
    if (!outside) {
        const int last = m_iBlockNum - 1;
        for (int by = std::max(0, vy0 / Bk); by <= std::min(last, vy1 / Bk); ++by) {
            for (int bx = std::max(0, vx0 / Bk); bx <= std::min(last, vx1 / Bk); ++bx) {
                CTerrainBlock* block =
                    GetHeightBlockByPosition(static_cast<float>(bx * Bk), static_cast<float>(by * Bk));
                // The store can answer with a block that still holds another origin, or -1 before
                // its first fill; drawing it would put the overlay on the wrong ground.
                if (!block || block->m_iOriginX != bx * Bk || block->m_iOriginY != by * Bk)
                    continue;
                if (CTerrainRenderBlock* rb = GetRenderBlock(block))
                    rb->Render(static_cast<float>(S), 0.0f, nullptr);
            }
        }
    }
    // Entry 0 is the magnification filter and entry 1 the minification filter.
    const DWORD filter[2] = {g_DeviceCaps.dwDefaultFilter[0], g_DeviceCaps.dwDefaultFilter[1]};
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter[0]);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, filter[1]);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    // The cleanup also runs when the window was outside, because the shaders, textures and states
    // were already set by then.
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    return outside ? 0 : 1;
}

}  // namespace D3D_Engine
