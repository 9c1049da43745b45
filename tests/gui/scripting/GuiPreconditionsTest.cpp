// What a script hands the library is checked against what the library asserts or takes for granted, before
// the call, a room of checks a test (gui/scripting/GuiPreconditions.h): within what an object holds, values
// of the library's sets, the window tree, assignments from themselves. Each test is a table of calls: the
// refused ones are the script error named, those beside them that the library takes pass. A call the checks
// miss may end the process in the library (an assertion, a read past its vectors): each test runs in a child
// process, and a case that ends it is that case's failure.
#include "gui/GuiManagerFixture.h"
#include "support/TestInChildByCase.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <lua.hpp>
#include <tolua++.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

const char* const kTry = kLuaTry;

// The tests of calls on a bare GUI.
class GuiPreconditionsTest : public testsupport::ByCaseInChild<GuiManagerTest> {};

class PreconditionsTest : public testsupport::ByCaseInChild<TaharezSheetTest> {
protected:
    void SetUp() override {
        ByCaseInChild::SetUp();
        if (!Here() || HasFatalFailure())
            return;
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            context = CEGUI.System:getSingleton():getDefaultGUIContext()
            root = context:getRootWindow()
            function Child(type) return root:createChild(type or 'DefaultWindow') end
            function Tabs() return tolua.cast(Child('TaharezLook/TabControl'), 'CEGUI::TabControl') end
            function Grid(w, h)
                local g = tolua.cast(Child('GridLayoutContainer'), 'CEGUI::GridLayoutContainer')
                g:setGridDimensions(w, h)
                return g
            end
            function Column() return tolua.cast(Child('VerticalLayoutContainer'), 'CEGUI::SequentialLayoutContainer') end
        )"),
                  "");
    }

    // A call: Lua run as a function's body, and its outcome (try's: "ok" or the error), whole or, ending
    // in "...", its start.
    struct Call {
        std::string body;
        std::string outcome;
    };

    // The window AddWhile added last (a Lua global).
    CEGUI::Window* AddedWindow() {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        lua_getglobal(L, "added");
        auto* window = static_cast<CEGUI::Window*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        return window;
    }

    void ExpectOutcomes(const std::vector<Call>& calls) {
        for (const Call& call : calls) {
            const testsupport::ChildCase running(call.body);
            if (!running)
                continue;
            ASSERT_EQ(Run("outcome = try(function() " + call.body + " end)"), "") << call.body;
            const std::string outcome = Global("outcome");
            const size_t dots = call.outcome.size() >= 3 ? call.outcome.size() - 3 : std::string::npos;
            if (dots != std::string::npos && call.outcome.compare(dots, 3, "...") == 0) {
                EXPECT_EQ(outcome.substr(0, dots), call.outcome.substr(0, dots)) << call.body;
            } else {
                EXPECT_EQ(outcome, call.outcome) << call.body;
            }
        }
    }
};

// ---- Within what an object holds ---------------------------------------------------------------------------

// An index of a child, a tree item, a tab or a layout cell is below the count of what the object holds, a
// whole number (not NaN, not infinite): the library reads its vectors at any index.
TEST_F(PreconditionsTest, IndicesStayWithinWhatTheObjectHolds) {
    if (!Here())
        return;  // it ran in its child process
    const std::string outOfRange = ", out of range (";
    ExpectOutcomes({
        {"return Child():getChildAtIdx(0)",
         "error in function 'getChildAtIdx': argument #2 is 0, out of range (there are no children)"},
        {"local p = Child() p:createChild('DefaultWindow') p:createChild('DefaultWindow') return p:getChildAtIdx(2)",
         "error in function 'getChildAtIdx': argument #2 is 2" + outOfRange + "2 children: 0 to 1)"},
        {"local p = Child() p:createChild('DefaultWindow') return p:getChildAtIdx(-1)",
         "error in function 'getChildAtIdx': argument #2 is -1" + outOfRange + "1 children: 0 to 0)"},
        {"local p = Child() p:createChild('DefaultWindow') return p:getChildAtIdx(math.huge)",
         "error in function 'getChildAtIdx': argument #2 is inf" + outOfRange + "..."},
        {"local p = Child() p:createChild('DefaultWindow') return p:getChildAtIdx(0 / 0)",
         "error in function 'getChildAtIdx': argument #2 is ..."},
        {"local p = Child() p:createChild('DefaultWindow') p:getChildAtIdx(0)", "ok"},
        {"local p = Child() p:createChild('DefaultWindow') return p:getChildElementAtIdx(99999)",
         "error in function 'getChildElementAtIdx': argument #2 is 99999" + outOfRange + "1 children: 0 to 0)"},
        {"local p = Child() p:createChild('DefaultWindow') return p:getChildElementAtIdx(-1)",
         "error in function 'getChildElementAtIdx': argument #2 is -1" + outOfRange + "1 children: 0 to 0)"},
        {"return CEGUI.createTreeItem('leaf'):getTreeItemFromIndex(0)",
         "error in function 'getTreeItemFromIndex': argument #2 is 0, out of range (there are no items)"},
        {"local item = CEGUI.createTreeItem('leaf') tolua.cast(Child('TaharezLook/Tree'), 'CEGUI::Tree'):addItem(item) "
         "item:addItem(CEGUI.createTreeItem('child')) item:getTreeItemFromIndex(0) return item:getTreeItemFromIndex(1)",
         "error in function 'getTreeItemFromIndex': argument #2 is 1" + outOfRange + "1 items: 0 to 0)"},
        {"return Tabs():getTabContentsAtIndex(0)",
         "error in function 'getTabContentsAtIndex': argument #2 is 0, out of range (there are no tabs)"},
        {"return Tabs():getTabContentsAtIndex(-1)",
         "error in function 'getTabContentsAtIndex': argument #2 is -1, out of range (there are no tabs)"},
        {"local t = Tabs() t:addTab(wm:createWindow('DefaultWindow', 'page')) t:setSelectedTabAtIndex(1)",
         "error in function 'setSelectedTabAtIndex': argument #2 is 1" + outOfRange + "1 tabs: 0 to 0)"},
        {"return Grid(2, 2):getChildAtPosition(2, 0)",
         "error in function 'getChildAtPosition': argument #2 is 2" + outOfRange + "2 columns: 0 to 1)"},
        {"return Grid(2, 2):getChildAtPosition(-1, 0)",
         "error in function 'getChildAtPosition': argument #2 is -1" + outOfRange + "2 columns: 0 to 1)"},
        {"return Grid(2, 2):getChildAtPosition(0, 5)",
         "error in function 'getChildAtPosition': argument #3 is 5" + outOfRange + "2 rows: 0 to 1)"},
        {"Grid(2, 2):addChildToPosition(wm:createWindow('DefaultWindow'), 0, 2)",
         "error in function 'addChildToPosition': argument #4 is 2" + outOfRange + "2 rows: 0 to 1)"},
        {"Grid(2, 2):swapChildPositions(0, 4)",
         "error in function 'swapChildPositions': argument #3 is 4" + outOfRange + "4 cells: 0 to 3)"},
        {"Grid(2, 2):getChildAtPosition(1, 1)", "ok"},
        {"return Column():getChildAtPosition(0)",
         "error in function 'getChildAtPosition': argument #2 is 0, out of range (there are no children)"},
    });
    Draw();
}

