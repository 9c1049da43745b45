#pragma once
// The reader of P3D containers: bytes in, records out, without touching the device or the file
// layer. A container holds a directory of named entries (meshes and materials); a mesh entry holds
// its own material block followed by the geometry, in one of two encodings (full: 32-bit integers
// and floats; compact: bytes, 16-bit indices and packed texture coordinates).
//
// Every count, index and offset is checked against the bytes given: a count is bounded by what the
// remaining bytes can hold before anything is allocated, every face index must address a vertex of
// every vertex set, every texture-coordinate and colour corner an entry of its list, every bone
// index a bone. A bad entry is refused as a whole with a one-line error; the output record is
// only written on success.
//
// The bytes come from a P3DSource: a block in memory, or an open file of which a reader reads
// only the pieces it walks over (the header and directory, then one entry from its offset on), so
// that loading one mesh of a large container costs what that mesh's bytes cost.
#include "d3d9/d3dx/D3DX9Math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace D3D_Engine {

constexpr int kP3DCurrentVersion = 35;
constexpr size_t kP3DHeaderSize = 20;
constexpr size_t kP3DEntrySize = 32;
constexpr size_t kP3DMaxName = 24;

enum : uint16_t {
    P3DENTRY_MESH = 0,
    P3DENTRY_MATERIAL = 6,
};

// Geometry flag bits.
enum : uint32_t {
    P3DGEOM_FRAME_MATRICES = 1,  // one node matrix per animation frame
    P3DGEOM_FRAME_VERTICES = 2,  // one vertex set per animation frame
};

// The bytes of a container: in memory, or read from an open file at the offsets asked for. The
// file's size is taken once when the source is made; a read that comes back short fails.
class P3DSource {
public:
    P3DSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The file stays open and owned by the caller for the life of the source.
    explicit P3DSource(FILE* file);

    size_t Size() const { return m_size; }
    // Bytes held in memory (the whole container), or null for a file.
    const uint8_t* Memory() const { return m_data; }
    // Copies `n` bytes from offset `at` of the file; false when they lie past the end or cannot be
    // read, and for a source in memory (its bytes are at hand through Memory()).
    bool Read(size_t at, void* out, size_t n);

private:
    const uint8_t* m_data = nullptr;
    FILE* m_file = nullptr;
    size_t m_size = 0;
};

struct P3DEntry {
    std::string name;  // stored bytes, compared unchanged with lower-cased requests
    uint16_t type = 0;
    uint32_t offset = 0;
};

struct P3DDirectory {
    int version = 0;       // signed version byte: 20, 25, 30 or 35
    bool compact = false;  // geometry in compact encoding
    std::vector<P3DEntry> entries;
};

// True for the versions the reader takes (20, 25, 30, 35).
bool IsP3DVersionSupported(int version);

enum class P3DStatus {
    Ok,
    Truncated,     // shorter than its header or directory
    BadVersion,    // version not taken; the directory carries the version read
    BadDirectory,  // a name longer than 24 bytes, an offset past the end
};

// Reads the header and the directory. On BadVersion `out->version` holds the version read.
P3DStatus ReadP3DDirectory(P3DSource& source, P3DDirectory* out);
P3DStatus ReadP3DDirectory(const uint8_t* data, size_t size, P3DDirectory* out);

// Index of the first entry of `type` named `name` (compared byte for byte), or -1.
int FindP3DEntry(const P3DDirectory& dir, uint16_t type, const std::string& name);
// Index of the `ordinal`-th entry of `type` in directory order, or -1.
int FindP3DEntryByOrdinal(const P3DDirectory& dir, uint16_t type, int ordinal);

struct P3DVertex {
    float position[3] = {};
    std::vector<std::array<float, 3>> normals;
    uint8_t influenceNum = 0;  // at most 3 after reading
    float weights[3] = {};
    uint8_t bones[3] = {};
};

struct P3DFace {
    uint16_t vertex[3] = {};
    uint8_t normal[3] = {};
    uint16_t uv[3][3] = {};  // channel, corner
    uint16_t color[3] = {};
    int32_t edge[3] = {};  // edges (i0, i1), (i1, i2), (i2, i0)
    uint16_t materialId = 0;
    uint16_t groupId = 0;
};

