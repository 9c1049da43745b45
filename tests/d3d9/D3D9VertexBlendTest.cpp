// Vertex blending without shaders: an 8 x 8 pixel quad whose vertices carry three weights and four
// matrix indices (D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4) drawn with world matrices that move it
// sideways, read back to see where the blend put it.
#include "D3D9DrawTestSupport.h"

#include <string>

using namespace d3d9test;

namespace {

// Draws one small quad per table row under a given blend mode, then checks by colour which column
// it landed on. SetUp loads world matrices that differ only in sideways shift, so the column shows
// which matrices were used and with what weights. Draw copies a row's weights and indices into all
// four vertices and leaves its blend states set on the device; TearDown switches them off.
struct BlendVertex {
    float x, y, z;
    float weights[3];
    uint8_t indices[4];
    DWORD colour;
};
constexpr DWORD kBlendFVF = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE;

struct BlendCase {
    const char* name;
    // A mode with n weights blends n + 1 matrices, the last one taking 1 minus their sum.
    DWORD vertexBlend;
    BOOL indexed;
    // Entries past the mode's count are decoys: with D3DVBF_1WEIGHTS and {0.25, 0.9, 0.9}, matrix
    // 1 gives 0.25 * 16 = 4 and matrix 7 gives 0.75 * 40 = 30.
    float weights[3];
    // Rows that must ignore indices hold 7s, which would push the quad to column 48 if they were
    // read.
    uint8_t indices[4];
    int centre;  // column the quad's centre lands on (drawn at 8 without a move)
};

// World matrix 0 (WORLD) leaves the quad in place; 1 moves it 16 pixels right, 2 by 32, 7 by 40.
const BlendCase kCases[] = {
    {"indexed, one bone", D3DVBF_3WEIGHTS, TRUE, {1, 0, 0}, {7, 0, 0, 0}, 48},
    {"indexed, two bones half and half", D3DVBF_3WEIGHTS, TRUE, {0.5f, 0.5f, 0}, {1, 2, 0, 0}, 32},
    {"indexed, the fourth matrix takes what the weights leave", D3DVBF_3WEIGHTS, TRUE, {0, 0, 0}, {0, 0, 0, 2}, 40},
    {"indexed, one weight", D3DVBF_1WEIGHTS, TRUE, {0.25f, 0.9f, 0.9f}, {1, 7, 7, 7}, 8 + 4 + 30},
    {"indexed, no weights: the first index alone", D3DVBF_0WEIGHTS, TRUE, {0.3f, 0.3f, 0.3f}, {1, 2, 2, 2}, 24},
    {"not indexed: world matrices 0 and 1", D3DVBF_1WEIGHTS, FALSE, {0.25f, 0, 0}, {7, 7, 7, 7}, 8 + 12},
    {"not indexed: matrices 0 to 3", D3DVBF_3WEIGHTS, FALSE, {0, 0.5f, 0.5f}, {7, 7, 7, 7}, 8 + 24},
    {"blending off: WORLD alone", D3DVBF_DISABLE, TRUE, {0, 0, 0}, {7, 7, 7, 7}, 8},
};

class VertexBlendTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked
        // before the device is used.
        if (HasFatalFailure())
            return;
        SetPixelTransforms(device, kWidth, kHeight);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Pairs of matrix index and shift in pixels. Index 0 is left out because
        // D3DTS_WORLDMATRIX(0) is D3DTS_WORLD itself.
        const float moves[][2] = {{1, 16}, {2, 32}, {3, 0}, {7, 40}};
        for (const auto& move : moves) {
            D3DXMATRIX m;
            D3DXMatrixIdentity(&m);
            m._41 = move[1];
            ASSERT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(static_cast<int>(move[0])), &m), D3D_OK);
        }
    }

    void TearDown() override {
        // TearDown runs even after a failed SetUp, when there may be no device.
        if (device) {
            device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
            device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
        }
        DeviceTest::TearDown();
    }

    void Draw(const BlendCase& c) {
        BlendVertex quad[4];
        // Triangle strip order, centred on (8, 16).
        const float corners[4][2] = {{4, 12}, {4, 20}, {12, 12}, {12, 20}};
        for (int i = 0; i < 4; ++i) {
            quad[i] = {corners[i][0], corners[i][1], 0.0f, {}, {}, Rgba(255, 0, 0)};
            for (int k = 0; k < 3; ++k)
                quad[i].weights[k] = c.weights[k];
            for (int k = 0; k < 4; ++k)
                quad[i].indices[k] = c.indices[k];
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(kBlendFVF);
        ASSERT_EQ(device->SetRenderState(D3DRS_VERTEXBLEND, c.vertexBlend), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlendVertex)), D3D_OK);
    }
};

TEST_F(VertexBlendTest, TheBlendOfTheWorldMatricesPlacesTheVertices) {
    for (const BlendCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Draw(c);
        const std::vector<uint8_t> pixels = view->ReadPixels();
        EXPECT_TRUE(Near(PixelAt(pixels, kWidth, c.centre, 16), kRed))
            << Describe(PixelAt(pixels, kWidth, c.centre, 16));
        // Nothing left where the quad would be with any other placement tried here.
        for (int column : {8, 20, 24, 32, 40, 42, 48}) {
            // Columns within 4 of the centre may be covered by the quad and are skipped: for
            // centre 42, columns 40 and 42 are skipped but 48 must be black.
            if (column < c.centre - 4 || column > c.centre + 4) {
                EXPECT_TRUE(Near(PixelAt(pixels, kWidth, column, 16), kBlack)) << column;
            }
        }
    }
}

TEST_F(VertexBlendTest, WorldMatricesReadBackAndTweeningIsRefused) {
    D3DXMATRIX back;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(7), &back), D3D_OK);
    EXPECT_FLOAT_EQ(back._41, 40.0f);
    // World matrix indices end at 255, so this is the first state past them.
    EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_WORLDMATRIX(255) + 1), &back),
              D3DERR_REFUSED);
    EXPECT_EQ(device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING), D3DERR_REFUSED);
    D3DCAPS9 caps = {};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_GE(caps.MaxVertexBlendMatrixIndex, 3u);
    // A draw without blending after one with it is placed by WORLD alone again.
    Draw(kCases[0]);
    // Indexed blending stays enabled from Draw, so this state alone must stop the blend. Blue at
    // column 8 can't come from the earlier red quad, which landed at 48.
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    ColourVertex plain[4];
    StripQuad(plain, 4, 12, 12, 20, Rgba(0, 0, 255));
    device->SetFVF(kColourFVF);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plain, sizeof(ColourVertex)), D3D_OK);
    EXPECT_TRUE(Near(ViewPixel(8, 16), kBlue)) << Describe(ViewPixel(8, 16));
}

}  // namespace
