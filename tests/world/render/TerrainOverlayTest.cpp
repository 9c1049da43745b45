// Decals, grass and the collision overlay on a generated map, drawn headless and read back.
#include "TerrainDrawFixture.h"
#include "engine/image/Texture.h"
#include "foundation/Memory.h"
#include "world/paths/PathFinding2.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;
using terraindraw::Pixel;

class TerrainOverlayTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadMap(40.0f, 60.0f, 40, 64);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
    }
};

// A texture of three solid frames: red, green, blue.
Texture* ThreeFrames() {
    Texture* t = Texture::CreateNew();
    t->iFrameNum = 3;
    t->lpFrames = static_cast<TEXTUREFRAME**>(MemAlloc(3 * sizeof(TEXTUREFRAME*)));
    t->lpFrames[0] = CreateTextureFrame(4, 4, 1.0f, 0.0f, 0.0f, 1.0f, FALSE);
    t->lpFrames[1] = CreateTextureFrame(4, 4, 0.0f, 1.0f, 0.0f, 1.0f, FALSE);
    t->lpFrames[2] = CreateTextureFrame(4, 4, 0.0f, 0.0f, 1.0f, 1.0f, FALSE);
    return t;
}

// On both paths: the shader path drops the decal outside its square in the pixel shader, the
// fixed-function path carries each block's coordinates onto the square and masks the rest.
TEST_F(TerrainOverlayTest, DecalShowsItsFrameInsideItsRectangle) {
    Texture* decal = ThreeFrames();
    ASSERT_NE(decal->lpFrames[1], nullptr);
    struct Case {
        const char* name;
        const float* range;
        int frame;
        bool shows;
    };
    const float above[2] = {40.0f, 50.0f}, around[2] = {4.0f, 6.0f};
    const Case cases[] = {
        {"frame 7 of 3 is frame 1", nullptr, 7, true},
        {"height range around the ground", around, 1, true},
        {"height range above the ground", above, 1, false},
    };
    for (const bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        const std::vector<uint8_t> plain = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int result = -1;
            const std::vector<uint8_t> pixels = Frame([&] {
                terrain->Render(0, SHOW_TERRAIN);
                result = terrain->RenderDecal(26.0f, 56.0f, 36.0f, 66.0f, decal, 0.0f, 1, 0xFFFFFFFF, c.frame, 0, 0,
                                              c.range, 1.0f);
            });
            EXPECT_EQ(result, 1);
            for (const auto& at :
                 {std::make_pair(31.0f, 61.0f), std::make_pair(26.5f, 56.5f), std::make_pair(35.5f, 65.5f)}) {
                const Pixel inside = AtGround(pixels, at.first, at.second);
                if (c.shows)
                    EXPECT_TRUE(Near(inside, 0, 255, 0, 8)) << Describe(inside) << " at " << at.first;
                else
                    EXPECT_EQ(inside, AtGround(plain, at.first, at.second));
            }
            for (const auto& at : {std::make_pair(22.0f, 61.0f), std::make_pair(37.0f, 61.0f),
                                   std::make_pair(31.0f, 54.5f), std::make_pair(31.0f, 67.5f)})
                EXPECT_EQ(AtGround(pixels, at.first, at.second), AtGround(plain, at.first, at.second))
                    << "outside the rectangle at " << at.first << "," << at.second;
        }
    }
    UseShaders(true);
    // Refused: no texture, a rectangle beyond the store.
    Frame([&] {
        EXPECT_EQ(terrain->RenderDecal(26, 56, 36, 66, nullptr, 0, 1, 0xFFFFFFFF, 0, 0, 0, nullptr, 1), 0);
        EXPECT_EQ(terrain->RenderDecal(120, 120, 126, 126, decal, 0, 1, 0xFFFFFFFF, 0, 0, 0, nullptr, 1), 0);
    });
    ReleaseTexture(decal);
}

