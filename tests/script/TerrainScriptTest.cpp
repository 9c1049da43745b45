// The engine package's terrain entries: a Lua suite on uninitialised terrains and the ring
// arithmetic, then a generated map loaded here in edit mode (in a temporary bundle) that the
// suite streams, picks, edits and saves; the saved grass tiles and the pick record are checked
// here.
// The script-side handle types, after the binding support they build on.
#include "script/engine/EngineScriptNative.h"
#include "script/engine/TerrainNative.h"

#include "ScriptBindingFixture.h"
#include "engine/draw/Renderable.h"
#include "foundation/FileSystem.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainGenerator.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string ReadScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TerrainScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        ASSERT_EQ(Run(ReadScriptFile(std::string(SCRIPT_TEST_LUA_DIR) + "/support.lua")), "");
        ASSERT_EQ(Run(ReadScriptFile(std::string(SCRIPT_TEST_LUA_DIR) + "/terrain.lua")), "");
    }
};

TEST_F(TerrainScript, UnloadedTerrainsAnswerNeutralValues) {
    // new hands the terrain to the script without ownership; new_local and a call of the class
    // give it to the collector.
    ASSERT_EQ(Run("madeWithNew = D3D_Engine.CTerrain:new(); owned = { D3D_Engine.CTerrain:new_local(), "
                  "D3D_Engine.CTerrain() }"),
              "");
    lua_getglobal(L(), "madeWithNew");
    auto* made = static_cast<D3D_Engine::CTerrain*>(tolua_tousertype(L(), -1, nullptr));
    lua_pop(L(), 1);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(ScriptOwnedByLua(L(), made));
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(Run("probe = owned[" + std::to_string(i) + "]"), "");
        lua_getglobal(L(), "probe");
        EXPECT_TRUE(ScriptOwnedByLua(L(), tolua_tousertype(L(), -1, nullptr))) << i;
        lua_pop(L(), 1);
    }
    EXPECT_EQ(Run("terrain_unloaded()"), "");
    ASSERT_EQ(Run("madeWithNew = nil; owned = nil; probe = nil; collectgarbage('collect')"), "");
    delete made;
}

TEST_F(TerrainScript, RingCoordinates) {
    EXPECT_EQ(Run("terrain_rings()"), "");
}

TEST_F(TerrainScript, StreamsPicksEditsAndSavesAGeneratedMap) {
    // The editor writes the tiles back where it read them: the map is its own documents folder.
    SetDocumentsDirectory(bundle.c_str());
    D3D_Engine::TerrainMapSpec spec;
    spec.heights = D3D_Engine::TerrainMapSpec::Heights::Slope;
    std::string error;
    ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(bundle, spec, error)) << error;
    const auto grassTiles = [this] {
        std::string all;
        for (const char* name : {"g_0_0", "g_0_1", "g_1_0", "g_1_1"})
            all += ReadScriptFile(bundle + "/grass/" + name + ".grass");
        return all;
    };
    const std::string grassBefore = grassTiles();
    ASSERT_FALSE(grassBefore.empty());

    D3D_Engine::CTerrain terrain;
    const std::string table = bundle + "/terrain.txt";
    ASSERT_EQ(terrain.Load(std::wstring(table.begin(), table.end()).c_str(), D3D_Engine::TERRAIN_INIT_FLAGS_EDIT), 1)
        << terrain.GetLastError();
    D3D_Engine::TerrainPickResult pick;
    tolua_pushusertype(L(), &terrain, "D3D_Engine::CTerrain");
    lua_setglobal(L(), "terrain");
    tolua_pushusertype(L(), &pick, "TerrainPickResult");
    lua_setglobal(L(), "pickResult");
    std::vector<D3D_Engine::TRenderData> renderList;
    tolua_pushusertype(L(), &renderList, "std::vector<D3D_Engine::TRenderData>");
    lua_setglobal(L(), "renderList");
    D3D_Engine::BOUNDINGBOX ground{{16.0f, 26.0f, -100.0f}, {24.0f, 34.0f, 100.0f}};
    D3D_Engine::BOUNDINGBOX sky{{16.0f, 26.0f, 400.0f}, {24.0f, 34.0f, 500.0f}};
    D3D_Engine::LPBOUNDINGBOX boxes[3] = {&ground, &sky, nullptr};
    const char* boxNames[3] = {"groundBox", "skyBox", "emptyBox"};
    for (int i = 0; i < 3; ++i) {
        tolua_pushusertype(L(), &boxes[i], "LPBOUNDINGBOX");
        lua_setglobal(L(), boxNames[i]);
    }
    Wstring modelFile{L"models/crate.mesh"};
    char itemText[] = "crate";
    LPSTR modelItem = itemText;
    tolua_pushusertype(L(), &modelFile, "Wstring");
    lua_setglobal(L(), "modelFile");
    tolua_pushusertype(L(), &modelItem, "LPSTR");
    lua_setglobal(L(), "modelItem");
    // The stored height of vertex (10, 15): tenths, truncated.
    const float vertexHeight = static_cast<int>(D3D_Engine::GeneratedHeight(spec, 10, 15) * 10.0f) / 10.0f;
    lua_pushnumber(L(), vertexHeight);
    lua_setglobal(L(), "vertexHeight");

    EXPECT_EQ(Run("terrain_stream_pick_edit_save()"), "");
    // The pick record holds the ground point under the ray.
    EXPECT_EQ(pick.code, 1);
    EXPECT_NEAR(pick.point.x, 20.0f, 1e-3f);
    EXPECT_NEAR(pick.point.y, 30.0f, 1e-3f);
    EXPECT_NEAR(pick.point.z, vertexHeight, 1e-3f);
    // The identifiers of the placed objects: the next free, the one asked for, one above it.
    lua_getglobal(L(), "addedObject");
    const int first = static_cast<int>(lua_tonumber(L(), -1));
    lua_pop(L(), 1);
    const D3D_Engine::CTerrainObjectManager& objects = *terrain.GetObjectManager();
    ASSERT_NE(objects.GetObject(first + 2), nullptr);
    EXPECT_EQ(objects.GetObject(first + 1)->iPRTNumber.load(), 50);
    EXPECT_EQ(objects.GetObject(first + 2)->iPRTNumber.load(), 51);
    EXPECT_GE(objects.GetObject(first)->iPRTNumber.load(), 0);
    // The grass brush reached the tiles on disk.
    EXPECT_TRUE(grassTiles() != grassBefore);
    // Without a device no ground block has buffers to hand out.
    EXPECT_TRUE(renderList.empty());
    // The script's globals must not outlive the terrain and the list.
    lua_pushnil(L());
    lua_setglobal(L(), "terrain");
    lua_pushnil(L());
    lua_setglobal(L(), "renderList");
}

