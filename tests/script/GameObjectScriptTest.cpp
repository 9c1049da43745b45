// The scene object entries driven from Lua (lua/gameobjects.lua): the object manager, the object
// interface, the game object and its pick boxes, without a scene or resources.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "gameworld/ObjectManager.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

namespace {

using scripttest::ReadSuite;

class GameObjectScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }
    void TearDown() override {
        scripttest::ScriptBindingTest::TearDown();
        if (CObjectManager* manager = CObjectManager::GetObjectManager(0))
            manager->ReleaseInstance();
        if (CResouceManager* resources = CResouceManager::GetResouceManager(0))
            resources->ReleaseInstance();
    }
};

TEST_F(GameObjectScript, ObjectsMarksPicksAndEffects) {
    EXPECT_EQ(Run(ReadSuite("gameobjects.lua")), "");
}

}  // namespace
