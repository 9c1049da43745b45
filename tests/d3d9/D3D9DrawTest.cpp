/*
 * Draws small, known shapes through a Direct3D 9 device that works on top of OpenGL ES, reads the
 * pixels back and compares them with the colours the Direct3D rules call for. The fixture supplies
 * a black view with pixel coordinates, makes filled vertex and index buffers, and compares sample
 * points; each test then sets state, draws or copies, reads back, and gives its objects back.
 * Device state set by one call stays for the next, so the order of binds, clears and draws within
 * a test is part of what is tested. Later tests add a second thread that makes or releases
 * resources, and one copy test runs again in another process.
 */
#include "D3D9DrawTestSupport.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/d3dx/D3DX9Core.h"
#include "support/GlesThree.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

using namespace d3d9test;

namespace {

// Fixture for tests that place vertices in view pixels, from (0, 0) at the top left to (kWidth,
// kHeight). The buffer helpers return null when creation fails, so a test has to check the pointer
// before binding it, and each test releases what it was given.
class DrawTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the lines below would go on to use a device that may never have been made.
        if (HasFatalFailure())
            return;
        // Tests that change to a target of another size set these transforms again for that size,
        // and must put them back before they draw to the view.
        SetPixelTransforms(device, kWidth, kHeight);
        // A rectangle count of 0 with a null pointer clears the whole target. Only the colour flag
        // is given, so depth and stencil are not set here; tests that depend on them clear them on
        // their own.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    }

    // Copies the vertices byte for byte into a new buffer, so T must be a plain struct laid out as
    // the vertex format or declaration in use expects. The caller owns the returned reference. The
    // stride is not kept here and must be given to SetStreamSource as sizeof(T).
    template <typename T>
    IDirect3DVertexBuffer9* MakeVertexBuffer(const std::vector<T>& vertices, D3DPOOL pool = D3DPOOL_MANAGED) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT length = static_cast<UINT>(vertices.size() * sizeof(T));
        if (device->CreateVertexBuffer(length, 0, 0, pool, &buffer, nullptr) != D3D_OK)
            return nullptr;
        // Stays null if Lock fails, which keeps the memcpy from writing through a null pointer.
        // The failure is reported with EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        if (data)
            std::memcpy(data, vertices.data(), length);
        buffer->Unlock();
        return buffer;
    }

    // The 16-bit counterpart of MakeVertexBuffer, with the same ownership and null result. Lengths
    // are in bytes: the twelve indices of the offset test make a buffer of 24 bytes.
    IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<WORD>& indices) {
        IDirect3DIndexBuffer9* buffer = nullptr;
        const UINT length = static_cast<UINT>(indices.size() * sizeof(WORD));
        if (device->CreateIndexBuffer(length, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr) != D3D_OK)
            return nullptr;
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        if (data)
            std::memcpy(data, indices.data(), length);
        buffer->Unlock();
        return buffer;
    }

    // Asserts that the whole view (checked at its corners and centre) shows one colour.
    void ExpectViewColour(const Pixel& expected, const std::string& what) {
        // Reads the view back once and takes five samples from that copy. The corner samples sit
        // one pixel in from the edges, and Near is used in place of an exact match. EXPECT lets a
        // failure report all the points that differ, which shows whether a picture is wholly wrong
        // or only cut off.
        const std::vector<uint8_t> pixels = view->ReadPixels();
        for (const auto& at : {std::make_pair(1, 1), std::make_pair(kWidth - 2, 1), std::make_pair(1, kHeight - 2),
                               std::make_pair(kWidth - 2, kHeight - 2), std::make_pair(kWidth / 2, kHeight / 2)}) {
            const Pixel actual = PixelAt(pixels, kWidth, at.first, at.second);
            EXPECT_TRUE(Near(actual, expected)) << what << " at " << at.first << "," << at.second << ": "
                                                << Describe(actual) << " expected " << Describe(expected);
        }
    }

    // Four full-view quads of 4 strip vertices each: red, green, blue, white.
    static std::vector<ColourVertex> FourQuads() {
        // Quad q takes vertices 4q to 4q + 3, so the first vertex read decides the colour: 0 is
        // red, 4 green, 8 blue and 12 white. The quads cover the same area, which means one drawn
        // later hides one drawn before.
        std::vector<ColourVertex> vertices(16);
        const DWORD colours[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 255)};
        for (int q = 0; q < 4; ++q)
            StripQuad(&vertices[q * 4], 0, 0, kWidth, kHeight, colours[q]);
        return vertices;
    }
};

// The texels are given row by row from the top: red and green, then blue and white. With v = 0 on
// the upper vertices, red has to appear at the top left; a picture turned upside down would show
// blue there.
TEST_F(DrawTest, TexturedQuadFromAVertexBufferShowsTheTexelsUpright) {
    IDirect3DTexture9* texture = MakeTexture(device, 2, 2, {kRed, kGreen, kBlue, kWhite});
    ASSERT_NE(texture, nullptr);
    const DWORD white = Rgba(255, 255, 255);
    // Strip order is top left, bottom left, top right, bottom right. Two triangles come out of the
    // four vertices, which is why the draw asks for 2 primitives.
    const std::vector<TexturedVertex> quad = {{0, 0, 0, white, 0, 0},
                                              {0, kHeight, 0, white, 0, 1},
                                              {kWidth, 0, 0, white, 1, 0},
                                              {kWidth, kHeight, 0, white, 1, 1}};
    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(quad);
    ASSERT_NE(buffer, nullptr);
    UseTextureStage(device);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetFVF(kTexturedFVF), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    // The first four samples lie well inside the four quarters. The last two are the outermost
    // corner pixels, where filtering that wrapped round to the opposite edge would mix in a
    // foreign texel and break the exact comparison.
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 8, 8)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 56, 8)), Describe(kGreen));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 8, 24)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 56, 24)), Describe(kWhite));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 0, 0)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 63, 31)), Describe(kWhite));

    // Texture and stream are unbound before the releases, so the device no longer names either
    // object when the test gives up its references.
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    texture->Release();
}

