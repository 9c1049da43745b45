// The terrain's light-map (PRT) slots: one reference-counted slot per height block of the map,
// its texture loaded at once or through the engine loading thread, deferred and dropped again by
// distance under dynamic loading, and reloaded after a device loss.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "engine/image/LightMapFile.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/NumberConversions.h"
#include "foundation/Win32.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

namespace {

// Callers queue a request only while this holds; otherwise they load on their own thread.
bool LoadThreadRunning() {
    return g_hLoadThread.load() != nullptr && !g_bStopLoadThread.load();
}

}  // namespace

// Block (3, 5) gives "3_5.dds" in the height file folder. Two ints of up to 11 characters, the
// underscore, the extension and the terminator need 28 of the 32 characters.
std::wstring CTerrain::GetPRTFileName(int bx, int by) const {
    wchar_t name[32];
    std::swprintf(name, 32, L"%d_%d.dds", bx, by);
    return m_cfg.heightFileDir + L"/" + name;
}

bool CTerrain::TerrainPRTSupported() const {
    return (g_DeviceCaps.dwTerrainCaps & TC_TERRAIN_PRT) && (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20);
}

// State 2 is set before the load and stays even if the load fails, so UpdateShadowBlockTex, which
// loads only from state 1, does not try again on each call. The index splits into column and row:
// with 8 blocks a side, 43 is block (3, 5).
void CTerrain::LoadPRTSlotNow(int index) {
    TerrainPRTSlot* slot = GetPRTSlot(index);
    if (!slot || m_iBlockNum < 1)
        return;
    slot->state = 2;
    if (slot->texture.load())
        return;
    IDirect3DTexture9* t = LoadLightMapTexture(GetPRTFileName(index % m_iBlockNum, index / m_iBlockNum).c_str());
    // The slot may have been filled since the check above. The exchange then fails and the texture
    // loaded here is released, so the slot holds one reference and the meter counts it once.
    IDirect3DTexture9* empty = nullptr;
    if (t && slot->texture.compare_exchange_strong(empty, t))
        ++g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
    else if (t)
        t->Release();
}

// Queues a load of the slot's file. After a successful push the request belongs to the queue and
// must not be touched here; on failure it is freed and false returned.
bool CTerrain::RequestPRTSlot(int index) {
    const std::wstring path = GetPRTFileName(index % m_iBlockNum, index / m_iBlockNum);
    // The copy below also writes the terminator, so the path must be shorter than MAX_PATH.
    if (path.size() >= MAX_PATH)
        return false;
    auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
    if (!request)
        return false;
    *request = TLoadRequest{};
    request->dwKind = 3;
    request->iIndex = index;
    request->iID = index;
    std::wmemcpy(request->szPath, path.c_str(), path.size() + 1);
    // The GUID is the key under which OnReset registers this terrain in g_PRTRequestMap. dwParam
    // is 0 because there is no texture yet; OnLost releases a nonzero one.
    request->dwFlags = m_dwTerrainGUID;
    request->dwParam = 0;
    if (g_LoadQueue.Push(request, 0, 0, 1) != 1) {
        MemFree(request);
        return false;
    }
    return true;
}

// Takes a reference on the slot under a world position and returns its index, or -1 outside the
// map; the negated comparisons also turn away NaN. Only the first reference starts a load. State 1
// means the load waits for UpdateShadowBlockTex, state 2 that it was asked for or done.
int CTerrain::GetShadowBlockTex(float x, float y, DWORD dwFlags) {
    const int B = m_cfg.blockSize, S = m_cfg.vertexStep;
    if (B < 1 || S < 1 || m_PRTSlots.empty() || !(x >= 0.0f) || !(y >= 0.0f))
        return -1;
    // With blocks of 32 vertices and a step of 2, a block is 64 units wide, so x = 130 falls in
    // column 2.
    const int bx = NumberConversions::SaturateToInt32(x / static_cast<float>(B * S)),
              by = NumberConversions::SaturateToInt32(y / static_cast<float>(B * S));
    if (bx >= m_iBlockNum || by >= m_iBlockNum)
        return -1;
    const int index = bx + m_iBlockNum * by;
    TerrainPRTSlot* slot = GetPRTSlot(index);
    if (!slot)
        return -1;
    if (slot->count.load() == 0) {
        if (TerrainPRTSupported() && !slot->texture.load()) {
            if ((dwFlags & RENDER_TEROBJMGR) && LoadThreadRunning()) {
                if (g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT) {
                    slot->state = 1;
                } else {
                    slot->state = 2;
                    RequestPRTSlot(index);
                }
            } else {
                LoadPRTSlotNow(index);
            }
        }
        // Counts slots in use, whether or not a texture was loaded; PutShadowBlockTex takes it
        // back at the last reference.
        ++g_PerformanceMeter.m_iTotalTerrainPRTTexNum;
    }
    ++slot->count;
    return index;
}

