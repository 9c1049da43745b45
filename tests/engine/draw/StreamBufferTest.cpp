/*
 * Checks how vertex streams are described, stored, shared and drawn. The first tests need no
 * device and compare element sizes, declaration elements and cache keys with fixed tables. The
 * fixture tests follow a buffer's life on a real device: streams are added, filled under a lock,
 * given a declaration, bound and drawn, and a pixel is read back. Declarations live in a cache
 * shared by all buffers, so releasing buffers must also empty that cache. The last test covers a
 * dynamic buffer that hands out space front to back until it is reset.
 */
#include "engine/draw/StreamBuffer.h"
#include "d3d9/D3D9DrawTestSupport.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "engine/Engine.h"
#include "engine/draw/DeviceManager.h"
#include "engine/draw/DynamicBuffer.h"
#include "engine/draw/RenderState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

using namespace D3D_Engine;

TEST(StreamElementTest, SizesAndVertexTypes) {
    // One row feeds two lookups: kind and param give the byte size, and kind with that size gives
    // the vertex type. For example, a blend stream with param 2 has two float weights and four
    // index bytes, 8 + 4 = 12, the same size as three floats.
    struct Case {
        EStreamEmlType kind;
        int param;
        UINT size;
        int vertexType;
    };
    // Param 0 of a texture coordinate means two floats, not none. The ESET_NONE row fixes the
    // fallback: size 0 still yields vertex type 3, which the size list below gives as 68 bytes.
    const Case cases[] = {
        {ESET_TEXCOORD, 0, 8, VT_F2},
        {ESET_TEXCOORD, 3, 12, VT_F3},
        {ESET_TEXCOORD, 1, 4, VT_F1},
        {ESET_BLEND, 2, 12, VT_F3},
        {ESET_BLEND, 3, 16, VT_F4},
        {ESET_POSITION, 0, 12, VT_F3},
        {ESET_NORMAL, 0, 12, VT_F3},
        {ESET_COLOR, 0, 4, VT_F1},
        {ESET_TANGENT, 0, 8, VT_F2},
        {ESET_VT_P_UV1, 0, 20, VT_P_UV1},
        {ESET_VT_P_N_UV1, 0, 32, VT_P_N_UV1},
        {ESET_VT_P_N_C_UV3, 0, 52, VT_P_N_C_UV3},
        {ESET_VT_P_W_N_C_UV3, 0, 68, VT_P_W_N_C_UV3},
        {ESET_FLOATS, 3, 12, VT_F3},
        {ESET_NONE, 0, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EStreamEmlTypeToSize(c.kind, c.param), c.size) << c.kind << "/" << c.param;
        EXPECT_EQ(StreamVertexType(c.kind, c.size), c.vertexType) << c.kind << "/" << c.param;
    }
    // The position in the list is the vertex type, so its eight sizes must cover kVertexTypeCount;
    // operator[] does no bounds check.
    for (int type = 0; type < kVertexTypeCount; ++type)
        EXPECT_EQ(VertexTypeSize(type), (std::array<UINT, 8>{20, 32, 52, 68, 4, 8, 12, 16})[type]);
}

TEST(StreamElementTest, DeclarationElementsOfEachKind) {
    std::vector<D3DVERTEXELEMENT9> e;
    // Usage index 1 and stream 2 are passed in and must reach the elements. One blend stream
    // becomes two elements: three float weights in bytes 0 to 11, then the four bone index bytes
    // at offset 12.
    ASSERT_TRUE(MapToD3DVERTEXELEMENT9(ESET_BLEND, 3, 1, 2, e));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(e[0].Usage, D3DDECLUSAGE_BLENDWEIGHT);
    EXPECT_EQ(e[1].Type, D3DDECLTYPE_UBYTE4);
    EXPECT_EQ(e[1].Offset, 12);
    EXPECT_EQ(e[1].Stream, 2);
    EXPECT_EQ(e[1].UsageIndex, 1);
    // The vector is emptied between calls so that the sizes and positions checked next belong to
    // one call alone.
    e.clear();
    // A tangent stream holds two packed 4-byte vectors. They are declared as colours 3 and 4,
    // although usage index 1 was passed in.
    ASSERT_TRUE(MapToD3DVERTEXELEMENT9(ESET_TANGENT, 0, 1, 0, e));
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].Usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(e[0].UsageIndex, 3);
    EXPECT_EQ(e[1].UsageIndex, 4);
    EXPECT_EQ(e[1].Offset, 4);
    e.clear();
    // Offsets within the 68-byte vertex: position takes 12 bytes and the weights with their
    // indices 16, so the normal starts at 28. The last of the eight elements starts at 60 and
    // fills the remaining 8 bytes.
    ASSERT_TRUE(MapToD3DVERTEXELEMENT9(ESET_VT_P_W_N_C_UV3, 0, 0, 0, e));
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[3].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(e[3].Offset, 28);
    EXPECT_EQ(e[7].Offset, 60);
    e.clear();
    ASSERT_TRUE(MapToD3DVERTEXELEMENT9(ESET_TEXCOORD, 3, 0, 0, e));
    EXPECT_EQ(e[0].Type, D3DDECLTYPE_FLOAT3);
    e.clear();
    // Plain floats have a size but no declaration usage. A refused kind must return false and
    // leave the vector as it was.
    EXPECT_FALSE(MapToD3DVERTEXELEMENT9(ESET_FLOATS, 2, 0, 0, e));
    EXPECT_FALSE(MapToD3DVERTEXELEMENT9(ESET_NONE, 0, 0, 0, e));
    EXPECT_TRUE(e.empty());
}

