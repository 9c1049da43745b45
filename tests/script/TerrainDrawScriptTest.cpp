// The terrain's drawing, brush and light-map entries: a Lua suite draws a generated map headless
// through the entries, edits it and bakes a light map; the pixels are read back here and set
// against frames the terrain draws directly.
#include "script/engine/EngineScriptNative.h"
#include "script/engine/TerrainNative.h"

#include "../world/render/TerrainDrawFixture.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "world/paths/PathFinding2.h"

#include <sstream>

namespace {

using namespace D3D_Engine;
using terraindraw::Describe;
using terraindraw::Near;
using terraindraw::Pixel;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TerrainDrawScript : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadMap(40.0f, 60.0f, 40, 0, TERRAIN_INIT_FLAGS_EDIT);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 50.0f, 30.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
        UseShaders(true);
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        host = std::make_unique<CLuaManager>();
        host->RegisterPackages();
        ASSERT_EQ(Run(ReadFile(std::string(SCRIPT_TEST_LUA_DIR) + "/support.lua")), "");
        ASSERT_EQ(Run(ReadFile(std::string(SCRIPT_TEST_LUA_DIR) + "/terraindraw.lua")), "");
        tolua_pushusertype(L(), terrain.get(), "D3D_Engine::CTerrain");
        lua_setglobal(L(), "terrain");
    }

    void TearDown() override {
        host.reset();
        CLuaManager::SetScriptPackages({});
        TerrainDrawTest::TearDown();
    }

    lua_State* L() { return host->GetLuaState(); }
    std::string Run(const std::string& code) { return gametest::RunLua(L(), code); }

    std::unique_ptr<CLuaManager> host;
};

// The frame drawn through the entries is the frame the terrain draws itself; passes 0 draws no
// ground; the statistics come back as a record the script owns.
TEST_F(TerrainDrawScript, EntriesDrawTheGround) {
    EXPECT_EQ(Run("terrain_draw_unloaded()"), "");
    const std::vector<uint8_t> direct = Frame([&] { terrain->Render(0, SHOW_TERRAIN); });
    const std::vector<uint8_t> scripted = Frame([&] { EXPECT_EQ(Run("terrain_draw_frame(1)"), ""); });
    EXPECT_EQ(direct, scripted);
    // A mask texel's centre shows its layers weighted by their masks.
    const Pixel ground = AtGround(scripted, 31.0f, 61.0f);
    const std::array<int, 3> mix = LayerMix(31.0f, 61.0f);
    EXPECT_TRUE(Near(ground, mix[0], mix[1], mix[2]))
        << Describe(ground) << " against " << mix[0] << "," << mix[1] << "," << mix[2];
    lua_getglobal(L(), "drawn");
    EXPECT_TRUE(ScriptOwnedByLua(L(), tolua_tousertype(L(), -1, nullptr)));
    const auto* info = static_cast<const ::TerrainRenderInfo*>(tolua_tousertype(L(), -1, nullptr));
    ASSERT_NE(info, nullptr);
    EXPECT_GT(info->iBlocks, 0);
    lua_pop(L(), 1);
    const std::vector<uint8_t> nothing = Frame([&] { EXPECT_EQ(Run("terrain_draw_frame(0)"), ""); });
    EXPECT_TRUE(Near(AtGround(nothing, 30.0f, 62.0f), 0, 0, 0, 2));
    EXPECT_EQ(Run("terrain_draw_shadow_and_physics_blocks()"), "");
}

