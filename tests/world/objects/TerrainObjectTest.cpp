// The terrain object on generated maps: the TERRAIN table, start-up and release, the stores round a
// viewer path, and the settings and saving.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/Engine.h"
#include "engine/WorldServices.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "support/WideText.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;

namespace {

using testsupport::Wide;

class TerrainObjectTest : public terraintest::TerrainMapTest {
protected:
    bool LoadMap(DWORD flags = TERRAIN_INIT_FLAGS_PRELOAD) {
        return m_terrain.Load(Wide(File("terrain.txt")).c_str(), flags) == 1;
    }
    std::string Table() const { return terraintest::ReadBytes(File("terrain.txt")); }
    int Parse(const std::string& text, TerrainConfig& c, std::string& error) {
        return ParseTerrainConfig(text.data(), text.size(), L"/base", c, error);
    }
    static std::string Replace(std::string s, const std::string& from, const std::string& to) {
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            s.replace(at, from.size(), to);
        return s;
    }
    CTerrain m_terrain;
};

TEST(TerrainLevels, LevelOfDetailArithmetic) {
    const int lod[][2] = {{0, 1}, {2, 1}, {3, 2}, {10, 9}, {11, 10}, {50, 10}};
    for (const auto& c : lod)
        EXPECT_EQ(GetLODLevel(c[0]), c[1]) << c[0];
    const int maxLevel[][2] = {{1, 0}, {2, 1}, {4, 3}, {8, 5}, {16, 7}, {64, 11}};
    for (const auto& c : maxLevel)
        EXPECT_EQ(GetMaxLevel(c[0]), c[1]) << c[0];
    EXPECT_EQ(GetVertexNum(16, 0), 289);
    EXPECT_EQ(GetVertexNum(16, 1), 145);
    EXPECT_EQ(GetTriangleNum(16, 1), 256);
    EXPECT_EQ(GetTriangleNum(16, 2), 128);
    // The largest block the table accepts still fits 16-bit indices at its finest level.
    EXPECT_LE(GetVertexNum(kTerrainMaxBlockSize, 0), 65536);
    EXPECT_GT(GetVertexNum(kTerrainMaxBlockSize + 1, 0), 65536);
    // Scripts may ask about any size and level: counts past an int saturate.
    EXPECT_EQ(GetVertexNum(INT_MAX, INT_MAX), 5);  // a side of 1 at the coarsest (odd) level
    EXPECT_EQ(GetVertexNum(INT_MAX, 0), INT_MAX);
    EXPECT_EQ(GetTriangleNum(INT_MAX, 1), INT_MAX);
    EXPECT_EQ(GetTriangleNum(INT_MIN, 0), INT_MAX);
}

TEST(TerrainLevels, RingWalkAndItsInverseAgreeOnEverySquare) {
    for (int n : {3, 5, 7, 9, 13}) {
        std::set<unsigned> seen;
        for (int k = 1; k <= n / 2; ++k) {
            for (int i = 0; i < 8 * k; ++i) {
                const unsigned pos = GetPositionByRing(k, i, n);
                const int row = pos & 0xFFFF, col = pos >> 16;
                ASSERT_TRUE(row >= 0 && row < n && col >= 0 && col < n);
                EXPECT_EQ(std::max(std::abs(row - n / 2), std::abs(col - n / 2)), k);
                EXPECT_EQ(GetRingByPosition(row, col, n), static_cast<unsigned>(k) | (static_cast<unsigned>(i) << 16))
                    << "n " << n << " k " << k << " i " << i;
                EXPECT_TRUE(seen.insert(pos).second);
            }
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(n * n - 1));  // every position but the centre, once
    }
    EXPECT_EQ(GetPositionByRing(0, 0, 7), 3u | (3u << 16));
    EXPECT_EQ(GetPositionByRing(1, 8, 7), 0u);  // beyond the ring
    // Any ints a script passes give some packed value, without overflow.
    for (int v : {INT_MAX, INT_MIN, -1}) {
        GetPositionByRing(v, v, v);
        GetPositionByRing(v, INT_MAX - 1, 7);
        GetRingByPosition(v, INT_MAX, v);
        GetRingByPosition(INT_MIN, v, 1);
    }
}

TEST_F(TerrainObjectTest, TableIsReadKeyByKey) {
    ASSERT_TRUE(LoadMap()) << m_terrain.GetLastError();
    const TerrainConfig& c = m_terrain.GetConfig();
    EXPECT_EQ(c.worldSize, 64);
    EXPECT_EQ(c.blockSize, 8);
    EXPECT_EQ(c.vertexStep, 2);
    EXPECT_EQ(c.grassTypeNum, 3);
    ASSERT_EQ(c.grassTypeUV.size(), 3u);
    EXPECT_NEAR(c.grassTypeUV[1].uMin, 1.0f / 3, 1e-6f);
    EXPECT_EQ(c.heightFiles.size(), 4u);  // 64 / 32 per side
    EXPECT_EQ(c.grassFiles.size(), 4u);   // 128 / 64 per side
    EXPECT_TRUE(c.waterColorFile.empty());
    EXPECT_TRUE(c.lightingFile.empty());
    EXPECT_EQ(c.modelFileDir, TerrainBaseDir(Wide(File("terrain.txt")), L""));  // "null": the base directory
    EXPECT_EQ(c.sceneFileList, c.objectFileDir + L"/scene.fl");
    EXPECT_EQ(m_terrain.GetWorldSize(), 128);
    EXPECT_EQ(m_terrain.GetHeightBlockSize(), 16);
    EXPECT_EQ(m_terrain.GetTexWarp(), 4);
    EXPECT_TRUE(m_terrain.GetPreload());
    EXPECT_FALSE(m_terrain.GetEditMode());
    EXPECT_TRUE(m_terrain.GetLastError().empty()) << m_terrain.GetLastError();
    EXPECT_EQ(m_terrain.Release(), 1);
    EXPECT_EQ(m_terrain.Release(), 0);
    EXPECT_EQ(m_terrain.GetTexWarp(), 0);
}

TEST_F(TerrainObjectTest, TableEdgeCases) {
    const std::string table = Table();
    TerrainConfig c;
    std::string e;
    EXPECT_EQ(Parse(Replace(table, "TERRAIN", "TERRAINMAP"), c, e), 1) << e;
    EXPECT_EQ(Parse(Replace(table, "TERRAIN", "TERRAI"), c, e), 0);

    // Snow = 0 without its keys reads on; Snow = 1 without them leaves every later key unread.
    c = TerrainConfig();
    ASSERT_EQ(Parse(table, c, e), 1) << e;
    EXPECT_EQ(c.grassBlockSize, 16);
    EXPECT_EQ(c.snowMatID, -1);
    c = TerrainConfig();
    ASSERT_EQ(Parse(Replace(table, "Snow = 0", "Snow = 1"), c, e), 1) << e;
    EXPECT_EQ(c.snow, 1);
    EXPECT_EQ(c.grassBlockSize, 0);
    EXPECT_EQ(c.grassTypeNum, 0);
    // A misspelt key stops the reading there.
    c = TerrainConfig();
    ASSERT_EQ(Parse(Replace(table, "TexWarp", "TexWrap"), c, e), 1);
    EXPECT_EQ(c.vertexStep, 2);
    EXPECT_EQ(c.texMaskSize, 0);
    // "NULL" is null after lower-casing; a path is lower-cased and joined to the base.
    c = TerrainConfig();
    ASSERT_EQ(Parse(Replace(Replace(table, "WaterBumpFile = null", "WaterBumpFile = NULL"), "WaterColorFile = null",
                            "WaterColorFile = Water.DDS"),
                    c, e),
              1);
    EXPECT_TRUE(c.waterBumpFile.empty());
    EXPECT_EQ(c.waterColorFile, L"/base/water.dds");
    // Other letters are text of the code page (UTF-8); only ASCII is lower-cased. A value that is
    // no such text is refused.
    c = TerrainConfig();
    ASSERT_EQ(Parse(Replace(table, "WaterColorFile = null", "WaterColorFile = Wei\xC3\x9F/\xC3\x84PFEL.DDS"), c, e), 1)
        << e;
    EXPECT_EQ(c.waterColorFile, L"/base/wei\u00DF/\u00C4pfel.dds");
    c = TerrainConfig();
    e.clear();
    EXPECT_EQ(Parse(Replace(table, "WaterColorFile = null", "WaterColorFile = water\xFF.dds"), c, e), 0);
    EXPECT_EQ(e, "WaterColorFile is not text of the code page (UTF-8)");
    // HeightFileSize 0: no height tiles.
    c = TerrainConfig();
    ASSERT_EQ(Parse(Replace(table, "HeightFileSize = 32", "HeightFileSize = 0"), c, e), 1) << e;
    EXPECT_TRUE(c.heightFiles.empty());

    // Values that would divide by zero or overflow are refused, and the record stays as it was.
    const std::pair<const char*, const char*> refused[] = {
        {"VertexStep = 2", "VertexStep = 0"},
        {"BlockSize = 8", "BlockSize = 0"},  // with streamed heights
        {"BlockSize = 8", "BlockSize = 256"},
        {"WorldSize = 64", "WorldSize = 99999999999"},
        {"WorldSize = 64", "WorldSize = 16777216"},  // x VertexStep 2 leaves the float-exact range
        {"GrassUnitNum = 0.500000", "GrassUnitNum = 5.0"},
        {"GrassTypeNum = 3", "GrassTypeNum = 33"},
        {"TexMaskSize = 8", "TexMaskSize = 0"},
    };
    for (const auto& r : refused) {
        TerrainConfig before;
        before.texWarp = 77;
        TerrainConfig d = before;
        e.clear();
        EXPECT_EQ(Parse(Replace(table, r.first, r.second), d, e), 0) << r.second;
        EXPECT_FALSE(e.empty()) << r.second;
        EXPECT_EQ(d.texWarp, 77);
        EXPECT_EQ(d.worldSize, 0);
    }
    TerrainConfig d;
    EXPECT_EQ(Parse(Replace(table, "TexTabFile = tttable.txt", "TexTabFile = " + std::string(300, 'a')), d, e), 0);

    EXPECT_EQ(TerrainBaseDir(L"terrain.txt", L"/Data/"), L"/data");
    EXPECT_EQ(TerrainBaseDir(L"c:\\Maps\\T.txt", L"/x"), L"c:\\maps");
    EXPECT_EQ(TerrainBaseDir(L"terrain.txt", L""), L"");
}

// A map whose tiles lie in a folder named in other letters streams them: the table's bytes name the
// folder as the file system does.
TEST_F(TerrainObjectTest, TilesInAFolderNamedInOtherLettersStream) {
    ASSERT_TRUE(LoadMap()) << m_terrain.GetLastError();
    ASSERT_EQ(m_terrain.SetRange(1000, 0), 1);
    ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0));
    const float height = m_terrain.GetTerrainHeight(37.0f, 81.0f);
    ASSERT_NE(height, 0.0f);
    ASSERT_EQ(m_terrain.Release(), 1);

    std::filesystem::rename(File("heights"), File("h\xC3\xB6hen"));
    m_dir.write("terrain.txt", Replace(Table(), "HeightFileDir = heights", "HeightFileDir = H\xC3\xB6hen"));
    ASSERT_TRUE(LoadMap()) << m_terrain.GetLastError();
    EXPECT_TRUE(m_terrain.GetLastError().empty()) << m_terrain.GetLastError();
    ASSERT_EQ(m_terrain.SetRange(1000, 0), 1);
    ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0));
    EXPECT_EQ(m_terrain.GetTerrainHeight(37.0f, 81.0f), height);
}

