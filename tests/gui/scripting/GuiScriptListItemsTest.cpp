// List items in the scripts' hands: the items the library's lists free go dead whatever list and
// whatever call freed them, an item is in one list at a time, and a tree item in no tree takes no
// items. Each list is drawn afterwards: no list draws an item another list freed.
#include "gui/GuiManagerFixture.h"

#include <string>

namespace {

class GuiListItemsTest : public GuiManagerTest {
protected:
    void SetUp() override {
        GuiManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Run(kLuaTry), "");
        ASSERT_EQ(Run(R"(
            CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
            wm = CEGUI.WindowManager:getSingleton()
            root = wm:createWindow("DefaultWindow", "root")
            CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
            function list(type, name)
                local w = tolua.cast(wm:createWindow("TaharezLook/" .. type, name), "CEGUI::" .. type)
                w:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0.5, 0), CEGUI.UDim(0.5, 0)))
                root:addChild(w)
                if type == "MultiColumnList" then
                    w:addColumn("a", 0, CEGUI.UDim(0.5, 0))
                    w:addColumn("b", 1, CEGUI.UDim(0.5, 0))
                end
                return w
            end
            items = {}
            function item(name, tree)
                items[name] = tree and CEGUI.createTreeItem(name) or CEGUI.createListboxTextItem(name)
                return items[name]
            end
            -- name: outcome of items[name]:getText(), one line each, in the order given
            function reads(...)
                local out = {}
                for _, name in ipairs({...}) do
                    out[#out + 1] = name .. ": " .. try(function() return items[name]:getText() end)
                end
                return table.concat(out, "\n")
            end
        )"),
                  "");
    }

    void TearDown() override {
        if (game) {
            EXPECT_EQ(Run("wm:destroyWindow(root)"), "");
        }
        GuiManagerTest::TearDown();
    }

    // A time pulse and a drawing of every list (an item a list freed would be read here).
    void Draw() {
        gui->InjectTimePulse(0.1f);
        gui->Render();
        Windows().cleanDeadPool();
    }

    const std::string dead = "error in function 'getText': argument #1 is a destroyed object";
};

// Multi-column lists free an item on removeRow, resetList, removeColumn, setItem (the one replaced)
// and with the list; tree items go with the tree item they are below, with removeItem, resetList and
// the tree. Items with auto-delete off, and the items below them, live on with no list and join
// another list.
TEST_F(GuiListItemsTest, ItemsTheListsFreeAreDeadAndTheOthersJoinAnotherList) {
    ASSERT_EQ(Run(R"(
        local grid = list("MultiColumnList", "grid")
        grid:addRow(item("removedRow"), 0)
        grid:removeRow(0)
        grid:addRow(item("replaced"), 0)
        grid:setItem(item("replacing"), 0, 0)
        grid:setItem(item("inColumn"), 1, 0)
        grid:removeColumn(1)
        local reset = list("MultiColumnList", "reset")
        reset:addRow(item("reset"), 0)
        item("keptGrid"):setAutoDeleted(false)
        reset:addRow(items.keptGrid, 1)
        reset:resetList()
        local gone = list("MultiColumnList", "gone")
        gone:addRow(item("withGrid"), 0)
        wm:destroyWindow(gone)

        local tree = list("Tree", "tree")
        tree:addItem(item("parent", true))
        items.parent:addItem(item("child", true))
        items.child:addItem(item("grandchild", true))
        items.parent:addItem(item("keptChild", true))
        items.keptChild:setAutoDeleted(false)
        items.keptChild:addItem(item("belowKept", true))
        tree:removeItem(items.parent)
        tree:addItem(item("resetTree", true))
        tree:resetList()
        tree:addItem(item("removedChild", true))
        items.removedChild:addItem(item("removedByItem", true))
        items.removedChild:removeItem(items.removedByItem)
        local gone2 = list("Tree", "gone2")
        gone2:addItem(item("withTree", true))
        items.withTree:setAutoDeleted(false)
        items.withTree:addItem(item("belowGoneTree", true))
        wm:destroyWindow(gone2)
    )"),
              "");
    Draw();
    ASSERT_EQ(Run(R"(
        outcome = reads("removedRow", "replaced", "replacing", "inColumn", "reset", "keptGrid", "withGrid",
                        "parent", "child", "grandchild", "keptChild", "belowKept", "resetTree", "removedChild",
                        "removedByItem", "withTree", "belowGoneTree")
        -- The items that lived on join other lists.
        local other = list("MultiColumnList", "other")
        other:addRow(items.keptGrid, 0)
        local otherTree = list("Tree", "otherTree")
        otherTree:addItem(items.keptChild)
        otherTree:addItem(items.withTree)
        items.belowKept:addItem(item("added", true))
        rejoined = table.concat({other:getRowCount(), otherTree:getItemCount(), items.keptChild:getItemCount()}, " ")
    )"),
              "");
    Draw();
    EXPECT_EQ(Global("outcome"),
              "removedRow: " + dead + "\nreplaced: " + dead + "\nreplacing: ok\ninColumn: " + dead +
                  "\nreset: " + dead + "\nkeptGrid: ok\nwithGrid: " + dead + "\nparent: " + dead + "\nchild: " + dead +
                  "\ngrandchild: " + dead + "\nkeptChild: ok\nbelowKept: ok\nresetTree: " + dead +
                  "\nremovedChild: ok\nremovedByItem: " + dead + "\nwithTree: ok\nbelowGoneTree: ok");
    EXPECT_EQ(Global("rejoined"), "1 2 1");
}

