// Runs the Lua suites of lua/ on the client's script host with the engine package, the game
// package and the probe package opened, and checks afterwards that every object Lua owned was
// released exactly once.
#include "script/ProbeTypes.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <fstream>
#include <sstream>

int tolua_ScriptProbe_open(lua_State* state);

namespace {

std::string ReadSuite(const std::string& name) {
    std::ifstream in(std::string(SCRIPT_TEST_LUA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptSuite : public gametest::ScriptHostTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open, tolua_ScriptProbe_open});
        ProbeCalls::Get()->Reset();
        liveValues = ProbeValue::Live();
        liveBases = ProbeBase::Live();
        gametest::ScriptHostTest::SetUp();
        LoadSupport();
    }

    void TearDown() override {
        gametest::ScriptHostTest::TearDown();
        // Closing the state collected everything Lua owned, and nothing twice.
        EXPECT_EQ(ProbeValue::Live(), liveValues);
        EXPECT_EQ(ProbeBase::Live(), liveBases);
    }

    void LoadSupport() { ASSERT_EQ(Run(ReadSuite("support.lua")), ""); }

    std::string RunSuite(const std::string& name) {
        const std::string text = ReadSuite(name);
        if (text.empty()) {
            return "missing suite " + name;
        }
        return Run(text);
    }

    int liveValues = 0;
    int liveBases = 0;
};

TEST_F(ScriptSuite, NumberConversionsSaturate) {
    EXPECT_EQ(RunSuite("conversions.lua"), "");
}

TEST_F(ScriptSuite, ArgumentChecksOverloadsAndMessages) {
    EXPECT_EQ(RunSuite("calls.lua"), "");
}

TEST_F(ScriptSuite, VariablesAndArrays) {
    EXPECT_EQ(RunSuite("variables.lua"), "");
}

TEST_F(ScriptSuite, OwnershipAndCollectors) {
    EXPECT_EQ(RunSuite("lifecycle.lua"), "");
}

TEST_F(ScriptSuite, DeletedObjectsAndNativeExceptionsAreScriptErrors) {
    EXPECT_EQ(RunSuite("misuse.lua"), "");
}

// Outside pcall the error ends the chunk and reaches the host; the process goes on.
TEST_F(ScriptSuite, UncaughtNativeExceptionEndsOnlyTheChunk) {
    EXPECT_NE(Run("ProbeCalls:Get():Throw(1)").find("error in function 'Throw': not enough memory"), std::string::npos);
    EXPECT_NE(Run("local s = CStreamSerialize:Create(); s:Delete(); s:readInt()").find("deleted 'CStreamSerialize'"),
              std::string::npos);
    EXPECT_EQ(Eval("ProbeCalls:Get():Throw(5)"), "5");
}

TEST_F(ScriptSuite, TemplateContainers) {
    EXPECT_EQ(RunSuite("containers.lua"), "");
}

TEST_F(ScriptSuite, PackagesConstantsAndModules) {
    EXPECT_EQ(RunSuite("packages.lua"), "");
}

TEST_F(ScriptSuite, EngineConstantsAndGlobals) {
    EXPECT_EQ(RunSuite("engineconstants.lua"), "");
}

TEST_F(ScriptSuite, EngineRecords) {
    EXPECT_EQ(RunSuite("enginerecords.lua"), "");
}

TEST_F(ScriptSuite, ProfilerDeviceAndVectorHelpers) {
    EXPECT_EQ(RunSuite("gamedevice.lua"), "");
}

TEST_F(ScriptSuite, ModuleVariableReachesNativeCode) {
    g_probeGlobal = 11;
    ASSERT_EQ(Run("probe.g_probeGlobal = 5.9"), "");
    EXPECT_EQ(g_probeGlobal, 5);
    g_probeGlobal = 13;
    EXPECT_EQ(Eval("probe.g_probeGlobal"), "13");
}

// A reload closes the state (collecting what Lua owned) and opens the packages again on the new
// one: the same tables and constants come back.
TEST_F(ScriptSuite, PackagesReopenAfterReload) {
    ASSERT_EQ(Run("kept = ProbeValue(3); kept2 = ProbeCalls:Get():MakeList(2)"), "");
    EXPECT_EQ(ProbeValue::Live(), liveValues + 3);
    ASSERT_EQ(host->Reset(), 1);
    EXPECT_EQ(ProbeValue::Live(), liveValues);
    LoadSupport();
    EXPECT_EQ(Eval("kept"), "nil");
    EXPECT_EQ(RunSuite("packages.lua"), "");
}

}  // namespace
