// The client run with a start script that puts its own functions in place of the base library's
// (`type`, `rawget`, `pcall`, ...), before the GUI starts and again for a single call, each keeping
// every class table of the bindings it is handed: the CEGUI 0.7.1 surface, installed as the GUI starts
// and called by the script, hands them none. The script then breaks the box cache of every class table
// it was handed and uses windows: the client runs on and ends with status 0, each row answering "ok".
#include "RunningClient.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <iterator>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Before the GUI starts: every base function replaced by one that keeps each class table (a table that
// holds "tolua_ubox" itself: scripts get stand-ins, which do not) among its arguments.
constexpr char kSpies[] = R"lua(
local otype, orawget, oselect = type, rawget, select
caught = {}
function keep(v)
    if otype(v) == "table" and orawget(v, "tolua_ubox") ~= nil then caught[#caught + 1] = v end
end
for _, name in ipairs({"type", "rawget", "rawset", "rawequal", "pcall", "xpcall", "error", "tostring", "tonumber",
                       "select", "ipairs", "pairs", "next", "unpack", "setmetatable", "getmetatable"}) do
    local f = _G[name]
    _G[name] = function(...)
        for i = 1, oselect("#", ...) do keep((oselect(i, ...))) end
        return f(...)
    end
end
spyingType = type
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
wm = CEGUI.WindowManager:getSingleton()
wm:createWindow("DefaultWindow", "Own")
)lua";

TEST(ReplacedBaseFunctions, TheGuiHandsAReplacedBaseFunctionNoClassTableAndTheClientRunsOn) {
    struct Case {
        const char* script;  // the body of a function; it answers "ok" or what went wrong
    } cases[] = {
        // The GUI started with every base function replaced: its install handed them nothing.
        {"return #caught == 0 and 'ok' or (#caught .. ' class tables handed over as the GUI started')"},
        // `type` replaced for one call of an entry that looks through the class tables, the table kept
        // and its box cache broken.
        {"local otype, real = spyingType, nil "
         "type = function(v) if otype(v) == 'table' and rawget(v, 'tolua_ubox') and not real then real = v end "
         "return otype(v) end "
         "pcall(wm.getWindow, wm, 'Own__auto_x') type = otype "
         "if real then for k in pairs(rawget(real, 'tolua_ubox')) do rawget(real, 'tolua_ubox')[k] = 5 end end "
         "assert(wm:getWindow('Own'):getName() == 'Own') "
         "return real and 'a class table handed over' or 'ok'"},
        // The surface's entries of each concern, called while every base function is replaced.
        {"local w = wm:createWindow('DefaultWindow', 'Own/Child') wm:getWindow('Own'):addChildWindow(w) "
         "assert(wm:getWindow('Own'):isChild('Own/Child')) w:setSize(CEGUI.UVector2(CEGUI.UDim(0, 5), CEGUI.UDim(0, "
         "6))) "
         "assert(w:getSize().x.offset == 5) assert(not pcall(wm.getWindow, wm, 'Nope')) "
         "wm:renameWindow(w, 'Own/Renamed') assert(w:getName() == 'Own/Renamed') "
         "local system = CEGUI.System:getSingleton() system:setGUISheet(wm:getWindow('Own')) "
         "system:injectTimePulse(0.1) assert(system:getGUISheet():getName() == 'Own') "
         "assert(CEGUI.Key.RightWindow ~= nil) assert(CEGUI.colour(1, 0, 0, 1):getRed() == 1) "
         "assert(not CEGUI.ImagesetManager:getSingleton():isDefined('Nope')) "
         "assert(CEGUI.Checkbox ~= nil) "
         "return #caught == 0 and 'ok' or (#caught .. ' class tables handed over by the entries')"},
    };
    std::string script = kSpies;
    script += "local cases = {\n";
    for (const Case& c : cases)
        script += std::string("  function() ") + c.script + " end,\n";
    script += "}\n"
              "for i, case in ipairs(cases) do\n"
              "  local ok, message = pcall(case)\n"
              "  print('case ' .. i .. ': ' .. tostring(message))\n"
              "  io.stdout:flush()\n"
              "end\n"
              // Whatever was handed over is broken now; the next push of a window would read it.
              "for _, t in ipairs(caught) do\n"
              "  local cache = rawget(t, 'tolua_ubox')\n"
              "  if spyingType(cache) == 'table' then for k in pairs(cache) do cache[k] = 5 end end\n"
              "end\n"
              "wm:createWindow('DefaultWindow', 'After'):getName()\n"
              "print('pushed after: ' .. wm:getWindow('Own'):getName())\n"
              "io.stdout:flush()\n";
    int status = -1;
    const std::string output = apptest::RunStartScript(script, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(apptest::CaseLine(output, i + 1), "case " + std::to_string(i + 1) + ": ok") << output;
    }
    EXPECT_NE(output.find("pushed after: Own"), std::string::npos) << output;
}

}  // namespace
