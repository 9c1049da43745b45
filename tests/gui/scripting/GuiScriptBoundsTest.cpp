// Hostile scripts against what the GUI library holds for them: a CEGUI 0.7 size's fields kept past
// the size, names the library would cut or that are taken, and the memory no bound of the scripts'
// heap sees (windows, user strings, fonts, animation objects, event subscriptions), bounded by the GUI's
// memory budget.
#include "gui/GuiManagerFixture.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Window.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs short Lua scripts through the fixture's interpreter and checks what each one leaves behind.
// In the first three tests a table of BoundsCase rows drives the work: each script is wrapped in a
// Lua function, handed to try, and the global result is searched for the text the row expects. A
// setup script comes first in every test and leaves globals such as wm and root that the later
// scripts use, so rows share one interpreter and one GUI and their order matters. The memory test
// has its own loop, which also measures use and undoes each row before the next. The last test
// squeezes the process's address space around a single call instead.
struct BoundsCase {
    const char* name;
    const char* script;    // the body of a function run with try
    // Matched as a substring, so a row may give only the telling part of a message. In the memory
    // test an expectation that ends in "': " also asks for the budget's refusal text after it.
    const char* expected;  // what try gives: "ok" or found in the error
};

class GuiScriptBoundsTest : public GuiManagerTest {
protected:
    // Returns void because ASSERT_EQ needs that. A script that cannot be run at all ends the
    // remaining rows, while a wrong result is only recorded and the next row still runs.
    void RunCases(const BoundsCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const BoundsCase& c = cases[i];
            // The script is joined to its wrapper on one line, so a Lua "--" comment inside a
            // script would swallow the closing " end)". Run gives an empty string when the chunk
            // itself went through; errors raised by the script are caught by try and land in
            // result.
            ASSERT_EQ(Run(std::string("result = try(function() ") + c.script + " end)"), "") << c.name;
            EXPECT_NE(Global("result").find(c.expected), std::string::npos) << c.name << ": " << Global("result");
        }
    }
};