// Grids the terrain allocates whole are bounded: one-unit blocks over a large world would ask for
// gigabytes (a terabyte for the scene-object grid of SceneBlockSize 1 under a 65536 world).
TEST_F(TerrainObjectTest, TablesWhoseBlockGridsAreTooLargeAreRefused) {
    const auto table = [](int world, int block, int step, int sceneBlock) {
        return "TERRAIN\r\nWorldSize = " + std::to_string(world) + "\r\nBlockSize = " + std::to_string(block) +
               "\r\nHeightFileDir = null\r\nHeightFileSize = 0\r\nVertexStep = " + std::to_string(step) +
               "\r\nCollisionMapRadius = 1\r\nTexWarp = 1\r\nTexMaskSize = 0\r\nTexMaskFileDir = null\r\n"
               "TexMaskFileSize = 0\r\nTexTabFile = null\r\nSceneBlockSize = " +
               std::to_string(sceneBlock) + "\r\n";
    };
    struct Case {
        int world, block, step, sceneBlock;
        const char* refusal;  // nullptr: read
    } cases[] = {
        {65536, 64, 1, 64, nullptr},  // 1024 x 1024 blocks of each kind
        {16384, 16, 4, 64, nullptr},
        {65536, 64, 1, 1, "SceneBlockSize gives more than 1024 x 1024 cells"},
        {16384, 16, 4, 63, "SceneBlockSize gives more than 1024 x 1024 cells"},
        {16384, 1, 1, 64, "BlockSize gives more than 1024 x 1024 cells"},
        {65536, 63, 1, 64, "BlockSize gives more than 1024 x 1024 cells"},
    };
    for (const Case& k : cases) {
        TerrainConfig c;
        std::string e;
        const std::string text = table(k.world, k.block, k.step, k.sceneBlock);
        if (!k.refusal) {
            EXPECT_EQ(Parse(text, c, e), 1) << text << e;
        } else {
            EXPECT_EQ(Parse(text, c, e), 0) << text;
            EXPECT_NE(e.find(k.refusal), std::string::npos) << e;
            EXPECT_EQ(c.worldSize, 0);
        }
    }
}