TEST(StreamElementTest, DeclarationKeys) {
    const StreamDesc list[] = {{ESET_POSITION, 0, 0}, {ESET_NORMAL, 0, 0}, {ESET_TEXCOORD, 0, 0}};
    // Each kind counts its streams in a field of its own, so one stream of each of these three
    // kinds sets the lowest bit of three fields.
    EXPECT_EQ(VertexDeclarationManager::BuildKey(list, 3), (1 << 1) | (1 << 7) | (1 << 10));
    // One stream of each kind is listed, yet the field at bit 16 holds 3, so that field carries a
    // code and not a count. The blend param of 2 does not show up in the key.
    const StreamDesc whole[] = {{ESET_VT_P_W_N_C_UV3, 0, 0}, {ESET_TANGENT, 0, 0}, {ESET_BLEND, 2, 0}};
    EXPECT_EQ(VertexDeclarationManager::BuildKey(whole, 3), (3 << 16) | (1 << 13) | 1);
    // Eight is 1000 in binary and the low three bits are zero, so eight colour streams leave no
    // trace in the key. A key can therefore narrow a search but cannot identify a stream list.
    StreamDesc eight[8];
    for (StreamDesc& d : eight)
        d = {ESET_COLOR, 0, 0};
    EXPECT_EQ(VertexDeclarationManager::BuildKey(eight, 8), 0);  // the 3-bit field wraps
    // An undeclarable kind gives -1, which stays distinct from 0, a value that a valid list can
    // produce.
    const StreamDesc floats[] = {{ESET_FLOATS, 1, 0}};
    EXPECT_EQ(VertexDeclarationManager::BuildKey(floats, 1), -1);
}

// Publishes the test device through the engine's global pointer and starts each test with a fresh
// render state cache, because cached state from an earlier device would not describe the new one.
class StreamBufferTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        g_lpD3DDevice = device;
        g_RenderStateCache = RenderStateCache{};
    }
    void TearDown() override {
        // Buffers local to a test body are destroyed before this runs, so an entry still in the
        // cache means that some declaration reference was never given back.
        EXPECT_EQ(VertexDeclarationManager::GetInstance().GetEntryCount(), 0u);
        g_RenderStateCache = RenderStateCache{};
        g_lpD3DDevice = nullptr;
        DeviceTest::TearDown();
    }

    // Reads the eight bytes of one vertex: the packed tangent, then the packed binormal. A failed
    // lock returns all zeros, which matches none of the expected values, so the caller's
    // comparison fails.
    static std::array<BYTE, 8> TangentOf(StreamBuffer& buffer, int stream, UINT vertex) {
        void* data = nullptr;
        std::array<BYTE, 8> out{};
        if (!buffer.LockStream(stream, vertex * 8, 8, &data, 0))
            return out;
        std::memcpy(out.data(), data, 8);
        buffer.UnlockStream(stream);
        return out;
    }
};

