// The material and grass render cells on a device: mask textures and texture references of a
// material cell, the quads a grass cell writes for its items.
#include "TerrainDrawFixture.h"
#include <cmath>

#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "world/streaming/GrassTile.h"
#include "world/terrain/TerrainRenderCells.h"

namespace {

using namespace D3D_Engine;

class TerrainCellsTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadMap();
    }
};

TEST_F(TerrainCellsTest, MaterialCellMasksAndReferences) {
    CTerrainTextureManager& textures = *terrain->GetTextureManager();
    uint8_t masks[2][64];
    for (int i = 0; i < 64; ++i) {
        masks[0][i] = static_cast<uint8_t>(4 * i);
        masks[1][i] = static_cast<uint8_t>(255 - 4 * i);
    }
    TerBlockMaterial one;
    one.layerCount = 1;
    one.textureIds = 3;
    TerBlockMaterial two;
    two.layerCount = 2;
    two.textureIds = WithTextureIdOfLayer(3, 1, 1);
    two.masks[0] = masks[0];
    two.masks[1] = masks[1];

    TMaterialRenderCell cell;
    InitMaterialCell(cell, 8);
    UpdateMaterialCell(cell, 0, 0, &one, textures, true, false);
    EXPECT_EQ(cell.combinedMask, nullptr) << "one layer: no mask";
    EXPECT_EQ(textures.GetRefCount(3), 1);
    // Another cell with texture 3 again: the reference is kept, and the new layer's taken.
    UpdateMaterialCell(cell, 8, 0, &two, textures, true, false);
    EXPECT_EQ(textures.GetRefCount(3), 1);
    EXPECT_EQ(textures.GetRefCount(1), 1);
    ASSERT_NE(cell.combinedMask, nullptr);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(cell.combinedMask->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + 2 * locked.Pitch + 3 * 4;  // row 2, column 3
    EXPECT_EQ(texel[0], masks[0][19]) << "layer 0 in red";
    EXPECT_EQ(texel[1], masks[1][19]) << "layer 1 in green";
    cell.combinedMask->UnlockRect(0);
    // The same origin again without force changes nothing.
    UpdateMaterialCell(cell, 8, 0, &one, textures, true, false);
    EXPECT_EQ(cell.layerCount, 2);
    ReleaseMaterialCell(cell, textures);
    EXPECT_EQ(textures.GetRefCount(3), 0);
    EXPECT_EQ(textures.GetRefCount(1), 0);
}

// An item at the cell's corner with scale byte 64 under a square UV rectangle: three quads one
// world unit high and two wide, standing on the ground.
TEST_F(TerrainCellsTest, GrassCellQuads) {
    TGrassRenderCell cell;
    ASSERT_EQ(InitGrassCell(cell, 16, 0.5f), 1);
    ASSERT_NE(cell.vertexBuffer, nullptr);
    EXPECT_FALSE(RenderGrassShader(cell)) << "no items: nothing drawn";
    uint8_t item[4] = {EncodeGrassFraction(8.0f), EncodeGrassFraction(16.0f), 0, 64};
    TerBlockGrass grass;
    grass.itemCount = 1;
    grass.items = item;
    const TerrainGrassUV uv{0.0f, 0.0f, 1.0f, 1.0f};
    const float aspect = 1.0f;
    unsigned random = 7;
    UpdateGrassCell(cell, 32, 48, &grass, *terrain, 1, &uv, &aspect, random, false);
    EXPECT_EQ(cell.itemCount, 1);
    EXPECT_EQ(cell.x, 32);
    void* p = nullptr;
    ASSERT_EQ(cell.vertexBuffer->Lock(0, 12 * sizeof(TerrainGrassVertex), &p, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const TerrainGrassVertex*>(p);
    const float ground = terrain->GetTerrainHeight(36.0f, 56.0f);
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const TerrainGrassVertex *bl = v + 4 * q, *br = bl + 1, *tl = bl + 2;
        EXPECT_NEAR(std::hypot(br->x - bl->x, br->y - bl->y), 2.0f, 1e-4f);
        EXPECT_NEAR((bl->x + br->x) / 2, 4.0f, 1e-4f);  // centred on the item, cell-local
        EXPECT_NEAR((bl->y + br->y) / 2, 8.0f, 1e-4f);
        EXPECT_NEAR(bl->z, ground, 1e-3f);
        EXPECT_NEAR(tl->z - bl->z, 1.0f, 1e-4f);
        EXPECT_EQ(bl->u, 0.0f);
        EXPECT_EQ(bl->v, 1.0f);
        EXPECT_EQ(tl->v, 0.0f);
        EXPECT_EQ(bl->colour >> 16, 0u) << "bottom: no sway weight";
        EXPECT_GE(tl->colour >> 24, 200u) << "top: sway weight";
    }
    cell.vertexBuffer->Unlock();
    ReleaseGrassCell(cell);
    EXPECT_EQ(cell.vertexBuffer, nullptr);
}

}  // namespace
