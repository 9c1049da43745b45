// The client's pattern functions answer as Lua 5.1's own on a table of patterns (every class,
// sets, %b, %f, back references, position captures, anchors, gsub's replacements, gmatch), and
// unlike them refuse a pattern that nests too deep, give up past their bound of work and hear the
// client's end request inside one long search.
#include "game/script/LuaPatterns.h"
#include "game/script/LuaManager.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <string>

namespace {

using gametest::EvalLua;
using gametest::RunLua;

// Runs every search of the case table and writes what each gave (values with their types, or the
// error) into the global `results`, one line a search.
const char kDifferential[] = R"LUA(
local subjects = {
  "hello world", "", "aaa", "aaab", "  key = value  ", "f(a(b)c)d", "THE (quick) fox", "a\0b\0c",
  "x=1, y=22, z=333", "[[nested]]", "%d%%", "ab12CD!?\t\n\1", "\195\164\195\182", "abcabc", "$^",
  "one two  three", "((a)", "xyz)",
}
local patterns = {
  "", "a", "^a", "a$", "^$", ".", "%a+", "%d+", "%s*", "%w+", "%l", "%u+", "%p", "%c", "%x+", "%z",
  "%A", "%D+", "%S+", "%W", "%L", "%U", "%P", "%C", "%X", "%Z", "[abc]+", "[^abc]+", "[a-z]+",
  "[%a_][%w_]*", "[]]", "[^]]", "[a-]", "[-a]", "[%]]", "[%a-]", "[a%-z]", "[z-a]", "(%w+)=(%w+)",
  "()a()", "(a*(.)%w(%s*))", "%b()", "%bxy", "%b((", "%f[%w]%w+", "%f[%a]", "%f[%z]", "%f[^%z]",
  "%f[%s]", "(a)%1", "(.)%1", "a-b", "a-", ".-", ".-$", "a?a?aa", "^(%s*)(.-)(%s*)$", "%$", "$a",
  "a$b", "x*$", "%.", "[%d%.]+", "(h)(e)(l)(l)(o)", "^(a+)", "(a+)$", "%", "[a", "(()", "%1", "(a",
  "a)", "%b", "%b(", "%f", "%fx", "[", "[^", "[%", "%g", "%z+", "\0", "a\0b", "(%d)(%d?)", "()",
  "(()())", "%w-%s", "[%w%s]+", "^", "^^", "a*", "a+b", "%((.-)%)", "(%b())", "%[(%[.-%])%]",
  "((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))",
  "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)%9", "(.)(.)%2%1",
}
local inits = { 1, 2, -1, -3, 0, 100, -100, 3.7 }

local function show(ok, ...)
  if not ok then return "error: " .. tostring((...)) end
  local out = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    out[#out + 1] = type(v) .. ":" .. string.format("%q", tostring(v))
  end
  return table.concat(out, " ")
end

local function gmatchAll(s, p)
  local out, n = {}, 0
  for a, b, c in string.gmatch(s, p) do
    n = n + 1
    out[#out + 1] = tostring(a) .. "|" .. tostring(b) .. "|" .. tostring(c)
    if n > 40 then break end
  end
  return table.concat(out, ",")
end

local replacements = {
  "<%0>", "%1", "[%2]", "%%", "%", "%a", "x", 7,
  { hello = "HI", a = 1, [""] = "E", aaa = false },
  { a = true },
  function(a, b) return b or a end,
  function() return nil end,
  function(a) return #a end,
  function() return {} end,
}

results = {}
local function add(line) results[#results + 1] = line end
for _, s in ipairs(subjects) do
  for _, p in ipairs(patterns) do
    add(show(pcall(string.find, s, p)))
    for _, init in ipairs(inits) do
      add(show(pcall(string.find, s, p, init)))
      add(show(pcall(string.match, s, p, init)))
    end
    add(show(pcall(string.find, s, p, 1, true)))
    add(show(pcall(string.find, s, p, 2, true)))
    add(show(pcall(string.match, s, p)))
    add(show(pcall(gmatchAll, s, p)))
    add(show(pcall(function() return s:find(p) end)))
    for _, r in ipairs(replacements) do
      add(show(pcall(string.gsub, s, p, r)))
      add(show(pcall(string.gsub, s, p, r, 1)))
    end
    add(show(pcall(string.gsub, s, p, "-", 0)))
    add(show(pcall(string.gsub, s, p, "-", -1)))
  end
end
add(show(pcall(string.gsub, "abc", "b", true)))
add(show(pcall(string.gsub, "abc", "b")))
add(show(pcall(string.find)))
add(show(pcall(string.find, "x", {})))
add(show(pcall(string.gmatch, "x")))
add(show(pcall(string.find, 12345, 3)))
add(show(pcall(string.gsub, 12345, 3, 9)))
add(show(pcall(string.match, "abc", "b", "x")))
add(tostring(string.gfind == string.gmatch))
results = table.concat(results, "\n")
)LUA";

std::string RunDifferential(lua_State* L) {
    const std::string error = RunLua(L, kDifferential);
    if (!error.empty())
        return "error: " + error;
    return EvalLua(L, "results");
}

// A plain state with Lua's own libraries, and one with the client's pattern functions in their place.
struct PlainState {
    explicit PlainState(bool bounded) : L(luaL_newstate()) {
        luaL_openlibs(L);
        if (bounded)
            luapatterns::OpenBoundedPatterns(L);
    }
    ~PlainState() { lua_close(L); }
    PlainState(const PlainState&) = delete;
    PlainState& operator=(const PlainState&) = delete;
    lua_State* L;
};

TEST(LuaPatterns, AnswerAsLuaOwnOnEveryKindOfPattern) {
    PlainState own(false);
    PlainState bounded(true);
    EXPECT_EQ(EvalLua(bounded.L, "string.find == string.find"), "true");
    EXPECT_NE(EvalLua(own.L, "tostring(string.find)"), EvalLua(bounded.L, "tostring(string.find)"));
    const std::string expected = RunDifferential(own.L);
    const std::string got = RunDifferential(bounded.L);
    ASSERT_GT(expected.size(), 100000u) << expected.substr(0, 500);
    if (expected == got)
        return;
    // Names the first search that differs.
    size_t line = 0, start = 0;
    for (size_t i = 0; i < expected.size() && i < got.size() && expected[i] == got[i]; i++)
        if (expected[i] == '\n') {
            line++;
            start = i + 1;
        }
    ADD_FAILURE() << "search " << line + 1
                  << " differs:\nLua's: " << expected.substr(start, expected.find('\n', start) - start)
                  << "\nours:  " << got.substr(start, got.find('\n', start) - start);
}

TEST(LuaPatterns, MethodsOfStringsAreTheBoundedFunctions) {
    PlainState bounded(true);
    EXPECT_EQ(EvalLua(bounded.L, "('x'):find('x') and ('a'):rep(2000):find(('a?'):rep(2000))"),
              "error: eval:1: pattern too complex (a match nests more than 1000 of its optional, repeated or captured "
              "items)");
}

class BoundedSearch : public gametest::ScriptHostTest {
protected:
    void TearDown() override {
        CLuaManager::SetEndRequestCheck(nullptr);
        gametest::ScriptHostTest::TearDown();
    }
    // The error of pcall(code) run on the host without the place of the call, or "ok".
    std::string ErrorOf(const std::string& code) {
        return Eval("(tostring(select(2, pcall(function() " + code + " end)) or 'ok'):gsub('^eval:1: ', ''))");
    }
};

// A pattern that nests deeper than the bound is an error of the call (Lua 5.1 overflowed the C
// stack); at the bound it still matches. A search that backtracks past its bound of work gives up
// (Lua 5.1 worked for hours); the state goes on.
TEST_F(BoundedSearch, DeepPatternsAndLongSearchesAreScriptErrors) {
    const std::string tooComplex =
        "pattern too complex (a match nests more than 1000 of its optional, repeated or captured items)";
    struct Case {
        const char* code;
        std::string error;
    } cases[] = {
        {"return string.find(('a'):rep(4e5), ('a?'):rep(4e5))", tooComplex},
        {"return string.match(('a'):rep(2000), ('(a)'):rep(31) .. ('a?'):rep(2000))", tooComplex},
        {"return string.gsub(('a'):rep(1001), ('a-'):rep(1001) .. '$', '')", tooComplex},
        {"for x in string.gmatch(('a'):rep(1001), ('a?'):rep(1001)) do end", tooComplex},
        {"assert(string.find(('a'):rep(999), ('a?'):rep(999) .. '$') == 1)", "ok"},
        {"return string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')",
         "pattern search gave up after 100004000 steps (the pattern backtracks too much over this subject of 40 "
         "bytes)"},
        {"return string.gsub(('a'):rep(30), ('a-'):rep(30) .. 'b', '')",
         "pattern search gave up after 100003000 steps (the pattern backtracks too much over this subject of 30 "
         "bytes)"},
        // Linear work on a long subject is well within the bound.
        {"local s = ('ab '):rep(3e5) assert(select(2, s:gsub('%w+', '')) == 3e5)", "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
    EXPECT_EQ(Eval("string.find('still here', 'here')"), "7");
}

std::atomic<int> g_endAsked{0};
int EndAsked() {
    return g_endAsked.load();
}

// The end request reaches a script inside one long search: the search stops with the hook's error
// once the grace has passed (long before its bound of work on a subject this long), and a script
// that catches it is stopped at its next instruction.
TEST_F(BoundedSearch, ASearchHearsTheEndRequest) {
    g_endAsked = 1;
    CLuaManager::SetEndRequestCheck(EndAsked);
    EXPECT_EQ(Run("pcall(string.find, ('a'):rep(1e7), '.-b') ran = 'on'"), CLuaManager::kEndStopText);
    g_endAsked = 0;
    EXPECT_EQ(Eval("ran"), "nil");
    EXPECT_EQ(Run("ran = string.find('abc', 'c')"), "");
    EXPECT_EQ(Eval("ran"), "3");
}

}  // namespace
