// What docs/scripting.md tells script authors of the stock widgets, run as a script runs it: the
// tab control's change event is "SelectionChanged", a misspelt event name is accepted and never
// fires, and a list item made by a script has no selection brush until it is given one.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>

#include <string>

using namespace CEGUI;

namespace {

using StockWidgetNotesTest = TaharezSheetTest;

TEST_F(StockWidgetNotesTest, TheTabControlTellsOfAChangeWithSelectionChanged) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        tabs = tolua.cast(wm:createWindow("TaharezLook/TabControl", "tabs"), "CEGUI::TabControl")
        tabs:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 200), CEGUI.UDim(0, 150)))
        root:addChild(tabs)
        for _, name in ipairs({"One", "Two"}) do
            local page = wm:createWindow("DefaultWindow", name)
            page:setText(name)
            tabs:addTab(page)
        end
        changes, oldName, misspelt = 0, 0, 0
        function OnTabChanged(args) changes = changes + 1 return true end
        function OnOldName(args) oldName = oldName + 1 return true end
        function OnMisspelt(args) misspelt = misspelt + 1 return true end
        tabs:subscribeEvent("SelectionChanged", "OnTabChanged")
        tabs:subscribeEvent("TabSelectionChanged", "OnOldName")
        tabs:subscribeEvent("SelectionChagned", "OnMisspelt")
        tabs:setSelectedTab("Two")
        tabs:setSelectedTab("One")
        assert(changes == 2, "changes " .. changes)
        assert(oldName == 0 and misspelt == 0, "a name the control never fires ran")
    )"),
              "");
}

TEST_F(StockWidgetNotesTest, AScriptsListItemShowsSelectionOnlyWithABrush) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        local list = tolua.cast(wm:createWindow("TaharezLook/Listbox", "list"), "CEGUI::Listbox")
        root:addChild(list)
        plain = CEGUI.createListboxTextItem("plain")
        brushed = CEGUI.createListboxTextItem("brushed")
        brushed:setSelectionBrushImage("TaharezLook/MultiListSelectionBrush")
        list:addItem(plain)
        list:addItem(brushed)
        list:setItemSelectState(plain, true)
        assert(list:getFirstSelectedItem():getText() == "plain")
    )"),
              "");
    const auto* list = static_cast<const Listbox*>(root->getChild("list"));
    ASSERT_EQ(list->getItemCount(), 2u);
    EXPECT_TRUE(list->getListboxItemFromIndex(0)->isSelected());
    EXPECT_EQ(list->getListboxItemFromIndex(0)->getSelectionBrushImage(), nullptr);
    EXPECT_NE(list->getListboxItemFromIndex(1)->getSelectionBrushImage(), nullptr);
}

}  // namespace
