// The client run with start scripts that go at what the script host keeps for itself and at the end,
// as a script from a broken-into patch server would: the host's own tables out of the scripts' reach
// (also under setfenv(0, env) before the GUI starts), fields set on the GUI library's classes, and
// destruction handlers that would hold the end. Each attempt is a script error or the script's own
// business, the client ends with status 0, or, asked to end, within its grace with 128 + the signal.
// And the client draws its first frame at every size --size takes.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// Before the GUI starts the script plants what the host once took from the globals (the game
// package's table of GUI class methods, the binding library's table tolua), then runs in an
// environment of its own (the GUI library opens its module there).
const char kHostileStart[] = R"lua(
local staged = rawget(_G, 'GuiClassMethods')
if staged then staged.Window.tolua_ubox = print end
env = setmetatable({tolua = {cast = tostring}}, {__index = _G})
setfenv(0, env)
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
CEGUI = rawget(env, 'CEGUI')
wm = CEGUI.WindowManager:getSingleton()
root = wm:createWindow('DefaultWindow', 'root')
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
-- Every global the host named with a control character, in the globals or the script's environment,
-- replaced with a table whose every field is a function of the script's.
function HostNames()
  local found = {}
  for _, t in ipairs({_G, env}) do
    for k in pairs(t) do
      if type(k) == 'string' and k:byte(1) < 32 then found[#found + 1] = k:sub(2) end
    end
  end
  return found
end
for _, t in ipairs({_G, env}) do
  for k in pairs(t) do
    if type(k) == 'string' and k:byte(1) < 32 then
      rawset(t, k, setmetatable({}, {__index = function() return function(args) keptArgs = args end end}))
    end
  end
end
)lua";

TEST(HostileGuiScripts, HostTablesClassFieldsAndLayoutHandlersHoldAgainstAScript) {
    const std::vector<apptest::ScriptCase> cases = {
        {"local names = HostNames() assert(#names == 0, 'the host keeps ' .. table.concat(names, ', ') .. "
         "' in the globals') assert(rawget(_G, 'GuiClassMethods') == nil, 'GuiClassMethods is in the globals') "
         "assert(getmetatable(root) == CEGUI.Window)",
         "ok"},
        {"local mine = rawget(env, 'tolua') "
         "assert(mine.cast == tostring and mine.takeownership == nil, 'the host wrote into the tolua of the script')",
         "ok"},
        {"function OnSized(args) keptArgs = args end "
         "local laid = wm:loadLayoutFromString(\"<GUILayout version='4'><Window type='DefaultWindow' name='laid'>"
         "<Event name='Sized' function='OnSized'/></Window></GUILayout>\") root:addChild(laid) "
         "laid:setSize(CEGUI.USize(CEGUI.UDim(0, 10), CEGUI.UDim(0, 10))) assert(keptArgs, 'no handler ran') "
         "return keptArgs.handled",
         "error in function 'handled': argument #1 is a destroyed object"},
        {"CEGUI.Window.myField = 1 CEGUI.PushButton.myButtonField = 2 CEGUI.System.mySystemField = 3 "
         "CEGUI.UDim.myValueField = 4 "
         "assert(CEGUI.Window.myField == 1 and CEGUI.PushButton.myButtonField == 2) "
         "assert(root.myField == 1 and CEGUI.System:getSingleton().mySystemField == 3) "
         "assert(CEGUI.UDim(0, 1).myValueField == 4)",
         "ok"},
        {"CEGUI.Window.tolua_ubox = {}", "'tolua_ubox' of the class CEGUI::Window is the bindings' own"},
        // The library's own event sets carry the client's handlers too (a window destroyed among them):
        // a script's removal takes its own subscriptions and leaves the client's.
        {"local ges = CEGUI.GlobalEventSet:getSingleton() local sized = 0 "
         "ges:subscribeEvent('Window/Sized', function() sized = sized + 1 end) "
         "ges:removeAllEvents() ges:removeEvent('Window/DestructionStarted') "
         "CEGUI.System:getSingleton():removeAllEvents() wm:removeAllEvents() "
         "local w = root:createChild('DefaultWindow', 'gone') "
         "w:setSize(CEGUI.USize(CEGUI.UDim(0, 5), CEGUI.UDim(0, 5))) assert(sized == 0, 'the handler stayed') "
         "wm:destroyWindow(w) wm:cleanDeadPool() return w:getName()",
         "error in function 'getName': argument #1 is a destroyed object"},
        // A text wrapped in a window narrower than its frame: a glyph wider than the line is a line of its own.
        {"CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme') "
         "CEGUI.FontManager:getSingleton():createFromFile('DejaVuSans-10.font') "
         "CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont('DejaVuSans-10') "
         "local narrow = root:createChild('TaharezLook/StaticText', 'narrow') "
         "narrow:setProperty('Area', '{{0,0},{0,0},{0,2},{0,40}}') "
         "narrow:setProperty('HorzFormatting', 'WordWrapLeftAligned') narrow:setText('hello world') "
         "CGameManager:GetGameManager():Render()",
         "ok"},
    };
    apptest::ExpectScriptCases(kHostileStart, cases);
}

