/*
 * Checks the streamer of ground material cells, in which up to four texture layers share each
 * texel through byte masks. Tile and WriteTile go to the files directly, which lets a test prepare
 * odd input or inspect a save without relying on the streamer. Open loads a window of 4 x 4 cells,
 * and Cell gives references into it that later paint, erase and swap calls change in place. The
 * layer tests rest on one rule: the weights of a texel add up to 255, so weight taken from one
 * layer has to go to another.
 */
#include <cstring>
#include <filesystem>

#include "world/streaming/MaterialTile.h"
#include "world/streaming/PreLoadMtlBlock.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;
using terraintest::FlatSurface;
using terraintest::ReadBytes;

namespace {

class MaterialStreamTest : public terraintest::TerrainMapTest {
protected:
    // Decodes a tile of 4 x 4 cells with 8 x 8 texels each, so a mask is 64 bytes and the index
    // has 16 entries. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    MaterialTile Tile(const std::string& name) {
        const std::string bytes = ReadBytes(File("masks/" + name));
        MaterialTile tile;
        std::string error;
        EXPECT_TRUE(ReadMaterialTile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 4, 8, tile, error))
            << error;
        return tile;
    }
    void WriteTile(const std::string& name, const MaterialTile& tile) {
        const std::vector<uint8_t> bytes = WriteMaterialTile(tile);
        m_dir.write("masks/" + name, std::string(bytes.begin(), bytes.end()));
    }
    // Opens the map and loads the window [0, 32) of 2 x 2 blocks of 2 x 2 cells.
    void Open(CPreLoadMtlBlock& s, bool writable) {
        ASSERT_EQ(InitMaterials(s, writable), 1) << s.GetLastError();
        ASSERT_EQ(s.SetRange(16), 1);
        ASSERT_EQ(s.SetPosition(12.0f, 12.0f), 1);
        ASSERT_EQ(s.GetOriginX(), 0);
    }
    // Cells are 8 units wide, so cell (3, 0) is asked for at (24, 0). The reference points into
    // the streamer and is valid only while the streamer keeps that cell loaded.
    static TerBlockMaterial& Cell(CPreLoadMtlBlock& s, int cx, int cy) {
        TPLBlockRef<TerBlockMaterial> ref;
        EXPECT_EQ(s.GetData(cx * 8, cy * 8, ref), 1);
        return *ref.data;
    }
};

TEST_F(MaterialStreamTest, CellsRoundTripThroughTheWindowAndAnUneditedSaveKeepsTheBytes) {
    const std::string original = ReadBytes(File("masks/m_0_0.tmat"));
    const MaterialTile tile = Tile("m_0_0.tmat");
    CPreLoadMtlBlock s;
    Open(s, true);
    for (int cy = 0; cy < 4; ++cy) {
        for (int cx = 0; cx < 4; ++cx) {
            const TerBlockMaterial& cell = Cell(s, cx, cy);
            const MaterialIndexEntry& e = tile.index[cy * 4 + cx];
            ASSERT_EQ(cell.layerCount, e.layerCount);
            ASSERT_EQ(cell.textureIds, e.textureIds);
            // The masks of a cell lie one after another, so a single compare from the first mask
            // covers all its layers.
            if (e.layerCount >= 2)
                ASSERT_EQ(std::memcmp(cell.masks[0], tile.masks[cy * 4 + cx].data(), e.layerCount * 64), 0);
            else
                ASSERT_EQ(cell.masks[0][17], 255) << "a single layer covers its whole cell";
        }
    }
    TerrainMaterialData m;
    EXPECT_EQ(s.GetMaterialData(0, 5, &m), 0) << "the window's first column answers 0";
    ASSERT_EQ(s.GetMaterialData(9, 2, &m), 1);
    EXPECT_EQ(m.layerCount, 2);
    // Position (9, 2) is column 1, row 2 of cell 1, which is texel 2 * 8 + 1 = 17. The lowest byte
    // of the weights belongs to layer 0.
    EXPECT_EQ(m.weights & 0xFF, tile.masks[1][2 * 8 + 1]);
    EXPECT_EQ(s.GetMaterialData(32, 5, &m), 0);
    std::vector<int> used;
    s.GetUsedTextureList(used);
    EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(s.Save(), 1);
    EXPECT_EQ(ReadBytes(File("masks/m_0_0.tmat")), original);
}

