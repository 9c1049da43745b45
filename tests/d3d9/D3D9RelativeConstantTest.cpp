// Relative reads of the float constant file without a constant table: shaders assembled from
// text with "c[a0.x + n]", translated, compiled and drawn with constants set per register, the
// pixels read back. The index picks both the matrix that places the quad and its colour.
#include "D3D9ByteCodeTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/shader/ShaderAssemble.h"

#include <string>
#include <vector>

using namespace d3d9test;

namespace {

class RelativeConstantTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        diffuse = DiffusePixelShader(device);
        ASSERT_NE(diffuse, nullptr);
    }

    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        if (diffuse)
            diffuse->Release();
        if (declaration)
            declaration->Release();
        DeviceTest::TearDown();
    }

    IDirect3DVertexShader9* Assemble(const std::string& text) {
        LPD3DXBUFFER buffer = nullptr;
        if (D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &buffer, nullptr) !=
                1 ||
            !buffer)
            return nullptr;
        IDirect3DVertexShader9* shader = nullptr;
        const HRESULT hr = device->CreateVertexShader(static_cast<const DWORD*>(buffer->GetBufferPointer()), &shader,
                                                      buffer->GetBufferSize());
        buffer->Release();
        if (hr != D3D_OK && shader) {
            shader->Release();
            shader = nullptr;
        }
        return shader;
    }

    void SetRegister(UINT reg, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        ASSERT_EQ(device->SetVertexShaderConstantF(reg, v, 1), D3D_OK);
    }

    // Four registers from `reg` on: the identity (rows as registers), or all zero, which
    // collapses the quad to a point so that nothing is drawn.
    void SetMatrix(UINT reg, bool identity) {
        for (UINT r = 0; r < 4; ++r)
            SetRegister(reg + r, identity && r == 0, identity && r == 1, identity && r == 2, identity && r == 3);
    }

    // The clip-space quad over the whole view drawn with `vertex`; the middle pixel.
    Pixel Draw(IDirect3DVertexShader9* vertex) {
        float quad[4][3];
        for (int i = 0; i < 4; ++i) {
            quad[i][0] = kClipQuad[i][0];
            quad[i][1] = kClipQuad[i][1];
            quad[i][2] = 0.5f;
        }
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vertex);
        device->SetPixelShader(diffuse);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        return ViewPixel(kWidth / 2, kHeight / 2);
    }

    // Skin-like layout: c0.x the index; matrices at c14 + index, colours at c40 + index. Index 0
    // has the collapsing matrix; 4, 8 and 200 (near the end of the file) the identity.
    void CheckIndices(IDirect3DVertexShader9* vertex) {
        SetMatrix(14, false);
        SetMatrix(18, true);
        SetMatrix(22, true);
        SetMatrix(214, true);
        SetRegister(40, 1, 1, 1, 1);
        SetRegister(44, 1, 0, 0, 1);
        SetRegister(48, 0, 1, 0, 1);
        SetRegister(240, 0, 0, 1, 1);
        const struct {
            float index;
            Pixel colour;
        } cases[] = {{0, Pixel{0, 0, 0, 0}}, {4, kRed}, {8, kGreen}, {200, kBlue}};
        for (const auto& c : cases) {
            SetRegister(0, c.index, 0, 0, 0);
            const Pixel actual = Draw(vertex);
            EXPECT_TRUE(Near(actual, c.colour)) << "index " << c.index << ": " << Describe(actual);
        }
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DPixelShader9* diffuse = nullptr;
};

// Why the whole file is taken: the assembler, like D3DX's, writes no constant table (no comment
// token at all), and the shader pack's skinned vertex shaders read their bone matrices this way.
TEST_F(RelativeConstantTest, TheAssemblerWritesNoConstantTable) {
    const std::string text = "vs_2_0\n"
                             "dcl_position v0\n"
                             "mova a0.x, c0.x\n"
                             "m4x4 oPos, v0, c[a0.x + 14]\n";
    LPD3DXBUFFER buffer = nullptr;
    ASSERT_EQ(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &buffer, nullptr),
              1);
    ASSERT_NE(buffer, nullptr);
    const DWORD* tokens = static_cast<const DWORD*>(buffer->GetBufferPointer());
    const size_t count = buffer->GetBufferSize() / sizeof(DWORD);
    size_t comments = 0, at = 1;
    while (at < count && tokens[at] != 0xFFFFu) {
        if ((tokens[at] & 0xFFFFu) == 0xFFFEu) {
            ++comments;
            at += 1 + (tokens[at] >> 16);
        } else {
            at += 1 + ((tokens[at] >> 24) & 0xFu);
        }
    }
    EXPECT_EQ(at, count - 1) << "the walk ends on the end token";
    EXPECT_EQ(comments, 0u);
    buffer->Release();
}

