// Shader byte code read as Direct3D 9 reads it, each group translated, compiled, drawn and read
// back: relative addressing below 2.0 and through the loop counter, the address register's
// rounding, output defaults and saturation, the clip depth range, TEXKILL, and the screen axes
// of vPos and dsy.
#include "D3D9ByteCodeTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"

#include <string>

using namespace d3d9test;
using namespace shxtest;

namespace {

class ShaderModelTest : public DeviceTest {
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

    // Draws the clip-space quad at depth z with the pair and returns the pixel at (x, y), counted
    // from the top left as Direct3D counts; the view is cleared to black first.
    Pixel Draw(IDirect3DVertexShader9* vertex, IDirect3DPixelShader9* pixel, int x = kWidth / 2, int y = kHeight / 2,
               float z = 0.5f) {
        float quad[4][3];
        for (int i = 0; i < 4; ++i) {
            quad[i][0] = kClipQuad[i][0];
            quad[i][1] = kClipQuad[i][1];
            quad[i][2] = z;
        }
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(vertex);
        device->SetPixelShader(pixel);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
        return ViewPixel(x, y);
    }

    // vs_M_m with the position input declared and passed on, then `body`.
    template <typename Body>
    IDirect3DVertexShader9* Vertex(int major, int minor, Body body) {
        TokenStream vs = TokenStream::VS(major, minor);
        vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
        body(vs);
        vs.Inst(MOV, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0)});
        return VertexShaderFrom(device, vs);
    }

    static void DefineColours(TokenStream& s) {
        // c10..c13: red, green, blue, white: a run of defined constants, so an array.
        s.Def(10, 1, 0, 0, 1).Def(11, 0, 1, 0, 1).Def(12, 0, 0, 1, 1).Def(13, 1, 1, 1, 1);
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DPixelShader9* diffuse = nullptr;
};

const Pixel kRedPixel = {255, 0, 0, 255};
const Pixel kGreenPixel = {0, 255, 0, 255};
const Pixel kBluePixel = {0, 0, 255, 255};

// vs_1_1: a relative source has no address token (c[a0.x + n]); MOV a0 rounds towards negative
// infinity; the defined constants are read as an array without a constant table.
TEST_F(ShaderModelTest, Below20RelativeSourcesReadA0AndMovRoundsDown) {
    struct Case {
        float address;
        int base;
        Pixel expected;  // the floor's colour; rounding to nearest would give the next one
    };
    for (const Case& c : {Case{1.7f, 10, kGreenPixel}, Case{-0.3f, 11, kRedPixel}, Case{2.0f, 10, kBluePixel}}) {
        IDirect3DVertexShader9* vertex = Vertex(1, 1, [&](TokenStream& vs) {
            DefineColours(vs);
            vs.Def(0, c.address, 0, 0, 0);
            vs.Inst(MOV, {Dst(R_ADDR, 0, 0x1), Src(R_CONST, 0, SWZ_XXXX)});
            vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, c.base, SWZ_XYZW, 0, true)});
        });
        ASSERT_NE(vertex, nullptr) << c.address;
        EXPECT_TRUE(Near(Draw(vertex, diffuse), c.expected)) << c.address << ": " << Describe(ViewPixel(32, 16));
        vertex->Release();
    }
}

// The loop counter is one value: a relative address through it may carry any swizzle.
TEST_F(ShaderModelTest, LoopCounterAddressesWithAnySwizzle) {
    IDirect3DVertexShader9* vertex = Vertex(2, 0, [](TokenStream& vs) {
        DefineColours(vs);
        vs.DefI(0, 1, 2, 1, 0);  // one pass, aL = 2
        vs.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 0)});
        vs.Inst(MOV, {Dst(R_TEMP, 0), Src(R_CONST, 10, SWZ_XYZW, 0, true),
                      0x80000000u | RegBits(R_LOOP, 0) | (uint32_t(SWZ_XYZW) << 16)});
        vs.Inst(ENDLOOP, {});
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_TEMP, 0)});
    });
    ASSERT_NE(vertex, nullptr);
    EXPECT_TRUE(Near(Draw(vertex, diffuse), kBluePixel)) << Describe(ViewPixel(32, 16));
    vertex->Release();
}