TEST_F(StreamBufferTest, ManagersCreateEngineBuffers) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(CVertexBufferManager::CreateBuffer(VT_P_N_C_UV3, 10, &vb), 1);
    D3DVERTEXBUFFER_DESC desc = {};
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    // Ten vertices of 52 bytes each.
    EXPECT_EQ(desc.Size, 520u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(g_DeviceManager.GetVertexBufferManager(VT_P_N_C_UV3)->ReleaseBuffer(vb), 1);
    // Valid vertex types run from 0 to 7, so 8 is the first one out of range. The output must be
    // null after the refusal, so a caller cannot go on with a stale pointer.
    EXPECT_EQ(CVertexBufferManager::CreateBuffer(8, 10, &vb), 0);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(CVertexBufferManager::CreateBuffer(VT_F1, 0, &vb), 0);

    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(g_DeviceManager.GetIndexBufferManager()->CreateBuffer(6, &ib), 1);
    D3DINDEXBUFFER_DESC idesc = {};
    ASSERT_EQ(ib->GetDesc(&idesc), D3D_OK);
    // Six 16-bit indices of two bytes each.
    EXPECT_EQ(idesc.Size, 12u);
    EXPECT_EQ(idesc.Format, D3DFMT_INDEX16);
    ib->AddRef();
    EXPECT_EQ(g_DeviceManager.GetIndexBufferManager()->ReleaseBuffer(ib), 0);  // one reference left
    EXPECT_EQ(g_DeviceManager.GetIndexBufferManager()->ReleaseBuffer(ib), 1);
}

TEST_F(StreamBufferTest, StreamLimitsAndLocks) {
    StreamBuffer buffer;
    for (int i = 0; i < StreamBuffer::kMaxStreams; ++i)
        ASSERT_EQ(buffer.AddStream(4, ESET_TEXCOORD, 2, i), 1) << i;
    // With every slot taken, one more stream is refused and the count stays at the limit.
    EXPECT_EQ(buffer.AddStream(4, ESET_TEXCOORD, 2, 0), 0);
    EXPECT_EQ(buffer.GetStreamCount(), StreamBuffer::kMaxStreams);
    void* data = nullptr;
    // Indices on either side of the valid range are refused.
    EXPECT_EQ(buffer.LockStream(16, 0, 0, &data, 0), 0);
    EXPECT_EQ(buffer.LockStream(-1, 0, 0, &data, 0), 0);
    ASSERT_EQ(buffer.LockStream(3, 0, 0, &data, 0), 1);
    EXPECT_EQ(buffer.LockStream(3, 0, 0, &data, 0), 0);  // already locked
    ASSERT_EQ(buffer.LockStream(5, 0, 0, &data, 0), 1);
    // Unlocking by kind and param matches both locked streams but frees just one. The relock of
    // stream 3 on the next line succeeds only because stream 3 was the one freed.
    EXPECT_EQ(buffer.UnlockStream(ESET_TEXCOORD, 2), 1);  // the first locked one: stream 3
    EXPECT_EQ(buffer.LockStream(3, 0, 0, &data, 0), 1);
    // An index of -1 unlocks every locked stream, which is why stream 5 can be locked again
    // straight afterwards.
    EXPECT_EQ(buffer.UnlockStream(-1), 1);
    EXPECT_EQ(buffer.LockStream(5, 0, 0, &data, 0), 1);
    EXPECT_EQ(buffer.UnlockStream(5), 1);
    // Unlocking a stream that is not locked reports 0.
    EXPECT_EQ(buffer.UnlockStream(5), 0);
    // Kinds that cannot be declared give no declaration; the buffer keeps working.
    StreamBuffer floats;
    ASSERT_EQ(floats.AddStream(4, ESET_FLOATS, 2, 0), 1);
    EXPECT_EQ(floats.BuildVertexDeclaration(), 0);
    // A blend stream of four weights (20 bytes) has no manager of its own but still gets a buffer.
    StreamBuffer blend;
    ASSERT_EQ(blend.AddStream(4, ESET_BLEND, 4, 0), 1);
    D3DVERTEXBUFFER_DESC desc = {};
    ASSERT_EQ(blend.GetStreamBuffer(0)->GetDesc(&desc), D3D_OK);
    // Four vertices of 20 bytes: 16 for the weights and 4 for the bone indices.
    EXPECT_EQ(desc.Size, 80u);
    buffer.Release();
    EXPECT_EQ(buffer.GetStreamCount(), 0);
}