// An iterator of the library's reads and steps only within its container: at its end key, value and next,
// at its start previous, are script errors, where they read past the container.
TEST_F(GuiPreconditionsTest, IteratorsReadAndStepOnlyWithinTheirContainers) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local it = CEGUI.WindowFactoryManager:getSingleton():getIterator()
        local first = it:key()
        it:toEnd()
        local edges = {try(function() return it:key() end), try(function() return it:value() end),
                       try(function() it:next() end)}
        it:toStart()
        edges[#edges + 1] = try(function() it:previous() end)
        edges[#edges + 1] = tostring(it:key() == first)
        read = table.concat(edges, "\n")
    )"),
              "");
    EXPECT_EQ(Global("read"), "error in function 'key': the iterator is at its end\n"
                              "error in function 'value': the iterator is at its end\n"
                              "error in function 'next': the iterator is at its end\n"
                              "error in function 'previous': the iterator is at its start\n"
                              "true");
}

// A grid holds a window a cell, and at most as many as one call may make: a size past that, or no number of
// cells, is a script error before anything changes, however it is given (the entry or the property); the
// grid keeps its cells. A change of size tells each child of the new drawing order once, not once a cell
// added (which grew with the square of the cells).
TEST_F(PreconditionsTest, AGridHoldsABoundedCountOfCellsAndTellsItsChildrenOnce) {
    if (!Here())
        return;  // it ran in its child process
    const std::string past = "10010 cells, more than the 10000 a grid holds (a window a cell)";
    ExpectOutcomes({
        {"Grid(2, 2):setGridDimensions(1001, 10)", "error in function 'setGridDimensions': 1001 x 10 is " + past},
        {"Grid(2, 2):setProperty('GridSize', 'w:431812933 h:10')",
         "error in function 'setProperty': CEGUI::InvalidRequestException: the grid size 'w:431812933 h:10' is "
         "refused: 431812928 x 10 is 4318129280 cells, more than the 10000 a grid holds (a window a cell)"},
        {"Grid(2, 2):setGridDimensions(-1, 10)",
         "error in function 'setGridDimensions': a count of cells is not a number from 0 on"},
        {"Grid(2, 2):setGridDimensions(0/0, 1)",
         "error in function 'setGridDimensions': a count of cells is not a number from 0 on"},
        {"local g = Grid(3, 2) pcall(g.setGridDimensions, g, 5000, 5000) "
         "pcall(g.setProperty, g, 'GridSize', 'w:-3 h:2') assert(g:getGridWidth() == 3 and g:getChildCount() == 6)",
         "ok"},
        {"Grid(2, 2):setGridDimensions(0, 20000)",
         "error in function 'setGridDimensions': 0 x 20000 has a side longer than the 10000 cells a grid holds"},
        {"local g = Grid(2, 2) g:setProperty('GridSize', 'w:50 h:20') assert(g:getChildCount() == 1000)", "ok"},
    });
    // A window added with auto positioning goes into the next cell: one past the cells (skipped to, set, or
    // the cells all taken) is refused, and the window is not added.
    const std::string notAdded = "error in function 'addChild': CEGUI::InvalidRequestException: the grid's next cell "
                                 "for a window added is ";
    ExpectOutcomes({
        {"local g = Grid(2, 2) g:setAutoPositioning(CEGUI.GridLayoutContainer.AP_LeftToRight) "
         "g:autoPositioningSkipCells(10) g:addChild(wm:createWindow('DefaultWindow'))",
         notAdded + "10, past its 4 cells (auto positioning): the window is not added"},
        {"local g = Grid(2, 2) g:setAutoPositioning(CEGUI.GridLayoutContainer.AP_LeftToRight) "
         "g:setNextAutoPositioningIdx(100) g:addChild(wm:createWindow('DefaultWindow'))",
         notAdded + "100, past its 4 cells (auto positioning): the window is not added"},
        {"local g = Grid(2, 2) g:setAutoPositioning(CEGUI.GridLayoutContainer.AP_TopToBottom) "
         "for i = 1, 4 do g:addChild(wm:createWindow('DefaultWindow', 'cell' .. i)) end "
         "assert(g:getChildCount() == 4 and g:getChildAtPosition(1, 0):getName() == 'cell3') "
         "g:addChild(wm:createWindow('DefaultWindow', 'fifth'))",
         notAdded + "4, past its 4 cells (auto positioning): the window is not added"},
    });
    for (const char* change : {"grid:setGridDimensions(20, 1)", "grid:setProperty('GridSize', 'w:20 h:1')"}) {
        SCOPED_TRACE(change);
        ASSERT_EQ(
            Run(std::string("grid = Grid(0, 0) told = {} "
                            "local told = told "
                            "local c = CEGUI.GlobalEventSet:getSingleton():subscribeEvent('Window/ZOrderChanged', "
                            "function(e) local w = CEGUI.toWindowEventArgs(e).window "
                            "told[w] = (told[w] or 0) + 1 end) ") +
                change +
                " c:disconnect() "
                "counts = {} for w, n in pairs(told) do counts[#counts + 1] = n end "
                "heard = #counts .. ' windows, at most ' .. math.max(0, unpack(counts)) .. ' times'"),
            "");
        EXPECT_EQ(Global("heard"), "20 windows, at most 1 times");
    }
}