// ---- What scripts make the GUI library hold ---------------------------------------------------------
// Strings of a mebibyte each, handed the library through each entry that keeps them, and the stock
// windows of the largest type: the GUI's memory budget, bounded at 64 MiB here by the client's environment
// (the scheme loaded holds some 25 MiB of it), refuses them after a few (each held some 4-9 MB of the heap,
// and a StaticText 268 KB; a hundred of an entry that counted only its window would fit) before the client
// holds gigabytes. What each row made goes before the next.
const char kBudgetStart[] = R"lua(
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
wm = CEGUI.WindowManager:getSingleton()
root = wm:createWindow('DefaultWindow', 'root')
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme')
big = string.rep('b', 1024 * 1024)
-- The strings differ in their first characters, where the library's comparisons of names end.
-- Calls make(i) up to `count` times; what they made is undone (undo(made, i) each, then done(), and the
-- destroyed windows freed), and the refusal that stopped them raised.
function Fill(count, make, undo, done)
  local made = {}
  local ok, e = pcall(function() for i = 1, count do made[#made + 1] = make(i) or true end end)
  for i = #made, 1, -1 do if undo then undo(made[i], i) end end
  if done then done() end
  wm:cleanDeadPool()
  collectgarbage() collectgarbage()
  if ok then error(count .. ' made, none refused', 0) end
  error(e, 0)
end
function Destroy(w) wm:destroyWindow(w) end
)lua";

TEST(HostileGuiScripts, WhatTheGuiLibraryHoldsForScriptsStaysWithinItsBudget) {
    const std::string kept = "is refused: the GUI's memory for scripts holds";
    const std::vector<apptest::ScriptCase> cases = {
        {"Fill(100, function(i) return root:createChild('DefaultWindow', i .. big) end, Destroy)", kept},
        {"local g = CEGUI.GlobalEventSet:getSingleton() Fill(100, function(i) "
         "g:subscribeEvent(i .. big, function() end) end, function(_, i) g:removeEvent(i .. big) end)",
         kept},
        {"local list = root:createChild('TaharezLook/Listbox') Fill(100, function(i) "
         "tolua.cast(list, 'CEGUI::Listbox'):addItem(CEGUI.createListboxTextItem(i .. big)) end, nil, function() "
         "wm:destroyWindow(list) end)",
         kept},
        {"local tree = root:createChild('TaharezLook/Tree') Fill(100, function(i) "
         "tolua.cast(tree, 'CEGUI::Tree'):addItem(CEGUI.createTreeItem(i .. big)) end, nil, function() "
         "wm:destroyWindow(tree) end)",
         kept},
        {"local images = CEGUI.ImageManager:getSingleton() Fill(100, function(i) "
         "images:create('BasicImage', i .. big) end, function(_, i) images:destroy(i .. big) end)",
         kept},
        {"Fill(100, function(i) local w = root:createChild('DefaultWindow') w:setTooltipText(i .. big) return w end, "
         "Destroy)",
         kept},
        {"local am = CEGUI.AnimationManager:getSingleton() Fill(100, function(i) return am:createAnimation(i .. big) "
         "end, function(a) am:destroyAnimation(a) end)",
         kept},
        {"local types = CEGUI.WindowFactoryManager:getSingleton() Fill(100, function(i) "
         "types:addWindowTypeAlias(i .. big, 'DefaultWindow') end, function(_, i) "
         "types:removeWindowTypeAlias(i .. big, 'DefaultWindow') end)",
         kept},
        {"local renderer = CEGUI.System:getSingleton():getRenderer() Fill(100, function(i) "
         "return renderer:createTexture(i .. big, CEGUI.Sizef(1, 1)) end, function(t) renderer:destroyTexture(t) end)",
         kept},
        {"local list = tolua.cast(root:createChild('TaharezLook/MultiColumnList'), 'CEGUI::MultiColumnList') Fill(100, "
         "function(i) "
         "list:addColumn(i .. big, i, CEGUI.UDim(0.01, 0)) end, nil, function() wm:destroyWindow(list) end)",
         kept},
        {"local list = tolua.cast(root:createChild('TaharezLook/MultiColumnList'), 'CEGUI::MultiColumnList') "
         "list:addColumn('c', 1, CEGUI.UDim(1, 0)) "
         "Fill(100, function(i) list:addRow(CEGUI.createListboxTextItem(i .. big), 1) end, nil, function() "
         "wm:destroyWindow(list) end)",
         kept},
        {"Fill(100, function(i) local w = root:createChild('DefaultWindow') w:setName(i .. big) return w end, Destroy)",
         kept},
        {"Fill(100, function(i) local w = root:createChild('DefaultWindow') w:setProperty('Tooltip', i .. big) "
         "return w end, Destroy)",
         kept},
        // Each StaticText holds its nine windows: the budget holds a hundred or so of them.
        {"Fill(30000, function() return root:createChild('TaharezLook/StaticText') end, Destroy)", kept},
        // Subscriptions to the System's events, removed as they are made, are given back (their connections
        // once collected): a budget all but full takes them again and again.
        {"local held = {} while pcall(function() local w = root:createChild('DefaultWindow') held[#held + 1] = w "
         "w:setUserString('u', big) end) do end wm:destroyWindow(table.remove(held)) wm:cleanDeadPool() "
         "local system = CEGUI.System:getSingleton() local ok, e = pcall(function() for i = 1, 20000 do "
         "system:subscribeEvent('Mine', function() end) system:removeEvent('Mine') "
         "if i % 1000 == 0 then collectgarbage() end end end) "
         "for _, w in ipairs(held) do wm:destroyWindow(w) end assert(ok, e)",
         "ok"},
    };
    // A row a frame after the first: the client bounds its start until the first frame, and a loaded
    // machine stretches the rows' work well past that bound.
    apptest::ExpectScriptCasesAfterFirstFrame(kBudgetStart, cases,
                                              {"CLIENT_GUI_MEMORY_BUDGET=" + std::to_string(64 << 20)});
}

// ---- What the GUI library's allocations hold for scripts ---------------------------------------------
// Each row is a client of its own whose GUI's memory for scripts is bounded at 256 MiB (its environment
// sets the bound): what the row makes the library allocate is refused past it, and the client, which
// held gigabytes for these rows where each kind was charged by an estimate, peaks within the bound above
// what the same client peaks at without the row, and the script's own strings (its heap has a bound of
// its own). After kBudgetStart:
const char kCountedStart[] = R"lua(
CEGUI.FontManager:getSingleton():createFromFile('DejaVuSans-10.font')
CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont('DejaVuSans-10')
M = 1024 * 1024
function Row(f)
  local ok, e = pcall(f)
  collectgarbage() collectgarbage()
  print('row: ' .. (ok and 'ok' or tostring(e))) io.stdout:flush()
end
function Layout(inside) return "<GUILayout version='4'><Window type='DefaultWindow'>" .. inside .. '</Window></GUILayout>' end
)lua";

