// Corner expansion and merging of mesh buffers, on geometry read from the fixture writers: the
// vertex and index counts of the fixtures, the normal fallback, the colour byte order and the
// refusal of sub-meshes that do not fit 16-bit indices.
#include "scene/mesh/MeshBuffers.h"
#include "support/P3DWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace D3D_Engine;

namespace {

P3DMeshGeometry Read(const p3dwriter::Mesh& mesh, bool compact = false) {
    const std::vector<uint8_t> file = p3dwriter::WriteFile({mesh}, compact);
    P3DDirectory dir;
    EXPECT_EQ(ReadP3DDirectory(file.data(), file.size(), &dir), P3DStatus::Ok);
    P3DMeshGeometry g;
    std::string error;
    EXPECT_TRUE(ReadP3DMeshGeometry(file.data(), file.size(), dir.entries[0].offset, compact, &g, &error)) << error;
    return g;
}

// Two triangles (0, 1, 2) and (0, 2, 3) of a unit square at height `z`.
p3dwriter::Mesh Square(float z = 0.0f) {
    p3dwriter::Mesh m;
    m.name = "square";
    m.material.emplace_back();
    const float pos[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& p : pos) {
        p3dwriter::Vertex v;
        v.pos[0] = p[0], v.pos[1] = p[1], v.pos[2] = z;
        v.normals = {{0, 0, 1}, {0, 1, 0}};
        m.vertices.push_back(v);
    }
    p3dwriter::Face a, b;
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    m.faces = {a, b};
    return m;
}

D3DXVECTOR3 NormalOf(const MeshVertexStream& s, UINT vertex) {
    D3DXVECTOR3 n;
    std::memcpy(&n, s.vertices.data() + vertex * s.stride + (s.skinned ? kSkinnedNormalOffset : kMeshNormalOffset), 12);
    return n;
}

}  // namespace

TEST(MeshBuffers, FixtureCounts) {
    MeshVertexStream s;
    // Cube: four vertices per side (normals differ between sides), two triangles each.
    for (bool compact : {false, true}) {
        ASSERT_TRUE(ExpandSubMesh(Read(p3dwriter::Cube(), compact), 0, 0, &s));
        EXPECT_EQ(s.VertexCount(), 24u);
        EXPECT_EQ(s.indices.size(), 36u);
        EXPECT_EQ(s.stride, kMeshStride);
    }
    // Two-material quad: one square per material; the middle edge's vertices are in both.
    const P3DMeshGeometry two = Read(p3dwriter::TwoMaterialQuad());
    ASSERT_EQ(two.subMeshes.size(), 2u);
    for (int id : {0, 1}) {
        ASSERT_TRUE(ExpandSubMesh(two, 0, id, &s));
        EXPECT_EQ(s.VertexCount(), 4u);
        EXPECT_EQ(s.indices.size(), 6u);
    }
    // Skinned tube: five rings of four vertices, 32 triangles, skinned layout with weights and bones.
    const P3DMeshGeometry tube = Read(p3dwriter::SkinnedTube());
    ASSERT_TRUE(ExpandSubMesh(tube, 0, 0, &s));
    EXPECT_TRUE(s.skinned);
    EXPECT_EQ(s.stride, kSkinnedMeshStride);
    EXPECT_EQ(s.VertexCount(), 20u);
    EXPECT_EQ(s.indices.size(), 96u);
    float weights[3];
    std::memcpy(weights, s.vertices.data() + kSkinnedWeightOffset, 12);
    EXPECT_FLOAT_EQ(weights[0] + weights[1], 1.0f);
    EXPECT_EQ(s.vertices[kSkinnedBoneOffset + 1], 1);
}

TEST(MeshBuffers, SharedCornersMergeOnlyWhenIdentical) {
    MeshVertexStream s;
    const p3dwriter::Mesh same = Square();
    ASSERT_TRUE(ExpandSubMesh(Read(same), 0, 0, &s));
    EXPECT_EQ(s.VertexCount(), 4u);
    EXPECT_EQ(s.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));

    p3dwriter::Mesh split = Square();
    split.faces[1].n[0] = 1;  // corners 0 and 2 of the second face pick the other normal
    split.faces[1].n[1] = 1;
    ASSERT_TRUE(ExpandSubMesh(Read(split), 0, 0, &s));
    EXPECT_EQ(s.VertexCount(), 6u);
    EXPECT_EQ(s.indices.size(), 6u);
}