// Which of the four quads ends up on screen tells which vertices and indices the draw read.
TEST_F(DrawTest, StreamOffsetStartVertexBaseVertexAndStartIndexAreApplied) {
    IDirect3DVertexBuffer9* vertices = MakeVertexBuffer(FourQuads());
    ASSERT_NE(vertices, nullptr);
    // Six indices that would pick the white quad, then one quad relative to its first vertex.
    IDirect3DIndexBuffer9* indices = MakeIndexBuffer({12, 13, 14, 14, 13, 15, 0, 1, 2, 2, 1, 3});
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    ASSERT_EQ(device->SetIndices(indices), D3D_OK);

    // One row of the table below. startVertex matters only to non-indexed draws, baseVertex and
    // startIndex only to indexed ones; the unused fields stay 0.
    struct Case {
        const char* what;
        bool indexed;
        // Counted in vertices for easy reading; the loop multiplies it by the vertex size because
        // SetStreamSource takes bytes.
        UINT offsetVertices;
        UINT startVertex;
        INT baseVertex;
        UINT startIndex;
        Pixel expected;
    };
    // The offsets add up. In "stream offset and base vertex" the stream starts at vertex 4, the
    // base adds 4, and start index 6 skips to the indices 0, 1, 2, 2, 1, 3, so vertices 8 to 11
    // are read: blue. The last row repeats the first to show that no offset lingers from the draws
    // between them.
    const Case cases[] = {
        {"plain draw", false, 0, 0, 0, 0, kRed},
        {"start vertex", false, 0, 4, 0, 0, kGreen},
        {"stream offset", false, 8, 0, 0, 0, kBlue},
        {"stream offset and start vertex", false, 4, 4, 0, 0, kBlue},
        {"start index", true, 0, 0, 0, 6, kRed},
        {"base vertex", true, 0, 0, 4, 6, kGreen},
        {"stream offset and base vertex", true, 4, 0, 4, 6, kBlue},
        {"start index 0", true, 0, 0, 0, 0, kWhite},
        {"back to no offset", false, 0, 0, 0, 0, kRed},
    };
    for (const Case& c : cases) {
        // Without a fresh black view, a draw that produced nothing would leave the colour of the
        // row before, and neighbouring rows that expect the same blue would hide it.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->SetStreamSource(0, vertices, c.offsetVertices * sizeof(ColourVertex), sizeof(ColourVertex)),
                  D3D_OK);
        // Each indexed row states a range of 4 vertices from 0, yet "start index 0" uses indices
        // 12 to 15 and must still draw white. The stated range therefore does not limit which
        // vertices are read in this case.
        if (c.indexed)
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.baseVertex, 0, 4, c.startIndex, 2), D3D_OK)
                << c.what;
        else
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, c.startVertex, 2), D3D_OK) << c.what;
        ExpectViewColour(c.expected, c.what);
    }

    // Reads past the end of the buffers are refused rather than drawn.
    ASSERT_EQ(device->SetStreamSource(0, vertices, 8 * sizeof(ColourVertex), sizeof(ColourVertex)), D3D_OK);
    // The stream begins at vertex 8 of 16, leaving 8. A strip of two triangles from vertex 6 needs
    // vertices 6 to 9 of those, two more than there are.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    // Two triangles need six indices, and starting at 8 they would run to index 13 of a buffer
    // that ends at 11.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 8, 2), D3DERR_INVALIDCALL);
    // Base vertex -12 against a stream offset of 8 vertices gives -4 for index 0, which lies
    // before the start of the buffer.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -12, 0, 4, 6, 2), D3DERR_INVALIDCALL);
    // A negative base vertex inside the stream offset is fine: quad 1.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -4, 0, 4, 6, 2), D3D_OK);
    // The view was not cleared since the last table row drew it red, and the refused draws must
    // not have touched it. Green can only come from the draw just made: 8 - 4 + 0 is vertex 4.
    ExpectViewColour(kGreen, "negative base vertex");

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}

// In OpenGL ES the index buffer binding is part of the vertex array object. A vertex array looked
// up by its streams alone would bring back whichever index buffer it was last used with, and the
// wrong quad would appear.
TEST_F(DrawTest, TwoIndexBuffersOverTheSameStreamsDrawTheirOwnIndices) {
    IDirect3DVertexBuffer9* vertices = MakeVertexBuffer(FourQuads());
    IDirect3DIndexBuffer9* greenIndices = MakeIndexBuffer({4, 5, 6, 6, 5, 7});
    IDirect3DIndexBuffer9* blueIndices = MakeIndexBuffer({8, 9, 10, 10, 9, 11});
    ASSERT_TRUE(vertices && greenIndices && blueIndices);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, sizeof(ColourVertex)), D3D_OK);
    // The second round repeats the same combinations, so vertex arrays kept from the first round
    // are put to use again and must still lead to the right indices.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(device->SetIndices(greenIndices), D3D_OK);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16, 0, 2), D3D_OK);
        ExpectViewColour(kGreen, "green indices");
        ASSERT_EQ(device->SetIndices(blueIndices), D3D_OK);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16, 0, 2), D3D_OK);
        ExpectViewColour(kBlue, "blue indices");
        // A non-indexed draw in between uses the same streams.
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        // The non-indexed draw starts at vertex 0 and so must show red, whatever index buffer is
        // set at the time.
        ExpectViewColour(kRed, "non-indexed");
    }
    // Destroying an index buffer that a cached vertex array names leaves the others working.
    ASSERT_EQ(device->SetIndices(greenIndices), D3D_OK);
    // The green indices are made current first, so the buffer that goes away is not the one the
    // next draw uses.
    blueIndices->Release();
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16, 0, 2), D3D_OK);
    ExpectViewColour(kGreen, "after destroying the other index buffer");

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->Release();
    greenIndices->Release();
}