TEST_F(StreamBufferTest, DeclarationsAreSharedOnlyByEqualStreamLists) {
    StreamBuffer a, b, c, d;
    // a, b and c get the same first two streams, so any difference between their declarations
    // comes from the texture coordinate stream alone.
    for (StreamBuffer* s : {&a, &b, &c}) {
        ASSERT_EQ(s->AddStream(3, ESET_POSITION, 0, 0), 1);
        ASSERT_EQ(s->AddStream(3, ESET_NORMAL, 0, 0), 1);
    }
    ASSERT_EQ(a.AddStream(3, ESET_TEXCOORD, 0, 0), 1);
    ASSERT_EQ(b.AddStream(3, ESET_TEXCOORD, 2, 0), 1);  // the same elements as param 0
    ASSERT_EQ(c.AddStream(3, ESET_TEXCOORD, 3, 0), 1);  // same key, other element type
    ASSERT_EQ(d.AddStream(3, ESET_NORMAL, 0, 0), 1);    // same kinds in another order
    ASSERT_EQ(d.AddStream(3, ESET_POSITION, 0, 0), 1);
    ASSERT_EQ(d.AddStream(3, ESET_TEXCOORD, 0, 0), 1);
    for (StreamBuffer* s : {&a, &b, &c, &d})
        ASSERT_EQ(s->BuildVertexDeclaration(), 1);
    EXPECT_EQ(a.GetVertexDeclaration(), b.GetVertexDeclaration());
    EXPECT_NE(a.GetVertexDeclaration(), c.GetVertexDeclaration());
    EXPECT_NE(a.GetVertexDeclaration(), d.GetVertexDeclaration());
    // All four lists hold one position, one normal and one texture coordinate stream and so count
    // alike in the key. The cache has to compare the elements as well: a and b share an entry,
    // while c and d get one each.
    EXPECT_EQ(VertexDeclarationManager::GetInstance().GetEntryCount(), 3u);

    D3DVERTEXELEMENT9 elements[32];
    UINT count = 0;
    ASSERT_EQ(c.GetVertexDeclaration()->GetDeclaration(elements, &count), D3D_OK);
    // The count may include the end marker, so it is checked only as a lower bound.
    ASSERT_GE(count, 3u);
    EXPECT_EQ(elements[2].Type, D3DDECLTYPE_FLOAT3);
    // The stream number is the place in the order of the AddStream calls, here the third.
    EXPECT_EQ(elements[2].Stream, 2);

    // Rebuilding keeps one reference; releasing all buffers empties the cache.
    ASSERT_EQ(a.BuildVertexDeclaration(), 1);
    // Since b still holds the entry it shares with a, the count stays at 3. A reference left over
    // from the rebuild would keep that entry alive and make the final count 1.
    a.Release();
    EXPECT_EQ(VertexDeclarationManager::GetInstance().GetEntryCount(), 3u);
    b.Release();
    c.Release();
    d.Release();
    EXPECT_EQ(VertexDeclarationManager::GetInstance().GetEntryCount(), 0u);
}

// Positions in the xy plane with texture coordinates equal to them: tangents along +x, binormals
// along +y; a vertex no triangle uses packs as 127, 127, 127, 0.
TEST_F(StreamBufferTest, TangentsFollowTheTextureDirections) {
    // Managed buffers keep a copy of their contents, so the packed vectors can be read back.
    const DWORD flags = g_dwInit3DFlags;
    g_dwInit3DFlags &= ~static_cast<DWORD>(INIT3DFLAG_OPENGLES);
    // Puts the global flags back even when an ASSERT leaves the test early. It is declared before
    // the buffers, so it runs after they are destroyed.
    struct Restore {
        DWORD flags;
        ~Restore() { g_dwInit3DFlags = flags; }
    } restore{flags};
    const float positions[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}};
    const float uv[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
    // Two triangles form the unit square and share the edge from vertex 1 to vertex 2. Vertex 4 is
    // left out on purpose.
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    StreamBuffer buffer;
    // The position stream and index buffer must come first: AddTangentStream is given strides but
    // no counts, so the 5 vertices and 6 indices have to come from the buffer itself.
    ASSERT_EQ(buffer.AddStream(5, ESET_POSITION, 0, 0), 1);
    ASSERT_EQ(buffer.CreateIndexBuffer(6, 0, D3DFMT_INDEX16), 1);
    ASSERT_TRUE(buffer.AddTangentStream(positions, 12, nullptr, 0, uv, 8, indices));
    ASSERT_EQ(buffer.GetStreamCount(), 2);
    // Each component is packed from -1..1 into a byte: 1 becomes 255 and 0 becomes 127, which is
    // 127.5 cut down. Tangent (1, 0, 0) is therefore 255, 127, 127 and binormal (0, 1, 0) is 127,
    // 255, 127, each followed by a zero byte.
    const std::array<BYTE, 8> along = {255, 127, 127, 0, 127, 255, 127, 0};
    for (UINT v = 0; v < 4; ++v)
        EXPECT_EQ(TangentOf(buffer, 1, v), along) << v;
    const std::array<BYTE, 8> unused = {127, 127, 127, 0, 127, 127, 127, 0};
    EXPECT_EQ(TangentOf(buffer, 1, 4), unused);

    // Texture coordinates that span nothing (all equal) give zero vectors.
    const float flat[5][2] = {};
    StreamBuffer degenerate;
    ASSERT_EQ(degenerate.AddStream(5, ESET_POSITION, 0, 0), 1);
    ASSERT_EQ(degenerate.CreateIndexBuffer(6, 0, D3DFMT_INDEX16), 1);
    // This call also supplies the optional second array, with the positions standing in for it.
    // The result for vertex 0 must still be the packed zero vectors.
    ASSERT_TRUE(degenerate.AddTangentStream(positions, 12, positions, 12, flat, 8, indices));
    EXPECT_EQ(TangentOf(degenerate, 1, 0), unused);
}