// ---- Values of the library's sets --------------------------------------------------------------------------

// The library's classes keep their entries in the binding library's tables of them, which scripts do not
// reach as tables: ClassEntries(entry, class) gives the entry of that name of each class ("" for every class,
// "Window" for CEGUI::Window) by the class's name; ClassTable(name) the table of the class.
int ClassEntries(lua_State* L) {
    const std::string entry = luaL_checkstring(L, 1);
    const std::string only = luaL_checkstring(L, 2);
    lua_newtable(L);
    const int found = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            const std::string key = lua_tostring(L, -2);
            const std::string name = key.compare(0, 7, "CEGUI::") == 0 ? key.substr(7) : std::string();
            if (!name.empty() && name.find("::") == std::string::npos && (only.empty() || name == only)) {
                lua_pushstring(L, entry.c_str());
                lua_rawget(L, -2);
                if (lua_isfunction(L, -1))
                    lua_setfield(L, found, name.c_str());
                else
                    lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    return 1;
}

int ClassTable(lua_State* L) {
    luaL_getmetatable(L, ("CEGUI::" + std::string(luaL_checkstring(L, 1))).c_str());
    return 1;
}

// Every entry that takes a value of one of the library's enumerations refuses the value past the
// enumeration's last, in every class of the library's module that has the entry (and in each way a class
// is made, for a constructor's), and takes the last: the library writes the value back as text through
// conversions that assert on any other, or indexes an array by it. The last values are the library's own
// names for them where its module has one.
TEST_F(PreconditionsTest, EveryEnumerationArgumentPastItsLastValueIsRefused) {
    if (!Here())
        return;  // it ran in its child process
    struct Row {
        const char* className;  // "" for every class that has the entry
        const char* entry;      // "new" for the class's constructors
        int argument;
        const char* last;  // Lua: the enumeration's last value
    };
    const Row rows[] = {
        {"", "setHorizontalAlignment", 2, "CEGUI.HA_RIGHT"},
        {"", "setVerticalAlignment", 2, "CEGUI.VA_BOTTOM"},
        {"", "setHorizontalWidgetAlignment", 2, "CEGUI.HA_RIGHT"},
        {"", "setVerticalWidgetAlignment", 2, "CEGUI.VA_BOTTOM"},
        {"", "setAspectMode", 2, "CEGUI.AM_EXPAND"},
        {"", "aspectModeToString", 2, "CEGUI.AM_EXPAND"},
        {"", "scaleToAspect", 2, "CEGUI.AM_EXPAND"},
        {"", "setUpdateMode", 2, "CEGUI.WUM_VISIBLE"},
        {"", "setAutoScaled", 2, "CEGUI.ASM_Both"},
        {"Image", "computeScalingFactors", 2, "CEGUI.ASM_Both"},
        {"FontManager", "createPixmapFont", 5, "CEGUI.ASM_Both"},
        {"FontManager", "createPixmapFont", 7, "CEGUI.XREA_THROW"},
        {"FontManager", "createFromFile", 4, "CEGUI.XREA_THROW"},
        {"FontManager", "createFromString", 3, "CEGUI.XREA_THROW"},
        {"SchemeManager", "createFromFile", 4, "CEGUI.XREA_THROW"},
        {"SchemeManager", "createFromString", 3, "CEGUI.XREA_THROW"},
        {"", "setSortMode", 2, "CEGUI.ItemListBase.UserSort"},
        {"", "setTextInputMode", 2, "CEGUI.Spinner.Octal"},
        {"", "setAutoPositioning", 2, "CEGUI.GridLayoutContainer.AP_TopToBottom"},
        {"", "setSortDirection", 2, "CEGUI.ListHeaderSegment.Descending"},
        {"FrameComponent", "getImage", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"FrameComponent", "setImage", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"FrameComponent", "setImagePropertySource", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"FrameComponent", "isImageSpecified", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"FrameComponent", "isImageFetchedFromProperty", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"FrameComponent", "getImagePropertySource", 2, "CEGUI.FIC_BOTTOM_EDGE"},
        {"", "setLeftEdgeFormatting", 2, "CEGUI.VF_TILED"},
        {"", "setRightEdgeFormatting", 2, "CEGUI.VF_TILED"},
        {"", "setTopEdgeFormatting", 2, "CEGUI.HF_TILED"},
        {"", "setBottomEdgeFormatting", 2, "CEGUI.HF_TILED"},
        {"", "setBackgroundVerticalFormatting", 2, "CEGUI.VF_TILED"},
        {"", "setBackgroundHorizontalFormatting", 2, "CEGUI.HF_TILED"},
        {"ImageryComponent", "setVerticalFormatting", 2, "CEGUI.VF_TILED"},
        {"ImageryComponent", "setHorizontalFormatting", 2, "CEGUI.HF_TILED"},
        {"TextComponent", "setVerticalFormatting", 2, "CEGUI.VTF_BOTTOM_ALIGNED"},
        {"TextComponent", "setHorizontalFormatting", 2, "CEGUI.HTF_WORDWRAP_JUSTIFIED"},
        {"", "setSourceDimension", 2, "CEGUI.DT_INVALID"},
        {"", "setDimensionType", 2, "CEGUI.DT_INVALID"},
        {"", "setOperator", 2, "CEGUI.DOP_DIVIDE"},
        {"", "setMetric", 2, "CEGUI.FMT_HORZ_EXTENT"},
        {"Logger", "setLoggingLevel", 2, "CEGUI.Insane"},
        {"Logger", "logEvent", 3, "CEGUI.Insane"},
        {"Animation", "setReplayMode", 2, "CEGUI.Animation.RM_Bounce"},
        // The module names two of the library's three: AM_RelativeMultiply is 2.
        {"Affector", "setApplicationMethod", 2, "2"},
        {"KeyFrame", "setProgression", 2, "CEGUI.KeyFrame.P_Discrete"},
        {"Affector", "createKeyFrame", 4, "CEGUI.KeyFrame.P_Discrete"},
        {"OperatorDim", "new", 2, "CEGUI.DOP_DIVIDE"},
        {"ImageDim", "new", 3, "CEGUI.DT_INVALID"},
        {"ImagePropertyDim", "new", 3, "CEGUI.DT_INVALID"},
        {"WidgetDim", "new", 3, "CEGUI.DT_INVALID"},
        {"UnifiedDim", "new", 3, "CEGUI.DT_INVALID"},
        {"FontDim", "new", 5, "CEGUI.FMT_HORZ_EXTENT"},
        {"PropertyDim", "new", 4, "CEGUI.DT_INVALID"},
        {"Dimension", "new", 3, "CEGUI.DT_INVALID"},
    };
    lua_State* L = game->GetLuaManager()->GetLuaState();
    lua_register(L, "ClassEntries", &ClassEntries);
    lua_register(L, "ClassTable", &ClassTable);
    // Each entry of the row, in every class that holds it, called with the value past the last and with
    // the last at the row's argument (the others nil: the check comes before the library's own): what went
    // otherwise than expected, "" when nothing did.
    ASSERT_EQ(Run(R"lua(
        function TryEnumeration(class, entry, argument, last)
            local found, wrong = 0, {}
            local entries = entry == 'new' and {'new', 'new_local', '.call'} or {entry}
            for _, e in ipairs(entries) do
                for name, f in pairs(ClassEntries(e, class)) do
                        do
                            found = found + 1
                            local function call(value)
                                local arguments = {}
                                if entry == 'new' then arguments[1] = ClassTable(name) end
                                arguments[argument] = value
                                return try(function() return f(unpack(arguments, 1, argument)) end)
                            end
                            local refused = "error in function '" .. e .. "': argument #" .. argument .. " is " ..
                                (last + 1) .. ", not a value of the library's enumeration (0 to " .. last .. ")"
                            local past, at = call(last + 1), call(last)
                            if past ~= refused then wrong[#wrong + 1] = name .. '.' .. e .. ' past the last: ' .. past end
                            if at:find("not a value of the library's enumeration", 1, true) then
                                wrong[#wrong + 1] = name .. '.' .. e .. ' at the last: ' .. at
                            end
                        end
                end
            end
            if found == 0 then return 'no class of the module has ' .. entry end
            return table.concat(wrong, '\n')
        end
    )lua"),
              "");
    for (const Row& row : rows) {
        const testsupport::ChildCase running(std::string(row.className) + " " + row.entry);
        if (!running)
            continue;
        ASSERT_EQ(Run("wrong = TryEnumeration('" + std::string(row.className) + "', '" + row.entry + "', " +
                      std::to_string(row.argument) + ", " + row.last + ")"),
                  "")
            << row.entry;
        EXPECT_EQ(Global("wrong"), "") << row.className << " " << row.entry;
    }
}

// A value of one of the library's enumerations that the enumeration lacks is a script error where it is
// handed over: the library wrote it back as text through a conversion that asserts (the property read,
// PropertyHelper's aspectModeToString); the enumeration's own values pass and read back.
TEST_F(GuiPreconditionsTest, EnumerationValuesTheLibraryLacksAreScriptErrors) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local w = wm:createWindow("DefaultWindow", "enumerated")
        local grid = tolua.cast(wm:createWindow("GridLayoutContainer", "grid"), "CEGUI::GridLayoutContainer")
        refused = table.concat({
            try(function() w:setHorizontalAlignment(3) end),
            try(function() w:setVerticalAlignment(-1) end),
            try(function() w:setAspectMode(99999) end),
            try(function() w:setUpdateMode(3) end),
            try(function() return CEGUI.PropertyHelper:aspectModeToString(5) end),
            try(function() grid:setAutoPositioning(1/0) end),
            try(function() CEGUI.Sizef(4, 2):scaleToAspect(3, 1) end),
            try(function() CEGUI.Sizef(4, 2):scaleToAspect(1, -5) end),
            try(function() CEGUI.FrameComponent:new_local():setImagePropertySource(9, "Image") end),
            try(function() CEGUI.ImageryComponent:new_local():setHorizontalFormatting(7) end),
            try(function() CEGUI.TextComponent:new_local():setHorizontalFormatting(7) end),
            try(function() CEGUI.UnifiedDim(CEGUI.UDim(0, 1), 11) end),
            try(function() CEGUI.AnimationManager:getSingleton():createAnimation("replayed"):setReplayMode(3) end),
            try(function() CEGUI.Logger:getSingleton():setLoggingLevel(5) end),
            try(function() CEGUI.Image:computeScalingFactors(2^31, CEGUI.Sizef(1, 1), CEGUI.Sizef(1, 1), -1, -1) end),
        }, "\n")
        notANumber = try(function()
            CEGUI.Image:computeScalingFactors(0/0, CEGUI.Sizef(1, 1), CEGUI.Sizef(1, 1), -1, -1)
        end)
        scales = table.concat({CEGUI.Image:computeScalingFactors(CEGUI.ASM_Both, CEGUI.Sizef(200, 100),
            CEGUI.Sizef(100, 100), 0, 0)}, " ")
        CEGUI.AnimationManager:getSingleton():destroyAnimation("replayed")
        w:setHorizontalAlignment(2) w:setAspectMode(2) grid:setAutoPositioning(2)
        read = table.concat({w:getProperty("HorizontalAlignment"), w:getProperty("AspectMode"),
            grid:getProperty("AutoPositioning"), CEGUI.PropertyHelper:aspectModeToString(1)}, " ")
        wm:destroyWindow(w) wm:destroyWindow(grid)
    )"),
              "");
    const std::string enumeration = ", not a value of the library's enumeration (0 to ";
    EXPECT_EQ(Global("refused"), "error in function 'setHorizontalAlignment': argument #2 is 3" + enumeration +
                                     "2)\n"
                                     "error in function 'setVerticalAlignment': argument #2 is -1" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'setAspectMode': argument #2 is 99999" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'setUpdateMode': argument #2 is 3" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'aspectModeToString': argument #2 is 5" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'setAutoPositioning': argument #2 is inf" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'scaleToAspect': argument #2 is 3" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'scaleToAspect': argument #3 is -5, not a ratio above 0\n"
                                     "error in function 'setImagePropertySource': argument #2 is 9" +
                                     enumeration +
                                     "8)\n"
                                     "error in function 'setHorizontalFormatting': argument #2 is 7" +
                                     enumeration +
                                     "4)\n"
                                     "ok\n"
                                     "error in function '.call': argument #3 is 11" +
                                     enumeration +
                                     "10)\n"
                                     "error in function 'setReplayMode': argument #2 is 3" +
                                     enumeration +
                                     "2)\n"
                                     "error in function 'setLoggingLevel': argument #2 is 5" +
                                     enumeration +
                                     "4)\n"
                                     "error in function 'computeScalingFactors': argument #2 is 2147483648" +
                                     enumeration + "5)");
    EXPECT_NE(Global("notANumber").find("argument #2 is"), std::string::npos) << Global("notANumber");
    EXPECT_NE(Global("notANumber").find(enumeration + "5)"), std::string::npos) << Global("notANumber");
    EXPECT_EQ(Global("scales"), "2 1");
    EXPECT_EQ(Global("read"), "Right Expand Top to Bottom Shrink");
}