// Gives back one reference. The texture stays in the slot, which is put on the released list at
// each call, so an entry there may still have references and may appear more than once.
int CTerrain::PutShadowBlockTex(float x, float y) {
    const int B = m_cfg.blockSize, S = m_cfg.vertexStep;
    if (B < 1 || S < 1 || m_PRTSlots.empty() || !(x >= 0.0f) || !(y >= 0.0f))
        return 0;
    const int bx = NumberConversions::SaturateToInt32(x / static_cast<float>(B * S)),
              by = NumberConversions::SaturateToInt32(y / static_cast<float>(B * S));
    if (bx >= m_iBlockNum || by >= m_iBlockNum)
        return 0;
    TerrainPRTSlot* slot = GetPRTSlot(bx + m_iBlockNum * by);
    if (!slot)
        return 0;
    // The test keeps an unmatched call from taking the count below zero.
    if (slot->count.load() > 0 && --slot->count == 0)
        --g_PerformanceMeter.m_iTotalTerrainPRTTexNum;
    m_ReleasedSlots.push_back(slot);
    return 1;
}

// Loads a waiting slot, or with bUnload drops a loaded one, by the block's distance from the
// camera. Returns 1 even when nothing changed. Without a camera nothing is dropped, and under
// dynamic loading nothing is loaded either.
int CTerrain::UpdateShadowBlockTex(int iIndex, CTerrainBlock* pBlock, int bUnload) {
    TerrainPRTSlot* slot = GetPRTSlot(iIndex);
    if (!slot || !pBlock)
        return 0;
    const bool dynamic = (g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT) != 0;
    const TCamera* camera = g_Viewport.lpCamera;
    bool near = false;
    if (camera) {
        // The block's box in world units, then in view space.
        const float S = static_cast<float>(m_cfg.vertexStep);
        const float ox = pBlock->m_iOriginX * S, oy = pBlock->m_iOriginY * S, side = pBlock->m_iSize * S;
        const float f = m_Weather.FogEndDistance();
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        // The bits of c pick the corner: c = 5 is the far x side, the near y side and the top.
        for (int c = 0; c < 8; ++c) {
            const float p[3] = {ox + ((c & 1) ? side : 0.0f), oy + ((c & 2) ? side : 0.0f),
                                (c & 4) ? pBlock->m_fMaxZ : pBlock->m_fMinZ};
            const D3DXMATRIX& v = camera->MatrixCamera;
            const float q[3] = {p[0] * v._11 + p[1] * v._21 + p[2] * v._31 + v._41,
                                p[0] * v._12 + p[1] * v._22 + p[2] * v._32 + v._42,
                                p[0] * v._13 + p[1] * v._23 + p[2] * v._33 + v._43};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], q[k]);
                hi[k] = std::max(hi[k], q[k]);
            }
        }
        const float cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, cz = (lo[2] + hi[2]) / 2;
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        const float distance = std::sqrt(cx * cx + cy * cy + cz * cz);
        const float halfDiagonal = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f;
        // Two tests rule a block out: its box lies wholly below view z = -f, or its centre is
        // farther than the fog end plus half the box's diagonal. With fog ending at 300 and a
        // view-space box of 64 x 64 x 0, that limit is about 345.
        near = !(hi[2] < -f) && !(distance > f + halfDiagonal);
    }
    if (bUnload) {
        if (dynamic && camera && slot->state.load() == 2 && !near) {
            if (IDirect3DTexture9* t = slot->texture.exchange(nullptr)) {
                t->Release();
                --g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
            }
            // Back to waiting, so that a later call without bUnload can load it when the camera
            // returns.
            slot->state = 1;
        }
    } else if (slot->state.load() == 1 && !slot->texture.load() && ((camera && near) || !dynamic)) {
        // Loads on the calling thread. Without dynamic loading distance does not matter, which
        // also picks up slots that PRTBuilder set back to state 1 after a bake.
        LoadPRTSlotNow(iIndex);
    }
    return 1;
}