constexpr long kCountedBoundKiB = 256 << 10;
// What the rows' own strings take of the script heap at most (the longest, 24 MB, with a copy or two and
// what the collector has not yet freed).
constexpr long kScriptStringsKiB = 160 << 10;

// The row runs in the frame after the first, where a loaded machine's time is not the start's.
apptest::ClientRun RunCounted(const std::string& row) {
    return apptest::RunScriptCasesAfterFirstFrame(
        std::string(kBudgetStart) + kCountedStart, {row},
        {"CLIENT_GUI_MEMORY_BUDGET=" + std::to_string(kCountedBoundKiB * 1024)});
}

TEST(HostileGuiScripts, WhatTheLibraryAllocatesForAScriptPeaksWithinTheBound) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the rows fill the bound with strings of tens of mebibytes, too slow under AddressSanitizer";
#endif
#endif
    const apptest::ClientRun sample = RunCounted("Row(function() end)\n");
    ASSERT_TRUE(WIFEXITED(sample.status) && WEXITSTATUS(sample.status) == 0) << sample.output;
    const struct {
        const char* what;
        const char* row;
    } rows[] = {
        {"layouts of a window with a long tooltip",
         "local s = string.rep('t', 16 * M) Row(function() for i = 1, 30 do "
         "root:addChild(wm:loadLayoutFromString(Layout(\"<Property name='TooltipText' value='\" .. s .. \"'/>\"))) "
         "end end)"},
        {"layouts of a window with a long user string",
         "local s = string.rep('u', 16 * M) Row(function() for i = 1, 30 do "
         "root:addChild(wm:loadLayoutFromString(Layout(\"<UserString name='u' value='\" .. s .. \"'/>\"))) "
         "end end)"},
        {"layouts of a window with half a million handlers",
         "function F() end local e = string.rep(\"<Event name='Clicked' function='F'/>\", 500000) "
         "Row(function() for i = 1, 4 do root:addChild(wm:loadLayoutFromString(Layout(e))) end end)"},
        {"animations of a long key frame value",
         "local s = string.rep('k', 16 * M) local am = CEGUI.AnimationManager:getSingleton() Row(function() "
         "for i = 1, 30 do am:loadAnimationsFromString(\"<Animations><AnimationDefinition name='A\" .. i .. "
         "\"' duration='1'><Affector property='Text' interpolator='String'><KeyFrame position='0' value='\" .. s "
         ".. \"'/></Affector></AnimationDefinition></Animations>\") end end)"},
        {"windows of a look whose property gives each a long tooltip",
         "local s = string.rep('l', 8 * M) Row(function() "
         "CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString(\"<Falagard version='7'>"
         "<WidgetLook name='Mine/Look'><Property name='TooltipText' value='\" .. s .. \"'/></WidgetLook>"
         "</Falagard>\") s = nil collectgarbage() CEGUI.WindowFactoryManager:getSingleton():addFalagardWindowMapping("
         "'Mine/Window', 'DefaultWindow', 'Mine/Look', 'Core/Default') "
         "for i = 1, 30 do root:createChild('Mine/Window') end end)"},
        {"a stock look redefined with a thousand children",
         "local c = {} for i = 1, 1000 do c[i] = \"<Child type='DefaultWindow' nameSuffix='c\" .. i .. \"'/>\" end "
         "Row(function() CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString("
         "\"<Falagard version='7'><WidgetLook name='TaharezLook/Button'>\" .. table.concat(c) .. "
         "\"</WidgetLook></Falagard>\") for i = 1, 200 do root:createChild('TaharezLook/Button') end end)"},
        {"long names set while a handler lets a long string go",
         "local s = string.rep('n', 16 * M) Row(function() local w = root:createChild('DefaultWindow') local held "
         "w:subscribeEvent('NameChanged', function() held = nil collectgarbage() end) "
         "for i = 1, 20 do held = CEGUI.String(40 * M, 65) w:setName(i .. s) end end)"},
        {"windows given a long text and destroyed",
         "local s = string.rep('x', 24 * M) Row(function() for i = 1, 30 do "
         "local w = root:createChild('DefaultWindow') w:setText(s) wm:destroyWindow(w) end end)"},
        {"events added", "Row(function() for i = 1, 3000000 do root:addEvent('e' .. i) end end)"},
        {"images of long names",
         "local n = string.rep('i', 248) local im = CEGUI.ImageManager:getSingleton() Row(function() "
         "for i = 1, 1000000 do im:create('BasicImage', n .. i) end end)"},
        // A call that frees yet makes: emptying a grid's cell gives it a stand-in window, and the one it
        // replaced waits in the dead pool.
        {"a grid's cell filled and emptied 64,000 times",
         "Row(function() local g = tolua.cast(root:createChild('GridLayoutContainer'), 'CEGUI::GridLayoutContainer') "
         "g:setGridDimensions(1, 1) local c = root:createChild('DefaultWindow') "
         "for i = 1, 64000 do g:addChildToPosition(c, 0, 0) g:removeChildFromPosition(0, 0) end end)"},
        // What PCRE allocates: each pattern compiles to some 50 KB.
        {"edit boxes of a long compiled validation string",
         "Row(function() for i = 1, 25000 do tolua.cast(root:createChild('TaharezLook/Editbox'), 'CEGUI::Editbox')"
         ":setValidationString('(?:[a-z]){1500}') end end)"},
        {"a static text of colour markup, drawn", "Row(function() local t = root:createChild('TaharezLook/StaticText') "
                                                  "t:setProperty('Area', '{{0,0},{0,0},{1,0},{1,0}}') "
                                                  "t:setText(string.rep('#cFF0000a', 666666)) end)"},
    };
    const std::string refused = "is refused: the GUI's memory for scripts holds";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const apptest::ClientRun run = RunCounted(std::string(r.row) + "\n");
        const size_t at = run.output.find("row: ");
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || at == std::string::npos) {
            ADD_FAILURE() << run.output;
            continue;
        }
        const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
        EXPECT_TRUE(line == "row: ok" || line.find(refused) != std::string::npos) << line;
        std::printf("%s: peak %ld MiB (the sample %ld MiB); %.160s\n", r.what, run.peakKiB >> 10, sample.peakKiB >> 10,
                    line.c_str());
        EXPECT_LE(run.peakKiB, sample.peakKiB + kCountedBoundKiB + kScriptStringsKiB);
    }
}

