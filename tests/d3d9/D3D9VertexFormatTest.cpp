// Vertex data as Direct3D 9 lays it out: each declaration type with its own size, GL type and
// normalisation, and FVF coordinate sets of one to four floats.
#include "D3D9ByteCodeTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"

#include <cstring>
#include <string>

using namespace d3d9test;
using namespace shxtest;

namespace {

using VertexFormatTest = DeviceTest;

bool HasExtension(const char* name) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && std::strstr(extensions, name) != nullptr;
}

struct TypeCase {
    const char* name;
    BYTE type;
    std::vector<uint8_t> element;  // the element's bytes in every vertex
    Pixel expected;                // the element's components as a colour
};

template <typename T>
std::vector<uint8_t> Values(std::initializer_list<T> values) {
    std::vector<uint8_t> bytes;
    for (T value : values)
        AppendBytes(&bytes, value);
    return bytes;
}

// Each vertex: the element under test at offset 0 (TEXCOORD0), then a FLOAT3 position after
// it. A wrong element size moves the position off the quad; a wrong GL type or normalisation
// changes the colour the vertex shader passes on.
TEST_F(VertexFormatTest, EachDeclarationTypeHasItsOwnSizeAndGLFormat) {
    TokenStream vs = TokenStream::VS(2, 0);
    vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    vs.Dcl(DclUsage(D3DDECLUSAGE_TEXCOORD), Dst(R_INPUT, 1));
    vs.Inst(MOV, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0)});
    vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_INPUT, 1)});
    IDirect3DVertexShader9* vertex = VertexShaderFrom(device, vs);
    IDirect3DPixelShader9* pixel = DiffusePixelShader(device);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);

    const bool halfFloats = HasExtension("GL_OES_vertex_half_float");
    const std::vector<TypeCase> cases = {
        {"FLOAT2", D3DDECLTYPE_FLOAT2, Values<float>({0.25f, 0.75f}), {64, 191, 0, 255}},
        {"FLOAT4", D3DDECLTYPE_FLOAT4, Values<float>({1, 0.5f, 0, 1}), {255, 128, 0, 255}},
        {"D3DCOLOR red first", D3DDECLTYPE_D3DCOLOR, {255, 0, 128, 255}, {255, 0, 128, 255}},
        {"UBYTE4N", D3DDECLTYPE_UBYTE4N, {0, 255, 64, 255}, {0, 255, 64, 255}},
        {"UBYTE4", D3DDECLTYPE_UBYTE4, {1, 0, 1, 1}, {255, 0, 255, 255}},
        {"SHORT2", D3DDECLTYPE_SHORT2, Values<int16_t>({1, 0}), {255, 0, 0, 255}},
        {"SHORT4", D3DDECLTYPE_SHORT4, Values<int16_t>({0, 1, 0, 1}), {0, 255, 0, 255}},
        {"SHORT2N", D3DDECLTYPE_SHORT2N, Values<int16_t>({16384, 32767}), {128, 255, 0, 255}},
        {"SHORT4N", D3DDECLTYPE_SHORT4N, Values<int16_t>({32767, -32768, 0, 32767}), {255, 0, 0, 255}},
        {"USHORT2N", D3DDECLTYPE_USHORT2N, Values<uint16_t>({65535, 32768}), {255, 128, 0, 255}},
        {"USHORT4N", D3DDECLTYPE_USHORT4N, Values<uint16_t>({0, 65535, 0, 65535}), {0, 255, 0, 255}},
        {"FLOAT16_2", D3DDECLTYPE_FLOAT16_2, Values<uint16_t>({0x3800, 0x3C00}), {128, 255, 0, 255}},
        {"FLOAT16_4", D3DDECLTYPE_FLOAT16_4, Values<uint16_t>({0x3C00, 0, 0x3800, 0x3C00}), {255, 0, 128, 255}},
    };
    for (const TypeCase& c : cases) {
        const WORD size = static_cast<WORD>(c.element.size());
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, c.type, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              {0, size, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        const HRESULT created = device->CreateVertexDeclaration(elements, &declaration);
        const bool half = c.type == D3DDECLTYPE_FLOAT16_2 || c.type == D3DDECLTYPE_FLOAT16_4;
        if (half && !halfFloats) {
            EXPECT_NE(created, D3D_OK) << c.name << ": no half-float vertices on this GL";
            continue;
        }
        ASSERT_EQ(created, D3D_OK) << c.name;
        ASSERT_EQ(declaration->GetStride(0), size + 12u) << c.name;
        std::vector<uint8_t> vertices;
        for (const auto& corner : kClipQuad) {
            vertices.insert(vertices.end(), c.element.begin(), c.element.end());
            for (float value : {corner[0], corner[1], 0.5f})
                AppendBytes(&vertices, value);
        }
        device->SetVertexDeclaration(declaration);

        // From client memory and from a vertex buffer.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), size + 12u), D3D_OK) << c.name;
        EXPECT_TRUE(Near(ViewPixel(kWidth / 2, kHeight / 2), c.expected))
            << c.name << " (client memory): " << Describe(ViewPixel(kWidth / 2, kHeight / 2));
        IDirect3DVertexBuffer9* buffer = VertexBufferFrom(device, vertices);
        ASSERT_NE(buffer, nullptr);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetStreamSource(0, buffer, 0, size + 12u);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << c.name;
        EXPECT_TRUE(Near(ViewPixel(1, 1), c.expected)) << c.name << " (vertex buffer): " << Describe(ViewPixel(1, 1));
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetVertexDeclaration(nullptr);
        buffer->Release();
        declaration->Release();
    }

    // The packed 10-bit types have no GLES2 form: refused rather than mis-sized.
    for (BYTE type : {static_cast<BYTE>(D3DDECLTYPE_UDEC3), static_cast<BYTE>(D3DDECLTYPE_DEC3N)}) {
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, type, 0, D3DDECLUSAGE_NORMAL, 0}, D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_NE(device->CreateVertexDeclaration(elements, &declaration), D3D_OK) << int(type);
        EXPECT_EQ(declaration, nullptr);
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertex->Release();
    pixel->Release();
}