// An item that is in a list is refused by every entry that takes an item in (it would be freed twice,
// or drawn by one list after the other freed it), and so is a script setting an item's owner; a tree
// item in no tree takes no items and gives none (the library takes the owner for the tree).
TEST_F(GuiListItemsTest, AnItemIsInOneListAtATime) {
    ASSERT_EQ(Run(R"(
        box = list("Listbox", "box")
        other = list("Listbox", "other")
        combo = list("Combobox", "combo")
        grid = list("MultiColumnList", "grid")
        tree = list("Tree", "tree")
        otherTree = list("Tree", "otherTree")
        box:addItem(item("listed"))
        other:addItem(item("position"))
        grid:addRow(item("cell"), 0)
        tree:addItem(item("inTree", true))
        otherTree:addItem(item("otherPosition", true))
        item("loose", true)
    )"),
              "");
    const std::string taken = "is an item of a list already (an item is in one list at a time)";
    const std::string noTree = "the tree item is in no tree (add it to a tree first)";
    struct Case {
        const char* call;
        std::string outcome;
    } cases[] = {
        {"box:addItem(items.listed)", "error in function 'addItem': argument #2 " + taken},
        {"other:addItem(items.listed)", "error in function 'addItem': argument #2 " + taken},
        {"other:insertItem(items.listed, items.position)", "error in function 'insertItem': argument #2 " + taken},
        {"combo:addItem(items.cell)", "error in function 'addItem': argument #2 " + taken},
        {"combo:insertItem(items.listed, nil)", "error in function 'insertItem': argument #2 " + taken},
        {"grid:addRow(items.listed, 0)", "error in function 'addRow': argument #2 " + taken},
        {"grid:insertRow(items.listed, 0, 0)", "error in function 'insertRow': argument #2 " + taken},
        {"grid:setItem(items.cell, 1, 0)", "error in function 'setItem': argument #2 " + taken},
        {"otherTree:addItem(items.inTree)", "error in function 'addItem': argument #2 " + taken},
        {"otherTree:insertItem(items.inTree, items.otherPosition)",
         "error in function 'insertItem': argument #2 " + taken},
        {"items.otherPosition:addItem(items.inTree)", "error in function 'addItem': argument #2 " + taken},
        {"items.inTree:addItem(items.inTree)", "error in function 'addItem': argument #2 " + taken},
        {"items.listed:setOwnerWindow(other)",
         "error in function 'setOwnerWindow': a list sets the owner of its items as it takes them"},
        {"items.loose:setOwnerWindow(tree)",
         "error in function 'setOwnerWindow': a list sets the owner of its items as it takes them"},
        {"CEGUI.createTreeItem('p'):addItem(CEGUI.createTreeItem('c'))", "error in function 'addItem': " + noTree},
        {"items.loose:addItem(CEGUI.createTreeItem('c'))", "error in function 'addItem': " + noTree},
        {"items.loose:removeItem(items.inTree)", "error in function 'removeItem': " + noTree},
        {"items.inTree:addItem(CEGUI.createTreeItem('c'))", "ok"},
        {"other:addItem(CEGUI.createListboxTextItem('fresh'))", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.call;
    }
    // The first list lets its items go; the others draw theirs and no other.
    ASSERT_EQ(Run("box:resetList() grid:resetList()"), "");
    Draw();
    ASSERT_EQ(Run(R"(counts = table.concat({box:getItemCount(), other:getItemCount(), combo:getItemCount(),
                                            grid:getRowCount(), tree:getItemCount(), otherTree:getItemCount()}, " "))"),
              "");
    EXPECT_EQ(Global("counts"), "0 2 0 0 1 1");
}

