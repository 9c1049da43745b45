// tolua++'s own functions as scripts get them: a peer is a table on an object of a script class,
// inherit takes a table, type needs its argument; nothing reaches the io library's files.
#include "ScriptBindingFixture.h"
#include "game/script/LuaManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks what scripts see when they call tolua's inherit, setpeer, getpeer and type with good and
// bad arguments. Each case is a piece of Lua that Outcome runs under pcall and turns into one line
// of text, so a returned value and a raised error are compared in the same way. The text passes
// from Lua to C++ through the global "outcome", which each successful run overwrites.
class ToluaFunctions : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp, so that both packages are already registered when the
        // fixture does its own work.
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
    }
    // What pcall(function() code end) gave: "ok: values" or "error: message" without its place.
    std::string Outcome(const std::string& code) {
        // The code becomes a function body, so a return must be its last statement. table.maxn
        // keeps nils that stand before a later value: nil, 'x' gives "ok: nil,x". A nil at the end
        // is dropped, so a case that must show one wraps it in tostring.
        const std::string run = Run("local r = { pcall(function() " + code +
                                    " end) }\n"
                                    "if not r[1] then r[2] = (tostring(r[2]):gsub('^test:%d+: ', '')) end\n"
                                    "local out = {}\n"
                                    "for i = 2, table.maxn(r) do out[#out + 1] = tostring(r[i]) end\n"
                                    "outcome = (r[1] and 'ok: ' or 'error: ') .. table.concat(out, ',')");
        // pcall catches errors raised while the code runs; a chunk that does not compile fails in
        // Run instead. Its message is returned then, because "outcome" could still hold the text
        // of an earlier case.
        return run.empty() ? Eval("outcome") : "run: " + run;
    }
};

// The cases share one fixture, so they keep their values in locals and leave no globals to the
// next.
TEST_F(ToluaFunctions, CheckTheirArguments) {
    const std::string notAnObject = "(object of a script class expected, got userdata of no script class)";
    struct Case {
        const char* code;
        std::string outcome;
    } cases[] = {
        {"tolua.inherit('x', 'y')", "error: bad argument #1 to 'inherit' (table expected, got string)"},
        {"tolua.inherit()", "error: bad argument #1 to 'inherit' (table expected, got no value)"},
        {"tolua.inherit({}, io.stdout)", "error: bad argument #2 to 'inherit' " + notAnObject},
        {"local t = {} tolua.inherit(t, CStreamSerialize()) return tolua.type(t['.c_instance'])",
         "ok: CStreamSerialize"},
        {"tolua.setpeer(CStreamSerialize(), 5)", "error: bad argument #2 to 'setpeer' (table expected, got number)"},
        {"tolua.setpeer(CStreamSerialize(), 'peer')",
         "error: bad argument #2 to 'setpeer' (table expected, got string)"},
        {"tolua.setpeer(io.stdout, {})", "error: bad argument #1 to 'setpeer' " + notAnObject},
        {"tolua.setpeer(io.open('f.txt', 'w'), {})", "error: bad argument #1 to 'setpeer' " + notAnObject},
        {"tolua.setpeer(newproxy(true), {})", "error: bad argument #1 to 'setpeer' " + notAnObject},
        {"tolua.setpeer()", "error: bad argument #1 to 'setpeer' (object of a script class expected, got no value)"},
        {"return tolua.getpeer(io.stdout)", "error: bad argument #1 to 'getpeer' " + notAnObject},
        {"return tolua.getpeer()",
         "error: bad argument #1 to 'getpeer' (object of a script class expected, got no value)"},
        {"return tolua.getpeer({})",
         "error: bad argument #1 to 'getpeer' (object of a script class expected, got table)"},
        // A peer holds fields before the class's; nil takes it away.
        {"local s = CStreamSerialize() local before = tolua.getpeer(s) tolua.setpeer(s, { extra = 7 }) "
         "local inside = s.extra tolua.setpeer(s, nil) return tostring(before), inside, tostring(tolua.getpeer(s)), "
         "tostring(s.extra)",
         "ok: nil,7,nil,nil"},
        {"return tolua.type()", "error: bad argument #1 to 'type' (value expected)"},
        {"return tolua.type(nil), tolua.type(1), tolua.type(CStreamSerialize())", "ok: nil,number,CStreamSerialize"},
        // The standard files stay open.
        {"return io.stdout:close()", "ok: nil,cannot close standard file"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the code printed with it tells
    // which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.code), c.outcome) << c.code;
}

}  // namespace
