// The GUI in the running client: the game manager's CreateDevice makes the GUI manager, the sample
// bundle's script starts it and shows its window, and the frame's drawing, time pulse and finger
// input reach it through the game manager.
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/LuaManager.h"
#include "gui/GuiManager.h"
#include "platform/GLView.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class GuiClientTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 192;

    void SetUp() override {
        const std::string bundle = std::filesystem::absolute(CLIENT_SAMPLE_BUNDLE).lexically_normal();
        ASSERT_TRUE(std::filesystem::exists(bundle + "/shader.shp"));
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        CGuiManager::Install();
        game = CGameManager::GetGameManager(1);
        ASSERT_EQ(game->CreateDevice(nullptr, kWidth, kHeight, nullptr), 1);
    }

    void TearDown() override {
        testsupport::ReleaseGameState();
        game::SetGameGuiAccessor(nullptr);
        CGameManager::SetSingletonCreator(CGameManager::SINGLETON_GUIMANAGER, nullptr);
        CLuaManager::SetScriptPackages({});
        view.reset();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    // One frame: the script's frame handler runs input, logic (time pulse) and drawing.
    void Frame() {
        game->RunOnce();
        view->Present();
    }
    std::array<int, 3> Pixel(int x, int y) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    testsupport::TempDir tmp;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
};

TEST_F(GuiClientTest, TheSampleWindowIsDrawnAndItsButtonTakesATap) {
    CGuiManager* gui = CGuiManager::GetGuiManager(false);
    ASSERT_NE(gui, nullptr);            // made by CreateDevice
    ASSERT_TRUE(gui->IsInitialized());  // started by the sample script

    Frame();
    // Outside the window the scene's black; inside, the frame window's blue client area.
    const std::array<int, 3> outside = Pixel(10, 10);
    const std::array<int, 3> inside = Pixel(60, 160);
    EXPECT_LT(outside[0] + outside[1] + outside[2], 30);
    EXPECT_GT(inside[2], inside[0] + 10);

    // A tap on the OK button (centre at 50%, 15% + 82% of 70% of the height) is a click.
    const int x = kWidth / 2;
    const int y = static_cast<int>(kHeight * (0.15 + 0.82 * 0.7));
    game->FingerBegin(x, y);
    Frame();
    game->FingerEnd(x, y, x, y);
    Frame();
    Frame();
    const std::string log = tmp.read("lua_log.txt");
    EXPECT_NE(log.find("OK clicked 1 time(s)"), std::string::npos) << log;
}

}  // namespace
