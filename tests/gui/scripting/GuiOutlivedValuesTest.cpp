// Values the GUI library's module hands out that point into its objects (a field, a context's mouse
// cursor, an iterator over a manager's fonts, mappings or windows or over events, a look, a window's
// rendering surface) go dead with what they point into, or keep it alive; and what scripts make the
// library hold outside the scripts' heap (textures, texture targets, rendering surfaces, strings) is
// bounded by one budget.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Drives the GUI library with Lua snippets and judges each by the text it leaves behind. Both
// tests load the try helper, run a setup chunk that fills Lua globals, then walk a table of cases;
// a snippet runs inside try, its outcome lands in the global result, and the C++ side searches
// that text. The first test holds on to values that point into library objects while those objects
// go away; the second allocates until the library refuses, then compares the budget counter and
// the process's resident memory with their limits. The cases of a test share one Lua state and run
// in table order, so globals set by one are seen by the next.
struct ScriptCase {
    const char* name;
    const char* script;    // the body of a function run with try
    const char* expected;  // what try gives: "ok" or found in the error
};

// The global root is shared by nearly all the window cases. The scheme case destroys it and
// assigns a new window to the same global, so the cases after it work under the new root. A case
// put in this table has to leave a usable root behind.
TEST_F(GuiManagerTest, ValuesIntoTheLibrarysObjectsDieWithThemOrKeepThemAlive) {
    // Read by the case that loads mapped.scheme and later destroys the scheme named Mapped. No
    // case makes a window of the type Mapped/Window: the mapping is only looked up by its key
    // while iterating.
    tmp.write("gamedata/gui/schemes/mapped.scheme",
              "<GUIScheme version='5' name='Mapped'><FalagardMapping windowType='Mapped/Window' "
              "targetType='DefaultWindow' renderer='Core/Default' lookNFeel='NoLook'/></GUIScheme>");
    // Has to come first, since every case below is a call of try. Run gives back the error text of
    // a chunk, and an empty string means it went through.
    ASSERT_EQ(Run(kLuaTry), "");
    // churn makes a dangling field show itself. The first collection runs the finalizers of
    // dropped userdata and the second frees what they held; then 2000 rectangles filled with 99
    // are likely to take over the released memory. A field that no longer had its rectangle would
    // then read 99 instead of its own number. The table is returned so that the caller's local
    // keeps the rectangles alive during the check.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        sys = CEGUI.System:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        sys:getDefaultGUIContext():setRootWindow(root)
        function churn()
            collectgarbage() collectgarbage()
            local keep = {}
            for i = 1, 2000 do
                keep[i] = CEGUI.URect(CEGUI.UDim(99, 99), CEGUI.UDim(99, 99), CEGUI.UDim(99, 99), CEGUI.UDim(99, 99))
            end
            return keep
        end
    )"),
              "");
    // The two rectangle cases expect survival: min.x is the first UDim, offset 7, and max.y the
    // fourth, offset 5, and both must still read so after churn, along with a scale written
    // afterwards. The iterator cases that look for a key or a window step to the doomed entry
    // first and remove it while the iterator stands on it; their loops have no end check, so the
    // entry must exist. Adding windows also ends a window iterator, though nothing was destroyed.
    // The last case uses rawset, which skips the metamethods that raise the refusals above it.
    const ScriptCase cases[] = {
        // A field of a value no script holds keeps that value, and its object, alive.
        {"first field of a collected rectangle",
         "local m = CEGUI.URect(CEGUI.UDim(0, 7), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0)).min "
         "local keep = churn() m.x.scale = 1 "
         "if m.x.offset ~= 7 or m.x.scale ~= 1 then error('read ' .. m.x.offset) end",
         "ok"},
        {"inner field of a collected rectangle",
         "local y = CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 5)).max.y "
         "local keep = churn() y.scale = 2 "
         "if y.offset ~= 5 or y.scale ~= 2 then error('read ' .. y.offset) end",
         "ok"},
        {"mouse cursor of a destroyed context",
         "local ctx = sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()) "
         "local cursor = ctx:getMouseCursor() sys:destroyGUIContext(ctx) cursor:isVisible()",
         "destroyed object"},
        {"font iterator stepped after its font is destroyed",
         "local fm = CEGUI.FontManager:getSingleton() fm:createFreeTypeFont('Kept', 10, true, 'DejaVuSans.ttf') "
         "fm:createFreeTypeFont('Doomed', 12, true, 'DejaVuSans.ttf') "
         "local it = fm:getIterator() while it:key() ~= 'Doomed' do it:next() end "
         "fm:destroy('Doomed') it:next()",
         "destroyed object"},
        {"falagard mapping iterator stepped after its mapping is removed",
         "local f = CEGUI.WindowFactoryManager:getSingleton() "
         "f:addFalagardWindowMapping('Doomed/Window', 'DefaultWindow', 'NoLook', 'NoRenderer') "
         "local it = f:getFalagardMappingIterator() while it:key() ~= 'Doomed/Window' do it:next() end "
         "f:removeFalagardWindowMapping('Doomed/Window') it:next()",
         "destroyed object"},
        {"falagard mapping iterator stepped after its scheme is unloaded",
         "local schemes = CEGUI.SchemeManager:getSingleton() schemes:createFromFile('mapped.scheme') "
         "local it = CEGUI.WindowFactoryManager:getSingleton():getFalagardMappingIterator() "
         "while it:key() ~= 'Mapped/Window' do it:next() end "
         "wm:destroyWindow(root) schemes:destroy('Mapped') "
         "root = wm:createWindow('DefaultWindow', 'root') sys:getDefaultGUIContext():setRootWindow(root) it:next()",
         "destroyed object"},
        {"a look and its section after the look is erased",
         "local looks = CEGUI.WidgetLookManager:getSingleton() looks:parseLookNFeelSpecificationFromString("
         "\"<Falagard version='7'><WidgetLook name='Doomed/Look'><ImagerySection name='x'/></WidgetLook></Falagard>\") "
         "local look = looks:getWidgetLook('Doomed/Look') local section = look:getImagerySection('x') "
         "local colours = section:getMasterColours() "
         "if section:getName() ~= 'x' then error('section') end looks:eraseWidgetLook('Doomed/Look') "
         "if pcall(function() return section:getName() end) then error('the section lives') end "
         "if pcall(function() return colours.top_left end) then error('the colours live') end look:getName()",
         "destroyed object"},
        {"window iterator stepped after a window is destroyed",
         "local doomed = root:createChild('DefaultWindow', 'listed') "
         "local it = wm:getIterator() while it:value() ~= doomed do it:next() end "
         "wm:destroyWindow(doomed) it:next()",
         "destroyed object"},
        {"window iterator stepped after a window is made",
         "local it = wm:getIterator() for i = 1, 64 do root:createChild('DefaultWindow', 'grown' .. i) end "
         "it:next()",
         "destroyed object"},
        {"event iterator stepped after its event is removed",
         "local w = root:createChild('DefaultWindow', 'evented') w:subscribeEvent('Shown', function() end) "
         "local it = w:getEventIterator() "
         "w:removeEvent(it:key()) if w:getName() ~= 'evented' then error('window') end it:next()",
         "destroyed object"},
        {"event iterator stepped after its window is destroyed",
         "local w = root:createChild('DefaultWindow', 'evented2') local it = w:getEventIterator() "
         "wm:destroyWindow(w) it:next()",
         "destroyed object"},
        {"rendering surface after AutoRenderingSurface is set false",
         "local w = root:createChild('DefaultWindow', 'surfaced') w:setProperty('AutoRenderingSurface', 'true') "
         "local s = w:getRenderingSurface() if not s:isRenderingWindow() then error('no surface') end "
         "w:setProperty('AutoRenderingSurface', 'false') s:isRenderingWindow()",
         "destroyed object"},
        // The bindings' bookkeeping in a class table (the cache every push of a value reads) is not the
        // scripts' to set, whichever way they reach the class.
        {"a window's class's value cache", "getmetatable(root).tolua_ubox = 5",
         "'tolua_ubox' of the class CEGUI::Window is the bindings' own"},
        {"an engine value's class's value cache", "getmetatable(D3D_Engine._POINT3(1, 2, 3)).tolua_ubox = {}",
         "'tolua_ubox' of the class D3D_Engine::_POINT3 is the bindings' own"},
        {"the collector through the module", "CEGUI.URect['.collector'] = print",
         "'.collector' of the class CEGUI::URect is the bindings' own"},
        {"the value cache set raw, then values pushed",
         "rawset(getmetatable(root), 'tolua_ubox', 5) rawset(CEGUI.Window, 'tolua_ubox', 5) "
         "rawset(getmetatable(D3D_Engine._POINT3(1, 2, 3)), 'tolua_ubox', 5) "
         "local w = root:createChild('DefaultWindow', 'pushed') "
         "if root:getChild('pushed') ~= w or D3D_Engine._POINT3(1, 2, 3).y ~= 2 then error('lost') end "
         "if getmetatable(w) ~= CEGUI.Window or getmetatable(root).createChild ~= w.createChild then "
         "error('class') end",
         "ok"},
    };
    for (const ScriptCase& c : cases) {
        // An error raised by the snippet is caught by try and ends up in result, so a text from
        // Run here means the chunk itself failed, for example on a syntax error. The test stops
        // then, because result would still hold the previous case's outcome.
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.script + " end)"), "") << c.name;
        EXPECT_NE(Global("result").find(c.expected), std::string::npos) << c.name << ": " << Global("result");
    }
}