TEST_F(TerrainObjectTest, LoadRefusesAMissingOrForeignTable) {
    EXPECT_EQ(m_terrain.Load(Wide(File("missing.txt")).c_str(), 0), 0);
    EXPECT_FALSE(m_terrain.IsInit());
    m_dir.write("other.txt", "TTTable\r\nTextureNum = 0\r\n");
    EXPECT_EQ(m_terrain.Load(Wide(File("other.txt")).c_str(), 0), 0);
    EXPECT_FALSE(m_terrain.GetLastError().empty());
    EXPECT_EQ(m_terrain.GetTerrainGUID(), 0xFFFFFFFFu);
}

TEST_F(TerrainObjectTest, GUIDsWrapAndTheRequestMapFollowsTheTerrain) {
    CTerrain::SetNextGUID(0xFFFFFFFEu);
    ASSERT_TRUE(LoadMap());
    EXPECT_EQ(m_terrain.GetTerrainGUID(), 0xFFFFFFFEu);
    const auto mapped = [](DWORD guid) {
        EnterCriticalSection(&g_PRTRequestCriticalSection);
        const auto it = g_PRTRequestMap.find(guid);
        void* owner = it == g_PRTRequestMap.end() ? nullptr : it->second;
        LeaveCriticalSection(&g_PRTRequestCriticalSection);
        return owner;
    };
    EXPECT_EQ(mapped(0xFFFFFFFEu), &m_terrain);
    CTerrain second;
    ASSERT_EQ(second.Load(Wide(File("terrain.txt")).c_str(), 0), 1);
    EXPECT_EQ(second.GetTerrainGUID(), 0u);
    second.Release();
    EXPECT_EQ(mapped(0u), nullptr);
    EXPECT_EQ(TerrainRequests().GetPRTResultQueue(&m_terrain), m_terrain.GetRequestQueue());
    m_terrain.Release();
    EXPECT_EQ(mapped(0xFFFFFFFEu), nullptr);
    EXPECT_EQ(m_terrain.GetTerrainGUID(), 0xFFFFFFFFu);
}

