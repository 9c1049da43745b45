#include "d3d9/D3D9DrawTestSupport.h"
#include "engine/Engine.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/RenderState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace D3D_Engine;
using d3d9test::Pixel;

using RectPool = DynamicDPPoolEx<_TEXRECT_VERTEX>;
using BillboardPool = DynamicDPPoolEx<_BB_NR>;

class BatchPoolTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        g_lpD3DDevice = device;
        g_RenderStateCache = RenderStateCache{};
        ReleaseBatchPools();
        d3d9test::SetPixelTransforms(device, kWidth, kHeight);
    }

    void TearDown() override {
        for (IDirect3DTexture9* texture : textures)
            texture->Release();
        ReleaseBatchPools();
        g_RenderStateCache = RenderStateCache{};
        g_lpD3DDevice = nullptr;
        DeviceTest::TearDown();
    }

    IDirect3DTexture9* SolidTexture(const Pixel& colour) {
        IDirect3DTexture9* texture = d3d9test::MakeTexture(device, 1, 1, {colour});
        EXPECT_NE(texture, nullptr);
        textures.push_back(texture);
        return texture;
    }

    // The pool's own states, depth off so that later quads cover earlier ones.
    template <class Pool>
    void PrepareStates(Pool* pool, D3DCOLOR clear = 0xFF000000) {
        pool->SetDefaultStates();
        SetRenderState(D3DRS_ZENABLE, 0);
        SetRenderState(D3DRS_ZWRITEENABLE, 0);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    }

    // One indexed quad of pixels [x0, x1) x [y0, y1), white vertices.
    template <class Pool>
    int Quad(Pool* pool, IDirect3DBaseTexture9* texture, float x0, float y0, float x1, float y1,
             DWORD* base = nullptr) {
        typename Pool::VertexType* v = nullptr;
        WORD* i = nullptr;
        DWORD first = 0;
        if (!pool->Alloc(4, 6, texture, D3DPT_TRIANGLELIST, &v, &i, &first))
            return 0;
        const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
        for (int k = 0; k < 4; ++k) {
            v[k].vPos = _POINT3(corners[k][0], corners[k][1], 0.0f);
            v[k].dwColor = 0xFFFFFFFF;
            v[k].tu = corners[k][2];
            v[k].tv = corners[k][3];
        }
        const WORD order[6] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k)
            i[k] = static_cast<WORD>(first + order[k]);
        if (base)
            *base = first;
        return 1;
    }

    Pixel At(const std::vector<uint8_t>& pixels, int x, int y) { return d3d9test::PixelAt(pixels, kWidth, x, y); }

    std::vector<IDirect3DTexture9*> textures;
};

