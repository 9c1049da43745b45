// The P3D reader on files written by the fixture writers: both encodings, the version rule, the
// influence and edge rules, packed coordinates, materials of every generation, and refusal of
// truncated or inconsistent entries.
#include "scene/mesh/P3DReader.h"
#include "support/P3DWriters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

using namespace D3D_Engine;

namespace {

// A read-only FILE over bytes in memory that counts the bytes read from it (fopencookie), so that
// a test sees how much of a file a reader touched.
class CountingFile {
public:
    explicit CountingFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {
        cookie_io_functions_t io{};
        io.read = [](void* self, char* out, size_t n) -> ssize_t {
            auto* f = static_cast<CountingFile*>(self);
            const size_t left = f->m_at < f->m_bytes.size() ? f->m_bytes.size() - f->m_at : 0;
            const size_t take = n < left ? n : left;
            if (take)
                std::memcpy(out, f->m_bytes.data() + f->m_at, take);
            f->m_at += take;
            f->read += take;
            return static_cast<ssize_t>(take);
        };
        io.seek = [](void* self, off64_t* offset, int whence) -> int {
            auto* f = static_cast<CountingFile*>(self);
            const off64_t base = whence == SEEK_SET   ? 0
                                 : whence == SEEK_CUR ? static_cast<off64_t>(f->m_at)
                                                      : static_cast<off64_t>(f->m_bytes.size());
            if (base + *offset < 0)
                return -1;
            f->m_at = static_cast<size_t>(base + *offset);
            *offset = static_cast<off64_t>(f->m_at);
            return 0;
        };
        file = fopencookie(this, "rb", io);
        // Unbuffered: every byte the reader asks for is counted, none read ahead by stdio.
        if (file)
            std::setvbuf(file, nullptr, _IONBF, 0);
    }
    ~CountingFile() {
        if (file)
            std::fclose(file);
    }
    CountingFile(const CountingFile&) = delete;
    CountingFile& operator=(const CountingFile&) = delete;

    FILE* file = nullptr;
    size_t read = 0;

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};

struct Loaded {
    P3DDirectory dir;
    P3DMeshGeometry geometry;
    P3DMaterialBlock material;
};

bool Load(P3DSource& source, const std::string& name, Loaded* out, std::string* error) {
    if (ReadP3DDirectory(source, &out->dir) != P3DStatus::Ok)
        return false;
    const int at = FindP3DEntry(out->dir, P3DENTRY_MESH, name);
    if (at < 0)
        return false;
    const uint32_t offset = out->dir.entries[static_cast<size_t>(at)].offset;
    return ReadP3DMeshGeometry(source, offset, out->dir.compact, &out->geometry, error) &&
           ReadP3DMaterialBlock(source, offset, out->dir.version, &out->material, error);
}

bool Load(const std::vector<uint8_t>& file, const std::string& name, Loaded* out, std::string* error = nullptr) {
    P3DSource source(file.data(), file.size());
    return Load(source, name, out, error);
}

// The same through an open file, read piece by piece.
bool LoadFromFile(const std::vector<uint8_t>& file, const std::string& name, Loaded* out, std::string* error) {
    CountingFile counting(file);
    if (!counting.file)
        return false;
    P3DSource source(counting.file);
    return Load(source, name, out, error);
}

// Three faces (0, 1, 2), (2, 1, 3), (1, 2, 4) over five vertices.
p3dwriter::Mesh ThreeFaces() {
    p3dwriter::Mesh m;
    m.name = "fan";
    m.material.emplace_back();
    const float pos[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}};
    for (const auto& p : pos) {
        p3dwriter::Vertex v;
        std::copy(p, p + 3, v.pos);
        v.normals.push_back({0, 0, 1});
        m.vertices.push_back(v);
    }
    const int faces[3][3] = {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}};
    for (const auto& f : faces) {
        p3dwriter::Face face;
        std::copy(f, f + 3, face.v);
        m.faces.push_back(face);
    }
    return m;
}

}  // namespace

