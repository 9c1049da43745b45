// A closed cube drawn with depth testing off, so that culling alone decides which faces show,
// on the fixed-function path and through a translated vertex shader, into the view and into a
// render-target texture. Its outward faces run clockwise as the viewer sees them: D3DCULL_CCW
// keeps the outside (the near face), D3DCULL_CW the inside (the far face).
#include "D3D9ByteCodeTestSupport.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9VertexDeclaration.h"

#include <cmath>
#include <string>
#include <vector>

using namespace d3d9test;
using namespace shxtest;

namespace {

// The cube [-0.5, 0.5]^3 as 12 triangles, each face in its own colour; the near face (z = -0.5,
// towards the viewer) red, the far face blue.
std::vector<ColourVertex> Cube() {
    struct Face {
        float corner[4][3];  // clockwise seen from outside
        DWORD colour;
    };
    const float h = 0.5f;
    const Face faces[6] = {
        {{{-h, h, -h}, {h, h, -h}, {h, -h, -h}, {-h, -h, -h}}, Rgba(255, 0, 0)},    // near, -z
        {{{h, h, h}, {-h, h, h}, {-h, -h, h}, {h, -h, h}}, Rgba(0, 0, 255)},        // far, +z
        {{{-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}}, Rgba(0, 255, 0)},        // top, +y
        {{{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}, Rgba(255, 255, 0)},  // bottom, -y
        {{{-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-h, -h, h}}, Rgba(255, 0, 255)},  // left, -x
        {{{h, h, -h}, {h, h, h}, {h, -h, h}, {h, -h, -h}}, Rgba(0, 255, 255)},      // right, +x
    };
    std::vector<ColourVertex> out;
    for (const Face& f : faces)
        for (int i : {0, 1, 2, 0, 2, 3})
            out.push_back({f.corner[i][0], f.corner[i][1], f.corner[i][2], f.colour});
    return out;
}

class CullTest : public DeviceTest {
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
        // oPos = v0 * c0..c3 (the transposed matrix, one row per register), oD0 = v1.
        TokenStream vs = TokenStream::VS(2, 0);
        vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
        vs.Dcl(DclUsage(D3DDECLUSAGE_COLOR), Dst(R_INPUT, 1));
        vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
        vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_INPUT, 1)});
        vertex = VertexShaderFrom(device, vs);
        ASSERT_NE(vertex, nullptr);

        // Looking along +z through a perspective camera that sees the whole cube; the world
        // matrix turns the cube a little so that its side faces show at an angle too.
        D3DXMATRIX world, view, projection;
        D3DXMatrixIdentity(&world);
        world._11 = world._33 = std::cos(0.3f);
        world._31 = std::sin(0.3f);
        world._13 = -world._31;
        D3DXMatrixIdentity(&view);
        view._43 = 3.0f;
        // Left-handed perspective: 45 degrees high, near 0.5, far 10.
        const float near = 0.5f, far = 10.0f, yScale = 1.0f / std::tan(0.4f);
        std::memset(&projection, 0, sizeof(projection));
        projection._11 = yScale * kHeight / kWidth;
        projection._22 = yScale;
        projection._33 = far / (far - near);
        projection._34 = 1.0f;
        projection._43 = -near * far / (far - near);
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DXMATRIX wvp;
        D3DXMatrixMultiply(&wvp, &world, &view);
        D3DXMatrixMultiply(&wvp, &wvp, &projection);
        D3DXMatrixTranspose(&wvp, &wvp);
        ASSERT_EQ(device->SetVertexShaderConstantF(0, &wvp._11, 4), D3D_OK);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        }
        if (vertex)
            vertex->Release();
        if (diffuse)
            diffuse->Release();
        if (declaration)
            declaration->Release();
        DeviceTest::TearDown();
    }

    // Draws the cube on one path with one cull mode into the current target, cleared black.
    void DrawCube(bool shaders, DWORD cull) {
        const std::vector<ColourVertex> cube = Cube();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, cull);
        if (shaders) {
            device->SetVertexDeclaration(declaration);
            device->SetVertexShader(vertex);
            device->SetPixelShader(diffuse);
        } else {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetFVF(kColourFVF);
        }
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(cube.size() / 3), cube.data(),
                                          sizeof(ColourVertex)),
                  D3D_OK);
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DPixelShader9* diffuse = nullptr;
    IDirect3DVertexShader9* vertex = nullptr;
};

// The turned cube covers columns 24 to 39 of the middle row: its near face and, at the right
// edge, its right face from outside; from inside, the far face and at the left edge the left face.
struct CullCase {
    DWORD cull;
    Pixel left, middle, right;  // columns 25, 32 and 38
};
const CullCase kCullCases[] = {
    {D3DCULL_CCW, kRed, kRed, Pixel{0, 255, 255, 255}},
    {D3DCULL_CW, Pixel{255, 0, 255, 255}, kBlue, kBlue},
};
constexpr int kColumns[3] = {25, 32, 38};

TEST_F(CullTest, BothPathsCullAsDirect3DDoesOnTheView) {
    for (bool shaders : {false, true})
        for (const CullCase& c : kCullCases) {
            SCOPED_TRACE(std::string(shaders ? "shaders" : "fixed function") +
                         (c.cull == D3DCULL_CCW ? " CCW" : " CW"));
            DrawCube(shaders, c.cull);
            const std::vector<uint8_t> pixels = view->ReadPixels();
            const Pixel expected[3] = {c.left, c.middle, c.right};
            for (int i = 0; i < 3; ++i) {
                const Pixel actual = PixelAt(pixels, kWidth, kColumns[i], kHeight / 2);
                EXPECT_TRUE(Near(actual, expected[i])) << kColumns[i] << ": " << Describe(actual);
            }
        }
}

TEST_F(CullTest, BothPathsCullAsDirect3DDoesOnARenderTarget) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    for (bool shaders : {false, true})
        for (const CullCase& c : kCullCases) {
            SCOPED_TRACE(std::string(shaders ? "shaders" : "fixed function") +
                         (c.cull == D3DCULL_CCW ? " CCW" : " CW"));
            DrawCube(shaders, c.cull);
            // The texture holds the picture with its top row last; the columns are as drawn.
            const std::vector<uint8_t> texels = ReadTexture(surface->GetGLTexture(), kWidth, kHeight);
            const Pixel expected[3] = {c.left, c.middle, c.right};
            for (int i = 0; i < 3; ++i) {
                const Pixel actual = PixelAt(texels, kWidth, kColumns[i], kHeight - 1 - kHeight / 2);
                EXPECT_TRUE(Near(actual, expected[i])) << kColumns[i] << ": " << Describe(actual);
            }
        }
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    backBuffer->Release();
    surface->Release();
    target->Release();
}

}  // namespace
