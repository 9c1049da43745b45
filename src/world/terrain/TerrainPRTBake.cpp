// Light maps: baking them offline (shadow rays over the terrain, one file per height block) and
// the one-pass PRT drawing of the terrain and its grass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Camera.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainLightMapFile.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

namespace {

// The placed objects that cast shadows into light maps: the pick objects (object-mask bit 4 of a
// terrain pick, the manager's kind 8).
constexpr DWORD kShadowCasterMark = 0x10u;
// The pick of those objects: a segment, faces hit from either side, the faces' alpha masks
// tested; the ground is not tested.
constexpr DWORD kBakeObjectPick = OBJECT_PICK_SEGMENT | OBJECT_PICK_CULL | OBJECT_PICK_MASK | kShadowCasterMark;

float Shaped(float f, float falloff) {
    if (falloff == 1.0f)
        return f;
    if (falloff == 2.0f)
        return f * f;
    if (falloff == 0.5f)
        return std::sqrt(f);
    return std::pow(f, falloff);
}

// Each texel becomes the weighted mean of itself (9) and its neighbours inside the block (6).
void Smooth(std::vector<float>& light, int r) {
    std::vector<float> out(light.size());
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < r; ++j) {
            float sum = 9.0f * light[static_cast<size_t>(i) * r + j], weight = 9.0f;
            for (int di = -1; di <= 1; ++di) {
                for (int dj = -1; dj <= 1; ++dj) {
                    const int y = i + di, x = j + dj;
                    if ((di || dj) && y >= 0 && x >= 0 && y < r && x < r) {
                        sum += 6.0f * light[static_cast<size_t>(y) * r + x];
                        weight += 6.0f;
                    }
                }
            }
            out[static_cast<size_t>(i) * r + j] = sum / weight;
        }
    }
    light.swap(out);
}

}  // namespace

float CTerrain::BakeTexel(float x, float y, const _POINT3& L, int flags, float shadowDistance, float falloff) {
    const _POINT3 N = GetTerrainNormal(x, y);
    const float d = N.x * L.x + N.y * L.y + N.z * L.z;
    if (d <= -0.5f)
        return 0.0f;
    const float h = GetTerrainHeight(x, y);
    const _POINT3 P(x + 0.01f * N.x, y + 0.01f * N.y, h + 0.01f * N.z);
    const _POINT3 ray[2] = {
        P, _POINT3(P.x + shadowDistance * L.x, P.y + shadowDistance * L.y, P.z + shadowDistance * L.z)};
    // The ground (flag 4) and the placed objects that cast shadows (flag 8: the pick objects, faces
    // from either side, their textures' alpha masks) each stop the ray; the nearer hit counts.
    float nearest = -1.0f;
    TerrainPickResult hit;
    if ((flags & 4) && Pick(ray, TERRAIN_PICK_SEGMENT | TERRAIN_PICK_TERRAIN, &hit, nullptr, 0))
        nearest = Vector3_Distance(&P, &hit.point);
    if ((flags & 8) && Pick(ray, kBakeObjectPick, &hit, nullptr, 0)) {
        const float object = Vector3_Distance(&P, &hit.point);
        if (nearest < 0.0f || object < nearest)
            nearest = object;
    }
    if (nearest < 0.0f)
        return 1.0f;
    if (falloff != 0.0f && shadowDistance > 0.0f) {
        const float f = std::min(nearest / shadowDistance, 1.0f);
        return Shaped(f, falloff) * std::min(std::max(d, 0.0f), 1.0f);
    }
    return 0.0f;
}

