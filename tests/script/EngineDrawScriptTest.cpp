// The engine package on the headless view: a Lua suite starts the engine, draws one frame and
// feeds touches; the pixels it drew are read back here.
#include "engine/Effect3D.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/Input.h"
#include "platform/GLView.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <tolua++.h>

#include <array>
#include <fstream>
#include <sstream>

namespace {

using Pixel = std::array<int, 4>;

class EngineDrawScript : public gametest::ScriptHostTest {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        gametest::ScriptHostTest::SetUp();
        std::ifstream support(std::string(SCRIPT_TEST_LUA_DIR) + "/support.lua");
        std::stringstream text;
        text << support.rdbuf();
        ASSERT_EQ(Run(text.str()), "");
    }

    void TearDown() override {
        gametest::ScriptHostTest::TearDown();
        D3D_Engine::ReleaseEngine();
        view.reset();
    }

    Pixel At(const std::vector<uint8_t>& pixels, int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    std::unique_ptr<platform::GLView> view;
};

TEST_F(EngineDrawScript, FrameFillsBlitProjectionAndTouches) {
    D3D_Engine::CInput input;
    input.Initialize(nullptr, nullptr, D3D_Engine::INPUT_TOUCH | D3D_Engine::INPUT_DBCLICK);
    tolua_pushusertype(L(), &input, "D3D_Engine::CInput");
    lua_setglobal(L(), "touch");

    std::ifstream suite(std::string(SCRIPT_TEST_LUA_DIR) + "/enginedraw.lua");
    std::stringstream text;
    text << suite.rdbuf();
    ASSERT_EQ(Run(text.str()), "");
    // Init3D with four arguments: the default flags (the OpenGL ES flag is always added).
    EXPECT_EQ(g_dwInit3DFlags, static_cast<DWORD>(D3D_Engine::INIT3DFLAG_AUTOVSPS | D3D_Engine::INIT3DFLAG_OPENGLES));

    const std::vector<uint8_t> pixels = view->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    const Pixel red = At(pixels, 2, 2);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    const Pixel blue = At(pixels, 11, 11);
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[2], 255);
    // Half white over the black clear colour.
    const Pixel grey = At(pixels, 48, 16);
    EXPECT_NEAR(grey[0], 127, 2);
    EXPECT_NEAR(grey[1], 127, 2);
    EXPECT_EQ(grey[0], grey[2]);
    input.Release();
}

TEST_F(EngineDrawScript, RenderablesCamerasTexturesAndInput) {
    ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE), 0u);
    D3D_Engine::CInput input;
    input.Initialize(nullptr, nullptr, D3D_Engine::INPUT_TOUCH | D3D_Engine::INPUT_DBCLICK);
    tolua_pushusertype(L(), &input, "D3D_Engine::CInput");
    lua_setglobal(L(), "touch");
    std::ifstream suite(std::string(SCRIPT_TEST_LUA_DIR) + "/enginescene.lua");
    std::stringstream text;
    text << suite.rdbuf();
    EXPECT_EQ(Run(text.str()), "");
    input.Release();
}

// A script write to an engine global is the engine's, and an engine write is the script's.
TEST_F(EngineDrawScript, GlobalsAreTheEnginesVariables) {
    ASSERT_EQ(Run("D3D_Engine.g_iSysPixelFormat = 21"), "");
    EXPECT_EQ(g_iSysPixelFormat, 21);
    g_ScreenRes.cx = 640;
    EXPECT_EQ(Eval("D3D_Engine.g_ScreenRes.cx"), "640");
    ASSERT_EQ(Run("D3D_Engine.g_Effect3D.fGlowStrength = 0.25"), "");
    EXPECT_EQ(g_Effect3D.fGlowStrength, 0.25f);
}

}  // namespace