// Coordinate set 0 with three floats, set 1 with one: the generated vertex shader reads each at
// its own offset and passes every float on to a translated pixel shader.
TEST_F(VertexFormatTest, FvfCoordinateSetsTakeTheirSizeBits) {
    struct Vertex {
        float x, y, z;
        float s0[3];
        float s1;
    };
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1);
    std::vector<Vertex> quad;
    for (const auto& corner : kClipQuad)
        quad.push_back({corner[0], corner[1], 0.5f, {0.0f, 0.0f, 1.0f}, 0.5f});
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 1));
    // oC0 = (t0.z, t1.x, t0.x, 1): the third float of set 0, the only float of set 1.
    ps.Def(0, 0, 0, 0, 1);
    ps.Inst(MOV, {Dst(R_TEMP, 0), Src(R_CONST, 0)});
    ps.Inst(MOV, {Dst(R_TEMP, 0, 0x1), Src(R_TEXTURE, 0, Swz(2, 2, 2, 2))});
    ps.Inst(MOV, {Dst(R_TEMP, 0, 0x2), Src(R_TEXTURE, 1, SWZ_XXXX)});
    ps.Inst(MOV, {Dst(R_TEMP, 0, 0x4), Src(R_TEXTURE, 0, SWZ_XXXX)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    IDirect3DPixelShader9* pixel = PixelShaderFrom(device, ps);
    ASSERT_NE(pixel, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (D3DTRANSFORMSTATETYPE state : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        device->SetTransform(state, &identity);
    device->SetFVF(fvf);
    device->SetPixelShader(pixel);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(Vertex)), D3D_OK);
    const Pixel expected = {255, 128, 0, 255};
    EXPECT_TRUE(Near(ViewPixel(kWidth / 2, kHeight / 2), expected)) << Describe(ViewPixel(kWidth / 2, kHeight / 2));
    device->SetPixelShader(nullptr);
    pixel->Release();
}

}  // namespace
