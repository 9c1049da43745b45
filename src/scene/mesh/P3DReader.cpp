/*
 * Parses the bytes of a P3D container into directory, mesh geometry and material records. The
 * parsers walk a Cursor over a P3DSource; its failure is sticky and failed reads yield zeros, so
 * they read runs of fields unchecked and test ok() at a few points. ReadP3DDirectory comes first,
 * as it yields the entry offsets, the encoding and the version that the two entry readers take as
 * arguments. Both entry readers find the same layout at an offset, a material block with its
 * length in front; the geometry reader jumps over it to what follows. Each fills a local record
 * and moves it to the caller at the end. The overloads for a memory block wrap it in a source.
 */
#include "scene/mesh/P3DReader.h"

#include "foundation/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace D3D_Engine {

namespace {

// A bounds-checked little-endian cursor over a container's bytes. Every read fails once the bytes
// run out, and the cursor stays failed. Over a file it reads ahead in pieces from where it stands,
// the pieces growing while it walks on: a small entry costs about its own bytes, a large one few
// reads. Skipped bytes are not read.
class Cursor {
public:
    // A source in memory becomes one window over the whole container, so the range test in bytes()
    // never asks for a refill. An offset past the end starts the cursor failed instead of raising
    // an error here.
    Cursor(P3DSource& source, size_t at) : m_source(source), m_size(source.Size()), m_at(at), m_ok(at <= m_size) {
        if (const uint8_t* memory = source.Memory()) {
            m_window = memory;
            m_windowSize = m_size;
        }
    }

    bool ok() const { return m_ok; }
    size_t left() const { return m_ok ? m_size - m_at : 0; }

