// Runs the Lua suites of lua/ on the client's script host with the engine package, the game
// package and the probe package opened, and checks afterwards that every object Lua owned was
// released exactly once.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "script/ProbeTypes.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <future>
#include <thread>

int tolua_ScriptProbe_open(lua_State* state);

namespace {

using scripttest::ReadSuite;

class ScriptSuite : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open, tolua_ScriptProbe_open});
        ProbeCalls::Get()->Reset();
        liveValues = ProbeValue::Live();
        liveBases = ProbeBase::Live();
        scripttest::ScriptBindingTest::SetUp();
        LoadSupport();
    }

    void TearDown() override {
        scripttest::ScriptBindingTest::TearDown();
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

// Each suite runs to its end without an error.
struct SuiteFile {
    const char* test;
    const char* file;
};

class ScriptSuiteFile : public ScriptSuite, public ::testing::WithParamInterface<SuiteFile> {};

TEST_P(ScriptSuiteFile, Runs) {
    EXPECT_EQ(RunSuite(GetParam().file), "");
}

const SuiteFile kSuites[] = {
    {"NumberConversionsSaturate", "conversions.lua"},
    {"ArgumentChecksOverloadsAndMessages", "calls.lua"},
    {"VariablesAndArrays", "variables.lua"},
    {"OwnershipAndCollectors", "lifecycle.lua"},
    {"DeletedObjectsAndNativeExceptionsAreScriptErrors", "misuse.lua"},
    {"TemplateContainers", "containers.lua"},
    {"PackagesConstantsAndModules", "packages.lua"},
    {"EngineConstantsAndGlobals", "engineconstants.lua"},
    {"EngineRecords", "enginerecords.lua"},
    {"ProfilerDeviceAndVectorHelpers", "gamedevice.lua"},
};

INSTANTIATE_TEST_SUITE_P(Lua, ScriptSuiteFile, ::testing::ValuesIn(kSuites),
                         [](const ::testing::TestParamInfo<SuiteFile>& info) { return std::string(info.param.test); });

// Outside pcall the error ends the chunk and reaches the host; the process goes on.
TEST_F(ScriptSuite, UncaughtNativeExceptionEndsOnlyTheChunk) {
    EXPECT_NE(Run("ProbeCalls:Get():Throw(1)").find("error in function 'Throw': not enough memory"), std::string::npos);
    EXPECT_NE(Run("local s = CStreamSerialize:Create(); s:Delete(); s:readInt()").find("deleted 'CStreamSerialize'"),
              std::string::npos);
    EXPECT_EQ(Eval("ProbeCalls:Get():Throw(5)"), "5");
}

// Every class of the packages has its collector out of the scripts' reach.
TEST_F(ScriptSuite, EveryClassGuardsItsCollector) {
    int classes = 0;
    EXPECT_EQ(gametest::UnguardedCollectors(L(), &classes), std::vector<std::string>());
    EXPECT_GT(classes, 300);
    // Opening the packages again (as every device creation does) keeps them guarded.
    host->RegisterPackages();
    EXPECT_EQ(gametest::UnguardedCollectors(L(), &classes), std::vector<std::string>());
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

// An object freed on the main thread while the script worker owns the state waits to have its
// values emptied; a new object the worker's script gets at the freed address before that is a
// value of its own: it stays alive when the wait ends, and the freed object's value is dead.
TEST_F(ScriptSuite, NewObjectAtAnAddressFreedWhileTheWorkerOwnsTheStateStaysAlive) {
    ASSERT_EQ(Run("old = ProbeSlot:Place(1)"), "");
    host->SetCanNotExecuteLua(true, 0);
    std::promise<bool> claimed;
    std::promise<void> freed;
    std::string workerRun;
    std::thread worker([&] {
        claimed.set_value(host->BeginWorkerOwnership());
        freed.get_future().wait();
        workerRun = Run("fresh = ProbeSlot:Place(2)");
        host->EndWorkerOwnership();
    });
    const bool workerOwns = claimed.get_future().get();
    ProbeSlot::Vacate();  // waits: the worker owns the state
    freed.set_value();
    worker.join();
    ASSERT_TRUE(workerOwns);
    ASSERT_EQ(workerRun, "");

    host->DeliverQueuedEvents();  // the main thread's next turn in Lua: nothing waits any more
    EXPECT_EQ(Eval("fresh.value"), "2");
    EXPECT_EQ(Eval("rawequal(old, fresh)"), "false");
    EXPECT_EQ(Run("local ok, m = pcall(function() return old.value end) "
                  "assert(not ok and m:find('deleted', 1, true), tostring(m))"),
              "");
    ProbeSlot::Vacate();
    EXPECT_EQ(Run("local ok, m = pcall(function() return fresh.value end) "
                  "assert(not ok and m:find('deleted', 1, true), tostring(m))"),
              "");
}

}  // namespace