// Two streams that trade their buffers keep the same set of buffers: the draw must still read
// each stream from its own buffer.
TEST_F(DrawTest, StreamsThatTradeBuffersAreReadFromTheirNewBuffers) {
    // Position comes from stream 0, colour and a texture coordinate from stream 1. The colour
    // takes bytes 0 to 3 and the three floats bytes 4 to 15, so the elements of stream 1 fill a
    // 16-byte record exactly as the FLOAT4 of stream 0 does.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          {1, 4, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Both buffers use this record, so they have the same size and stride. When they trade places
    // nothing but the buffer behind each stream changes, and a cache that compared only the set of
    // buffers would see no difference.
    struct Record {
        float a, b, c, d;
    };
    const float w = kWidth, h = kHeight;
    IDirect3DVertexBuffer9* positions =
        MakeVertexBuffer(std::vector<Record>{{0, 0, 0, 1}, {0, h, 0, 1}, {w, 0, 0, 1}, {w, h, 0, 1}});
    // Read as positions these records lie far outside the view (and have w = 0).
    std::vector<Record> colourRecords(4);
    // The alpha of 127 is neither 0 nor 255, so the check also shows that the fourth byte of the
    // colour reaches the view unchanged.
    const DWORD green = Rgba(0, 255, 0, 127);
    // The colour is copied as raw bytes. Assigning it to the float would convert its numeric value
    // and store different bits. The commas make the copy and the zeroing a single loop body.
    for (Record& record : colourRecords)
        std::memcpy(&record.a, &green, 4), record.b = record.c = record.d = 0.0f;
    IDirect3DVertexBuffer9* colours = MakeVertexBuffer(colourRecords);
    ASSERT_TRUE(positions && colours);
    // In Direct3D 9 a vertex format and a declaration replace each other, so the declaration is
    // set second to be the one that describes the streams. XYZRHW marks positions that are already
    // in pixels, with w = 1 in the position records.
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    const Pixel halfGreen = {0, 255, 0, 127};

    ASSERT_EQ(device->SetStreamSource(0, positions, 0, 16), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, colours, 0, 16), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ExpectViewColour(halfGreen, "positions on stream 0");

    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, colours, 0, 16), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, positions, 0, 16), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Stream 0 now supplies records with y, z and w of 0, which cover nothing, so the cleared
    // black remains. Had the draw kept the earlier pairing of streams and buffers, the
    // half-transparent green would be here again.
    ExpectViewColour(kBlack, "streams traded");

    ASSERT_EQ(device->SetStreamSource(0, positions, 0, 16), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(1, colours, 0, 16), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Going back to the first pairing must work as well, now that both arrangements of the same
    // two buffers have been drawn.
    ExpectViewColour(halfGreen, "traded back");

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetFVF(0);
    positions->Release();
    colours->Release();
    declaration->Release();
}

TEST_F(DrawTest, UserPointerDrawsPackElementsInOrderWhetherReadOrNot) {
    // Normal present but not read by the generated program: the colour still follows its bytes.
    struct NormalVertex {
        // Position takes bytes 0 to 11, the normal 12 to 23 and the colour 24 to 27. If an unread
        // element were skipped when offsets are added up, the colour would be fetched from byte
        // 12, inside the normal, and would not be green.
        float x, y, z;
        float nx, ny, nz;
        DWORD colour;
    };
    const DWORD green = Rgba(0, 255, 0);
    const NormalVertex strip[4] = {{0, 0, 0, 0, 0, 1, green},
                                   {0, kHeight, 0, 0, 0, 1, green},
                                   {kWidth, 0, 0, 0, 0, 1, green},
                                   {kWidth, kHeight, 0, 0, 0, 1, green}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(NormalVertex)), D3D_OK);
    ExpectViewColour(kGreen, "DrawPrimitiveUP");

    // Indexed from client memory: the index buffer must be set, the indices come from the caller.
    std::vector<ColourVertex> quads = FourQuads();
    // The caller's list picks the blue quad, while the index buffer made next would pick the red
    // one. The colour on screen thus tells which of the two the draw followed.
    const WORD list[6] = {8, 9, 10, 10, 9, 11};
    IDirect3DIndexBuffer9* indices = MakeIndexBuffer({0, 1, 2, 2, 1, 3});
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    // No index buffer has been set yet in this test, and that alone makes the call fail: the same
    // arguments succeed after SetIndices below.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 2, list, D3DFMT_INDEX16, quads.data(),
                                             sizeof(ColourVertex)),
              D3DERR_REFUSED);
    ASSERT_EQ(device->SetIndices(indices), D3D_OK);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 2, list, D3DFMT_INDEX16, quads.data(),
                                             sizeof(ColourVertex)),
              D3D_OK);
    ExpectViewColour(kBlue, "DrawIndexedPrimitiveUP");
    // Everything but the index format is as in the call that succeeded, so 32-bit client indices
    // are what is refused.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 16, 2, list, D3DFMT_INDEX32, quads.data(),
                                             sizeof(ColourVertex)),
              D3DERR_REFUSED);

    // A buffer draw after client-memory draws binds its vertex array again.
    IDirect3DVertexBuffer9* vertices = MakeVertexBuffer(quads);
    ASSERT_NE(vertices, nullptr);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, sizeof(ColourVertex)), D3D_OK);
    // The bound buffer holds indices 0 to 3 and the base vertex adds 4, giving the green quad.
    // Blue is still on the view from the client-memory draw, so a draw that did nothing or used
    // the old list would be noticed.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    ExpectViewColour(kGreen, "buffer draw after client-memory draws");

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}