TEST(P3DReader, CubeReadsAlikeInBothEncodings) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        Loaded l;
        ASSERT_TRUE(Load(p3dwriter::WriteFile({p3dwriter::Cube()}, compact), "cube", &l));
        EXPECT_EQ(l.dir.compact, compact);
        const P3DMeshGeometry& g = l.geometry;
        ASSERT_EQ(g.vertexSets.size(), 1u);
        EXPECT_EQ(g.vertexSets[0].size(), 24u);
        EXPECT_EQ(g.faces.size(), 12u);
        ASSERT_EQ(g.subMeshes.size(), 1u);
        EXPECT_EQ(g.subMeshes[0].faceNum, 12);
        // Sides do not share vertices: each quad has 5 edges, its diagonal shared by its two faces.
        EXPECT_EQ(g.edges.size(), 30u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(g.boxes[0].min[c], -1.0f);
            EXPECT_FLOAT_EQ(g.boxes[0].max[c], 1.0f);
        }
        EXPECT_EQ(g.uv[0].size(), 4u);
        EXPECT_EQ(g.faces[1].uv[0][1], 3);
        EXPECT_NEAR(g.vertexSets[0][0].normals[0][0], -1.0f, 1e-6f);
        ASSERT_EQ(l.material.subMaterials.size(), 1u);
    }
}