TEST_F(TerrainObjectTest, SettingsNeedALoadedTerrain) {
    EXPECT_EQ(m_terrain.SetWaterTexSize(3.0f), 0);
    EXPECT_EQ(m_terrain.GetWaterTexSize(), 0.0f);
    const RECT none = m_terrain.GetPLBlockRect();
    EXPECT_EQ(none.left, -1);
    EXPECT_EQ(none.top, -1);
    EXPECT_EQ(m_terrain.WorldToPLBlock(3.0f, 3.0f), 0xFFFFFFFFu);
    EXPECT_FALSE(m_terrain.SetPosition(1.0f, 1.0f, 0.0f, 0));
    EXPECT_EQ(m_terrain.SetRange(100, 0), 0);
    ASSERT_TRUE(LoadMap());
    EXPECT_EQ(m_terrain.SetWaterTexSize(3.0f), 1);
    EXPECT_EQ(m_terrain.GetWaterTexSize(), 3.0f);
    EXPECT_EQ(m_terrain.SetTexWarp(7), 1);
    EXPECT_EQ(m_terrain.GetTexWarp(), 7);
    EXPECT_EQ(m_terrain.GetTexMaskBlockSize(), 16);
}

// A viewer path: the store positions hold the blocks the viewer's block says, a one-block move
// refills only the blocks that came into view, and blocks beyond the map stay empty.
TEST_F(TerrainObjectTest, ViewerPathLoadsAndDropsTheRightBlocks) {
    ASSERT_TRUE(LoadMap());
    const int B = 8, S = 2, world = 64;
    ASSERT_EQ(m_terrain.SetRange(2 * B * S, 0), 1);  // R = 2: a 7 x 7 store
    const int R = 2, n = 7;
    EXPECT_EQ(m_terrain.GetRingBlockNum(), n * n - 9);
    // Levels and seams: ring 2 (level 1) borders ring 3 (level 2), ring 3 the coarser ring 4 beyond
    // the store: each side of a ring gets its bit, each corner two.
    const auto seamOf = [](int k, int i) {
        return (i <= 2 * k ? 1 : 0) | (i >= 2 * k && i <= 4 * k ? 2 : 0) | (i >= 4 * k && i <= 6 * k ? 4 : 0) |
               (i >= 6 * k || i == 0 ? 8 : 0);
    };
    for (int i = 0; i < 16; ++i) {
        const unsigned pos = m_terrain.GetPositionByRing(2, i);
        CTerrainBlock* b =
            m_terrain.GetHeightBlockByPosition(static_cast<int>(pos & 0xFFFF), static_cast<int>(pos >> 16));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_iLevel, 1);
        EXPECT_EQ(b->m_iSeam, seamOf(2, i)) << i;
    }
    for (int i = 0; i < 24; ++i) {
        const unsigned pos = m_terrain.GetPositionByRing(3, i);
        CTerrainBlock* b =
            m_terrain.GetHeightBlockByPosition(static_cast<int>(pos & 0xFFFF), static_cast<int>(pos >> 16));
        EXPECT_EQ(b->m_iLevel, 2);
        EXPECT_EQ(b->m_iSeam, seamOf(3, i)) << i;
    }
    EXPECT_EQ(m_terrain.GetHeightBlockByPosition(R + 1, R + 1)->m_iSeam, 15);
    EXPECT_EQ(m_terrain.GetHeightBlockByPosition(n, 0), nullptr);
    EXPECT_EQ(m_terrain.GetHeightBlockByPosition(-1, 0), nullptr);

    const auto check = [&](int bx, int by) {
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col) {
                CTerrainBlock* b = m_terrain.GetHeightBlockByPosition(row, col);
                ASSERT_NE(b, nullptr);
                const int ox = B * (bx - R - 1 + col), oy = B * (by - R - 1 + row);
                EXPECT_EQ(b->m_iOriginX, ox) << row << "," << col;
                EXPECT_EQ(b->m_iOriginY, oy) << row << "," << col;
                const bool inside = ox >= 0 && oy >= 0 && ox < world && oy < world;
                EXPECT_EQ(b->m_bHasData, inside) << "block (" << ox << "," << oy << ")";
            }
        }
    };
    TerrainUpdateInfo info;
    // Viewer at vertex (27, 27): block (3, 3).
    ASSERT_TRUE(m_terrain.SetPosition(27.0f * S, 27.0f * S, 0.0f, 0, &info));
    EXPECT_GE(info.fHeightBlocks, 0.0f);
    check(3, 3);
    std::vector<int> fills;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            fills.push_back(m_terrain.GetHeightBlockByPosition(row, col)->m_iFills);
    // The same position again: nothing processed.
    EXPECT_FALSE(m_terrain.SetPosition(27.0f * S, 27.0f * S, 0.0f, 0));
    // Within the same block: the stores stay.
    ASSERT_TRUE(m_terrain.SetPosition(28.0f * S, 29.0f * S, 0.0f, 0, &info));
    EXPECT_EQ(info.fHeightBlocks, -1.0f);
    // One block to the right: the blocks that stay keep their meshes; the new column is filled.
    ASSERT_TRUE(m_terrain.SetPosition(35.0f * S, 29.0f * S, 0.0f, 0));
    check(4, 3);
    // The centre rotates: its two columns that stay keep their meshes and only the column that came
    // into view is filled. Ring blocks keep their store positions (their levels belong to the ring),
    // so the map moves under every one of them: all 40 refill.
    int refilled = 0;
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            const CTerrainBlock* b = m_terrain.GetHeightBlockByPosition(row, col);
            const bool centre = row >= R && row <= R + 2 && col >= R && col <= R + 2;
            const int before = fills[static_cast<size_t>(row * n + col)];
            if (b->m_iFills != before)
                ++refilled;
            if (centre && col < R + 2) {
                EXPECT_EQ(b->m_iFills, fills[static_cast<size_t>(row * n + col + 1)]) << row << "," << col;
            }
        }
    }
    EXPECT_EQ(refilled, 40 + 3);
    // Towards the corner of the map: blocks beyond it stay empty.
    ASSERT_TRUE(m_terrain.SetPosition(3.0f * S, 60.0f * S, 0.0f, 0));
    check(0, 7);
    // Forced: refills everything at the same position.
    ASSERT_TRUE(m_terrain.SetPosition(3.0f * S, 60.0f * S, 0.0f, 0, nullptr, true));
    check(0, 7);
    // A position on the world's edge is refused.
    EXPECT_FALSE(m_terrain.SetPosition(128.0f, 10.0f, 0.0f, 0));
    EXPECT_FALSE(m_terrain.SetPosition(-0.5f, 10.0f, 0.0f, 0));
    const RECT r = m_terrain.GetVisualBlockRect();
    EXPECT_EQ(r.left, (0 - R - 1) * B * S);
    EXPECT_EQ(r.top, (7 + R + 2) * B * S);
}

