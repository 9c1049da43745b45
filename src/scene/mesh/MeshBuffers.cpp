/*
 * Turns a mesh's geometry into vertex and index buffers and manages them through queuing, device
 * loss, reset and deletion. BuildMeshDataBuffers either queues a request for the loading thread or
 * calls BuildNow, which expands each sub-mesh with ExpandSubMesh and uploads the result. The
 * record's lock guards building and releasing, while the atomic flags bBuilt and bQueued let
 * callers test the state without it. The geometry outlives the buffers, so they can be rebuilt
 * from it after a reset or a change of coordinates.
 */
#include "scene/mesh/MeshBuffers.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/LockedQueue.h"
#include "foundation/Memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace D3D_Engine {

namespace {

// Merges identical vertices (byte for byte): an open-addressing table over a hash of the vertex
// read a word at a time. Which vertex a duplicate maps to depends only on the bytes, so the
// buffers are the same whatever the table's layout.
class VertexHash {
public:
    explicit VertexHash(UINT stride) : m_stride(stride), m_slots(1024, -1) {}

    // The index of an identical vertex already in `vertices`, else appends it and returns its index.
    int32_t Insert(const uint8_t* vertex, std::vector<uint8_t>& vertices) {
        // Growing comes first because it changes the mask used below. With 1024 slots the 513th
        // distinct vertex doubles the table; the free half guarantees that the probe loop ends at
        // an empty slot.
        if ((m_hashes.size() + 1) * 2 > m_slots.size())
            Grow();
        const uint64_t hash = Hash(vertex);
        const size_t mask = m_slots.size() - 1;
        size_t at = static_cast<size_t>(hash) & mask;
        for (int32_t i = m_slots[at]; i >= 0; i = m_slots[at]) {
            if (m_hashes[static_cast<size_t>(i)] == hash &&
                std::memcmp(vertices.data() + static_cast<size_t>(i) * m_stride, vertex, m_stride) == 0)
                return i;
            at = (at + 1) & mask;
        }
        // The number of hashes is also the number of vertices, so `vertices` must start empty and
        // be extended by this method alone.
        const auto index = static_cast<int32_t>(m_hashes.size());
        vertices.insert(vertices.end(), vertex, vertex + m_stride);
        m_hashes.push_back(hash);
        m_slots[at] = index;
        return index;
    }

private:
    uint64_t Hash(const uint8_t* vertex) const {
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ m_stride;
        UINT b = 0;
        for (; b + 8 <= m_stride; b += 8) {
            uint64_t word;
            std::memcpy(&word, vertex + b, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        for (; b < m_stride; ++b)
            hash = (hash ^ vertex[b]) * 0x100000001B3ull;
        hash ^= hash >> 29;
        hash *= 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 32);
    }

    void Grow() {
        std::vector<int32_t> slots(m_slots.size() * 2, -1);
        const size_t mask = slots.size() - 1;
        // The stored hashes place each entry again without reading the vertices. No comparison is
        // needed as the entries are already distinct, and their indices do not change.
        for (size_t i = 0; i < m_hashes.size(); ++i) {
            size_t at = static_cast<size_t>(m_hashes[i]) & mask;
            while (slots[at] >= 0)
                at = (at + 1) & mask;
            slots[at] = static_cast<int32_t>(i);
        }
        m_slots.swap(slots);
    }

    UINT m_stride;
    std::vector<int32_t> m_slots;  // a power of two, at most half full
    std::vector<uint64_t> m_hashes;
};

void Put(uint8_t* at, const float* values, int n) {
    std::memcpy(at, values, sizeof(float) * static_cast<size_t>(n));
}

uint8_t ColorByte(float value) {
    const float scaled = value * 255.0f;
    // Fractions are cut off, so 0.5 gives 127. Negative values and NaN fail both comparisons and
    // give 0.
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<uint8_t>(scaled) : 0);
}

void DestroyShadow(TMeshShadow& shadow) {
    shadow.bValid = false;
    shadow.iTriangleNum = 0;
    shadow.fExtrusion = 0.0f;
    if (shadow.lpVB)
        shadow.lpVB->Release();
    if (shadow.lpIB)
        shadow.lpIB->Release();
    // Cleared pointers make a second call harmless, which happens when a lost mesh is later
    // released.
    shadow.lpVB = nullptr;
    shadow.lpIB = nullptr;
    shadow.volumeVertices.clear();
    shadow.volumeIndices.clear();
}

void CreateShadow(TMeshGeometry& g) {
    const size_t faces = g.geometry.faces.size();
    const size_t edges = g.geometry.edges.size();
    const size_t vertices = g.geometry.vertexSets.empty() ? 0 : g.geometry.vertexSets[0].size();
    if (!g_lpD3DDevice || (!faces && !edges) || !vertices || vertices > kMaxShadowVertices)
        return;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    // Each face and each edge gets 12 bytes, which is six 16-bit indices: 100 faces and 150 edges
    // need 3000 bytes. Buffers in the default pool must be released before the device can be
    // reset, which LoseMeshDataBuffers does. If either buffer fails, the other is released and the
    // mesh goes without a shadow, which does not count as a failed build.
    if (g_lpD3DDevice->CreateIndexBuffer(static_cast<UINT>((faces + edges) * 12), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                         D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr) != D3D_OK ||
        g_lpD3DDevice->CreateVertexBuffer(static_cast<UINT>(vertices * 24), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                          D3DPOOL_DEFAULT, &vb, nullptr) != D3D_OK) {
        if (ib)
            ib->Release();
        if (vb)
            vb->Release();
        return;
    }
    g.shadow.lpIB = ib;
    g.shadow.lpVB = vb;
    g.shadowEdgeMarks.assign(edges, 0);
    g.shadowVertexMarks.assign(vertices, 0);
    g.shadowGeneration = 0;
    g.shadowPositions.assign(vertices, D3DXVECTOR3(0, 0, 0));
    g.shadow.bValid = true;
    g.shadow.iTriangleNum = 0;
    g.shadow.fExtrusion = 0.0f;
}

// Uploads one expanded sub-mesh; null when a stream cannot be made or filled.
StreamBuffer* Upload(const MeshVertexStream& v, TRenderSubMesh* out) {
    auto* streams = new (std::nothrow) StreamBuffer;
    if (!streams)
        return nullptr;
    const UINT count = v.VertexCount();
    void* target = nullptr;
    bool ok = streams->CreateIndexBuffer(static_cast<UINT>(v.indices.size()), 0, D3DFMT_INDEX16) &&
              streams->LockIndexBuffer(0, 0, &target, 0) && target;
    if (ok) {
        std::memcpy(target, v.indices.data(), v.indices.size() * sizeof(uint16_t));
        streams->UnlockIndexBuffer();
    }
    const EStreamEmlType kind = v.skinned ? ESET_VT_P_W_N_C_UV3 : ESET_VT_P_N_C_UV3;
    ok = ok && streams->AddStream(count, kind, 0, 0);
    // Cleared so that the test after LockStream cannot pass on the pointer left from the index
    // buffer.
    target = nullptr;
    ok = ok && streams->LockStream(0, 0, 0, &target, 0) && target;
    if (ok) {
        std::memcpy(target, v.vertices.data(), v.vertices.size());
        streams->UnlockStream(0);
    }
    if (ok) {
        const UINT normal = v.skinned ? kSkinnedNormalOffset : kMeshNormalOffset;
        const UINT uv = v.skinned ? kSkinnedUVOffset : kMeshUVOffset;
        // The tangent stream is optional: a mesh without coordinates draws without it.
        streams->AddTangentStream(v.vertices.data(), v.stride, v.vertices.data() + normal, v.stride,
                                  v.vertices.data() + uv, v.stride, v.indices.data());
        ok = streams->BuildVertexDeclaration() != 0;
    }
    if (!ok) {
        streams->Release();
        delete streams;
        return nullptr;
    }
    out->iVertexNum = static_cast<int32_t>(count);
    out->iTriangleNum = static_cast<int32_t>(v.indices.size() / 3);
    out->lpDecl = streams->GetVertexDeclaration();
    return streams;
}

// Builds every render sub-mesh now; the caller holds the lock. True when every stream set was made.
bool BuildNow(TMeshData* data, DWORD flags) {
    TMeshGeometry& g = *data->lpGeometry;
    // Kept so that a reset or a duplicated coordinate set can rebuild with the same options.
    data->dwBuildFlags = flags;
    if (flags & LOADMESH_BUILD_SHADOW)
        CreateShadow(g);
    const P3DMeshGeometry& geo = g.geometry;
    const bool skinned = !geo.bones.empty();
    bool allMade = true;
    g.renderSets.assign(geo.vertexSets.size(), {});
    for (size_t s = 0; s < geo.vertexSets.size(); ++s) {
        std::vector<TRenderSubMesh>& set = g.renderSets[s];
        set.resize(geo.subMeshes.size());
        for (size_t k = 0; k < geo.subMeshes.size(); ++k) {
            TRenderSubMesh& r = set[k];
            r.iMaterialId = geo.subMeshes[k].materialId;
            r.bSkinned = skinned;
            r.dwFVF = skinned ? kSkinnedMeshFVF : kMeshFVF;
            r.iStride = static_cast<int32_t>(skinned ? kSkinnedMeshStride : kMeshStride);
            r.iVertexType = skinned ? 3 : 2;
            MeshVertexStream v;
            // One failed sub-mesh does not stop the others. It is left without streams and makes
            // the result false, but the record is still marked as built, so later calls do not try
            // it again.
            if (!ExpandSubMesh(geo, s, r.iMaterialId, &v) || !(r.lpStreams = Upload(v, &r))) {
                if (v.VertexCount() > 65536)
                    OutputInfo(("Mesh " + g.name + ": a sub-mesh has more than 65536 vertices, not built").c_str());
                allMade = false;
            }
        }
    }
    // The release store publishes the filled sets to readers that load bBuilt with acquire. It
    // precedes the clearing of bQueued, so a thread that sees the cleared flag from this build
    // also sees the finished one.
    data->bBuilt.store(1, std::memory_order_release);
    data->bQueued.store(0, std::memory_order_release);
    return allMade;
}

// A queued or stale call that has nothing to do.
bool NothingToDo(const TMeshData* data, DWORD flags, int generation) {
    if (data->bBuilt.load(std::memory_order_acquire))
        return true;
    if ((flags & LOADMESH_ASYNC) && data->bQueued.load(std::memory_order_acquire))
        return true;
    return (flags & LOADMESH_REQUEST) &&
           (!data->bQueued.load(std::memory_order_acquire) || generation != data->iGeneration.load());
}

void ReleaseBuilt(TMeshGeometry& g) {
    for (std::vector<TRenderSubMesh>& set : g.renderSets)
        for (TRenderSubMesh& r : set)
            if (r.lpStreams) {
                // The sets hold plain pointers, so clearing the vectors alone would not free the
                // streams.
                r.lpStreams->Release();
                delete r.lpStreams;
                r.lpStreams = nullptr;
            }
    g.renderSets.clear();
    DestroyShadow(g.shadow);
}

}  // namespace