TEST(P3DReader, VersionRule) {
    const struct {
        int version;
        bool taken;
    } cases[] = {{20, true}, {25, true}, {30, true}, {35, true}, {24, false}, {36, false}, {19, false}, {-20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(IsP3DVersionSupported(c.version), c.taken);
        std::vector<uint8_t> file = p3dwriter::WriteFile({p3dwriter::Cube()}, false, 35);
        file[3] = static_cast<uint8_t>(c.version);
        P3DDirectory dir;
        const P3DStatus status = ReadP3DDirectory(file.data(), file.size(), &dir);
        EXPECT_EQ(status, c.taken ? P3DStatus::Ok : P3DStatus::BadVersion);
        EXPECT_EQ(dir.version, c.version);
    }
}

TEST(P3DReader, NamesAndOrdinals) {
    p3dwriter::Material mat{"steel", {p3dwriter::SubMaterial{}}};
    const std::vector<uint8_t> file =
        p3dwriter::WriteFile({p3dwriter::Cube("a"), p3dwriter::Cube("MixedCase")}, false, 35, {mat});
    P3DDirectory dir;
    ASSERT_EQ(ReadP3DDirectory(file.data(), file.size(), &dir), P3DStatus::Ok);
    EXPECT_EQ(FindP3DEntry(dir, P3DENTRY_MESH, "mixedcase"), -1);
    EXPECT_EQ(FindP3DEntry(dir, P3DENTRY_MATERIAL, "steel"), 2);
    EXPECT_EQ(FindP3DEntry(dir, P3DENTRY_MESH, "steel"), -1);
    EXPECT_EQ(FindP3DEntryByOrdinal(dir, P3DENTRY_MESH, 1), 1);
    EXPECT_EQ(FindP3DEntryByOrdinal(dir, P3DENTRY_MESH, 2), -1);
    EXPECT_EQ(FindP3DEntryByOrdinal(dir, P3DENTRY_MATERIAL, 0), 2);
}

TEST(P3DReader, ExtraInfluencesAreSpreadOverTheFirstThree) {
    for (bool compact : {false, true}) {
        p3dwriter::Mesh m = p3dwriter::SkinnedTube("tube", 2);
        m.vertices[0].weights = {0.5f, 0.25f, 0.25f, 0.2f};
        m.vertices[0].bones = {0, 1, 1, 0};
        m.vertices[1].weights = {0, 0, 0, 1};
        m.vertices[1].bones = {0, 1, 0, 1};
        Loaded l;
        ASSERT_TRUE(Load(p3dwriter::WriteFile({m}, compact), "tube", &l));
        const P3DVertex& a = l.geometry.vertexSets[0][0];
        const float eps = compact ? 0.01f : 1e-6f;
        EXPECT_EQ(a.influenceNum, 3);
        EXPECT_NEAR(a.weights[0], 0.6f, eps);
        EXPECT_NEAR(a.weights[1], 0.3f, eps);
        EXPECT_NEAR(a.weights[2], 0.3f, eps);
        const P3DVertex& b = l.geometry.vertexSets[0][1];
        EXPECT_EQ(b.influenceNum, 3);
        EXPECT_EQ(b.weights[0] + b.weights[1] + b.weights[2], 0.0f);
        ASSERT_EQ(l.geometry.bones.size(), 2u);
        EXPECT_EQ(l.geometry.bones[1].name, "tip");
        // Offset = node x inverse(bone node): the tip bone sits at y = 1.
        EXPECT_FLOAT_EQ(l.geometry.bones[1].offset._42, -1.0f);
    }
}

TEST(P3DReader, EdgesPairOppositeDirectionsOnce) {
    Loaded l;
    ASSERT_TRUE(Load(p3dwriter::WriteFile({ThreeFaces()}, false), "fan", &l));
    const P3DMeshGeometry& g = l.geometry;
    // Face 0 edge (1, 2) and face 1 edge (2, 1) share; face 2 edge (1, 2) is new.
    EXPECT_EQ(g.faces[0].edge[1], g.faces[1].edge[0]);
    EXPECT_NE(g.faces[2].edge[0], g.faces[0].edge[1]);
    const P3DEdge e = g.edges[static_cast<size_t>(g.faces[2].edge[0])];
    EXPECT_EQ(e.a, 1);
    EXPECT_EQ(e.b, 2);
    EXPECT_EQ(g.edges.size(), 8u);
}

TEST(P3DReader, PackedTexCoords) {
    EXPECT_FLOAT_EQ(UnpackP3DTexCoord(0x8400 + 511), -(1.0f + 511.0f / 1023.0f));
    EXPECT_FLOAT_EQ(UnpackP3DTexCoord(0x03FF), 1.0f);
    EXPECT_FLOAT_EQ(UnpackP3DTexCoord(0x7C00), 31.0f);
}

TEST(P3DReader, EveryTruncationIsRefused) {
    for (bool fromFile : {false, true}) {
        for (bool compact : {false, true}) {
            SCOPED_TRACE(std::string(fromFile ? "file, " : "memory, ") + (compact ? "compact" : "full"));
            const std::vector<uint8_t> file = p3dwriter::WriteFile({p3dwriter::SkinnedTube()}, compact);
            Loaded whole;
            std::string error;
            ASSERT_TRUE(fromFile ? LoadFromFile(file, "tube", &whole, &error) : Load(file, "tube", &whole, &error))
                << error;
            EXPECT_EQ(whole.geometry.faces.size(), 32u);
            for (size_t cut = 0; cut < file.size(); ++cut) {
                const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
                Loaded l;
                ASSERT_FALSE(fromFile ? LoadFromFile(part, "tube", &l, &error) : Load(part, "tube", &l, &error)) << cut;
                EXPECT_TRUE(l.geometry.faces.empty());
            }
        }
    }
}

// Loading one entry of a file reads its header, its directory and that entry (the geometry; the
// material block once), not the entries around it; the result is the one read from memory.
TEST(P3DReader, AFileReadsOnlyTheEntryItLoads) {
    const std::vector<p3dwriter::Mesh> meshes = {p3dwriter::Grid("before", 16384), p3dwriter::Grid("wanted", 1024),
                                                 p3dwriter::Grid("after", 16384)};
    const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, false);
    P3DDirectory dir;
    ASSERT_EQ(ReadP3DDirectory(bytes.data(), bytes.size(), &dir), P3DStatus::Ok);
    const size_t entryBytes = dir.entries[2].offset - dir.entries[1].offset;
    CountingFile counting(bytes);
    ASSERT_NE(counting.file, nullptr);
    P3DSource source(counting.file);
    EXPECT_EQ(source.Size(), bytes.size());
    Loaded fromFile, fromMemory;
    std::string error;
    ASSERT_TRUE(Load(source, "wanted", &fromFile, &error)) << error;
    ASSERT_TRUE(Load(bytes, "wanted", &fromMemory));
    // The header and directory, the entry twice (geometry, then the material block in front of it),
    // and at most a piece of read-ahead past each.
    EXPECT_LE(counting.read, 20 + 3 * 32 + 2 * entryBytes + 2 * 4096) << "of " << bytes.size();
    EXPECT_LT(counting.read * 10, bytes.size());
    EXPECT_EQ(fromFile.geometry.vertexSets[0].size(), fromMemory.geometry.vertexSets[0].size());
    EXPECT_EQ(fromFile.geometry.faces.size(), fromMemory.geometry.faces.size());
    EXPECT_EQ(fromFile.geometry.edges.size(), fromMemory.geometry.edges.size());
    EXPECT_EQ(fromFile.geometry.uv[0].size(), fromMemory.geometry.uv[0].size());
    EXPECT_EQ(std::memcmp(&fromFile.geometry.vertexSets[0].back().position,
                          &fromMemory.geometry.vertexSets[0].back().position, sizeof(float[3])),
              0);
    EXPECT_EQ(fromFile.material.subMaterials.size(), fromMemory.material.subMaterials.size());
}