TEST_F(TerrainObjectTest, SmallRangesAndGrassStores) {
    ASSERT_TRUE(LoadMap());
    ASSERT_EQ(m_terrain.SetRange(8, 0), 1);  // below one block: the 3 x 3 centre only
    EXPECT_EQ(m_terrain.GetRingBlockNum(), 0);
    ASSERT_TRUE(m_terrain.SetPosition(20.0f, 20.0f, 0.0f, 0));
    EXPECT_TRUE(m_terrain.GetHeightBlockByPosition(1, 1)->m_bHasData);
    EXPECT_EQ(m_terrain.SetRange(16, 99), 0);   // beyond the finest level
    ASSERT_EQ(m_terrain.SetGrassRange(32), 1);  // 2 grass blocks of 16: 2q + 1
    EXPECT_EQ(m_terrain.GetGrassBlockNum(), 5);
    ASSERT_EQ(m_terrain.SetGrassRange(33), 1);  // one unit more: 2q + 3
    EXPECT_EQ(m_terrain.GetGrassBlockNum(), 7);
    ASSERT_TRUE(m_terrain.SetPosition(70.0f, 70.0f, 0.0f, 0));
    // Grass store row 0, col 0 covers grass block (gy - g/2, gx - g/2); the viewer's block is (4, 4).
    const CTerrainGrassBlock* g = m_terrain.GetGrassBlock(3, 3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_iOriginX, 64);
    EXPECT_EQ(g->m_iOriginY, 64);
    EXPECT_TRUE(g->m_bHasData);
    EXPECT_EQ(m_terrain.GetGrassBlock(0, 0)->m_iOriginX, 16);
}

