// Which objects the drawing passes draw, in which pass and order, with the model services
// recording every draw: the ring walk, the deferred lists and their replays, the near and
// highlight passes, the model order and the batches' runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "support/FakeTerrainModels.h"
#include "support/TempDir.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectRingWalk.h"

using namespace D3D_Engine;

namespace {

// The walk within a square visits the cells of the full ring walk that lie in the square, in its
// order, wherever the centre lies (inside, on an edge, beside or far off) and however far the rings
// reach; from far off, rings as wide as an int's range visit the square's cells once each.
TEST(RingCells, TheWalkWithinTheSquareIsTheRingWalkCut) {
    using Cells = std::vector<std::pair<int, int>>;
    const auto walked = [](long long cx, long long cy, long long lastRing, int n) {
        Cells cells;
        WalkRingCells(cx, cy, lastRing, n, [&](int x, int y) { cells.emplace_back(x, y); });
        return cells;
    };
    for (int n : {1, 4, 7})
        for (const auto& [cx, cy] :
             std::vector<std::pair<int, int>>{{0, 0}, {3, 2}, {6, 6}, {-5, 2}, {2, -9}, {12, 12}})
            for (int lastRing : {0, 1, 3, 20}) {
                const int side = 2 * lastRing + 1, c = side / 2;
                Cells full;
                for (int k = 0; k <= lastRing; ++k)
                    for (int i = 0; i < (k == 0 ? 1 : 8 * k); ++i) {
                        const unsigned packed = GetPositionByRing(k, i, side);
                        const int x = cx + static_cast<int>(packed >> 16) - c,
                                  y = cy + static_cast<int>(packed & 0xFFFF) - c;
                        if (x >= 0 && y >= 0 && x < n && y < n)
                            full.emplace_back(x, y);
                    }
                EXPECT_EQ(walked(cx, cy, lastRing, n), full) << n << " (" << cx << ", " << cy << ") " << lastRing;
            }
    const Cells far = walked(-(1LL << 60), 3, 1LL << 61, 7);
    EXPECT_EQ(far.size(), 49u);
    const std::set<std::pair<int, int>> distinct(far.begin(), far.end());
    EXPECT_EQ(distinct.size(), 49u);
    EXPECT_TRUE(walked(-(1LL << 60), 3, (1LL << 60) - 1, 7).empty());  // the rings end short of the square
}

class ObjectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        m_base = std::wstring(m_dir.path().begin(), m_dir.path().end());
        m_caps[0] = g_DeviceCaps.dwTerrainCaps;
        m_caps[1] = g_DeviceCaps.dwDeviceCaps;
        g_DeviceCaps.dwTerrainCaps = 0;
        g_DeviceCaps.dwDeviceCaps = 0;  // the fixed path: no device here, the services draw
        // 40 x 40 blocks of 25 units; range 50 walks rings 0..2 round block (20, 20).
        m_m.Load(1000, 25, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
        m_m.SetSceneRange(50, 0);
    }
    void TearDown() override {
        m_m.Release();
        g_DeviceCaps.dwTerrainCaps = m_caps[0];
        g_DeviceCaps.dwDeviceCaps = m_caps[1];
        SetBundleDirectory(nullptr);
    }
    int Add(const wchar_t* file, float x, float y, DWORD renderFlags = 0, float half = 1.0f) {
        TObjectAABB box;
        box.vMin = _POINT3(-half, -1, 0);
        box.vMax = _POINT3(half, 1, 2);
        D3DXMATRIX at;
        D3DXMatrixIdentity(&at);
        at._41 = x;
        at._42 = y;
        const int i = m_m.AddObject(file, "box", &box, &at, -1, 3, -1);
        if (renderFlags)
            m_m.SetObjectRenderState(i, renderFlags, 128);
        return i;
    }
    // The x positions of the draws since the last call, sorted.
    std::vector<float> Drawn(bool sorted = true) {
        std::vector<float> xs;
        for (const auto& d : m_fake.models.draws)
            xs.push_back(d.x);
        m_fake.models.draws.clear();
        if (sorted)
            std::sort(xs.begin(), xs.end());
        return xs;
    }

    testsupport::TempDir m_dir;
    std::wstring m_base;
    DWORD m_caps[2] = {};
    faketerrain::ScopedTerrainModels m_fake;
    CTerrainObjectManager m_m;
};