struct P3DEdge {
    uint16_t a;  // smaller vertex index
    uint16_t b;  // larger vertex index
};

struct P3DSubMesh {
    int32_t materialId;
    int32_t faceNum;
};

struct P3DBone {
    std::string name;
    D3DXMATRIX offset;  // node matrix x inverse bone node matrix
};

struct P3DRotationStep {
    float axis[3];
    float degrees;
};

struct P3DBox {
    float min[3];
    float max[3];
};

// The geometry of one mesh entry, as the engine keeps it for every mesh made from it.
struct P3DMeshGeometry {
    uint32_t flags = 0;  // P3DGEOM_* in the low byte
    int32_t frameNum = 0;
    int32_t reserved = 0;
    int32_t boneNum = 0;
    D3DXMATRIX node;
    D3DXMATRIX nodeInverse;
    std::vector<P3DBone> bones;
    std::vector<D3DXMATRIX> frames;              // node x stored matrix; one per frame or a single one
    std::vector<P3DRotationStep> rotationSteps;  // frame j to j + 1; empty without per-frame matrices
    D3DXMATRIX firstFrameInverse;
    std::vector<std::vector<P3DVertex>> vertexSets;
    std::vector<P3DBox> boxes;  // one per vertex set
    std::vector<std::array<float, 2>> uv[3];
    std::vector<std::array<float, 3>> colors;
    std::vector<P3DFace> faces;
    std::vector<P3DEdge> edges;
    std::vector<P3DSubMesh> subMeshes;  // in order of first appearance of each material id
};

// Reads the mesh entry at `offset` (its material block is skipped). False with `error` set on a
// truncated or inconsistent entry; `out` is then untouched.
bool ReadP3DMeshGeometry(P3DSource& source, uint32_t offset, bool compact, P3DMeshGeometry* out, std::string* error);
bool ReadP3DMeshGeometry(const uint8_t* data, size_t size, uint32_t offset, bool compact, P3DMeshGeometry* out,
                         std::string* error);

// The value of a packed texture coordinate of the compact encoding.
float UnpackP3DTexCoord(uint16_t packed);

struct P3DLayer {
    uint32_t flags = 0;
    float amount = 0.0f;  // percent / 100
    float color[3] = {1.0f, 1.0f, 1.0f};
    int32_t channel = 0;
    std::string texture;  // as stored; empty for none
};

struct P3DSubMaterial {
    uint32_t flags = 0;  // bit 0 two-sided, bit 1 wireframe, 0x10 extra, 0x20 name, 0x40 id
    int32_t id = 0;      // material id + 1 with flag 0x40
    std::string name;
    float diffuse[3] = {};
    float alpha = 0.0f;
    float specular[3] = {};
    float opacity = 0.0f;
    float specularValue = 0.0f;
    float emissive[3] = {};
    float second[3] = {};
    float range = 0.0f;
    float shaderValue = 0.0f;
    float extra = 0.0f;
    std::vector<P3DLayer> layers;
};

enum : uint32_t {
    P3DSUBMAT_TWOSIDED = 1,
    P3DSUBMAT_WIREFRAME = 2,
    P3DSUBMAT_EXTRA = 0x10,
    P3DSUBMAT_NAME = 0x20,
    P3DSUBMAT_ID = 0x40,
};

struct P3DMaterialBlock {
    std::vector<P3DSubMaterial> subMaterials;
};

// Reads the material block at `offset` (its int32 length first) with the layer layout of
// `version`; version 20 gets its layer fix-up. Layers with the share bit (0x1000000) take the
// texture and channel of the latest earlier layer without it. False with `error` set on a bad block.
bool ReadP3DMaterialBlock(P3DSource& source, uint32_t offset, int version, P3DMaterialBlock* out, std::string* error);
bool ReadP3DMaterialBlock(const uint8_t* data, size_t size, uint32_t offset, int version, P3DMaterialBlock* out,
                          std::string* error);

}  // namespace D3D_Engine