TEST_F(MaterialStreamTest, MoreThanFourLayersReadAsFourAndSaveCompacted) {
    MaterialTile tile = Tile("m_0_0.tmat");
    // Entry 5 is row 1, column 1, the cell read below as (1, 1). Its count claims seven layers
    // while only four masks are supplied.
    tile.index[5].layerCount = 7;
    tile.masks[5].assign(4 * 64, 0);
    // The 256 bytes take each value from 0 to 255 once, so a shifted or swapped mask would show in
    // the compare.
    for (size_t i = 0; i < tile.masks[5].size(); ++i)
        tile.masks[5][i] = static_cast<uint8_t>(i);
    WriteTile("m_0_0.tmat", tile);
    CPreLoadMtlBlock s;
    Open(s, true);
    EXPECT_EQ(Cell(s, 1, 1).layerCount, 4);
    EXPECT_EQ(std::memcmp(Cell(s, 1, 1).masks[0], tile.masks[5].data(), 256), 0);
    // Saving a block of the other tile leaves this tile alone; the window's blocks rewrite it packed.
    ASSERT_EQ(s.Save(), 1);
    const MaterialTile saved = Tile("m_0_0.tmat");
    EXPECT_EQ(saved.index[5].layerCount, 4);
    // Masks start right after the index, at byte 256 for 16 entries of 16 bytes. Each offset must
    // equal the end of the masks before it, so a cell with four layers moves the next one on by
    // 256 and no gaps remain.
    int32_t expected = 16 * 16;
    for (const MaterialIndexEntry& e : saved.index) {
        EXPECT_EQ(e.offset, expected);
        expected += MaterialMaskCount(e.layerCount) * 64;
    }
    EXPECT_EQ(saved.masks[5], tile.masks[5]);
}