// A frame count that only a texture animation uses: without per-frame matrices or vertex sets the
// mesh stores the count and reads one frame matrix and one vertex set, however few bytes follow
// (a small quad with a long animation).
TEST(P3DReader, AFrameCountWithoutPerFrameDataIsStored) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "full");
        p3dwriter::Mesh quad = ThreeFaces();
        quad.frameNum = 120;
        const std::vector<uint8_t> file = p3dwriter::WriteFile({quad}, compact);
        Loaded l;
        std::string error;
        ASSERT_TRUE(Load(file, "fan", &l, &error)) << error;
        EXPECT_EQ(l.geometry.frameNum, 120);
        EXPECT_EQ(l.geometry.frames.size(), 1u);
        ASSERT_EQ(l.geometry.vertexSets.size(), 1u);
        EXPECT_EQ(l.geometry.vertexSets[0].size(), 5u);
    }
    // A negative count (0xFFFFFFFF) is stored as it stands too. Read as the count of per-frame
    // vertex sets it gives none, which leaves the faces nothing to address.
    for (const bool setPerFrame : {false, true}) {
        SCOPED_TRACE(setPerFrame ? "a vertex set per frame" : "one vertex set");
        p3dwriter::Mesh quad = ThreeFaces();
        quad.frameNum = -1;
        quad.vertexSetPerFrame = setPerFrame;
        Loaded l;
        std::string error;
        if (setPerFrame) {
            EXPECT_FALSE(Load(p3dwriter::WriteFile({quad}, false), "fan", &l, &error));
            EXPECT_EQ(error, "mesh entry: no vertex set");
            continue;
        }
        ASSERT_TRUE(Load(p3dwriter::WriteFile({quad}, false), "fan", &l, &error)) << error;
        EXPECT_EQ(l.geometry.frameNum, -1);
        EXPECT_EQ(l.geometry.frames.size(), 1u);
        ASSERT_EQ(l.geometry.vertexSets.size(), 1u);
        EXPECT_EQ(l.geometry.vertexSets[0].size(), 5u);
    }
    // With per-frame matrices a negative count reads none of them (the file holds none): the mesh shows its
    // first frame, as without them.
    {
        SCOPED_TRACE("per-frame matrices");
        p3dwriter::Mesh quad = ThreeFaces();
        quad.frameNum = -1;
        std::vector<uint8_t> file = p3dwriter::WriteFile({quad}, false);
        P3DDirectory dir;
        ASSERT_EQ(ReadP3DDirectory(file.data(), file.size(), &dir), P3DStatus::Ok);
        const size_t at = dir.entries[0].offset;
        const size_t flags = at + 4 + (file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
        file[flags] = 1;  // a matrix per frame
        // The one frame matrix written without them goes: after the flags, the count, a reserved word, the
        // bone count and the node's matrix.
        const auto matrix = file.begin() + static_cast<std::ptrdiff_t>(flags + 16 + 48);
        file.erase(matrix, matrix + 48);
        Loaded l;
        std::string error;
        ASSERT_TRUE(Load(file, "fan", &l, &error)) << error;
        EXPECT_EQ(l.geometry.frameNum, -1);
        EXPECT_TRUE(l.geometry.frames.empty());
        EXPECT_TRUE(l.geometry.rotationSteps.empty());
        ASSERT_EQ(l.geometry.vertexSets.size(), 1u);
        EXPECT_EQ(l.geometry.vertexSets[0].size(), 5u);
    }
    // With per-frame vertex sets the count still has to fit the bytes that follow.
    p3dwriter::Mesh quad = ThreeFaces();
    quad.frameNum = 120;
    std::vector<uint8_t> file = p3dwriter::WriteFile({quad}, false);
    P3DDirectory dir;
    ASSERT_EQ(ReadP3DDirectory(file.data(), file.size(), &dir), P3DStatus::Ok);
    const size_t at = dir.entries[0].offset;
    const uint32_t materialLength = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24;
    file[at + 4 + materialLength] = 2;  // one vertex set per frame
    Loaded l;
    std::string error;
    EXPECT_FALSE(Load(file, "fan", &l, &error));
    EXPECT_FALSE(error.empty());
}

