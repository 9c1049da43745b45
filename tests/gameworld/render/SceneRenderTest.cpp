// The scene's render passes drawn headless: a shown scene draws the ground of its map as the
// terrain's own passes do (under the scene's weather settings), with its objects, and leaves
// colour writes as it found them; a hidden scene draws nothing.
#include "d3d9/D3D9Device.h"
#include "game/SceneMeta.h"
#include "gameworld/GameObject.h"
#include "gameworld/SceneManager.h"
#include "support/RecordingSceneAudio.h"
#include "support/RecordingSceneObject.h"
#include "world/render/TerrainDrawFixture.h"
#include "world/terrain/TerrainShowFlags.h"

#include <array>
#include <string>
#include <vector>

namespace {

// A game object whose shadow volume covers a square of the view: it leaves the stencil above the
// shadow pass's reference there, as a volume the ground lies in does.
class SquareShadowObject : public CGameObject {
public:
    void Render() override {}
    void RenderShadow() override {
        ++shadowDraws;
        const D3DRECT square = {24, 24, 56, 56};
        g_lpD3DDevice->Clear(1, &square, D3DCLEAR_STENCIL, 0, 1.0f, 129);
    }
    int shadowDraws = 0;
};

class SceneRenderTest : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        meta.m_iID = 3;
        meta.m_strSceneFileName = "terrain.txt";
        scene.SetAudio(&audio);
        scene.SetSceneID(&meta, 0);
        scene.SetLoadPosition(40.0f, 60.0f, 0.0f);
        ASSERT_EQ(scene.InitializeImpl(), 1);
        ASSERT_EQ(scene.GetTerrainPtr()->GetLightingSource(), 1);
        // The map has no baked light maps: the ground is shown by its layers under plain light.
        scene.GetTerrainPtr()->SetLightingSource(0);
        PlainLight();
        UseShaders(true);
        scene.GetTerrainPtr()->SetRange(40, 0);
        const D3D_Engine::_POINT3 eye(30.0f, 50.0f, 30.0f), target(30.0f, 62.0f, 5.0f);
        D3D_Engine::BuildCamera(&camera, &eye, &target, 60.0f, 60.0f, 1.0f, 500.0f);
        g_Viewport.lpCamera = &camera;
        // The new range starts with empty blocks: a forced move fills them where the viewer stands.
        ASSERT_TRUE(scene.GetTerrainPtr()->SetPosition(40.0f, 60.0f, 7.0f, 0, nullptr, true));
    }
    void TearDown() override {
        scene.Release(true, true);
        TerrainDrawTest::TearDown();
    }

    terraindraw::Pixel Ground(const std::vector<uint8_t>& pixels, float x, float y) {
        return At(pixels, x, y, scene.GetTerrainHeight(x, y));
    }
    static int CountLit(const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] + pixels[i + 1] + pixels[i + 2] > 24 ? 1 : 0;
        return n;
    }

    CSimpleMetaScene meta;
    scenetest::RecordingSceneAudio audio;
    CSceneManager scene;
};