bool ExpandSubMesh(const P3DMeshGeometry& geo, size_t set, int32_t materialId, MeshVertexStream* out) {
    const bool skinned = !geo.bones.empty();
    const UINT stride = skinned ? kSkinnedMeshStride : kMeshStride;
    out->skinned = skinned;
    out->stride = stride;
    out->vertices.clear();
    out->indices.clear();
    if (set >= geo.vertexSets.size())
        return false;
    const std::vector<P3DVertex>& vertices = geo.vertexSets[set];
    VertexHash hash(stride);
    const UINT normalAt = skinned ? kSkinnedNormalOffset : kMeshNormalOffset;
    const UINT colorAt = skinned ? kSkinnedColorOffset : kMeshColorOffset;
    const UINT uvAt = skinned ? kSkinnedUVOffset : kMeshUVOffset;
    uint8_t vertex[kSkinnedMeshStride];
    // The vertex, colour and coordinate indices of the faces must be in range on entry. A material
    // without faces gives empty streams and still returns true.
    for (const P3DFace& face : geo.faces) {
        if (face.materialId != materialId)
            continue;
        const P3DVertex* corner[3] = {&vertices[face.vertex[0]], &vertices[face.vertex[1]], &vertices[face.vertex[2]]};
        D3DXVECTOR3 p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = D3DXVECTOR3(corner[j]->position[0], corner[j]->position[1], corner[j]->position[2]);
        // The order of the operands sets the side the normal points to: corners (0,0,0), (1,0,0)
        // and (0,1,0) give a = (-1,1,0), b = (1,0,0) and the normal (0,0,-1).
        D3DXVECTOR3 a = p[2] - p[1], b = p[1] - p[0], faceNormal;
        D3DXVec3Cross(&faceNormal, &a, &b);
        D3DXVec3Normalize(&faceNormal, &faceNormal);
        for (int j = 0; j < 3; ++j) {
            const P3DVertex& v = *corner[j];
            // Vertices are merged by comparing bytes, so leftovers of the previous corner would
            // keep equal ones apart. Zero is also what absent colours, coordinates and unused bone
            // slots keep.
            std::memset(vertex, 0, sizeof vertex);
            Put(vertex, v.position, 3);
            if (skinned) {
                Put(vertex + kSkinnedWeightOffset, v.weights, 3);
                for (int k = 0; k < v.influenceNum; ++k)
                    vertex[kSkinnedBoneOffset + k] = v.bones[k];
            }
            // Each vertex has its own list of normals and the face picks one per corner; an index
            // past the list falls back to the flat normal of the face.
            if (face.normal[j] < v.normals.size())
                Put(vertex + normalAt, v.normals[face.normal[j]].data(), 3);
            else
                Put(vertex + normalAt, &faceNormal.x, 3);
            uint8_t* color = vertex + colorAt;
            if (!geo.colors.empty()) {
                const std::array<float, 3>& c = geo.colors[face.color[j]];
                color[0] = ColorByte(c[0]);
                color[1] = ColorByte(c[1]);
                color[2] = ColorByte(c[2]);
            }
            color[3] = 255;
            for (int channel = 0; channel < 3; ++channel)
                if (!geo.uv[channel].empty())
                    Put(vertex + uvAt + 8 * channel, geo.uv[channel][face.uv[channel][j]].data(), 2);
            const int32_t index = hash.Insert(vertex, out->vertices);
            // Indices are 16 bits wide, so 65535 is the last usable one. The vertex that breaks
            // the limit has already been appended, which is how BuildNow can tell this failure by
            // a count above 65536.
            if (index > 0xFFFF)
                return false;
            out->indices.push_back(static_cast<uint16_t>(index));
        }
    }
    return true;
}

