#pragma once
// Mesh data and its GPU buffers. The geometry of a mesh entry (scene/mesh/P3DReader.h) is face-oriented:
// every face corner picks its own normal, texture coordinates and colour. To draw it, each
// sub-mesh of each vertex set is expanded corner by corner into packed vertices, identical vertices
// are merged (looked up only in the corner's cell of an 11 x 11 x 11 grid over the set's box), and
// the result goes into a stream set with a 16-bit index buffer and a tangent stream.
//
// Threads: BuildMeshBuffers runs on whichever thread calls it (main, resource loading thread, or
// the engine loading thread for queued requests) under the record's spin lock; a queued request
// is served only while its generation is the record's newest, so a release or a newer request
// cancels it. Device loss keeps the record built: the stream sets drop their GPU objects and get
// them back on reset.
#include "engine/draw/StreamBuffer.h"
#include "foundation/SpinLock.h"
#include "scene/SceneContent.h"
#include "scene/mesh/P3DReader.h"

#include <cstdint>
#include <string>
#include <vector>

class IDirect3DIndexBuffer9;
class IDirect3DVertexBuffer9;
class IDirect3DVertexDeclaration9;

namespace D3D_Engine {

// Load flags.
enum : DWORD {
    LOADMESH_PRIORITY = 0x200000,
    LOADMESH_REQUEST = 0x400000,
    LOADMESH_ASYNC = 0x800000,
    LOADMESH_BUILD_BUFFERS = 0x1000000,
    LOADMESH_BUILD_SHADERS = 0x2000000,
    LOADMESH_BUILD = 0x3000000,
    LOADMESH_REDUCEMAT = 0x4000000,
    LOADMESH_ORDERMAT = 0x8000000,
    LOADMESH_BUILD_SHADOW = 0x10000000,
};

// Vertex layouts of mesh buffers.
constexpr UINT kMeshStride = 52;         // position, normal, colour, 3 x (u, v)
constexpr UINT kSkinnedMeshStride = 68;  // position, 3 weights, 4 bone bytes, normal, colour, 3 x (u, v)
constexpr DWORD kMeshFVF = 0x352;
constexpr DWORD kSkinnedMeshFVF = 0x135C;
// Byte offsets of the fields inside a vertex.
constexpr UINT kMeshNormalOffset = 12;
constexpr UINT kMeshColorOffset = 24;
constexpr UINT kMeshUVOffset = 28;
constexpr UINT kSkinnedWeightOffset = 12;
constexpr UINT kSkinnedBoneOffset = 24;
constexpr UINT kSkinnedNormalOffset = 28;
constexpr UINT kSkinnedColorOffset = 40;
constexpr UINT kSkinnedUVOffset = 44;

// The packed vertices and triangle-list indices of one sub-mesh of one vertex set.
struct MeshVertexStream {
    bool skinned = false;
    UINT stride = kMeshStride;
    std::vector<uint8_t> vertices;  // stride bytes each
    std::vector<uint16_t> indices;  // three per triangle
    UINT VertexCount() const { return static_cast<UINT>(vertices.size() / stride); }
};

// Expands the faces of material id `materialId` in vertex set `set` and merges identical vertices.
// Vertex colours are the bytes red, green, blue, alpha in memory (alpha 255; 0, 0, 0, 255 without
// colours). False when the merged vertices do not fit 16-bit indices (more than 65536).
bool ExpandSubMesh(const P3DMeshGeometry& geometry, size_t set, int32_t materialId, MeshVertexStream* out);

// One drawable sub-mesh of one vertex set.
struct TRenderSubMesh {
    int32_t iMaterialId = 0;
    int32_t iVertexNum = 0;
    int32_t iTriangleNum = 0;
    IDirect3DVertexDeclaration9* lpDecl = nullptr;  // held by the stream set
    DWORD dwFVF = kMeshFVF;
    int32_t bSkinned = 0;
    int32_t iStride = static_cast<int32_t>(kMeshStride);
    int32_t iVertexType = 2;            // 2 unskinned, 3 skinned
    StreamBuffer* lpStreams = nullptr;  // null when the build of this sub-mesh failed
};

// The shadow volume's dynamic buffers (scene/mesh/MeshShadow.h): 2N positions of 12 bytes for a first
// vertex set of N vertices, and 6 16-bit indices per face and per edge. A set of more than
// kMaxShadowVertices gets no buffers: its extruded copies would not fit 16-bit indices.
constexpr size_t kMaxShadowVertices = 32768;
struct TMeshShadow {
    bool bValid = false;
    float fExtrusion = 0.0f;  // cached extrusion length; 0 = nothing cached
    D3DXMATRIX CachedWorld;
    float fCachedLight[3] = {};
    int32_t iTriangleNum = 0;
    IDirect3DVertexBuffer9* lpVB = nullptr;
    IDirect3DIndexBuffer9* lpIB = nullptr;
    // The volume's triangles as the buffers hold them (world positions, three indices each), kept
    // to find where on the screen a draw of the volume can reach the stencil buffer.
    std::vector<D3DXVECTOR3> volumeVertices;
    std::vector<uint16_t> volumeIndices;
};

}  // namespace D3D_Engine

// The scene content's part of a mesh-data record.
struct TMeshGeometry {
    std::wstring path;
    std::string name;
    D3D_Engine::P3DMeshGeometry geometry;
    CSpinLock lock;
    std::vector<std::vector<D3D_Engine::TRenderSubMesh>> renderSets;  // per vertex set, per sub-mesh
    D3D_Engine::TMeshShadow shadow;
    // Silhouette bookkeeping of the shadow volume: one mark per edge and per vertex of the first
    // set, stamped with the build generation (1..252) so that no build has to clear them.
    std::vector<uint8_t> shadowEdgeMarks;
    std::vector<uint8_t> shadowVertexMarks;
    uint8_t shadowGeneration = 0;
    std::vector<D3DXVECTOR3> shadowPositions;  // working positions of the first set
};

namespace D3D_Engine {

// The bodies of the engine core's mesh-data seam (engine/SceneServices.h: BuildMeshBuffers,
// OnLostMeshData, OnResetMeshData, FreeMeshData), which scene/mesh/MeshServices.cpp forwards to.
int BuildMeshDataBuffers(TMeshData* data, DWORD flags, int generation);
int LoseMeshDataBuffers(TMeshData* data);
int ResetMeshDataBuffers(TMeshData* data);
int DeleteMeshData(TMeshData* data);

// A record holding `geometry` (not in a pool: index and id -1), or null when memory runs out.
TMeshData* NewMeshData(P3DMeshGeometry geometry, const wchar_t* path, const char* name);
// Releases everything built; 1 when something was built, else 0 (the pending flag is cleared).
int ReleaseMeshBuffers(TMeshData* data);
// Copies texture-coordinate channel `channel` into the first empty channel and rebuilds the
// buffers when built. The new channel, or -1.
int DuplicateMeshUVSet(TMeshData* data, int channel);

}  // namespace D3D_Engine