// The brushes change the caches and the next frame shows the change.
TEST_F(TerrainDrawScript, BrushesEditWhatIsDrawn) {
    const std::vector<uint8_t> before = Frame([&] { EXPECT_EQ(Run("terrain_draw_frame(1)"), ""); });
    EXPECT_EQ(Run("terrain_draw_edit()"), "");
    const std::vector<uint8_t> after = Frame([&] { EXPECT_EQ(Run("terrain_draw_frame(1)"), ""); });
    EXPECT_EQ(TextureIdOfLayer(terrain->GetMaterial(30.0f, 62.0f).textureIds, 0), 3);
    // The raised ground covers the flat ground behind it.
    const Pixel behind = AtGround(before, 30.0f, 70.0f);
    EXPECT_NE(behind, At(after, 30.0f, 70.0f, terrain->GetTerrainHeight(30.0f, 70.0f))) << Describe(behind);
}

// A light map baked from a script is written beside the height tiles, loaded, and drawn alone:
// a sun from below leaves the quarter ambient.
TEST_F(TerrainDrawScript, BakedLightMapIsDrawn) {
    g_DeviceCaps.dwTerrainCaps |= TC_TERRAIN_PRT;
    g_DeviceCaps.dwTerrainCaps &= ~static_cast<DWORD>(TC_DYNAMICLOAD_PRT);
    std::vector<_POINT2_INT> blocks{_POINT2_INT{16, 48}};
    tolua_pushusertype(L(), &blocks, "std::vector<D3D_Engine::POINT2_INT>");
    lua_setglobal(L(), "blocks");
    EXPECT_EQ(Run("terrain_draw_bake(blocks)"), "");
    ASSERT_EQ(blocks.size(), 1u) << "the script's list stays as it was";
    EXPECT_TRUE(std::ifstream(dir.path() + "/heights/1_3.pvr").good());
    terrain->SetPosition(40.0f, 60.0f, 7.0f, 0);
    SetAmbientLight(1.0f, 1.0f, 1.0f, 0.25f, 1.0f);
    ASSERT_EQ(SetSceneLight(0, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f, 0.0f), 1);
    terrain->SetLightingSource(LIGHTING_PRT);
    const std::vector<uint8_t> lightOnly = Frame([&] { EXPECT_EQ(Run("terrain_draw_light_only()"), ""); });
    const Pixel dark = AtGround(lightOnly, 25.0f, 57.0f);
    EXPECT_TRUE(Near(dark, 64, 64, 64, 8)) << Describe(dark);
}

// An occupied cell of a path grid shows red over the ground through the overlay entries; a free
// cell leaves the ground as it is.
TEST_F(TerrainDrawScript, CollisionOverlayMarksOccupiedCells) {
    CPathFinding2 grid;
    ASSERT_EQ(grid.Create(128.0f, 128.0f, 2.0f, 1), 1);
    _POINT2_INT cell{0, 0};
    ASSERT_EQ(grid.GetCellByPosition(30.0f, 62.0f, &cell), 1);
    ASSERT_TRUE(grid.SetCellOccupant(cell.x, cell.y, 7));
    float cx = 0, cy = 0, fx = 0, fy = 0;
    grid.GetCellCenter(cell.x, cell.y, &cx, &cy);
    grid.GetCellCenter(cell.x + 4, cell.y, &fx, &fy);
    tolua_pushusertype(L(), &grid, "CPathFinding2");
    lua_setglobal(L(), "grid");
    EXPECT_EQ(Run("terrain_draw_overlay_set()"), "");
    const std::vector<uint8_t> plain = Frame([&] { EXPECT_EQ(Run("terrain_draw_frame(1)"), ""); });
    const std::vector<uint8_t> pixels = Frame([&] { EXPECT_EQ(Run("terrain_draw_overlay_frame()"), ""); });
    const Pixel occupied = AtGround(pixels, cx, cy), before = AtGround(plain, cx, cy);
    EXPECT_GT(occupied[0], before[0] + 60) << Describe(before) << " -> " << Describe(occupied);
    EXPECT_EQ(AtGround(pixels, fx, fy), AtGround(plain, fx, fy)) << "a free cell";
    EXPECT_EQ(Run("terrain_draw_overlay_release()"), "");
    lua_pushnil(L());
    lua_setglobal(L(), "grid");
}

}  // namespace
