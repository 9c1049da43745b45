// The role entries driven from Lua (lua/roles.lua): a renderable object handed to the script takes
// its animation set from the pool, completes, and plays an action through its phases; the mask
// request and the parts lists.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/RenderableObj.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"
#include "support/RoleWriters.h"

#include <tolua++.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using scripttest::ReadSuite;

// The suite's bodies: the package makes none (scripts get theirs from game objects), so the test
// hands them out, NewBody() and FreeBody(body), and frees what is left before the pools go.
std::vector<std::unique_ptr<CRenderableObj>> g_bodies;

int NewBody(lua_State* L) {
    g_bodies.push_back(std::make_unique<CRenderableObj>());
    tolua_pushusertype(L, g_bodies.back().get(), "CRenderableObj");
    return 1;
}

int FreeBody(lua_State* L) {
    void* body = tolua_tousertype(L, 1, nullptr);
    g_bodies.erase(std::remove_if(g_bodies.begin(), g_bodies.end(),
                                  [body](const std::unique_ptr<CRenderableObj>& b) { return b.get() == body; }),
                   g_bodies.end());
    return 0;
}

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
        lua_register(L(), "NewBody", NewBody);
        lua_register(L(), "FreeBody", FreeBody);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        g_bodies.clear();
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