TEST(P3DReader, InconsistentEntriesAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(p3dwriter::Mesh&);
    };
    const Case cases[] = {
        {"vertex index", [](p3dwriter::Mesh& m) { m.faces[0].v[1] = 99; }},
        {"uv corner", [](p3dwriter::Mesh& m) { m.faces[3].uv[2] = 4; }},
        {"colour corner",
         [](p3dwriter::Mesh& m) {
             m.colors = {{1, 0, 0}};
             m.faces[2].color[0] = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p3dwriter::Mesh m = p3dwriter::Cube();
        c.spoil(m);
        Loaded l;
        std::string error;
        EXPECT_FALSE(Load(p3dwriter::WriteFile({m}, false), "cube", &l, &error));
        EXPECT_FALSE(error.empty());
    }
    p3dwriter::Mesh tube = p3dwriter::SkinnedTube();
    tube.vertices[3].bones[1] = 2;
    Loaded l;
    EXPECT_FALSE(Load(p3dwriter::WriteFile({tube}, false), "tube", &l));
    // One vertex set per frame and no frames: nothing for the faces to address.
    std::vector<uint8_t> noSets = p3dwriter::WriteFile({p3dwriter::Cube()}, false);
    {
        P3DDirectory dir;
        ASSERT_EQ(ReadP3DDirectory(noSets.data(), noSets.size(), &dir), P3DStatus::Ok);
        const size_t at = dir.entries[0].offset;
        const uint32_t materialLength = noSets[at] | noSets[at + 1] << 8 | noSets[at + 2] << 16 | noSets[at + 3] << 24;
        const size_t geometry = at + 4 + materialLength;
        noSets[geometry] = 2;      // one vertex set per frame
        noSets[geometry + 4] = 0;  // no frames
    }
    EXPECT_FALSE(Load(noSets, "cube", &l));
    // A full-encoding index past 65535 is refused, not wrapped onto vertex 0.
    p3dwriter::Mesh cube = p3dwriter::Cube();
    cube.faces[0].v[0] = 65536;
    EXPECT_FALSE(Load(p3dwriter::WriteFile({cube}, false), "cube", &l));
}

TEST(P3DReader, MaterialLayersByVersion) {
    p3dwriter::SubMaterial s;
    p3dwriter::Layer a, b, c;
    a.texture = "maps\\a.pvr";
    a.channel = 1;
    a.amount = 50;
    a.color = 0x00FF8000;
    b.flags = 0x1000000;
    b.texture = "ignored.pvr";
    c.flags = 0x1000000;
    s.layers = {a, b, c};
    p3dwriter::Mesh m = p3dwriter::Cube();
    m.material = {s};
    for (int version : {25, 35}) {
        SCOPED_TRACE(version);
        Loaded l;
        ASSERT_TRUE(Load(p3dwriter::WriteFile({m}, false, version), "cube", &l));
        const std::vector<P3DLayer>& layers = l.material.subMaterials[0].layers;
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_FLOAT_EQ(layers[0].amount, 0.5f);
        EXPECT_FLOAT_EQ(layers[0].color[1], version >= 30 ? 128.0f / 255.0f : 1.0f);
        EXPECT_FLOAT_EQ(layers[0].color[2], version >= 30 ? 0.0f : 1.0f);
        for (const P3DLayer& layer : layers) {
            EXPECT_EQ(layer.texture, "maps\\a.pvr");
            EXPECT_EQ(layer.channel, 1);
        }
    }
}

TEST(P3DReader, Version20AddsTheSampleOfLocalNormalMaps) {
    p3dwriter::SubMaterial s;
    p3dwriter::Layer normal;
    normal.flags = 7 | 0x80000;
    normal.texture = "n.pvr";
    s.layers = {normal, p3dwriter::Layer{}};
    for (size_t subNum : {2u, 8u}) {
        SCOPED_TRACE(subNum);
        p3dwriter::Mesh m = p3dwriter::Cube();
        m.material.assign(subNum, s);
        Loaded l;
        ASSERT_TRUE(Load(p3dwriter::WriteFile({m}, false, 20), "cube", &l));
        const std::vector<P3DLayer>& layers = l.material.subMaterials[1].layers;
        if (subNum == 8) {
            EXPECT_EQ(layers.size(), 2u);
            continue;
        }
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_EQ(layers[1].flags, 0x80000u | 0x1010008u);
        EXPECT_EQ(layers[1].texture, "n.pvr");
        EXPECT_EQ(layers[2].flags, 0u);
    }
}