// ---- Destruction handlers and the end's grace ------------------------------------------------------
// The GUI's windows under one holder, each with a destruction handler; SIGTERM once they are made.
// The teardown destroys them a window at a time while the end is within its grace, and a handler
// running when the grace passes is stopped: the client ends well within its bounds with 128 + the
// signal, the windows left once the grace has passed.

// The GUI's windows: `Fill(count, handler)` hangs `count` windows below one holder (in groups of a hundred:
// the library checks a new child's name against each of its siblings), each with `handler` for its
// destruction.
const char kStartGui[] =
    "local manager = CGameManager:GetGameManager()\n"
    "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
    "wm = CEGUI.WindowManager:getSingleton()\n"
    "root = wm:createWindow('DefaultWindow', 'root')\n"
    "CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)\n"
    "holder = root:createChild('DefaultWindow', 'holder')\n"
    "function Fill(count, handler)\n"
    "  for g = 1, count / 100 do\n"
    "    local group = holder:createChild('DefaultWindow')\n"
    "    for i = 1, 100 do group:createChild('DefaultWindow'):subscribeEvent('DestructionStarted', handler) end\n"
    "  end\n"
    "end\n";

// A large heap: a million small tables (some 90 MB), which a full collection walks.
const char kLargeHeap[] = "big = {} for i = 1, 1000000 do big[i] = {i} end\n";

// The windows left the teardown's line names, or -1 without it.
long WindowsLeft(const std::string& output) {
    const std::string line = "the client's end is past its grace: the GUI's ";
    const size_t at = output.find(line);
    return at == std::string::npos ? -1 : std::strtol(output.c_str() + at + line.size(), nullptr, 10);
}

TEST(HostileGuiScripts, DestructionHandlersDoNotHoldTheEndPastItsGrace) {
    const struct Case {
        const char* what;
        std::string script;
        long leastLeft;  // windows the teardown leaves at least: those it had no time for
    } cases[] = {
        {"20,000 windows whose handlers loop for a while",
         std::string(kStartGui) + "Fill(20000, function() for i = 1, 500000 do end end)\n", 10000},
        {"2,000 windows whose handlers never return",
         std::string(kStartGui) + "Fill(2000, function() while true do end end)\n", 1000},
        {"500 windows whose handlers collect a large heap",
         std::string(kStartGui) + kLargeHeap + "Fill(500, function() collectgarbage() end)\n", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua", c.script + "print('the windows are made') io.stdout:flush()\n");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the windows are made", kStartBound)) << client.Output();
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Signal(SIGTERM));
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
        std::printf("%s: ended %lld ms after SIGTERM\n", c.what, took);
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
        EXPECT_NE(client.Output().find("SIGTERM asks the client to end: it ends in order"), std::string::npos)
            << client.Output();
        EXPECT_GE(WindowsLeft(client.Output()), c.leastLeft) << client.Output();
    }
}

// A frame handler destroys the holder of 500 windows whose destruction handlers collect a large heap:
// the handlers left when the script is stopped are not called, so the library's call returns and the
// client ends in order, not without its frame.
TEST(HostileGuiScripts, AStoppedScriptsDestructionHandlersAreNotCalled) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    std::string(kStartGui) + kLargeHeap +
                        "Fill(500, function() collectgarbage() end)\n"
                        "function OnFrame()\n"
                        "    if holder then print('the holder goes') io.stdout:flush() wm:destroyWindow(holder) "
                        "holder = nil end\n"
                        "    return true\n"
                        "end\n"
                        "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                        "'OnFrame')\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the holder goes", kStartBound)) << client.Output();
    ASSERT_TRUE(client.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    for (const char* line :
         {"the client was asked to end and the script ran on: it is stopped",
          "SIGTERM asks the client to end: it ends in order", "Frame times: ", "applicationWillTerminate"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

// ---- What ends the client through the GUI library's own paths ------------------------------------
// A button whose "Clicked" handler gives an edit box the focus (the library tells the button it lost
// the capture without naming it), chains of windows deeper than the library's recursive walks take,
// and a handler's error in a coroutine: a script error at most, in both forms of the scripts.
const char kFocusAndDepthStart[] = R"lua(
manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
wm = CEGUI.WindowManager:getSingleton()
function Area(w, top) w:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, top), CEGUI.UDim(0, 100), CEGUI.UDim(0, top + 30))) end
-- Hangs `count` windows below `top`, each below the one before, through `add(parent, child)`.
function Chain(top, count, add)
  local w = top
  for i = 1, count do local c = wm:createWindow('DefaultWindow', 'c' .. i) add(w, c) w = c end
  return w
end
)lua";

