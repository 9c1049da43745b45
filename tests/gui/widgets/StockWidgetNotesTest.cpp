// What docs/scripting.md tells script authors of the stock widgets, run as a script runs it: the
// tab control's change event is "SelectionChanged", a misspelt event name is accepted and never
// fires, a list item made by a script has no selection brush until it is given one, and typed text
// is doubled for the windows that read markup and set as it is into edit boxes.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxItem.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
        assert(oldName == 2, "0.7's name ran " .. oldName)
        assert(misspelt == 0, "a name the control never fires ran")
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

// The two functions of "Showing what a player typed", word for word: a typed "#" shows as one "#"
// in a static text (doubled, parsed) and in an edit box (as it is, never parsed), and a doubled
// one would show as two in the edit box. What shows is measured by the columns the text lights.
TEST_F(StockWidgetNotesTest, TypedTextShowsAsTypedInBothKindsOfWindow) {
    ASSERT_EQ(Run(R"(
-- A static text, a button, a list item: the parsed kind.
function ShowChatLine(window, typed)
    window:setText((string.gsub(typed, "#", "##")))   -- the parentheses drop gsub's count
end
-- A chat log kept in a read-only multi-line edit box: the text as typed, a line each, the newest
-- in view (setText leaves the box scrolled where it was: the caret at the end scrolls it there).
function AddToChatLog(log, typed)
    local text = log:getText()   -- ends in a line break; an empty box's is that line break alone
    log:setText((text == "\n" and "" or text) .. typed)
    log:setProperty("CaretIndex", tostring(#log:getText()))   -- past the end: the end
end
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        label = wm:createWindow("TaharezLook/StaticText", "label")
        label:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 256), CEGUI.UDim(0, 40)))
        label:setProperty("FrameEnabled", "False")
        label:setProperty("BackgroundEnabled", "False")
        root:addChild(label)
        log = wm:createWindow("TaharezLook/MultiLineEditbox", "log")
        log:setArea(CEGUI.URect(CEGUI.UDim(0, 0), CEGUI.UDim(0, 60), CEGUI.UDim(0, 256), CEGUI.UDim(0, 200)))
        log:setProperty("ReadOnly", "True")
        root:addChild(log)
    )"),
              "");
    // The bright pixels of the text inside a rectangle.
    auto lit = [this](int x0, int y0, int x1, int y1) {
        const std::vector<uint8_t> pixels = Draw();
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * kSize + x) * 4;
                count += pixels[i] + pixels[i + 1] + pixels[i + 2] > 300;
            }
        return count;
    };
    ASSERT_EQ(Run("ShowChatLine(label, '1#2') AddToChatLog(log, '1#2') AddToChatLog(log, '3#4')"), "");
    ASSERT_EQ(Run("logText = log:getText() labelText = label:getText()"), "");
    EXPECT_EQ(Global("logText"), "1#2\n3#4\n");
    EXPECT_EQ(Global("labelText"), "1##2");
    const int label = lit(0, 0, 200, 40);
    const int log = lit(8, 66, 200, 110);
    ASSERT_GT(label, 0);
    ASSERT_GT(log, 0);
    // Set as the parsed kind wants, the edit box shows both marks.
    ASSERT_EQ(Run("log:setText('1##2\\n3##4')"), "");
    EXPECT_GT(lit(8, 66, 200, 110), log);
    // The text as typed in the static text: its lone "#" is text (no code follows), drawn the same.
    ASSERT_EQ(Run("label:setText('1#2')"), "");
    EXPECT_EQ(lit(0, 0, 200, 40), label);
    // Past what the box shows at once, the newest line stays in view.
    ASSERT_EQ(Run("log:setText('') for i = 1, 40 do AddToChatLog(log, 'line ' .. i) end "
                  "bar = tolua.cast(log, 'CEGUI::MultiLineEditbox'):getVertScrollbar() "
                  "inView = tostring(bar:getScrollPosition() + bar:getPageSize() >= bar:getDocumentSize() - 0.5) "
                  "scrolled = tostring(bar:getScrollPosition() > 0)"),
              "");
    EXPECT_EQ(Global("scrolled"), "true");
    EXPECT_EQ(Global("inView"), "true");
}

// The Lua blocks of docs/scripting.md's "A first window, step by step", in order: steps 2 to 6.
std::vector<std::string> TutorialBlocks() {
    std::ifstream file(CLIENT_TEST_DATA "/../../docs/scripting.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string page = text.str();
    const size_t begin = page.find("## A first window, step by step");
    const size_t end = page.find("\n## ", begin + 1);
    std::vector<std::string> blocks;
    if (begin == std::string::npos)
        return blocks;
    const std::string open = "```lua\n", close = "```";
    for (size_t at = page.find(open, begin); at != std::string::npos && at < end; at = page.find(open, at)) {
        at += open.size();
        const size_t stop = page.find(close, at);
        if (stop == std::string::npos)
            break;
        blocks.push_back(page.substr(at, stop - at));
        at = stop + close.size();
    }
    return blocks;
}

// The tutorial's window (step 4) and its handler (step 5) as the page writes them, with a typed
// name that holds markup: the list shows the name as typed, on one line and without red, and the
// log names what was typed. The fixture's GUI stands for step 3, whose names the steps use.
TEST_F(StockWidgetNotesTest, TheTutorialsListShowsATypedNameAsTyped) {
    const std::vector<std::string> blocks = TutorialBlocks();
    ASSERT_EQ(blocks.size(), 5u);
    ASSERT_NE(blocks[2].find("CEGUI/EditboxText"), std::string::npos) << blocks[2];
    ASSERT_NE(blocks[3].find("OnNameAccepted"), std::string::npos) << blocks[3];
    const std::string step3 = R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
    )";
    const std::string typed = R"(
        field:setActualText(CEGUI.String("Tom#rJerry #cFF0000red"))
        OnNameAccepted(CEGUI.WindowEventArgs(field))
        assert(list:getItemCount() == 1, "items " .. list:getItemCount())
        shown = list:getListboxItemFromIndex(0):getText()
        list:addItem(CEGUI.createListboxTextItem("Tom"))
        typedHeight = list:getListboxItemFromIndex(0):getPixelSize().height
        plainHeight = list:getListboxItemFromIndex(1):getPixelSize().height
    )";
    ASSERT_EQ(Run(step3 + blocks[2] + blocks[3] + typed), "");
    EXPECT_EQ(Global("shown"), "Tom##rJerry ##cFF0000red");
    EXPECT_EQ(Global("typedHeight"), Global("plainHeight")) << "one line";
    // No red anywhere in the picture: "#cFF0000" shows as text.
    const std::vector<uint8_t> pixels = Draw();
    int red = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        red += pixels[i] > 150 && pixels[i + 1] < 90 && pixels[i + 2] < 90;
    EXPECT_EQ(red, 0);
}

}  // namespace
