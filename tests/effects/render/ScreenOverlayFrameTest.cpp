// The game manager's frame draws the screen-texture slot: a scene texture before the GUI (which
// covers it), a topmost texture after the GUI (which it covers), nothing once the slot is empty.
#include "effects/EffectManager.h"
#include "effects/ScreenTexElement.h"
#include "engine/draw/Render2D.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "game/FrameOverlay.h"
#include "game/GameGui.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "world/render/TerrainDrawFixture.h"

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;

// A GUI that fills the left half of the screen green.
class HalfGreenGui : public game::IGameGui {
public:
    void Release() override {}
    void Render() override {
        Begin2D();
        // The width is passed as the height too, so the fill reaches the middle row that Frame
        // samples. It covers x from 0 to width / 2 and leaves the right half to whatever was drawn
        // before.
        g_2DRendering.FillRect(0, 0, width / 2, width, 0xFF00FF00, 0, 1.0f);
        End2D();
    }
    void InjectTimePulse(float) override {}
    void InjectFingerDown(int, int) override {}
    void InjectFingerMove(int, int, int, int) override {}
    void InjectFingerUp(int, int, int, int) override {}
    void InjectFingerScale(int, int, float) override {}
    const void* GetTouchTargetWindow(float, float) override { return nullptr; }
    int width = 0;
};

// Lives at namespace scope because the accessor set in SetUp is a captureless lambda that hands
// out its address.
HalfGreenGui g_gui;

class ScreenOverlayFrame : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before anything uses the view.
        if (HasFatalFailure())
            return;
        CLuaManager::OpenLuaLog();
        game = CGameManager::GetGameManager(1);
        ASSERT_NE(game, nullptr);
        game->m_bShowGUI = true;
        g_gui.width = kSize;
        game::SetGameGuiAccessor([](int) -> game::IGameGui* { return &g_gui; });
        effects::Install();
        red = CreateTexture(8, 8, 1.0f, 0.0f, 0.0f, 1.0f, FALSE);
        ASSERT_NE(red, nullptr);
        surface.lpTex = red;
    }
    // Runs even when SetUp stopped early, hence the null check on the manager. The slot is emptied
    // before the texture is released, because its draw points at the surface that holds the
    // texture. The hooks are cleared so that the next test does not inherit them.
    void TearDown() override {
        effects::SetScreenTexSlot(nullptr);
        game::SetFrameOverlayDrawer(nullptr);
        game::SetGameGuiAccessor(nullptr);
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        ReleaseTexture(red);
        TerrainDrawTest::TearDown();
    }
    void Slot(bool topmost) {
        ScreenTexDraw draw;
        // Points at the fixture's member, not a local, so the surface outlives this call and is
        // still there when Frame renders.
        draw.surface = &surface;
        draw.viewportWidth = draw.viewportHeight = kSize;
        draw.textureWidth = draw.textureHeight = 8;
        draw.alpha = 1.0f;
        draw.topmost = topmost;
        effects::SetScreenTexSlot(&draw);
    }
    // The left and right halves' middle pixels of one frame drawn by the game manager.
    std::pair<terraindraw::Pixel, terraindraw::Pixel> Frame() {
        // Black, so that a half nobody drew on reads as 0x000000, as the right half does in the
        // empty case.
        SetBackgroundColor(0xFF000000);
        game->Render();
        const std::vector<uint8_t> pixels = view->ReadPixels();
        auto at = [&](int x, int y) {
            // Four bytes a pixel in rows of kSize pixels.
            const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
            return terraindraw::Pixel{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
        };
        // One quarter across lies inside the GUI's green half, three quarters across lies outside
        // it.
        return {at(kSize / 4, kSize / 2), at(kSize * 3 / 4, kSize / 2)};
    }

    CGameManager* game = nullptr;
    Texture* red = nullptr;
    SURFACE surface;
};

TEST_F(ScreenOverlayFrame, TheSlotIsDrawnBeforeOrAfterTheGui) {
    struct Case {
        const char* what;
        int slot;  // -1 empty, 0 scene, 1 topmost
        // Packed as 0xRRGGBB and split by the shifts below: 0xFF0000 gives 255, 0, 0.
        uint32_t left, right;
    };
    // The right half shows whether the texture was drawn at all, the left half whether it came
    // before or after the GUI: green over red for the scene slot, red over green for the topmost
    // one.
    for (const Case& c : {Case{"empty", -1, 0x00FF00, 0x000000}, Case{"scene", 0, 0x00FF00, 0xFF0000},
                          Case{"topmost", 1, 0xFF0000, 0xFF0000}}) {
        if (c.slot < 0)
            effects::SetScreenTexSlot(nullptr);
        else
            Slot(c.slot == 1);
        const std::pair<terraindraw::Pixel, terraindraw::Pixel> p = Frame();
        EXPECT_TRUE(Near(p.first, c.left >> 16, (c.left >> 8) & 0xFF, c.left & 0xFF, 4))
            << c.what << " left " << Describe(p.first);
        EXPECT_TRUE(Near(p.second, c.right >> 16, (c.right >> 8) & 0xFF, c.right & 0xFF, 4))
            << c.what << " right " << Describe(p.second);
    }
    // Each Begin2D and Begin3D of the three frames must have been matched by its End, or a depth
    // would stay above zero.
    EXPECT_EQ(g_i2DDepth, 0);
    EXPECT_EQ(g_i3DDepth, 0);
}

}  // namespace