TEST(HostileGuiScripts, AFocusChangeInAClickDeepChainsAndAHandlersErrorInACoroutineAreScriptErrorsAtMost) {
    const std::string deep = "would sit 257 windows deep (at most 256)";
    const std::vector<apptest::ScriptCase> cases = {
        {"CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme') "
         "local context = CEGUI.System:getSingleton():getDefaultGUIContext() "
         "local root = wm:createWindow('DefaultWindow', 'root') context:setRootWindow(root) "
         "local edit = root:createChild('TaharezLook/Editbox', 'edit') Area(edit, 0) "
         "local button = root:createChild('TaharezLook/Button', 'ok') Area(button, 50) "
         "button:subscribeEvent('Clicked', function() edit:activate() end) "
         "context:injectMousePosition(50, 65) context:injectMouseButtonDown(CEGUI.LeftButton) "
         "context:injectMouseButtonUp(CEGUI.LeftButton) assert(edit:isActive() and not button:isActive())",
         "ok"},
        {"Chain(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow(), 256, "
         "function(p, c) p:addChild(c) end)",
         deep},
        {"local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow() "
         "local w = root for i = 1, 256 do w = w:createChild('DefaultWindow', 'd' .. i) end",
         deep},
        // Two layouts of 200 windows each, the second's root added below the first's deepest window.
        {"local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow() "
         "local xml = \"<GUILayout version='4'>\" .. string.rep(\"<Window type='DefaultWindow'>\", 200) .. "
         "string.rep('</Window>', 200) .. '</GUILayout>' "
         "local first = wm:loadLayoutFromString(xml) root:addChild(first) local leaf = first "
         "while leaf:getChildCount() > 0 do leaf = leaf:getChildAtIdx(0) end "
         "local second = wm:loadLayoutFromString(xml) local ok, e = pcall(leaf.addChild, leaf, second) "
         "assert(second:getParent() == nil, 'added') error(e, 0)",
         "a window of it would sit 401 windows deep (at most 256)"},
        {"local w = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():createChild('DefaultWindow') "
         "w:subscribeEvent('TextChanged', function() error('the handler fails', 0) end) "
         "local co = coroutine.create(function() return pcall(w.setText, w, 'b') end) "
         "local resumed, ok, e = coroutine.resume(co) assert(resumed and not ok, 'setText returned') error(e, 0)",
         "case 5: the handler fails"},
    };
    apptest::ExpectScriptCases(kFocusAndDepthStart, cases);
}

// What ended the client through windows' lifetimes and the library's own data, each a script error at most,
// the windows left to the client's end, run where freed memory is overwritten (the library is not
// instrumented in the sanitizer build, whose quarantine keeps what it freed readable):
// - the images of WindowsLook's looks (some names too long for the library's string to hold in itself, the
//   others short, which the library's own swap of two strings lost in a sorted list);
// - a frame window whose title bar a script destroyed, under the pointer at the client's end: the library
//   throws for the missing bar as it looks for the window under the pointer, there and while the client runs;
// - a window activated, and a window reordered, while it is being added to its parent (ParentSized), before
//   the parent draws it: the library read the top of an empty draw list, or drew it twice and, destroyed,
//   once after it was freed;
// - a Falagard mapping added under a new name while destroyed windows wait to be freed.
const char kLifetimesStart[] = R"lua(
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
wm = CEGUI.WindowManager:getSingleton()
root = wm:createWindow('DefaultWindow', 'Root')
context = CEGUI.System:getSingleton():getDefaultGUIContext()
context:setRootWindow(root)
CEGUI.SchemeManager:getSingleton():createFromFile('WindowsLook.scheme')
function Area(w, x, y, width, height)
  w:setArea(CEGUI.URect(CEGUI.UDim(0, x), CEGUI.UDim(0, y), CEGUI.UDim(0, x + width), CEGUI.UDim(0, y + height)))
  return w
end
-- A frame window named `name` over the whole screen with a button over its client area, a window `name`..'On'
-- over it, the pointer on both; the frame's title bar destroyed.
function FrameWithoutTitleBar(name)
  local f = Area(root:createChild('WindowsLook/FrameWindow', name), 0, 0, 320, 180)
  Area(f:createChild('WindowsLook/Button', 'B'), 0, 0, 300, 150)
  local on = Area(root:createChild('DefaultWindow', name .. 'On'), 0, 0, 320, 180)
  context:injectMousePosition(100, 100)
  wm:destroyWindow(f:getChild('__auto_titlebar__'))
  return f, on
end
-- Runs `act` on the window named `name` while it is being added below a new parent holding `others` windows.
function ActWhileAdded(name, others, act)
  local parent = root:createChild('DefaultWindow')
  for i = 1, others do parent:createChild('DefaultWindow') end
  local w = wm:createWindow('DefaultWindow', name)
  local c = CEGUI.GlobalEventSet:getSingleton():subscribeEvent('Element/ParentSized', function()
    local a = act act = nil if a then a(w, parent) end
  end)
  parent:addChild(w)
  c:disconnect()
  return w, parent
end
)lua";

TEST(HostileGuiScripts, WhatEndedTheClientThroughWindowsLifetimesIsAScriptErrorAtMost) {
    const std::string inUse = "error in function 'destroy': the image 'WindowsLook/MenuTop' is in use (the look ";
    const std::string noTitleBar =
        "The Element object referenced by '__auto_titlebar__' is not attached to Element at ";
    const std::vector<apptest::ScriptCase> cases = {
        {"CEGUI.ImageManager:getSingleton():destroy('WindowsLook/MenuTop')", inUse + "'WindowsLook/MenuItem')"},
        {"CEGUI.ImageManager:getSingleton():destroyAll()", "error in function 'destroyAll': the image '"},
        {"local f = FrameWithoutTitleBar('F') f:setArea(CEGUI.URect(CEGUI.UDim(0, 10), CEGUI.UDim(0, 0), "
         "CEGUI.UDim(0.5, 0), CEGUI.UDim(1, 0)))",
         noTitleBar + "'Root/F'"},
        {"local f, on = FrameWithoutTitleBar('G') wm:destroyWindow(on) wm:cleanDeadPool() wm:destroyWindow(f) "
         "context:injectMousePosition(50, 50) manager:Render()",
         "ok"},
        {"ActWhileAdded('First', 0, function(w) w:activate() end) ActWhileAdded('Second', 1, function(w) w:activate() "
         "end)"
         " local w = ActWhileAdded('Back', 1, function(w) w:moveToBack() end) wm:destroyWindow(w) wm:cleanDeadPool() "
         "local d = ActWhileAdded('Gone', 1, function(w) wm:destroyWindow(w) end) wm:cleanDeadPool() "
         "context:injectMousePosition(10, 10) context:injectMousePosition(20, 20) manager:Render()",
         "ok"},
        {"local types = CEGUI.WindowFactoryManager:getSingleton() "
         "wm:destroyWindow(root:createChild('WindowsLook/Button')) "
         "types:addFalagardWindowMapping('P/T1', 'DefaultWindow', '', 'Core/Default', '') "
         "types:removeFalagardWindowMapping('WindowsLook/Button')",
         "error in function 'removeFalagardWindowMapping': the window type 'WindowsLook/Button' is in use (destroyed "
         "windows wait to be freed by their types' factories: WindowManager:cleanDeadPool() first)"},
    };
    apptest::ExpectScriptCases(kLifetimesStart, cases, {"MALLOC_PERTURB_=165"});
}

