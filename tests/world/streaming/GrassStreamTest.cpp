/*
 * Checks the grass streamer against small generated map files, both through its own calls and
 * through the raw bytes on disk. Open loads a fixed window, and Cell then hands out references
 * into the streamer, so a cell fetched before a brush shows that brush's effect afterwards.
 * Loading is compared with a separate decode of the tile, and edits are proved by saving and
 * reading them back through a second streamer. Brush and Init calls answer 1 or 0, and a refusal
 * must leave the loaded cells as they were.
 */
#include <cstring>
#include <map>

#include "world/streaming/GrassTile.h"
#include "world/streaming/PreLoadGrassBlock.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;
using terraintest::ReadBytes;

namespace {

// Ground painted with texture 2 at weight 200 on the left half (x < 32) and nothing elsewhere.
class PaintedSurface : public terraintest::FlatSurface {
public:
    int GetMaterial(float x, float, TerrainMaterialData& out) const override {
        out.layerCount = 1;
        out.textureIds = x < 32.0f ? 2 : 7;
        // 200 / 255 is about 0.78, which lies between the two thresholds, 0.5 and 0.9, that the
        // filter test uses.
        out.weights = 200;
        return 1;
    }
};

class GrassStreamTest : public terraintest::TerrainMapTest {
protected:
    // Opens the map and loads the window [0, 64) of 2 x 2 blocks of 2 x 2 cells of 16 units.
    void Open(CPreLoadGrassBlock& s, bool writable) {
        // ASSERT macros return from the function they stand in, so this helper has to return void.
        ASSERT_EQ(InitGrass(s, writable), 1) << s.GetLastError();
        ASSERT_EQ(s.SetRange(32), 1);
        ASSERT_EQ(s.SetPosition(40.0f, 40.0f), 1);
        ASSERT_EQ(s.GetOriginX(), 0);
        s.SetRandomSeed(7);
    }
    // Takes cell indexes and turns them into units, so cell (3, 3) is asked for at (48, 48). The
    // result refers to the streamer's own data and must not outlive the streamer.
    static TerBlockGrass& Cell(CPreLoadGrassBlock& s, int cx, int cy) {
        TPLBlockRef<TerBlockGrass> ref;
        EXPECT_EQ(s.GetData(cx * 16, cy * 16, ref), 1);
        return *ref.data;
    }
    // Items per sub-position of a cell: no sub-position may hold two.
    static int MostOnOneSubPosition(const TerBlockGrass& cell, int units) {
        std::map<int, int> count;
        int most = 0;
        for (int i = 0; i < cell.itemCount; ++i) {
            const uint8_t* item = cell.items + i * 4;
            // Truncation maps a fraction to its sub-position: with 8 units, 0.40 gives 3.2 and so
            // column 3.
            const int u = int(units * DecodeGrassFraction(item[0])), v = int(units * DecodeGrassFraction(item[1]));
            // The count goes up before the comparison, so a lone item gives 1 and an empty cell
            // leaves the result at 0.
            most = std::max(most, ++count[v * units + u]);
        }
        return most;
    }
};

TEST_F(GrassStreamTest, CellsRoundTripAndAnUneditedSaveKeepsTheBytes) {
    const std::string original = ReadBytes(File("grass/g_0_0.grass"));
    GrassTile tile;
    std::string error;
    ASSERT_TRUE(ReadGrassTile(reinterpret_cast<const uint8_t*>(original.data()), original.size(), 4, 64, tile, error));
    CPreLoadGrassBlock s;
    Open(s, true);
    EXPECT_EQ(s.GetUnitsPerSide(), 8);
    for (int cy = 0; cy < 4; ++cy) {
        for (int cx = 0; cx < 4; ++cx) {
            const TerBlockGrass& cell = Cell(s, cx, cy);
            ASSERT_EQ(size_t(cell.itemCount) * 4, tile.items[cy * 4 + cx].size());
            // An empty vector may return a null data pointer, which memcmp must not receive even
            // for a length of zero.
            if (cell.itemCount > 0) {
                ASSERT_EQ(std::memcmp(cell.items, tile.items[cy * 4 + cx].data(), cell.itemCount * 4), 0);
            }
        }
    }
    std::vector<int> used;
    s.GetUsedGrassList(used);
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(s.Save(), 1);
    EXPECT_EQ(ReadBytes(File("grass/g_0_0.grass")), original);
}

TEST_F(GrassStreamTest, AddingTwiceNeverStacksRemovingKeepsOtherTypes) {
    CPreLoadGrassBlock s;
    Open(s, true);
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_EQ(s.AddGrass(24.0f, 24.0f, 8.0f, 0.0f, 1.0f, 3, 1.0f, 1.5f, nullptr, 0.0f, nullptr), 1);
    // The cell spans 16 to 32 on both axes, so a brush of radius 8 at (24, 24) just fits inside
    // it. The reference is read again after RemoveGrass below.
    const TerBlockGrass& cell = Cell(s, 1, 1);
    EXPECT_GT(cell.itemCount, 0);
    EXPECT_LE(cell.itemCount, 64);
    EXPECT_EQ(MostOnOneSubPosition(cell, 8), 1);
    int type3 = 0, others = 0;
    // The low five bits of an item's third byte hold its grass type.
    for (int i = 0; i < cell.itemCount; ++i)
        ++((cell.items[i * 4 + 2] & 31) == 3 ? type3 : others);
    EXPECT_GT(type3, 0);
    ASSERT_EQ(s.RemoveGrass(24.0f, 24.0f, 8.0f, 0.0f, 1.0f, 3, nullptr, 0.0f, nullptr), 1);
    int left3 = 0, leftOthers = 0;
    for (int i = 0; i < cell.itemCount; ++i)
        ++((cell.items[i * 4 + 2] & 31) == 3 ? left3 : leftOthers);
    EXPECT_EQ(left3, 0);
    EXPECT_EQ(leftOthers, others);
    // A brush reaching past the window by any amount does nothing.
    const int before = Cell(s, 3, 3).itemCount;
    // 60 + 4.5 is 64.5, half a unit beyond the window's edge at 64.
    EXPECT_EQ(s.AddGrass(60.0f, 60.0f, 4.5f, 0.0f, 1.0f, 3, 1.0f, 1.0f, nullptr, 0.0f, nullptr), 0);
    EXPECT_EQ(Cell(s, 3, 3).itemCount, before);
}

TEST_F(GrassStreamTest, MaterialFilterLimitsWhereGrassGrows) {
    CPreLoadGrassBlock s;
    PaintedSurface ground;
    Open(s, true);
    const std::vector<int> absent = {5}, painted = {2};
    // The brush at (32, 40) with radius 16 straddles the border between the painted halves: cell
    // (1, 2) covers x from 16 to 32, cell (2, 2) from 32 to 48.
    const int left = Cell(s, 1, 2).itemCount, right = Cell(s, 2, 2).itemCount;
    // The call still answers 1 when the filter rejects all the ground under the brush; only the
    // item count shows that nothing grew.
    ASSERT_EQ(s.AddGrass(32.0f, 40.0f, 16.0f, 0.0f, 1.0f, 3, 1.0f, 1.0f, &absent, 0.0f, &ground), 1);
    EXPECT_EQ(Cell(s, 1, 2).itemCount, left);
    // 200 / 255 of the weight is below a threshold of 0.9: nothing grows either.
    ASSERT_EQ(s.AddGrass(32.0f, 40.0f, 16.0f, 0.0f, 1.0f, 3, 1.0f, 1.0f, &painted, 0.9f, &ground), 1);
    EXPECT_EQ(Cell(s, 1, 2).itemCount, left);
    ASSERT_EQ(s.AddGrass(32.0f, 40.0f, 16.0f, 0.0f, 1.0f, 3, 1.0f, 1.0f, &painted, 0.5f, &ground), 1);
    EXPECT_GT(Cell(s, 1, 2).itemCount, left);
    EXPECT_EQ(Cell(s, 2, 2).itemCount, right) << "texture 7 on the right half is not in the list";
}

TEST_F(GrassStreamTest, ReadOnlyStreamersRefuseBrushesAndEditsSaveAndReload) {
    {
        CPreLoadGrassBlock readOnly;
        Open(readOnly, false);
        EXPECT_EQ(readOnly.AddGrass(24.0f, 24.0f, 8.0f, 0.0f, 1.0f, 3, 1.0f, 1.0f, nullptr, 0.0f, nullptr), 0);
        EXPECT_EQ(readOnly.RemoveGrass(24.0f, 24.0f, 8.0f, 0.0f, 1.0f, -1, nullptr, 0.0f, nullptr), 0);
        EXPECT_FALSE(readOnly.GetLastError().empty());
    }
    std::vector<uint8_t> items;
    {
        CPreLoadGrassBlock s;
        Open(s, true);
        ASSERT_EQ(s.RemoveGrass(40.0f, 40.0f, 10.0f, 0.0f, 1.0f, -1, nullptr, 0.0f, nullptr), 1);
        ASSERT_EQ(s.AddGrass(40.0f, 40.0f, 6.0f, 1.0f, 1.0f, 4, 0.5f, 2.0f, nullptr, 0.0f, nullptr), 1);
        // The position is far outside the loaded window [0, 64), and with edits pending the answer
        // is that a save is required.
        EXPECT_EQ(s.GetSaveRequire(120.0f, 120.0f), 1);
        const TerBlockGrass& cell = Cell(s, 2, 2);
        // The items are copied out because the streamer that owns them is destroyed at the end of
        // this scope.
        items.assign(cell.items, cell.items + cell.itemCount * 4);
        ASSERT_EQ(s.Save(), 1);
    }
    CPreLoadGrassBlock again;
    Open(again, false);
    const TerBlockGrass& cell = Cell(again, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>(cell.items, cell.items + cell.itemCount * 4), items);
    std::vector<int> used;
    again.GetUsedGrassList(used);
    // The unedited first tile uses types 0 to 2, so a last entry of 4 shows that the saved brush
    // stroke came back.
    EXPECT_EQ(used.back(), 4);
}

TEST_F(GrassStreamTest, MalformedIndexesAreRefused) {
    CPreLoadGrassBlock s;
    Open(s, false);
    const int before = Cell(s, 1, 1).itemCount;
    const std::string original = ReadBytes(File("grass/g_0_1.grass"));
    struct Case {
        const char* what;
        int32_t count;
        int32_t offset;
    };
    // Cells have 8 x 8 = 64 sub-positions, so 65 is one too many. Offset 128 is the first byte
    // after an index of 16 entries of 8 bytes, which leaves the count as the only bad field in
    // those cases.
    for (const Case& c : {Case{"more items than sub-positions", 65, 128}, Case{"items past the end", 4, 1 << 24},
                          Case{"negative count", -2, 128}, Case{"negative offset", 1, -4}}) {
        std::string bytes = original;
        // Entry 2 starts at byte 16, with the count in its first four bytes and the offset in the
        // next four.
        std::memcpy(&bytes[8 * 2], &c.count, 4);
        std::memcpy(&bytes[8 * 2 + 4], &c.offset, 4);
        m_dir.write("grass/g_0_1.grass", bytes);
        // The damaged tile lies outside the window, so Init has to check indexes beyond the loaded
        // blocks. The cell read below shows that the failed call kept the old window.
        EXPECT_EQ(InitGrass(s, false), 0) << c.what;
        EXPECT_NE(s.GetLastError().find("grass cell 2"), std::string::npos) << s.GetLastError();
        EXPECT_EQ(Cell(s, 1, 1).itemCount, before);
    }
    // With the good bytes back in place, the refusals below can come only from the arguments.
    m_dir.write("grass/g_0_1.grass", original);
    CPreLoadGrassBlock other;
    const std::vector<const wchar_t*> names = terraintest::Pointers(m_grassNames);
    EXPECT_EQ(other.Init(16, 64, 128, 0.01f, names.data(), false), 0) << "no sub-position per cell";
    EXPECT_EQ(other.Init(1, 64, 128, 0.5f, names.data(), false), 0) << "cells of one unit";
}

}  // namespace