// Colour outputs start at 1 and texture coordinates at 0; below 3.0 colours are saturated.
TEST_F(ShaderModelTest, OutputsStartAtDirect3DDefaultsAndColoursSaturateBelow30) {
    IDirect3DVertexShader9* saturated = Vertex(2, 0, [](TokenStream& vs) {
        vs.Def(0, 2, -1, 0.5f, 3);
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, 0)});
    });
    IDirect3DVertexShader9* partial = Vertex(2, 0, [](TokenStream& vs) {
        vs.Def(0, 0, 0.5f, 0, 0);
        vs.Inst(MOV, {Dst(R_ATTROUT, 0, 0x1), Src(R_CONST, 0)});
        vs.Inst(MOV, {Dst(R_TEXCRDOUT, 0, 0x2), Src(R_CONST, 0)});
    });
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEXTURE, 0)});
    IDirect3DPixelShader9* coordinates = PixelShaderFrom(device, ps);
    ASSERT_NE(saturated, nullptr);
    ASSERT_NE(partial, nullptr);
    ASSERT_NE(coordinates, nullptr);
    EXPECT_TRUE(Near(Draw(saturated, diffuse), Pixel{255, 0, 128, 255})) << Describe(ViewPixel(32, 16));
    EXPECT_TRUE(Near(Draw(partial, diffuse), Pixel{0, 255, 255, 255})) << Describe(ViewPixel(32, 16));
    EXPECT_TRUE(Near(Draw(partial, coordinates), Pixel{0, 128, 0, 0})) << Describe(ViewPixel(32, 16));
    coordinates->Release();
    partial->Release();
    saturated->Release();
}

// Direct3D clips depth to 0..w: a quad at -0.25 is not drawn, one at 0.9 is, through translated
// and generated vertex shaders alike.
TEST_F(ShaderModelTest, ClipDepthIsDirect3DsZeroToW) {
    IDirect3DVertexShader9* vertex = Vertex(2, 0, [](TokenStream& vs) {
        vs.Def(0, 0, 1, 0, 1);
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, 0)});
    });
    ASSERT_NE(vertex, nullptr);
    EXPECT_TRUE(Near(Draw(vertex, diffuse, 32, 16, -0.25f), Pixel{0, 0, 0, 0})) << Describe(ViewPixel(32, 16));
    EXPECT_TRUE(Near(Draw(vertex, diffuse, 32, 16, 0.9f), kGreenPixel)) << Describe(ViewPixel(32, 16));
    vertex->Release();

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (D3DTRANSFORMSTATETYPE state : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        device->SetTransform(state, &identity);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kColourFVF);
    for (float z : {-0.25f, 0.9f}) {
        ColourVertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = {kClipQuad[i][0], kClipQuad[i][1], z, Rgba(0, 0, 255)};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
        EXPECT_TRUE(Near(ViewPixel(32, 16), z < 0 ? Pixel{0, 0, 0, 0} : kBluePixel)) << z;
    }
}

// From 2.0 on TEXKILL tests all four components.
TEST_F(ShaderModelTest, TexkillTestsTheFourthComponentFrom20) {
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Def(0, 0, 1, 0, 1);
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    ps.Inst(TEXKILL, {Dst(R_TEXTURE, 0)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_CONST, 0)});
    IDirect3DPixelShader9* pixel = PixelShaderFrom(device, ps);
    ASSERT_NE(pixel, nullptr);
    for (float w : {1.0f, -1.0f}) {
        IDirect3DVertexShader9* vertex = Vertex(2, 0, [w](TokenStream& vs) {
            vs.Def(0, 1, 1, 1, w);
            vs.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_CONST, 0)});
        });
        ASSERT_NE(vertex, nullptr);
        EXPECT_TRUE(Near(Draw(vertex, pixel), w < 0 ? Pixel{0, 0, 0, 0} : kGreenPixel)) << w;
        vertex->Release();
    }
    pixel->Release();
}