// The same in CEGUI 0.7.1's forms: the System's inject calls, setGUISheet, addChildWindow.
TEST(HostileGuiScripts, AFocusChangeInAClickAndDeepChainsInTheFormsOf071AreScriptErrorsAtMost) {
    const std::vector<apptest::ScriptCase> cases = {
        {"CEGUI.SchemeManager:getSingleton():create('TaharezLook.scheme') "
         "local system = CEGUI.System:getSingleton() "
         "local root = wm:createWindow('DefaultWindow', 'root') system:setGUISheet(root) "
         "local edit = wm:createWindow('TaharezLook/Editbox', 'edit') root:addChildWindow(edit) Area(edit, 0) "
         "local button = wm:createWindow('TaharezLook/Button', 'ok') root:addChildWindow(button) Area(button, 50) "
         "button:subscribeEvent('Clicked', function() edit:activate() end) "
         "system:injectMousePosition(50, 65) system:injectMouseButtonDown(CEGUI.LeftButton) "
         "system:injectMouseButtonUp(CEGUI.LeftButton) assert(edit:isActive() and not button:isActive())",
         "ok"},
        {"Chain(CEGUI.System:getSingleton():getGUISheet(), 256, function(p, c) p:addChildWindow(c) end)",
         "would sit 257 windows deep (at most 256)"},
    };
    apptest::ExpectScriptCases(kFocusAndDepthStart, cases);
}

// The deepest chain a window may sit in, each window with a destruction handler that never returns:
// drawn, and the client ends within the end's grace at its last frame as on SIGTERM, the windows
// left to the process's end.
TEST(HostileGuiScripts, TheDeepestChainIsDrawnAndTheEndKeepsItsGraceAtTheLastFrameAsOnSigterm) {
    const std::string script =
        std::string(kFocusAndDepthStart) +
        "local context = CEGUI.System:getSingleton():getDefaultGUIContext()\n"
        "local root = wm:createWindow('DefaultWindow', 'root')\n"
        "context:setRootWindow(root)\n"
        "Chain(root, 255, function(p, c) p:addChild(c) c:setSize(CEGUI.USize(CEGUI.UDim(1, 0), CEGUI.UDim(1, 0)))\n"
        "  c:subscribeEvent('DestructionStarted', function() while true do end end) end)\n"
        "-- Each frame pulses the windows' time, draws them and finds the deepest under the pointer.\n"
        "function OnFrame()\n"
        "  manager:Logic() manager:Render() manager:Clear()\n"
        "  context:injectMousePosition(5, 5)\n"
        "  if not drawn then drawn = true print('the chain is drawn') io.stdout:flush() end\n"
        "  return true\n"
        "end\n"
        "manager:RegistProcess(CGameManager.System, CGameManager.GameRunOnce, 'OnFrame')\n";
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "SIGTERM" : "the last frame");
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua", script);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), signalled ? std::vector<std::string>{"--headless"}
                                                             : std::vector<std::string>{"--headless", "--frames", "3"}))
            << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the chain is drawn", kStartBound)) << client.Output();
        if (signalled) {
            ASSERT_TRUE(client.Signal(SIGTERM));
        }
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), signalled ? 128 + SIGTERM : 0) << client.Output();
        EXPECT_EQ(WindowsLeft(client.Output()), 255) << client.Output();
        if (!signalled) {
            EXPECT_NE(client.Output().find("Frame times: 3 frames"), std::string::npos) << client.Output();
        }
    }
}

// ---- What the library takes for granted of a script's arguments -------------------------------------
// The library asserts or dereferences what it is handed: a handler that exists, a look or window renderer
// that exists before the window changes, arguments that name a window alive; and types, looks and tab pages
// a script changes under the windows and tab controls that use them. Each is a script error at most, the
// windows left alive to the client's end included, in both forms of the scripts. (An index in range, a child
// that is a child, a mouse button the library counts clicks of and the windows it works on have their tables
// in gui_tests, scripting/GuiPreconditionsTest.cpp.)
const char kPreconditionsStart[] = R"lua(
local manager = CGameManager:GetGameManager()
CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())
wm = CEGUI.WindowManager:getSingleton()
root = wm:createWindow('DefaultWindow', 'root')
context = CEGUI.System:getSingleton():getDefaultGUIContext()
context:setRootWindow(root)
CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme')
-- Arguments naming a window destroyed and freed.
function DeadArgs()
  local w = root:createChild('DefaultWindow') local args = CEGUI.WindowEventArgs(w)
  wm:destroyWindow(w) wm:cleanDeadPool() return args
end
-- Calls f(...) for each list of arguments: each must fail; the last failure is raised.
function EachRefused(f, lists) error(LastRefusal(f, lists), 0) end
-- The same, the last failure returned.
function LastRefusal(f, lists)
  local last
  for _, arguments in ipairs(lists) do
    local ok, e = pcall(f, unpack(arguments))
    assert(not ok, 'not refused: ' .. tostring(arguments[2]))
    last = e
  end
  return last
end
function Tabs() return tolua.cast(root:createChild('TaharezLook/TabControl'), 'CEGUI::TabControl') end
function Draw() manager:Render() end
)lua";