TEST_F(MaterialStreamTest, MalformedIndexesAreRefusedAndChangeNothing) {
    CPreLoadMtlBlock s;
    Open(s, false);
    const uint32_t ids = Cell(s, 1, 0).textureIds;
    struct Case {
        const char* what;
        int32_t count;
        int32_t offset;
    };
    // In the last case the offset plus four masks of 64 bytes passes the largest 32-bit signed
    // value, so a sum kept in 32 bits would turn negative and could slip under an end-of-file
    // check.
    for (const Case& c : {Case{"masks past the end", 3, 1 << 20}, Case{"negative offset", 2, -64},
                          Case{"negative count", -1, 0}, Case{"offset so large it wraps", 4, 0x7FFFFFF0}}) {
        MaterialTile tile = Tile("m_1_0.tmat");
        std::vector<uint8_t> bytes = WriteMaterialTile(tile);
        MaterialIndexEntry e = tile.index[3];
        e.layerCount = c.count;
        e.offset = c.offset;
        // The entry is patched into the encoded bytes, so the bad values reach the file whatever
        // the tile writer does with its index.
        EncodeMaterialIndexEntry(e, bytes.data() + 3 * kMaterialIndexEntryBytes);
        m_dir.write("masks/m_1_0.tmat", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(InitMaterials(s, false), 0) << c.what;
        EXPECT_NE(s.GetLastError().find("material cell 3"), std::string::npos) << s.GetLastError();
        EXPECT_EQ(Cell(s, 1, 0).textureIds, ids) << c.what;
        // The next case starts by decoding this same file, so the good tile has to be put back
        // first.
        WriteTile("m_1_0.tmat", tile);
    }
    // Tiles that do not divide into cells, and cells of one texel, are refused.
    CPreLoadMtlBlock other;
    const std::vector<const wchar_t*> names = terraintest::Pointers(m_maskNames);
    EXPECT_EQ(other.Init(1, 32, 64, 4.0f, names.data(), false), 0);
    // 32 texels do not divide by 6: five cells leave 2 over.
    EXPECT_EQ(other.Init(6, 32, 64, 4.0f, names.data(), false), 0);
}

TEST_F(MaterialStreamTest, PaintingAddsBlendsAndRefusesAFifthLayer) {
    CPreLoadMtlBlock s;
    FlatSurface surface;
    Open(s, true);
    // Cell (0, 0) has the single layer 0: painting texture 3 at strength 1 makes it a second layer.
    ASSERT_EQ(s.PaintLayer(3, 4.0f, 4.0f, 3, 1.0f, 1.0f, nullptr, nullptr, &surface), 1);
    TerBlockMaterial& cell = Cell(s, 0, 0);
    ASSERT_EQ(cell.layerCount, 2);
    EXPECT_EQ(TextureIdOfLayer(cell.textureIds, 1), 3);
    // Texel (4, 4) is the centre of the brush, where full strength moves the whole weight to the
    // new layer. Texel (0, 0) is about 5.7 away, outside the radius of 3, and keeps its old
    // weight.
    EXPECT_EQ(cell.masks[1][4 * 8 + 4], 255);
    EXPECT_EQ(cell.masks[0][4 * 8 + 4], 0);
    EXPECT_EQ(cell.masks[1][0], 0);
    EXPECT_EQ(cell.masks[0][0], 255);
    for (int t = 0; t < 64; ++t)
        ASSERT_EQ(cell.masks[0][t] + cell.masks[1][t], 255) << t;
    // Cell (3, 0) already has four layers (3, 4, 0, 1): texture 2 does not fit.
    const TerBlockMaterial before = Cell(s, 3, 0);
    const std::vector<uint8_t> masks(before.masks[0], before.masks[0] + 4 * 64);
    ASSERT_EQ(s.PaintLayer(2, 28.0f, 4.0f, 3, 1.0f, 1.0f, nullptr, nullptr, &surface), 1);
    // The stroke answers 1 although this cell cannot take the layer, so the refusal shows only in
    // the unchanged ids and masks.
    EXPECT_EQ(Cell(s, 3, 0).layerCount, 4);
    EXPECT_EQ(Cell(s, 3, 0).textureIds, before.textureIds);
    EXPECT_EQ(std::vector<uint8_t>(Cell(s, 3, 0).masks[0], Cell(s, 3, 0).masks[0] + 4 * 64), masks);
    // Without terrain sizes, or missing the window, nothing is painted.
    EXPECT_EQ(s.PaintLayer(3, 4.0f, 4.0f, 3, 1.0f, 1.0f, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.PaintLayer(3, 50.0f, 50.0f, 3, 1.0f, 1.0f, nullptr, nullptr, &surface), 0);
}

TEST_F(MaterialStreamTest, ErasingDropsEmptyLayersGivesWeightToTheBaseAndNeverWrapsAByte) {
    CPreLoadMtlBlock s;
    FlatSurface surface;
    Open(s, true);
    // Cell (1, 0): layers 1 and 2, layer 2 partial everywhere. A full erase drops it.
    ASSERT_EQ(s.EraseLayer(2, 12.0f, 4.0f, 20, 0.0f, 1.0f, nullptr, nullptr, &surface, 0), 1);
    EXPECT_EQ(Cell(s, 1, 0).layerCount, 1);
    EXPECT_EQ(TextureIdOfLayer(Cell(s, 1, 0).textureIds, 0), 1);
    // The weight of the dropped layer goes to the one that remains, and the mask it leaves behind
    // is cleared.
    EXPECT_EQ(Cell(s, 1, 0).masks[0][9], 255);
    EXPECT_EQ(Cell(s, 1, 0).masks[1][9], 0);
    // Cell (2, 0): layers 2, 3, 4; erasing half of 4 onto the base leaves every texel at 255.
    ASSERT_EQ(s.EraseLayer(4, 20.0f, 4.0f, 20, 0.0f, 0.5f, nullptr, nullptr, &surface, 1), 1);
    TerBlockMaterial& three = Cell(s, 2, 0);
    for (int t = 0; t < 64; ++t) {
        int sum = 0;
        for (int l = 0; l < three.layerCount; ++l)
            sum += three.masks[l][t];
        ASSERT_EQ(sum, 255) << t;
    }
    // Masks that already sum past 255 rescale to the byte's limit instead of wrapping.
    TerBlockMaterial& two = Cell(s, 1, 1);  // layers 2, 3, 4, 0
    // The writes below fill four masks, so the cell must really have four layers.
    ASSERT_EQ(two.layerCount, 4);
    // These values add up to 402 per texel. Erasing 0.3 of the second layer frees 60, and 200 + 60
    // = 260 would wrap to 4 in a byte, where 255 is expected.
    std::memset(two.masks[0], 200, 64);
    std::memset(two.masks[1], 200, 64);
    std::memset(two.masks[2], 1, 64);
    std::memset(two.masks[3], 1, 64);
    ASSERT_EQ(
        s.EraseLayer(TextureIdOfLayer(two.textureIds, 1), 12.0f, 12.0f, 30, 0.0f, 0.3f, nullptr, nullptr, &surface, 0),
        1);
    EXPECT_EQ(two.masks[0][0], 255);
}

TEST_F(MaterialStreamTest, BaseLayerSwapRemoveWithMergeAndSaveRoundTrip) {
    {
        CPreLoadMtlBlock s;
        Open(s, true);
        // Cell (2, 0): layers 2, 3, 4. Texture 4 becomes the base with its mask.
        const std::vector<uint8_t> mask2(Cell(s, 2, 0).masks[2], Cell(s, 2, 0).masks[2] + 64);
        // Both masks are copied before the swap, since the calls below rewrite them in place.
        const std::vector<uint8_t> mask0(Cell(s, 2, 0).masks[0], Cell(s, 2, 0).masks[0] + 64);
        ASSERT_EQ(s.SetBaseLayer(4, 20.0f, 4.0f, 0), 1);
        TerBlockMaterial& cell = Cell(s, 2, 0);
        // Ids are packed one byte per layer with layer 0 lowest, so 0x020304 reads as textures 4,
        // 3, 2. The mask leaves out the fourth byte, which three layers do not use.
        EXPECT_EQ(cell.textureIds & 0xFFFFFF, 0x020304u);
        EXPECT_EQ(std::vector<uint8_t>(cell.masks[0], cell.masks[0] + 64), mask2);
        // Removing layer 0 (texture 4) with merge: the last layer (2) moves to place 0 with both masks.
        ASSERT_EQ(s.RemoveLayer(16, 0, 4, 1), 1);
        EXPECT_EQ(cell.layerCount, 2);
        EXPECT_EQ(TextureIdOfLayer(cell.textureIds, 0), 2);
        // After the swap, place 0 held mask2 and place 2 held mask0. The merge adds them texel by
        // texel and stops at 255, so 200 + 100 would give 255.
        for (int t = 0; t < 64; ++t)
            ASSERT_EQ(cell.masks[0][t], std::min(mask0[t] + mask2[t], 255));
        EXPECT_EQ(cell.masks[2][5], 0);
        EXPECT_EQ(s.RemoveLayer(16, 0, 4, 1), 0) << "no such layer any more";
        EXPECT_EQ(s.RemoveLayer(40, 0, 2, 1), 0) << "outside the window";
        ASSERT_EQ(s.Save(), 1);
    }
    CPreLoadMtlBlock again;
    Open(again, false);
    EXPECT_EQ(Cell(again, 2, 0).layerCount, 2);
    // Texture 3 kept place 1 through both the swap and the removal, and the file must preserve
    // that order.
    EXPECT_EQ(TextureIdOfLayer(Cell(again, 2, 0).textureIds, 1), 3);
}

}  // namespace