// Blend weights get no element, but the colour after them is read from its own bytes.
TEST_F(DrawTest, FVFBlendWeightsKeepTheLaterElementsInPlace) {
    // The weight lies at byte 12 and the colour at byte 16, in a vertex of 20 bytes. If the weight
    // were left out of the offsets, the colour would be read from the bytes of 0.5f, which hold no
    // blue.
    struct WeightedVertex {
        float x, y, z, weight;
        DWORD colour;
    };
    const DWORD blue = Rgba(0, 0, 255);
    const std::vector<WeightedVertex> strip = {{0, 0, 0, 0.5f, blue},
                                               {0, kHeight, 0, 0.5f, blue},
                                               {kWidth, 0, 0, 0.5f, blue},
                                               {kWidth, kHeight, 0, 0.5f, blue}};
    IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(strip);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(WeightedVertex)), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ExpectViewColour(kBlue, "colour after a blend weight");
    // Both draws should give the same blue. Clearing between them makes the client-memory draw
    // prove itself instead of passing on the picture of the buffer draw.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip.data(), sizeof(WeightedVertex)), D3D_OK);
    ExpectViewColour(kBlue, "colour after a blend weight, client memory");
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

// Pins down which result each kind of unusual call gives: a draw of nothing succeeds, a missing
// argument or index buffer is refused, and a missing vertex stream is an invalid call. Callers can
// tell these apart, so the exact codes matter.
TEST_F(DrawTest, RefusedAndEmptyDraws) {
    ColourVertex strip[4];
    StripQuad(strip, 0, 0, kWidth, kHeight, Rgba(255, 0, 0));
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    // A count of zero succeeds even though no stream is bound, so it is accepted without the
    // stream check that fails the real draw further down.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3D_OK);
    // 9 is outside the Direct3D 9 primitive types, which run from 1 to 6. The call is still
    // expected to return D3D_OK, and the view check below shows that it drew nothing.
    EXPECT_EQ(device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(9), 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_REFUSED);
    // Null data and a zero stride are refused when there is something to draw. With a count of 0
    // the call succeeds.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nullptr, sizeof(ColourVertex)), D3DERR_REFUSED);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, 0), D3DERR_REFUSED);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, strip, sizeof(ColourVertex)), D3D_OK);
    // The slot number is checked even when null is being bound, so a stream number of 8 or a
    // texture number of 16 is refused instead of being taken as a harmless unbind.
    EXPECT_EQ(device->SetStreamSource(8, nullptr, 0, 0), D3DERR_REFUSED);
    EXPECT_EQ(device->SetTexture(16, nullptr), D3DERR_REFUSED);
    // No buffer behind the stream the program reads: nothing is drawn.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    // The client-memory strip is red and the view started black, so any of the calls above that
    // drew it would show up here.
    ExpectViewColour(kBlack, "nothing drawn");
    DWORD fvf = 0;
    // The refused calls must leave the vertex format as it was set at the start.
    ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, kColourFVF);
}

// Rendering into a texture and then sampling it crosses two row orders, since GL counts rows from
// the bottom and Direct3D from the top. The picture is therefore checked once in the texture
// itself and once after it is copied to the view; a flip in only one direction fails one of the
// two.
TEST_F(DrawTest, RenderToTextureRoundTripComesBackUpright) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    // Hands out a reference to the view's surface. It is kept to switch the device back after
    // drawing into the texture, and must be released at the end.
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);

    // Top half red, bottom left green, bottom right blue, drawn into the texture.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ColourVertex quads[12];
    // The texture has the size of the view, so the pixel transforms from SetUp still fit. The
    // three areas differ from top to bottom and from left to right, which makes a flip in either
    // direction visible.
    StripQuad(&quads[0], 0, 0, kWidth, kHeight / 2, Rgba(255, 0, 0));
    StripQuad(&quads[4], 0, kHeight / 2, kWidth / 2, kHeight, Rgba(0, 255, 0));
    StripQuad(&quads[8], kWidth / 2, kHeight / 2, kWidth, kHeight, Rgba(0, 0, 255));
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    for (int q = 0; q < 3; ++q)
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[q * 4], sizeof(ColourVertex)), D3D_OK);

    // In the texture the picture's top row is GL's last row.
    const std::vector<uint8_t> texels = ReadTexture(surface->GetGLTexture(), kWidth, kHeight);
    EXPECT_EQ(Describe(PixelAt(texels, kWidth, 4, kHeight - 1)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(texels, kWidth, 4, 0)), Describe(kGreen));

    // Back on the view, the sprite copies the texture upright.
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    // White is none of the colours in the picture, so any sampled spot the sprite failed to cover
    // would stand out.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    sprite->SetTransform(&identity);
    ASSERT_EQ(sprite->Begin(0), D3D_OK);
    // With no rectangle, centre or position and an identity transform, the whole texture lands
    // unscaled at the origin. The white colour leaves its texels as they are.
    ASSERT_EQ(sprite->Draw(target, nullptr, nullptr, nullptr, 0xFFFFFFFF, 0), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    const std::vector<uint8_t> pixels = view->ReadPixels();
    // Rows 13 and 17 lie on either side of the split at row 16, and columns 30 and 34 on either
    // side of the middle. A copy that was flipped, shifted by a few pixels or scaled would put
    // another colour at one of these points.
    for (const auto& check :
         {std::make_tuple(2, 2, kRed), std::make_tuple(61, 13, kRed), std::make_tuple(2, 29, kGreen),
          std::make_tuple(30, 17, kGreen), std::make_tuple(34, 17, kBlue), std::make_tuple(61, 29, kBlue)}) {
        const Pixel actual = PixelAt(pixels, kWidth, std::get<0>(check), std::get<1>(check));
        EXPECT_TRUE(Near(actual, std::get<2>(check)))
            << std::get<0>(check) << "," << std::get<1>(check) << ": " << Describe(actual);
    }

    sprite->Release();
    backBuffer->Release();
    surface->Release();
    target->Release();
}