TEST(HostileGuiScripts, WhatTheLibraryTakesForGrantedOfItsArgumentsIsCheckedBeforeTheCall) {
    const std::string destroyed = "argument #3 names a destroyed window";
    const std::string handler = "the handler is a function or a function's name";
    const std::vector<apptest::ScriptCase> cases = {
        {"local g = CEGUI.GlobalEventSet:getSingleton() local a = DeadArgs() EachRefused(g.fireEvent, {"
         "{g, 'Activated', a, 'Window'}, {g, 'Shown', a, 'Window'}, {g, 'TextChanged', a, 'Window'}, "
         "{g, 'Sized', a, 'Element'}, {g, 'ChildAdded', a, 'Element'}, {g, 'ValueChanged', a, 'Spinner'}})",
         destroyed},
        {"local a = DeadArgs() local s = CEGUI.System:getSingleton() "
         "EachRefused(wm.fireEvent, {{wm, 'WindowCreated', a}, {wm, 'WindowDestroyed', a, 'WindowManager'}, "
         "{s, 'GUIContextCreated', a}})",
         destroyed},
        {"local s = CEGUI.System:getSingleton() EachRefused(root.subscribeEvent, {{root, 'Sized', nil}, "
         "{root, 'Sized'}, {CEGUI.GlobalEventSet:getSingleton(), 'Window/Sized', nil}, "
         "{s, 'RenderedGUIContext', nil}, {context, 'RootWindowChanged', {}}})",
         handler},
        {"local w = root:createChild('TaharezLook/Button') "
         "LastRefusal(w.setLookNFeel, {{w, -5}, {w, 'Never'}}) "
         "local ok, e = pcall(w.setFalagardType, w, 'Never') assert(not ok) "
         "ok, e = pcall(w.setFalagardType, w, '', '') assert(not ok) "
         "ok, e = pcall(w.setProperty, w, 'LookNFeel', -5) assert(not ok) "
         "assert(w:getLookNFeel() == 'TaharezLook/Button', w:getLookNFeel()) Draw() error(e, 0)",
         "error in function 'setProperty': WidgetLook '-5' does not exist (the window keeps its look)"},
        {"local w = root:createChild('TaharezLook/Button') local before = w:getWindowRendererName() "
         "local ok, e = pcall(w.setWindowRenderer, w, 'Nope') assert(not ok) "
         "ok, e = pcall(w.setFalagardType, w, 'TaharezLook/Button', 'Nope') assert(not ok) "
         "ok, e = pcall(w.setProperty, w, 'WindowRenderer', 'Nope') assert(not ok) "
         "assert(w:getWindowRendererName() == before) Draw() error(e, 0)",
         "error in function 'setProperty': there is no window renderer 'Nope' (the window keeps its renderer)"},
        // A Falagard type keeps the window's widget under the look's name: a type nothing makes would leave
        // the window unfreeable, and the dead pool's freeing failing half way; one that is mapped is taken.
        {"local types = CEGUI.WindowFactoryManager:getSingleton() "
         "types:addFalagardWindowMapping('Other/Button', 'CEGUI/PushButton', 'TaharezLook/Button', 'Core/Button') "
         "local m = root:createChild('Other/Button') m:setFalagardType('TaharezLook/Button') "
         "assert(m:getType() == 'TaharezLook/Button', m:getType()) "
         "local w, v = root:createChild('CEGUI/PushButton'), root:createChild('TaharezLook/Button') "
         "local ok, e = pcall(w.setFalagardType, w, 'TaharezLook/Button', 'Core/Button') assert(not ok) "
         "assert(w:getType() == 'CEGUI/PushButton', w:getType()) "
         "v:setFalagardType('TaharezLook/Listbox') assert(v:getType() == 'TaharezLook/Button', v:getType()) "
         "wm:destroyWindow(w) wm:destroyWindow(m) wm:cleanDeadPool() assert(wm:isDeadPoolEmpty()) error(e, 0)",
         "error in function 'setFalagardType': the window's type would become 'TaharezLook/', which no window "
         "factory, alias or Falagard mapping makes (the window keeps its type and look)"},
        {"root:createChild('TaharezLook/Button') local types = CEGUI.WindowFactoryManager:getSingleton() "
         "local ok, e = pcall(types.removeFactory, types, 'CEGUI/PushButton') assert(not ok, 'removed') "
         "EachRefused(types.removeAllFalagardWindowMappings, {{types}}) ",
         "error in function 'removeAllFalagardWindowMappings': the window type 'TaharezLook/"},
        {"local w = root:createChild('TaharezLook/Button') local types = CEGUI.WindowFactoryManager:getSingleton() "
         "local ok, e = pcall(types.addFalagardWindowMapping, types, 'TaharezLook/Button', 'CEGUI/PushButton', "
         "'TaharezLook/Button', 'Core/Button') assert(not ok, 'mapped') "
         "types:addWindowTypeAlias(w:getType(), 'nan')",
         "error in function 'addWindowTypeAlias': the window type 'TaharezLook/Button' is in use"},
        {"local types = CEGUI.WindowFactoryManager:getSingleton() local w = root:createChild('TaharezLook/Button') "
         "wm:destroyWindow(w) local ok, e = pcall(types.removeFalagardWindowMapping, types, 'TaharezLook/Button') "
         "assert(not ok) error(e, 0)",
         "destroyed windows wait to be freed"},
        // The library's own combo box, spinner and scrollable pane, made without a look: kept to the end.
        {"root:createChild('CEGUI/Combobox') local p = root:createChild('CEGUI/ScrollablePane') "
         "wm:destroyWindow(p) wm:cleanDeadPool() root:createChild('CEGUI/ScrollablePane') "
         "return root:createChild('CEGUI/Spinner'):getProperty('TextInputMode')",
         "ok"},
        // A spinner whose look lacks its parts keeps one of its modes (the look's set-up failed before setting one).
        {"local s = root:createChild('TaharezLook/Spinner') local ok = pcall(s.setLookNFeel, s, 'TaharezLook/Button') "
         "assert(not ok) assert(s:getProperty('TextInputMode') == 'Integer', s:getProperty('TextInputMode'))",
         "ok"},
        // A progress bar's NaN progress is none: its look tiled the lit part across a NaN width.
        {"local p = tolua.cast(root:createChild('TaharezLook/ProgressBar'), 'CEGUI::ProgressBar') "
         "p:setSize(CEGUI.USize(CEGUI.UDim(0, 200), CEGUI.UDim(0, 20))) p:setProperty('CurrentProgress', 'nan') "
         "assert(p:getProgress() == 0, p:getProgress()) p:setProgress(0.5) p:setStepSize(0 / 0) p:step() "
         "assert(p:getProgress() == 0, p:getProgress()) p:adjustProgress(0 / 0) Draw()",
         "ok"},
        // A frame window made without a look has no title bar: activated, deactivated by another's activation,
        // and one left active to the client's end.
        {"local f = root:createChild('CEGUI/FrameWindow') f:activate() root:createChild('DefaultWindow'):activate() "
         "root:createChild('CEGUI/FrameWindow'):activate() assert(not f:isActive())",
         "ok"},
        {"local c = root:createChild('TaharezLook/Combobox') "
         "tolua.cast(c, 'CEGUI::Combobox'):addItem(CEGUI.createListboxTextItem('kept')) "
         "wm:destroyWindow(c:getChild('__auto_droplist__')) wm:cleanDeadPool() "
         "local d = root:createChild('TaharezLook/Combobox') local list = d:getChild('__auto_droplist__') "
         "d:removeChild(list) root:addChild(list) Draw()",
         "ok"},
        {"local w = root:createChild('DefaultWindow') w:setMutedState(true) assert(w:isMuted()) "
         "wm:setMutedState(false) EachRefused(wm.setMutedState, {{wm, true}, {CEGUI.System:getSingleton(), true}, "
         "{context, true}, {CEGUI.GlobalEventSet:getSingleton(), true}}) ",
         "error in function 'setMutedState': the library's own event sets are not muted"},
        // A page renamed after it became a tab: destroyed, and one left to the client's end.
        {"local t = Tabs() local p = wm:createWindow('DefaultWindow', 'page') t:addTab(p) p:setName('renamed') "
         "p:setText('shown') wm:destroyWindow(p) assert(t:getTabCount() == 0) "
         "local q = wm:createWindow('DefaultWindow', 'kept') t:addTab(q) q:setName('renamed') Draw()",
         "ok"},
        // A page moved out of its tab control is its tab no more: destroyed, then a tab added.
        {"local t = Tabs() local p = wm:createWindow('DefaultWindow', 'page') t:addTab(p) "
         "t:addTab(wm:createWindow('DefaultWindow', 'other')) root:addChild(p) assert(t:getTabCount() == 1) "
         "wm:destroyWindow(p) wm:cleanDeadPool() t:addTab(wm:createWindow('DefaultWindow', 'third')) Draw() "
         "return t:getTabCount()",
         "ok"},
    };
    apptest::ExpectScriptCases(kPreconditionsStart, cases);
}

