#pragma once
// Writers of P3D containers for tests, fuzz seeds and the p3dgen tool: a small in-memory model
// (vertices with their normals and influences, faces, texture coordinates, colours, bones, one
// material per mesh) written in the full or the compact encoding. Header-only, so that the tool
// needs no library.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace p3dwriter {

struct Vertex {
    float pos[3] = {};
    std::vector<std::array<float, 3>> normals;
    std::vector<float> weights;
    std::vector<int> bones;
};

struct Face {
    int v[3] = {};
    int n[3] = {};  // normal choice per corner
    int material = 0;
    int group = 0;
    int uv[3] = {};  // corner indices into channel 0
    int color[3] = {};
};

struct Layer {
    uint32_t flags = 0;
    uint32_t amount = 100;
    uint32_t color = 0xFFFFFF;
    int32_t channel = 0;
    std::string texture;
};

struct SubMaterial {
    uint32_t flags = 0;
    int32_t id = 0;
    std::string name;
    float diffuse[3] = {1, 1, 1};
    float alpha = 1.0f;
    float emissive[3] = {};
    std::vector<Layer> layers;
};

struct Bone {
    std::string name;
    float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

struct Mesh {
    std::string name;
    std::vector<SubMaterial> material;
    int frameNum = 1;
    std::vector<std::array<float, 12>> frames;  // one node matrix per frame when not empty
    bool vertexSetPerFrame = false;             // the vertices written once per frame
    std::vector<Bone> bones;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<std::array<float, 2>> uv;  // channel 0; channels 1 and 2 stay empty
    std::vector<std::array<float, 3>> colors;
};

class Bytes {
public:
    std::vector<uint8_t> data;
    void u8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // Grown and copied rather than inserted from the string's iterators: GCC 12 at -O3 reads that insert
    // as a write past the vector's old end (-Wstringop-overflow).
    void text(const std::string& s) {
        const size_t at = data.size();
        data.resize(at + s.size());
        if (!s.empty())
            std::memcpy(data.data() + at, s.data(), s.size());
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

inline uint16_t PackTexCoord(float value) {
    const bool negative = value < 0;
    float a = negative ? -value : value;
    int whole = static_cast<int>(a);
    if (whole > 31)
        whole = 31;
    const int fraction = static_cast<int>(std::lround((a - whole) * 1023.0f));
    return static_cast<uint16_t>((negative ? 0x8000 : 0) | (whole << 10) | (fraction > 1023 ? 1023 : fraction));
}

inline void WriteMaterial(Bytes& out, const std::vector<SubMaterial>& subs, int version) {
    const size_t lengthAt = out.data.size();
    out.i32(0);
    const size_t start = out.data.size();
    out.i32(static_cast<int32_t>(subs.size()));
    for (const SubMaterial& s : subs) {
        uint32_t flags = s.flags | (s.name.empty() ? 0 : 0x20) | (s.id ? 0x40 : 0);
        out.u32(flags);
        if (flags & 0x40)
            out.i32(s.id);
        if (flags & 0x20) {
            out.i32(static_cast<int32_t>(s.name.size()));
            out.text(s.name);
        }
        for (float c : s.diffuse)
            out.f32(c);
        out.f32(s.alpha);
        for (int i = 0; i < 3; ++i)
            out.f32(0.0f);  // specular
        out.f32(1.0f);      // opacity
        out.f32(0.0f);      // specular value
        for (float c : s.emissive)
            out.f32(c);
        for (int i = 0; i < 3; ++i)
            out.f32(0.0f);  // second colour
        out.f32(1.0f);      // range
        out.f32(0.0f);      // shader value
        if (flags & 0x10)
            out.f32(0.0f);
        out.i32(static_cast<int32_t>(s.layers.size()));
        for (const Layer& l : s.layers) {
            out.u32(l.flags);
            out.u32(l.amount);
            if (version >= 30)
                out.u32(l.color);
            out.i32(l.channel);
            out.i32(static_cast<int32_t>(l.texture.size()));
            out.text(l.texture);
        }
    }
    out.patch32(lengthAt, static_cast<uint32_t>(out.data.size() - start));
}

inline void WriteMatrix12(Bytes& out, const float* m) {
    for (int i = 0; i < 12; ++i)
        out.f32(m[i]);
}

inline void WriteMeshEntry(Bytes& out, const Mesh& mesh, bool compact, int version) {
    WriteMaterial(out, mesh.material, version);
    out.i32((mesh.frames.empty() ? 0 : 1) | (mesh.vertexSetPerFrame ? 2 : 0));  // geometry flags
    out.i32(mesh.frames.empty() ? mesh.frameNum : static_cast<int32_t>(mesh.frames.size()));
    out.i32(0);
    out.i32(static_cast<int32_t>(mesh.bones.size()));
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    WriteMatrix12(out, identity);  // node
    for (const Bone& b : mesh.bones) {
        out.i32(static_cast<int32_t>(b.name.size()));
        out.text(b.name);
        WriteMatrix12(out, b.matrix);
    }
    if (mesh.frames.empty())
        WriteMatrix12(out, identity);  // the single frame matrix
    for (const std::array<float, 12>& frame : mesh.frames)
        WriteMatrix12(out, frame.data());
    const int setNum =
        mesh.vertexSetPerFrame ? (mesh.frames.empty() ? mesh.frameNum : static_cast<int>(mesh.frames.size())) : 1;
    for (int set = 0; set < setNum; ++set) {
        out.i32(static_cast<int32_t>(mesh.vertices.size()));
        for (const Vertex& v : mesh.vertices) {
            for (float p : v.pos)
                out.f32(p);
            compact ? out.u8(static_cast<uint32_t>(v.normals.size())) : out.i32(static_cast<int32_t>(v.normals.size()));
            for (const std::array<float, 3>& n : v.normals)
                for (float c : n)
                    compact ? out.u8(static_cast<uint32_t>(static_cast<int8_t>(std::lround(c * 127.0f)))) : out.f32(c);
            if (mesh.bones.empty())
                continue;
            compact ? out.u8(static_cast<uint32_t>(v.weights.size())) : out.i32(static_cast<int32_t>(v.weights.size()));
            for (float w : v.weights)
                compact ? out.u8(static_cast<uint32_t>(std::lround(w * 255.0f))) : out.f32(w);
            for (int b : v.bones)
                compact ? out.u8(static_cast<uint32_t>(b)) : out.i32(b);
        }
    }
    out.i32(static_cast<int32_t>(mesh.faces.size()));
    for (const Face& f : mesh.faces) {
        if (compact) {
            for (int i : f.v)
                out.u16(static_cast<uint32_t>(i));
            for (int n : f.n)
                out.u8(static_cast<uint32_t>(n));
            out.u16(static_cast<uint32_t>(f.material));
        } else {
            for (int i : f.v)
                out.i32(i);
            for (int n : f.n)
                out.i32(n);
            out.i32(f.material);
            out.i32(f.group);
        }
    }
    for (int channel = 0; channel < 3; ++channel) {
        const size_t count = channel == 0 ? mesh.uv.size() : 0;
        out.i32(static_cast<int32_t>(count));
        if (!count)
            continue;
        for (const std::array<float, 2>& pair : mesh.uv)
            for (float c : pair)
                compact ? out.u16(PackTexCoord(c)) : out.f32(c);
        for (const Face& f : mesh.faces)
            for (int i : f.uv)
                compact ? out.u16(static_cast<uint32_t>(i)) : out.i32(i);
    }
    out.i32(static_cast<int32_t>(mesh.colors.size()));
    for (const std::array<float, 3>& c : mesh.colors)
        for (float v : c)
            out.f32(v);
    if (!mesh.colors.empty())
        for (const Face& f : mesh.faces)
            for (int i : f.color)
                compact ? out.u16(static_cast<uint32_t>(i)) : out.i32(i);
}

struct Material {
    std::string name;
    std::vector<SubMaterial> subs;
};

// A container holding the meshes, then the materials, in directory order.
inline std::vector<uint8_t> WriteFile(const std::vector<Mesh>& meshes, bool compact, int version = 35,
                                      const std::vector<Material>& materials = {}) {
    Bytes out;
    out.text("P3D");
    out.u8(static_cast<uint32_t>(version));
    out.i32(compact ? static_cast<int32_t>(0x80000001u) : 0);
    out.i32(0);
    out.i32(static_cast<int32_t>(meshes.size() + materials.size()));
    out.i32(0);
    const size_t directory = out.data.size();
    out.data.resize(directory + 32 * (meshes.size() + materials.size()));
    size_t slot = directory;
    auto entry = [&](const std::string& name, uint16_t type) {
        Bytes e;
        e.u16(static_cast<uint32_t>(name.size()));
        std::string padded = name;
        padded.resize(24, '\0');
        e.text(padded);
        e.u16(type);
        e.u32(static_cast<uint32_t>(out.data.size()));
        std::memcpy(out.data.data() + slot, e.data.data(), 32);
        slot += 32;
    };
    for (const Mesh& m : meshes) {
        entry(m.name, 0);
        WriteMeshEntry(out, m, compact, version);
    }
    for (const Material& m : materials) {
        entry(m.name, 6);
        WriteMaterial(out, m.subs, version);
    }
    return out.data;
}

// Four vertices per side, one normal each; one sub-material; colour per corner; uv 0..1 per side.
inline Mesh Cube(const std::string& name = "cube", float half = 1.0f, uint32_t rgb = 0xFFFFFF) {
    Mesh m;
    m.name = name;
    SubMaterial s;
    s.diffuse[0] = ((rgb >> 16) & 0xFF) / 255.0f;
    s.diffuse[1] = ((rgb >> 8) & 0xFF) / 255.0f;
    s.diffuse[2] = (rgb & 0xFF) / 255.0f;
    m.material.push_back(s);
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Mid grey at every corner: drawn modulated twice, the sub-material's colour shows as it is.
    m.colors = {{0.5f, 0.5f, 0.5f}};
    // Each side: normal axis, sign; corners built from the two other axes.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            const int base = static_cast<int>(m.vertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                Vertex vx;
                vx.pos[axis] = sign * half;
                vx.pos[u] = c[0] * half;
                vx.pos[v] = c[1] * half * static_cast<float>(sign);
                std::array<float, 3> n = {0, 0, 0};
                n[axis] = static_cast<float>(sign);
                vx.normals.push_back(n);
                m.vertices.push_back(vx);
            }
            // Clockwise seen from outside for both signs (v is mirrored with the sign), as the
            // engine's meshes are wound: D3DCULL_CCW keeps the outside.
            Face a, b;
            a.v[0] = base, a.v[1] = base + 2, a.v[2] = base + 1;
            b.v[0] = base, b.v[1] = base + 3, b.v[2] = base + 2;
            a.uv[0] = 0, a.uv[1] = 2, a.uv[2] = 1;
            b.uv[0] = 0, b.uv[1] = 3, b.uv[2] = 2;
            m.faces.push_back(a);
            m.faces.push_back(b);
        }
    return m;
}

// Two unit quads side by side in the plane z = 0 facing +z: x in [-1, 0] uses material id 0,
// x in [0, 1] material id 1, sharing the vertices of the middle edge.
inline Mesh TwoMaterialQuad(const std::string& name = "twomat") {
    Mesh m;
    m.name = name;
    SubMaterial red, blue;
    red.diffuse[1] = red.diffuse[2] = 0.0f;
    blue.diffuse[0] = blue.diffuse[1] = 0.0f;
    m.material = {red, blue};
    m.colors = {{0.5f, 0.5f, 0.5f}};
    const float xs[3] = {-1, 0, 1};
    for (float x : xs)
        for (float y : {-1.0f, 1.0f}) {
            Vertex v;
            v.pos[0] = x, v.pos[1] = y;
            v.normals.push_back({0, 0, 1});
            m.vertices.push_back(v);
        }
    // Vertices: 0 (-1,-1) 1 (-1,1) 2 (0,-1) 3 (0,1) 4 (1,-1) 5 (1,1).
    for (int q = 0; q < 2; ++q) {
        const int b = q * 2;
        Face f1, f2;
        // Clockwise seen from +z, the side the quad faces.
        f1.v[0] = b, f1.v[1] = b + 3, f1.v[2] = b + 2;
        f2.v[0] = b, f2.v[1] = b + 1, f2.v[2] = b + 3;
        f1.material = f2.material = q;
        f1.group = f2.group = q;
        m.faces.push_back(f1);
        m.faces.push_back(f2);
    }
    return m;
}

// A square tube along +y from y = 0 to y = length in `rings` rings of four vertices, skinned to
// two bones ("root" at the origin, "tip" at the middle of the tube): weights blend linearly along y.
inline Mesh SkinnedTube(const std::string& name = "tube", int rings = 5, float length = 2.0f, float radius = 0.5f) {
    Mesh m;
    m.name = name;
    m.material.push_back(SubMaterial{});
    Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.matrix[10] = length / 2;  // translation row: (0, length / 2, 0)
    m.bones = {root, tip};
    const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int r = 0; r < rings; ++r) {
        const float t = rings > 1 ? static_cast<float>(r) / static_cast<float>(rings - 1) : 0.0f;
        for (const auto& c : square) {
            Vertex v;
            v.pos[0] = c[0] * radius;
            v.pos[1] = t * length;
            v.pos[2] = c[1] * radius;
            v.normals.push_back({c[0] * 0.7071f, 0, c[1] * 0.7071f});
            v.weights = {1.0f - t, t};
            v.bones = {0, 1};
            m.vertices.push_back(v);
        }
    }
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < 4; ++s) {
            const int a = r * 4 + s, b = r * 4 + (s + 1) % 4;
            const int c = a + 4, d = b + 4;
            Face f1, f2;
            // Clockwise seen from outside.
            f1.v[0] = a, f1.v[1] = b, f1.v[2] = c;
            f2.v[0] = b, f2.v[1] = d, f2.v[2] = c;
            m.faces.push_back(f1);
            m.faces.push_back(f2);
        }
    return m;
}

}  // namespace p3dwriter