TEST_F(DrawTest, StretchRectScalesATextureIntoATargetAndCopiesTargetsUpright) {
    IDirect3DTexture9* source = MakeTexture(device, 2, 2, {kRed, kGreen, kBlue, kWhite});
    ASSERT_NE(source, nullptr);
    IDirect3DSurface9* sourceSurface = nullptr;
    ASSERT_EQ(source->GetSurfaceLevel(0, &sourceSurface), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);

    // Fill the target black, then stretch the 2 x 2 texture over its right half.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    // Only the right half is named as destination. Each of the four texels grows to a quarter of
    // that half, and point filtering keeps the borders between them sharp.
    const RECT right = {kWidth / 2, 0, kWidth, kHeight};
    ASSERT_EQ(device->StretchRect(sourceSurface, nullptr, target, &right, D3DTEXF_POINT), D3D_OK);
    // The caller's target and viewport are back.
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    // The copy may need to draw into its destination, so the pointer is compared to see that the
    // current target is still the one set before the call.
    EXPECT_EQ(current, backBuffer);
    // GetRenderTarget added a reference for this pointer, separate from the one held in
    // backBuffer.
    current->Release();

    // Then copy the whole target to the view.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->StretchRect(target, nullptr, backBuffer, nullptr, D3DTEXF_POINT), D3D_OK);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    // The left half must still be the black of the clear: the first stretch was not allowed to
    // spill beyond its rectangle.
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 8, 8)), Describe(kBlack));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 8, 24)), Describe(kBlack));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 36, 4)), Describe(kRed));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 60, 4)), Describe(kGreen));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 36, 28)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(pixels, kWidth, 60, 28)), Describe(kWhite));

    // A sub-rectangle of the source: only its texel, stretched over the whole destination.
    const RECT greenTexel = {1, 0, 2, 1};
    ASSERT_EQ(device->StretchRect(sourceSurface, &greenTexel, backBuffer, nullptr, D3DTEXF_POINT), D3D_OK);
    ExpectViewColour(kGreen, "one texel stretched");

    EXPECT_EQ(device->StretchRect(nullptr, nullptr, target, nullptr, D3DTEXF_POINT), D3DERR_REFUSED);
    EXPECT_EQ(device->StretchRect(sourceSurface, nullptr, nullptr, nullptr, D3DTEXF_POINT), D3DERR_REFUSED);
    // The view's drawable has no texture to sample.
    EXPECT_EQ(device->StretchRect(backBuffer, nullptr, target, nullptr, D3DTEXF_POINT), D3DERR_REFUSED);

    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    backBuffer->Release();
    target->Release();
    sourceSurface->Release();
    source->Release();
}

// Same-size copies between texture targets are texel copies: rectangles land where asked, upright,
// with single pixels kept sharp, and the caller's target stays current.
TEST_F(DrawTest, StretchRectCopiesTargetRectanglesExactly) {
    IDirect3DTexture9* textures[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &textures[i], nullptr),
                  D3D_OK);
        ASSERT_EQ(textures[i]->GetSurfaceLevel(0, &surfaces[i]), D3D_OK);
    }
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);

    // Source: red, its top left quarter green, one white pixel at (5, 20). Destination: blue.
    const D3DRECT topLeft = {0, 0, kWidth / 2, kHeight / 2};
    // Exclusive edges again: columns 5 to 6 and rows 20 to 21 enclose one pixel. A lone pixel
    // reveals a shift by one or a blur that a large area would hide.
    const D3DRECT onePixel = {5, 20, 6, 21};
    ASSERT_EQ(device->SetRenderTarget(0, surfaces[0]), D3D_OK);
    // The order of the three clears matters, since the whole-surface clear would wipe out the two
    // smaller ones if it came later.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &topLeft, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &onePixel, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surfaces[1]), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);

    // The green quarter to the bottom right; the bottom left quarter, with its pixel, to the top left.
    const RECT sourceTopLeft = {0, 0, kWidth / 2, kHeight / 2};
    const RECT sourceBottomLeft = {0, kHeight / 2, kWidth / 2, kHeight};
    const RECT destBottomRight = {kWidth / 2, kHeight / 2, kWidth, kHeight};
    // Linear filtering is asked for on purpose. Source and destination have the same size, so the
    // texels must still arrive unmixed.
    ASSERT_EQ(device->StretchRect(surfaces[0], &sourceTopLeft, surfaces[1], &destBottomRight, D3DTEXF_LINEAR), D3D_OK);
    // The top left rectangle serves as destination here. The source starts at row 16, so the white
    // pixel at (5, 20) must land at (5, 4).
    ASSERT_EQ(device->StretchRect(surfaces[0], &sourceBottomLeft, surfaces[1], &sourceTopLeft, D3DTEXF_LINEAR), D3D_OK);
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, backBuffer);
    current->Release();

    ASSERT_EQ(device->StretchRect(surfaces[1], nullptr, backBuffer, nullptr, D3DTEXF_POINT), D3D_OK);
    const std::vector<uint8_t> pixels = view->ReadPixels();
    // The white pixel is checked together with its four neighbours, which must be plain red. The
    // last two points lie outside both destination rectangles and must keep the blue of the clear.
    for (const auto& check :
         {std::make_tuple(40, 20, kGreen), std::make_tuple(63, 31, kGreen), std::make_tuple(5, 4, kWhite),
          std::make_tuple(4, 4, kRed), std::make_tuple(6, 4, kRed), std::make_tuple(5, 3, kRed),
          std::make_tuple(5, 5, kRed), std::make_tuple(40, 4, kBlue), std::make_tuple(10, 20, kBlue)}) {
        EXPECT_EQ(Describe(PixelAt(pixels, kWidth, std::get<0>(check), std::get<1>(check))),
                  Describe(std::get<2>(check)))
            << std::get<0>(check) << "," << std::get<1>(check);
    }

    backBuffer->Release();
    for (int i = 0; i < 2; ++i) {
        surfaces[i]->Release();
        textures[i]->Release();
    }
}

