// The engine package on the headless view: a Lua suite starts the engine, draws one frame and
// feeds touches; the pixels it drew are read back here.
#include "ScriptBindingFixture.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/Input.h"
#include "engine/frame/PostProcess.h"
#include "platform/GLView.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/PEmitter.h"
#include "scene/particles/ParticleSystem.h"
#include "script/engine/DeviceFrameNative.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/engine/TextureSurfaceNative.h"
#include "script/game/GameScriptPackage.h"
#include "support/ImageWriters.h"
#include "support/LuaTestSupport.h"
#include "support/TempDir.h"

#include <tolua++.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using Pixel = std::array<int, 4>;

class EngineDrawScript : public scripttest::ScriptBindingTest {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        std::ifstream support(std::string(SCRIPT_TEST_LUA_DIR) + "/support.lua");
        std::stringstream text;
        text << support.rdbuf();
        ASSERT_EQ(Run(text.str()), "");
    }

    void TearDown() override {
        scripttest::ScriptBindingTest::TearDown();
        D3D_Engine::ReleaseEngine();
        view.reset();
    }

    Pixel At(const std::vector<uint8_t>& pixels, int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    std::string RunSuite(const char* name) {
        std::ifstream suite(std::string(SCRIPT_TEST_LUA_DIR) + "/" + name);
        std::stringstream text;
        text << suite.rdbuf();
        return Run(text.str());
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

// What the scripts took of textures and did not give back is given back when their state closes,
// once per reference they hold; what they gave back (Release, ReleaseSurface) is not given again.
TEST_F(EngineDrawScript, TexturesTheScriptsStillHoldAreGivenBackWhenTheirStateCloses) {
    ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE), 0u);
    ASSERT_EQ(Run(R"(
        local E = D3D_Engine
        created = E.CreateTexture(4, 4, E.SetFColor(1, 0, 0, 1))
        E.CloneTexture(created)
        loaded = E.LoadTexture("no-such-texture.png")
        partly = E.CreateTexture(2, 2, E.SetFColor(0, 1, 0, 1))
        E.CloneTexture(partly)
        surfaced = E.CreateTexture(2, 2, E.SetFColor(0, 0, 1, 1))
    )"),
              "");
    // Native code holds one more reference on each: it outlives the state.
    std::map<std::string, D3D_Engine::Texture*> textures;
    for (const char* name : {"created", "loaded", "partly", "surfaced"}) {
        lua_getglobal(L(), name);
        textures[name] = static_cast<D3D_Engine::Texture*>(tolua_tousertype(L(), -1, nullptr));
        lua_pop(L(), 1);
        ASSERT_NE(textures[name], nullptr) << name;
        D3D_Engine::CloneTexture(textures[name]);
    }
    ASSERT_EQ(Run(R"(
        partly:Release()
        local surface = D3D_Engine.SURFACE:new()
        surface.lpTex = surfaced
        D3D_Engine.ReleaseSurface(surface)
    )"),
              "");
    EXPECT_EQ(textures["created"]->m_iRefCount, 3);
    EXPECT_EQ(textures["loaded"]->m_iRefCount, 2);
    EXPECT_EQ(textures["partly"]->m_iRefCount, 2);
    EXPECT_EQ(textures["surfaced"]->m_iRefCount, 1);

    host.reset();
    for (const auto& [name, texture] : textures) {
        EXPECT_EQ(texture->m_iRefCount, 1) << name;
        D3D_Engine::ReleaseTexture(texture);
    }
}

struct EffectTexture {
    const char* name;
    const char* set;    // Lua that hands `tex` to an effect
    const char* field;  // the field of D3D_Engine.g_Effect3D that holds it
    const char* free;   // how the script frees it
    const char* make = "E.CreateTexture(4, 4, E.SetFColor(1, 0, 0, 1))";
};

const EffectTexture kEffectTextures[] = {
    {"gradient, released", "E.SetGradient(true, 1, tex)", "lpGradientTex", "tex:Release()"},
    {"gradient, collected", "E.SetGradient(true, 1, tex)", "lpGradientTex",
     "tolua.takeownership(tex); tex = nil; collectgarbage()", "E.Texture:new()"},
    {"gradient RGB", "E.SetGradientRGB(true, 1, tex)", "lpGradientTexRGB", "tex:Release()"},
    {"blur mask", "E.SetGaussBlur(true, 1, tex)", "lpGaussBlurMaskTex", "tex:Release()"},
    {"radiosity", "E.SetRadiosity(1, tex, E._POINT4(0, 0, 1, 1))", "lpRadiosityTex", "tex:Release()"},
    {"volume fog", "E.SetVF(true, 1, tex)", "lpVFTex", "tex:Release()"},
};

// The effects hold a texture without a reference of their own: once a script frees it, no effect
// holds it any more, so a script reading the record back gets nil (and cannot release it again),
// and the next frame's passes do not draw with it.
TEST_F(EngineDrawScript, AFreedTextureLeavesTheEffectsThatHeldIt) {
    ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE), 0u);
    ASSERT_EQ(Run("E = D3D_Engine"), "");
    for (const EffectTexture& row : kEffectTextures) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(
            Run(std::string("tex = ") + row.make + "\n" + row.set + "\nheld = E.g_Effect3D." + row.field + " ~= nil"),
            "");
        EXPECT_EQ(Eval("held"), "true");
        ASSERT_EQ(Run(row.free), "");
        EXPECT_EQ(Eval(std::string("E.g_Effect3D.") + row.field), "nil");
        EXPECT_NE(Run(std::string("E.g_Effect3D.") + row.field + ":Release()"), "");
        ASSERT_EQ(Run("E.Begin3D(); E.ExecuteEffect(0xFFFFFFFF); E.End3D()"), "");
    }
}

