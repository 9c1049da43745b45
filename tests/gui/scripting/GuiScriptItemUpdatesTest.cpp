// A script's handleUpdatedItemData (handleUpdatedListItemData of a combo box) on the client's lists,
// which keep their items' sizes: right after the call, before any drawing, the scroll bars hold
// what CEGUI measures of every item and the list's kept totals agree, whether the changed item grew,
// shrank, was changed twice, or the list sorts its items.
#include "gui/GuiManagerFixture.h"
#include "gui/widgets/ClientListbox.h"
#include "gui/widgets/ClientMultiColumnList.h"

#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Scrollbar.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace CEGUI;

// Builds a list box, an opened combo box and a two-column grid from Lua, then checks the native
// widgets behind them after scripts change their items. The Lua globals lb, combo, grid and items
// are how each script reaches the widgets, while the C++ pointers reach the same windows for
// measuring. SetUp has to finish before either is usable. One test runs a table of changes against
// lists that carry their state from row to row; the other passes wrong or destroyed lists to the
// update calls and expects script errors.
class GuiScriptItemUpdatesTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would run on a half-built GUI.
        if (HasFatalFailure())
            return;
        // Run gives back the error text, empty on success. Only lb, combo, grid and items are
        // globals; the locals end with this chunk, so later scripts cannot use make or item.
        ASSERT_EQ(Run(R"(
            local wm = CEGUI.WindowManager:getSingleton()
            local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
            local function make(type, name, x)
                local w = tolua.cast(wm:createWindow("TaharezLook/" .. type, name), "CEGUI::" .. type)
                w:setArea(CEGUI.URect(CEGUI.UDim(0, x), CEGUI.UDim(0, 0), CEGUI.UDim(0, x + 80), CEGUI.UDim(0, 120)))
                root:addChild(w)
                return w
            end
            items = {}
            local function item(name, text)
                items[name] = CEGUI.createListboxTextItem(text)
                return items[name]
            end
            lb = make("Listbox", "lb", 0)
            combo = make("Combobox", "combo", 85)
            grid = make("MultiColumnList", "grid", 170)
            grid:addColumn("a", 0, CEGUI.UDim(0.5, 0))
            grid:addColumn("b", 1, CEGUI.UDim(0.5, 0))
            for i = 1, 12 do
                lb:addItem(item("l" .. i, "#cFFCC00item " .. i))
                combo:addItem(item("c" .. i, "choice " .. i))
                local row = grid:addRow(item("g" .. i, "cell " .. i), 0)
                grid:setItem(item("h" .. i, "#c00FF00on"), 1, row)
            end
            combo:showDropList()
        )"),
                  "");
        Draw();
        list = root->getChild("lb");
        // A Combobox is not itself a Listbox; its drop list is, and that is what ExpectListLaidOut
        // can cast.
        drop = static_cast<Combobox*>(root->getChild("combo"))->getDropList();
        grid = static_cast<MultiColumnList*>(root->getChild("grid"));
    }

    // The list's scroll bars and kept totals against CEGUI's measuring of every item.
    static void ExpectListLaidOut(Window* window) {
        auto* box = static_cast<Listbox*>(window);
        // A cast across to the client's bookkeeping class: null means the window is a list without
        // kept totals. The assertion ends only this helper, so the caller's loop goes on.
        const auto* kept = dynamic_cast<const KeptListboxRows*>(window);
        ASSERT_NE(kept, nullptr);
        // These comparisons are exact, with no tolerance, so a kept total must equal the fresh
        // measurement to the last bit.
        EXPECT_EQ(box->getVertScrollbar()->getDocumentSize(), box->getTotalItemsHeight());
        EXPECT_EQ(box->getHorzScrollbar()->getDocumentSize(), box->getWidestItemWidth());
        EXPECT_EQ(kept->totalHeight(), box->getTotalItemsHeight());
        EXPECT_EQ(kept->widestWidth(), box->getWidestItemWidth());
    }

    // Not owned: the windows belong to the GUI, so list dangles once a script destroys lb and the
    // dead pool is emptied.
    Window* list = nullptr;
    Window* drop = nullptr;
    MultiColumnList* grid = nullptr;
};