// A mouse button injected is one of the five the library counts clicks of: it indexes its click trackers by
// the button.
TEST_F(PreconditionsTest, AMouseButtonInjectedIsOneTheLibraryCountsClicksOf) {
    if (!Here())
        return;  // it ran in its child process
    const std::string buttons =
        ", not a mouse button (CEGUI.LeftButton, RightButton, MiddleButton, X1Button or X2Button: 0 to 4)";
    ExpectOutcomes({
        {"context:injectMouseButtonDown(5)", "error in function 'injectMouseButtonDown': argument #2 is 5" + buttons},
        {"context:injectMouseButtonDown(-1)", "error in function 'injectMouseButtonDown': argument #2 is -1" + buttons},
        {"context:injectMouseButtonDown(math.huge)",
         "error in function 'injectMouseButtonDown': argument #2 is inf" + buttons},
        {"context:injectMouseButtonDown(CEGUI.NoButton)",
         "error in function 'injectMouseButtonDown': argument #2 is 6" + buttons},
        {"context:injectMouseButtonUp(5)", "error in function 'injectMouseButtonUp': argument #2 is 5" + buttons},
        {"context:injectMouseButtonClick(7)", "error in function 'injectMouseButtonClick': argument #2 is 7" + buttons},
        {"context:injectMouseButtonDown(CEGUI.X2Button) context:injectMouseButtonUp(CEGUI.X2Button)", "ok"},
    });
}