// The list's own handlers of a change run inside the call that made it: the items the call freed are
// dead there already (a read of them is a script error, not of freed memory), whichever call freed
// them; an item the call let go without freeing it is still there to read.
TEST_F(GuiListItemsTest, ItemsAListFreesAreDeadInItsOwnHandlersOfTheChange) {
    struct Case {
        const char* type;
        const char* fill;  // items a, b (and c) in the list `l`
        const char* call;
        std::string seen;  // what the first handler read of a, b
    } cases[] = {
        {"Listbox", "l:addItem(item('a')) l:addItem(item('b'))", "l:resetList()", "a: dead\nb: dead"},
        {"Listbox", "l:addItem(item('a')) l:addItem(item('b'))", "l:removeItem(items.a)", "a: dead\nb: ok"},
        {"Listbox", "l:addItem(item('a')) items.a:setAutoDeleted(false) l:addItem(item('b'))", "l:removeItem(items.a)",
         "a: ok\nb: ok"},
        {"Combobox", "l:addItem(item('a')) l:addItem(item('b'))", "l:resetList()", "a: dead\nb: dead"},
        {"Combobox", "l:addItem(item('a')) l:addItem(item('b'))", "l:removeItem(items.b)", "a: ok\nb: dead"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)",
         "l:setItem(item('n'), 0, 0)", "a: dead\nb: ok"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)",
         "l:setItem(item('n'), CEGUI.MCLGridRef(0, 1))", "a: ok\nb: dead"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)",
         "l:removeRow(0)", "a: dead\nb: dead"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)",
         "l:removeColumn(1)", "a: ok\nb: dead"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)",
         "l:removeColumnWithID(0)", "a: dead\nb: ok"},
        {"MultiColumnList", "l:addRow(item('a'), 0) l:setItem(item('b'), 1, 0) l:addRow(item('c'), 0)", "l:resetList()",
         "a: dead\nb: dead"},
        {"Tree", "l:addItem(item('a', true)) items.a:addItem(item('b', true)) l:addItem(item('c', true))",
         "l:removeItem(items.a)", "a: dead\nb: dead"},
        {"Tree", "l:addItem(item('a', true)) items.a:addItem(item('b', true)) l:addItem(item('c', true))",
         "l:resetList()", "a: dead\nb: dead"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("l = list('") + c.type + "', 'l') " + c.fill + R"(
            seen = {}
            l:subscribeEvent("ListContentsChanged", function()
                seen[#seen + 1] = (string.gsub(reads("a", "b"),
                                               "error in function 'getText': argument #1 is a destroyed object", "dead"))
                -- Reading and then emptying the list again from the handler.
                if #seen == 1 then l:resetList() end
            end)
            outcome = try(function() )" +
                      c.call + R"( end)
            first = seen[1]
        )"),
                  "")
            << c.call;
        EXPECT_EQ(Global("outcome"), "ok") << c.type << " " << c.call;
        EXPECT_EQ(Global("first"), c.seen) << c.type << " " << c.call;
        Draw();
        ASSERT_EQ(Run("wm:destroyWindow(l)"), "") << c.call;
        Draw();
    }
}

