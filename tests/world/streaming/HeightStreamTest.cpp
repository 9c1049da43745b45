#include <cmath>
#include <filesystem>

#include "world/streaming/HeightTile.h"
#include "world/streaming/PreLoadHmpBlock.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;
using terraintest::ReadBytes;

namespace {

using terraintest::FlatSurface;

class HeightStreamTest : public terraintest::TerrainMapTest {
protected:
    int16_t Expected(int x, int y) const { return int16_t(int(GeneratedHeight(m_spec, x, y) * 10.0f)); }
    float HeightOf(const CPreLoadHmpBlock& s, int x, int y) const {
        TerrainHeightData r{};
        EXPECT_EQ(s.GetHeightData(x, y, r), 1) << x << "," << y;
        return r.height / 10.0f;
    }
};

TEST_F(HeightStreamTest, WindowLoadsBlocksOnceAndReadsTheTiles) {
    CPreLoadHmpBlock s;
    ASSERT_EQ(InitHeights(s, false), 1) << s.GetLastError();
    EXPECT_EQ(s.SetPosition(20.0f, 20.0f), 0) << "no range yet";
    ASSERT_EQ(s.SetRange(8), 1);
    EXPECT_EQ(s.SetRange(12), 0) << "not a multiple of the block size";
    EXPECT_EQ(s.GetRange(), 8);
    ASSERT_EQ(s.SetPosition(29.0f, 21.0f), 1);
    EXPECT_EQ(s.GetBlocksRead(), 4);
    EXPECT_EQ(s.HoldsBlockData(39, 31), 1);
    EXPECT_EQ(s.HoldsBlockData(40, 31), 0);
    EXPECT_EQ(s.GetOriginX(), 24);
    EXPECT_EQ(s.GetOriginY(), 16);
    EXPECT_EQ(s.GetLastBlocksRead(), (std::vector<std::pair<int, int>>{{24, 16}, {32, 16}, {24, 24}, {32, 24}}));
    EXPECT_EQ(s.SetPosition(29.0f, 21.0f), 0);
    EXPECT_EQ(s.SetPosition(30.0f, 22.0f), 0) << "inside the central square";
    // Vertex (c, r) of a tile lies at byte (c + r * HeightFileSize) * 8.
    const std::string tile = ReadBytes(File("heights/h_0_0.hmap"));
    TerrainHeightData fromFile{};
    DecodeHeightRecord(reinterpret_cast<const uint8_t*>(tile.data()) + (27 + 18 * 32) * 8, fromFile);
    EXPECT_EQ(fromFile.height, Expected(27, 18));
    EXPECT_FLOAT_EQ(HeightOf(s, 27, 18), fromFile.height / 10.0f);
    // Every vertex of the window, including the blocks that straddle the tile border at 32.
    for (int y = 16; y < 32; ++y)
        for (int x = 24; x < 40; ++x)
            ASSERT_EQ(int16_t(HeightOf(s, x, y) * 10.0f + (Expected(x, y) < 0 ? -0.5f : 0.5f)), Expected(x, y));
    TerrainHeightData r{};
    EXPECT_EQ(s.GetHeightData(40, 20, r), 0);
    EXPECT_EQ(s.GetHeightData(23, 20, r), 0);
    // A one-block move right reads only the entering column; a far jump reads four blocks again.
    ASSERT_EQ(s.SetPosition(37.0f, 21.0f), 1);
    EXPECT_EQ(s.GetBlocksRead(), 6);
    EXPECT_EQ(s.GetLastBlocksRead(), (std::vector<std::pair<int, int>>{{40, 16}, {40, 24}}));
    EXPECT_EQ(s.GetOriginX(), 32);
    ASSERT_EQ(s.SetPosition(5.0f, 50.0f), 1);
    EXPECT_EQ(s.GetBlocksRead(), 10);
    EXPECT_EQ(s.SetPosition(-1.0f, 5.0f), 0);
    EXPECT_EQ(s.SetPosition(5.0f, 64.0f), 0);
}

TEST_F(HeightStreamTest, RequestsCutBlocksAtTileBordersAndTheWorldEdge) {
    CPreLoadHmpBlock s;
    ASSERT_EQ(InitHeights(s, false), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    LoadFileRequire q;
    ASSERT_EQ(s.LoadFileRequire(24, 56, q), 1);
    ASSERT_EQ(q.cols, 2);
    ASSERT_EQ(q.rows, 2);
    EXPECT_EQ(q.tileIndex, (std::vector<int>{2, 3, -1, -1}));
    EXPECT_EQ(q.rect[0].left, 24);
    EXPECT_EQ(q.rect[0].right, 32);
    EXPECT_EQ(q.rect[0].bottom, 24);
    EXPECT_EQ(q.rect[0].top, 32);
    EXPECT_EQ(q.rect[1].left, 0);
    EXPECT_EQ(q.rect[1].right, 1);
    EXPECT_EQ(q.files[2], nullptr);
    EXPECT_EQ(s.LoadFileRequire(-8, 0, q), 0);
    EXPECT_EQ(s.LoadFileRequire(64, 0, q), 0);
    // At the world's far edge the first column past it repeats the last real one.
    ASSERT_EQ(s.SetPosition(60.0f, 60.0f), 1);
    TPLBlockRef<TerrainHeightData> ref;
    ASSERT_EQ(s.GetData(63, 60, ref), 1);
    EXPECT_EQ(ref.stride, 9);
    EXPECT_EQ(ref.data[1].height, ref.data[0].height);
    EXPECT_EQ(ref.data[0].height, Expected(63, 60));
}

TEST_F(HeightStreamTest, MalformedTileOrConfigurationIsRefusedAndChangesNothing) {
    CPreLoadHmpBlock s;
    ASSERT_EQ(InitHeights(s, true), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    ASSERT_EQ(s.SetPosition(20.0f, 20.0f), 1);
    const float before = HeightOf(s, 20, 20);
    std::filesystem::resize_file(File("heights/h_1_1.hmap"), 32 * 32 * 8 - 3);
    EXPECT_EQ(InitHeights(s, true), 0);
    EXPECT_NE(s.GetLastError().find("tile file 3"), std::string::npos) << s.GetLastError();
    EXPECT_EQ(HeightOf(s, 20, 20), before);
    EXPECT_EQ(s.GetFileCount(), 4);
    // A tile cut short after it was opened: the blocks in it are not read, and the error says so.
    std::string error;
    ASSERT_TRUE(GenerateTerrainMap(m_dir.path(), m_spec, error));
    ASSERT_EQ(InitHeights(s, false), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    std::filesystem::resize_file(File("heights/h_1_1.hmap"), 100);
    ASSERT_EQ(s.SetPosition(45.0f, 45.0f), 1);
    EXPECT_NE(s.GetLastError().find("could not be read"), std::string::npos);
    EXPECT_EQ(s.GetBlocksRead(), 0);
    // A directory in place of a tile, and a cell grid of 1, are refused as well.
    std::filesystem::remove(File("heights/h_1_1.hmap"));
    std::filesystem::create_directory(File("heights/h_1_1.hmap"));
    EXPECT_EQ(InitHeights(s, false), 0);
    CPreLoadHmpBlock one;
    const std::vector<const wchar_t*> names = terraintest::Pointers(m_heightNames);
    EXPECT_EQ(one.Init(1, 32, 64, 2.0f, names.data(), false), 0);
    // Without a tile size there are no files and every request is refused.
    CPreLoadHmpBlock none;
    EXPECT_EQ(none.Init(8, 0, 64, 2.0f, nullptr, false), 1);
    ASSERT_EQ(none.SetRange(8), 1);
    LoadFileRequire q;
    EXPECT_EQ(none.LoadFileRequire(0, 0, q), 0);
}

TEST_F(HeightStreamTest, BrushesOnAReadOnlyStreamerFail) {
    CPreLoadHmpBlock s;
    FlatSurface surface;
    ASSERT_EQ(InitHeights(s, false), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    ASSERT_EQ(s.SetPosition(20.0f, 20.0f), 1);
    EXPECT_EQ(s.RaiseHeight(1.0f, 2.0f, 20.0f, 20.0f, 4, 1.0f, 1.0f, -1.0f, -1, nullptr, nullptr, &surface), 0);
    EXPECT_EQ(s.SmoothHeight(2.0f, 20.0f, 20.0f, 4, 1.0f, 1.0f, 2), 0);
    EXPECT_EQ(s.Save(), 0);
    EXPECT_FALSE(s.GetLastError().empty());
}

TEST_F(HeightStreamTest, RaiseFollowsTheFalloffAndKeepsSharedVerticesInStep) {
    CPreLoadHmpBlock s;
    FlatSurface surface;
    ASSERT_EQ(InitHeights(s, true), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    ASSERT_EQ(s.SetPosition(9.0f, 9.0f), 1);  // flat third: height 5 everywhere
    const float h = HeightOf(s, 8, 8);
    ASSERT_EQ(s.RaiseHeight(1.0f, 2.0f, 8.0f, 8.0f, 4, 2.0f, 1.0f, -1.0f, -1, nullptr, nullptr, &surface), 1);
    EXPECT_FLOAT_EQ(HeightOf(s, 8, 8), h + 1.0f);
    EXPECT_FLOAT_EQ(HeightOf(s, 10, 8), h + 0.2f);  // d = 0.5, power 2: 0.25, stored in tenths
    EXPECT_FLOAT_EQ(HeightOf(s, 12, 8), h);
    // The corner (8, 8) is shared by the four window blocks: each holds the same record.
    TPLBlockRef<TerrainHeightData> ref;
    ASSERT_EQ(s.GetData(7, 7, ref), 1);
    EXPECT_EQ(ref.data[1 + ref.stride].height, int16_t((h + 1.0f) * 10.0f));
    ASSERT_EQ(s.GetData(7, 8, ref), 1);
    EXPECT_EQ(ref.data[1].height, int16_t((h + 1.0f) * 10.0f));
    ASSERT_EQ(s.GetData(8, 7, ref), 1);
    EXPECT_EQ(ref.data[ref.stride].height, int16_t((h + 1.0f) * 10.0f));
    // A vertex of the brush square with a flat neighbourhood gets the flat normal code.
    TerrainHeightData flat{};
    ASSERT_EQ(s.GetHeightData(4, 8, flat), 1);
    EXPECT_EQ(flat.normalX, 127);
    EXPECT_EQ(flat.normalY, 127);
    ASSERT_EQ(s.GetHeightData(9, 8, flat), 1);
    EXPECT_GT(flat.normalX, 127) << "the ground falls away from the raised centre towards +x";
    // A stroke with a band of 2 stops at base + 2.
    for (int i = 0; i < 5; ++i)
        s.RaiseHeight(1.0f, 2.0f, 4.0f, 4.0f, 2, 1.0f, 1.0f, 2.0f, 7, nullptr, nullptr, &surface);
    EXPECT_FLOAT_EQ(HeightOf(s, 4, 4), h + 2.0f);
    // A height band (0, 10, 20, 30) never pushes a height out of [0, 30].
    const float band[4] = {0.0f, 10.0f, 20.0f, 30.0f};
    s.RaiseHeight(-100.0f, 2.0f, 4.0f, 4.0f, 2, 1.0f, 1.0f, -1.0f, -1, nullptr, band, &surface);
    EXPECT_FLOAT_EQ(HeightOf(s, 4, 4), 0.0f);
    // A brush that misses the window answers 0; no terrain sizes answers 0.
    EXPECT_EQ(s.RaiseHeight(1.0f, 2.0f, 50.0f, 50.0f, 4, 1.0f, 1.0f, -1.0f, -1, nullptr, nullptr, &surface), 0);
    EXPECT_EQ(s.RaiseHeight(1.0f, 2.0f, 8.0f, 8.0f, 4, 1.0f, 1.0f, -1.0f, -1, nullptr, nullptr, nullptr), 0);
}

TEST_F(HeightStreamTest, SmoothingWithRadiusZeroKeepsHeightsAndFlattenReachesTheMean) {
    CPreLoadHmpBlock s;
    ASSERT_EQ(InitHeights(s, true), 1);
    ASSERT_EQ(s.SetRange(8), 1);
    ASSERT_EQ(s.SetPosition(50.0f, 20.0f), 1);  // sine third
    std::vector<float> before;
    for (int y = 16; y <= 24; ++y)
        for (int x = 46; x <= 54; ++x)
            before.push_back(HeightOf(s, x, y));
    ASSERT_EQ(s.SmoothHeight(2.0f, 50.0f, 20.0f, 4, 1.0f, 1.0f, 0), 1);
    size_t i = 0;
    for (int y = 16; y <= 24; ++y)
        for (int x = 46; x <= 54; ++x)
            ASSERT_FLOAT_EQ(HeightOf(s, x, y), before[i++]) << x << "," << y;
    // Smoothing with a real kernel moves a sine crest towards its neighbours, without NaN.
    ASSERT_EQ(s.SmoothHeight(2.0f, 50.0f, 20.0f, 4, 1.0f, 1.0f, 2), 1);
    EXPECT_FALSE(std::isnan(HeightOf(s, 50, 20)));
    // Flattening at strength 1: the centre takes the mean of the brush square.
    float sum = 0.0f;
    for (int y = 17; y <= 23; ++y)
        for (int x = 47; x <= 53; ++x)
            sum += HeightOf(s, x, y);
    ASSERT_EQ(s.SmoothHeight(2.0f, 50.0f, 20.0f, 3, 1.0f, 1.0f, -1), 1);
    EXPECT_NEAR(HeightOf(s, 50, 20), sum / 49.0f, 0.1f);
}

TEST_F(HeightStreamTest, EditsSaveAndReloadAndAnUneditedSaveKeepsTheBytes) {
    const std::string tile = File("heights/h_0_0.hmap");
    const std::string original = ReadBytes(tile);
    FlatSurface surface;
    {
        CPreLoadHmpBlock s;
        ASSERT_EQ(InitHeights(s, true), 1);
        ASSERT_EQ(s.SetRange(8), 1);
        ASSERT_EQ(s.SetPosition(20.0f, 20.0f), 1);
        ASSERT_EQ(s.Save(), 1);
        EXPECT_EQ(ReadBytes(tile), original);
        ASSERT_EQ(s.RaiseHeight(3.0f, 2.0f, 16.0f, 16.0f, 5, 1.0f, 1.0f, -1.0f, -1, nullptr, nullptr, &surface), 1);
        EXPECT_TRUE(s.IsSlotDirty(0) || s.IsSlotDirty(3));
        EXPECT_EQ(s.GetSaveRequire(60.0f, 60.0f), 1);
        EXPECT_EQ(s.GetSaveRequire(17.0f, 17.0f), 0);
        ASSERT_EQ(s.Save(), 1);
        EXPECT_EQ(s.GetSaveRequire(60.0f, 60.0f), 0);
    }
    CPreLoadHmpBlock a, b;
    ASSERT_EQ(InitHeights(a, false), 1);
    ASSERT_EQ(a.SetRange(8), 1);
    ASSERT_EQ(a.SetPosition(20.0f, 20.0f), 1);
    EXPECT_FLOAT_EQ(HeightOf(a, 16, 16), 8.0f);
    EXPECT_NE(ReadBytes(tile), original);
    // Loaded through another window, the shared edges hold the same records.
    ASSERT_EQ(InitHeights(b, false), 1);
    ASSERT_EQ(b.SetRange(16), 1);
    ASSERT_EQ(b.SetPosition(12.0f, 12.0f), 1);
    for (int y = 16; y <= 24; ++y)
        for (int x = 16; x <= 24; ++x)
            ASSERT_FLOAT_EQ(HeightOf(a, x, y), HeightOf(b, x, y)) << x << "," << y;
}

}  // namespace

namespace {

// Tile names come from the terrain's table, which a script may have written: a streamer that
// saves into its tiles refuses one that is the client's own file (the staging folder in any case,
// a link to the account file); one that only reads takes them.
TEST_F(HeightStreamTest, TilesThatAreTheClientsOwnFilesAreNotOpenedForSaving) {
    namespace fs = std::filesystem;
    const int n = m_spec.worldSize / m_spec.heightFileSize;
    fs::copy_file(File("heights/h_0_0.hmap"), File("account.cfg"));
    fs::remove(File("heights/h_0_0.hmap"));
    fs::create_hard_link(File("account.cfg"), File("heights/h_0_0.hmap"));
    fs::copy(File("heights"), File("patchstage.tmp"));
    const std::string account = ReadBytes(File("account.cfg"));
    for (const char* dir : {"heights", "PatchStage.tmp", "heights/../patchstage.tmp"}) {
        const auto names = MakeTileNames(Dir(dir), L"h", L"hmap", n);
        std::vector<const wchar_t*> p;
        for (const auto& name : names)
            p.push_back(name.c_str());
        CPreLoadHmpBlock s;
        EXPECT_EQ(
            s.Init(m_spec.blockSize, m_spec.heightFileSize, m_spec.worldSize, float(m_spec.vertexStep), p.data(), true),
            0)
            << dir;
        EXPECT_NE(s.GetLastError().find("the client's own file"), std::string::npos) << s.GetLastError();
        CPreLoadHmpBlock reader;
        EXPECT_EQ(reader.Init(m_spec.blockSize, m_spec.heightFileSize, m_spec.worldSize, float(m_spec.vertexStep),
                              p.data(), false),
                  1)
            << dir << ": " << reader.GetLastError();
    }
    EXPECT_EQ(ReadBytes(File("account.cfg")), account);
}

}  // namespace
