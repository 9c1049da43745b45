#pragma once
// Dynamic batch pools: many small textured primitives (billboards, strips, the scene manager's
// textured rectangles) are written straight into large dynamic vertex and index buffers and
// drawn with one call per filled block of a render-state key (texture, primitive type, indexed
// or not), keys in texture order.
//
// A chunk is one vertex buffer (400 vertices) plus one index buffer (600 16-bit indices); a
// chunk holds one block; a block belongs to one key and is filled front to back. Per frame:
// Alloc any number of times (the first one locks every chunk with DISCARD), Flush with the
// caller's render states in place, then ClearBatches. Chunks persist from frame to frame.
//
// Main thread only.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Types.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "engine/draw/DeviceSteps.h"
#include "engine/draw/PrimitiveData.h"
#include "engine/draw/RenderState.h"
#include "engine/draw/VertexStructures.h"
#include "foundation/Win32Types.h"

#include <algorithm>
#include <map>
#include <vector>

namespace D3D_Engine {

// The pools' vertex types: each names one pool and carries the layout (and with it the FVF
// variable) of that pool's vertices.
struct _TEXRECT_VERTEX : VBXYZCT1 {};  // the scene manager's textured rectangles
struct _BB_NR : VBXYZCT1 {};           // billboards and strips, blend type 0
struct _BB_NRNZW : VBXYZCT1 {};        // blend type 1
struct _BB_SCZW : VBXYZCT1 {};         // 2
struct _BB_SCNZW : VBXYZCT1 {};        // 3
struct _BB_MLZW : VBXYZCT1 {};         // 4
struct _BB_MLNZW : VBXYZCT1 {};        // 5
struct _BB_RNZW : VBXYZCT1 {};         // 6
struct _BB_RNNZW : VBXYZCT1 {};        // 7
struct _BB_NR_D : VBXYZCT1D1 {};       // the billboard renderer's second path, blend type 0
struct _BB_NRNZW_D : VBXYZCT1D1 {};    // 1
struct _BB_SCZW_D : VBXYZCT1D1 {};     // 2
struct _BB_SCNZW_D : VBXYZCT1D1 {};    // 3
struct _BB_MLZW_D : VBXYZCT1D1 {};     // 4
struct _BB_MLNZW_D : VBXYZCT1D1 {};    // 5

// One chunk: its buffers and, while the pool is locked, the write pointers into them.
struct _PriInfo {
    IDirect3DVertexBuffer9* pVB = nullptr;
    IDirect3DIndexBuffer9* pIB = nullptr;
    BYTE* pVertices = nullptr;
    WORD* pIndices = nullptr;
};

// One block of one key.
struct _PriSortInfo {
    DWORD dwBlock = 0;
    DWORD dwUsedVertices = 0;
    DWORD dwUsedIndices = 0;
};

template <class T>
class DynamicDPPoolEx {
public:
    using VertexType = T;

    static DynamicDPPoolEx* GetInstance() {
        static DynamicDPPoolEx pool;
        return &pool;
    }

    DynamicDPPoolEx(const DynamicDPPoolEx&) = delete;
    DynamicDPPoolEx& operator=(const DynamicDPPoolEx&) = delete;

    // Room for n vertices and m indices under `key` in a locked pool (n <= 400, m <= 600).
    // Index values are relative to the block's first vertex: the caller writes base + i.
    virtual int AllocByRST(DWORD n, DWORD m, RSTData key, T** vertices, WORD** indices, DWORD* baseVertex) {
        // Consecutive requests mostly share their key (one emitter's quads): the blocks of the
        // last key are kept at hand, so that those skip the lookup.
        std::vector<_PriSortInfo>* found = nullptr;
        if (m_pLastBlocks && SameKey(key, m_LastKey)) {
            found = m_pLastBlocks;
        } else {
            auto entry = m_Batches.find(key);
            if (entry != m_Batches.end()) {
                found = &entry->second;
                RememberKey(key, found);
            }
        }
        if (found) {
            std::vector<_PriSortInfo>& blocks = *found;
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
                if (it->dwUsedVertices + n > kVerticesPerBlock || it->dwUsedIndices + m > kIndicesPerBlock)
                    continue;
                const DWORD chunk = it->dwBlock / kBlocksPerChunk;
                const DWORD position = it->dwBlock % kBlocksPerChunk;
                const _PriInfo& info = m_Chunks[chunk];
                if (!info.pVertices || !info.pIndices)
                    return 0;
                if (baseVertex)
                    *baseVertex = it->dwUsedVertices;
                if (vertices)
                    *vertices = reinterpret_cast<T*>(
                        info.pVertices +
                        static_cast<size_t>(position * kVerticesPerBlock + it->dwUsedVertices) * sizeof(T));
                if (indices)
                    *indices = info.pIndices + (position * kIndicesPerBlock + it->dwUsedIndices);
                it->dwUsedVertices += n;
                it->dwUsedIndices += m;
                m_pLastGranted = &*it;
                return 1;
            }
        }
        // Guards the recursion below: a request no empty block can take would open blocks forever.
        if (n > kVerticesPerBlock || m > kIndicesPerBlock)
            return 0;
        if (m_dwBlocksInUse >= kBlocksPerChunk * static_cast<DWORD>(m_Chunks.size()) && CreatePriInfo() != 1)
            return 0;
        _PriSortInfo block;
        block.dwBlock = m_dwBlocksInUse;
        std::vector<_PriSortInfo>& blocks = m_Batches[key];
        blocks.push_back(block);
        RememberKey(key, &blocks);
        ++m_dwBlocksInUse;
        return AllocByRST(n, m, key, vertices, indices, baseVertex);
    }