// The loading thread looks terrains up and asks them about PRT requests while the main thread
// streams, reloads and releases them: the shared state is locked or atomic.
TEST_F(TerrainObjectTest, LoadingThreadQueriesWhileTheTerrainStreams) {
    const DWORD savedTerrainCaps = g_DeviceCaps.dwTerrainCaps, savedDeviceCaps = g_DeviceCaps.dwDeviceCaps;
    g_DeviceCaps.dwTerrainCaps |= TC_TERRAIN_PRT;
    g_DeviceCaps.dwDeviceCaps |= DEVICECAPS_SHADER20;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread loader([&] {
        TLoadRequest request{};
        request.dwKind = 3;
        while (!stop) {
            EnterCriticalSection(&g_PRTRequestCriticalSection);
            for (const auto& entry : g_PRTRequestMap) {
                request.iIndex = answers % 64;
                request.dwFlags = entry.first;
                answers += static_cast<int>(
                    TerrainRequests().CheckPRTTextureRequest(static_cast<CTerrain*>(entry.second), &request, 0));
                TerrainRequests().GetPRTResultQueue(static_cast<CTerrain*>(entry.second))->GetCount();
            }
            LeaveCriticalSection(&g_PRTRequestCriticalSection);
        }
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(LoadMap());
        ASSERT_EQ(m_terrain.GetPRTSlotNum(), 64);
        m_terrain.SetRange(32, 0);
        for (int i = 0; i < 64; ++i)
            m_terrain.GetPRTSlot(i)->state = 2;
        for (int step = 0; step < 10; ++step) {
            m_terrain.SetPosition(5.0f + 12.0f * step, 7.0f + 11.0f * step, 0.0f, 0);
            m_terrain.Update(0.016f);
        }
        m_terrain.Release();
    }
    stop = true;
    loader.join();
    g_DeviceCaps.dwTerrainCaps = savedTerrainCaps;
    g_DeviceCaps.dwDeviceCaps = savedDeviceCaps;
    EXPECT_FALSE(m_terrain.IsInit());
}

// The grass brush edits the cache and rebuilds the blocks under it; saving writes the tiles back.
TEST_F(TerrainObjectTest, GrassBrushMarksTheCacheAndSavingClearsIt) {
    ASSERT_TRUE(LoadMap(TERRAIN_INIT_FLAGS_EDIT));
    EXPECT_TRUE(m_terrain.GetEditMode());
    ASSERT_EQ(m_terrain.SetRange(32, 0), 1);
    ASSERT_EQ(m_terrain.SetGrassRange(32), 1);
    ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0));
    EXPECT_EQ(m_terrain.GetModify(), 0u);
    const auto grassFiles = [this] {
        std::string all;
        for (const char* name : {"g_0_0", "g_0_1", "g_1_0", "g_1_1"})
            all += terraintest::ReadBytes(File(std::string("grass/") + name + ".grass"));
        return all;
    };
    const std::string before = grassFiles();
    // Partly outside the grass store (x 16 .. 128 round the viewer): no rebuild, 0.
    EXPECT_FALSE(m_terrain.SetGrass(0, _POINT2(125.0f, 64.0f), 6, 1.0f, 1.0f, 1, _POINT2(0.8f, 1.2f), nullptr));
    const int fills = m_terrain.GetGrassBlock(2, 2)->m_iFills;
    EXPECT_TRUE(m_terrain.SetGrass(0, _POINT2(64.0f, 64.0f), 6, 1.0f, 1.0f, 1, _POINT2(0.8f, 1.2f), nullptr));
    EXPECT_GT(m_terrain.GetGrassBlock(2, 2)->m_iFills, fills);
    EXPECT_EQ(m_terrain.GetModify() & 4u, 4u);
    EXPECT_TRUE(m_terrain.SaveGrassFromPLBlock());
    EXPECT_TRUE(grassFiles() != before);
    EXPECT_EQ(m_terrain.GetModify() & 4u, 0u);
    EXPECT_EQ(m_terrain.SetGrass(7, _POINT2(64.0f, 64.0f), 6, 1.0f, 1.0f, 1, _POINT2(0.8f, 1.2f), nullptr), true);
    // The PL block rectangle follows the height cache.
    const RECT r = m_terrain.GetPLBlockRect();
    const _POINT2_INT o = m_terrain.GetPLBlockPos();
    EXPECT_EQ(r.left, o.x);
    EXPECT_EQ(r.right - r.left, 2 * m_terrain.GetPLBlockSize());
    EXPECT_EQ(m_terrain.WorldToPLBlock(static_cast<float>(r.left) + 17.0f, static_cast<float>(r.bottom) + 33.0f),
              (2u << 16) | 1u);
    // A place anywhere a float reaches, or no number, gives a block as the farthest place an int holds does.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(m_terrain.WorldToPLBlock(inf, -inf), m_terrain.WorldToPLBlock(3e9f, -3e9f));
    EXPECT_EQ(m_terrain.WorldToPLBlock(std::nanf(""), 1e30f), m_terrain.WorldToPLBlock(0.0f, 3e9f));
}