TEST_F(StreamBufferTest, TangentsRefuseIndicesOutsideTheMesh) {
    const float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // With four vertices the valid indices are 0 to 3, so the last index is one too high.
    const WORD bad[6] = {0, 1, 2, 2, 1, 4};
    StreamBuffer buffer;
    ASSERT_EQ(buffer.AddStream(4, ESET_POSITION, 0, 0), 1);
    ASSERT_EQ(buffer.CreateIndexBuffer(6, 0, D3DFMT_INDEX16), 1);
    EXPECT_FALSE(buffer.AddTangentStream(positions, 12, nullptr, 0, uv, 8, bad));
    // A refused call must not leave a half-made tangent stream behind.
    EXPECT_EQ(buffer.GetStreamCount(), 1);
    EXPECT_FALSE(buffer.AddTangentStream(positions, 12, nullptr, 0, nullptr, 8, bad));
    EXPECT_FALSE(buffer.AddTangentStream(positions, 12, nullptr, 0, uv, 8, nullptr));
    EXPECT_EQ(buffer.GetStreamCount(), 1);
}

// Turns shader text into a device shader. Returns null when either assembling or creating fails;
// otherwise the caller owns the reference and must release it.
template <class Shader>
Shader* Assemble(IDirect3DDevice9* device, const char* text) {
    DWORD* tokens = nullptr;
    const UINT bytes = AssembleShaderText(text, static_cast<UINT>(std::strlen(text)), &tokens);
    if (bytes == 0)
        return nullptr;
    Shader* shader = nullptr;
    HRESULT hr;
    // The choice has to be made at compile time, because each create call accepts only its own
    // shader pointer type.
    if constexpr (std::is_same<Shader, IDirect3DVertexShader9>::value)
        hr = device->CreateVertexShader(tokens, &shader, bytes);
    else
        hr = device->CreatePixelShader(tokens, &shader, bytes);
    // The token block is freed before the result is checked, so a failed creation does not leak
    // it.
    std::free(tokens);
    return hr == D3D_OK ? shader : nullptr;
}