TEST_F(ObjectDrawTest, TheWalkDrawsTheRingsAndDefersLateObjectsToTheirPasses) {
    ASSERT_EQ(m_m.GetRingSize(), 5);
    // One plain object per block along row 20, from block 16 to 24; blocks 18..22 are walked.
    for (int bx = 16; bx <= 24; ++bx)
        Add(L"a.p3d", bx * 25.0f + 12.0f, 512.0f);
    const int blended = Add(L"a.p3d", 512.0f, 505.0f, 1);
    const int late = Add(L"a.p3d", 514.0f, 505.0f, 0x100000);
    // Spans blocks 19 and 20: collected once.
    Add(L"a.p3d", 500.0f, 520.0f, 0, 10.0f);
    m_m.SetPosition(512, 512, 0, -1, 0);

    TObjectRenderStats stats;
    EXPECT_EQ(m_m.Render(0, &stats), 1);
    EXPECT_EQ(Drawn(), (std::vector<float>{462, 487, 500, 512, 537, 562}));
    EXPECT_EQ(stats.iCounter[2], m_m.GetObjectNum());
    EXPECT_EQ(stats.iCounter[3], 6);
    EXPECT_EQ(stats.iCounter[4], 6);
    EXPECT_EQ(stats.iCounter[5], 1);
    EXPECT_EQ(stats.iCounter[6], 1);
    EXPECT_EQ(m_m.GetDeferredNum(0), 1);
    EXPECT_EQ(m_m.GetDeferredNum(1), 1);

    // The replays draw the deferred objects with their own flags, then have nothing left.
    EXPECT_EQ(m_m.Render(OBJECT_PASS_NOZWRITE, nullptr), 1);
    ASSERT_EQ(m_fake.models.draws.size(), 1u);
    EXPECT_EQ(m_fake.models.draws[0].x, 514.0f);
    EXPECT_EQ(m_fake.models.draws[0].flags & 0x100000u, 0x100000u);
    Drawn();
    EXPECT_EQ(m_m.Render(OBJECT_PASS_BLENDED, nullptr), 1);
    ASSERT_EQ(m_fake.models.draws.size(), 1u);
    EXPECT_EQ(m_fake.models.draws[0].flags & 7u, 1u);
    EXPECT_NEAR(m_fake.models.draws[0].alpha, 128.0f / 255.0f, 1e-6f);
    Drawn();
    EXPECT_EQ(m_m.Render(OBJECT_PASS_BLENDED, nullptr), 0);
    EXPECT_EQ(m_m.Render(OBJECT_PASS_NOZWRITE, nullptr), 0);
    EXPECT_TRUE(m_fake.models.draws.empty());

    // The near pass: rings 0 and 1, marked objects only; a blended near object is neither
    // drawn nor deferred. The highlight pass lists a highlighted blended object directly.
    m_m.SetObjectRenderState(blended, 1 | 0x400000 | 0x80, 128);
    m_m.SetObjectRenderState(late, 0x400000, 255);
    const int far = Add(L"a.p3d", 560.0f, 505.0f, 0x400000);  // ring 2
    m_m.SetPosition(512, 512, 0, -1, 1);
    EXPECT_EQ(m_m.Render(OBJECT_PASS_NEAR, nullptr), 1);
    EXPECT_EQ(Drawn(), (std::vector<float>{514}));
    EXPECT_EQ(m_m.GetDeferredNum(0), 0);
    EXPECT_EQ(m_m.Render(OBJECT_PASS_HIGHLIGHT, nullptr), 1);
    ASSERT_EQ(m_fake.models.draws.size(), 1u);
    EXPECT_EQ(m_fake.models.draws[0].x, 512.0f);
    EXPECT_EQ(m_fake.models.draws[0].flags & 0x100000u, 0x100000u);  // no depth writes
    Drawn();
    // Hidden and unloaded scenes draw nothing.
    m_m.SetObjectVisible(far, 0);
    m_m.SetObjectRenderState(late, 0, 255);
    m_m.Render(0, nullptr);
    const std::vector<float> last = Drawn();
    EXPECT_EQ(std::count(last.begin(), last.end(), 560.0f), 0);
    EXPECT_EQ(std::count(last.begin(), last.end(), 514.0f), 1);
    m_m.SetSceneRange(0, 0);
    EXPECT_EQ(m_m.Render(0, nullptr), 0);
}