// A texture target copied unscaled into the view's drawable: the texels, alpha and all, land where
// asked, upright, whatever the scissor rectangle. A GL ES 3 context copies between the
// framebuffers; GL ES 2 has the layer draw its quad.
void CheckTargetsCopiedToTheView(IDirect3DDevice9* device, platform::GLView& view, int width, int height) {
    // Shared by the tests below so that both GL versions face the same expectations. An ASSERT in
    // here returns only from this function; the calling test continues after it.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &source), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    // Source: red, its top left quarter a translucent green, one white pixel at (5, 20).
    const D3DRECT topLeft = {0, 0, width / 2, height / 2};
    const D3DRECT onePixel = {5, 20, 6, 21};
    ASSERT_EQ(device->SetRenderTarget(0, source), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    // The clear stores alpha 0x40 along with the green. A copy that blended, or that forced alpha
    // to 255, would fail the exact comparison later.
    ASSERT_EQ(device->Clear(1, &topLeft, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0x40, 0, 255, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Clear(1, &onePixel, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    // A scissor rectangle the copy does not heed.
    const RECT scissor = {0, 0, 4, 4};
    // If the copy obeyed this rectangle, only columns and rows 0 to 3 would change. The sample at
    // (4, 4) is the first pixel diagonally outside it.
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);

    const RECT bottomRight = {width / 2, height / 2, width, height};
    const Pixel translucentGreen = {0, 255, 0, 0x40};
    const struct Case {
        const char* name;
        const RECT* rect;  // the same rectangle of source and view; null: the whole
        std::vector<std::tuple<int, int, Pixel>> expected;
    } cases[] = {
        {"whole",
         nullptr,
         {{4, 4, translucentGreen},
          {40, 4, kRed},
          {5, 20, kWhite},
          {4, 20, kRed},
          {6, 20, kRed},
          {5, 19, kRed},
          {63, 31, kRed}}},
        {"bottom right quarter", &bottomRight, {{40, 20, kRed}, {63, 31, kRed}, {4, 4, kBlue}, {40, 4, kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A Direct3D clear is limited by the scissor rectangle, so the test is turned off while
        // the view is filled with blue and turned on again just before the copy.
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        // The same rectangle goes to both sides, so nothing is scaled or moved. For the bottom
        // right quarter the upper samples must stay blue, though the source has green and red at
        // those places.
        ASSERT_EQ(device->StretchRect(source, c.rect, backBuffer, c.rect, D3DTEXF_POINT), D3D_OK);
        const std::vector<uint8_t> pixels = view.ReadPixels();
        for (const auto& [x, y, colour] : c.expected)
            EXPECT_EQ(Describe(PixelAt(pixels, width, x, y)), Describe(colour)) << x << "," << y;
    }
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    backBuffer->Release();
    source->Release();
    texture->Release();
}

TEST_F(DrawTest, StretchRectCopiesTargetsIntoTheView) {
    // The device's own answer must agree with the kind of context this process has, on GL ES 2 as
    // well as GL ES 3.
    EXPECT_EQ(device->CopiesTargetsToView(), testsupport::ContextIsGlesThree());
    CheckTargetsCopiedToTheView(device, *view, kWidth, kHeight);
    // The name is a plain string and must match the test below exactly. If that test is renamed,
    // this string has to follow. A result of 0 is what counts as a pass.
    EXPECT_EQ(testsupport::RunTestOnGlesThree("DrawTest.StretchRectCopiesTargetsIntoTheViewOnGlesThree"), 0);
}

// Run by the test above in a process with GL ES 3.
TEST_F(DrawTest, StretchRectCopiesTargetsIntoTheViewOnGlesThree) {
    // In an ordinary run on GL ES 2 this test has nothing to check and must skip, not fail.
    if (!testsupport::ContextIsGlesThree())
        GTEST_SKIP() << "a GL ES 2 context (the test above runs this one on GL ES 3)";
    EXPECT_TRUE(device->CopiesTargetsToView());
    CheckTargetsCopiedToTheView(device, *view, kWidth, kHeight);
}

// The device leaves out GL calls that would set a value GL already holds, also where different
// Direct3D states meet in one GL call (culling's enable and face, a clear's masks put back): every
// switch still shows in the picture.
TEST_F(DrawTest, StatesThatMeetInOneGLCallStillReachIt) {
    ColourVertex strip[4];
    StripQuad(strip, 0, 0, kWidth, kHeight, Rgba(255, 255, 255));
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    // Depth testing is off so that culling alone decides whether the strip is seen.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Sets the cull mode, clears to black, draws the white strip, and tells from the red value at
    // the centre whether it was visible. Clearing each time keeps one answer from leaking into the
    // next.
    const auto drawn = [&](DWORD cull) {
        device->SetRenderState(D3DRS_CULLMODE, cull);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColourVertex)), D3D_OK);
        return PixelAt(view->ReadPixels(), kWidth, kWidth / 2, kHeight / 2)[0] == 255;
    };
    EXPECT_TRUE(drawn(D3DCULL_NONE));
    // The test does not say which winding the strip has; it records both answers and requires them
    // to differ. The rounds below then compare with these records.
    const bool cw = drawn(D3DCULL_CW), ccw = drawn(D3DCULL_CCW);
    EXPECT_NE(cw, ccw) << "one of the two windings is culled";
    // The sequence changes the culled face both while culling is off (CW, none, CCW) and while it
    // stays on (CCW to CW). A remembered value that missed one of these changes would give the
    // wrong answer in a later step.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(drawn(D3DCULL_NONE));
        EXPECT_EQ(drawn(D3DCULL_CW), cw);
        EXPECT_EQ(drawn(D3DCULL_NONE), true);
        EXPECT_EQ(drawn(D3DCULL_CCW), ccw);
        EXPECT_EQ(drawn(D3DCULL_CW), cw);
    }
    // The strip must be visible again, since the steps below judge the write mask by what it
    // draws.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // Writes of red only: a clear still fills every channel, and the draw after it writes red alone.
    const struct Step {
        DWORD mask;
        Pixel expected;
    } steps[] = {
        {D3DCOLORWRITEENABLE_RED, {255, 64, 128, 255}}, {0xF, kWhite}, {D3DCOLORWRITEENABLE_RED, {255, 64, 128, 255}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mask);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, step.mask);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 64, 128), 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColourVertex)), D3D_OK);
        EXPECT_EQ(Describe(PixelAt(view->ReadPixels(), kWidth, kWidth / 2, kHeight / 2)), Describe(step.expected));
    }
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