    // The entry point of every user: 1 and the room, or 0 (nothing changed).
    virtual int Alloc(DWORD n, DWORD m, IDirect3DBaseTexture9* texture, D3DPRIMITIVETYPE type, T** vertices,
                      WORD** indices, DWORD* baseVertex) {
        if (n > kVerticesPerBlock || m > kIndicesPerBlock || (n == 0 && m == 0))
            return 0;
        if (Lock() != 1)
            return 0;
        RSTData key;
        key.lpTexture = texture;
        key.PrimitiveType = type;
        key.bIndexed = m != 0 ? 1 : 0;
        return AllocByRST(n, m, key, vertices, indices, baseVertex);
    }

    // Room for up to `wanted` quads (4 vertices, 6 indices, an indexed triangle list) under the
    // texture: the number taken (0: refused, nothing changed), each quad q at *vertices + 4q,
    // *indices + 6q, base vertex *baseVertex + 4q. The first quad goes where Alloc would put it, and
    // the others follow it in that block for as long as it has room, so the quads land exactly where
    // as many one-quad Allocs would put them; fewer are taken when the block fills first.
    int AllocQuads(DWORD wanted, IDirect3DBaseTexture9* texture, T** vertices, WORD** indices, DWORD* baseVertex) {
        if (wanted == 0 || Alloc(4, 6, texture, D3DPT_TRIANGLELIST, vertices, indices, baseVertex) != 1)
            return 0;
        _PriSortInfo& block = *m_pLastGranted;
        const DWORD room =
            std::min((kVerticesPerBlock - block.dwUsedVertices) / 4, (kIndicesPerBlock - block.dwUsedIndices) / 6);
        const DWORD more = std::min(wanted - 1, room);
        block.dwUsedVertices += 4 * more;
        block.dwUsedIndices += 6 * more;
        return static_cast<int>(1 + more);
    }

    // Gives back the last `count` quads of the latest AllocQuads, which must be the pool's latest
    // request (nothing else may have been asked for since).
    void GiveBackQuads(DWORD count) {
        if (!m_pLastGranted || count == 0)
            return;
        m_pLastGranted->dwUsedVertices -= 4 * count;
        m_pLastGranted->dwUsedIndices -= 6 * count;
    }