// A window keeping its aspect asserts its ratio is above 0 as it lays itself out, whichever way the ratio came
// (the entry, a property set by a script or a layout): a ratio not a finite number above 0 is refused and
// the window keeps its own. A size's clamp asserts its least size is not past its most in either edge.
TEST_F(PreconditionsTest, AspectRatiosAboveZeroAndSizeRangesNotCrossed) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run("kept = Child() kept:setAspectMode(CEGUI.AM_SHRINK) kept:setAspectRatio(2)"), "");
    const std::string ratio = ", not a ratio above 0";
    const std::string property = "error in function 'setProperty': CEGUI::InvalidRequestException: the aspect ratio '";
    const std::string crossed = " in an edge, or not a number";
    ExpectOutcomes({
        {"kept:setAspectRatio(0)", "error in function 'setAspectRatio': argument #2 is 0" + ratio},
        {"kept:setAspectRatio(-5)", "error in function 'setAspectRatio': argument #2 is -5" + ratio},
        {"kept:setAspectRatio(0/0)", "error in function 'setAspectRatio': argument #2 is ..."},  // nan or -nan
        {"kept:setAspectRatio(math.huge)", "error in function 'setAspectRatio': argument #2 is inf" + ratio},
        {"CEGUI.Sizef(4, 2):scaleToAspect(CEGUI.AM_SHRINK, -1)",
         "error in function 'scaleToAspect': argument #3 is -1" + ratio},
        {"kept:setProperty('AspectRatio', '0')", property + "0' is not a number above 0: the window keeps its ratio"},
        {"kept:setProperty('AspectRatio', 'wide')", property + "wide' is not a number above 0..."},
        {"kept:setProperty('AspectRatio', '-inf')", property + "-inf' is not a number above 0..."},
        {"kept:setProperty('AspectRatio', 'nan')", property + "nan' is not a number above 0..."},
        {"assert(kept:getAspectRatio() == 2)", "ok"},
        {"CEGUI.Sizef(4, 2):clamp(CEGUI.Sizef(5, 0), CEGUI.Sizef(4, 4))",
         "error in function 'clamp': the least size (5, 0) is past the most (4, 4)" + crossed},
        {"CEGUI.Sizef(4, 2):clamp(CEGUI.Sizef(0, 3), CEGUI.Sizef(4, 2))",
         "error in function 'clamp': the least size (0, 3) is past the most (4, 2)" + crossed},
        {"CEGUI.Sizef(4, 2):clamp(CEGUI.Sizef(0, 0/0), CEGUI.Sizef(4, 4))",
         "error in function 'clamp': the least size (0, ..."},  // nan or -nan
        {"local s = CEGUI.Sizef(9, 1) s:clamp(CEGUI.Sizef(2, 2), CEGUI.Sizef(4, 2)) assert(s.width == 4 and s.height "
         "== 2)",
         "ok"},
        {"kept:setAspectRatio(0.5) kept:setProperty('AspectRatio', '3') assert(kept:getAspectRatio() == 3)", "ok"},
    });
    // A layout's window set to a ratio of 0 keeps its own, and the layout loads.
    ASSERT_EQ(Run(R"(
        loaded = wm:loadLayoutFromString([[<GUILayout version="4"><Window type="DefaultWindow" name="Kept">
            <Property name="AspectMode" value="Expand"/><Property name="AspectRatio" value="0"/>
            <Property name="Size" value="{{0,40},{0,20}}"/></Window></GUILayout>]])
        root:addChild(loaded)
        read = loaded:getProperty('AspectRatio') .. ' ' .. loaded:getPixelSize().width .. ' ' ..
            loaded:getPixelSize().height
    )"),
              "");
    EXPECT_EQ(Global("read"), "1 40 40");
}

