// The fixed-function path and a translated vertex shader put a cube at the same depth. The shader
// places vertices as the engine's mesh shaders do (world rows, then view x projection, through
// temporaries). Depth is compared through the depth test: the cube drawn on one path, then again
// on the other path scaled about the eye by a thousandth, which moves nothing on the screen but
// its depth. Pulled nearer by that much it must cover the first draw everywhere, pushed away it
// must stay hidden everywhere.
#include "D3D9ByteCodeTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"

#include <string>
#include <vector>

using namespace d3d9test;
using namespace shxtest;

namespace {

// The 12 triangles of the cube [-h, h]^3 in one colour (drawn without culling).
std::vector<ColourVertex> SolidCube(float h, DWORD colour) {
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<ColourVertex> out;
    for (const auto& side : sides)
        for (int i : {0, 1, 2, 0, 2, 3}) {
            const int corner = side[i];
            out.push_back({(corner & 1) ? h : -h, (corner & 2) ? h : -h, (corner & 4) ? h : -h, colour});
        }
    return out;
}

class DepthTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        diffuse = DiffusePixelShader(device);
        ASSERT_NE(diffuse, nullptr);
        // r0 = (v0.xyz, 1); r1 = (r0 . c11, r0 . c12, r0 . c13, 1); oPos = r1 x c0..c3; oD0 = v1.
        TokenStream vs = TokenStream::VS(2, 0);
        vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
        vs.Dcl(DclUsage(D3DDECLUSAGE_COLOR), Dst(R_INPUT, 1));
        vs.Inst(MOV, {Dst(R_TEMP, 0), Src(R_INPUT, 0)});
        vs.Inst(MOV, {Dst(R_TEMP, 0, 0x8), Src(R_CONST, 14, SWZ_XXXX)});
        for (int row = 0; row < 3; ++row)
            vs.Inst(DP4, {Dst(R_TEMP, 1, 1 << row), Src(R_TEMP, 0), Src(R_CONST, 11 + row)});
        vs.Inst(MOV, {Dst(R_TEMP, 1, 0x8), Src(R_CONST, 14, SWZ_XXXX)});
        vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_TEMP, 1), Src(R_CONST, 0)});
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_INPUT, 1)});
        vertex = VertexShaderFrom(device, vs);
        ASSERT_NE(vertex, nullptr);

        // A cube far from the world's origin, seen from about 40 units away.
        D3DXMatrixIdentity(&world);
        world._41 = 200.0f, world._42 = 300.0f, world._43 = 5.0f;
        eye = D3DXVECTOR3(223.0f, 270.0f, 20.0f);
        const D3DXVECTOR3 at(200.0f, 300.0f, 5.0f), up(0.0f, 0.0f, 1.0f);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovRH(&projection, 0.08f, static_cast<float>(kWidth) / kHeight, 0.5f, 1000.0f);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DXMATRIX viewProjection;
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
        D3DXMatrixTranspose(&viewProjection, &viewProjection);
        ASSERT_EQ(device->SetVertexShaderConstantF(0, &viewProjection._11, 4), D3D_OK);
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_EQ(device->SetVertexShaderConstantF(14, one, 1), D3D_OK);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }

    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        if (vertex)
            vertex->Release();
        if (diffuse)
            diffuse->Release();
        if (declaration)
            declaration->Release();
        DeviceTest::TearDown();
    }

    // The cube on one path in one colour, its world matrix scaled about the eye by `scale`.
    void DrawCube(bool shaders, DWORD colour, float scale) {
        // p -> eye + (p - eye) x scale.
        D3DXMATRIX aboutEye, placed;
        D3DXMatrixIdentity(&aboutEye);
        aboutEye._11 = aboutEye._22 = aboutEye._33 = scale;
        aboutEye._41 = (1.0f - scale) * eye.x;
        aboutEye._42 = (1.0f - scale) * eye.y;
        aboutEye._43 = (1.0f - scale) * eye.z;
        D3DXMatrixMultiply(&placed, &world, &aboutEye);
        if (shaders) {
            D3DXMATRIX rows;
            D3DXMatrixTranspose(&rows, &placed);
            device->SetVertexShaderConstantF(11, &rows._11, 3);
            device->SetVertexDeclaration(declaration);
            device->SetVertexShader(vertex);
            device->SetPixelShader(diffuse);
        } else {
            device->SetTransform(D3DTS_WORLD, &placed);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetFVF(kColourFVF);
        }
        const std::vector<ColourVertex> cube = SolidCube(1.0f, colour);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(cube.size() / 3), cube.data(),
                                          sizeof(ColourVertex)),
                  D3D_OK);
    }

    void Clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DPixelShader9* diffuse = nullptr;
    IDirect3DVertexShader9* vertex = nullptr;
    D3DXMATRIX world;
    D3DXVECTOR3 eye;
};

TEST_F(DepthTest, BothPathsPutTheCubeAtTheSameDepth) {
    const struct {
        bool firstShaders, secondShaders;
    } orders[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::string(order.firstShaders ? "shaders" : "fixed function") + " then " +
                     (order.secondShaders ? "shaders" : "fixed function"));
        // The pixels inside the first cube's outline, one pixel in from its edge.
        Clear();
        DrawCube(order.firstShaders, Rgba(255, 0, 0), 1.0f);
        const std::vector<uint8_t> alone = view->ReadPixels();
        auto covered = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < kWidth && y < kHeight && Near(PixelAt(alone, kWidth, x, y), kRed);
        };
        std::vector<std::pair<int, int>> inside;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (covered(x, y) && covered(x - 1, y) && covered(x + 1, y) && covered(x, y - 1) && covered(x, y + 1))
                    inside.emplace_back(x, y);
        ASSERT_GT(inside.size(), 200u) << "the cube fills much of the view";

        for (const float scale : {1.0f - 1.0f / 1000.0f, 1.0f + 1.0f / 1000.0f}) {
            const bool nearer = scale < 1.0f;
            SCOPED_TRACE(nearer ? "second draw nearer" : "second draw farther");
            Clear();
            DrawCube(order.firstShaders, Rgba(255, 0, 0), 1.0f);
            DrawCube(order.secondShaders, Rgba(0, 255, 0), scale);
            const std::vector<uint8_t> both = view->ReadPixels();
            int wrong = 0;
            for (const auto& [x, y] : inside)
                wrong += !Near(PixelAt(both, kWidth, x, y), nearer ? kGreen : kRed);
            EXPECT_EQ(wrong, 0) << "of " << inside.size() << " pixels";
        }
    }
}

}  // namespace
