#pragma once
// Helpers of the shader, fixed-function and program tests: a builder of the stored shader form,
// access to the device's program selection, and a plain-GL quad drawn with the current program.
#include "D3D9TestSupport.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Program.h"
#include "d3d9/D3D9VertexShader.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <vector>

struct D3D9ProgramTestPeer {
    static bool Select(IDirect3DDevice9* device) { return D3D9Internal(device)->SelectProgram(); }
    static void Upload(IDirect3DDevice9* device) { D3D9Internal(device)->UploadUniforms(); }
    static const _ShaderProgram& Program(IDirect3DDevice9* device) { return D3D9Internal(device)->m_program; }
};

namespace d3d9test {

struct StoredEntry {
    int32_t first;   // usage (vertex) or sampler type (pixel)
    int32_t second;  // usage index (vertex) or sampler register (pixel)
    std::string name;
    int32_t length = -1;  // name length written; -1: the name and its zero
};

inline void PutInt(std::vector<uint8_t>* out, int32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// The stored form: 0, uniform records (type, register, array count, precision), list records,
// then the text (and its zero unless `terminate` is false).
inline std::vector<uint8_t> StoredShader(const std::vector<std::vector<int32_t>>& uniforms,
                                         const std::vector<StoredEntry>& list, const std::string& text,
                                         bool terminate = true) {
    std::vector<uint8_t> out;
    PutInt(&out, 0);
    PutInt(&out, static_cast<int32_t>(uniforms.size()));
    for (const auto& record : uniforms)
        for (int32_t value : record)
            PutInt(&out, value);
    PutInt(&out, static_cast<int32_t>(list.size()));
    for (const StoredEntry& entry : list) {
        PutInt(&out, entry.first);
        PutInt(&out, entry.second);
        const int32_t length = entry.length >= 0 ? entry.length : static_cast<int32_t>(entry.name.size() + 1);
        PutInt(&out, length);
        std::string bytes = entry.name;
        bytes.resize(static_cast<size_t>(length), '\0');
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), text.begin(), text.end());
    if (terminate)
        out.push_back(0);
    return out;
}

inline const DWORD* Words(const std::vector<uint8_t>& bytes) {
    return reinterpret_cast<const DWORD*>(bytes.data());
}

// Vertex of FVF 0x142 (position, colour bytes in red-first order, one coordinate set).
struct QuadVertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

// Four vertices covering clip space, as a triangle strip.
inline std::vector<QuadVertex> FullQuad(const uint8_t rgba[4]) {
    std::vector<QuadVertex> quad = {
        {-1, -1, 0.5f, {}, 0, 0}, {-1, 1, 0.5f, {}, 0, 1}, {1, -1, 0.5f, {}, 1, 0}, {1, 1, 0.5f, {}, 1, 1}};
    for (QuadVertex& v : quad)
        std::memcpy(v.rgba, rgba, 4);
    return quad;
}

// Draws the strip with the device's current program, its attributes fed from client memory.
// Positions are read as three components (a four-component input gets w = 1).
inline void DrawWithCurrentProgram(IDirect3DDevice9* device, const std::vector<QuadVertex>& quad) {
    const _ShaderProgram& program = D3D9ProgramTestPeer::Program(device);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLsizei stride = sizeof(QuadVertex);
    const int position = program.attributeLocations[D3DDECLUSAGE_POSITION * 8];
    const int colour = program.attributeLocations[D3DDECLUSAGE_COLOR * 8];
    const int texcoord = program.attributeLocations[D3DDECLUSAGE_TEXCOORD * 8];
    if (position >= 0) {
        glEnableVertexAttribArray(position);
        glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, stride, &quad[0].x);
    }
    if (colour >= 0) {
        glEnableVertexAttribArray(colour);
        glVertexAttribPointer(colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, quad[0].rgba);
    }
    if (texcoord >= 0) {
        glEnableVertexAttribArray(texcoord);
        glVertexAttribPointer(texcoord, 2, GL_FLOAT, GL_FALSE, stride, &quad[0].u);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (int location : {position, colour, texcoord})
        if (location >= 0)
            glDisableVertexAttribArray(location);
}

}  // namespace d3d9test