TEST_F(DrawTest, DepthSurfaceSmallerThanTheTargetIsLeftOut) {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    // The depth surface covers only a quarter of the 32 x 32 target. OpenGL ES 2 does not accept
    // attachments of different sizes, and OpenGL ES 3 draws only where they overlap, so attaching
    // it would spoil the picture.
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
              D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    device->SetDepthStencilSurface(depth);
    SetPixelTransforms(device, 32, 32);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    ColourVertex strip[4];
    StripQuad(strip, 0, 0, 32, 32, Rgba(0, 0, 255));
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColourVertex)), D3D_OK);
    const std::vector<uint8_t> texels = ReadTexture(target->GetGLTexture(), 32, 32);
    // The two samples are opposite corners. Drawing confined to a 16 x 16 area could reach at most
    // one of them.
    EXPECT_EQ(Describe(PixelAt(texels, 32, 0, 0)), Describe(kBlue));
    EXPECT_EQ(Describe(PixelAt(texels, 32, 31, 31)), Describe(kBlue));

    ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
    backBuffer->Release();
    depth->Release();
    target->Release();
}

// A loader thread creates the buffers the render thread draws from, and destroys them again
// while the render thread keeps drawing: the vertex-array cache must never hand out a vertex
// array of a destroyed buffer.
TEST_F(DrawTest, BuffersMadeAndDestroyedOnALoaderThreadDrawCorrectly) {
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    // Guards handed, returned and done, and both threads wait on the one condition variable. Each
    // pointer is a slot for a single buffer: null means empty, the taker sets it back to null, and
    // whoever fills it wakes the other side.
    std::mutex mutex;
    std::condition_variable changed;
    IDirect3DVertexBuffer9* handed = nullptr;
    IDirect3DVertexBuffer9* returned = nullptr;
    bool done = false;
    // Both loops run this many rounds, and they must agree or one side would wait for ever. Twelve
    // rounds let each of the three colours meet both pools twice.
    constexpr int kRounds = 12;
    const DWORD colours[3] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255)};

    // The lambda uses the test's locals by reference, so the thread has to be joined before they
    // go out of scope.
    std::thread loader([&] {
        for (int round = 0; round < kRounds; ++round) {
            std::vector<ColourVertex> strip(4);
            StripQuad(strip.data(), 0, 0, kWidth, kHeight, colours[round % 3]);
            // The buffer is created before the lock is taken, which lets the render thread draw at
            // the same time. Odd rounds use the default pool and even rounds the managed one.
            IDirect3DVertexBuffer9* buffer = MakeVertexBuffer(strip, round % 2 ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
            std::unique_lock<std::mutex> lock(mutex);
            handed = buffer;
            changed.notify_all();
            // The wait gives up the mutex, so the render thread can take the buffer. The condition
            // is tested again on each wake-up, because the loader's own notifications and spurious
            // ones also use this variable.
            changed.wait(lock, [&] { return returned != nullptr; });
            IDirect3DVertexBuffer9* finished = returned;
            returned = nullptr;
            // Unlocking first lets the release overlap with the render thread's next draws, which
            // is the situation under test.
            lock.unlock();
            finished->Release();
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    });

    // This buffer stays alive for the whole test. It gives the render thread something to draw
    // from while the other buffers come and go.
    IDirect3DVertexBuffer9* steady = MakeVertexBuffer(FourQuads());
    ASSERT_NE(steady, nullptr);
    const Pixel expected[3] = {kRed, kGreen, kBlue};
    for (int round = 0; round < kRounds; ++round) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return handed != nullptr; });
            buffer = handed;
            handed = nullptr;
        }
        // The loop reports with EXPECT because leaving the function here would destroy a running
        // std::thread, which ends the whole process.
        EXPECT_NE(buffer, nullptr);
        EXPECT_EQ(device->SetStreamSource(0, buffer, 0, sizeof(ColourVertex)), D3D_OK);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        ExpectViewColour(expected[round % 3], "loader buffer");
        // The stream is moved to the steady buffer before the other is handed back. After that the
        // loader may destroy it at any moment, so no later draw may read from it.
        EXPECT_EQ(device->SetStreamSource(0, steady, 0, sizeof(ColourVertex)), D3D_OK);
        {
            std::lock_guard<std::mutex> lock(mutex);
            returned = buffer;
            changed.notify_all();
        }
        // Keep drawing while the loader destroys the buffer.
        for (int i = 0; i < 4; ++i) {
            // The start vertex goes 0, 4, 8 and 0 again, giving red, green, blue and red.
            // Neighbouring draws differ in colour, so a draw that failed would leave the wrong one
            // on view.
            EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4 * (i % 3), 2), D3D_OK);
            ExpectViewColour(expected[i % 3], "steady buffer");
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
    // Joining is required even after done is seen: the loader may still be leaving its last block,
    // where it uses the mutex and condition variable.
    loader.join();
    device->SetStreamSource(0, nullptr, 0, 0);
    steady->Release();
}