// A brush rebuilds each block under it in the slot that holds that block, whether the grass
// range is a whole number of grass blocks (g = 2q + 1) or not (g = 2q + 3): every slot keeps
// the origin the store gives it, row 0 col 0 being grass block (gy - g/2, gx - g/2). The brush's
// span runs a block past the store on each side when g = 2q + 1: a block there has no slot, at the
// near side (below the first) or the far side (past the last, which would wrap to the first).
TEST_F(TerrainObjectTest, GrassBrushRebuildsEachBlockInItsOwnSlot) {
    ASSERT_TRUE(LoadMap(TERRAIN_INIT_FLAGS_EDIT));
    const struct {
        const char* where;
        float x, y;
    } brushes[] = {{"the viewer's block", 64.0f, 64.0f},
                   {"the span's near corner, before the store", 23.0f, 23.0f},
                   {"the span's far corner, past the store", 118.0f, 118.0f},
                   {"the far column, the viewer's row", 118.0f, 64.0f},
                   {"the far row, the viewer's column", 64.0f, 118.0f},
                   {"the near row, the viewer's column", 64.0f, 23.0f}};
    for (const int range : {32, 33})
        for (const auto& brush : brushes) {
            SCOPED_TRACE(std::to_string(range) + ", " + brush.where);
            ASSERT_EQ(m_terrain.SetGrassRange(range), 1);
            ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, 0, nullptr, true));
            const int g = m_terrain.GetGrassBlockNum(), first = 4 - g / 2;  // the viewer's block is (4, 4)
            ASSERT_TRUE(
                m_terrain.SetGrass(0, _POINT2(brush.x, brush.y), 6, 1.0f, 1.0f, 1, _POINT2(0.8f, 1.2f), nullptr));
            for (int row = 0; row < g; ++row) {
                for (int col = 0; col < g; ++col) {
                    const CTerrainGrassBlock* b = m_terrain.GetGrassBlock(row, col);
                    ASSERT_NE(b, nullptr);
                    EXPECT_EQ(b->m_iOriginX, 16 * (first + col)) << row << "," << col;
                    EXPECT_EQ(b->m_iOriginY, 16 * (first + row)) << row << "," << col;
                }
            }
        }
}

