// The data-table entries driven from Lua as scripts use them (lua/datatables.lua), on the sample
// tank table written into the bundle.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "game/meta/MetaManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"

namespace {

using scripttest::ReadSuite;

class DataTableScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        WriteBundle(metatables::SampleTablePath(), metatables::SampleTableBytes());
        WriteBundle(metatables::SampleLanguagePath(), metatables::SampleLanguageBytes());
        // A record whose text has no terminator within its bytes.
        WriteBundle("gamedata/sample/odd.ovl", metatables::TableBytes(std::vector<metatables::RecordWriter>{
                                                   metatables::RecordWriter::Main(1).Vector("abc").Raw("def")}));
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        scripttest::ScriptBindingTest::TearDown();
        if (CMetaManager* manager = CMetaManager::GetMetaManager(0)) {
            manager->UnloadMetaData();
            manager->ReleaseInstance();
        }
    }
};

TEST_F(DataTableScript, RecordsReadByByteOffset) {
    testing::internal::CaptureStdout();  // the missing table's line
    const std::string result = Run(ReadSuite("datatables.lua"));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, "");
    EXPECT_NE(output.find("Open file:gamedata\\sample\\Missing.ovl Filed\n"), std::string::npos) << output;
}

}  // namespace