TMeshData* NewMeshData(P3DMeshGeometry geometry, const wchar_t* path, const char* name) {
    auto* data = new (std::nothrow) TMeshData;
    if (!data)
        return nullptr;
    data->lpGeometry = new (std::nothrow) TMeshGeometry;
    if (!data->lpGeometry) {
        delete data;
        return nullptr;
    }
    // The geometry is taken by value and moved, so a caller that moves its own in avoids copying
    // the vertex data.
    data->lpGeometry->geometry = std::move(geometry);
    data->lpGeometry->path = path ? path : L"";
    data->lpGeometry->name = name ? name : "";
    return data;
}

// A result of 1 does not always mean that buffers exist: it is also given when the work was left
// to the loading thread or the call was out of date.
int BuildMeshDataBuffers(TMeshData* data, DWORD flags, int generation) {
    if (!data || !data->lpGeometry)
        return 0;
    if (NothingToDo(data, flags, generation))
        return 1;
    TMeshGeometry& g = *data->lpGeometry;
    g.lock.Lock();
    // Tested again because another thread may have built or queued the mesh while this one waited
    // for the lock.
    if (NothingToDo(data, flags, generation)) {
        g.lock.Unlock();
        return 1;
    }
    // Without a running loading thread, or without memory for the request, the mesh is built here
    // instead.
    if ((flags & LOADMESH_ASYNC) && g_hLoadThread.load() && !g_bStopLoadThread.load()) {
        auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
        if (request) {
            std::memset(request, 0, sizeof(*request));
            // The flag and the new generation are set before the push, since the loading thread
            // may take the request at once and would drop it if they did not match.
            data->bQueued.store(1, std::memory_order_release);
            data->dwBuildFlags = flags;
            const int32_t next = data->iGeneration.load() + 1;
            data->iGeneration.store(next);
            request->dwKind = 0;
            // The request names the record by index and id, not by pointer.
            request->iIndex = data->iIndex;
            request->iID = data->iId;
            GetCurrentDirectoryW(MAX_PATH, request->szPath);
            request->dwFlags = flags;
            request->dwParam = static_cast<uintptr_t>(static_cast<uint32_t>(next));
            if (g_LoadQueue.Push(request, 0, 0, (flags & LOADMESH_PRIORITY) ? 0 : 1) != 1) {
                // A refused request still belongs to this function, and clearing bQueued lets a
                // later call queue the mesh again.
                MemFree(request);
                data->bQueued.store(0, std::memory_order_release);
            }
            g.lock.Unlock();
            return 1;
        }
    }
    const bool ok = BuildNow(data, flags);
    g.lock.Unlock();
    return ok ? 1 : 0;
}