// ---- The window tree as the library takes it ----------------------------------------------------------------

// A window handed as a child is one, each of the two swapChildren takes: the library asserts it, and reads
// past its list for a window it does not find there.
TEST_F(PreconditionsTest, WindowsHandedAsChildrenAreChildren) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(R"(
        column = Column()
        first, second = column:createChild('DefaultWindow', 'first'), column:createChild('DefaultWindow', 'second')
        stranger = Child()
    )"),
              "");
    const std::string notAChild = " is not a child of the window";
    ExpectOutcomes({
        {"local a, b = Child(), Child() a:destroyChild(b)",
         "error in function 'destroyChild': argument #2" + notAChild},
        {"Child():destroyChild(root)", "error in function 'destroyChild': argument #2" + notAChild},
        {"column:swapChildren(first, stranger)", "error in function 'swapChildren': argument #3" + notAChild},
        {"column:swapChildren(stranger, second)", "error in function 'swapChildren': argument #2" + notAChild},
        {"column:getPositionOfChild(stranger)", "error in function 'getPositionOfChild': argument #2" + notAChild},
        {"local g = Grid(2, 1) local a = g:createChild('DefaultWindow') g:swapChildren(a, stranger)",
         "error in function 'swapChildren': argument #3" + notAChild},
        {"Grid(2, 1):removeChild(stranger)", "error in function 'removeChild': argument #2" + notAChild},
        {"local g = Grid(2, 1) local a = g:createChild('DefaultWindow') g:removeChild(a) assert(not g:isChild(a))",
         "ok"},
        {"Child():removeChild(stranger) assert(stranger:getParent() == root)", "ok"},
        {"column:swapChildren(first, second)", "ok"},
        {"return column:getPositionOfChild(first)", "ok"},
    });
    ASSERT_EQ(Run("order = column:getChildAtPosition(0):getName()"), "");
    EXPECT_EQ(Global("order"), "second");
    Draw();
}

// The windows a handler destroys are freed once the library is done with them: a handler that destroys the
// parent of the window whose event is fired and frees the dead pool frees nothing; the drawing does.
TEST_F(PreconditionsTest, WindowsAHandlerDestroysAreFreedOnceTheGuiHasDrawn) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(R"(
        local a = Child() local b = a:createChild('DefaultWindow')
        b:subscribeEvent('Hidden', function() wm:destroyWindow(a) wm:cleanDeadPool() end)
        b:hide()
        waiting = tostring(not wm:isDeadPoolEmpty())
    )"),
              "");
    EXPECT_EQ(Global("waiting"), "true");
    Draw();
    EXPECT_TRUE(Windows().isDeadPoolEmpty());
}

// A GUI context as a window's own rendering surface is refused: the window drew the context, which drew the
// window, for ever (the stack's end).
TEST_F(GuiPreconditionsTest, AWindowDrawsIntoNoGuiContextOfItsOwn) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local context = CEGUI.System:getSingleton():getDefaultGUIContext()
        local root = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "surfaced")
        context:setRootWindow(root)
        refused = try(function() root:setRenderingSurface(context) end)
        -- The same context typed as a rendering surface (as a rendering context's surface answers it), to a child.
        local child = root:createChild("DefaultWindow", "child")
        asSurface = try(function() child:setRenderingSurface(tolua.cast(context, "CEGUI::RenderingSurface")) end)
        root:invalidate(true)
    )"),
              "");
    gui->Render();
    const std::string refusal = "error in function 'setRenderingSurface': argument #2 is a GUI context, which draws "
                                "the window itself (a window draws into a rendering window or texture target)";
    EXPECT_EQ(Global("refused"), refusal);
    EXPECT_EQ(Global("asSurface"), refusal);
}

// A rendering window is its window's own, freed as the window lets its surface go or goes: handed to another
// window as its surface, or moved to draw into another window's, it was freed while still drawn into, and the
// next invalidation of every window read it. Each way is refused; the windows then let go of their surfaces,
// and every window is invalidated and drawn.
TEST_F(GuiManagerTest, AWindowDrawsIntoNoOtherWindowsRenderingWindow) {
    ASSERT_EQ(Run(kTry), "");
    const struct {
        const char* call;
        const char* refusal;
    } ways[] = {
        {"b:setRenderingSurface(a:getRenderingSurface())", "argument #2 is another window's rendering window"},
        {"a:getRenderingSurface():transferRenderingWindow(tolua.cast(b:getRenderingSurface(), "
         "'CEGUI::RenderingWindow'))",
         "a rendering window draws into the surface its window draws into"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.call);
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            local context = CEGUI.System:getSingleton():getDefaultGUIContext()
            if not context:getRootWindow() then context:setRootWindow(wm:createWindow("DefaultWindow")) end
            local root = context:getRootWindow()
            a, b = root:createChild("DefaultWindow"), root:createChild("DefaultWindow")
            a:setUsingAutoRenderingSurface(true) b:setUsingAutoRenderingSurface(true)
            result = try(function() )" +
                      std::string(way.call) + R"( end)
            -- Its own is taken: nothing changes.
            own = try(function() b:setRenderingSurface(b:getRenderingSurface()) end)
        )"),
                  "");
        EXPECT_NE(Global("result").find(way.refusal), std::string::npos) << Global("result");
        EXPECT_EQ(Global("own"), "ok");
        if (HasFailure())
            return;  // the windows below would reach freed memory
        gui->Render();
        ASSERT_EQ(Run(R"(
            a:setUsingAutoRenderingSurface(false)
            CEGUI.System:getSingleton():invalidateAllCachedRendering()
        )"),
                  "");
        gui->Render();
        ASSERT_EQ(Run("wm:destroyWindow(a) wm:destroyWindow(b) wm:cleanDeadPool() "
                      "CEGUI.System:getSingleton():invalidateAllCachedRendering()"),
                  "");
        gui->Render();
    }
}

