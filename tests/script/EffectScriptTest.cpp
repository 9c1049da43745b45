// The effect manager's entries driven from Lua (lua/effects.lua): the manager started from the
// effect-file catalogue of the bundle, instances made, found, drawn, handed back and deleted at
// the next Logic, prototypes entered and removed, and the placement settings.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "effects/EffectManager.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "gameworld/ObjectManager.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"

namespace {

class EffectScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        // A ring decal that stays one second, and a file the manager refuses.
        WriteBundle("fx/ring.xml",
                    "<Effect TotleTime=\"1\"><Frame Type=\"Order\"><KeyFrame StartTime=\"0\" DurationTime=\"1\">"
                    "<Element Type=\"CameraShake\" ShakeTime=\"0.5\"/></KeyFrame></Frame></Effect>");
        WriteBundle("fx/broken.xml", "<Effect><Frame>");
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 6) {
                records.push_back(metatables::RecordWriter::Main(5).Int(5).String("fx\\ring.xml").String(""));
                records.push_back(metatables::RecordWriter::Main(6).Int(6).String("fx\\broken.xml").String(""));
            }
            WriteBundle(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        CMetaManager::GetMetaManager(1);
        ASSERT_EQ(Run(scripttest::ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        // Objects first: one still holding effects hands them back to the manager.
        if (CObjectManager* objects = CObjectManager::GetObjectManager(0))
            objects->ReleaseInstance();
        if (CEffectManager* manager = CEffectManager::GetEffectManager(0)) {
            manager->Release();
            manager->ReleaseInstance();
        }
        scripttest::ScriptBindingTest::TearDown();
        if (CResouceManager* resources = CResouceManager::GetResouceManager(0))
            resources->ReleaseInstance();
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
    }
};

TEST_F(EffectScript, CreateFindDeleteAndPrototypes) {
    EXPECT_EQ(Run(scripttest::ReadSuite("effects.lua")), "");
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->GetEffectBindOffset());
    EXPECT_FLOAT_EQ(manager->GetEffectOffsetRadius(), 2.5f);
    EXPECT_TRUE(manager->IsAllowedOffsetEffect(5));
    EXPECT_EQ(manager->GetBeAttackPoint(0), "Bip01 Spine");
    EXPECT_EQ(manager->GetBeAttackPoint(1), "Bip01 Head");
}

}  // namespace