// The same in CEGUI 0.7.1's forms: the System's inject calls, rename, addChildWindow, and setProperty of a
// read-only property once a script speaks 0.7's forms.
TEST(HostileGuiScripts, WhatTheLibraryTakesForGrantedOfItsArgumentsIsCheckedInTheFormsOf071) {
    const std::vector<apptest::ScriptCase> cases = {
        {"local system = CEGUI.System:getSingleton() EachRefused(system.injectMouseButtonDown, {{system, 5}, "
         "{system, -1}, {system, math.huge}}) ",
         "error in function 'injectMouseButtonDown': argument #2 is inf, not a mouse button"},
        {"local system = CEGUI.System:getSingleton() EachRefused(system.injectMouseButtonUp, {{system, 5}}) ",
         "not a mouse button"},
        {"root:setProperty('UnifiedXPosition', '{0,8}') root:setProperty('NamePath', 'x') "
         "root:setProperty('NamePath', nil)",
         "error in function 'setProperty': argument #3 is nil; a string is expected"},
        {"local w = wm:createWindow('DefaultWindow', 'Sheet/Empty') root:addChildWindow(w) "
         "EachRefused(w.getChildAtIdx, {{w, 0}, {root, 99999}})",
         "out of range"},
        {"local bar = wm:createWindow('TaharezLook/VerticalScrollbar', 'Sheet/Bar') root:addChildWindow(bar) "
         "bar:subscribeEvent('ScrollPosChanged', nil)",
         "the handler is a function or a function's name"},
        {"local a = DeadArgs() local g = CEGUI.GlobalEventSet:getSingleton() g:fireEvent('AddedChild', a, 'Window')",
         "argument #3 names a destroyed window"},
        {"local w = wm:createWindow('TaharezLook/Button', 'Sheet/Button') root:addChildWindow(w) "
         "CEGUI.WindowFactoryManager:getSingleton():removeFalagardWindowMapping('TaharezLook/Button')",
         "the window type 'TaharezLook/Button' is in use (window 'root/Button')"},
        {"local t = Tabs() local p = wm:createWindow('DefaultWindow', 'Sheet/Page') t:addTab(p) "
         "p:rename('Sheet/Other') "
         "wm:destroyWindow(p) local q = wm:createWindow('DefaultWindow', 'Sheet/Kept') t:addTab(q) "
         "q:rename('Sheet/Last') "
         "Draw()",
         "ok"},
        {"local t = Tabs() local p = wm:createWindow('DefaultWindow', 'Sheet/Moved') t:addTab(p) "
         "root:addChildWindow(p) wm:destroyWindow(p) wm:cleanDeadPool() "
         "t:addTab(wm:createWindow('DefaultWindow', 'Sheet/New')) Draw() assert(t:getTabCount() == 1)",
         "ok"},
    };
    apptest::ExpectScriptCases(kPreconditionsStart, cases);
}

// ---- Window sizes ----------------------------------------------------------------------------------
// The sample at sizes from one pixel up to the largest side --size takes, both ways: its windows
// are then smaller than their frames, and their texts wrap in lines of no width.
TEST(HostileGuiScripts, TheSampleDrawsItsFirstFrameAtEverySizeTheClientTakes) {
    for (const char* size : {"1x1", "2x2", "16x16", "1x240", "240x1", "16384x1", "1x16384"}) {
        SCOPED_TRACE(size);
        testsupport::TempDir documents;
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2", "--size", size})) << TANKCLIENT_PATH;
        int status = -1;
        ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
        EXPECT_NE(client.Output().find("Frame times: 2 frames"), std::string::npos) << client.Output();
    }
}

}  // namespace