// Each row keeps only a field such as .x, so the size it came from is unreachable once the
// expression is done. The row then reads the field, writes it, and checks that the write did not
// land in some other object.
TEST_F(GuiScriptBoundsTest, ACegui071SizesFieldsLiveWithTheSize) {
    ASSERT_EQ(Run(kLuaTry), "");
    // churn collects twice because Lua runs an object's finalizer in one cycle and can free its
    // memory only in a later one. The 2000 UDims then fill memory of the same kind, and each
    // carries a known pattern (scale i, offset 9), so unchanged can name the one a stray write
    // hit. churn returns the table so that the values stay alive until that check.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        -- Values made after a size was let go take its memory, were it freed.
        function churn()
            collectgarbage() collectgarbage()
            local keep = {}
            for i = 1, 2000 do keep[i] = CEGUI.UDim(i, 9) end
            return keep
        end
        function unchanged(keep)
            for i, u in ipairs(keep) do
                if u.scale ~= i or u.offset ~= 9 then error('UDim ' .. i .. ' changed by the write') end
            end
        end
    )"),
              "");
    // Odd values such as 12345 and 54321 cannot be mistaken for churn's pattern, where scales run
    // from 1 to 2000 and every offset is 9. In the first row, a field pointing into reused memory
    // would read something other than 12345, or the write of 7777 would show up in keep. The last
    // row differs: a field of a window's least size must raise an error once the window is gone,
    // while the width taken from getSize stays readable and writable.
    const BoundsCase cases[] = {
        {"a size's width kept after the size is collected",
         "local x = CEGUI.USize(CEGUI.UDim(0, 12345), CEGUI.UDim(0, 2)).x local keep = churn() "
         "if x.offset ~= 12345 then error('read ' .. x.offset) end x.offset = 7777 unchanged(keep) "
         "if x.offset ~= 7777 then error('wrote ' .. x.offset) end",
         "ok"},
        {"a size's height kept after the size is collected",
         "local y = CEGUI.USize(CEGUI.UDim(0, 1), CEGUI.UDim(3, 54321)).y local keep = churn() "
         "if y.offset ~= 54321 or y.scale ~= 3 then error('read ' .. y.offset) end y.scale = 8 unchanged(keep)",
         "ok"},
        {"a window's size's width kept after the window is destroyed",
         "local w = root:createChild('DefaultWindow', 'sized') w:setSize(CEGUI.USize(CEGUI.UDim(0, 40), "
         "CEGUI.UDim(0, 30))) local x = w:getSize().x wm:destroyWindow(w) local keep = churn() "
         "if x.offset ~= 40 then error('read ' .. x.offset) end x.offset = 1 unchanged(keep)",
         "ok"},
        {"a window's least size's height after the window is destroyed",
         "local w = root:createChild('DefaultWindow', 'least') local y = w:getMinSize().y "
         "wm:destroyWindow(w) local keep = churn() return y.offset",
         "destroyed object"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(GuiScriptBoundsTest, NamesTheLibraryWouldCutOrThatAreTakenAreRefused) {
    ASSERT_EQ(Run(kLuaTry), "");
    // dup is made but never added to root, so it holds its name without being a sibling of old.
    // That leaves root with exactly two children, the count checked after the rows.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        a = wm:createWindow("DefaultWindow", "a")
        old = wm:createWindow("DefaultWindow", "Old")
        dup = wm:createWindow("DefaultWindow", "Dup")
        root:addChild(a)
        root:addChild(old)
    )"),
              "");
    // The backslash is doubled so that Lua, not C++, turns \0 into a NUL; a real NUL in the C++
    // literal would end the const char* script there. Argument numbers count the object before the
    // colon as #1, so createWindow's name is #3 and setName's is #2. In 'b\0c' the NUL is byte 2
    // of 3. The lookup row passes only if getWindow raises: cut at the NUL, its name would be 'a',
    // which belongs to an existing window.
    const BoundsCase cases[] = {
        {"a window made with a NUL in its name", "wm:createWindow('DefaultWindow', 'b\\0c')",
         "error in function 'createWindow': argument #3 holds a NUL byte (at byte 2 of 3)"},
        {"a child made with a NUL in its name", "root:createChild('DefaultWindow', 'x\\0')",
         "argument #3 holds a NUL byte"},
        {"a NUL in a window's new name", "a:setName('a\\0b')", "error in function 'setName': argument #2 holds"},
        {"a window looked up by a name with a NUL",
         "local ok, w = pcall(wm.getWindow, wm, 'a\\0b') if ok then error('found ' .. w:getName()) end", "ok"},
        {"a window's name taken by another's full name", "old:setName('Dup')",
         "error in function 'setName': another window is named 'Dup' (full names are unique): the window keeps its "
         "name 'Old'"},
        {"the name is kept after the refusal",
         "pcall(old.setName, old, 'Dup') if old:getName() ~= 'Old' or wm:getWindow('Dup') ~= dup or "
         "wm:getWindow('Old') ~= old then error(old:getName()) end",
         "ok"},
        {"a window renamed to its own name", "old:setName('Old') if old:getName() ~= 'Old' then error('renamed') end",
         "ok"},
    };
    RunCases(cases, std::size(cases));
    // Nothing the refusals touched changed.
    EXPECT_EQ(Context().getRootWindow()->getChildCount(), 2u);
    // The refused setName('a\0b') must leave the old name whole, not a shortened or half-set one.
    EXPECT_EQ(Run("if a:getName() ~= 'a' then error(a:getName()) end"), "");
}

