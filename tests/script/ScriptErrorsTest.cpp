// Script errors of native entries: an entry raises its own error only once its C++ objects are
// gone, even after an error raised deeper (in an entry it reached through a script) has left that
// deeper entry by a longjmp.
#include "game/script/ScriptErrors.h"
#include "ScriptBindingFixture.h"

#include <string>

int tolua_ScriptProbe_open(lua_State* state);

namespace {

int g_scopesEnded = 0;

struct CountedScope {
    ~CountedScope() { ++g_scopesEnded; }
};

// GuardedOuter(f): runs f in protected mode with a C++ object alive, then fails.
int GuardedOuterBody(lua_State* L) {
    CountedScope scope;
    const std::string message(64, 'o');
    lua_pushvalue(L, 1);
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, 1);
    lua_pushstring(L, (message.substr(0, 5) + " failed after the inner error").c_str());
    scripterrors::Raise(L);
}

int GuardedOuter(lua_State* L) {
    return scripterrors::Guard(L, GuardedOuterBody, "GuardedOuter");
}

// GuardedInner(f): calls f unprotected, so an error of f leaves this entry by a longjmp.
int GuardedInnerBody(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

int GuardedInner(lua_State* L) {
    return scripterrors::Guard(L, GuardedInnerBody, "GuardedInner");
}

class ScriptErrorsTest : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_ScriptProbe_open});
        scripttest::ScriptBindingTest::SetUp();
        lua_register(L(), "GuardedOuter", GuardedOuter);
        lua_register(L(), "GuardedInner", GuardedInner);
    }
};

TEST_F(ScriptErrorsTest, AnEntryRaisesAfterItsScopeEndsWhenADeeperEntryWasLeftByALongjmp) {
    struct Case {
        const char* inner;
        int scopes;  // the C++ scopes of GuardedOuter that end in the call
    } cases[] = {
        // Every overload refuses a table: the last one falls back to the earlier ones inside its
        // own call, and the first raises through both.
        {"function() ProbeCalls:Get():Pick({}) end", 1},
        // A script error unwinds through a guarded entry.
        {"function() GuardedInner(function() error('deep') end) end", 1},
        {"function() GuardedInner(function() ProbeCalls:Get():Pick({}) end) end", 1},
        // A nested GuardedOuter fails in order before an overloaded entry fails.
        {"function() pcall(GuardedOuter, function() GuardedInner(function() error('deep') end) end) "
         "ProbeCalls:Get():Pick({}) end",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        g_scopesEnded = 0;
        const std::string error = Run(std::string("GuardedOuter(") + c.inner + ")");
        EXPECT_NE(error.find("ooooo failed after the inner error"), std::string::npos) << error;
        EXPECT_EQ(g_scopesEnded, c.scopes);
    }
}

}  // namespace
