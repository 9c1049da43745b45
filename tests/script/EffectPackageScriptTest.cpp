// The effect package entries driven from Lua (lua/effectpackages.lua) on a package file of the
// bundle: fetched through the manager's pool, completed by the loading thread, played and aimed.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "engine/EngineResourcePool.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/ResouceManager.h"
#include "scene/SceneContent.h"
#include "scene/particles/EmitterData.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/EffectPackageWriters.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"

namespace {

using namespace effectwrite;

// Builds a bundle holding one emitter, one package that uses it and the catalogues that list it,
// then takes the managers down again so that no singleton carries over into the next test.
class EffectPackageScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        InitParticle();
        // Equal minimum and maximum values leave the particle count and lifetime no range to vary
        // in.
        WriteBundle("fx/spark.emt", "MinCount = 5\r\nMaxCount = 5\r\nMinParticleLife = 2\r\nMaxParticleLife = 2\r\n"
                                    "EmitterSrcType = 0\r\nEmitterObjType = 64\r\nBillWidth = 1\r\nBillHeight = 1\r\n"
                                    "BillTex = NULL\r\nNorTex = NULL\r\n");
        Package p;
        // Resource 1 is the emitter file just written; resource 2 is a target that has a name but
        // no file.
        p.resources = {{0, 1, kEmitter, "fx/spark.emt", "", ""}, {0, 2, kTarget, "", "target13", ""}};
        p.events = {Ev(1, kStart, 1, 0.0f, 0.0f, 0, {-1.0f})};
        WriteBundle("fx/shot.epk", File(p));
        // Each of the seven catalogues is written, the others with no records; only type 3 lists
        // the package, under a backslash path.
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 3)
                records.push_back(metatables::RecordWriter::Main(1).String("fx\\shot.epk"));
            WriteBundle(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        // Asked for only once the tables are in the bundle.
        CMetaManager::GetMetaManager(1);
        ASSERT_EQ(Run(scripttest::ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        // Asking with 0 may give null, so a manager that does not exist is skipped. The resource
        // manager goes before the emitter data pool is cleared, and ReleaseParticle pairs with
        // InitParticle in SetUp.
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0)) {
            manager->Release();
            manager->ReleaseInstance();
        }
        scripttest::ScriptBindingTest::TearDown();
        D3D_Engine::ClearEmitterDataPool();
        ReleaseParticle();
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
    }
};

TEST_F(EffectPackageScript, FetchPlayAimAndRelease) {
    // The checks live in the Lua suite; Run returns its error text, so an empty string means that
    // it passed.
    EXPECT_EQ(Run(scripttest::ReadSuite("effectpackages.lua")), "");
}

}  // namespace