    // Shaders and declaration off, world identity, alpha-tested source-alpha blending with depth,
    // texture times diffuse on stage 0, lighting off.
    virtual int SetDefaultStates() {
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3DXMATRIX identity;
        ResetMatrix(&identity);
        if (g_lpD3DDevice)
            g_lpD3DDevice->SetTransform(D3DTS_WORLD, &identity);
        D3D_Engine::SetRenderState(D3DRS_ALPHAREF, 1);
        D3D_Engine::SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        D3D_Engine::SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        D3D_Engine::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        D3D_Engine::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        D3D_Engine::SetRenderState(D3DRS_ZWRITEENABLE, 1);
        D3D_Engine::SetRenderState(D3DRS_ZENABLE, 1);
        if (g_lpD3DDevice) {
            IDirect3DDevice9* device = g_lpD3DDevice;
            SetStageTextureTimes(device, 0, D3DTA_DIFFUSE);
            device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
            device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
        D3D_Engine::SetRenderState(D3DRS_LIGHTING, 0);
        return 1;
    }

    virtual void RestoreStates() {}

    // Sets the blend pair of `mode` & 7 (2, 3: multiply; 4, 5: screen; else source alpha), then
    // flushes.
    virtual int FlushWithBlend(DWORD mode) {
        switch (mode & 7) {
        case 2:
        case 3:
            D3D_Engine::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
            D3D_Engine::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            break;
        case 4:
        case 5:
            D3D_Engine::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
            D3D_Engine::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            break;
        default:
            D3D_Engine::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            D3D_Engine::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        }
        return Flush();
    }

    // Unlocks and draws every block, keys in order, one call per block. The batches stay until
    // ClearBatches.
    virtual int Flush() {
        UnLock();
        IDirect3DDevice9* device = g_lpD3DDevice;
        if (!device)
            return 1;
        for (const auto& entry : m_Batches) {
            const RSTData& key = entry.first;
            for (const _PriSortInfo& block : entry.second) {
                const DWORD chunk = block.dwBlock / kBlocksPerChunk;
                const DWORD position = block.dwBlock % kBlocksPerChunk;
                if (chunk >= m_Chunks.size())
                    continue;
                const _PriInfo& info = m_Chunks[chunk];
                device->SetTexture(0, key.lpTexture);
                device->SetTexture(1, nullptr);
                device->SetStreamSource(0, info.pVB, 0, sizeof(T));
                device->SetIndices(info.pIB);
                D3D_Engine::SetFVF(T::FVF);
                const UINT base = position * kVerticesPerBlock;
                const UINT startIndex = position * kIndicesPerBlock;
                const UINT u = block.dwUsedVertices;
                const UINT w = block.dwUsedIndices;
                UINT count = 0;
                switch (key.PrimitiveType) {
                case D3DPT_LINELIST:
                    count = w == 0 ? u / 2 : w / 2;
                    break;
                case D3DPT_TRIANGLELIST:
                    count = w == 0 ? u / 3 : w / 3;
                    break;
                case D3DPT_TRIANGLESTRIP:
                    // Fewer than three vertices (indices) make no triangle: nothing to draw.
                    count = w == 0 ? (u > 2 ? u - 2 : 0) : (w > 2 ? w - 2 : 0);
                    break;
                default:
                    break;
                }
                if (count == 0)
                    continue;
                if (w == 0)
                    device->DrawPrimitive(key.PrimitiveType, base, count);
                else
                    device->DrawIndexedPrimitive(key.PrimitiveType, static_cast<INT>(base), 0, u, startIndex, count);
                ++m_dwDrawCalls;
            }
        }
        return 1;
    }

    // 1 when every chunk is locked (also with no chunks), 0 after undoing a partial lock.
    int Lock() {
        if (m_bLocked)
            return 1;
        for (size_t k = 0; k < m_Chunks.size(); ++k) {
            _PriInfo& info = m_Chunks[k];
            void* vertices = nullptr;
            void* indices = nullptr;
            bool ok = info.pVB->Lock(0, 0, &vertices, D3DLOCK_DISCARD) >= 0 && vertices;
            if (ok) {
                ok = info.pIB->Lock(0, 0, &indices, D3DLOCK_DISCARD) >= 0 && indices;
                if (!ok)
                    info.pVB->Unlock();
            }
            if (!ok) {
                info.pVertices = nullptr;
                info.pIndices = nullptr;
                for (size_t j = 0; j < k; ++j) {
                    m_Chunks[j].pVB->Unlock();
                    m_Chunks[j].pIB->Unlock();
                    m_Chunks[j].pVertices = nullptr;
                    m_Chunks[j].pIndices = nullptr;
                }
                return 0;
            }
            info.pVertices = static_cast<BYTE*>(vertices);
            info.pIndices = static_cast<WORD*>(indices);
        }
        m_bLocked = true;
        return 1;
    }

    void UnLock() {
        if (!m_bLocked)
            return;
        for (_PriInfo& info : m_Chunks) {
            info.pVB->Unlock();
            info.pIB->Unlock();
            info.pVertices = nullptr;
            info.pIndices = nullptr;
        }
        m_bLocked = false;
    }

    // Adds one chunk (locked when the pool is). 1 or 0 (nothing added).
    int CreatePriInfo() {
        IDirect3DDevice9* device = g_lpD3DDevice;
        if (!device)
            return 0;
        const bool locked = m_bLocked;
        _PriInfo info;
        device->CreateVertexBuffer(kVerticesPerChunk * sizeof(T), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, T::FVF,
                                   D3DPOOL_DEFAULT, &info.pVB, nullptr);
        if (!info.pVB)
            return 0;
        device->CreateIndexBuffer(kIndicesPerChunk * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                  D3DPOOL_DEFAULT, &info.pIB, nullptr);
        if (!info.pIB) {
            info.pVB->Release();
            return 0;
        }
        if (locked) {
            void* vertices = nullptr;
            void* indices = nullptr;
            if (info.pVB->Lock(0, 0, &vertices, D3DLOCK_DISCARD) < 0 || !vertices) {
                info.pVB->Release();
                info.pIB->Release();
                return 0;
            }
            if (info.pIB->Lock(0, 0, &indices, D3DLOCK_DISCARD) < 0 || !indices) {
                info.pVB->Unlock();
                info.pVB->Release();
                info.pIB->Release();
                return 0;
            }
            info.pVertices = static_cast<BYTE*>(vertices);
            info.pIndices = static_cast<WORD*>(indices);
        }
        m_Chunks.push_back(info);
        return 1;
    }

    // Releases every chunk and forgets every batch; the next Alloc starts again from block 0.
    void OnLostDevice() {
        UnLock();
        ReleaseChunks();
        ForgetBatches();
    }

    // Forgets all keys and blocks; the chunks stay for the next frame.
    void ClearBatches() { ForgetBatches(); }

    DWORD GetBatchCount() const { return static_cast<DWORD>(m_Batches.size()); }

    // Draw calls issued by Flush since the pool was made (statistics and tests).
    DWORD GetDrawCallCount() const { return m_dwDrawCalls; }
    DWORD GetChunkCount() const { return static_cast<DWORD>(m_Chunks.size()); }
    DWORD GetBlocksInUse() const { return m_dwBlocksInUse; }
    bool IsLocked() const { return m_bLocked; }

    virtual ~DynamicDPPoolEx() {
        // At process exit the engine may have released its device already; buffers of a released
        // device must not be touched (ReleaseEngine empties the pools before it lets go of it).
        if (g_lpD3DDevice) {
            UnLock();
            ReleaseChunks();
        }
        m_Chunks.clear();
        ForgetBatches();
    }

private:
    DynamicDPPoolEx() = default;

    // Equal under RSTData's order: the same texture, primitive type and indexing.
    static bool SameKey(const RSTData& a, const RSTData& b) {
        return a.lpTexture == b.lpTexture && a.PrimitiveType == b.PrimitiveType &&
               (a.bIndexed != 0) == (b.bIndexed != 0);
    }

    // The blocks of a key live in their map node, which stays put until the batches are forgotten.
    void RememberKey(const RSTData& key, std::vector<_PriSortInfo>* blocks) {
        m_LastKey.lpTexture = key.lpTexture;
        m_LastKey.PrimitiveType = key.PrimitiveType;
        m_LastKey.bIndexed = key.bIndexed;
        m_pLastBlocks = blocks;
    }

    void ForgetBatches() {
        m_pLastBlocks = nullptr;
        m_pLastGranted = nullptr;
        m_Batches.clear();
        m_dwBlocksInUse = 0;
    }

    void ReleaseChunks() {
        for (_PriInfo& info : m_Chunks) {
            if (info.pVB)
                info.pVB->Release();
            if (info.pIB)
                info.pIB->Release();
        }
        m_Chunks.clear();
    }

    // Fixed, so that the block arithmetic of every request folds away.
    static constexpr DWORD kBlocksPerChunk = 1;
    static constexpr DWORD kVerticesPerBlock = 400;
    static constexpr DWORD kVerticesPerChunk = 400;
    static constexpr DWORD kIndicesPerBlock = 600;
    static constexpr DWORD kIndicesPerChunk = 600;
    DWORD m_dwBlocksInUse = 0;
    std::vector<_PriInfo> m_Chunks;
    bool m_bLocked = false;
    std::map<RSTData, std::vector<_PriSortInfo>> m_Batches;
    // The key of the last request and its blocks in m_Batches (null: none).
    RSTData m_LastKey;
    std::vector<_PriSortInfo>* m_pLastBlocks = nullptr;
    // The block of the latest request (valid until the next one opens a block or the batches go).
    _PriSortInfo* m_pLastGranted = nullptr;
    DWORD m_dwDrawCalls = 0;
};

// The engine's device-loss step: OnLostDevice of the fourteen billboard pools (the eight
// 24-byte ones, then the six 28-byte ones, each in type order). The textured-rectangle pool keeps
// its chunks.
void OnLostBillboardPools();
// The engine's reset step: makes sure the fourteen billboard pools exist.
void CreateBillboardPools();
// Engine shutdown, before the device goes: empties all fifteen pools, the textured-rectangle
// pool included, so that no pool keeps buffers of a released device.
void ReleaseBatchPools();

}  // namespace D3D_Engine