TEST_F(BatchPoolTest, RequestsOutsideOneBlockAreRefusedWithoutLocking) {
    RectPool* pool = RectPool::GetInstance();
    EXPECT_EQ(pool, RectPool::GetInstance());
    _TEXRECT_VERTEX* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 99;
    const std::pair<DWORD, DWORD> refused[] = {{0, 0}, {401, 6}, {4, 601}};
    for (const auto& request : refused) {
        EXPECT_EQ(pool->Alloc(request.first, request.second, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 0)
            << request.first << "," << request.second;
        EXPECT_FALSE(pool->IsLocked());
        EXPECT_EQ(pool->GetChunkCount(), 0u);
    }
    // A whole block in one request; the next one of the same key needs a new block and chunk.
    ASSERT_EQ(pool->Alloc(400, 600, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    ASSERT_EQ(pool->Alloc(1, 0, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);  // other key: non-indexed
    ASSERT_EQ(pool->Alloc(1, 3, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);
    EXPECT_EQ(pool->GetChunkCount(), 3u);
    EXPECT_EQ(pool->GetBlocksInUse(), 3u);
    EXPECT_EQ(pool->GetBatchCount(), 2u);
}

TEST_F(BatchPoolTest, WithoutDeviceNothingIsHandedOut) {
    g_lpD3DDevice = nullptr;
    _TEXRECT_VERTEX* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 0;
    EXPECT_EQ(RectPool::GetInstance()->Alloc(4, 6, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 0);
    EXPECT_EQ(RectPool::GetInstance()->GetBlocksInUse(), 0u);
    EXPECT_EQ(RectPool::GetInstance()->GetBatchCount(), 0u);
    g_lpD3DDevice = device;
}

// Many quads of two textures, interleaved as a checkerboard: each texture's quads are drawn from
// few blocks (100 quads a block), and every cell shows its own texture.
TEST_F(BatchPoolTest, CheckerboardOfTwoTexturesDrawsOneCallPerBlock) {
    IDirect3DTexture9* red = SolidTexture(d3d9test::kRed);
    IDirect3DTexture9* green = SolidTexture(d3d9test::kGreen);
    BillboardPool* pool = BillboardPool::GetInstance();
    PrepareStates(pool);
    constexpr int kCell = 2;
    int quads = 0;
    for (int y = 0; y < kHeight; y += kCell)
        for (int x = 0; x < kWidth; x += kCell) {
            IDirect3DTexture9* texture = ((x + y) / kCell) % 2 == 0 ? red : green;
            ASSERT_EQ(Quad(pool, texture, x, y, x + kCell, y + kCell), 1);
            ++quads;
        }
    ASSERT_EQ(quads, 512);
    EXPECT_EQ(pool->GetBatchCount(), 2u);
    EXPECT_EQ(pool->GetBlocksInUse(), 6u);  // 256 quads of each texture: 100 + 100 + 56
    const DWORD before = pool->GetDrawCallCount();
    ASSERT_EQ(pool->Flush(), 1);
    EXPECT_EQ(pool->GetDrawCallCount() - before, 6u);
    pool->ClearBatches();

    const std::vector<uint8_t> pixels = view->ReadPixels();
    int wrong = 0;
    for (int y = 0; y < kHeight; y += kCell)
        for (int x = 0; x < kWidth; x += kCell) {
            const Pixel expected = ((x + y) / kCell) % 2 == 0 ? d3d9test::kRed : d3d9test::kGreen;
            for (int dy = 0; dy < kCell; ++dy)
                for (int dx = 0; dx < kCell; ++dx)
                    if (!d3d9test::Near(At(pixels, x + dx, y + dy), expected))
                        ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // The next frame reuses the chunks from block 0.
    EXPECT_EQ(pool->GetBlocksInUse(), 0u);
    const DWORD chunks = pool->GetChunkCount();
    DWORD base = 7;
    ASSERT_EQ(Quad(pool, red, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 0u);
    ASSERT_EQ(Quad(pool, red, 4, 0, 8, 4, &base), 1);
    EXPECT_EQ(base, 4u);
    EXPECT_EQ(pool->GetChunkCount(), chunks);
    pool->ClearBatches();
    pool->UnLock();
}

// Keys are drawn in texture-pointer order whatever the order of the calls: where quads of the two
// textures overlap, the higher pointer's texture ends on top.
TEST_F(BatchPoolTest, KeysAreDrawnInTexturePointerOrder) {
    IDirect3DTexture9* a = SolidTexture(d3d9test::kRed);
    IDirect3DTexture9* b = SolidTexture(d3d9test::kBlue);
    IDirect3DTexture9* low = a < b ? a : b;
    IDirect3DTexture9* high = a < b ? b : a;
    const Pixel highColour = high == a ? d3d9test::kRed : d3d9test::kBlue;
    RectPool* pool = RectPool::GetInstance();
    PrepareStates(pool, 0xFF808080);
    ASSERT_EQ(Quad(pool, high, 0, 0, 32, 32), 1);
    ASSERT_EQ(Quad(pool, low, 0, 0, 32, 32), 1);
    // A null texture is a key of its own and comes first: covered by both.
    ASSERT_EQ(Quad(pool, nullptr, 0, 0, 64, 32), 1);
    pool->Flush();
    pool->ClearBatches();
    const std::vector<uint8_t> pixels = view->ReadPixels();
    EXPECT_EQ(d3d9test::Describe(At(pixels, 16, 16)), d3d9test::Describe(highColour));
    // The null-texture quad was drawn too (whatever an empty stage gives, it is not the grey clear).
    EXPECT_FALSE(d3d9test::Near(At(pixels, 48, 16), Pixel{128, 128, 128, 255}, 8))
        << d3d9test::Describe(At(pixels, 48, 16));
}

TEST_F(BatchPoolTest, NonIndexedKeyComesBeforeIndexedOfTheSameTexture) {
    IDirect3DTexture9* white = SolidTexture(d3d9test::kWhite);
    RectPool* pool = RectPool::GetInstance();
    PrepareStates(pool);
    // Indexed first in call order, then a non-indexed triangle list over the same place.
    _TEXRECT_VERTEX* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 0;
    ASSERT_EQ(pool->Alloc(4, 6, white, D3DPT_TRIANGLELIST, &v, &i, &base), 1);
    const float quad[4][2] = {{0, 0}, {64, 0}, {0, 32}, {64, 32}};
    for (int k = 0; k < 4; ++k) {
        v[k].vPos = _POINT3(quad[k][0], quad[k][1], 0.0f);
        v[k].dwColor = d3d9test::Rgba(0, 0, 255);
        v[k].tu = v[k].tv = 0.0f;
    }
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k)
        i[k] = static_cast<WORD>(base + order[k]);
    ASSERT_EQ(pool->Alloc(6, 0, white, D3DPT_TRIANGLELIST, &v, &i, &base), 1);
    const int list[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) {
        v[k].vPos = _POINT3(quad[list[k]][0], quad[list[k]][1], 0.0f);
        v[k].dwColor = d3d9test::Rgba(255, 0, 0);
        v[k].tu = v[k].tv = 0.0f;
    }
    EXPECT_EQ(pool->GetBatchCount(), 2u);
    const DWORD before = pool->GetDrawCallCount();
    pool->Flush();
    EXPECT_EQ(pool->GetDrawCallCount() - before, 2u);
    pool->ClearBatches();
    // The indexed (blue) key is drawn last.
    EXPECT_EQ(d3d9test::Describe(ViewPixel(32, 16)), d3d9test::Describe(d3d9test::kBlue));
}

TEST_F(BatchPoolTest, SmallRequestGoesToTheNewestBlockWithRoom) {
    RectPool* pool = RectPool::GetInstance();
    _TEXRECT_VERTEX* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 0;
    ASSERT_EQ(pool->Alloc(396, 594, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);  // block 0: room for one quad
    ASSERT_EQ(pool->Alloc(100, 150, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);  // does not fit: block 1
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetBlocksInUse(), 2u);
    ASSERT_EQ(pool->Alloc(4, 6, nullptr, D3DPT_TRIANGLELIST, &v, &i, &base), 1);
    EXPECT_EQ(base, 100u);  // in block 1, not in the room left in block 0
    EXPECT_EQ(pool->GetBlocksInUse(), 2u);
    pool->ClearBatches();
    pool->UnLock();
}

// Requests of one key in a row skip the key lookup: switching keys, filling a block and
// starting a new frame must each still place the quad where the lookup would.
TEST_F(BatchPoolTest, RepeatedKeyFollowsSwitchesFullBlocksAndNewFrames) {
    IDirect3DTexture9* red = SolidTexture(d3d9test::kRed);
    IDirect3DTexture9* green = SolidTexture(d3d9test::kGreen);
    BillboardPool* pool = BillboardPool::GetInstance();
    PrepareStates(pool);
    DWORD base = 99;
    ASSERT_EQ(Quad(pool, red, 0, 0, 4, 4, &base), 1);
    ASSERT_EQ(Quad(pool, green, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 0u);
    ASSERT_EQ(Quad(pool, red, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 4u);  // back in red's block, after red's first quad
    EXPECT_EQ(pool->GetBlocksInUse(), 2u);
    for (int k = 2; k < 100; ++k)
        ASSERT_EQ(Quad(pool, red, 0, 0, 4, 4), 1);
    EXPECT_EQ(pool->GetBlocksInUse(), 2u);
    ASSERT_EQ(Quad(pool, red, 0, 0, 4, 4, &base), 1);  // red's block is full: a new one
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetBlocksInUse(), 3u);
    ASSERT_EQ(Quad(pool, green, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 4u);
    pool->Flush();
    pool->ClearBatches();

    // A new frame: the same key as the last request starts again from block 0, alone.
    ASSERT_EQ(Quad(pool, green, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetBatchCount(), 1u);
    EXPECT_EQ(pool->GetBlocksInUse(), 1u);
    ASSERT_EQ(Quad(pool, green, 4, 0, 8, 4, &base), 1);
    EXPECT_EQ(base, 4u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const DWORD before = pool->GetDrawCallCount();
    pool->Flush();
    EXPECT_EQ(pool->GetDrawCallCount() - before, 1u);
    pool->ClearBatches();
    const std::vector<uint8_t> pixels = view->ReadPixels();
    EXPECT_EQ(d3d9test::Describe(At(pixels, 2, 2)), d3d9test::Describe(d3d9test::kGreen));
    EXPECT_EQ(d3d9test::Describe(At(pixels, 6, 2)), d3d9test::Describe(d3d9test::kGreen));
    EXPECT_EQ(d3d9test::Describe(At(pixels, 10, 2)), d3d9test::Describe(Pixel{0, 0, 0, 255}));

    // After a device loss too.
    ASSERT_EQ(Quad(pool, green, 0, 0, 4, 4), 1);
    OnLostBillboardPools();
    ASSERT_EQ(Quad(pool, green, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetBlocksInUse(), 1u);
    pool->ClearBatches();
    pool->UnLock();
}

// A run of quads taken at once lands where as many one-quad requests would: in the newest block of
// the key with room, then in an older block's leftover room, then in a new block; quads given
// back are neither counted nor drawn.
TEST_F(BatchPoolTest, QuadRunsLandWhereSingleQuadsWouldAndGiveBackTheRest) {
    IDirect3DTexture9* green = SolidTexture(d3d9test::kGreen);
    BillboardPool* pool = BillboardPool::GetInstance();
    PrepareStates(pool);
    _BB_NR* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 0;
    ASSERT_EQ(pool->Alloc(390, 585, green, D3DPT_TRIANGLELIST, &v, &i, &base), 1);  // block 0: room for two quads
    // The blocks are locked buffer memory: cleared as bytes.
    std::memset(static_cast<void*>(v), 0, 390 * sizeof(_BB_NR));
    std::memset(i, 0, 585 * sizeof(WORD));
    ASSERT_EQ(pool->Alloc(100, 150, green, D3DPT_TRIANGLELIST, &v, &i, &base), 1);  // block 1
    std::memset(static_cast<void*>(v), 0, 100 * sizeof(_BB_NR));
    std::memset(i, 0, 150 * sizeof(WORD));
    struct Run {
        DWORD wanted;
        int taken;
        DWORD base;
        DWORD blocks;
    };
    const Run runs[] = {
        {80, 75, 100, 2},  // the rest of block 1, the newest with room
        {10, 2, 390, 2},   // then block 0's two
        {10, 10, 0, 3},    // then a new block
        {1, 1, 40, 3},
    };
    for (const Run& run : runs) {
        _BB_NR* quads = nullptr;
        WORD* indices = nullptr;
        EXPECT_EQ(pool->AllocQuads(run.wanted, green, &quads, &indices, &base), run.taken) << run.wanted;
        EXPECT_EQ(base, run.base) << run.wanted;
        EXPECT_EQ(pool->GetBlocksInUse(), run.blocks) << run.wanted;
        std::memset(static_cast<void*>(quads), 0, static_cast<size_t>(run.taken) * 4 * sizeof(_BB_NR));
        std::memset(indices, 0, static_cast<size_t>(run.taken) * 6 * sizeof(WORD));
    }
    pool->ClearBatches();

    // Three of four quads written, one given back: the next request takes its place, and only the
    // written quads draw.
    PrepareStates(pool);
    _BB_NR* quads = nullptr;
    WORD* indices = nullptr;
    ASSERT_EQ(pool->AllocQuads(4, green, &quads, &indices, &base), 4);
    ASSERT_EQ(base, 0u);
    static constexpr WORD kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int q = 0; q < 4; ++q) {
        const float x0 = 4.0f * static_cast<float>(q), x1 = x0 + 4.0f;
        const float corners[4][2] = {{x0, 0}, {x1, 0}, {x0, 4}, {x1, 4}};
        for (int k = 0; k < 4; ++k) {
            _BB_NR& vertex = quads[4 * q + k];
            vertex.vPos = _POINT3(corners[k][0], corners[k][1], 0.0f);
            vertex.dwColor = 0xFFFFFFFF;
            vertex.tu = 0.0f;
            vertex.tv = 0.0f;
        }
        for (int k = 0; k < 6; ++k)
            indices[6 * q + k] = static_cast<WORD>(base + 4 * q + kOrder[k]);
    }
    pool->GiveBackQuads(1);
    ASSERT_EQ(Quad(pool, green, 0, 8, 4, 12, &base), 1);
    EXPECT_EQ(base, 12u);
    ASSERT_EQ(Quad(pool, green, 4, 8, 8, 12, &base), 1);
    const DWORD before = pool->GetDrawCallCount();
    pool->Flush();
    EXPECT_EQ(pool->GetDrawCallCount() - before, 1u);
    pool->ClearBatches();
    const std::vector<uint8_t> pixels = view->ReadPixels();
    for (int x : {2, 6, 10})
        EXPECT_EQ(d3d9test::Describe(At(pixels, x, 2)), d3d9test::Describe(d3d9test::kGreen)) << x;
    EXPECT_EQ(d3d9test::Describe(At(pixels, 14, 2)), d3d9test::Describe(Pixel{0, 0, 0, 255}));
    EXPECT_EQ(d3d9test::Describe(At(pixels, 2, 10)), d3d9test::Describe(d3d9test::kGreen));
    EXPECT_EQ(d3d9test::Describe(At(pixels, 6, 10)), d3d9test::Describe(d3d9test::kGreen));
    pool->UnLock();
}

TEST_F(BatchPoolTest, FlushRepeatsUntilClearedAndSkipsUndrawableTypes) {
    RectPool* pool = RectPool::GetInstance();
    PrepareStates(pool);
    ASSERT_EQ(Quad(pool, nullptr, 0, 0, 8, 8), 1);
    _TEXRECT_VERTEX* v = nullptr;
    WORD* i = nullptr;
    DWORD base = 0;
    for (D3DPRIMITIVETYPE type : {D3DPT_POINTLIST, D3DPT_LINESTRIP, D3DPT_TRIANGLEFAN})
        EXPECT_EQ(pool->Alloc(3, 0, nullptr, type, &v, &i, &base), 1) << type;
    // A strip block with too few vertices for a triangle draws nothing either.
    ASSERT_EQ(pool->Alloc(1, 0, nullptr, D3DPT_TRIANGLESTRIP, &v, &i, &base), 1);
    std::memset(static_cast<void*>(v), 0, sizeof(_TEXRECT_VERTEX));
    EXPECT_EQ(pool->GetBatchCount(), 5u);
    DWORD before = pool->GetDrawCallCount();
    pool->Flush();
    pool->Flush();
    EXPECT_EQ(pool->GetDrawCallCount() - before, 2u);
    pool->ClearBatches();
    before = pool->GetDrawCallCount();
    pool->Flush();
    EXPECT_EQ(pool->GetDrawCallCount(), before);
}

TEST_F(BatchPoolTest, LostDeviceReleasesChunksAndStartsAgainAtBlockZero) {
    BillboardPool* pool = BillboardPool::GetInstance();
    DWORD base = 0;
    ASSERT_EQ(Quad(pool, nullptr, 0, 0, 4, 4), 1);
    ASSERT_EQ(Quad(pool, nullptr, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 4u);
    OnLostBillboardPools();
    EXPECT_EQ(pool->GetChunkCount(), 0u);
    EXPECT_EQ(pool->GetBatchCount(), 0u);
    EXPECT_FALSE(pool->IsLocked());
    ASSERT_EQ(Quad(pool, nullptr, 0, 0, 4, 4, &base), 1);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(pool->GetChunkCount(), 1u);
    // The textured-rectangle pool is not part of the device-loss step.
    ASSERT_EQ(Quad(RectPool::GetInstance(), nullptr, 0, 0, 4, 4), 1);
    OnLostBillboardPools();
    EXPECT_EQ(RectPool::GetInstance()->GetChunkCount(), 1u);
    RectPool::GetInstance()->ClearBatches();
    RectPool::GetInstance()->UnLock();
}

TEST_F(BatchPoolTest, FlushWithBlendSetsTheBlendPairOfTheMode) {
    RectPool* pool = RectPool::GetInstance();
    struct Case {
        DWORD mode, source, destination;
    };
    const Case cases[] = {{3, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                          {12, D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE},
                          {7, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                          {2, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}};
    for (const Case& c : cases) {
        EXPECT_EQ(pool->FlushWithBlend(c.mode), 1);
        DWORD source = 0, destination = 0;
        device->GetRenderState(D3DRS_SRCBLEND, &source);
        device->GetRenderState(D3DRS_DESTBLEND, &destination);
        EXPECT_EQ(source, c.source) << c.mode;
        EXPECT_EQ(destination, c.destination) << c.mode;
    }
}

}  // namespace