// A script writes a terrain table whose object folder is the updater's staging folder (as the
// scene loads a table a script names); the terrain loaded from it saves nothing there.
TEST_F(TerrainScript, ATableAScriptWroteCannotMakeTheTerrainWriteTheClientsOwnFiles) {
    SetDocumentsDirectory(bundle.c_str());
    D3D_Engine::TerrainMapSpec spec;
    std::string error;
    ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(bundle, spec, error)) << error;
    std::filesystem::create_directories(bundle + "/patchstage.tmp");
    const auto load = [this](D3D_Engine::CTerrain& terrain, const char* table) {
        const std::string path = bundle + "/" + table;
        ASSERT_EQ(terrain.Load(std::wstring(path.begin(), path.end()).c_str(), D3D_Engine::TERRAIN_INIT_FLAGS_PRELOAD),
                  1)
            << terrain.GetLastError();
        tolua_pushusertype(L(), &terrain, "D3D_Engine::CTerrain");
        lua_setglobal(L(), "terrain");
    };
    for (const char* folder :
         {"PatchStage.tmp", "./patchstage.tmp", "objects/../patchstage.tmp", ".//patchstage.tmp"}) {
        ASSERT_EQ(Run(std::string("local t = io.open('terrain.txt', 'rb'):read('*a')\n"
                                  "t = t:gsub('ObjectFileDir%s*=%s*objects', 'ObjectFileDir = ") +
                      folder +
                      "')\n"
                      "local f = assert(io.open('mine.txt', 'wb')); f:write(t); f:close()"),
                  "");
        D3D_Engine::CTerrain terrain;
        load(terrain, "mine.txt");
        EXPECT_EQ(Eval("terrain:SaveObject()"), "false") << folder;
        EXPECT_NE(terrain.GetLastError().find("patchstage.tmp"), std::string::npos) << terrain.GetLastError();
        EXPECT_TRUE(std::filesystem::is_empty(bundle + "/patchstage.tmp")) << folder;
        terrain.Release();
    }
    // Each refusal is reported, the same one again after another error came between.
    {
        D3D_Engine::CTerrain terrain;
        load(terrain, "mine.txt");
        EXPECT_EQ(Eval("terrain:SaveObject()"), "false");
        EXPECT_EQ(terrain.PRTBuilder({D3D_Engine::_POINT2_INT{16, 48}}, 3, 0, 4, D3D_Engine::_POINT3(0.0f, 0.0f, 1.0f),
                                     0, 0, 0, 0, 40.0f, 0, 0.0f),
                  0);
        EXPECT_NE(terrain.GetLastError().find("light-map resolution"), std::string::npos) << terrain.GetLastError();
        EXPECT_EQ(Eval("terrain:SaveObject()"), "false");
        EXPECT_NE(terrain.GetLastError().find("patchstage.tmp"), std::string::npos) << terrain.GetLastError();
        terrain.Release();
    }
    // The map's own table still saves.
    D3D_Engine::CTerrain terrain;
    load(terrain, "terrain.txt");
    EXPECT_EQ(Eval("terrain:SaveObject()"), "true");
    EXPECT_TRUE(std::filesystem::exists(bundle + "/objects/scene.ol"));
    terrain.Release();
    lua_pushnil(L());
    lua_setglobal(L(), "terrain");
}

}  // namespace