// Render targets released on a loader thread while the render thread goes on drawing into new
// ones: a framebuffer of a destroyed surface must never be bound for a new surface.
TEST_F(DrawTest, RenderTargetsReleasedOnALoaderThreadLeaveNoStaleFramebuffer) {
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    const DWORD colours[3] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255)};
    const Pixel expected[3] = {kRed, kGreen, kBlue};
    // GL may give a new texture the name of a deleted one, so repeated rounds make it likely that
    // a new surface resembles an old one. Framebuffer objects also belong to a single context, so
    // another thread's context cannot simply delete them.
    for (int round = 0; round < 9; ++round) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                        nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
        ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        SetPixelTransforms(device, 16, 16);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);
        ColourVertex strip[4];
        // Only the upper half is coloured. The white left below shows that the clear reached this
        // new surface too, and the split shows which way up it is.
        StripQuad(strip, 0, 0, 16, 8, colours[round % 3]);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColourVertex)), D3D_OK);
        const unsigned glTexture = surface->GetGLTexture();
        const std::vector<uint8_t> texels = ReadTexture(glTexture, 16, 16);
        // Row 12 of the texture, counted from the bottom, is row 3 of the picture and lies in the
        // coloured half. Row 3 is picture row 12, where the white must remain. A framebuffer still
        // tied to an earlier surface would leave this texture without either.
        EXPECT_EQ(Describe(PixelAt(texels, 16, 4, 12)), Describe(expected[round % 3])) << "round " << round;
        EXPECT_EQ(Describe(PixelAt(texels, 16, 4, 3)), Describe(kWhite)) << "round " << round;
        // The view becomes the target again before the texture is released, so the surface is no
        // longer current when the other thread lets it go.
        ASSERT_EQ(device->SetRenderTarget(0, backBuffer), D3D_OK);
        // The pointers are captured by value, and the join comes at once. The releases therefore
        // happen on another thread, yet are finished before the view is drawn.
        std::thread([surface, texture] {
            surface->Release();
            texture->Release();
        }).join();
        // The transforms were set for 16 x 16 pixels, and the strip below is given in view pixels.
        SetPixelTransforms(device, kWidth, kHeight);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
        StripQuad(strip, 0, 0, kWidth, kHeight, colours[round % 3]);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColourVertex)), D3D_OK);
        ExpectViewColour(expected[round % 3], "view after the target went");
    }
    backBuffer->Release();
}

// The device knows when a texture target's stencil holds one value everywhere (a whole clear and
// no stencil write since): a whole depth clear then clears the stencil along to that value, and a
// stencil clear to it is left out. Either way the buffers read as the caller's clears leave them,
// also after a draw wrote part of the stencil.
TEST_F(DrawTest, ClearsLeaveTheStencilAndDepthTheCallerAsked) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(device->SetFVF(kColourFVF), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ColourVertex whole[4];
    StripQuad(whole, 0, 0, kWidth, kHeight, Rgba(255, 255, 255));
    // Which halves (left, right) a white quad reaches through the stencil test `equal` and a depth
    // test of z 0.5 against the buffer (LESS), on black.
    const auto lit = [&](DWORD equal) {
        // Only the colour is cleared here. Depth writes are off and the stencil operation is KEEP,
        // so a probe leaves both buffers as it found them and can be repeated with another value.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILREF, equal);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // The quad at z 0.5 passes against a cleared depth of 1.0 and fails against 0.25. One
        // probe thus reports on depth as well as stencil.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        ColourVertex quad[4];
        StripQuad(quad, 0, 0, kWidth, kHeight, Rgba(255, 255, 255));
        for (ColourVertex& v : quad)
            v.z = 0.5f;
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex));
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        const std::vector<uint8_t> texels = ReadTexture(surface->GetGLTexture(), kWidth, kHeight);
        const bool left = PixelAt(texels, kWidth, 4, kHeight / 2)[0] > 128;
        const bool right = PixelAt(texels, kWidth, kWidth - 4, kHeight / 2)[0] > 128;
        // "LR" means both halves were lit, "L-" only the left, "-R" only the right and "--"
        // neither.
        return std::string(left ? "L" : "-") + (right ? "R" : "-");
    };
    // Stencil 9 written over the left half by a draw (no colour, no depth test).
    const auto writeLeft = [&]() {
        ColourVertex quad[4];
        StripQuad(quad, 0, 0, kWidth / 2, kHeight, Rgba(255, 255, 255));
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        // The stencil test always passes and REPLACE stores the reference value, so the covered
        // half becomes 9 whatever it held before.
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILREF, 9);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex));
        // The states that would disturb later clears and probes are put back. The colour mask
        // matters most: with 0 left in place, the probe's white quad would write nothing.
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    };

    // Gives depth and stencil a known value over the whole surface, 1.0 and 5, from which the
    // steps below start.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 5), D3D_OK);
    EXPECT_EQ(lit(5), "LR");
    // Depth alone, nearer than the quad, then back: the stencil stays 5.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    // Nothing is lit because the depth of 0.25 is nearer than the quad. This proves the depth
    // clear took effect even if the stencil was cleared with it.
    EXPECT_EQ(lit(5), "--");
    // The stencil argument is 0, but without the stencil flag it must be ignored. If it were
    // applied, the next probe for 5 would light nothing.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(lit(5), "LR");
    // A stencil clear to the value it holds, and one to another value.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5), D3D_OK);
    EXPECT_EQ(lit(5), "LR");
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 7), D3D_OK);
    EXPECT_EQ(lit(7), "LR");
    // Back to 5 everywhere, so that the partial write below leaves two distinct values: 9 on the
    // left and 5 on the right.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5), D3D_OK);

    // After a draw wrote part of the stencil, a depth clear keeps it and a stencil clear to the
    // old value is made.
    writeLeft();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(lit(9), "L-");
    EXPECT_EQ(lit(5), "-R");
    // The surface was last cleared to 5, but the left half now holds 9. If the device still
    // believed the old value was everywhere, it would leave out this clear and the probe for 9
    // would light the left half.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5), D3D_OK);
    EXPECT_EQ(lit(9), "--");
    EXPECT_EQ(lit(5), "LR");
    // A stencil clear limited by the scissor rectangle is not whole: a later one to its value is made.
    writeLeft();
    const RECT rightHalf = {kWidth / 2, 0, kWidth, kHeight};
    device->SetScissorRect(&rightHalf);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    // Only the right half becomes 3; the left still holds the 9 from the draw.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 3), D3D_OK);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 3), D3D_OK);
    // If the limited clear had been taken for a whole one, the second clear would have been left
    // out and the result would be "-R".
    EXPECT_EQ(lit(3), "LR");

    ASSERT_EQ(device->EndScene(), D3D_OK);
    surface->Release();
    target->Release();
}

}  // namespace
