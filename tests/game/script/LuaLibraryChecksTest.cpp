// Lua's own functions as the script host gives them: arguments that crashed Lua 5.1 or held it for
// tens of seconds are script errors or answered at once, a script has no standard input, and the
// scripts' heap has a bound past which allocation fails as a script error while the host goes on.
#include "game/script/LuaManager.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

class LibraryChecks : public gametest::ScriptHostTest {
protected:
    // What pcall(function() code end) gave, as "ok: values" or "error: message" (without the place
    // of the call, which every error of a library function starts with).
    std::string Outcome(const std::string& code) {
        const std::string run = Run("local r = { pcall(function() " + code +
                                    " end) }\n"
                                    "if not r[1] then r[2] = (tostring(r[2]):gsub('^test:%d+: ', '')) end\n"
                                    "local out = {}\n"
                                    "for i = 2, table.maxn(r) do out[#out + 1] = tostring(r[i]) end\n"
                                    "outcome = (r[1] and 'ok: ' or 'error: ') .. table.concat(out, ',')");
        return run.empty() ? Eval("outcome") : "run: " + run;
    }
};

TEST_F(LibraryChecks, ArgumentsThatCrashedOrHeldLuaAreAnsweredAtOnce) {
    struct Case {
        const char* code;
        const char* outcome;
    } cases[] = {
        // unpack takes its range whole.
        {"return unpack({}, -2^31, 2^31 - 1)", "error: too many results to unpack"},
        {"return unpack({}, 1, 1e5)", "error: too many results to unpack"},
        {"return unpack({}, 0/0, 1)", "error: too many results to unpack"},
        {"return unpack({1, 2, 3})", "ok: 1,2,3"},
        {"return unpack({1, 2, 3}, 2)", "ok: 2,3"},
        {"return unpack({1, 2, 3}, -1, 1.9)", "ok: nil,nil,1"},
        {"return unpack({[2^40] = 'far'}, 2^40, 2^40)", "ok: far"},
        {"return select('#', unpack({}, 5, 4))", "ok: 0"},
        // bit.tohex: more than 8 digits either way means 8.
        {"return bit.tohex(1, -2^31), bit.tohex(255, 2^31), bit.tohex(255, '-2147483648')",
         "ok: 00000001,000000FF,000000FF"},
        {"return bit.tohex(255, -3), bit.tohex(255, 2), bit.tohex(-1)", "ok: 0FF,ff,ffffffff"},
        {"return bit.tohex(1, {})", "error: bad argument #2 to 'tohex' (number expected, got table)"},
        // string.rep: no count below 1 runs, no result past the heap is built.
        {"return #string.rep('x', -1e18), #string.rep('x', 0.5), #string.rep('', 2^31 - 1)", "ok: 0,0,0"},
        {"return string.rep('ab', 3), #string.rep('abc', 1000.9)", "ok: ababab,3000"},
        {"return string.rep('ab', 2^31 - 1)", "error: not enough memory for a string of 4294967294 bytes"},
        {"return string.rep('x', 1/0)", "error: not enough memory for a string of inf bytes"},
        // table.insert and table.remove take positions whole.
        {"local t = {} table.insert(t, 1e18, 1) return t[1e18], #t", "ok: 1,0"},
        {"local t = {'a', 'b'} table.insert(t, 1, 'z') table.insert(t, 'e') return table.concat(t)", "ok: zabe"},
        {"local t = {'a'} table.insert(t, 4, 'd') return t[4], #t", "ok: d,1"},
        {"table.insert({}, -5, 1)", "error: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({}, 0/0, 1)", "error: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({}, 1, 2, 3)", "error: wrong number of arguments to 'insert'"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 2^32 + 1), #t", "ok: nil,3"},
        {"local t = {'a', 'b', 'c'} return table.remove(t, 1), table.remove(t), #t", "ok: a,c,1"},
        {"return table.remove({})", "ok: "},
        // A script has no standard input.
        {"return io.read()", "error: standard input file is closed"},
        {"return io.stdin:read('*l')", "error: attempt to use a closed file"},
        {"for line in io.lines() do end", "error: io:3: attempt to use a closed file"},
        {"return io.type(io.stdin), io.type(io.input())", "ok: closed file,closed file"},
        {"return io.stdin:close()", "error: attempt to use a closed file"},
        {"return loadfile()", "ok: nil,scripts have no standard input: loadfile needs a file name"},
        {"return loadfile(nil)", "ok: nil,scripts have no standard input: loadfile needs a file name"},
        {"return dofile()", "error: scripts have no standard input: dofile needs a file name"},
        // Writes answer as Lua's own, a string longer than the pieces it is handed over in whole.
        {"local f = io.open('w.txt', 'w') local r = f:write('a', 1.5, 'b') f:close() "
         "return r, io.open('w.txt'):read('*a')",
         "ok: true,a1.5b"},
        {"local f = io.open('w.txt', 'w') io.output(f) local r = io.write('x', 2) f:close() io.output(io.stdout) "
         "return r, io.open('w.txt'):read('*a')",
         "ok: true,x2"},
        {"local s = ('y'):rep(20 * 2^20 + 3) .. 'z' local f = io.open('w.txt', 'w') f:write(s) f:close() "
         "return io.open('w.txt'):read('*a') == s",
         "ok: true"},
        {"io.open('w.txt', 'w'):close() return io.open('w.txt'):write('x')", "ok: nil,Bad file descriptor,9"},
        {"local f = io.open('w.txt', 'w') f:close() return f:write('x')", "error: attempt to use a closed file"},
        {"return io.open('w.txt', 'w'):write({})", "error: bad argument #1 to 'write' (string expected, got table)"},
        // The process's locale is not the scripts'.
        {"return os.setlocale(), os.setlocale('C'), os.setlocale('') == nil, os.setlocale('de_DE.UTF-8', 'numeric') == "
         "nil",
         "ok: C,C,true,true"},
        {"return os.setlocale(nil, 'numeric'), os.setlocale('C', 'all'), tostring(1.5)", "ok: C,C,1.5"},
        {"return os.setlocale('C', 'nonsense')", "error: bad argument #2 to '?' (invalid option 'nonsense')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.code), c.outcome) << c.code;
    // A file the script names is still read by io.input and io.lines.
    WriteDocs("lines.txt", "one\ntwo\n");
    EXPECT_EQ(Outcome("local n = 0 for l in io.lines('lines.txt') do n = n + 1 end io.input('lines.txt') "
                      "return n, io.read()"),
              "ok: 2,one");
}

// The heap's bound: a script that fills it gets "not enough memory" (inside pcall, or as the
// error of its host's call), its garbage is collected, and the host goes on with the same bound.
TEST_F(LibraryChecks, TheHeapHasABoundPastWhichAllocationIsAScriptError) {
    EXPECT_EQ(host->GetHeapLimit(), CLuaManager::kDefaultHeapLimit);
    EXPECT_GT(host->GetHeapInUse(), 0u);
    constexpr size_t kLimit = 64 << 20;
    host->SetHeapLimit(kLimit);
    const char* fill = "local t = {} for i = 1, 1e9 do t[i] = {i, i, i, i} end";
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(Outcome(fill), "error: not enough memory") << round;
        EXPECT_LE(host->GetHeapInUse(), kLimit + kLimit / 32);
        // The garbage goes at the next look of the hook: the script goes on.
        EXPECT_EQ(Outcome("local n = 0 for i = 1, 1e5 do n = n + #tostring(i) end return n"), "ok: 488895");
        EXPECT_LT(host->GetHeapInUse(), kLimit / 2);
    }
    // Uncaught, it is the host's call's error; the host runs the next script.
    WriteDocs("fill.lua", "keep = {} for i = 1, 1e9 do keep[i] = {i, i, i, i} end");
    testing::internal::CaptureStdout();
    EXPECT_EQ(host->DoFile("fill.lua"), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not enough memory"), std::string::npos);
    EXPECT_EQ(Run("keep = nil"), "");
    WriteDocs("after.lua", "after = ('x'):rep(1000)");
    EXPECT_EQ(host->DoFile("after.lua"), 1);
    EXPECT_EQ(Eval("#after"), "1000");
    EXPECT_LT(host->GetHeapInUse(), kLimit / 2);
    // A string past the bound is refused before it is built.
    EXPECT_EQ(Outcome("return ('x'):rep(2^26 + 1)"), "error: not enough memory for a string of 67108865 bytes");
    // The bound holds after a reset.
    ASSERT_EQ(host->Reset(), 1);
    EXPECT_EQ(host->GetHeapLimit(), kLimit);
    EXPECT_EQ(Outcome(fill), "error: not enough memory");
}

// A heap held past its bound (data a script keeps, grown into the reserve a failure lends) refuses
// every allocation once a collection ends the loan, until the data goes.
TEST_F(LibraryChecks, AHeapHeldPastItsBoundRefusesAllocation) {
    constexpr size_t kLimit = 16 << 20;
    host->SetHeapLimit(kLimit);
    ASSERT_EQ(Run("pcall(function() while true do keep = {keep} end end)"), "");
    ASSERT_EQ(Run("past = ('x'):rep(" + std::to_string(kLimit / 128) + ")"), "");
    ASSERT_EQ(Run("for i = 1, 20000 do end"), "");  // the hook's collection ends the loan
    EXPECT_GT(host->GetHeapInUse(), kLimit);
    EXPECT_EQ(Run("x = {}"), "not enough memory");
    EXPECT_EQ(Run("keep, past = nil, nil"), "");
    EXPECT_EQ(Outcome("local t = {} for i = 1, 1e4 do t[i] = {i} end return #t"), "ok: 10000");
    EXPECT_LE(host->GetHeapInUse(), kLimit);
}

}  // namespace
