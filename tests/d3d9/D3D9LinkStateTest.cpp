// Program pairs and the states applied around the pixel colour: the alpha test in generated and
// translated pixel shaders, pairs that do not link, and the outputs a generated vertex shader
// gives a translated pixel shader.
#include "D3D9ByteCodeTestSupport.h"
#include "D3D9ShaderTestSupport.h"

#include <string>

using namespace d3d9test;
using namespace shxtest;

namespace {

class LinkStateTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        SetPixelTransforms(device, kWidth, kHeight);
        device->SetFVF(kColourFVF);
    }

    // A full-view quad of one colour; the draw's result.
    HRESULT DrawQuad(DWORD colour) {
        ColourVertex quad[4];
        StripQuad(quad, 0, 0, kWidth, kHeight, colour);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex));
    }

    Pixel Centre() { return ViewPixel(kWidth / 2, kHeight / 2); }
};

// The alpha test runs after the pixel colour, with the generated pixel shader and with a
// translated one alike; ALPHAREF changes take effect without a new program.
TEST_F(LinkStateTest, AlphaTestCutsOutPixelsOfGeneratedAndTranslatedShaders) {
    struct Case {
        DWORD func, reference;
        uint8_t alpha;
        bool drawn;
    };
    const Case cases[] = {
        {D3DCMP_GREATEREQUAL, 128, 128, true}, {D3DCMP_GREATEREQUAL, 128, 127, false}, {D3DCMP_LESS, 100, 50, true},
        {D3DCMP_LESS, 100, 150, false},        {D3DCMP_EQUAL, 77, 77, true},           {D3DCMP_NOTEQUAL, 77, 77, false},
        {D3DCMP_NEVER, 0, 255, false},         {D3DCMP_ALWAYS, 255, 0, true},
    };
    IDirect3DPixelShader9* translated = DiffusePixelShader(device);
    ASSERT_NE(translated, nullptr);
    for (IDirect3DPixelShader9* pixel : {static_cast<IDirect3DPixelShader9*>(nullptr), translated}) {
        const std::string kind = pixel ? "translated" : "generated";
        device->SetPixelShader(pixel);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        for (const Case& c : cases) {
            device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
            device->SetRenderState(D3DRS_ALPHAREF, c.reference);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            EXPECT_EQ(DrawQuad(Rgba(0, 255, 0, c.alpha)), D3D_OK);
            const Pixel expected = c.drawn ? Pixel{0, 255, 0, c.alpha} : Pixel{0, 0, 0, 0};
            EXPECT_TRUE(Near(Centre(), expected, 1)) << kind << " func " << c.func << " ref " << c.reference
                                                     << " alpha " << int(c.alpha) << ": " << Describe(Centre());
        }
        // Off again: every pixel drawn whatever the comparison.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(DrawQuad(Rgba(0, 0, 255, 10)), D3D_OK);
        EXPECT_TRUE(Near(Centre(), Pixel{0, 0, 255, 10}, 1)) << kind << ": " << Describe(Centre());
    }
    device->SetPixelShader(nullptr);
    translated->Release();
}

// A pair GL will not link is a failed draw: nothing is drawn with the program used before.
TEST_F(LinkStateTest, PairThatDoesNotLinkIsRefusedNotDrawnWithTheLastProgram) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(DrawQuad(Rgba(255, 0, 0)), D3D_OK);
    ASSERT_TRUE(Near(Centre(), kRed)) << Describe(Centre());

    // The vertex side's Color0 is a vec4, the pixel side's a vec3: GL refuses the pair.
    const std::vector<uint8_t> vertexData =
        StoredShader({}, {{D3DDECLUSAGE_POSITION, 0, "vs_v0"}, {D3DDECLUSAGE_COLOR, 0, "vs_v1"}},
                     "#version 100\nattribute vec4 vs_v0;\nattribute vec4 vs_v1;\nvarying lowp vec4 Color0;\n"
                     "void main() { gl_Position = vs_v0; Color0 = vs_v1; }\n");
    const std::vector<uint8_t> pixelData = StoredShader(
        {}, {}, "#version 100\nvarying lowp vec3 Color0;\nvoid main() { gl_FragColor = vec4(Color0, 1.0); }\n");
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(Words(vertexData), &vertex, static_cast<UINT>(vertexData.size())), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(Words(pixelData), &pixel, static_cast<UINT>(pixelData.size())), D3D_OK);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    EXPECT_NE(DrawQuad(Rgba(0, 255, 0)), D3D_OK);
    EXPECT_NE(DrawQuad(Rgba(0, 255, 0)), D3D_OK) << "the refusal is remembered, not forgotten";
    EXPECT_TRUE(Near(Centre(), kRed)) << Describe(Centre());

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(DrawQuad(Rgba(0, 0, 255)), D3D_OK);
    EXPECT_TRUE(Near(Centre(), kBlue)) << Describe(Centre());
    pixel->Release();
    vertex->Release();
}