// Releases the textures but keeps each slot's count and state, from which OnReset decides what to
// load again. The terrain leaves the request map first, so a lookup by its GUID no longer finds it
// while its queue is emptied.
void CTerrain::OnLost() {
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    g_PRTRequestMap.erase(m_dwTerrainGUID);
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    while (auto* request = static_cast<TLoadRequest*>(m_RequestQueue.Pop(nullptr, nullptr, nullptr, 1, 0))) {
        // A request of these kinds may carry a texture in dwParam that no slot owns yet; freeing
        // the request alone would leak it.
        if ((request->dwKind == 2 || request->dwKind == 3) && request->dwParam)
            reinterpret_cast<IDirect3DTexture9*>(request->dwParam)->Release();
        MemFree(request);
    }
    m_RequestQueue.Clear(1);
    for (auto& slot : m_PRTSlots) {
        if (IDirect3DTexture9* t = slot->texture.exchange(nullptr)) {
            t->Release();
            --g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
        }
    }
    m_ObjectManager.OnLost();
}

void CTerrain::OnReset() {
    if (!m_bInit)
        return;
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    // Registered before any slot is requested below, since requests name the terrain only by its
    // GUID.
    g_PRTRequestMap[m_dwTerrainGUID] = this;
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    const bool supported = TerrainPRTSupported();
    for (size_t i = 0; i < m_PRTSlots.size(); ++i) {
        TerrainPRTSlot& slot = *m_PRTSlots[i];
        // A slot without references needs nothing now: its next first reference starts the load.
        if (slot.count.load() < 1)
            continue;
        // A texture left in place would make LoadPRTSlotNow return early.
        if (IDirect3DTexture9* t = slot.texture.exchange(nullptr)) {
            t->Release();
            --g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
        }
        // Slots in state 1 are left for UpdateShadowBlockTex to load.
        if (slot.state.load() == 2 && supported) {
            if (LoadThreadRunning())
                RequestPRTSlot(static_cast<int>(i));
            else
                LoadPRTSlotNow(static_cast<int>(i));
        }
    }
    m_ObjectManager.OnReset();
}

}  // namespace D3D_Engine

namespace D3D_Engine {

void CTerrain::UnloadFarPRT() {
    if (m_PRTSlots.empty() || m_cfg.blockSize < 1 || !(g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT))
        return;
    const int B = m_cfg.blockSize;
    auto unload = [&](CTerrainBlock& b) {
        // Negative origins are skipped because their index could name another block's slot: with B
        // = 32 and 8 blocks a side, origin (-32, 64) would give 2 * 8 - 1 = 15, the last block of
        // row 1.
        if (b.m_bHasData && b.m_iOriginX >= 0 && b.m_iOriginY >= 0)
            UpdateShadowBlockTex((b.m_iOriginY / B) * m_iBlockNum + b.m_iOriginX / B, &b, 1);
    };
    for (CTerrainBlock& b : m_CentreBlocks)
        unload(b);
    for (CTerrainBlock& b : m_RingBlocks)
        unload(b);
}

// No operation of this terrain creates the physics table, so every physics operation finds it
// absent.
int CTerrain::GetPhysicsBlock(float, float) {
    return 0;
}

int CTerrain::PutPhysicsBlock(float, float) {
    return 0;
}

int CTerrain::RefreshPhysicsBlock(int) {
    return 0;
}

}  // namespace D3D_Engine
