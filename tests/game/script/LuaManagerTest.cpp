/*
 * Exercises a Lua script host from C++ and from inside its own scripts: loading files, refusing
 * byte code and native libraries, confining file access, reporting errors and delivering events.
 * Tests put Lua source into the state with Run, which answers with the error text or an empty
 * string, and read globals back as text with Eval. The event tests register a handler by name
 * under a (type, id) pair, raise that pair, and compare the result with the captured stdout, the
 * script log or a trace the handlers left. Names are resolved when an event is raised, not when
 * they are registered, so a handler may be defined, replaced or removed in between.
 */
#include "game/script/LuaManager.h"
#include "game/script/HostFunctions.h"
#include "game/script/ScriptEvents.h"

#include "foundation/LogFile.h"
#include "foundation/MD5.h"
#include "foundation/text/StrEncode.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using gametest::ScriptHostTest;

namespace {

// Does not own the host: the fixture sets it in SetUp and clears it in TearDown. A lua_CFunction
// carries no C++ context, so the bindings below find the host here, as does the accessor lambda of
// the location test.
CLuaManager* g_luaHost = nullptr;

// raise(type, id): raises an event from inside Lua. executing(): the host's executing flag.
int RaiseBinding(lua_State* L) {
    // Both arguments are converted before CallEvent starts, so a value that is no number raises a
    // Lua error and no event. The null stream reaches the handler as nil, and the pushed boolean
    // is the event's result as C++ would see it.
    lua_pushboolean(L, g_luaHost->CallEvent(static_cast<int>(luaL_checknumber(L, 1)),
                                            static_cast<int>(luaL_checknumber(L, 2)), nullptr));
    return 1;
}
int ExecutingBinding(lua_State* L) {
    lua_pushboolean(L, g_luaHost->IsExecuting());
    return 1;
}
int RegisterBinding(lua_State* L) {
    // Uses the same (type, id) key as a registration from C++, which lets a running handler
    // replace itself. Returning 0 tells Lua that the binding gives no values back.
    g_luaHost->RegisterEvent(static_cast<int>(luaL_checknumber(L, 1)), static_cast<int>(luaL_checknumber(L, 2)),
                             luaL_checkstring(L, 3));
    return 0;
}
int UnregisterBinding(lua_State* L) {
    // True when there was a handler to remove. The Inner handler below returns this value as its
    // own, so removing itself also decides the result of the event that is still running it.
    lua_pushboolean(L, g_luaHost->UnregisterEvent(static_cast<int>(luaL_checknumber(L, 1)),
                                                  static_cast<int>(luaL_checknumber(L, 2))));
    return 1;
}
int ResetBinding(lua_State* L) {
    // Pushed as a number, 1 for a rebuilt state and 0 for a refused reset. A script has to compare
    // it with 0, because Lua treats the number 0 as true in a condition.
    lua_pushinteger(L, g_luaHost->Reset());
    return 1;
}
// Has the shape of a lua_CFunction, but SetUp calls it directly and its result count goes unused.
// The names are globals of the state passed in, so a test that resets the host and then needs them
// has to run this again.
int OpenTestBindings(lua_State* L) {
    lua_register(L, "raise", RaiseBinding);
    lua_register(L, "executing", ExecutingBinding);
    lua_register(L, "register", RegisterBinding);
    lua_register(L, "unregister", UnregisterBinding);
    lua_register(L, "reset", ResetBinding);
    return 0;
}

class ScriptHost : public ScriptHostTest {
protected:
    void SetUp() override {
        // The base fixture has to come first, since the next two lines use the host and the state
        // it provides.
        ScriptHostTest::SetUp();
        g_luaHost = host.get();
        OpenTestBindings(L());
    }
    void TearDown() override {
        // Cleared before the base fixture tears down, so neither a binding nor the accessor can
        // reach a host through this pointer while it is going away.
        g_luaHost = nullptr;
        ScriptHostTest::TearDown();
    }
};

TEST_F(ScriptHost, OpensTheLibrariesAndTheJsonAndBitModules) {
    // Global tables are checked by type, so a library that is missing gives "nil" and the streamed
    // name tells which one it was. cjson is not in this list: it is looked up in package.loaded
    // below.
    for (const char* lib : {"package", "table", "io", "os", "string", "math", "coroutine", "bit"})
        EXPECT_EQ(Eval(std::string("type(") + lib + ")"), "table") << lib;
    EXPECT_EQ(Eval("debug"), "nil");
    EXPECT_EQ(Eval("type(package.loaded.cjson)"), "table");  // loaded at start-up
    EXPECT_EQ(Eval("type(print)"), "function");

    // The chunk also checks that require hands back the very objects loaded at start-up, not
    // second copies. The bit results come from 0xF0 and 0x3C sharing 0x30, which is 48; 1 or 6
    // giving 7; 1 shifted left by 31 landing on the sign bit of a 32-bit number; and 255 padded to
    // four hex digits.
    ASSERT_EQ(Run(R"(
        local cjson = require "cjson"
        local bit = require "bit"
        assert(cjson == package.loaded.cjson and bit == _G.bit)
        json = cjson.encode({ 1, 2, { a = "x" } })
        decoded = cjson.decode('{"n": 5, "list": [true, null]}')
        bits = bit.band(0xF0, 0x3C) .. "," .. bit.bor(1, 6) .. "," .. bit.lshift(1, 31) .. "," .. bit.tohex(255, 4)
    )"),
              "");
    EXPECT_EQ(Eval("json"), "[1,2,{\"a\":\"x\"}]");
    EXPECT_EQ(Eval("decoded.n"), "5");
    // A JSON null arrives as cjson's own null value, not as nil, so that the array keeps an
    // element at that place. Scripts have to compare with cjson.null to detect it.
    EXPECT_EQ(Eval("decoded.list[2] == package.loaded.cjson.null"), "true");
    EXPECT_EQ(Eval("bits"), "48,7,-2147483648,00ff");
    // Native code is loaded from the system's module directory only.
    EXPECT_EQ(Eval("package.cpath:find('./', 1, true)"), "nil");
}

// Scripts load no native library of their own, by name or through require, even from the system's
// module directory; Lua modules and the modules the host loaded still come through require.
TEST_F(ScriptHost, ScriptsLoadNoNativeLibraries) {
    WriteBundle("gamedata/script/util.lua", "return { answer = 42 }");
    // gsub returns the new string and a count, but as a middle argument it is cut to the string,
    // so "luaopen_cjson" is still loadlib's second argument. Clearing package.loaded.cjson forces
    // require to search again instead of answering from its cache, while bit stays cached and is
    // still found.
    ASSERT_EQ(Run(R"(
        loadlibOk, loadlibError = pcall(package.loadlib, package.cpath:gsub("%?", "cjson"), "luaopen_cjson")
        package.loaded.cjson = nil
        requireOk, requireError = pcall(require, "cjson")
        searchers = #package.loaders
        util = require("gamedata.script.util").answer
        bitStill = require("bit") == bit
    )"),
              "");
    EXPECT_EQ(Eval("loadlibOk"), "false");
    EXPECT_NE(Eval("loadlibError").find("package.loadlib is not available: scripts do not load native libraries"),
              std::string::npos);
    EXPECT_EQ(Eval("requireOk"), "false");
    EXPECT_NE(Eval("requireError").find("module 'cjson' not found"), std::string::npos);
    EXPECT_EQ(Eval("requireError:find('.so', 1, true)"), "nil");
    // Stock Lua 5.1 has four searchers, the last two for native libraries. Two are left here, and
    // the util module loading from a .lua file shows that the search for Lua source is among them.
    EXPECT_EQ(Eval("searchers"), "2");
    EXPECT_EQ(Eval("util"), "42");
    EXPECT_EQ(Eval("bitStill"), "true");
}

// Precompiled chunks are refused by every loader a script reaches (Lua 5.1 runs byte code
// unverified); source text still loads through each of them.
TEST_F(ScriptHost, ScriptsLoadSourceTextOnly) {
    const char* refused = "binary chunks are refused (scripts are loaded from source text only)";
    // The loading functions report failure as nil plus a message, while dofile and require raise,
    // so those two go through pcall and result() turns both styles into one text. The piecewise
    // case splits the signature so that the first piece is the escape byte alone, and dump:sub(5)
    // goes on after the four signature bytes. The lone "\27" shows that one byte is enough for a
    // refusal.
    ASSERT_EQ(Run(R"(
        local dump = string.dump(function() return 42 end)
        local function write(name, bytes) local f = assert(io.open(name, "wb")) f:write(bytes) f:close() end
        write("compiled.lua", dump)
        write("shebang.lua", "#!/usr/bin/lua\n" .. dump)
        write("text.lua", "return 'text'")
        local function pieces(list)
          local i = 0
          return function() i = i + 1 return list[i] end
        end
        local function result(ok, value, why)
          if not ok then return "error: " .. tostring(value) end
          if value == nil then return "nil: " .. tostring(why) end
          return type(value)
        end
        outcomes = {
          loadstring = result(true, loadstring(dump)),
          named = result(true, loadstring(dump, "=named")),
          escapeOnly = result(true, loadstring("\27")),
          mutated = result(true, loadstring(dump:sub(1, 12) .. string.rep("\255", 1024))),
          load = result(true, load(pieces({dump}))),
          loadPiecewise = result(true, load(pieces({"\27", "Lua", dump:sub(5)}))),
          loadfile = result(true, loadfile("compiled.lua")),
          shebang = result(true, loadfile("shebang.lua")),
          dofile = result(pcall(dofile, "compiled.lua")),
          require = result(pcall(require, "compiled")),
          textString = result(true, loadstring("return 1")),
          textPieces = result(true, load(pieces({"ret", "urn 1"}))),
          textFile = result(true, loadfile("text.lua")),
        }
    )"),
              "");
    // The loaders that read a file put its name before the refusal, and require wraps that once
    // more in its own "error loading module" text, so the expected strings are built around one
    // shared message.
    struct Case {
        const char* loader;
        std::string outcome;
    } cases[] = {
        {"loadstring", std::string("nil: ") + refused},
        {"named", std::string("nil: ") + refused},
        {"escapeOnly", std::string("nil: ") + refused},
        {"mutated", std::string("nil: ") + refused},
        {"load", std::string("nil: ") + refused},
        {"loadPiecewise", std::string("nil: ") + refused},
        {"loadfile", std::string("nil: compiled.lua: ") + refused},
        {"dofile", std::string("error: compiled.lua: ") + refused},
        {"require", std::string("error: error loading module 'compiled' from file "
                                "'compiled.lua':\n\tcompiled.lua: ") +
                        refused},
        {"textString", "function"},
        {"textPieces", "function"},
        {"textFile", "function"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("outcomes.") + c.loader), c.outcome) << c.loader;
    // Byte code after an exec line is read as text, so it fails to parse and never runs.
    EXPECT_EQ(Eval("outcomes.shebang:sub(1, 5)"), "nil: ");
    // Failing is not enough here: without this check, a refusal as byte code would pass the test
    // above just as well as a parse error does.
    EXPECT_EQ(Eval("outcomes.shebang:find('refused') == nil"), "true");

    // The host's own script files are text too.
    testing::internal::CaptureStdout();
    // The chunk was refused before anything ran, so there is no call stack and the report ends
    // after the line that names the file.
    EXPECT_EQ(host->DoFile("compiled.lua"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("compiled.lua: ") + refused + "\nUnable to execute Lua script file: 'compiled.lua'\n");
}

TEST_F(ScriptHost, DoFileRunsScriptsThroughTheFileLayer) {
    WriteBundle("gamedata/script/game.lua", "where = 'bundle'");
    // Backslashes and capitals are folded by the file layer, so this spelling finds the lower-case
    // path written above.
    EXPECT_EQ(host->DoFile("GameData\\Script\\Game.lua"), 1);
    EXPECT_EQ(Eval("where"), "bundle");
    // A downloaded copy in Documents wins.
    WriteDocs("gamedata/script/game.lua", "where = 'documents'");
    EXPECT_EQ(host->DoFile("gamedata/script/game.lua"), 1);
    EXPECT_EQ(Eval("where"), "documents");
    EXPECT_FALSE(host->IsExecuting());

    testing::internal::CaptureStdout();
    // A script that is not there gives 0 without a word, unlike one that is found and fails, so a
    // caller that needs the file has to check the result.
    EXPECT_EQ(host->DoFile("gamedata/script/missing.lua"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(host->DoFile("../outside.lua"), 0);
}

TEST_F(ScriptHost, DoFileReportsLoadAndRunErrorsWholeWithTheFailingPlaceFirstAndStaysUsable) {
    // game.lua runs part.lua, which fails: the report begins with the place that failed, then says
    // which file could not run, then how the call got there. Stdout and the log get it whole.
    const std::string longText = std::string(700, 'x') + " the end";
    // This line stands between the error and the traceback in each report, and it names game.lua,
    // the file the host was asked to run, even though part.lua is the one that fails.
    const std::string run = "Unable to execute Lua script file: 'game.lua'\n";
    // The tail of the traceback shared by the failures at run time: part.lua's third line, the
    // dofile call, then game.lua's second line. A syntax error has no part.lua frame, because that
    // chunk never started, so the first case spells its shorter trace out.
    const std::string inPart = "\tpart.lua:3: in main chunk\n\t[C]: in function 'dofile'\n"
                               "\tgame.lua:2: in main chunk";
    struct Case {
        const char* part;  // part.lua; its line 3 fails
        std::string report;
    } cases[] = {
        {"x = = 1", "part.lua:1: unexpected symbol near '='\n" + run +
                        "stack traceback:\n\t[C]: in function 'dofile'\n\tgame.lua:2: in main chunk"},
        {"\n\nlocal t = nil return t.field",
         "part.lua:3: attempt to index local 't' (a nil value)\n" + run + "stack traceback:\n" + inPart},
        {"\n\nerror(string.rep('x', 700) .. ' the end')",
         "part.lua:3: " + longText + "\n" + run + "stack traceback:\n\t[C]: in function 'error'\n" + inPart},
        // Errors without a place of their own get the line they were raised on.
        {"\n\nerror('without a place', 0)",
         "part.lua:3: without a place\n" + run + "stack traceback:\n\t[C]: in function 'error'\n" + inPart},
        {"\n\nerror({})", "part.lua:3: (error object is a table value)\n" + run +
                              "stack traceback:\n\t[C]: in function 'error'\n" + inPart},
        // One raised for the caller's line keeps that place.
        {"local function check(v) if not v then error('checked here', 2) end end\n\ncheck(false)",
         "part.lua:3: checked here\n" + run +
             "stack traceback:\n\t[C]: in function 'error'\n\tpart.lua:1: in function 'check'\n" + inPart},
        // A native function with no name (here one called as a metamethod; an entry's wrappers) is no
        // line of its own: it would say only "[C]: ?".
        {"local t = setmetatable({}, {__index = string.rep})\n\nreturn t.field",
         "part.lua:3: bad argument #1 to '?' (string expected, got table)\n" + run + "stack traceback:\n" + inPart},
    };
    WriteBundle("game.lua", "x = 1\ndofile('part.lua')");
    for (const Case& c : cases) {
        WriteBundle("part.lua", c.part);
        testing::internal::CaptureStdout();
        EXPECT_EQ(host->DoFile("game.lua"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report + "\n") << c.part;
        EXPECT_FALSE(host->IsExecuting());
        // The log puts a date ending in a colon before the report, so the search starts with ":"
        // and goes through the final newline. That proves the text was logged in one piece and not
        // cut short.
        EXPECT_NE(LogText().find(":" + c.report + "\n"), std::string::npos) << LogText();
    }

    // A deep stack shows its first 12 and last 10 calls (the last is the host's, which is not shown).
    WriteBundle("part.lua", "local function deep(n) if n == 0 then error('deep') end deep(n - 1) end\n\ndeep(40)");
    // deep calls itself without return, so these are not tail calls and each of the 41 levels,
    // from 40 down to 0, keeps its own stack frame. That is well over the 22 calls a trace shows.
    testing::internal::CaptureStdout();
    EXPECT_EQ(host->DoFile("game.lua"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("part.lua:1: deep\n" + run), 0u) << out;
    // Three lines come first (the error, the file that could not run, "stack traceback:"), then 12
    // innermost calls, one line of dots, and 9 outermost calls, since the tenth is the host's own
    // and is left out. That makes 25 lines, each ended by a newline.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 + 12 + 1 + 9) << out;
    EXPECT_NE(out.find("\n\t...\n"), std::string::npos) << out;
    EXPECT_NE(out.find(inPart + "\n"), std::string::npos) << out;

    // An error longer than the log holds is cut there, with a note of what is left out.
    WriteBundle("part.lua", "error(string.rep('y', 5 * 1024 * 1024), 0)");
    testing::internal::CaptureStdout();
    EXPECT_EQ(host->DoFile("game.lua"), 0);
    out = testing::internal::GetCapturedStdout();
    // The two bounds together say that the cut report uses nearly the whole allowance: it stays
    // under the limit but within 1024 bytes of it. A much earlier cut would fail the second check.
    EXPECT_LT(out.size(), static_cast<size_t>(BoundedLogFile::kDefaultLimit));
    EXPECT_GT(out.size(), static_cast<size_t>(BoundedLogFile::kDefaultLimit) - 1024);
    EXPECT_NE(out.find(" more bytes of this error are not shown]\n"), std::string::npos)
        << out.substr(out.size() - 200);

    // The host's own file is named as the files it runs with dofile are.
    const std::pair<const char*, std::string> ownFile[] = {
        {"\nx = = 1", "own.lua:2: unexpected symbol near '='\nUnable to execute Lua script file: 'own.lua'"},
        {"\nerror('own broke')", "own.lua:2: own broke\nUnable to execute Lua script file: 'own.lua'\n"
                                 "stack traceback:\n\t[C]: in function 'error'\n\town.lua:2: in main chunk"},
    };
    for (const auto& c : ownFile) {
        WriteBundle("own.lua", c.first);
        testing::internal::CaptureStdout();
        EXPECT_EQ(host->DoFile("own.lua"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.second + "\n") << c.first;
    }

    // After all the failures above, the same state must still load and run a script, which shows
    // that no error left the host unusable.
    WriteBundle("good.lua", "ok = 42");
    EXPECT_EQ(host->DoFile("good.lua"), 1);
    EXPECT_EQ(Eval("ok"), "42");
}

TEST_F(ScriptHost, LuaFileFunctionsGoThroughTheFileLayer) {
    WriteBundle("gamedata/script/util.lua", "local M = {} function M.twice(x) return 2 * x end return M");
    WriteBundle("gamedata/script/data.lua", "return 7, 8");
    WriteBundle("gamedata/text.txt", "one\ntwo\n");
    WriteBundle("gamedata/script/broken.lua", "return )");
    WriteBundle("gamedata/script/nested/deep.lua", "return { name = 'deep' }");

    // select(2, pcall(...)) keeps just the error message, as pcall's first result is the success
    // flag. A missing module and a broken one must differ: the first lists the places searched,
    // the second was found but failed to parse. The default input is closed at the end because
    // io.input opened that file itself.
    ASSERT_EQ(Run(R"(
        local util = require "gamedata.script.util"
        twice = util.twice(21)
        same = (require "gamedata.script.util") == util
        besideMain = require("util").twice(4)
        nested = require("nested.deep").name
        requireBesideMissing = select(2, pcall(require, "nomod"))
        local a, b = dofile("GameData/Script/Data.lua")
        sum = a + b
        local chunk = loadfile("gamedata/script/data.lua")
        chunkType = type(chunk)
        local missing, why = loadfile("gamedata/script/none.lua")
        missingWhy = tostring(missing) .. ":" .. why
        lines = {}
        for line in io.lines("gamedata/text.txt") do lines[#lines + 1] = line end
        local f = io.open("gamedata/text.txt")
        firstLine = f:read("*l")
        f:close()
        local out = assert(io.open("Saved/../Note.TXT", "w"))
        out:write("saved")
        out:close()
        local nofile, message = io.open("nothing/here.txt")
        openMissing = tostring(nofile) .. ":" .. message
        requireMissing = select(2, pcall(require, "gamedata.script.absent"))
        requireBroken = select(2, pcall(require, "gamedata.script.broken"))
        io.input("gamedata/text.txt")
        inputLine = io.read("*l")
        io.input():close()
    )"),
              "");
    EXPECT_EQ(Eval("twice"), "42");
    EXPECT_EQ(Eval("same"), "true");
    EXPECT_EQ(Eval("sum"), "15");
    EXPECT_EQ(Eval("chunkType"), "function");
    EXPECT_EQ(Eval("missingWhy"), "nil:cannot open gamedata/script/none.lua");
    EXPECT_EQ(Eval("table.concat(lines, ',')"), "one,two");
    EXPECT_EQ(Eval("firstLine"), "one");
    EXPECT_EQ(Eval("inputLine"), "one");
    EXPECT_EQ(tmp.read("Docs/note.txt"), "saved");  // writes go to Documents, lower-cased
    // The write must not land beside the read-only data: the bundle is searched for reading, while
    // new files go to Documents.
    EXPECT_FALSE(std::filesystem::exists(bundle + "/note.txt"));
    EXPECT_EQ(Eval("openMissing"), "nil:nothing/here.txt: No such file or directory");
    EXPECT_NE(Eval("requireMissing").find("no file 'gamedata/script/absent.lua'"), std::string::npos);
    // A module beside the main script goes by its own name ("." for a folder); the machine's own Lua
    // folders are neither searched nor named.
    EXPECT_EQ(Eval("besideMain"), "8");
    EXPECT_EQ(Eval("nested"), "deep");
    const std::string besideMissing = Eval("requireBesideMissing");
    EXPECT_NE(besideMissing.find("no file 'gamedata/script/nomod.lua'"), std::string::npos) << besideMissing;
    EXPECT_NE(besideMissing.find("no file 'nomod.lua'"), std::string::npos) << besideMissing;
    EXPECT_EQ(besideMissing.find("/usr/"), std::string::npos) << besideMissing;
    EXPECT_NE(Eval("requireBroken").find("error loading module 'gamedata.script.broken'"), std::string::npos);
    // Files given by handle still work with the io library's own functions.
    EXPECT_EQ(Run("local f = io.open('gamedata/text.txt') for l in f:lines() do end f:close()"), "");
    // Reading from a handle after close raises a Lua error instead of returning nil, so the
    // message comes back through Run.
    EXPECT_NE(Run("local f = io.open('gamedata/text.txt') f:close() f:read()").find("closed file"), std::string::npos);
}

// The os library's file functions stay inside Documents like io.open; running programs is refused.
TEST_F(ScriptHost, ScriptsTouchNoFileOutsideTheLayerAndRunNoPrograms) {
    tmp.write("Docs/old.txt", "kept");
    tmp.write("outside.txt", "not the script's");
    // The order matters: the first rename creates new.txt, and the later attempts use it as a
    // source that exists, so each failure can be due to its target alone. The temporary name must
    // work with io.open and os.remove as it stands, as a script would use it. os.execute without a
    // command just asks whether there is a shell and answers 0, while calling it with one raises
    // an error.
    ASSERT_EQ(Run(R"(
        renamed = tostring(os.rename("old.txt", "Saved/../New.TXT"))
        local gone, why = os.rename("missing.txt", "other.txt")
        renameMissing = tostring(gone) .. ":" .. why
        local climb, climbWhy = os.rename("new.txt", "../../escaped.txt")
        renameOut = tostring(climb) .. ":" .. climbWhy
        local absolute, absoluteWhy = os.rename("new.txt", "/tmp/scores.txt")
        renameAbsolute = tostring(absolute) .. ":" .. absoluteWhy
        local nofolder, nofolderWhy = os.rename("new.txt", "nofolder/new.txt")
        renameNoFolder = tostring(nofolder) .. ":" .. nofolderWhy
        removeOut = tostring(os.remove("../outside.txt"))
        local name = os.tmpname()
        local f = assert(io.open(name, "w"))
        f:write("temporary")
        f:close()
        tmpRead = io.open(name):read("*a")
        tmpRemoved = tostring(os.remove(name))
        hasShell = os.execute()
        popen = select(2, pcall(io.popen, "echo hi > /tmp/popen.txt"))
        execute = select(2, pcall(os.execute, "echo hi"))
    )"),
              "");
    EXPECT_EQ(Eval("renamed"), "true");
    EXPECT_EQ(tmp.read("Docs/new.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/Docs/old.txt"));
    EXPECT_EQ(Eval("renameMissing"), "nil:missing.txt: No such file or directory");
    // A refused or missing target is named, not the source that is there.
    EXPECT_EQ(Eval("renameOut"), "nil:../../escaped.txt: refused (not a name inside the documents directory)");
    EXPECT_EQ(Eval("renameAbsolute"),
              "nil:/tmp/scores.txt: No such file or directory (its folder is not in the documents directory)");
    EXPECT_EQ(Eval("renameNoFolder"),
              "nil:nofolder/new.txt: No such file or directory (its folder is not in the documents directory)");
    EXPECT_EQ(Eval("removeOut"), "nil");
    // Checked on disk as well, since a nil from os.remove alone would not prove that the file
    // outside Documents is still there.
    EXPECT_EQ(tmp.read("outside.txt"), "not the script's");
    EXPECT_EQ(Eval("tmpRead"), "temporary");
    EXPECT_EQ(Eval("tmpRemoved"), "true");
    EXPECT_EQ(Eval("hasShell"), "0");
    EXPECT_NE(Eval("popen").find("io.popen is not available: scripts cannot run programs"), std::string::npos);
    EXPECT_NE(Eval("execute").find("os.execute is not available"), std::string::npos);
}

// The client keeps its own files in Documents beside the scripts' (the lock, the player's account,
// the logs, the device id, the updater's version file): no file function reaches them, however
// the name is spelt. The version file may be read.
TEST_F(ScriptHost, ScriptsNeverReachTheClientsOwnFiles) {
    WriteDocs("account.cfg", "name = tanker\npassword = secret\n");
    WriteDocs(".tankclient.lock", "");
    WriteDocs("deviceid.txt", "0123456789abcdef0123456789abcdef");
    WriteDocs("cegui.log", "gui log");
    // The length is given because the text holds zero bytes, and building the string from a plain
    // literal would stop at the first of them.
    WriteDocs("versionid.dat", std::string("\x05\0\0\0", 4));
    WriteDocs("note.txt", "the script's");
    // A link inside Documents that points back to Documents. "back/account.cfg" is thus the same
    // file under a path that text comparison alone would not match, so the check has to follow
    // links too.
    std::filesystem::create_directory_symlink(docs, docs + "/back");
    // call is a Lua expression, and own is the protected name as the refusal spells it:
    // lower-cased, with the detours removed. Temporary names are covered as well, even when one is
    // used as a folder, as in 'deviceid.txt.tmp/x'.
    const struct {
        const char* call;
        const char* own;
    } refused[] = {
        {"io.open('account.cfg')", "account.cfg"},
        {"io.open('ACCOUNT.CFG', 'rb')", "account.cfg"},
        {"io.open('./account.cfg')", "account.cfg"},
        {"io.open('saved/../account.cfg', 'a')", "account.cfg"},
        {"io.open('back/account.cfg')", "account.cfg"},
        {"io.open('.tankclient.lock', 'w')", ".tankclient.lock"},
        {"io.open('lua_log.txt')", "lua_log.txt"},
        {"io.open('CEGUI.log')", "cegui.log"},
        {"io.open('deviceid.txt', 'r+')", "deviceid.txt"},
        {"io.open('Notifications.txt.tmp', 'w')", "notifications.txt.tmp"},
        {"io.open('deviceid.txt.tmp/x', 'w')", "deviceid.txt.tmp"},
        {"io.open('VersionID.dat', 'wb')", "versionid.dat"},
        {"os.remove('account.cfg')", "account.cfg"},
        {"os.remove('versionid.dat')", "versionid.dat"},
        {"os.rename('account.cfg', 'stolen.cfg')", "account.cfg"},
        {"os.rename('note.txt', 'Account.cfg')", "account.cfg"},
        {"loadfile('account.cfg')", "account.cfg"},
        {"select(2, pcall(dofile, 'account.cfg'))", "account.cfg"},
        {"select(2, pcall(io.lines, 'deviceid.txt'))", "deviceid.txt"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.call);
        // The table constructor keeps all results of the call. A function that returns nil and a
        // message puts the message in r[2], while the select(2, pcall(...)) cases put it in r[1],
        // so both are joined before the search.
        ASSERT_EQ(Run(std::string("local r = {") + c.call + "} result = tostring(r[1]) .. '|' .. tostring(r[2])"), "");
        EXPECT_NE(Eval("result").find(std::string("the client's own file ") + c.own + " is out of the scripts' reach"),
                  std::string::npos)
            << Eval("result");
    }
    // Several refused calls asked for writing, appending or renaming. Opening with 'w' would have
    // emptied the file even if the script got no handle, so the contents are compared and not just
    // the messages.
    EXPECT_EQ(tmp.read("Docs/account.cfg"), "name = tanker\npassword = secret\n");
    EXPECT_EQ(tmp.read("Docs/deviceid.txt"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(tmp.read("Docs/note.txt"), "the script's");
    EXPECT_EQ(tmp.read("Docs/versionid.dat"), std::string("\x05\0\0\0", 4));
    EXPECT_FALSE(std::filesystem::exists(docs + "/stolen.cfg"));
    // The data's version is the scripts' to read, and look-alike names are theirs.
    EXPECT_EQ(Eval("#io.open('versionid.dat', 'rb'):read('*a')"), "4");
    EXPECT_EQ(Run("local f = assert(io.open('account.cfg.txt', 'w')) f:write('x') f:close()"), "");
}

TEST_F(ScriptHost, HandlerNamesResolveThroughTablesOrReportWhy) {
    ASSERT_EQ(Run(R"(
        calls = {}
        function Global() calls[#calls + 1] = "global" end
        ui = { login = { OnEvent = function() calls[#calls + 1] = "dotted" end }, count = 3, name = "x" }
        notTable = 5
    )"),
              "");
    struct Case {
        const char* name;
        bool delivered;
        const char* message;
    } cases[] = {
        {"Global", true, ""},
        {"ui.login.OnEvent", true, ""},
        {"notTable.f", false, "Unable to get the Lua event handler: 'notTable.f' as first part is not a table"},
        {"missing.f", false, "Unable to get the Lua event handler: 'missing.f' as first part is not a table"},
        {"ui.count.f", false, "Unable to get the Lua event handler: 'ui.count.f' as part #2 (count) is not a table"},
        {"ui.login.x.f", false, "Unable to get the Lua event handler: 'ui.login.x.f' as part #3 (x) is not a table"},
        {"ui.name", false, "The Lua event handler: 'ui.name' does not represent a Lua function"},
        {"Undefined", false, "The Lua event handler: 'Undefined' does not represent a Lua function"},
    };
    for (const Case& c : cases) {
        // Each case's report is a first one: a test before this one may have made the same report, which
        // would now only be counted.
        CLuaManager::SayRepeatedScriptErrors(true);
        // The same pair is used for each case, so every registration replaces the one before it
        // and the event can only reach the name under test.
        host->RegisterEvent(2, 1, c.name);
        // A lookup that stops halfway has already pushed values. The stack height must be the same
        // afterwards, or an event raised every frame would slowly fill the Lua stack.
        const int top = lua_gettop(L());
        testing::internal::CaptureStdout();
        EXPECT_EQ(host->CallEvent(2, 1, nullptr), c.delivered) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.delivered ? "" : c.message + std::string("\n"));
        EXPECT_EQ(lua_gettop(L()), top);
        if (c.delivered)
            continue;
        // Said in the script log too, and once: the next events try the name again without a word.
        EXPECT_NE(LogText().find(std::string(":") + c.message + "\n"), std::string::npos) << LogText();
        // A second failure of the same kind must stay quiet, yet still return false. Without this,
        // a wrong name on a frequent event would flood the output.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(host->CallEvent(2, 1, nullptr)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    }
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "global,dotted");
    // The lookup on its own: the function pushed, or nothing.
    const int top = lua_gettop(L());
    // On success one function is left on the stack and the caller has to pop it; on failure
    // nothing is left, as the height check further down confirms.
    ASSERT_TRUE(CLuaEventHandler::PushNamedFunction(L(), "ui.login.OnEvent"));
    EXPECT_TRUE(lua_isfunction(L(), -1));
    lua_pop(L(), 1);
    // (A name not reported above: the same report made again is counted, not written again.)
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CLuaEventHandler::PushNamedFunction(L(), "ui.count.g"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to get the Lua event handler: 'ui.count.g' as part #2 (count) is not a table\n");
    EXPECT_EQ(lua_gettop(L()), top);

    // The lookup may run metamethods; one that raises counts as a failed lookup.
    ASSERT_EQ(Run("setmetatable(_G, { __index = function(_, k) error('strict: ' .. k, 2) end })"), "");
    host->RegisterEvent(2, 1, "NotYetDefined");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host->CallEvent(2, 1, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("strict: NotYetDefined"), std::string::npos);
    ASSERT_EQ(Run("setmetatable(ui, { __index = function(_, k) error('ui has no ' .. k) end })"), "");
    host->RegisterEvent(2, 1, "ui.absent.f");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host->CallEvent(2, 1, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ui has no absent"), std::string::npos);
    host->RegisterEvent(2, 1, "NotYetDefined");
    // Defined later: resolved at the next event.
    ASSERT_EQ(Run("function NotYetDefined() lateCalled = true end"), "");
    EXPECT_TRUE(host->CallEvent(2, 1, nullptr));
    // rawget goes round the strict __index, so a handler that never ran would show up as "nil"
    // here and not as a raised error.
    EXPECT_EQ(Eval("rawget(_G, 'lateCalled')"), "true");
}

TEST_F(ScriptHost, HandlerResultsAndFailuresLetTheFrameGoOn) {
    // Only an explicit false makes the event false: no result at all and the number 0 both count
    // as true. The raw string starts with a newline, which makes Fails the sixth line of the chunk
    // and explains "test:6" in the expected report.
    ASSERT_EQ(Run(R"(
        function ReturnsNothing() end
        function ReturnsNumber() return 0 end
        function ReturnsFalse() return false end
        function ReturnsTrue() return true end
        function Fails() error("handler broke") end
        seen = {}
        function Args(t, id, s) seen = { t, id, s == nil } end
    )"),
              "");
    struct Case {
        const char* name;
        bool result;
    } cases[] = {{"ReturnsNothing", true},
                 {"ReturnsNumber", true},
                 {"ReturnsFalse", false},
                 {"ReturnsTrue", true},
                 {"Fails", false}};
    for (const Case& c : cases) {
        host->RegisterEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(host->CallEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, nullptr), c.result) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(c.name) == "Fails") {
            EXPECT_EQ(out, "test:6: handler broke\nUnable to call Lua event handler: 'Fails'\nstack traceback:\n"
                           "\t[C]: in function 'error'\n\ttest:6: in function <test:6>\n");
            EXPECT_NE(LogText().find("test:6: handler broke"), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
        }
        // The flag must be cleared on the error path as well as after a normal return; if it
        // stayed set, a later Reset would be refused as if a handler were still running.
        EXPECT_FALSE(host->IsExecuting());
    }
    // The next frame after a failure runs normally; no handler: false, silently.
    host->RegisterEvent(ScriptEvent::Scene, ScriptEvent::SwapCamera, "Args");
    EXPECT_TRUE(host->CallEvent(ScriptEvent::Scene, ScriptEvent::SwapCamera, nullptr));
    // The handler gets the type, the id and the stream in that order: Scene is 1, SwapCamera is 9,
    // and a null stream arrives as nil.
    EXPECT_EQ(Eval("seen[1] .. ',' .. seen[2] .. ',' .. tostring(seen[3])"), "1,9,true");
    testing::internal::CaptureStdout();
    // Nothing is registered under this pair, which is an ordinary case: it gives false without any
    // output.
    EXPECT_FALSE(host->CallEvent(5, 5, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ScriptHost, StreamsReachTheHandlerAndLocationResultsAreWrittenInOrder) {
    ASSERT_EQ(Run(R"(
        function OnLocation(t, id, s)
          status = int32(s, 1)
          size = #s
          raw = s:sub(5)
        end
    )"),
              "");
    host->RegisterEvent(ScriptEvent::System, ScriptEvent::OnLocation, "OnLocation");
    // OnLocationResult takes no host argument and finds it through this accessor, so the accessor
    // has to be set before the call.
    SetLuaManagerAccessor([]() { return g_luaHost; });
    OnLocationResult(31.25, -121.5, 0);
    EXPECT_EQ(Eval("status"), "0");
    // A 4-byte status and two 8-byte doubles make 20 bytes. The status is the last C++ argument
    // but the first thing in the stream, so the coordinates begin at byte 5 of the Lua string.
    EXPECT_EQ(Eval("size"), "20");
    double expected[2] = {31.25, -121.5};
    // The bytes are compared in the machine's own order, with no rounding involved, because 31.25
    // and -121.5 are exact in binary.
    std::string raw(reinterpret_cast<const char*>(expected), sizeof expected);
    lua_getglobal(L(), "raw");
    size_t length = 0;
    // The explicit length is needed because doubles contain zero bytes. The pointer belongs to the
    // Lua string, so it is used before the value is popped.
    const char* got = lua_tolstring(L(), -1, &length);
    EXPECT_EQ(std::string(got, length), raw);
    lua_pop(L(), 1);
    EXPECT_TRUE(RaiseLocationEvent(host.get(), 0.0, 0.0, 3));
    EXPECT_EQ(Eval("status"), "3");
}

TEST_F(ScriptHost, ReplacingOrRemovingAHandlerReleasesItsFunction) {
    // A table with weak values does not keep its functions alive, so weak[1] turns nil as soon as
    // nothing else refers to First and a collection has run.
    ASSERT_EQ(Run(R"(
        weak = setmetatable({}, { __mode = "v" })
        function First() return true end
        weak[1] = First
    )"),
              "");
    host->RegisterEvent(1, 4, "First");
    EXPECT_TRUE(host->CallEvent(1, 4, nullptr));  // resolved: the registry holds the function
    // With the global gone, the host's reference is the only strong one left. The function
    // surviving the next Collect shows that the handler holds the function itself and does not
    // look its name up again.
    ASSERT_EQ(Run("First = nil function Second() return false end"), "");
    host->Collect();
    EXPECT_EQ(Eval("weak[1] ~= nil"), "true");
    // Replacing must drop the old reference at once, before the new name has been resolved by any
    // event. The false two checks later is Second's own result, so it proves that the new handler
    // runs.
    host->RegisterEvent(1, 4, "Second");  // replaces the first
    host->Collect();
    EXPECT_EQ(Eval("weak[1] == nil"), "true");
    EXPECT_FALSE(host->CallEvent(1, 4, nullptr));

    EXPECT_TRUE(host->UnregisterEvent(1, 4));
    EXPECT_FALSE(host->UnregisterEvent(1, 4));
    EXPECT_FALSE(host->HasHandler(1, 4));
    EXPECT_FALSE(host->CallEvent(1, 4, nullptr));
}

TEST_F(ScriptHost, NestedEventsKeepTheExecutingStateAndHandlersMayReplaceThemselves) {
    // Inner finishing must not clear the executing flag while Outer is still running, hence "after
    // inner:true". Both handlers also change the registration they were called through, so the
    // host has to keep the running function usable until it returns.
    ASSERT_EQ(Run(R"(
        trace = {}
        function Outer()
          trace[#trace + 1] = "outer:" .. tostring(executing())
          local result = raise(2, 2)
          trace[#trace + 1] = "inner result:" .. tostring(result)
          trace[#trace + 1] = "after inner:" .. tostring(executing())
          register(2, 1, "Replacement")   -- replaces the running handler
          trace[#trace + 1] = "still running"
        end
        function Inner()
          trace[#trace + 1] = "inner:" .. tostring(executing())
          return unregister(2, 2)          -- removes itself while it runs
        end
        function Replacement() trace[#trace + 1] = "replacement" end
    )"),
              "");
    host->RegisterEvent(2, 1, "Outer");
    host->RegisterEvent(2, 2, "Inner");
    EXPECT_FALSE(host->IsExecuting());
    EXPECT_TRUE(host->CallEvent(2, 1, nullptr));
    EXPECT_FALSE(host->IsExecuting());
    // The same event now goes to Replacement: the change Outer made took effect for the next call
    // and did not interrupt the one in progress.
    EXPECT_TRUE(host->CallEvent(2, 1, nullptr));
    EXPECT_EQ(Eval("table.concat(trace, ',')"),
              "outer:true,inner:true,inner result:true,after inner:true,still running,replacement");
    // A reset from inside a handler would close the running state: refused.
    ASSERT_EQ(Run("function TriesReset() resetResult = reset() end"), "");
    host->RegisterEvent(2, 3, "TriesReset");
    EXPECT_TRUE(host->CallEvent(2, 3, nullptr));
    EXPECT_EQ(Eval("resetResult"), "0");
}

TEST_F(ScriptHost, HostFunctions) {
    std::string md5;
    GetMD5HexString(md5, "abc", 3);
    EXPECT_EQ(Eval("T_MD5UTF8('abc')"), md5);
    EXPECT_EQ(Eval("T_MD5UTF8('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    // The C++ literal passes \0 on to Lua as an escape, giving a string of three bytes. The
    // expected value is hashed with length 3, so an implementation that stopped at the zero byte
    // would fail. The lambda is there because GetMD5HexString writes to an output argument.
    EXPECT_EQ(Eval("T_MD5UTF8('a\\0b')"), [] {
        std::string s;
        GetMD5HexString(s, "a\0b", 3);
        return s;
    }());
    std::string encoded;
    EncodeToHexString(encoded, kHostWordTransformKey, "hello", 5);
    EXPECT_EQ(Eval("T_Encode('hello')"), encoded);
    EXPECT_EQ(Eval("T_Decode(T_Encode('player:42'))"), "player:42");
    EXPECT_EQ(Eval("T_Encode(12)"), Eval("T_Encode('12')"));
    // The key must have no bits above the lowest 16.
    EXPECT_EQ(kHostWordTransformKey & ~0xFFFFu, 0u);

    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"T_MD5UTF8()", "error in function 'T_MD5UTF8'.\n     argument #1 is '[no object]'; 'string' expected.\n"},
        {"T_Encode('a', 'b')",
         "error in function 'T_Encode'.\n     argument #2 is 'string'; '[no object]' expected.\n"},
        {"T_Decode({})", "error in function 'T_Decode'.\n     argument #1 is 'table'; 'string' expected.\n"},
        {"T_MD5UTF8(nil)", "error in function 'T_MD5UTF8'.\n     argument #1 is 'nil'; 'string' expected.\n"},
        {"Log()", "error in function 'Log'.\n     argument #1 is '[no object]'; 'string' expected.\n"},
    };
    for (const Case& c : cases)  // positioned at the calling line, as the bindings' errors are
        EXPECT_EQ(Run(std::string("return ") + c.call), std::string("test:1: ") + c.message) << c.call;
}

TEST_F(ScriptHost, LogWritesDatedLines) {
    ASSERT_EQ(Run("Log('first') Log('second line')"), "");
    const std::string text = LogText();
    // "year-month-day hour:minute:second:" with plain numbers, no leading zeros.
    auto datedLine = [](const std::string& line, const std::string& text) {
        int y, mo, d, h, mi, se, n = 0;
        // %n is not counted in sscanf's result, so 6 means that all the numbers were read. n stays
        // 0 if the last colon did not match, which is why both are tested.
        if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d:%n", &y, &mo, &d, &h, &mi, &se, &n) != 6 || n == 0)
            return false;
        char expected[64];
        // sscanf would accept "05" as 5. Printing the numbers again without padding and comparing
        // with the original text is what catches leading zeros.
        std::snprintf(expected, sizeof expected, "%d-%d-%d %d:%d:%d:", y, mo, d, h, mi, se);
        return line.compare(0, n, expected) == 0 && line.substr(n) == text && mo >= 1 && mo <= 12 && d >= 1 &&
               d <= 31 && h <= 23 && mi <= 59 && se <= 60;
    };
    const size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_TRUE(datedLine(text.substr(0, first), "first")) << text;
    // Drops the final newline: what follows the first newline is size - first - 1 characters long,
    // and one less leaves it out.
    EXPECT_TRUE(datedLine(text.substr(first + 1, text.size() - first - 2), "second line")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.back(), '\n');
    // Opening again (the next start) goes on with the log.
    CLuaManager::OpenLuaLog();
    EXPECT_EQ(LogText(), text);
    CLuaManager::Log("direct");
    // ":direct\n" is 8 characters long, so finding it at size - 8 means that it ends the log and
    // was appended after the earlier lines.
    EXPECT_EQ(LogText().find(":direct\n"), LogText().size() - 8);
}

TEST_F(ScriptHost, ResetDropsHandlersAndStateAndRegistersThePackagesAgain) {
    // Static so that the lambdas can reach it without a capture. It outlives the test body, so it
    // is cleared first in case the test is repeated in the same process.
    static std::vector<std::string> opened;
    opened.clear();
    CLuaManager::SetScriptPackages({[](lua_State* L) {
                                        opened.push_back("engine:" + std::to_string(lua_isfunction(L, -1)));
                                        lua_pushboolean(L, 1);
                                        lua_setglobal(L, "enginePackage");
                                        return 0;
                                    },
                                    [](lua_State* L) {
                                        lua_getglobal(L, "T_MD5UTF8");  // the host package comes first
                                        opened.push_back(std::string("game:") +
                                                         (lua_isfunction(L, -1) ? "after host" : "before host"));
                                        lua_pop(L, 1);
                                        return 0;
                                    }});
    // Each round leaves 2000 tables and a use of both native modules behind for the reset to
    // release. frames starts from nil, so a value of 2 would mean that globals of an earlier state
    // had survived.
    WriteBundle("gamedata/script/game.lua", R"(
        local cjson, bit = require "cjson", require "bit"
        big = {}
        for i = 1, 2000 do big[i] = { i, tostring(i), cjson.encode({ i }) } end
        runs = bit.bor(0, 1)
        function OnFrame() frames = (frames or 0) + 1 end
    )");
    for (int i = 0; i < 25; ++i) {
        host->RegisterEvent(0, 1, "OnFrame");
        ASSERT_EQ(host->Reset(), 1);
        EXPECT_FALSE(host->HasHandler(0, 1));
        EXPECT_EQ(Eval("big"), "nil");
        EXPECT_EQ(Eval("type(T_Encode)"), "function");
        EXPECT_EQ(Eval("enginePackage"), "true");
        ASSERT_EQ(host->DoFile("gamedata/script/game.lua"), 1);
        host->RegisterEvent(0, 1, "OnFrame");
        EXPECT_TRUE(host->CallEvent(0, 1, nullptr));
        EXPECT_EQ(Eval("frames"), "1");
    }
    // Two packages opened at each of 25 resets make 50. Setting the packages on a host that is
    // already running therefore opens nothing by itself.
    ASSERT_EQ(opened.size(), 50u);
    EXPECT_EQ(opened[1], "game:after host");
}

TEST_F(ScriptHost, EventsFromOtherThreadsAreQueuedAndDeliveredOnTheMainThread) {
    ASSERT_EQ(Run(R"(
        got = {}
        function OnRecv(t, id, s) got[#got + 1] = id .. ":" .. (s and int32(s) or "nil") end
        function OnFrame() got[#got + 1] = "frame" end
    )"),
              "");
    host->RegisterEvent(0, ScriptEvent::OnRecvJson, "OnRecv");
    host->RegisterEvent(0, ScriptEvent::OnNetworkClose, "OnRecv");
    host->RegisterEvent(0, ScriptEvent::GameRunOnce, "OnFrame");
    std::thread network([this] {
        for (int i = 0; i < 3; ++i) {
            CStreamSerialize stream;
            // The first number is written and read again, so the read position stands after it.
            // The handler then sees 100 + i at the start of its string, which shows that the event
            // carries just the unread part.
            stream.writeInt(-1);  // a header the raiser has read already
            stream.writeInt(100 + i);
            stream.readInt();
            EXPECT_FALSE(host->CallEvent(0, ScriptEvent::OnRecvJson, &stream));
        }  // the streams are gone before the events are delivered
        EXPECT_FALSE(host->CallEvent(0, ScriptEvent::OnNetworkClose, nullptr));
        host->Collect();
        // From another thread, running a file and delivering the queue both answer 0 and touch no
        // handler; that work is left to the main thread.
        EXPECT_EQ(host->DoFile("gamedata/script/game.lua"), 0);
        EXPECT_EQ(host->DeliverQueuedEvents(), 0);
    });
    // Joined before anything is checked, so the queue is complete and the main thread reads it
    // without a race.
    network.join();
    // The thread raised three receives and one close, which is four events, so a count of 5 covers
    // more than those. The trace below still holds just four handler calls before the frame.
    EXPECT_EQ(host->GetQueuedEventCount(), 5u);
    EXPECT_EQ(Eval("#got"), "0");
    // The next event raised on the main thread delivers them first, in order.
    EXPECT_TRUE(host->CallEvent(0, ScriptEvent::GameRunOnce, nullptr));
    // OnRecvJson is 2 and OnNetworkClose is 3. The close was raised without a stream and shows
    // "nil", and "frame" comes last because the queue is emptied before the event that triggered
    // it.
    EXPECT_EQ(Eval("table.concat(got, ',')"), "2:100,2:101,2:102,3:nil,frame");
    EXPECT_EQ(host->GetQueuedEventCount(), 0u);

    std::thread([this] { host->CallEvent(0, ScriptEvent::OnNetworkClose, nullptr); }).join();
    // The queue can also be emptied without raising an event; the result is the number delivered.
    EXPECT_EQ(host->DeliverQueuedEvents(), 1);
    EXPECT_EQ(Eval("got[#got]"), "3:nil");
}

}  // namespace