namespace p3dwriter {

// A flat grid in the plane z = 0 with about `vertexTarget` vertices (a square side, at most 65536
// vertices so that faces can address them), in sub-meshes
// of at most 16384 faces' worth of rows so that each stays within 16-bit indices after corner
// expansion; one texture coordinate per vertex.
inline Mesh Grid(const std::string& name, int vertexTarget) {
    Mesh m;
    m.name = name;
    int side = static_cast<int>(std::sqrt(static_cast<double>(vertexTarget)));
    side = side < 2 ? 2 : (side > 256 ? 256 : side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Vertex v;
            v.pos[0] = static_cast<float>(x);
            v.pos[1] = static_cast<float>(y);
            v.normals.push_back({0, 0, 1});
            m.vertices.push_back(v);
            m.uv.push_back({static_cast<float>(x) / static_cast<float>(side - 1),
                            static_cast<float>(y) / static_cast<float>(side - 1)});
        }
    const int rowsPerMaterial = 16384 / (side * 2) > 0 ? 16384 / (side * 2) : 1;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            Face f1, f2;
            f1.v[0] = a, f1.v[1] = b, f1.v[2] = d;
            f2.v[0] = a, f2.v[1] = d, f2.v[2] = c;
            for (int j = 0; j < 3; ++j)
                f1.uv[j] = f1.v[j], f2.uv[j] = f2.v[j];
            f1.material = f2.material = f1.group = f2.group = y / rowsPerMaterial;
            m.faces.push_back(f1);
            m.faces.push_back(f2);
        }
    const int materialNum = (side - 2) / rowsPerMaterial + 1;
    m.material.resize(static_cast<size_t>(materialNum));
    return m;
}

}  // namespace p3dwriter

namespace p3dwriter {

// Grids "grid0", "grid1", ... of 50176 vertices each (the last one smaller) adding up to about
// `vertexTotal` vertices.
inline std::vector<Mesh> Grids(int vertexTotal) {
    std::vector<Mesh> meshes;
    for (int left = vertexTotal, i = 0; left >= 4; left -= 50176, ++i)
        meshes.push_back(Grid("grid" + std::to_string(i), left < 50176 ? left : 50176));
    return meshes;
}

}  // namespace p3dwriter