// The process's resident memory in bytes.
size_t ResidentBytes() {
    // The first two numbers of statm are the total and the resident size, both in pages; the total
    // is read only to get to the second.
    std::ifstream statm("/proc/self/statm");
    // Both start at zero, so a file that cannot be opened gives a result of 0.
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    // With pages of 4096 bytes, 2560 resident pages give 10485760 bytes.
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(GuiManagerTest, WhatScriptsMakeTheLibraryHoldIsBoundedByOneBudget) {
    ASSERT_EQ(Run(kLuaTry), "");
    // Cases store what they make in made, in most loops before the call that may be refused, so
    // forget can still release it after an error. Entries with a destroy function are torn down by
    // calling it; the strings are merely dropped for the collector. Destroyed windows wait in the
    // window manager's dead pool until cleanDeadPool, and made is emptied before collecting, as
    // its references would keep the strings alive.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        sys = CEGUI.System:getSingleton()
        renderer = sys:getRenderer()
        root = wm:createWindow("DefaultWindow", "root")
        sys:getDefaultGUIContext():setRootWindow(root)
        made = {}
        function forget()
            for _, m in ipairs(made) do
                if m.destroy then m.destroy() end
            end
            made = {}
            wm:cleanDeadPool()
            collectgarbage() collectgarbage()
        end
    )"),
              "");
    // Taken once, after the root window exists, so what the setup itself uses is not held against
    // the cases.
    const size_t before = gui::GuiMemoryInUse();
    // The sizes follow from four bytes a pixel: 16384 x 16384 x 4 is the 1073741824 bytes named in
    // the first error. A 1024 x 1024 texture takes 4 MiB, so 3000 of them would need about 11.7
    // GiB, and one 16000 x 16000 surface alone takes 1024000000 bytes. The loop counts are
    // ceilings: the refusal has to come before they are reached, or no error is raised and the
    // expected text is not found.
    const ScriptCase cases[] = {
        // A texture target larger than the renderer's largest texture has its whole size, within the
        // budget.
        {"a texture target larger than the largest texture",
         "local t = renderer:createTextureTarget() "
         "made[#made + 1] = {destroy = function() renderer:destroyTextureTarget(t) end} "
         "t:declareRenderSize(CEGUI.Sizef(2048, 1536)) "
         "local w = t:getTexture():getSize().width if w ~= 2048 then error('width ' .. w) end "
         "t:declareRenderSize(CEGUI.Sizef(16384, 16384))",
         "a texture target of 16384 x 16384 of 1073741824 bytes is refused"},
        {"textures by size",
         "for i = 1, 3000 do local t = renderer:createTexture('big' .. i, CEGUI.Sizef(1024, 1024)) "
         "made[#made + 1] = {destroy = function() renderer:destroyTexture(t) end} end",
         "the texture 'big"},
        {"texture targets",
         "for i = 1, 3000 do local t = renderer:createTextureTarget() "
         "made[#made + 1] = {destroy = function() renderer:destroyTextureTarget(t) end} "
         "t:declareRenderSize(CEGUI.Sizef(1024, 1024)) end",
         "refused: the GUI's memory for scripts holds"},
        {"rendering surfaces of huge windows",
         "for i = 1, 3000 do local w = root:createChild('DefaultWindow', 'huge' .. i) "
         "made[#made + 1] = {destroy = function() wm:destroyWindow(w) end} "
         "w:setProperty('MaxSize', '{{0,16000},{0,16000}}') w:setProperty('Size', '{{0,16000},{0,16000}}') "
         "w:setProperty('AutoRenderingSurface', 'true') end",
         "bytes is refused: the GUI's memory for scripts holds"},
        {"rendering surfaces from a layout",
         "local parts = {'<GUILayout version=\"4\"><Window type=\"DefaultWindow\" name=\"laid\">'} "
         "for i = 1, 300 do parts[#parts + 1] = '<Window type=\"DefaultWindow\" name=\"w' .. i .. '\">"
         "<Property name=\"MaxSize\" value=\"{{0,16000},{0,16000}}\"/>"
         "<Property name=\"Size\" value=\"{{0,16000},{0,16000}}\"/>"
         "<Property name=\"AutoRenderingSurface\" value=\"true\"/></Window>' end "
         "parts[#parts + 1] = '</Window></GUILayout>' "
         "local w = wm:loadLayoutFromString(table.concat(parts)) "
         "made[#made + 1] = {destroy = function() wm:destroyWindow(w) end}",
         "error in function 'loadLayoutFromString': a texture target of"},
        {"a string of a count of characters", "made[#made + 1] = CEGUI.String(2 ^ 31, 65)",
         "error in function '.call': a block of the GUI's heap of"},
        {"copies of a large string",
         "local s = string.rep('a', 20 * 1024 * 1024) "
         "for i = 1, 20 do made[#made + 1] = CEGUI.String(s) end",
         "the GUI's memory for scripts holds"},
        {"a string grown by reserve", "local s = CEGUI.String('a') made[#made + 1] = s s:reserve(2 ^ 30)",
         "error in function 'reserve'"},
    };
    for (const ScriptCase& c : cases) {
        // Measured anew for each case, since memory freed by an earlier one may stay with the
        // process and must not count against this one.
        const size_t resident = ResidentBytes();
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.script + " end)"), "") << c.name;
        EXPECT_NE(Global("result").find(c.expected), std::string::npos) << c.name << ": " << Global("result");
        // Checked before forget runs, while the objects made up to the refusal are still held, so
        // this is the counter near its fullest.
        EXPECT_LE(gui::GuiMemoryInUse(), gui::kGuiMemoryBudget) << c.name;
        // Beside what is counted, what the GL driver (and the sanitizers) keep for each object: an eighth at most.
        EXPECT_LT(ResidentBytes(), resident + gui::kGuiMemoryBudget + gui::kGuiMemoryBudget / 8) << c.name;
        // What was made is given back when freed.
        ASSERT_EQ(Run("result = try(forget)"), "") << c.name;
        // forget runs through try as well, so an error from one of the destroy functions shows up
        // here as something other than ok.
        EXPECT_EQ(Global("result"), "ok") << c.name;
        // The allowance is 1 MiB, less than the 4 MiB of a single 1024 x 1024 texture, so even one
        // such texture left counted fails the case. The baseline is from before the first case, so
        // small remainders add up from case to case.
        EXPECT_LE(gui::GuiMemoryInUse(), before + (size_t{1} << 20)) << c.name;
    }
}

}  // namespace