int ReleaseMeshBuffers(TMeshData* data) {
    if (!data || !data->lpGeometry)
        return 0;
    TMeshGeometry& g = *data->lpGeometry;
    g.lock.Lock();
    const bool built = data->bBuilt.load(std::memory_order_acquire) != 0;
    // Unpublished first: a drawer that still sees the flag set finds the streams.
    data->bBuilt.store(0, std::memory_order_release);
    // This also withdraws a waiting request: when its turn comes, NothingToDo finds the flag
    // cleared.
    data->bQueued.store(0, std::memory_order_release);
    if (built)
        ReleaseBuilt(g);
    g.lock.Unlock();
    return built ? 1 : 0;
}

int LoseMeshDataBuffers(TMeshData* data) {
    if (!data || !data->lpGeometry)
        return 0;
    TMeshGeometry& g = *data->lpGeometry;
    g.lock.Lock();
    // The stream objects are kept and bBuilt stays set, which is how ResetMeshDataBuffers knows
    // that this mesh has to be rebuilt.
    if (data->bBuilt.load(std::memory_order_acquire)) {
        DestroyShadow(g.shadow);
        for (std::vector<TRenderSubMesh>& set : g.renderSets)
            for (TRenderSubMesh& r : set)
                if (r.lpStreams)
                    r.lpStreams->OnLostDevice();
    }
    g.lock.Unlock();
    return 1;
}