// A shape's world position is a copy: it outlives the shape's release. A field of a class type is
// a reference into its object: once the object is released, deleted or collected, a kept value of
// the field is dead (a script error), also a field at the object's start.
TEST_F(EngineDrawScript, FieldsOfAFreedObjectAreDeadAndAWorldPositionIsACopy) {
    ASSERT_EQ(Run(R"(
        local function try(f)
            local ok, err = pcall(f)
            return ok and "ok" or tostring(err)
        end
        local E = D3D_Engine
        local shape = E.ShapeSphere:CreateNew()
        shape:SetWorldPos(E._POINT3(1, 2, 3))
        kept = shape:GetWorldPos()
        center = shape.m_vCenter
        liveCenter = try(function() return center.x end)
        shape:Release()
        local made = E.Segment2:new()
        madeMin, madeMax = made.Start, made.End
        tolua.takeownership(made)
        made = nil
        local collected = E.Plane()
        collectedMax = collected.m_vNormal
        collected = nil
        collectgarbage()
        x = kept.x + kept.y + kept.z
        reads = table.concat({try(function() return center.x end), try(function() return madeMin.x end),
                              try(function() return madeMax.x end), try(function() return collectedMax.x end)}, "\n")
    )"),
              "");
    EXPECT_EQ(Eval("x"), "6");
    EXPECT_EQ(Eval("liveCenter"), "ok");
    const std::string dead = "invalid 'self' in accessing variable 'x': the object was deleted";
    EXPECT_EQ(Eval("reads"), dead + "\n" + dead + "\n" + dead + "\n" + dead);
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

// Billboards, environments and the wide-name texture entries: a billboard queued in front of the
// camera and flushed draws its diffuse colour; caller pixels become a texture that blits.
TEST_F(EngineDrawScript, BillBoardsEnvironmentsAndCallerPixels) {
    ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE), 0u);
    testsupport::TempDir dir;
    const std::string white =
        dir.write("white.tga", testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, ~0u))));
    auto* grid = static_cast<D3D_Engine::BillBoard*>(D3D_Engine::BillBoard::CreateNew());
    ASSERT_NE(grid, nullptr);
    const std::wstring whitePath(white.begin(), white.end());
    grid->SetParameters(1.0f, 1.0f, 0.0f, 0, whitePath.c_str(), nullptr, 2, 2, 4);
    ASSERT_NE(grid->GetTexture(), nullptr);
    tolua_pushusertype(L(), grid, "D3D_Engine::BillBoard");
    lua_setglobal(L(), "grid");
    ASSERT_EQ(Run("assert(grid:SetCurFrame(7))"), "");
    EXPECT_EQ(grid->GetCurFrame(), 3);

    DWORD diffuse = 0xFFFF0000u;
    tolua_pushusertype(L(), &diffuse, "DWORD");
    lua_setglobal(L(), "diffuse");
    Wstring name{L"caller-pixels"};
    Wstring missing{L"no-such-picture.png"};
    Wstring empty;
    RGBA green[4];
    for (RGBA& p : green)
        p = RGBA{0, 255, 0, 255};
    const std::pair<const char*, void*> wide[] = {{"wname", &name}, {"missing", &missing}, {"empty", &empty}};
    for (const auto& [global, object] : wide) {
        tolua_pushusertype(L(), object, "Wstring");
        lua_setglobal(L(), global);
    }
    tolua_pushusertype(L(), green, "RGBA");
    lua_setglobal(L(), "pixels");

    ASSERT_EQ(RunSuite("enginebillboard.lua"), "");
    lua_getglobal(L(), "env");
    auto* environment = static_cast<D3D_Engine::Environment*>(tolua_tousertype(L(), -1, nullptr));
    lua_pop(L(), 1);
    ASSERT_NE(environment, nullptr);
    environment->Release();
    EXPECT_EQ(grid->GetCurFrame(), -1) << "the suite's last cell, -5 of 4: the remainder of truncating division";
    grid->Release();

    const std::vector<uint8_t> pixels = view->ReadPixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    const struct {
        int x, y;
        Pixel colour;
        const char* what;
    } cases[] = {
        {32, 16, {255, 0, 0, 255}, "billboard centre"},
        {3, 3, {0, 255, 0, 255}, "caller pixels"},
        {60, 2, {0, 0, 0, 255}, "clear colour"},
        {32, 2, {0, 0, 0, 255}, "above the billboard"},
    };
    for (const auto& c : cases) {
        const Pixel got = At(pixels, c.x, c.y);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], c.colour[i]) << c.what << " channel " << i;
    }
}

// Byte channels keep the low byte of the number written; float channels are the records'.
TEST_F(EngineDrawScript, ByteColourChannelsWrap) {
    D3D_Engine::RGB_HW rgb;
    D3D_Engine::RGBA_HW rgba;
    tolua_pushusertype(L(), &rgb, "D3D_Engine::RGB_HW");
    lua_setglobal(L(), "rgb");
    tolua_pushusertype(L(), &rgba, "D3D_Engine::RGBA_HW");
    lua_setglobal(L(), "rgba");
    ASSERT_EQ(Run("rgb.red = 300 rgb.green = -1 rgb.blue = 7 "
                  "rgba.red = 1 rgba.green = 2 rgba.blue = 256 rgba.alpha = 255"),
              "");
    EXPECT_EQ(rgb.r, 44);
    EXPECT_EQ(rgb.g, 255);
    EXPECT_EQ(rgb.b, 7);
    EXPECT_EQ(rgba.b, 0);
    EXPECT_EQ(rgba.a, 255);
    EXPECT_EQ(Eval("rgb.red + rgba.green"), "46");
    EXPECT_EQ(Eval("tostring(D3D_Engine.RGB_HW.new)"), "nil");
}

}  // namespace