// A buffer of a position stream (clip space) and a colour stream with its declaration, drawn
// indexed through a pass-through shader pair.
TEST_F(StreamBufferTest, DrawsItsStreamsThroughTheDeclaration) {
    // Positions are passed through untransformed. The stream supplies three floats, and Direct3D
    // fills the missing w with 1.
    IDirect3DVertexShader9* vs =
        Assemble<IDirect3DVertexShader9>(device, "vs_2_0\ndcl_position v0\ndcl_color v1\nmov oPos, v0\nmov oD0, v1\n");
    IDirect3DPixelShader9* ps = Assemble<IDirect3DPixelShader9>(device, "ps_2_0\ndcl v0\nmov oC0, v0\n");
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    StreamBuffer buffer;
    ASSERT_EQ(buffer.AddStream(4, ESET_POSITION, 0, 0), 1);
    ASSERT_EQ(buffer.AddStream(4, ESET_COLOR, 0, 0), 1);
    ASSERT_EQ(buffer.CreateIndexBuffer(6, 0, D3DFMT_INDEX16), 1);
    void* data = nullptr;
    ASSERT_EQ(buffer.LockStream(0, 0, 0, &data, 0), 1);
    // The quad spans x from -1 to 0, the left half of clip space. That is why the pixel at x = 16
    // is later expected green and the one at x = 48 black.
    const float positions[4][3] = {{-1, 1, 0}, {0, 1, 0}, {-1, -1, 0}, {0, -1, 0}};
    std::memcpy(data, positions, sizeof positions);
    buffer.UnlockStream(0);
    ASSERT_EQ(buffer.LockStream(1, 0, 0, &data, 0), 1);
    const DWORD colours[4] = {d3d9test::Rgba(0, 255, 0), d3d9test::Rgba(0, 255, 0), d3d9test::Rgba(0, 255, 0),
                              d3d9test::Rgba(0, 255, 0)};
    std::memcpy(data, colours, sizeof colours);
    buffer.UnlockStream(1);
    ASSERT_EQ(buffer.LockIndexBuffer(0, 0, &data, 0), 1);
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    // A second lock is refused while the first is held. It comes after the copy, so whatever it
    // does to the pointer no longer matters.
    EXPECT_EQ(buffer.LockIndexBuffer(0, 0, &data, 0), 0);
    buffer.UnlockIndexBuffer();
    ASSERT_EQ(buffer.BuildVertexDeclaration(), 1);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    SetVertexShader(vs);
    SetPixelShader(ps);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetVertexDeclaration(buffer.GetVertexDeclaration());
    // The result is the number of streams bound: positions and colours.
    EXPECT_EQ(buffer.SetStreamSources(), 2);
    EXPECT_EQ(buffer.SetIndices(), 1);
    // The meter is global and keeps running, so the test compares the difference around the draw:
    // 6 indices make 2 triangles.
    const int32_t triangles = g_PerformanceMeter.m_iRenderObjectTriangleNum;
    ASSERT_EQ(buffer.Draw(), 1);
    EXPECT_EQ(g_PerformanceMeter.m_iRenderObjectTriangleNum - triangles, 2);
    EXPECT_EQ(d3d9test::Describe(ViewPixel(16, 16)), d3d9test::Describe(d3d9test::kGreen));
    EXPECT_EQ(d3d9test::Describe(ViewPixel(48, 16)), d3d9test::Describe(d3d9test::kBlack));

    // Device loss drops the buffers but keeps the declaration.
    buffer.OnLostDevice();
    EXPECT_EQ(buffer.GetStreamBuffer(0), nullptr);
    EXPECT_EQ(buffer.SetIndices(), 0);
    EXPECT_NE(buffer.GetVertexDeclaration(), nullptr);
    // Declaration and shaders are unbound before their references are dropped, so the engine's
    // current state does not name released objects.
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(StreamBufferTest, DynamicBufferHandsOutRoomInOrder) {
    CDynamicBuffer dynamic;
    void* v = nullptr;
    WORD* i = nullptr;
    UINT offset = 0;
    EXPECT_EQ(dynamic.Alloc(4, 4, &v, &i, &offset), 0);  // nothing created yet
    // Room for 100 bytes of vertices and 40 bytes of indices; both limits are used up together
    // below.
    ASSERT_EQ(dynamic.Create(100, 40), 1);
    EXPECT_EQ(dynamic.Alloc(0, 4, &v, &i, &offset), 0);
    ASSERT_EQ(dynamic.Alloc(60, 24, &v, &i, &offset), 1);
    EXPECT_EQ(offset, 0u);
    void* first = v;
    ASSERT_EQ(dynamic.Alloc(40, 16, &v, &i, &offset), 1);  // exactly the rest
    EXPECT_EQ(offset, 60u);
    // Both blocks come from the same mapped memory, so the second starts exactly 60 bytes after
    // the first.
    EXPECT_EQ(static_cast<BYTE*>(v) - static_cast<BYTE*>(first), 60);
    EXPECT_EQ(dynamic.Alloc(1, 2, &v, &i, &offset), 0);  // one byte more
    UINT usedVertex = 0, usedIndex = 0;
    // Bind reports the bytes handed out so far: 60 + 40 of vertices and 24 + 16 of indices.
    dynamic.Bind(20, &usedVertex, &usedIndex);
    EXPECT_EQ(usedVertex, 100u);
    EXPECT_EQ(usedIndex, 40u);
    dynamic.Reset();
    ASSERT_EQ(dynamic.Alloc(100, 40, &v, &i, &offset), 1);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(dynamic.Alloc(1, 2, &v, &i, &offset), 0);
    dynamic.Reset();
    EXPECT_EQ(dynamic.Create(0, 10), 0);
    // The two outputs still hold 100 and 40 from before, so the zeros show that Bind writes them
    // even after a failed Create.
    dynamic.Bind(20, &usedVertex, &usedIndex);
    EXPECT_EQ(usedVertex, 0u);
    EXPECT_EQ(usedIndex, 0u);
}

}  // namespace