int ResetMeshDataBuffers(TMeshData* data) {
    if (!data || !data->lpGeometry)
        return 0;
    TMeshGeometry& g = *data->lpGeometry;
    g.lock.Lock();
    if (data->bBuilt.load(std::memory_order_acquire)) {
        // The stream sets dropped their buffers with the device: everything is built again from
        // the record's geometry, which the loss kept.
        ReleaseBuilt(g);
        // BuildNow is called directly because BuildMeshDataBuffers would return at once with
        // bBuilt still set.
        BuildNow(data, data->dwBuildFlags);
    }
    g.lock.Unlock();
    return 1;
}

int DuplicateMeshUVSet(TMeshData* data, int channel) {
    if (!data || !data->lpGeometry || channel < 0 || channel > 2)
        return -1;
    TMeshGeometry& g = *data->lpGeometry;
    if (g.geometry.uv[channel].empty())
        return -1;
    int target = -1;
    g.lock.Lock();
    // The first empty channel is taken: with only channel 0 filled the copy goes to 1. When all
    // three are in use the result stays -1.
    for (int i = 0; i < 3 && target < 0; ++i)
        if (g.geometry.uv[i].empty())
            target = i;
    if (target >= 0) {
        g.geometry.uv[target] = g.geometry.uv[channel];
        // Faces index each channel separately, so the copied coordinates need the copied indices
        // too.
        for (P3DFace& face : g.geometry.faces)
            for (int j = 0; j < 3; ++j)
                face.uv[target][j] = face.uv[channel][j];
    }
    g.lock.Unlock();
    if (target >= 0 && data->bBuilt.load(std::memory_order_acquire)) {
        // Done outside the lock, as both calls take it themselves. LOADMESH_ASYNC is removed to
        // build now, and LOADMESH_REQUEST because the release has cleared bQueued and the call
        // would be dropped as out of date. Without that flag the generation of -1 is not looked
        // at.
        const DWORD flags = data->dwBuildFlags;
        ReleaseMeshBuffers(data);
        BuildMeshDataBuffers(data, flags & ~(LOADMESH_ASYNC | LOADMESH_REQUEST), -1);
    }
    return target;
}

int DeleteMeshData(TMeshData* data) {
    if (!data)
        return 0;
    // The buffers go first because the render sets and the lock live in the geometry deleted next.
    ReleaseMeshBuffers(data);
    delete data->lpGeometry;
    delete data;
    return 1;
}

}  // namespace D3D_Engine