// A height range low on the ground under the decal with a fade narrower than the ground's rise:
// the decal fades out up the slope, and the fixed-function path (the fade carried in the
// vertices' alpha) shows what the shader path does.
TEST_F(TerrainOverlayTest, DecalFadesWithHeightAlikeOnBothPaths) {
    Texture* decal = ThreeFrames();
    // Over the map's slope.
    LookAt(_POINT3(55.0f, 40.0f, 40.0f), _POINT3(55.0f, 61.0f, 15.0f));
    float low = 1e9f, high = -1e9f;
    for (float x = 50.0f; x <= 60.0f; x += 0.5f)
        for (float y = 56.0f; y <= 66.0f; y += 0.5f) {
            low = std::min(low, terrain->GetTerrainHeight(x, y));
            high = std::max(high, terrain->GetTerrainHeight(x, y));
        }
    ASSERT_GT(high - low, 1.0f) << "the decal must lie on a slope";
    const float range[2] = {low, low + (high - low) / 4.0f};
    const float fade = (high - low) / 2.0f;
    std::vector<uint8_t> plain[2], faded[2];
    for (const bool shaders : {true, false}) {
        UseShaders(shaders);
        plain[shaders] = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        faded[shaders] = Frame([&] {
            terrain->Render(0, SHOW_TERRAIN);
            EXPECT_EQ(
                terrain->RenderDecal(50.0f, 56.0f, 60.0f, 66.0f, decal, 0.0f, 1, 0xFFFFFFFF, 1, 0, 0, range, fade), 1);
        });
    }
    UseShaders(true);
    // How far each point went from the plain ground towards the decal's green, on both paths.
    int partly = 0, points = 0;
    for (float x = 50.5f; x <= 59.5f; x += 1.0f)
        for (float y = 56.5f; y <= 65.5f; y += 1.0f) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            float weight[2];
            for (const int path : {0, 1}) {
                const Pixel before = AtGround(plain[path], x, y), after = AtGround(faded[path], x, y);
                // The green frame over the ground: the way from the ground's colour to green.
                const float to[3] = {-static_cast<float>(before[0]), 255.0f - before[1],
                                     -static_cast<float>(before[2])};
                const float length = to[0] * to[0] + to[1] * to[1] + to[2] * to[2];
                float went = 0.0f;
                for (int i = 0; i < 3; ++i)
                    went += (after[i] - before[i]) * to[i];
                weight[path] = length > 80.0f * 80.0f ? went / length : -1.0f;
            }
            if (weight[1] < 0.0f)
                continue;
            ++points;
            EXPECT_NEAR(weight[0], weight[1], 0.08f) << "fixed function against shaders";
            partly += weight[1] > 0.15f && weight[1] < 0.85f;
        }
    EXPECT_GT(points, 20);
    EXPECT_GT(partly, 3) << "the fade must be seen";
    ReleaseTexture(decal);
}

// The grass items stand up from the ground in the grass texture's colour (white here: the map
// names no grass texture) on both paths; the ground alone has no white; far away the grass fades.
TEST_F(TerrainOverlayTest, GrassStandsOnTheGround) {
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        UseShaders(shaders);
        const std::vector<uint8_t> ground = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
        const std::vector<uint8_t> grass = Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); });
        EXPECT_EQ(CountWhite(ground), 0);
        EXPECT_GT(CountWhite(grass), 40);
        // Seen from beyond the grass range the grass has faded out, on both paths.
        LookAt(_POINT3(30.0f, -20.0f, 60.0f), _POINT3(30.0f, 62.0f, 5.0f));
        EXPECT_EQ(CountWhite(Frame([&] { terrain->Render(0, SHOW_TERRAIN | SHOW_GRASS); })), 0);
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
    }
}

// An occupied cell shows red over the ground; free cells of passable ground leave it as it is.
TEST_F(TerrainOverlayTest, CollisionOverlayMarksOccupiedCells) {
    CPathFinding2 grid;
    ASSERT_EQ(grid.Create(128.0f, 128.0f, 2.0f, 1), 1);
    _POINT2_INT cell{0, 0};
    ASSERT_EQ(grid.GetCellByPosition(30.0f, 62.0f, &cell), 1);
    ASSERT_TRUE(grid.SetCellOccupant(cell.x, cell.y, 7));
    float cx = 0, cy = 0, fx = 0, fy = 0;
    grid.GetCellCenter(cell.x, cell.y, &cx, &cy);
    grid.GetCellCenter(cell.x + 4, cell.y, &fx, &fy);

    EXPECT_EQ(terrain->SetCollisionTexture(&grid, 4), 0) << "a window of fewer than 8 cells";
    ASSERT_EQ(terrain->SetCollisionTexture(&grid, 64), 1);
    EXPECT_EQ(terrain->UpdateCollisionTexture(30.0f, 62.0f, false), 1);
    EXPECT_EQ(terrain->UpdateCollisionTexture(31.0f, 62.0f, false), 1) << "same window";
    EXPECT_EQ(terrain->UpdateCollisionTexture(-5.0f, 62.0f, false), 0) << "outside the grid";
    const std::vector<uint8_t> plain = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    int drawn = -1;
    const std::vector<uint8_t> pixels = Frame([&] {
        terrain->Render(0, SHOW_TERRAIN);
        drawn = terrain->RenderCollisionTexture();
    });
    EXPECT_EQ(drawn, 1);
    const Pixel occupied = AtGround(pixels, cx, cy), before = AtGround(plain, cx, cy);
    EXPECT_GT(occupied[0], before[0] + 60) << Describe(before) << " -> " << Describe(occupied);
    EXPECT_EQ(AtGround(pixels, fx, fy), AtGround(plain, fx, fy)) << "a free cell";

    // A grid of none: textures made, nothing to update or draw.
    ASSERT_EQ(terrain->SetCollisionTexture(nullptr, 64), 1);
    EXPECT_EQ(terrain->UpdateCollisionTexture(30.0f, 62.0f, true), 0);
    EXPECT_EQ(terrain->RenderCollisionTexture(), 0);
    terrain->ReleaseCollisionTexture();
    EXPECT_EQ(terrain->RenderCollisionTexture(), 0);
}

}  // namespace
