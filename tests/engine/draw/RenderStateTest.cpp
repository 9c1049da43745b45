// The draw records and the engine's set-if-changed wrappers, drawn headless.
#include "engine/EngineCoreTestSupport.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/D3DXBuffer.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "engine/draw/PrimitiveData.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/PostProcess.h"
#include "support/AssembledShaders.h"

#include <cstring>
#include <set>

namespace {

using namespace D3D_Engine;
using enginetest::Describe;
using enginetest::EngineCoreTest;
using enginetest::Pixel;

// RSTData works as a sort key, and each comparison here pits a more important field against less
// important ones that point the other way, so swapping two fields in operator< fails at least one
// of them.
TEST(RSTDataTest, OrdersByTextureThenTypeThenIndexedFlag) {
    // The texture values are plain numbers cast to pointers. Only their order is compared, so
    // nothing may dereference them.
    auto key = [](uintptr_t texture, D3DPRIMITIVETYPE type, BYTE indexed) {
        RSTData data;
        data.lpTexture = reinterpret_cast<IDirect3DBaseTexture9*>(texture);
        data.PrimitiveType = type;
        data.bIndexed = indexed;
        return data;
    };
    // A strip with the indexed flag set would sort late on type and flag, yet the null texture
    // alone puts it first.
    const RSTData nullTexture = key(0, D3DPT_TRIANGLESTRIP, 1);
    const RSTData low = key(0x1000, D3DPT_TRIANGLELIST, 0);
    const RSTData lowIndexed = key(0x1000, D3DPT_TRIANGLELIST, 1);
    const RSTData lowStrip = key(0x1000, D3DPT_TRIANGLESTRIP, 0);
    // A point list has the lowest type value of these keys, but the higher texture address still
    // sorts it last.
    const RSTData high = key(0x2000, D3DPT_POINTLIST, 0);
    EXPECT_TRUE(nullTexture < low);
    EXPECT_TRUE(low < lowIndexed);
    EXPECT_FALSE(lowIndexed < low);
    EXPECT_TRUE(lowIndexed < lowStrip);
    EXPECT_TRUE(lowStrip < high);
    // Equality under operator< means that neither key is less than the other, so both directions
    // are checked below.
    RSTData counted = low;
    counted.m_iRefCount = 7;  // the count takes no part
    EXPECT_FALSE(counted < low);
    EXPECT_FALSE(low < counted);
    EXPECT_EQ(RSTData().m_iRefCount, 1);
    EXPECT_EQ(RSTData().PrimitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(RSTData().bIndexed, 1);
}

// Follows the stream count as stages are filled and emptied in sequence. In these steps a buffer
// on stream n leaves the count at n + 1 and a null on stream n leaves it at n: stream 5 gives 6,
// then a null on stream 2 gives 2.
TEST(PrimitiveDataTest, StreamStagesRaiseAndLowerTheStreamCount) {
    PrimitiveData* data = PrimitiveData::CreateNew();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_iRefCount, 1);
    // Stand-alone addresses that are stored and compared only. The record must reach no draw with
    // them, which holds because no primitive count is set.
    auto* a = reinterpret_cast<IDirect3DVertexBuffer9*>(0x10);
    auto* b = reinterpret_cast<IDirect3DVertexBuffer9*>(0x20);
    struct Step {
        int stream;
        IDirect3DVertexBuffer9* buffer;
        UINT count;
    } steps[] = {{0, a, 1}, {1, b, 2}, {1, nullptr, 1}, {0, nullptr, 0}, {5, a, 6}, {2, nullptr, 2}};
    for (const Step& step : steps) {
        EXPECT_EQ(data->SetStreamStage(step.stream, step.buffer, 12, 4), 1);
        EXPECT_EQ(data->GetNumStream(), step.count) << step.stream;
    }
    // Streams run from 0 to 7, so 8 and -1 are refused with 0.
    EXPECT_EQ(data->SetStreamStage(8, a, 12, 0), 0);
    EXPECT_EQ(data->SetStreamStage(-1, a, 12, 0), 0);
    // The earlier null on stream 2 lowered the count to 2 but did not wipe the higher stage:
    // stream 5 keeps its buffer and stride.
    EXPECT_EQ(data->GetStream(5), a);
    EXPECT_EQ(data->GetStreamStride(5), 12u);
    EXPECT_EQ(data->GetStream(9), nullptr);
    // Nothing to draw: nothing is touched, not even a missing device.
    EXPECT_EQ(data->DrawPrimitive(), 0);
    EXPECT_EQ(data->DrawPrimitiveWithoutVertexShader(), 0);
    // Gives up the single reference that CreateNew handed out, so the remaining count is 0 and
    // data must not be used afterwards.
    EXPECT_EQ(data->Release(), 0);
}

// Tightly packed at 20 bytes, with the colour at offset 16. This must match both D3DFVF_XYZRHW |
// D3DFVF_DIFFUSE and the vertex declaration built in the last test. With the FVF the position is
// in pixels; with the declaration it is in clip space and rhw serves as w.
struct ColourVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// Runs the tests on the device of a started engine, so that the wrappers and g_RenderStateCache
// act on the same device the tests query directly. Buffers made by the tests are owned here and
// released even when an assertion ends a test early.
class RenderStateTest : public EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked before starting the engine.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
        device = g_lpD3DDevice;
    }

    void TearDown() override {
        // Resources created on the engine's device go first, before the base fixture's teardown.
        for (IDirect3DVertexBuffer9* buffer : buffers)
            buffer->Release();
        if (indices)
            indices->Release();
        EngineCoreTest::TearDown();
    }

    // Copies the vertices into a new buffer. The fixture keeps the reference, so callers must not
    // release the result.
    IDirect3DVertexBuffer9* MakeBuffer(const std::vector<ColourVertex>& vertices) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(ColourVertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
        void* data = nullptr;
        // Offset 0 with size 0 locks the whole buffer.
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        buffers.push_back(buffer);
        return buffer;
    }

    // Draws into the view's drawable with plain diffuse colour.
    void PrepareStates() {
        enginetest::UsePixelProjection(device, kWidth, kHeight);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        // Quads show whichever way their triangles wind.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Selecting the first argument alone, here the diffuse colour, keeps any bound texture out
        // of the result, so tests can compare exact colours.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }

    // Each call reads back the whole view. To check several points of one picture, read once and
    // use ViewPixel.
    Pixel At(int x, int y) { return ViewPixel(view->ReadPixels(), x, y); }

    IDirect3DDevice9* device = nullptr;
    std::vector<IDirect3DVertexBuffer9*> buffers;
    IDirect3DIndexBuffer9* indices = nullptr;
};