TEST_F(SceneRenderTest, AShownSceneDrawsItsGroundAndObjects) {
    std::vector<std::string> log;
    scenetest::RecordingSceneObject tank(1, &log);
    scene.SetRenderSceneFlag(true);
    scene.RequestEnterScene(&tank);
    scene.Logic(0.0f);
    ASSERT_EQ(scene.GetSceneObject(Int64(1)), &tank);

    // Hidden: nothing is drawn.
    scene.SetRenderSceneFlag(false);
    const std::vector<uint8_t> hidden = Frame([&] { scene.Render3D(); });
    EXPECT_EQ(CountLit(hidden), 0);
    scene.SetRenderSceneFlag(true);

    // The scene's ground is the terrain's own drawing of the same passes.
    const DWORD show = 0xFFFFFFFFu;
    D3D_Engine::CTerrain* terrain = scene.GetTerrainPtr();
    const std::vector<uint8_t> direct = Frame([&] {
        const D3D_Engine::_POINT3 eye = camera.Body;
        terrain->Render_PreProcess(0, show, &eye);
        terrain->Render(0, show);
    });
    log.clear();
    const std::vector<uint8_t> drawn = Frame([&] { scene.Render3D(); });
    EXPECT_GT(CountLit(direct), kSize * kSize / 4) << "the ground fills much of the view";
    EXPECT_EQ(drawn, direct);
    const terraindraw::Pixel ground = Ground(drawn, 31.0f, 61.0f);
    EXPECT_EQ(ground, Ground(direct, 31.0f, 61.0f)) << terraindraw::Describe(ground);
    EXPECT_EQ(log, (std::vector<std::string>{"1 render"}));
    // Colour writes (alpha too) are back on for what the frame draws after the scene.
    DWORD writes = 0;
    g_lpD3DDevice->GetRenderState(D3DRS_COLORWRITEENABLE, &writes);
    EXPECT_EQ(writes & 0xF, 0xFu);
    EXPECT_EQ(Ground(drawn, 31.0f, 61.0f)[3], 255);
    // The terrain-object manager's flags word is kept.
    EXPECT_EQ(terrain->GetObjectManager()->GetVisibleItem(), 1u);

    // The terrain pass alone gives the mask back for the post passes.
    meta.m_bIsShowTerrain = false;
    unsigned mask = 0;
    Frame([&] {
        mask = scene.RenderTerrain();
        scene.RenderPost(mask);
    });
    EXPECT_EQ(mask, 0xFFFFFFFEu);
    scene.Release(true, true);
    EXPECT_EQ(tank.GetScene(), nullptr);
}

// A game object's shadow darkens the ground in the scene's own pass: its volume goes into the
// stencil before the pass darkens, and only where the volume lies.
TEST_F(SceneRenderTest, AGameObjectsShadowDarkensTheGroundInTheScenesPass) {
    scene.SetRenderSceneFlag(true);
    const std::vector<uint8_t> bare = Frame([&] { scene.Render3D(); });
    SquareShadowObject role;
    role.SetObjectID(Int64(7));
    scene.RequestEnterScene(&role);
    scene.Logic(0.0f);
    ASSERT_EQ(scene.GetSceneObject(Int64(7)), &role);
    const std::vector<uint8_t> shaded = Frame([&] { scene.Render3D(); });
    EXPECT_EQ(role.shadowDraws, 1);
    const auto pixel = [](const std::vector<uint8_t>& p, int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
        return std::array<int, 3>{p[at], p[at + 1], p[at + 2]};
    };
    for (const auto& [x, y] : {std::pair<int, int>{40, 40}, {26, 30}, {52, 53}}) {
        const auto lit = pixel(bare, x, y), dark = pixel(shaded, x, y);
        ASSERT_GT(lit[0] + lit[1] + lit[2], 60) << x << "," << y << ": ground there";
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(dark[c], lit[c] * 0.68, 3.0) << x << "," << y << " channel " << c;
    }
    for (const auto& [x, y] : {std::pair<int, int>{10, 40}, {70, 40}, {40, 70}})
        EXPECT_EQ(pixel(shaded, x, y), pixel(bare, x, y)) << x << "," << y << ": outside the volume";
    scene.Release(true, true);
}

// The dual camera draws the scene once per side: the second drawing in a frame, after the first
// one's billboard and weather passes, is the first one again.
TEST_F(SceneRenderTest, ASceneDrawnTwiceInAFrameLooksTheSame) {
    scene.SetRenderSceneFlag(true);
    const std::vector<uint8_t> once = Frame([&] { scene.Render3D(); });
    ASSERT_GT(CountLit(once), kSize * kSize / 4);
    const std::vector<uint8_t> twice = Frame([&] {
        scene.Render3D();
        g_lpD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        scene.Render3D();
    });
    EXPECT_EQ(twice, once);
}

}  // namespace