TEST_F(RelativeConstantTest, Vs20ReadsTheConstantFileThroughA0) {
    IDirect3DVertexShader9* vertex = Assemble("vs_2_0\n"
                                              "dcl_position v0\n"
                                              "mova a0.x, c0.x\n"
                                              "m4x4 oPos, v0, c[a0.x + 14]\n"
                                              "mov oD0, c40[a0.x]\n");
    ASSERT_NE(vertex, nullptr);
    CheckIndices(vertex);
    vertex->Release();
}

TEST_F(RelativeConstantTest, Vs11ReadsTheConstantFileThroughA0) {
    // Below 2.0 the address register is written with mov and the index has no token of its own.
    IDirect3DVertexShader9* vertex = Assemble("vs_1_1\n"
                                              "dcl_position v0\n"
                                              "mov a0.x, c0.x\n"
                                              "dp4 oPos.x, v0, c[a0.x + 14]\n"
                                              "dp4 oPos.y, v0, c[a0.x + 15]\n"
                                              "dp4 oPos.z, v0, c[a0.x + 16]\n"
                                              "dp4 oPos.w, v0, c[a0.x + 17]\n"
                                              "mov oD0, c[a0.x + 40]\n");
    ASSERT_NE(vertex, nullptr);
    CheckIndices(vertex);
    vertex->Release();
}

// As skinning reads it: each vertex carries its own index, so one draw reads different
// registers per vertex. The left quad's vertices pick the matrix and colour at index 4, the
// right quad's those at index 8, which moves its quad from the left half to the right half.
TEST_F(RelativeConstantTest, EachVertexReadsTheRegistersOfItsOwnIndex) {
    IDirect3DVertexShader9* vertex = Assemble("vs_2_0\n"
                                              "dcl_position v0\n"
                                              "dcl_texcoord v1\n"
                                              "mova a0.x, v1.x\n"
                                              "m4x4 oPos, v0, c[a0.x + 14]\n"
                                              "mov oD0, c[a0.x + 40]\n");
    ASSERT_NE(vertex, nullptr);
    IDirect3DVertexDeclaration9* indexed = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &indexed), D3D_OK);
    SetMatrix(18, true);
    // Index 8: moved right by one clip unit (x + w, the first row's w).
    SetMatrix(22, true);
    SetRegister(22, 1, 0, 0, 1);
    SetRegister(44, 1, 0, 0, 1);
    SetRegister(48, 0, 1, 0, 1);
    struct Vertex {
        float x, y, z, index;
    };
    // Both quads start over the left half; two triangles each.
    std::vector<Vertex> vertices;
    for (float index : {4.0f, 8.0f})
        for (int corner : {0, 1, 2, 2, 1, 3}) {
            const float x = corner >= 2 ? 0.0f : -1.0f;
            const float y = (corner & 1) ? 1.0f : -1.0f;
            vertices.push_back({x, y, 0.5f, index});
        }
    device->SetVertexDeclaration(indexed);
    device->SetVertexShader(vertex);
    device->SetPixelShader(diffuse);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, vertices.data(), sizeof(Vertex)), D3D_OK);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    const Pixel left = PixelAt(pixels, kWidth, kWidth / 4, kHeight / 2);
    const Pixel right = PixelAt(pixels, kWidth, 3 * kWidth / 4, kHeight / 2);
    EXPECT_TRUE(Near(left, kRed)) << Describe(left);
    EXPECT_TRUE(Near(right, kGreen)) << Describe(right);
    device->SetVertexDeclaration(nullptr);
    indexed->Release();
    vertex->Release();
}

}  // namespace