TEST_F(RenderStateTest, IndexedRecordDrawsFromItsBaseVertex) {
    PrepareStates();
    // Four junk vertices, then a green quad over pixels 4..11 x 4..11; the record starts at 4.
    std::vector<ColourVertex> vertices(4, ColourVertex{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000});
    vertices.push_back({4.0f, 4.0f, 0.0f, 1.0f, 0xFF00FF00});
    vertices.push_back({12.0f, 4.0f, 0.0f, 1.0f, 0xFF00FF00});
    vertices.push_back({4.0f, 12.0f, 0.0f, 1.0f, 0xFF00FF00});
    vertices.push_back({12.0f, 12.0f, 0.0f, 1.0f, 0xFF00FF00});
    IDirect3DVertexBuffer9* buffer = MakeBuffer(vertices);
    // Twelve bytes hold six 16-bit indices.
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    // Two triangles that share the edge between corners 1 and 2. The indices are relative to the
    // record's vertex start.
    const WORD list[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, list, sizeof(list));
    indices->Unlock();

    PrimitiveData record;
    record.SetStreamStage(0, buffer, sizeof(ColourVertex), 0);
    record.SetIndics(indices, 0);
    record.SetNumVB(4);
    // Added to each index, so 0..3 reach vertices 4..7. Without it they would reach the junk
    // vertices, which all lie on one point and cover no pixels.
    record.SetVertexStart(4);
    record.SetFvF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    record.SetPrimitiveType(D3DPT_TRIANGLELIST);
    record.SetPrimitiveCount(2);

    // A pointer argument binds everything but draws nothing.
    int marker = 0;
    EXPECT_EQ(record.DrawPrimitiveWithoutVertexShader(&marker), 1);
    EXPECT_EQ(At(8, 8), (Pixel{0, 0, 0, 255}));

    EXPECT_EQ(record.DrawPrimitive(), 1);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    EXPECT_EQ(ViewPixel(pixels, 8, 8), (Pixel{0, 255, 0, 255})) << Describe(ViewPixel(pixels, 8, 8));
    EXPECT_EQ(ViewPixel(pixels, 4, 4), (Pixel{0, 255, 0, 255}));
    // The right edge is exclusive: a quad from 4 to 12 covers pixel 4 but not pixel 12.
    EXPECT_EQ(ViewPixel(pixels, 12, 8), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(ViewPixel(pixels, 0, 0), (Pixel{0, 0, 0, 255}));
}

// The wrappers compare with g_RenderStateCache rather than with the device, so direct device calls
// are used here to make the two disagree and show which calls get through.
TEST_F(RenderStateTest, WrappersReachTheDeviceOnlyOnChange) {
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The fixed-function shaders serve as ready-made shader objects; nothing is drawn with them in
    // this test.
    IDirect3DPixelShader9* pixelShader = device->GetFixedFunctionPixelShader();
    IDirect3DVertexShader9* vertexShader = device->GetFixedFunctionVertexShader();
    ASSERT_NE(pixelShader, nullptr);
    ASSERT_NE(vertexShader, nullptr);

    SetPixelShader(pixelShader);
    IDirect3DPixelShader9* current = nullptr;
    device->GetPixelShader(&current);
    EXPECT_EQ(current, pixelShader);
    // Set on the device past the record, the wrapper still believes its value and skips: the
    // engine binds only through the wrappers.
    device->SetPixelShader(nullptr);
    SetPixelShader(pixelShader);
    device->GetPixelShader(&current);
    EXPECT_EQ(current, nullptr);
    // A null through the wrapper makes the next set go through.
    SetPixelShader(nullptr);
    // The record now holds null, so the same pointer counts as a change and is bound again.
    SetPixelShader(pixelShader);
    device->GetPixelShader(&current);
    EXPECT_EQ(current, pixelShader);

    // A vertex shader also numbers the texture coordinates of every stage.
    device->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    // Stage 3 was set to 0 directly just before, so the 3 read back below can only come from this
    // call.
    SetVertexShader(vertexShader);
    DWORD index = 99;
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(g_RenderStateCache.lpVertexShader, vertexShader);

    // The two alpha states are remembered and passed on.
    EXPECT_EQ(SetRenderState(D3DRS_ALPHABLENDENABLE, 1), 1);
    EXPECT_EQ(SetRenderState(D3DRS_ALPHATESTENABLE, 1), 1);
    EXPECT_EQ(g_RenderStateCache.dwAlphaBlendEnable, 1u);
    EXPECT_EQ(g_RenderStateCache.dwAlphaTestEnable, 1u);
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &value);
    EXPECT_EQ(value, 1u);

    // The pseudo states do nothing while the glow and depth outputs do not exist.
    device->SetRenderState(D3DRS_COLORWRITEENABLE2, 5);
    EXPECT_EQ(SetRenderState(RS_GLOWOUTPUT, 1), 1);
    EXPECT_EQ(SetRenderState(RS_DEPTHOUTPUT, 0), 1);
    device->GetRenderState(D3DRS_COLORWRITEENABLE2, &value);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(g_Effect3D.lpCurGlowSurf, nullptr);

    // Unbinding through the wrappers leaves the record and the device agreeing on null.
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
}

