// The role entries driven from Lua (lua/roles.lua): a renderable object built by a script takes
// its animation set from the pool, completes, and plays an action through its phases; the mask
// request and the parts lists.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"
#include "support/RoleWriters.h"

namespace {

using scripttest::ReadSuite;

class RoleScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        rolewrite::Action oneShot;
        oneShot.id = 300;
        oneShot.actionId = 1;
        oneShot.enter = "enter";
        oneShot.main = "main";
        oneShot.leave = "leave";
        oneShot.effect = 41;
        WriteBundle("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        WriteBundle("roles/tank.bal", rolewrite::AnimationTable());
        WriteBundle("roles/tank.txt", rolewrite::ActionTable({oneShot}));
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(1).String("roles/tank.bon"));
            WriteBundle(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        CMetaManager::GetMetaManager(1);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0)) {
            manager->Release();
            manager->ReleaseInstance();
        }
        scripttest::ScriptBindingTest::TearDown();
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
    }
};

TEST_F(RoleScript, RenderableObjectPlaysAnAction) {
    EXPECT_EQ(Run(ReadSuite("roles.lua")), "");
}

}  // namespace