// Served PRT requests are popped by Update: textures that no slot waits for are dropped, and
// the request records are freed.
TEST_F(TerrainObjectTest, UpdateDrainsTheResultQueue) {
    ASSERT_TRUE(LoadMap());
    for (DWORD kind : {2u, 3u}) {
        auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
        *request = TLoadRequest{};
        request->dwKind = kind;
        request->dwFlags = m_terrain.GetTerrainGUID();
        ASSERT_EQ(m_terrain.GetRequestQueue()->Push(request, 0, 0, 1), 1);
    }
    m_terrain.Update(0.5f);
    EXPECT_EQ(m_terrain.GetRequestQueue()->GetCount(), 0);
    EXPECT_FLOAT_EQ(m_terrain.GetTimeCounter(), 0.5f);
    // Requests still queued when the terrain is released are freed with it.
    auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
    *request = TLoadRequest{};
    request->dwKind = 3;
    m_terrain.GetRequestQueue()->Push(request, 0, 0, 1);
    m_terrain.Release();
    EXPECT_EQ(m_terrain.GetRequestQueue()->GetCount(), 0);
}

// With the lock set the caches stay where they are; the blocks are still placed by the viewer.
TEST_F(TerrainObjectTest, LockKeepsTheCachesInPlace) {
    ASSERT_TRUE(LoadMap());
    ASSERT_EQ(m_terrain.SetRange(32, 0), 1);
    TerrainUpdateInfo info;
    ASSERT_TRUE(m_terrain.SetPosition(20.0f, 20.0f, 1.0f, 0, &info));
    EXPECT_GE(info.fHeightCache, 0.0f);
    const int origin = m_terrain.GetHeightCache().GetOriginX();
    m_terrain.Lock(true);
    ASSERT_TRUE(m_terrain.SetPosition(120.0f, 20.0f, 1.0f, 0, &info));
    EXPECT_EQ(info.fHeightCache, -1.0f);
    EXPECT_EQ(info.fMaterialCache, -1.0f);
    EXPECT_EQ(info.fGrassCache, -1.0f);
    EXPECT_EQ(m_terrain.GetHeightCache().GetOriginX(), origin);
    // The viewer's block (vertex 60 -> block 7) is the centre of the store.
    const CTerrainBlock* b = m_terrain.GetHeightBlockByPosition(60.0f, 10.0f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_iOriginX, 56);
    EXPECT_EQ(b->m_iOriginY, 8);
    EXPECT_EQ(b, m_terrain.GetHeightBlockByPosition(3, 3));
}

}  // namespace