TEST_F(GuiScriptItemUpdatesTest, ListsLayTheirItemsOutAsCeguiMeasuresThemRightAfterTheCall) {
    const std::string wide = "a much wider item than any other#rof two lines";
    // Order matters, as each row starts from what the last one left. The grid has 12 rows; adding
    // n2 makes 13, n3 then replaces h4 in row 3, and removing row 13 - 1 = 12 takes n2 away while
    // n3 stays to be shrunk.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"a list item grown", "items.l3:setText('" + wide + "') lb:handleUpdatedItemData()"},
        {"the widest list item narrowed", "items.l3:setText('x') lb:handleUpdatedItemData()"},
        {"an item changed twice, another once", "items.l1:setText('" + wide +
                                                    "') items.l2:setText('b#rc') items.l1:setText('back') "
                                                    "lb:handleUpdatedItemData()"},
        {"a drop list item grown", "items.c5:setText('" + wide + "') combo:handleUpdatedListItemData()"},
        {"the drop list item narrowed", "items.c5:setText('c') combo:handleUpdatedListItemData()"},
        {"a cell grown", "items.g4:setText('tall#rtwo#rthree') grid:handleUpdatedItemData()"},
        {"a cell shrunk", "items.g4:setText('short') grid:handleUpdatedItemData()"},
        {"a row's other cell grown", "items.h7:setText('x#ry') grid:handleUpdatedItemData()"},
        // The items' places, found once, followed through the changes after.
        {"a list item added, then grown",
         "items.n1 = CEGUI.createListboxTextItem('n') lb:addItem(items.n1) items.n1:setText('" + wide +
             "#rthree') lb:handleUpdatedItemData()"},
        {"the first list item removed, then another grown",
         "lb:removeItem(items.l1) items.l4:setText('" + wide + " too') lb:handleUpdatedItemData()"},
        {"a row added, then its cell grown",
         "items.n2 = CEGUI.createListboxTextItem('new') grid:addRow(items.n2, 0) items.n2:setText('n#rm#ro#rp') "
         "grid:handleUpdatedItemData()"},
        {"a cell replaced, then the new one grown",
         "items.n3 = CEGUI.createListboxTextItem('x') grid:setItem(items.n3, 1, 3) items.n3:setText('p#rq#rr#rs#rt') "
         "grid:handleUpdatedItemData()"},
        {"the last row removed, then a cell shrunk",
         "grid:removeRow(grid:getRowCount() - 1) items.n3:setText('p') grid:handleUpdatedItemData()"},
        {"a sorting list",
         "lb:setSortingEnabled(true) items.l9:setText('aaa " + wide + "') lb:handleUpdatedItemData()"},
        {"a sorted grid", "grid:setSortColumn(0) grid:setSortDirection(CEGUI.ListHeaderSegment.Descending) "
                          "items.g2:setText('zz#rtall') grid:handleUpdatedItemData()"},
    };
    auto* keptGrid = dynamic_cast<ClientMultiColumnList*>(grid);
    ASSERT_NE(keptGrid, nullptr);
    for (const auto& [what, script] : changes) {
        SCOPED_TRACE(what);
        // Fatal, since later rows build on this script's changes.
        ASSERT_EQ(Run(script), "");
        // Both list boxes and the grid are checked after every row, so an update that disturbs a
        // list it was not called on shows up too.
        ExpectListLaidOut(list);
        ExpectListLaidOut(drop);
        // Only heights are compared: a CEGUI grid's scrolled width comes from its column headers,
        // not its item texts.
        EXPECT_EQ(grid->getVertScrollbar()->getDocumentSize(), grid->getTotalRowsHeight());
        EXPECT_EQ(keptGrid->totalHeight(), grid->getTotalRowsHeight());
    }
    // And as drawn: the same as after the library's own update.
    const std::vector<uint8_t> picture = Draw();
    // Called natively, past the script entry, and only after the picture is taken, so the two
    // drawings can differ if the script's update left something out.
    static_cast<Listbox*>(list)->handleUpdatedItemData();
    static_cast<Listbox*>(drop)->handleUpdatedItemData();
    grid->handleUpdatedItemData();
    EXPECT_TRUE(Draw() == picture);
}

// The calls the library's entries refuse are refused as before: another class's list, a destroyed
// list.
TEST_F(GuiScriptItemUpdatesTest, CallsTheLibraryRefusesStayRefused) {
    // The dot form hands over a list of another class as self; a colon call would look the method
    // up in the list's own class.
    EXPECT_NE(Run("CEGUI.Listbox.handleUpdatedItemData(grid)"), "");
    EXPECT_NE(Run("CEGUI.MultiColumnList.handleUpdatedItemData(lb)"), "");
    EXPECT_NE(Run("CEGUI.Combobox.handleUpdatedListItemData(lb)"), "");
    EXPECT_EQ(Run("CEGUI.WindowManager:getSingleton():destroyWindow(lb)"), "");
    // destroyWindow only moves the window to the dead pool; this frees it, while the Lua variable
    // lb still refers to it.
    Windows().cleanDeadPool();
    EXPECT_NE(Run("lb:handleUpdatedItemData()").find("destroyed object"), std::string::npos);
}

}  // namespace