// A range past the map walks the map's blocks, whatever the range and wherever the viewer: from
// inside it every block loads and every object draws; from 40,000 blocks west a range of 40,000
// blocks reaches the first column alone. Each walk (the load, the update, the draws, the picks) ends
// at once: the rings beyond the map are stepped over, not walked.
TEST_F(ObjectDrawTest, ARangePastTheMapWalksTheMapsBlocks) {
    for (float x : {12.0f, 512.0f, 987.0f})
        for (float y : {12.0f, 987.0f})
            Add(L"a.p3d", x, y);
    struct Case {
        int range;
        float x;
        int loaded;
        std::vector<float> drawn;
    };
    const Case cases[] = {
        {2147483647, 512.0f, 1600, {12, 12, 512, 512, 987, 987}},
        {2147483647, -1e6f, 1600, {12, 12, 512, 512, 987, 987}},
        {1000000, -1e6f, 40, {12, 12}},
        {1000000, 1e30f, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        SCOPED_TRACE(c.x);
        m_m.SetSceneRange(c.range, 0);
        m_m.SetPosition(c.x, 512, 0, -1, 1);
        EXPECT_EQ(m_m.GetLoadedBlockNum(), c.loaded);
        m_m.Update(0.1f);
        m_m.Render(0, nullptr);
        EXPECT_EQ(Drawn(), c.drawn);
        m_m.PRTRender();
        const _POINT3 ray[2] = {_POINT3(512, 12, 100), _POINT3(512, 12, -100)};
        m_m.Pick(ray, 0, nullptr, nullptr, 0);
    }
    // Moving from the map's middle to far west of it unloads what the old window held beyond the new
    // one, which reaches the first three columns alone.
    m_m.SetSceneRange(2147483647, 0);
    m_m.SetPosition(512, 512, 0, -1, 1);
    ASSERT_EQ(m_m.GetLoadedBlockNum(), 1600);
    m_m.SetPosition(-1e30f, 512, 0, -1, 0);
    EXPECT_EQ(m_m.GetLoadedBlockNum(), 3 * 40);
}

TEST_F(ObjectDrawTest, ModelsDrawUnsortedFirstThenByRenderOrderAndBatchesKeepTheirRuns) {
    const int a = Add(L"a.p3d", 500, 500), b = Add(L"b.p3d", 505, 500), c = Add(L"c.p3d", 510, 500);
    const int d = Add(L"d.p3d", 515, 500);
    const auto order = [this](int object, int value) {
        const_cast<TTerrainModel*>(m_m.GetModel(m_m.GetObject(object)->iModel))->iRenderOrder = value;
    };
    order(a, 5);
    order(b, 2);
    order(d, 2);
    m_m.SetPosition(512, 512, 0, -1, 0);
    // Listed in the order a (5), b (2), c (unsorted), d (2).
    for (const int i : {a, b, c, d})
        EXPECT_EQ(m_m.ListRenderObject(i), 1);
    EXPECT_EQ(m_m.GetModelRenderFront(), 1);
    EXPECT_EQ(m_m.GetModelRenderBack(), 3);
    m_m.RenderListFixed(0, nullptr);
    // Unsorted first, then ascending render order; of two equal orders the one listed later
    // stands behind the earlier in the sorted part and is drawn first.
    const std::vector<int32_t> expect = {m_m.GetObject(c)->iModel, m_m.GetObject(d)->iModel, m_m.GetObject(b)->iModel,
                                         m_m.GetObject(a)->iModel};
    EXPECT_EQ(m_m.GetLastDrawOrder(), expect);
    EXPECT_EQ(Drawn(false), (std::vector<float>{510, 515, 505, 500}));

    // One model's batch: plain, PRT-lit and blended objects come in three runs whatever the
    // listing order; the blend mode applies only after the plain run.
    const int blendedObj = Add(L"a.p3d", 501, 501, 1);
    const int plain = Add(L"a.p3d", 502, 502);
    m_m.SetPosition(512, 512, 0, -1, 1);
    for (const int i : {blendedObj, plain, a})
        m_m.ListRenderObject(i);
    const TTerrainModelBatch* batch = m_m.GetBatch(m_m.GetObject(a)->iModel, m_m.GetObject(a)->iBatch);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->iListed, 3);
    EXPECT_EQ(batch->iSplit[0], 2);
    EXPECT_EQ(batch->iSplit[1], 2);
    EXPECT_EQ(batch->Listed[2], blendedObj);
    m_m.RenderListFixed(0, nullptr);
    ASSERT_EQ(m_fake.models.draws.size(), 3u);
    EXPECT_EQ(m_fake.models.draws[2].x, 501.0f);
    EXPECT_EQ(m_fake.models.draws[2].flags & 7u, 1u);
    EXPECT_EQ(m_fake.models.draws[0].flags & 7u, 0u);
    EXPECT_EQ(batch->iListed, 0);  // emptied by the draw
}

}  // namespace
