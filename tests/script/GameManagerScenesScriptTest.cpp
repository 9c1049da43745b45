// The game manager's scene and sound entries driven from Lua (lua/gamemanagerscenes.lua) over a
// generated map, with the sounds recorded.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "game/GameManager.h"
#include "gameworld/GameSceneServicesInstall.h"
#include "gameworld/SceneLoadThreads.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/RecordingSceneAudio.h"
#include "world/terrain/TerrainGenerator.h"

#include <filesystem>

namespace {

using scripttest::ReadSuite;

// RecordedPlays is a plain function that Lua calls, so it reaches the running fixture's recorder
// through this pointer. It is set in SetUp and null again after TearDown.
scenetest::RecordingSceneAudio* g_audio = nullptr;

// RecordedPlays(id) for scripts: counts the log lines that begin with "play " and the id. Calling
// rfind with position 0 tests the start of a line only, so a match further in does not count.
int RecordedPlays(lua_State* L) {
    const std::string prefix = "play " + std::to_string(static_cast<int>(luaL_checkinteger(L, 1)));
    int n = 0;
    for (const std::string& line : g_audio->log)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    lua_pushinteger(L, n);
    return 1;
}

class GameManagerScenesScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        std::string error;
        ASSERT_TRUE(
            D3D_Engine::GenerateTerrainMap(bundle + "/gamedata/maps/sample", D3D_Engine::TerrainMapSpec(), error))
            << error;
        g_audio = &audio;
        gameworld::InstallGameSceneServices(&audio);
        lua_register(L(), "RecordedPlays", RecordedPlays);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }
    // The order matters: the game manager goes first and the loading threads are waited for, so
    // that late releases reach the recorder before its live sounds are checked. Only then are the
    // services uninstalled and the pointer cleared.
    void TearDown() override {
        if (CGameManager* game = CGameManager::GetGameManager(0))
            game->ReleaseInstance();
        CSceneLoadThreads::Instance().WaitAll();
        EXPECT_TRUE(audio.live.empty()) << "sounds not given back";
        gameworld::UninstallGameSceneServices();
        g_audio = nullptr;
        scripttest::ScriptBindingTest::TearDown();
    }

    scenetest::RecordingSceneAudio audio;
};

TEST_F(GameManagerScenesScript, ScenesSoundsAndHelpers) {
    EXPECT_EQ(Run(ReadSuite("gamemanagerscenes.lua")), "");
    // The suite must also leave this directory on disk, which is checked natively.
    EXPECT_TRUE(std::filesystem::is_directory(docs + "/record/playerone/1"));
}

}  // namespace