TEST_F(GuiScriptBoundsTest, WhatScriptsMakeTheLibraryHoldIsCharged) {
    ASSERT_EQ(Run(kLuaTry), "");
    // made collects one undo function for each thing a row creates outside holder, and forget
    // calls them all. Windows under holder need no entry, since they go with it. destroyWindow
    // only moves a window to CEGUI's dead pool, so cleanDeadPool has to follow before its memory
    // is really given back. The final collections drop the Lua side, including closures that were
    // subscribed to events.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        fm = CEGUI.FontManager:getSingleton()
        am = CEGUI.AnimationManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        holder = root:createChild("DefaultWindow", "holder")
        fm:createFreeTypeFont("Default", 10, true, "DejaVuSans.ttf")
        CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont("Default")
        made = {}
        big = string.rep('n', 1024 * 1024)
        function forget()
            for _, m in ipairs(made) do m() end
            made = {}
            wm:destroyWindow(holder)
            wm:cleanDeadPool()
            holder = root:createChild("DefaultWindow", "holder")
            collectgarbage() collectgarbage()
        end
    )"),
              "");
    // A small budget, so that its bounds are reached without hundreds of megabytes.
    const size_t before = gui::GuiMemoryInUse();
    // Set only after the setup script has run, so the 12 MiB are room on top of the root window,
    // the holder and the default font, and do not shrink when the setup grows.
    gui::SetGuiMemoryBudgetForTests(before + (size_t{12} << 20));
    // Rows that expect an error loop far past the budget, and the first refusal ends the loop.
    // Rows that expect "ok" replace or destroy as they go, and would fail if old charges were
    // kept: 100 user strings of 512 KiB set under one key add up to 50 MiB against 12 MiB of room.
    // An undo function is stored before the call that is expected to fail, as with setText,
    // because nothing after that call runs. The fonts have no entry in made; the loop below
    // destroys them by name.
    const BoundsCase cases[] = {
        {"windows made one after another",
         "for i = 1, 100000 do local w = wm:createWindow('DefaultWindow') made[#made + 1] = function() "
         "wm:destroyWindow(w) end end",
         "error in function 'createWindow': "},
        {"children made one after another", "for i = 1, 100000 do holder:createChild('DefaultWindow') end",
         "error in function 'createChild': "},
        {"a layout of more windows than the budget holds",
         "local parts = {'<GUILayout version=\"4\"><Window type=\"DefaultWindow\" name=\"laid\">'} "
         "for i = 1, 2000 do parts[#parts + 1] = '<Window type=\"DefaultWindow\" name=\"w' .. i .. '\"/>' end "
         "parts[#parts + 1] = '</Window></GUILayout>' "
         "for i = 1, 2 do local w = wm:loadLayoutFromString(table.concat(parts)) made[#made + 1] = function() "
         "wm:destroyWindow(w) end end",
         "error in function 'loadLayoutFromString': "},
        {"user strings of one window",
         "local big = string.rep('u', 1024 * 1024) for i = 1, 100 do holder:setUserString('s' .. i, big) end",
         "error in function 'setUserString': "},
        {"one user string set again and again",
         "local big = string.rep('u', 512 * 1024) for i = 1, 100 do holder:setUserString('same', big .. i) end "
         "holder:setUserString('same', 'small') if holder:getUserString('same') ~= 'small' then error('lost') end",
         "ok"},
        {"texts of windows one after another",
         "local big = string.rep('t', 512 * 1024) for i = 1, 100 do local w = wm:createWindow('DefaultWindow') "
         "made[#made + 1] = function() wm:destroyWindow(w) end w:setText(big) end",
         "error in function 'setText': "},
        {"one window's text set again and again",
         "local big = string.rep('t', 512 * 1024) for i = 1, 100 do holder:setText(big .. i) end "
         "holder:setText('small') if holder:getText() ~= 'small' then error('lost') end",
         "ok"},
        {"one window's text appended to",
         "local big = string.rep('t', 512 * 1024) for i = 1, 100 do holder:appendText(big) end",
         "error in function 'appendText': "},
        {"texts set as properties",
         "local big = string.rep('t', 512 * 1024) for i = 1, 100 do local w = wm:createWindow('DefaultWindow') "
         "made[#made + 1] = function() wm:destroyWindow(w) end "
         "w:setProperty('Text', big) "
         "end",
         "error in function 'setProperty': "},
        {"fonts", "for i = 1, 100 do fm:createFreeTypeFont('Made' .. i, 10, true, 'DejaVuSans.ttf') end",
         "error in function 'createFreeTypeFont': the font 'Made"},
        {"animation instances made one after another",
         "local a = am:createAnimation('Spin') made[#made + 1] = function() am:destroyAnimation(a) end "
         "for i = 1, 100000 do am:instantiateAnimation(a) end",
         "error in function 'instantiateAnimation': "},
        {"animation instances made and destroyed again and again",
         "local a = am:createAnimation('Blink') made[#made + 1] = function() am:destroyAnimation(a) end "
         "for i = 1, 20000 do am:destroyAnimationInstance(am:instantiateAnimation('Blink')) end",
         "ok"},
        {"animations defined one after another, past a user string that holds most of the budget",
         "holder:setUserString('most', string.rep('m', 1400 * 1024)) "
         "for i = 1, 200000 do local a = am:createAnimation('Made' .. i) made[#made + 1] = function() "
         "am:destroyAnimation(a) end end",
         "error in function 'createAnimation': "},
        {"affectors of one animation",
         "local a = am:createAnimation('Wide') made[#made + 1] = function() am:destroyAnimation(a) end "
         "for i = 1, 100000 do a:createAffector() end",
         "error in function 'createAffector': "},
        {"key frames of one affector",
         "local a = am:createAnimation('Long') made[#made + 1] = function() am:destroyAnimation(a) end "
         "local f = a:createAffector('Alpha', 'float') for i = 1, 100000 do f:createKeyFrame(i) end",
         "error in function 'createKeyFrame': "},
        {"animations loaded from strings one after another",
         "for i = 1, 100000 do am:loadAnimationsFromString('<Animations><AnimationDefinition name=\"Loaded' .. i .. "
         "'\" duration=\"1\"><Affector property=\"Alpha\" interpolator=\"float\"><KeyFrame position=\"0\" "
         "value=\"0\"/></Affector></AnimationDefinition></Animations>') made[#made + 1] = function() "
         "am:destroyAnimation('Loaded' .. i) end end",
         "error in function 'loadAnimationsFromString': "},
        {"animations from a text nested deeper than the parsers take",
         "am:loadAnimationsFromString(string.rep('<a>', 200000))", "elements nest deeper than 256 levels"},
        {"a layout from a text nested deeper than the parsers take",
         "CEGUI.WindowManager:getSingleton():loadLayoutFromString(string.rep('<a>', 200000))",
         "elements nest deeper than 256 levels"},
        {"animations loaded and destroyed again and again",
         "for i = 1, 10000 do am:loadAnimationsFromString('<Animations><AnimationDefinition name=\"Again\" "
         "duration=\"1\"><Affector property=\"Alpha\" interpolator=\"float\"><KeyFrame position=\"0\" "
         "value=\"0\"/></Affector></AnimationDefinition></Animations>') am:destroyAnimation('Again') end",
         "ok"},
        {"the client's property animation instances made one after another",
         "local pam = CEGUI.PropertyAnimationManager:getSingleton() local a = pam:createAnimation('Made') "
         "made[#made + 1] = function() pam:destroyAnimation(a) end for i = 1, 100000 do pam:instantiateAnimation(a) "
         "end",
         "is refused: the GUI's memory for scripts holds"},
        {"the client's property animations made and destroyed again and again",
         "local pam = CEGUI.PropertyAnimationManager:getSingleton() for i = 1, 20000 do "
         "pam:instantiateAnimation(pam:createAnimation('Again')) pam:destroyAnimation('Again') end",
         "ok"},
        {"subscriptions to a window's event removed again and again",
         "for i = 1, 40000 do holder:subscribeEvent('MouseClick', function() end) holder:removeEvent('MouseClick') "
         "holder:subscribeEvent('Shown', function() end) holder:removeAllEvents() end",
         "ok"},
        {"subscriptions to a window's event",
         "for i = 1, 100000 do holder:subscribeEvent('MouseClick', function() end) end",
         "error in function 'subscribeEvent': "},
        {"subscriptions to the system's event by a function's name",
         "local system = CEGUI.System:getSingleton() for i = 1, 100000 do "
         "local c = system:subscribeEvent('GUIContextCreated', 'print') made[#made + 1] = function() "
         "c:disconnect() end end",
         "error in function 'subscribeEvent': "},
        {"subscriptions to the system's and a global event removed again and again",
         "local system = CEGUI.System:getSingleton() local global = CEGUI.GlobalEventSet:getSingleton() "
         "for i = 1, 20000 do system:subscribeEvent('Mine', function() end) system:removeEvent('Mine') "
         "global:subscribeEvent('Mine/Event', function() end) global:removeEvent('Mine/Event') end",
         "ok"},
        // Long strings the library keeps, whatever entry they come through.
        {"windows' names",
         "for i = 1, 100 do local w = wm:createWindow('DefaultWindow', big .. i) "
         "made[#made + 1] = function() wm:destroyWindow(w) end end",
         "error in function 'createWindow': "},
        {"children's names", "for i = 1, 100 do holder:createChild('DefaultWindow', big .. i) end",
         "error in function 'createChild': "},
        {"names set", "for i = 1, 100 do holder:createChild('DefaultWindow'):setName(big .. i) end",
         "error in function 'setName': "},
        {"tooltips", "for i = 1, 100 do holder:createChild('DefaultWindow'):setTooltipText(big .. i) end",
         "error in function 'setTooltipText': "},
        {"properties' values",
         "for i = 1, 100 do holder:createChild('DefaultWindow'):setProperty('Tooltip', big .. i) end",
         "error in function 'setProperty': "},
        {"one window's tooltip set again and again",
         "local long = string.rep('t', 256 * 1024) for i = 1, 100 do holder:setTooltipText(long .. i) end "
         "holder:setTooltipText('')",
         "ok"},
        {"global events' names",
         "local global = CEGUI.GlobalEventSet:getSingleton() for i = 1, 100 do local name = big .. i "
         "global:subscribeEvent(name, function() end) made[#made + 1] = function() global:removeEvent(name) end end",
         "error in function 'subscribeEvent': "},
        {"images' names",
         "local images = CEGUI.ImageManager:getSingleton() for i = 1, 100 do local name = big .. i "
         "images:create('BasicImage', name) made[#made + 1] = function() images:destroy(name) end end",
         "error in function 'create': "},
        {"animations' names",
         "for i = 1, 100 do local a = am:createAnimation(big .. i) made[#made + 1] = function() "
         "am:destroyAnimation(a) end end",
         "error in function 'createAnimation': "},
        {"type aliases",
         "local types = CEGUI.WindowFactoryManager:getSingleton() for i = 1, 100 do local name = big .. i "
         "types:addWindowTypeAlias(name, 'DefaultWindow') made[#made + 1] = function() "
         "types:removeWindowTypeAlias(name, 'DefaultWindow') end end",
         "error in function 'addWindowTypeAlias': "},
        {"textures' names",
         "local renderer = CEGUI.System:getSingleton():getRenderer() for i = 1, 100 do "
         "local t = renderer:createTexture(big .. i, CEGUI.Sizef(1, 1)) made[#made + 1] = function() "
         "renderer:destroyTexture(t) end end",
         "error in function 'createTexture': "},
        {"subscriptions to a global event, disconnected as they are made",
         "local global = CEGUI.GlobalEventSet:getSingleton() for i = 1, 100000 do "
         "global:subscribeEvent('Window/MouseClick', function() end):disconnect() "
         "if i % 1000 == 0 then collectgarbage() end end",
         "ok"},
    };
    // RunCases is not used here because each row must also be measured and undone. A row has to
    // end within 8 MiB of the starting use, which leaves the next one at least 4 of the 12 MiB.
    for (const BoundsCase& c : cases) {
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.script + " end)"), "") << c.name;
        EXPECT_NE(Global("result").find(c.expected), std::string::npos) << c.name << ": " << Global("result");
        const size_t expected = std::strlen(c.expected);
        // Picks out expectations that stop right after the function's name, such as "error in
        // function 'setText': ". The length test keeps the pointer inside the string: "ok" has two
        // characters, so stepping back three would start before it. The font row ends in "'Made"
        // and is not picked.
        if (expected > 3 && std::strcmp(c.expected + expected - 3, "': ") == 0) {
            // The function's name alone would also match some unrelated error from the same call,
            // so the reason must be the budget's refusal.
            EXPECT_NE(Global("result").find("is refused: the GUI's memory for scripts holds"), std::string::npos)
                << c.name << ": " << Global("result");
        }
        // Measured before forget runs, while everything the row managed to create is still held.
        // This is the moment when use is highest, and even then it may not pass the budget.
        EXPECT_LE(gui::GuiMemoryInUse(), gui::GuiMemoryBudget()) << c.name;
        // What was made is given back when it goes.
        ASSERT_EQ(Run("result = try(forget) for i = 1, 100 do if fm:isDefined('Made' .. i) then "
                      "fm:destroy('Made' .. i) end end"),
                  "")
            << c.name;
        // result now holds the outcome of forget, no longer that of the row. An undo function that
        // raised would stop forget before the holder is replaced, and later rows would start from
        // leftovers.
        EXPECT_EQ(Global("result"), "ok") << c.name;
        // What the library keeps of the last calls (the text of its last exception, kept for the script's
        // error; a name it was handed) may hold one of the long strings.
        EXPECT_LE(gui::GuiMemoryInUse(), before + (size_t{8} << 20)) << c.name;
    }
    // The layouts' top window is named 'laid' and no row adds it to root, so finding it there
    // would mean that a load had attached it by itself.
    EXPECT_EQ(Run("if root:isChild('laid') then error('laid') end"), "");
    gui::SetGuiMemoryBudgetForTests(0);
}