    bool bytes(void* out, size_t n) {
        // Comparing with the bytes left, not with m_at + n, cannot overflow: m_at stays at or
        // below m_size as long as the cursor is ok.
        if (!m_ok || n > m_size - m_at)
            return m_ok = false;
        // A file starts with an empty window, so its first read refills. The same test catches a
        // read that straddles the end of the window or follows a skip beyond it.
        if ((m_at < m_windowAt || m_at - m_windowAt + n > m_windowSize) && !Refill(n))
            return m_ok = false;
        // A read of zero bytes can come while m_window is still null, and memcpy does not allow a
        // null pointer even for no bytes.
        if (n)
            std::memcpy(out, m_window + (m_at - m_windowAt), n);
        m_at += n;
        return true;
    }
    // Moves the position only; the window is left behind and the next read outside it loads from
    // the new place.
    bool skip(size_t n) {
        if (!m_ok || n > m_size - m_at)
            return m_ok = false;
        m_at += n;
        return true;
    }
    uint8_t u8() {
        // bytes() leaves its target alone on failure, so this zero is what a failed read returns.
        // The wider reads start from zeroed bytes for the same reason.
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return LittleEndian::Read16(b);
    }
    uint32_t u32() {
        uint8_t b[4] = {};
        bytes(b, 4);
        return LittleEndian::Read32(b);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        const uint32_t bits = u32();
        float v;
        // Copies the bit pattern rather than converting the number: 0x3F800000 becomes 1.0.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // A count of items of at least `minBytes` each that the remaining bytes can hold.
    bool count(int32_t value, size_t minBytes, size_t* out) {
        // Bounds the allocation that follows: with 100 bytes left and items of at least 32, a
        // count of 3 passes and 4 fails. Dividing avoids the overflow a product could have. In
        // calls like count(in.i32(), ...) the value is read first, so left() already starts behind
        // the count, and a failed read of it is refused through m_ok.
        if (!m_ok || value < 0 || (minBytes && static_cast<size_t>(value) > left() / minBytes))
            return m_ok = false;
        *out = static_cast<size_t>(value);
        return true;
    }

private:
    // Loads a new window that starts at m_at, so an unread tail of the old one is read again.
    // Pieces run 4096, 8192 and so on up to 1 MiB, but never less than the `n` asked for nor more
    // than the file still holds. bytes() has checked n against the rest of the file, so the window
    // covers the request.
    bool Refill(size_t n) {
        constexpr size_t kFirstPiece = 4096, kLargestPiece = static_cast<size_t>(1) << 20;
        m_piece = m_piece ? std::min(m_piece * 2, kLargestPiece) : kFirstPiece;
        const size_t want = std::min(std::max(n, m_piece), m_size - m_at);
        if (m_buffer.size() < want)
            m_buffer.resize(want);
        // If this fails, m_window may point at storage that resize has released; bytes() then
        // marks the cursor failed, which keeps it from being used again.
        if (!m_source.Read(m_at, m_buffer.data(), want))
            return false;
        m_window = m_buffer.data();
        m_windowAt = m_at;
        m_windowSize = want;
        return true;
    }

    P3DSource& m_source;
    // Must stay declared before m_ok: members are initialised in declaration order, and m_ok is
    // computed from m_size.
    size_t m_size;
    size_t m_at;
    bool m_ok;
    const uint8_t* m_window = nullptr;  // the bytes from m_windowAt on that are at hand
    size_t m_windowAt = 0;
    size_t m_windowSize = 0;
    size_t m_piece = 0;
    std::vector<uint8_t> m_buffer;
};

// Rows 0 to 3, three values each, into an identity matrix.
void ReadMatrix(Cursor& in, D3DXMATRIX* m) {
    // Only 12 floats (48 bytes) are stored; the last column stays 0, 0, 0, 1 from the identity,
    // with the translation in row 3.
    D3DXMatrixIdentity(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m->m[r][c] = in.f32();
}

// Returns false in every case so that a caller can report and leave in one statement; a null
// `error` drops the text.
bool Fail(std::string* error, const char* text) {
    if (error)
        *error = text;
    return false;
}

// The edge list of the faces: an edge is shared by at most two faces that run it in opposite
// directions; a third face or one in the same direction gets an edge of its own.
void BuildEdges(P3DMeshGeometry& g, size_t vertexNum) {
    // One edge already made, filed under its smaller vertex. `direction` is how its first face ran
    // it (1 from low to high), and `paired` closes it once a second face has joined.
    struct Seen {
        uint16_t other;
        int8_t direction;
        bool paired;
        int32_t edge;
    };
    // Indexed by vertex without a check, so the faces must have been validated against a vertex
    // count no larger than `vertexNum`.
    std::vector<std::vector<Seen>> byLow(vertexNum);
    for (P3DFace& face : g.faces) {
        for (int j = 0; j < 3; ++j) {
            const uint16_t a = face.vertex[j];
            const uint16_t b = face.vertex[(j + 1) % 3];
            const uint16_t lo = a < b ? a : b;
            const uint16_t hi = a < b ? b : a;
            // Faces (0,1,2) and (2,1,3): the first makes edges 0, 1 and 2, running 1 to 2 upwards
            // as edge 1. The second runs 2 to 1 downwards, finds edge 1 open with the opposite
            // sign and takes it, then makes edges 3 and 4. A corner pair naming one vertex twice
            // gets -1 each time, so it never pairs.
            const int8_t direction = a < b ? 1 : -1;
            int32_t found = -1;
            for (Seen& seen : byLow[lo]) {
                if (seen.other == hi && seen.direction == -direction && !seen.paired) {
                    seen.paired = true;
                    found = seen.edge;
                    break;
                }
            }
            if (found < 0) {
                found = static_cast<int32_t>(g.edges.size());
                g.edges.push_back({lo, hi});
                byLow[lo].push_back({hi, direction, false, found});
            }
            face.edge[j] = found;
        }
    }
}

}  // namespace

// A null file, or one that cannot be sought or measured, gets size 0, so every read of at least
// one byte fails. The position is left at the end, which is harmless because Read seeks for
// itself.
P3DSource::P3DSource(FILE* file) : m_file(file) {
    if (file && fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        m_size = end > 0 ? static_cast<size_t>(end) : 0;
    }
}

bool P3DSource::Read(size_t at, void* out, size_t n) {
    if (at > m_size || n > m_size - at)
        return false;
    if (!m_file || fseeko(m_file, static_cast<off_t>(at), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, m_file) == n;
}

bool IsP3DVersionSupported(int version) {
    // The accepted versions are 0, 5, 10 and 15 steps above 20, the bits set in 0x8421. The cast
    // turns a version just below 20 into a large step (19 gives 255), which the range test rejects
    // before the shift.
    const unsigned step = static_cast<uint8_t>(version - 20);
    return step <= 15 && ((0x8421u >> step) & 1u);
}

P3DStatus ReadP3DDirectory(const uint8_t* data, size_t size, P3DDirectory* out) {
    P3DSource source(data, size);
    return ReadP3DDirectory(source, out);
}

P3DStatus ReadP3DDirectory(P3DSource& source, P3DDirectory* out) {
    const size_t size = source.Size();
    Cursor in(source, 0);
    // The 20 header bytes are 3 skipped, the version, the mode (4), 4 skipped, the entry count (4)
    // and 4 skipped.
    in.skip(3);
    const int version = static_cast<int8_t>(in.u8());
    const int32_t mode = in.i32();
    in.skip(4);
    const int32_t entryNum = in.i32();
    in.skip(4);
    // Tested before the version, since a short header reads as version 0 and would be reported as
    // BadVersion.
    if (!in.ok())
        return P3DStatus::Truncated;
    if (!IsP3DVersionSupported(version)) {
        out->version = version;
        return P3DStatus::BadVersion;
    }
    size_t count = 0;
    if (!in.count(entryNum, kP3DEntrySize, &count))
        return P3DStatus::Truncated;
    P3DDirectory dir;
    dir.version = version;
    // Needs both the top bit and the lowest bit of the mode: 0x80000001 is compact, 1 and
    // 0x80000000 are not.
    dir.compact = mode < 0 && (mode & 1);
    dir.entries.resize(count);
    for (P3DEntry& entry : dir.entries) {
        const uint16_t length = in.u16();
        char name[kP3DMaxName];
        in.bytes(name, sizeof name);
        entry.type = in.u16();
        entry.offset = in.u32();
        // The name field always takes 24 bytes, so the length can be judged after the entry is
        // read, but it must be judged before assign() uses it. An offset equal to the size passes
        // here and fails once the entry itself is read.
        if (length > kP3DMaxName || entry.offset > size)
            return P3DStatus::BadDirectory;
        entry.name.assign(name, length);
    }
    *out = std::move(dir);
    return P3DStatus::Ok;
}

int FindP3DEntry(const P3DDirectory& dir, uint16_t type, const std::string& name) {
    for (size_t i = 0; i < dir.entries.size(); ++i)
        if (dir.entries[i].type == type && dir.entries[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int FindP3DEntryByOrdinal(const P3DDirectory& dir, uint16_t type, int ordinal) {
    // Without this a negative ordinal would count further down and could not reach 0.
    if (ordinal < 0)
        return -1;
    // The ordinal drops only on entries of the right type, as && stops before it otherwise. With
    // mesh, material, mesh and ordinal 1, index 0 lowers it to 0, index 1 leaves it, and index 2
    // is returned.
    for (size_t i = 0; i < dir.entries.size(); ++i)
        if (dir.entries[i].type == type && ordinal-- == 0)
            return static_cast<int>(i);
    return -1;
}

float UnpackP3DTexCoord(uint16_t packed) {
    // Bit 15 is the sign, bits 10 to 14 the whole part and the low 10 bits a fraction over 1023.
    // 0x8600 gives 1 + 512/1023, negated: about -1.5005. A full fraction counts as 1, so 0x07FF is
    // exactly 2 and the range is -32 to 32.
    const float value = static_cast<float>((packed >> 10) & 31) + static_cast<float>(packed & 1023) / 1023.0f;
    return (packed & 0x8000) ? -value : value;
}

bool ReadP3DMeshGeometry(const uint8_t* data, size_t size, uint32_t offset, bool compact, P3DMeshGeometry* out,
                         std::string* error) {
    P3DSource source(data, size);
    return ReadP3DMeshGeometry(source, offset, compact, out, error);
}

bool ReadP3DMeshGeometry(P3DSource& source, uint32_t offset, bool compact, P3DMeshGeometry* out, std::string* error) {
    Cursor in(source, offset);
    const int32_t materialLength = in.i32();
    if (!in.ok() || materialLength < 0 || !in.skip(static_cast<size_t>(materialLength)))
        return Fail(error, "mesh entry: material block runs past the end of the file");

    P3DMeshGeometry g;
    g.flags = in.u32() & 0xFF;
    g.frameNum = in.i32();
    g.reserved = in.i32();
    g.boneNum = in.i32();
    if (!in.ok())
        return Fail(error, "mesh entry: truncated geometry header");
    // The count is stored as it stands, a negative one too (the mesh then shows its first frame,
    // as with none). Only the per-frame matrices and vertex sets below read by it: a loop of a
    // negative count runs no time, so they read none, and each checks the count against the bytes
    // that are left.
    const int32_t perFrame = g.frameNum < 0 ? 0 : g.frameNum;
    ReadMatrix(in, &g.node);
    D3DXMatrixInverse(&g.nodeInverse, nullptr, &g.node);

    size_t boneNum = 0;
    // The least a bone takes is a 4-byte name length and a 48-byte matrix.
    if (!in.count(g.boneNum, 4 + 48, &boneNum))
        return Fail(error, "mesh entry: bone count out of range");
    g.bones.resize(boneNum);
    for (P3DBone& bone : g.bones) {
        size_t length = 0;
        if (!in.count(in.i32(), 1, &length))
            return Fail(error, "mesh entry: bone name runs past the end of the file");
        bone.name.resize(length);
        in.bytes(bone.name.data(), length);
        // Cuts the name at its first zero byte, so stored terminators or padding do not take part
        // in comparisons: six bytes holding "Head" and two zeros become four characters.
        bone.name.resize(std::strlen(bone.name.c_str()));
        D3DXMATRIX b, bInverse;
        ReadMatrix(in, &b);
        D3DXMatrixInverse(&bInverse, nullptr, &b);
        // D3DX multiplies row vectors, so a vertex passes through the node matrix first and then
        // into the bone's space; swapping the operands would change the result.
        D3DXMatrixMultiply(&bone.offset, &g.node, &bInverse);
    }

    const bool perFrameMatrices = (g.flags & P3DGEOM_FRAME_MATRICES) != 0;
    // Without the per-frame flag exactly one matrix is stored. With it the count may be 0, and
    // `frames` then stays empty.
    size_t matrixNum = 1;
    if (perFrameMatrices && !in.count(perFrame, 48, &matrixNum))
        return Fail(error, "mesh entry: frame matrices run past the end of the file");
    g.frames.resize(matrixNum);
    for (D3DXMATRIX& frame : g.frames) {
        D3DXMATRIX stored;
        ReadMatrix(in, &stored);
        D3DXMatrixMultiply(&frame, &g.node, &stored);
    }
    if (!in.ok())
        return Fail(error, "mesh entry: truncated frame matrices");
    if (perFrameMatrices) {
        g.rotationSteps.resize(matrixNum);
        // Each step is the inverse of frame j times the next frame, and the modulo makes the last
        // step lead back to the first: three frames give 0 to 1, 1 to 2 and 2 to 0. With no frames
        // the body, and so the modulo by zero, is not reached. Only the rotation is kept; the
        // angle comes in radians and is stored in degrees.
        for (size_t j = 0; j < matrixNum; ++j) {
            D3DXMATRIX inverse, step;
            D3DXMatrixInverse(&inverse, nullptr, &g.frames[j]);
            D3DXMatrixMultiply(&step, &inverse, &g.frames[(j + 1) % matrixNum]);
            D3DXQUATERNION q;
            D3DXQuaternionRotationMatrix(&q, &step);
            D3DXVECTOR3 axis;
            float angle = 0.0f;
            D3DXQuaternionToAxisAngle(&q, &axis, &angle);
            P3DRotationStep& r = g.rotationSteps[j];
            r.axis[0] = axis.x;
            r.axis[1] = axis.y;
            r.axis[2] = axis.z;
            r.degrees = static_cast<float>(static_cast<double>(angle) * 180.0 / 3.141592654);
        }
    }
    // A per-frame mesh with no frames has no first matrix to invert.
    if (g.frames.empty())
        D3DXMatrixIdentity(&g.firstFrameInverse);
    else
        D3DXMatrixInverse(&g.firstFrameInverse, nullptr, &g.frames[0]);

    size_t setNum = 1;
    if ((g.flags & P3DGEOM_FRAME_VERTICES) && !in.count(perFrame, 4, &setNum))
        return Fail(error, "mesh entry: vertex sets run past the end of the file");
    // One vertex set per frame with no frames leaves nothing for the faces to address.
    if (setNum == 0)
        return Fail(error, "mesh entry: no vertex set");
    g.vertexSets.resize(setNum);
    g.boxes.resize(setNum);
    // Position, normal count and, with bones, influence count, both counts taken as 0: 13 or 14
    // bytes compact, 16 or 20 full.
    const size_t minVertex = 12 + (compact ? 1 : 4) + (boneNum ? (compact ? 1 : 4) : 0);
    // One face list serves all vertex sets, so an index must exist in the shortest one: with sets
    // of 100 and 80 vertices, index 80 is refused.
    size_t smallestSet = std::numeric_limits<size_t>::max();
    for (size_t s = 0; s < setNum; ++s) {
        size_t vertexNum = 0;
        if (!in.count(in.i32(), minVertex, &vertexNum))
            return Fail(error, "mesh entry: vertex count out of range");
        smallestSet = vertexNum < smallestSet ? vertexNum : smallestSet;
        std::vector<P3DVertex>& set = g.vertexSets[s];
        set.resize(vertexNum);
        for (P3DVertex& v : set) {
            for (float& p : v.position)
                p = in.f32();
            size_t normalNum = 0;
            if (!in.count(compact ? in.u8() : in.i32(), compact ? 3 : 12, &normalNum))
                return Fail(error, "mesh entry: normal count out of range");
            v.normals.resize(normalNum);
            for (std::array<float, 3>& n : v.normals)
                for (float& c : n)
                    c = compact ? static_cast<int8_t>(in.u8()) / 127.0f : in.f32();
            // A mesh without bones stores no influence count at all, so reading one would shift
            // everything after it.
            if (!boneNum)
                continue;
            size_t k = 0;
            if (!in.count(compact ? in.u8() : in.i32(), compact ? 2 : 8, &k))
                return Fail(error, "mesh entry: influence count out of range");
            // All weights come first, then all bone indices. All k of each are read, even though
            // three are kept, so that the cursor ends at the next vertex.
            std::vector<float> weights(k);
            for (float& w : weights)
                w = compact ? in.u8() / 255.0f : in.f32();
            for (size_t j = 0; j < k; ++j) {
                const int32_t bone = compact ? in.u8() : in.i32();
                if (in.ok() && (bone < 0 || static_cast<size_t>(bone) >= boneNum))
                    return Fail(error, "mesh entry: influence names a bone that does not exist");
                if (j < 3)
                    v.bones[j] = static_cast<uint8_t>(bone);
            }
            // More than three influences: the extra weights are spread over the first three in
            // proportion, or dropped when those weigh nothing.
            const size_t kept = k < 3 ? k : 3;
            for (size_t j = 0; j < kept; ++j)
                v.weights[j] = weights[j];
            if (k > 3) {
                const float sum = weights[0] + weights[1] + weights[2];
                if (sum > 0.0f) {
                    // Shares are taken before any weight changes. Weights 0.5, 0.25, 0.05 and 0.2
                    // have a sum of 0.8 and shares 0.625, 0.3125 and 0.0625; adding 0.2 times each
                    // share gives 0.625, 0.3125 and 0.0625, so the total stays 1.
                    const float share[3] = {weights[0] / sum, weights[1] / sum, weights[2] / sum};
                    for (size_t extra = 3; extra < k; ++extra)
                        for (int a = 0; a < 3; ++a)
                            v.weights[a] += weights[extra] * share[a];
                }
            }
            v.influenceNum = static_cast<uint8_t>(kept);
        }
        if (!in.ok())
            return Fail(error, "mesh entry: truncated vertices");
        P3DBox& box = g.boxes[s];
        for (size_t i = 0; i < set.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                // The first vertex seeds both corners; growing from the zeroed box would pull the
                // origin into it.
                const float p = set[i].position[c];
                box.min[c] = (i == 0 || p < box.min[c]) ? p : box.min[c];
                box.max[c] = (i == 0 || p > box.max[c]) ? p : box.max[c];
            }
        if (set.empty())
            box = P3DBox{{0, 0, 0}, {0, 0, 0}};
    }

    size_t faceNum = 0;
    // A compact face is three 16-bit indices, three normal bytes and a 16-bit material (11 bytes);
    // a full one is eight 32-bit values.
    if (!in.count(in.i32(), compact ? 11 : 32, &faceNum))
        return Fail(error, "mesh entry: face count out of range");
    g.faces.resize(faceNum);
    for (P3DFace& face : g.faces) {
        // 64 bits hold the values of both encodings, negative ones included, so the range tests
        // run before anything is narrowed.
        int64_t idx[3];
        for (int64_t& i : idx)
            i = compact ? in.u16() : in.i32();
        int64_t normal[3];
        for (int64_t& n : normal)
            n = compact ? in.u8() : in.i32();
        const int64_t material = compact ? in.u16() : in.i32();
        // The compact encoding stores no group, so the material id stands in for it.
        const int64_t group = compact ? material : in.i32();
        for (int j = 0; j < 3; ++j) {
            // Faces hold 16-bit vertex indices: a larger index is refused, never wrapped.
            if (idx[j] < 0 || static_cast<uint64_t>(idx[j]) >= smallestSet || idx[j] > 0xFFFF)
                return Fail(error, in.ok() ? "mesh entry: face names a vertex that does not exist or past 65535"
                                           : "mesh entry: truncated faces");
            face.vertex[j] = static_cast<uint16_t>(idx[j]);
            // A normal choice past the vertex's normals falls back to the face normal when drawn.
            face.normal[j] = static_cast<uint8_t>(normal[j] < 0 || normal[j] > 255 ? 255 : normal[j]);
        }
        if (material < 0 || material > 0xFFFF || group < 0 || group > 0xFFFF)
            return Fail(error, "mesh entry: face material or group id out of range");
        face.materialId = static_cast<uint16_t>(material);
        face.groupId = static_cast<uint16_t>(group);
    }
    if (!in.ok())
        return Fail(error, "mesh entry: truncated faces");
    // Counts faces per material in one pass: ids 4, 4, 2, 4 give {4, 3} and then {2, 1}. The
    // counts refer to the whole list, and the faces themselves are not reordered.
    for (const P3DFace& face : g.faces) {
        bool listed = false;
        for (P3DSubMesh& sub : g.subMeshes)
            if (sub.materialId == face.materialId) {
                ++sub.faceNum;
                listed = true;
                break;
            }
        if (!listed)
            g.subMeshes.push_back({face.materialId, 1});
    }

    // Corner indices of a per-face list (texture coordinates or colours), checked against its count.
    auto readCorners = [&](size_t listSize, auto store) {
        for (P3DFace& face : g.faces)
            for (int j = 0; j < 3; ++j) {
                const int64_t i = compact ? in.u16() : in.i32();
                if (!in.ok() || i < 0 || static_cast<uint64_t>(i) >= listSize)
                    return false;
                store(face, j, static_cast<uint16_t>(i));
            }
        return true;
    };
    // Size of one corner list: 10 faces take 60 bytes compact or 120 full. Such a list follows the
    // values only when their count is not 0; otherwise the corners keep index 0.
    const size_t cornerBytes = faceNum * 3 * (compact ? 2 : 4);
    for (int channel = 0; channel < 3; ++channel) {
        size_t uvNum = 0;
        if (!in.count(in.i32(), compact ? 4 : 8, &uvNum))
            return Fail(error, "mesh entry: texture-coordinate count out of range");
        if (uvNum && uvNum > in.left() / (compact ? 4 : 8))
            return Fail(error, "mesh entry: texture coordinates run past the end of the file");
        std::vector<std::array<float, 2>>& uv = g.uv[channel];
        uv.resize(uvNum);
        for (std::array<float, 2>& pair : uv)
            for (float& c : pair)
                c = compact ? UnpackP3DTexCoord(in.u16()) : in.f32();
        if (uvNum && (in.left() < cornerBytes ||
                      !readCorners(uvNum, [channel](P3DFace& f, int j, uint16_t i) { f.uv[channel][j] = i; })))
            return Fail(error, "mesh entry: texture-coordinate corner out of range");
    }
    size_t colorNum = 0;
    // Colours are three floats in both encodings, hence 12 bytes either way; only their corner
    // indices change width.
    if (!in.count(in.i32(), 12, &colorNum))
        return Fail(error, "mesh entry: colour count out of range");
    g.colors.resize(colorNum);
    for (std::array<float, 3>& color : g.colors)
        for (float& c : color)
            c = in.f32();
    if (colorNum &&
        (in.left() < cornerBytes || !readCorners(colorNum, [](P3DFace& f, int j, uint16_t i) { f.color[j] = i; })))
        return Fail(error, "mesh entry: colour corner out of range");
    if (!in.ok())
        return Fail(error, "mesh entry: truncated texture coordinates or colours");

    // Has to follow the face checks: each index is below the smallest set's size, hence below that
    // of set 0, which sizes the edge lookup.
    BuildEdges(g, g.vertexSets[0].size());
    *out = std::move(g);
    return true;
}

bool ReadP3DMaterialBlock(const uint8_t* data, size_t size, uint32_t offset, int version, P3DMaterialBlock* out,
                          std::string* error) {
    P3DSource source(data, size);
    return ReadP3DMaterialBlock(source, offset, version, out, error);
}

bool ReadP3DMaterialBlock(P3DSource& source, uint32_t offset, int version, P3DMaterialBlock* out, std::string* error) {
    Cursor in(source, offset);
    // Passes over the block's length, which is not used as a limit here; reads are bounded by the
    // end of the container.
    in.skip(4);
    size_t subNum = 0;
    // A sub-material takes at least its flags, 23 floats and a layer count.
    if (!in.count(in.i32(), 4 + 23 * 4 + 4, &subNum))
        return Fail(error, "material block: sub-material count out of range");
    // From version 30 on each layer carries a colour word, making it at least 20 bytes instead of
    // 16. Older layers keep the default white.
    const bool withColor = version >= 30;
    P3DMaterialBlock block;
    block.subMaterials.resize(subNum);
    for (P3DSubMaterial& sub : block.subMaterials) {
        sub.flags = in.u32();
        // The id and the name are present only when their flags say so, in this order, so a wrong
        // flag test would misplace every field after them.
        if (sub.flags & P3DSUBMAT_ID)
            sub.id = in.i32();
        if (sub.flags & P3DSUBMAT_NAME) {
            size_t length = 0;
            if (!in.count(in.i32(), 1, &length))
                return Fail(error, "material block: sub-material name runs past the end of the file");
            sub.name.resize(length);
            in.bytes(sub.name.data(), length);
            sub.name.resize(std::strlen(sub.name.c_str()));
        }
        for (float& c : sub.diffuse)
            c = in.f32();
        sub.alpha = in.f32();
        for (float& c : sub.specular)
            c = in.f32();
        sub.opacity = in.f32();
        sub.specularValue = in.f32();
        for (float& c : sub.emissive)
            c = in.f32();
        for (float& c : sub.second)
            c = in.f32();
        sub.range = in.f32();
        sub.shaderValue = in.f32();
        if (sub.flags & P3DSUBMAT_EXTRA)
            sub.extra = in.f32();
        size_t layerNum = 0;
        if (!in.count(in.i32(), withColor ? 20 : 16, &layerNum))
            return Fail(error, "material block: layer count out of range");
        sub.layers.resize(layerNum);
        for (P3DLayer& layer : sub.layers) {
            layer.flags = in.u32();
            // Stored as a whole percentage: 75 becomes 0.75.
            layer.amount = static_cast<float>(in.u32()) / 100.0f;
            if (withColor) {
                const uint32_t rgb = in.u32();
                // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives
                // 1, about 0.502 and 0.
                layer.color[0] = ((rgb >> 16) & 0xFF) / 255.0f;
                layer.color[1] = ((rgb >> 8) & 0xFF) / 255.0f;
                layer.color[2] = (rgb & 0xFF) / 255.0f;
            }
            layer.channel = in.i32();
            const int32_t length = in.i32();
            // A length of zero or less means no texture, unlike the names above, where a negative
            // length fails the block.
            if (length > 0) {
                size_t n = 0;
                if (!in.count(length, 1, &n))
                    return Fail(error, "material block: texture name runs past the end of the file");
                layer.texture.resize(n);
                in.bytes(layer.texture.data(), n);
                layer.texture.resize(std::strlen(layer.texture.c_str()));
            }
        }
        if (!in.ok())
            return Fail(error, "material block: truncated sub-material");
        // Shared layers take the texture and channel of the latest earlier layer of their own.
        const P3DLayer* owner = nullptr;
        for (P3DLayer& layer : sub.layers) {
            // With layers own A, shared B, own C, shared D, B takes from A and D from C. A shared
            // layer with no own layer before it loses its texture and keeps its channel. `owner`
            // points into the vector, so layers must not be added in this loop.
            if (!(layer.flags & 0x1000000)) {
                owner = &layer;
                continue;
            }
            layer.texture = owner ? owner->texture : std::string();
            if (owner)
                layer.channel = owner->channel;
        }
    }
    // Version 2.0 keeps the ambient-occlusion sample of a local normal map implicit: each type-7
    // layer gains a type-8 layer sharing its texture, when there are few enough sub-materials.
    if (version == 20 && block.subMaterials.size() <= 7) {
        // Runs after the sharing pass, so a type-7 layer that is itself shared already has its
        // texture when it is copied.
        for (P3DSubMaterial& sub : block.subMaterials)
            for (size_t i = 0; i < sub.layers.size(); ++i) {
                if ((sub.layers[i].flags & 0xFF) != 7)
                    continue;
                P3DLayer added = sub.layers[i];
                // Keeps bits 19 to 23, sets the type to 8 and adds 0x10000 and the share bit:
                // 0x80007 becomes 0x1090008.
                added.flags = (sub.layers[i].flags & 0xF80000) | 0x1010008;
                sub.layers.insert(sub.layers.begin() + static_cast<std::ptrdiff_t>(i) + 1, added);
                // Steps over the inserted layer, so the loop goes on with the next one that was
                // there before.
                ++i;
            }
    }
    *out = std::move(block);
    return true;
}

}  // namespace D3D_Engine