// A handler of the change may put the item a call let go back into a list, the same one or
// another: the item stays that list's, and another list still refuses it.
TEST_F(GuiListItemsTest, AnItemPutBackByAHandlerOfItsRemovalStaysInItsList) {
    struct Case {
        const char* type;
        const char* fill;     // a kept item a in the list `l`
        const char* putBack;  // the handler's call, given the list to put a in
        const char* remove;   // the call that lets a go
    } cases[] = {
        {"Listbox", "l:addItem(item('a')) items.a:setAutoDeleted(false)", "to:addItem(items.a)",
         "l:removeItem(items.a)"},
        {"Tree", "l:addItem(item('a', true)) items.a:setAutoDeleted(false) items.a:addItem(item('b', true))",
         "to:addItem(items.a)", "l:removeItem(items.a)"},
        {"MultiColumnList", "l:addRow(item('a'), 0) items.a:setAutoDeleted(false)", "to:addRow(items.a, 0)",
         "l:removeRow(0)"},
        {"MultiColumnList", "l:addRow(item('z'), 0) l:setItem(item('a'), 1, 0) items.a:setAutoDeleted(false)",
         "to:addRow(items.a, 0)", "l:setItem(item('y'), 1, 0)"},
    };
    ASSERT_EQ(Run(R"(
        function holds(w)
            if w.isTreeItemInList then return w:isTreeItemInList(items.a) and 1 or 0 end
            return w:isListboxItemInList(items.a) and 1 or 0
        end
    )"),
              "");
    for (const Case& c : cases) {
        const bool grid = std::string(c.type) == "MultiColumnList";
        for (const char* into : {"l", "o"}) {
            ASSERT_EQ(Run(std::string("l = list('") + c.type + "', 'l') o = list('" + c.type + "', 'o') " + c.fill +
                          " to = " + into + R"(
                l:subscribeEvent("ListContentsChanged", function()
                    if not putBack then
                        putBack = true
                        )" +
                          c.putBack + R"(
                    end
                end)
                putBack = false
                outcome = try(function() )" +
                          c.remove + R"( end)
                third = list(")" +
                          c.type + R"(", "third")
                again = try(function() )" +
                          (grid ? "third:addRow(items.a, 0)" : "third:addItem(items.a)") +
                          R"( end)
                counts = table.concat({holds(l), holds(o), holds(third)}, " ")
            )"),
                      "")
                << c.type << " " << into;
            EXPECT_EQ(Global("outcome"), "ok") << c.type << " " << into;
            EXPECT_EQ(Global("again"), std::string("error in function '") + (grid ? "addRow" : "addItem") +
                                           "': argument #2 is an item of a list already (an item is in one list at "
                                           "a time)")
                << c.type << " " << into;
            EXPECT_EQ(Global("counts"), std::string(into) == "l" ? "1 0 0" : "0 1 0") << c.type << " " << into;
            Draw();
            ASSERT_EQ(Run("wm:destroyWindow(l) wm:destroyWindow(o) wm:destroyWindow(third)"), "");
            Draw();
            ASSERT_EQ(Run("outcome = reads('a')"), "");
            EXPECT_EQ(Global("outcome"), "a: ok") << c.type << " " << into;
        }
    }
}

// A call that lets one item go looks at that item only: an item another list holds, or one below
// another tree item, is not the list's to remove, and stays alive where it is.
TEST_F(GuiListItemsTest, RemovingAnItemTheListDoesNotHoldLeavesItAlone) {
    ASSERT_EQ(Run(R"(
        box = list("Listbox", "box")
        other = list("Listbox", "other")
        box:addItem(item("inBox"))
        other:removeItem(items.inBox)
        tree = list("Tree", "tree")
        tree:addItem(item("top", true))
        items.top:addItem(item("below", true))
        tree:removeItem(items.below)
        grid = list("MultiColumnList", "grid")
        grid:addRow(item("cell"), 0)
        badRow = try(function() grid:removeRow(5) end)
        badCell = try(function() grid:setItem(item("loose"), 7, 0) end)
    )"),
              "");
    Draw();
    ASSERT_EQ(Run(R"(
        outcome = reads("inBox", "top", "below", "cell", "loose")
        held = table.concat({box:getItemCount(), items.top:getItemCount(), grid:getRowCount()}, " ")
    )"),
              "");
    EXPECT_EQ(Global("outcome"), "inBox: ok\ntop: ok\nbelow: ok\ncell: ok\nloose: ok");
    EXPECT_EQ(Global("held"), "1 1 1");
    EXPECT_NE(Global("badRow"), "ok");
    EXPECT_NE(Global("badCell"), "ok");
}

}  // namespace