// Pixel shaders below 2.0 declare nothing: v0 and v1 are the two colours, r0 at the end is the
// pixel colour, and constants read as clamped to [-1, 1]. One that never writes r0 is refused,
// as are the texture instructions below 2.0.
TEST_F(ShaderModelTest, PixelShaders1xReadColoursAndEndInR0) {
    IDirect3DVertexShader9* vertex = Vertex(2, 0, [](TokenStream& vs) {
        vs.Def(0, 0.25f, 0.5f, 0.5f, 1).Def(1, 0, 0.75f, 0, 0);
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, 0)});
        vs.Inst(MOV, {Dst(R_ATTROUT, 1), Src(R_CONST, 1)});
    });
    ASSERT_NE(vertex, nullptr);
    // r0 = v0 * c0 + v1 with c0 = (2, -3, 0.5, 1) read as (1, -1, 0.5, 1).
    TokenStream ps = TokenStream::PS(1, 1);
    ps.Def(0, 2, -3, 0.5f, 1);
    ps.Inst(MAD, {Dst(R_TEMP, 0), Src(R_INPUT, 0), Src(R_CONST, 0), Src(R_INPUT, 1)});
    IDirect3DPixelShader9* pixel = PixelShaderFrom(device, ps);
    ASSERT_NE(pixel, nullptr);
    EXPECT_TRUE(Near(Draw(vertex, pixel), Pixel{64, 64, 64, 255})) << Describe(ViewPixel(32, 16));

    TokenStream noColour = TokenStream::PS(1, 4);
    noColour.Inst(MOV, {Dst(R_TEMP, 1), Src(R_INPUT, 0)});
    EXPECT_EQ(PixelShaderFrom(device, noColour), nullptr);
    TokenStream texture = TokenStream::PS(1, 1);
    texture.Inst(TEXLD, {Dst(R_TEXTURE, 0)});
    texture.Inst(MOV, {Dst(R_TEMP, 0), Src(R_TEXTURE, 0)});
    EXPECT_EQ(PixelShaderFrom(device, texture), nullptr);
    pixel->Release();
    vertex->Release();
}

// vPos counts pixels from the top left with integer centres; dsy grows downwards.
TEST_F(ShaderModelTest, VPosAndDsyFollowDirect3DsScreenAxes) {
    IDirect3DVertexShader9* vertex = Vertex(2, 0, [](TokenStream&) {});
    TokenStream ps = TokenStream::PS(3, 0);
    ps.Def(0, 4.0f / 255, 4.0f / 255, 0, 0);
    ps.Def(1, 0, 0, 100.0f / 255, 1);
    ps.Dcl(0x80000000u, Dst(R_MISCTYPE, 0));
    // r0 = (x, y, dsy(y), 1) scaled: red 4x, green 4y, blue 100 x dsy(y).
    ps.Inst(MUL, {Dst(R_TEMP, 0, 0x3), Src(R_MISCTYPE, 0), Src(R_CONST, 0)});
    ps.Inst(DSY, {Dst(R_TEMP, 1), Src(R_MISCTYPE, 0, SWZ_YYYY)});
    ps.Inst(MUL, {Dst(R_TEMP, 0, 0xC), Src(R_TEMP, 1), Src(R_CONST, 1)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    IDirect3DPixelShader9* pixel = PixelShaderFrom(device, ps);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    Draw(vertex, pixel);
    for (const auto& at : {std::make_pair(0, 0), std::make_pair(10, 3), std::make_pair(40, 30)}) {
        const Pixel expected = {static_cast<uint8_t>(4 * at.first), static_cast<uint8_t>(4 * at.second), 100, 255};
        EXPECT_TRUE(Near(ViewPixel(at.first, at.second), expected, 1))
            << at.first << "," << at.second << ": " << Describe(ViewPixel(at.first, at.second));
    }
    pixel->Release();
    vertex->Release();
}

}  // namespace
