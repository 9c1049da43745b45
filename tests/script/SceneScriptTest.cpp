// The scene entries driven from Lua (lua/scenes.lua): descriptions, a scene loaded on the calling
// and on a loading thread from a generated map, its states, flags, heights, picks, music switch and
// release, and the scene host's giving up of a scene.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"
#include "world/terrain/TerrainGenerator.h"

#include "gameworld/SceneLoadThreads.h"

namespace {

using scripttest::ReadSuite;

class SceneScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        std::string error;
        ASSERT_TRUE(
            D3D_Engine::GenerateTerrainMap(bundle + "/gamedata/maps/sample", D3D_Engine::TerrainMapSpec(), error))
            << error;
        WriteBundle("gamedata/scene/scenesound_4.txt", metatables::Utf32("ID\tAudioID\tPosition\n"
                                                                         "d\td\td\n"
                                                                         "0\t0\t(0,0,0)\n"
                                                                         "1\t1\t(64,64,0)\n"));
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }
    void TearDown() override {
        CSceneLoadThreads::Instance().WaitAll();
        scripttest::ScriptBindingTest::TearDown();
    }
};

TEST_F(SceneScript, LoadDrawStateAndRelease) {
    EXPECT_EQ(Run(ReadSuite("scenes.lua")), "");
    // The scene given up while it loaded is freed once its thread ends.
    CSceneLoadThreads::Instance().WaitAll();
    EXPECT_EQ(CSceneLoadThreads::Instance().GetThreadCount(), 0);
}

}  // namespace