// Every valid pair links: inputs the vertex side does not write read Direct3D's defaults
// (colours 1, coordinates 0, no fog), and the generated vertex shader gives a translated pixel
// shader the specular colour.
TEST_F(LinkStateTest, PairsLinkWithDefaultsForInputsTheVertexSideDoesNotWrite) {
    // Translated pair: the vertex shader writes the position only; r0 = v0 - t1 + v1.
    TokenStream vs = TokenStream::VS(2, 0);
    vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    IDirect3DVertexShader9* positionOnly = VertexShaderFrom(device, vs);
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(0x80000000u, Dst(R_INPUT, 0));
    ps.Dcl(0x80000000u, Dst(R_INPUT, 1));
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 1));
    ps.Inst(SUB, {Dst(R_TEMP, 0), Src(R_INPUT, 0), Src(R_TEXTURE, 1)});
    ps.Inst(MUL, {Dst(R_TEMP, 0), Src(R_TEMP, 0), Src(R_INPUT, 1)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    IDirect3DPixelShader9* reader = PixelShaderFrom(device, ps);
    ASSERT_NE(positionOnly, nullptr);
    ASSERT_NE(reader, nullptr);
    D3DXMATRIX projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixTranspose(&projection, &projection);
    device->SetVertexShaderConstantF(0, &projection._11, 4);
    device->SetVertexShader(positionOnly);
    device->SetPixelShader(reader);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(DrawQuad(Rgba(0, 0, 255)), D3D_OK);
    EXPECT_TRUE(Near(Centre(), kWhite)) << Describe(Centre());

    // Generated vertex shader (its FVF has a specular colour) with the same pixel shader:
    // r0 = (diffuse - 0) * specular.
    struct SpecularVertex {
        float x, y, z;
        DWORD diffuse, specular;
    };
    SpecularVertex quad[4];
    const float corners[4][2] = {{0, 0}, {0, kHeight}, {kWidth, 0}, {kWidth, kHeight}};
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i][0], corners[i][1], 0, Rgba(255, 255, 0), Rgba(0, 255, 255)};
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpecularVertex)), D3D_OK);
    EXPECT_TRUE(Near(Centre(), kGreen)) << Describe(Centre());

    // Translated vertex shader writing its colour, generated pixel shader with fog on: the
    // vertex side writes no fog, so none is applied.
    TokenStream coloured = TokenStream::VS(2, 0);
    coloured.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    coloured.Dcl(DclUsage(D3DDECLUSAGE_COLOR), Dst(R_INPUT, 1));
    coloured.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    coloured.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_INPUT, 1)});
    IDirect3DVertexShader9* colourVertex = VertexShaderFrom(device, coloured);
    ASSERT_NE(colourVertex, nullptr);
    device->SetFVF(kColourFVF);
    device->SetVertexShader(colourVertex);
    device->SetPixelShader(nullptr);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 255));
    device->SetRenderState(D3DRS_FOGSTART, 0);
    device->SetRenderState(D3DRS_FOGEND, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    EXPECT_EQ(DrawQuad(Rgba(255, 0, 0)), D3D_OK);
    EXPECT_TRUE(Near(Centre(), kRed)) << Describe(Centre());
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    colourVertex->Release();
    reader->Release();
    positionOnly->Release();
}

}  // namespace