// An FVF replaces the device's declaration: a declaration the record held before it must reach
// the device again, also when code outside the wrappers bound the FVF and reported it.
TEST_F(RenderStateTest, DeclarationAfterAnFvfDrawsWithItsOwnLayout) {
    PrepareStates();
    // Clip-space positions and a colour, drawn through shaders that pass the colour on.
    const char* kVertexText = "vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n";
    const char* kPixelText = "ps_2_0\ndcl v0\nmov oC0, v0\n";
    IDirect3DVertexShader9* vs = testsupport::AssembleVertexShader(device, kVertexText);
    ASSERT_NE(vs, nullptr);
    IDirect3DPixelShader9* ps = testsupport::AssemblePixelShader(device, kPixelText);
    ASSERT_NE(ps, nullptr);
    // The colour offset of 16 follows the four position floats, as in ColourVertex.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* colour = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &colour), D3D_OK);
    // A square over pixels x0..x0+8, y0..y0+8 in clip space.
    auto square = [](float x0, float y0, DWORD c, ColourVertex out[4]) {
        const float l = x0 / (kWidth / 2.0f) - 1.0f, r = (x0 + 8) / (kWidth / 2.0f) - 1.0f;
        const float t = 1.0f - y0 / (kHeight / 2.0f), b = 1.0f - (y0 + 8) / (kHeight / 2.0f);
        out[0] = {l, t, 0, 1, c};
        out[1] = {r, t, 0, 1, c};
        out[2] = {l, b, 0, 1, c};
        out[3] = {r, b, 0, 1, c};
    };
    // Has texture coordinates at offset 16, where ColourVertex has its colour. A layout left over
    // from this draw would therefore misread the next green square.
    struct TexturedVertex {
        float x, y, z, rhw;
        float u, v;
    };
    // Covers pixels 20..27 x 4..11, clear of both green squares, so each of the three draws can be
    // checked separately.
    const TexturedVertex white[4] = {
        {20, 4, 0, 1, 0, 0}, {28, 4, 0, 1, 1, 0}, {20, 12, 0, 1, 0, 1}, {28, 12, 0, 1, 1, 1}};
    // Lambdas without captures convert to plain function pointers, which is why the second one
    // uses g_lpD3DDevice instead of the fixture's member.
    struct Case {
        const char* what;
        void (*bindFvf)();
    } cases[] = {
        {"an FVF bound through the wrapper", [] { SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1); }},
        {"an FVF bound past the wrapper and reported",
         [] {
             g_lpD3DDevice->SetVertexShader(nullptr);
             g_lpD3DDevice->SetPixelShader(nullptr);
             g_lpD3DDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
             // Tells the record what was bound behind its back. Otherwise it would still hold the
             // colour declaration, and setting that again would be skipped as unchanged.
             NoteFixedPipeline(D3DFVF_XYZRHW | D3DFVF_TEX1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ColourVertex quad[4];
        square(4, 4, 0xFF00FF00, quad);
        SetVertexDeclaration(colour);
        SetVertexShader(vs);
        SetPixelShader(ps);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
        // A fixed-function draw of another layout in between: white from the texture factor.
        SetVertexShader(nullptr);
        SetPixelShader(nullptr);
        c.bindFvf();
        // These vertices carry no colour of their own, so the stage takes it from the texture
        // factor.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(TexturedVertex)), D3D_OK);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // The colour layout again, lower down: its colour is read from its own place.
        square(4, 20, 0xFF00FF00, quad);
        // The decisive call: the pointer is the one set before the FVF, yet it has to reach the
        // device.
        SetVertexDeclaration(colour);
        SetVertexShader(vs);
        SetPixelShader(ps);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
        const std::vector<uint8_t> pixels = view->ReadPixels();
        EXPECT_EQ(ViewPixel(pixels, 8, 8), (Pixel{0, 255, 0, 255})) << Describe(ViewPixel(pixels, 8, 8));
        EXPECT_EQ(ViewPixel(pixels, 24, 8), (Pixel{255, 255, 255, 255})) << Describe(ViewPixel(pixels, 24, 8));
        // This square fails if the declaration was skipped; the other two only confirm that the
        // draws before it worked.
        EXPECT_EQ(ViewPixel(pixels, 8, 24), (Pixel{0, 255, 0, 255})) << Describe(ViewPixel(pixels, 8, 24));
    }
    // Unbound before the releases below, so that the record keeps no pointer to a released object.
    // A later object at the same address would otherwise pass for the one already bound.
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    SetVertexDeclaration(nullptr);
    colour->Release();
    ps->Release();
    vs->Release();
}

}  // namespace
