// The engine package's math, geometry and shape entries, driven by the Lua suites lua/shapes.lua
// and lua/mathgeometry.lua on the client's script host.
#include "ScriptBindingFixture.h"
#include "script/engine/EngineScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened yields an empty string, not an error, so callers must notice a
// missing suite themselves.
std::string ReadLua(const std::string& name) {
    std::ifstream in(std::string(SCRIPT_TEST_LUA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShapeBindings : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        // The package list is set before the base SetUp, so it is already in place when the
        // fixture's own set-up runs.
        CLuaManager::SetScriptPackages({tolua_EngineScript_open});
        scripttest::ScriptBindingTest::SetUp();
    }
};

TEST_F(ShapeBindings, ShapeEntriesAndTheirErrors) {
    const std::string support = ReadLua("support.lua");
    const std::string suite = ReadLua("shapes.lua");
    ASSERT_FALSE(suite.empty());
    ASSERT_EQ(Run(support), "");
    EXPECT_EQ(Run(suite), "");
    EXPECT_EQ(Eval("shapes_suite_done"), "true");
}

TEST_F(ShapeBindings, MathGeometryAndTimeEntriesAndTheirErrors) {
    ASSERT_EQ(Run(ReadLua("support.lua")), "");
    // Lua runs an empty chunk without error, so a missing suite file would pass this line; the
    // flag checked next catches it.
    EXPECT_EQ(Run(ReadLua("mathgeometry.lua")), "");
    EXPECT_EQ(Eval("mathgeometry_suite_done"), "true");
}

}  // namespace