// The library hangs a window below its parent and fires its events (ParentSized) before it puts the window
// in the parent's draw list. A handler of them that reorders the window, or takes it away, leaves the
// parent drawing it once while it is a child, and not at all otherwise; an activation there reorders nothing
// (the library read the top of a list without the window, an empty one's top as well); moveInFront and
// moveBehind, which look for the window in the list, are refused.
struct DrawListAccess : CEGUI::Window {
    static std::vector<CEGUI::Window*> DrawList(CEGUI::Window* parent) {
        const auto& list = parent->*(&DrawListAccess::d_drawList);
        return std::vector<CEGUI::Window*>(list.begin(), list.end());
    }
    static size_t TimesDrawn(CEGUI::Window* parent, const CEGUI::Window* child) {
        const std::vector<CEGUI::Window*> list = DrawList(parent);
        return static_cast<size_t>(std::count(list.begin(), list.end(), child));
    }
};

TEST_F(PreconditionsTest, AWindowBeingAddedIsInItsParentsDrawListOnceAfterwards) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(R"(
        CEGUI.GlobalEventSet:getSingleton():subscribeEvent('Element/ParentSized', function()
            local act = action
            action = nil
            if act then handled = try(act) end
        end)
        -- Adds a new window named `name` below a new parent (holding a window first unless `alone`),
        -- running `act` while it is being added.
        function AddWhile(act, name, alone)
            local parent = Child()
            parent:setName(name .. 'Parent')
            if not alone then parent:createChild('DefaultWindow') end
            local w = wm:createWindow('DefaultWindow', name)
            added = w
            action = function() act(w, parent) end
            handled = 'not run'
            local addition = try(function() parent:addChild(w) end)
            return handled .. ' ' .. addition
        end
    )"),
              "");
    const std::string being =
        " is being added to its parent, which draws it once the addition is done (a handler of the addition runs)";
    struct Case {
        const char* act;  // Lua: function(w, parent)
        const char* name;
        bool alone;
        std::string outcome;  // the handler's, then the addition's
        size_t inParent;      // times the parent draws the window
        size_t inRoot;        // times the root does
    } cases[] = {
        {"function(w) w:activate() end", "Activated", false, "ok ok", 1, 0},
        {"function(w) w:activate() end", "First", true, "ok ok", 1, 0},
        {"function(w) w:moveToFront() end", "Front", false, "ok ok", 1, 0},
        {"function(w) w:moveToBack() end", "Back", false, "ok ok", 1, 0},
        {"function(w) w:setAlwaysOnTop(true) end", "OnTop", false, "ok ok", 1, 0},
        {"function(w) w:setProperty('AlwaysOnTop', 'true') end", "OnTopProperty", false, "ok ok", 1, 0},
        {"function(w, p) p:removeChild(w) end", "Removed", false, "ok ok", 0, 0},
        {"function(w) root:addChild(w) end", "Moved", false, "ok ok", 0, 1},
        {"function(w) w:moveToBack() root:addChild(w) end", "BackAndMoved", false, "ok ok", 0, 1},
        {"function(w, p) w:moveInFront(p:getChildAtIdx(0)) end", "InFront", false,
         "error in function 'moveInFront': argument #1" + being + " ok", 1, 0},
        {"function(w, p) p:getChildAtIdx(0):moveBehind(w) end", "Behind", false,
         "error in function 'moveBehind': argument #2" + being + " ok", 1, 0},
    };
    for (const Case& c : cases) {
        const testsupport::ChildCase running(c.name);
        if (!running)
            continue;
        ASSERT_EQ(Run(std::string("outcome = AddWhile(") + c.act + ", '" + c.name + "', " +
                      (c.alone ? "true" : "false") + ")"),
                  "")
            << c.name;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.name;
        CEGUI::Window* parent = root->getChild(std::string(c.name).append("Parent").c_str());
        CEGUI::Window* window = AddedWindow();
        EXPECT_EQ(DrawListAccess::TimesDrawn(parent, window), c.inParent) << c.name;
        EXPECT_EQ(DrawListAccess::TimesDrawn(root, window), c.inRoot) << c.name;
    }
    // A window destroyed while it is added is drawn by no parent, and freed.
    ASSERT_EQ(Run("outcome = AddWhile(function(w) wm:destroyWindow(w) end, 'Destroyed', false)"), "");
    EXPECT_EQ(Global("outcome"), "ok ok");
    CEGUI::Window* parent = root->getChild("DestroyedParent");
    ASSERT_EQ(parent->getChildCount(), 1u);
    EXPECT_EQ(DrawListAccess::DrawList(parent), std::vector<CEGUI::Window*>{parent->getChildAtIdx(0)});
    Draw();
    ASSERT_EQ(Run("outcome = try(function() context:injectMousePosition(10, 10) root:activate() end)"), "");
    EXPECT_EQ(Global("outcome"), "ok");
    Draw();
}