int CTerrain::PRTBuilder(std::vector<_POINT2_INT> blocks, int resolution, int, int flags, _POINT3 sunDirection, float,
                         float, int, float, float shadowDistance, float, float falloff) {
    const int B = m_cfg.blockSize, S = m_cfg.vertexStep, R = resolution;
    if (!m_bInit || B < 1 || blocks.empty())
        return 0;
    // The light maps are square power-of-two textures with a full mip chain.
    if (R < 1 || R > 1024 || (R & (R - 1)) != 0) {
        m_error = "light-map resolution " + std::to_string(R) + " is not a power of two from 1 to 1024";
        return 0;
    }
    _POINT3 L = sunDirection;
    const float length = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
    if (!(length > 0.0f))
        return 0;
    L = _POINT3(L.x / length, L.y / length, L.z / length);
    int texels = 0;
    const int count = static_cast<int>(blocks.size());
    // One look at the client's own files serves every block's light map.
    clientfiles::ClientFileGuard guard(clientfiles::Use::ScriptWrite);
    for (int k = 0; k < count; ++k) {
        char progress[64];
        std::snprintf(progress, sizeof progress, "Terrain PRT %d/%d", k, count);
        OutputInfo(progress);
        const _POINT2_INT origin = blocks[static_cast<size_t>(k)];
        const float half = 0.5f * B * S;
        if (!SetPosition(origin.x + half, origin.y + half, 0.0f, 0, nullptr, false) && m_fLastX < 0.0f)
            continue;
        CTerrainBlock* block = GetHeightBlockByPosition((origin.x + half) / S, (origin.y + half) / S);
        if (!block || !block->m_bHasData)
            continue;
        const int ox = block->m_iOriginX, oy = block->m_iOriginY;  // vertex units
        const int bx = ox / B, by = oy / B;
        const std::wstring path = LightMapPvrName(GetPRTFileName(bx, by));
        // The light-map folder is named by the terrain's table, which a script may have written: a
        // block whose light map would be one of the client's own files is not baked.
        if (const char* own = clientfiles::FileOpenWriteReachesClientFile(guard, path.c_str())) {
            m_error = std::string("the light map of block ") + std::to_string(bx) + "," + std::to_string(by) +
                      " would be the client's own file " + own;
            continue;
        }
        std::vector<float> light(static_cast<size_t>(R) * R, -2.0f);
        for (int i = 0; i < R; ++i) {
            for (int j = 0; j < R; ++j) {
                const float x = (ox + (j + 0.5f) * B / R) * S, y = (oy + (i + 0.5f) * B / R) * S;
                light[static_cast<size_t>(i) * R + j] = BakeTexel(x, y, L, flags, shadowDistance, falloff);
            }
        }
        Smooth(light, R);
        // Every texel of a baked block has data: filling holes from neighbours changes nothing.
        const std::vector<uint8_t> bytes = WriteLightMapPvr(light, R);
        FILE* file = FileOpenW(path.c_str(), L"wb", FILE_LOCATION_DISK);
        bool written = false;
        if (file) {
            written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            written = FileClose(file) == 0 && written;
        }
        if (!written) {
            m_error = "cannot write the light map of block " + std::to_string(bx) + "," + std::to_string(by);
            continue;
        }
        // A block in use loads its new light map again.
        if (TerrainPRTSlot* slot = GetPRTSlot(bx + m_iBlockNum * by)) {
            if (slot->count.load() > 0) {
                if (IDirect3DTexture9* t = slot->texture.exchange(nullptr)) {
                    t->Release();
                    --g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
                }
                if (TerrainPRTSupported())
                    slot->state = 1;
            }
        }
        texels += R * R;
    }
    return texels;
}

int CTerrain::PRTRender(unsigned flags) {
    if (!m_bInit || !g_lpD3DDevice)
        return 0;
    IDirect3DDevice9* d = g_lpD3DDevice;
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    IDirect3DVertexShader9* vs = g_lpVertexShader[VS_TERRAIN_PRT];
    IDirect3DPixelShader9* ps = g_lpPixelShader[PS_TERRAIN_TEX];
    if ((flags & 1) && m_iRange > 0 && vs && ps && g_lpVertexDeclaration[VD_XYZ_N_C] && m_cfg.blockSize >= 1) {
        // The light maps alone: the ground shader without layers, lit by the light maps.
        SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_N_C]);
        SetVertexShader(vs);
        SetPixelShader(ps);
        D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTexture(0, nullptr);
        const float c240[4] = {0.0f, 0.5f, 1.0f, 2.0f}, c241[4] = {1.0f, 1.0f, 1.0f, 2.0f};
        const float fogOff[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        d->SetVertexShaderConstantF(240, c240, 1);
        d->SetPixelShaderConstantF(5, c240, 1);
        d->SetVertexShaderConstantF(241, c241, 1);
        d->SetVertexShaderConstantF(238, fogOff, 1);
        // No snow in the light-map picture (the grass pass leaves its wind in the snow register).
        const float noSnow[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        d->SetVertexShaderConstantF(243, noSnow, 1);
        const float S = static_cast<float>(m_cfg.vertexStep);
        const int B = m_cfg.blockSize;
        const float c185w = 1.0f / (static_cast<float>(B) * S);
        if (const TCamera* camera = g_Viewport.lpCamera) {
            D3DXMATRIX vp, t;
            D3DXMatrixMultiply(&vp, &camera->MatrixCamera, &camera->MatrixProjection);
            D3DXMatrixTranspose(&t, &vp);
            d->SetVertexShaderConstantF(0, &t._11, 4);
        }
        const TCamera* camera = g_Viewport.lpCamera;
        const bool rings = camera && camera->ClipPlane.y > static_cast<float>(B) * S;
        auto draw = [&](CTerrainBlock& b) {
            CTerrainRenderBlock* rb = GetRenderBlock(&b);
            if (!rb)
                return;
            const float side = rb->Layout().size * S;
            const _POINT3 lo(0.0f, 0.0f, rb->MinZ()), hi(side, side, rb->MaxZ());
            D3DXMATRIX world;
            D3DXMatrixIdentity(&world);
            world._41 = S * rb->OriginX();
            world._42 = S * rb->OriginY();
            if (!OBBInFrustum(&lo, &hi, &world))
                return;
            const float c185[4] = {static_cast<float>(b.m_iOriginX / B), static_cast<float>(b.m_iOriginY / B), 0.0f,
                                   c185w};
            d->SetVertexShaderConstantF(185, c185, 1);
            const int slot = m_PRTSlots.empty() ? -1 : (b.m_iOriginY / B) * m_iBlockNum + b.m_iOriginX / B;
            rb->Render(S, 0.0f, GetBlockPRTTexture(slot, &b));
        };
        for (CTerrainBlock& b : m_CentreBlocks)
            draw(b);
        if (rings)
            for (CTerrainBlock& b : m_RingBlocks)
                draw(b);
        d->SetTexture(15, nullptr);
    }
    if (flags & 2)
        m_ObjectManager.PRTRender();
    if ((flags & 4) && m_iGrassRange > 0)
        RenderGrass(true, true);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    return 1;
}

}  // namespace D3D_Engine