// Memory running out in an entry's own checks, before the library's call (the type read to count the windows
// it makes): the call's script error, as where it runs out inside the library.
TEST_F(GuiScriptBoundsTest, MemoryRunningOutInAnEntrysChecksIsTheCallsError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so in these builds the address space limit below is never
    // set.
    GTEST_SKIP() << "the sanitizer runtimes need their reservations";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // clang names its sanitizers by feature alone.
    GTEST_SKIP() << "the sanitizer runtimes need their reservations";
#endif
#endif
    ASSERT_EQ(Run(kLuaTry), "");
    // The 32 MiB string is built before the limit is lowered, so making it cannot be what fails;
    // only a further copy of it can.
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        huge = string.rep('h', 32 * 1024 * 1024)
    )"),
              "");
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    unsigned long pages = 0;
    // The first number in statm is the process's whole virtual size in pages, the same quantity
    // that RLIMIT_AS bounds.
    std::ifstream("/proc/self/statm") >> pages;
    // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, and a
    // process may raise that again up to the hard limit without privileges.
    rlimit tight = before;
    // Leaves 16 MiB above what is already mapped: enough for small allocations, too little for a
    // second copy of the 32 MiB string. With 50000 pages of 4096 bytes, for example, the limit is
    // 204800000 + 16777216 = 221577216 bytes.
    tight.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (size_t{16} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // The huge string is passed as the window's type. The outcome is only stored here and checked
    // after the limit is back, because a failing ASSERT would return from the test with the limit
    // still in force.
    const std::string error = Run("result = try(function() root:createChild(huge) end)");
    setrlimit(RLIMIT_AS, &before);
    ASSERT_EQ(error, "");
    // The failure has to arrive as an ordinary Lua error that names the call, caught by try like
    // the refusals in the other tests.
    EXPECT_NE(Global("result").find("error in function 'createChild': not enough memory"), std::string::npos)
        << Global("result");
    // Once the string is let go, an ordinary createChild has to work again, which shows that the
    // failed call left the interpreter and the window tree usable.
    ASSERT_EQ(Run("huge = nil collectgarbage() root:createChild('DefaultWindow', 'after')"), "");
}

}  // namespace