// A handler of a change in the drawing order that takes windows from their parent: the library tells each
// child of the parent, as the count of children stood, and goes on to the window's parent after a move to the
// back, as it stood. The children still there are told; the move goes up only through parents still there.
TEST_F(PreconditionsTest, HandlersOfAChangeInTheDrawingOrderMayTakeWindowsAway) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(R"(
        parent = Child()
        for i = 1, 4 do parent:createChild('DefaultWindow', 'w' .. i) end
        local toldTo = {}
        parent:getChild('w1'):subscribeEvent('ZOrderChanged', function()
            toldTo[#toldTo + 1] = 'w1'
            for i = 2, 3 do if parent:isChild('w' .. i) then wm:destroyWindow(parent:getChild('w' .. i)) end end
        end)
        parent:getChild('w4'):subscribeEvent('ZOrderChanged', function() toldTo[#toldTo + 1] = 'w4' end)
        activated = try(function() parent:getChild('w1'):activate() end)
        told = table.concat(toldTo, ' ')
        local leaving = parent:getChild('w4')
        leaving:subscribeEvent('ZOrderChanged', function() if leaving:getParent() then parent:removeChild(leaving) end end)
        moved = try(function() leaving:moveToBack() end)
        moved = moved .. ' ' .. tostring(leaving:getParent() == nil) .. ' ' .. parent:getChildCount()
    )"),
              "");
    EXPECT_EQ(Global("activated"), "ok");
    EXPECT_EQ(Global("told"), "w1 w4");
    EXPECT_EQ(Global("moved"), "ok true 1");
    Draw();
}

// ---- Assignments from themselves ---------------------------------------------------------------------------

// A look's part handed what it already holds is refused: the library's assignments free what they hold before
// they copy what they are given (a component's own area, an area's own edge, a dimension's own base, an operator's
// own operand or the operator itself, a look's own named area). Parts handed others' values take them.
TEST_F(GuiPreconditionsTest, ALooksPartsAreNotAssignedFromWhatTheyHold) {
    if (!Here())
        return;  // it ran in its child process
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local w = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "assigned")
        local image, widget = CEGUI.ImageryComponent:new_local(), CEGUI.WidgetComponent:new_local()
        local area = CEGUI.ComponentArea:new_local()
        local op = CEGUI.OperatorDim:new_local(CEGUI.DOP_ADD, CEGUI.AbsoluteDim(1), CEGUI.AbsoluteDim(2))
        local dim = CEGUI.Dimension:new_local(op, CEGUI.DT_WIDTH)
        local look = CEGUI.WidgetLookFeel:new_local("assigned", "")
        look:addNamedArea(CEGUI.NamedArea("named"))
        refused = table.concat({
            try(function() image:setComponentArea(image:getComponentArea()) end),
            try(function() widget:setComponentArea(widget:getComponentArea()) end),
            try(function() area.d_top = area.d_top end),
            try(function() dim:setBaseDimension(dim:getBaseDimension()) end),
            try(function() op:setLeftOperand(op:getLeftOperand()) end),
            try(function() op:setRightOperand(op) end),
            try(function() look:addNamedArea(look:getNamedArea("named")) end),
        }, "\n")
        op:setLeftOperand(CEGUI.AbsoluteDim(5))
        dim:setBaseDimension(op)
        area.d_left = dim
        image:setComponentArea(area)
        look:addNamedArea(CEGUI.NamedArea("named"))
        read = image:getComponentArea().d_left:getBaseDimension():getValue(w)
        CEGUI.WindowManager:getSingleton():destroyWindow(w)
    )"),
              "");
    const std::string holds = ": argument #2 is what the object holds, which the call frees before it copies\n";
    std::string expected;
    for (const char* entry : {"setComponentArea", "setComponentArea", "d_top", "setBaseDimension", "setLeftOperand",
                              "setRightOperand", "addNamedArea"})
        expected += "error in function '" + std::string(entry) + "'" + holds;
    EXPECT_EQ(Global("refused") + "\n", expected);
    EXPECT_EQ(Global("read"), "7");
}

// What a look's part lets go of as it is assigned (its base, an operand, an edge's base, the edges of an area
// assigned over) is freed: the values a script kept of it are dead, and handing
// one to another part is a script error instead of a copy of freed memory. What the part keeps stays live.
TEST_F(GuiPreconditionsTest, ValuesOfWhatALooksPartLetsGoAreDead) {
    if (!Here())
        return;  // it ran in its child processes
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        w = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "measured")
        function Operator()
            return CEGUI.OperatorDim:new_local(CEGUI.DOP_ADD, CEGUI.AbsoluteDim(1), CEGUI.AbsoluteDim(2))
        end
        op = Operator()
        dim = CEGUI.Dimension:new_local(Operator(), CEGUI.DT_WIDTH)
        area = CEGUI.ComponentArea:new_local()
        area.d_left = dim
        image = CEGUI.ImageryComponent:new_local()
        image:setComponentArea(area)
        look = CEGUI.WidgetLookFeel:new_local("kept", "")
        local named = CEGUI.NamedArea("named")
        named:setArea(area)
        look:addNamedArea(named)
        other = Operator()
    )"),
              "");
    const struct {
        const char* kept;
        const char* assignment;
        bool dead;
    } cases[] = {
        {"dim:getBaseDimension()", "dim:setBaseDimension(CEGUI.AbsoluteDim(3))", true},
        {"op:getRightOperand()", "op:setRightOperand(CEGUI.AbsoluteDim(3))", true},
        {"op:getLeftOperand()", "op:setRightOperand(CEGUI.AbsoluteDim(3))", false},
        {"area.d_left:getBaseDimension()", "area.d_left = CEGUI.Dimension(CEGUI.AbsoluteDim(3), CEGUI.DT_WIDTH)", true},
        {"image:getComponentArea().d_left:getBaseDimension()", "image:setComponentArea(CEGUI.ComponentArea())", true},
        {"look:getNamedArea('named'):getArea().d_left:getBaseDimension()",
         "look:addNamedArea(CEGUI.NamedArea('named'))", true},
        {"dim:getBaseDimension()", "dim:setBaseDimension(dim)", false},  // refused: nothing was let go
        // What held it is collected.
        {"CEGUI.Dimension:new_local(CEGUI.AbsoluteDim(4), CEGUI.DT_WIDTH):getBaseDimension()",
         "collectgarbage() collectgarbage()", true},
        {"Operator():getLeftOperand()", "collectgarbage() collectgarbage()", true},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.kept) + " past " + c.assignment;
        const testsupport::ChildCase running(name);
        if (!running)
            continue;
        ASSERT_EQ(Run(std::string("kept = ") + c.kept + " try(function() " + c.assignment + " end)"), "") << name;
        ASSERT_EQ(Run("handed = try(function() other:setRightOperand(kept) end) "
                      "read = try(function() return kept:getValue(w) end)"),
                  "")
            << name;
        if (c.dead) {
            EXPECT_NE(Global("handed").find("destroyed object"), std::string::npos) << name << ": " << Global("handed");
            EXPECT_NE(Global("read").find("destroyed object"), std::string::npos) << name << ": " << Global("read");
        } else {
            EXPECT_EQ(Global("handed"), "ok") << name;
            EXPECT_EQ(Global("read"), "ok") << name;
        }
    }
}

}  // namespace