TEST(MeshBuffers, FlatMeshAndFaceNormalFallback) {
    p3dwriter::Mesh m = Square(5.0f);  // all z equal: one slice on that axis
    m.faces[0].n[2] = 7;               // past the vertex's two normals
    MeshVertexStream s;
    ASSERT_TRUE(ExpandSubMesh(Read(m), 0, 0, &s));
    ASSERT_EQ(s.VertexCount(), 5u);
    // (P2 - P1) x (P1 - P0) of (0,0), (1,0), (1,1) points down the z axis.
    const D3DXVECTOR3 n = NormalOf(s, s.indices[2]);
    EXPECT_FLOAT_EQ(n.z, -1.0f);
    EXPECT_FLOAT_EQ(NormalOf(s, 0).z, 1.0f);
}

TEST(MeshBuffers, ColourBytesAreRedGreenBlueAlpha) {
    p3dwriter::Mesh m = Square();
    m.colors = {{1.0f, 0.5f, 0.25f}};
    MeshVertexStream s;
    ASSERT_TRUE(ExpandSubMesh(Read(m), 0, 0, &s));
    const uint8_t* c = s.vertices.data() + kMeshColorOffset;
    EXPECT_EQ(c[0], 255);
    EXPECT_EQ(c[1], 127);
    EXPECT_EQ(c[2], 63);
    EXPECT_EQ(c[3], 255);
    // Without colours: black, opaque.
    ASSERT_TRUE(ExpandSubMesh(Read(Square()), 0, 0, &s));
    EXPECT_EQ(std::memcmp(s.vertices.data() + kMeshColorOffset, "\0\0\0\xff", 4), 0);
}

TEST(MeshBuffers, SubMeshPastSixteenBitIndicesIsRefused) {
    // 300 vertices x 300 texture coordinates give 90000 distinct corners in one sub-mesh.
    p3dwriter::Mesh m;
    m.name = "wide";
    m.material.emplace_back();
    for (int i = 0; i < 300; ++i) {
        p3dwriter::Vertex v;
        v.pos[0] = static_cast<float>(i);
        v.pos[1] = static_cast<float>(i % 7);
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
        m.uv.push_back({static_cast<float>(i) / 300.0f, 0.0f});
    }
    for (int f = 0; f < 30000; ++f) {
        p3dwriter::Face face;
        for (int j = 0; j < 3; ++j) {
            const int corner = f * 3 + j;
            face.v[j] = corner % 300;
            face.uv[j] = (corner / 300) % 300;
        }
        m.faces.push_back(face);
    }
    MeshVertexStream s;
    EXPECT_FALSE(ExpandSubMesh(Read(m), 0, 0, &s));
}

// A large grid (every inner vertex shared by six triangles): each corner's bytes are kept once,
// numbered in the order they first appear, and every index points at the bytes of its corner —
// which is what any merge of identical bytes gives, however it finds its candidates.
TEST(MeshBuffers, LargeMeshesMergeEveryDuplicateInFirstSeenOrder) {
    const P3DMeshGeometry grid = Read(p3dwriter::Grid("grid", 20000));
    MeshVertexStream s;
    ASSERT_TRUE(ExpandSubMesh(grid, 0, 0, &s));
    ASSERT_GT(s.VertexCount(), 5000u);
    ASSERT_LT(s.VertexCount() * 3, s.indices.size());  // far fewer vertices than corners
    std::map<std::string, uint16_t> seen;
    uint32_t next = 0;
    for (uint16_t index : s.indices) {
        ASSERT_LE(index, next);
        if (index == next)
            ++next;
        const std::string bytes(reinterpret_cast<const char*>(s.vertices.data()) + size_t{index} * s.stride, s.stride);
        const auto found = seen.emplace(bytes, index).first;
        ASSERT_EQ(found->second, index);  // the same bytes never under two indices
    }
    EXPECT_EQ(next, s.VertexCount());
    EXPECT_EQ(seen.size(), s.VertexCount());
}
