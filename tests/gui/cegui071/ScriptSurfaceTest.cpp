// A script written for CEGUI 0.7.1's Lua module runs on CEGUI 0.8.7 as it was written: a scheme by
// SchemeManager:create, a layout in 0.7's form by loadWindowLayout, its windows by their full names,
// the sheet and the cursor through System, images by imageset and image, colours, and handlers that
// run when the GUI is driven by injected input. 0.8.7's own forms keep working beside them.
#include "gui/cegui071/ScriptSurface.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <lua.hpp>

#include <cstring>
#include <string>

int tolua_CEGUI_open(lua_State* state);

namespace {

// A layout as CEGUI 0.7 wrote it: full names, "Unified*" properties, no version.
constexpr char kDemoLayout[] = R"(<?xml version="1.0" ?>
<GUILayout>
 <Window Type="DefaultGUISheet" Name="Demo8">
  <Window Type="DefaultWindow" Name="Demo8/Window1">
   <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
   <Window Type="DefaultWindow" Name="Demo8/Window1/Controls">
    <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{0,200},{0,200}}"/>
    <Window Type="TaharezLook/Button" Name="Demo8/Window1/Controls/Red">
     <Property Name="UnifiedAreaRect" Value="{{0,10},{0,10},{0,110},{0,40}}"/>
     <Property Name="Text" Value="Red"/>
    </Window>
    <Window Type="TaharezLook/Checkbox" Name="Demo8/Window1/Controls/Check">
     <Property Name="UnifiedAreaRect" Value="{{0,10},{0,50},{0,110},{0,70}}"/>
    </Window>
    <Window Type="TaharezLook/Editbox" Name="Demo8/Window1/Controls/Edit">
     <Property Name="UnifiedAreaRect" Value="{{0,10},{0,80},{0,110},{0,110}}"/>
    </Window>
   </Window>
   <Window Type="TaharezLook/TabControl" Name="Demo8/Window1/Tabs">
    <Property Name="UnifiedAreaRect" Value="{{0,0},{0,200},{1,0},{1,0}}"/>
    <Window Type="DefaultWindow" Name="Demo8/Window1/Tabs/Page1">
     <Property Name="Text" Value="Page 1"/>
    </Window>
   </Window>
  </Window>
 </Window>
</GUILayout>)";

// A lobby as CEGUI 0.7 wrote it: a tab control with two pages, all by full names.
constexpr char kLobbyLayout[] = R"(<?xml version="1.0" ?>
<GUILayout>
 <Window Type="DefaultGUISheet" Name="Lobby">
  <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
  <Window Type="DefaultWindow" Name="Lobby/Main">
   <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{1,0}}"/>
   <Window Type="TaharezLook/TabControl" Name="Lobby/Main/Tabs">
    <Property Name="UnifiedAreaRect" Value="{{0,0},{0,0},{1,0},{0.5,0}}"/>
    <Window Type="DefaultWindow" Name="Lobby/Main/Tabs/Options">
     <Property Name="Text" Value="Options"/>
    </Window>
    <Window Type="DefaultWindow" Name="Lobby/Main/Tabs/Players">
     <Property Name="Text" Value="Players"/>
    </Window>
   </Window>
   <Window Type="TaharezLook/TabControl" Name="Lobby/Main/Other">
    <Property Name="UnifiedAreaRect" Value="{{0,0},{0.5,0},{1,0},{1,0}}"/>
   </Window>
  </Window>
 </Window>
</GUILayout>)";

// A page layout loaded with a prefix, and one whose root has no name (CEGUI's tab control sample's
// form: the prefix names the page).
constexpr char kChatPageLayout[] = R"(<GUILayout>
 <Window Type="DefaultWindow" Name="Page">
  <Property Name="Text" Value="Chat"/>
  <Window Type="TaharezLook/Editbox" Name="Page/Input"/>
 </Window>
</GUILayout>)";
constexpr char kTabPageLayout[] = R"(<GUILayout>
 <Window Type="DefaultWindow" Name="">
  <Window Type="TaharezLook/Button" Name="Button1"/>
 </Window>
</GUILayout>)";

class Cegui071ScriptSurfaceTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(256, 256, 256, 256);
        if (HasFatalFailure())
            return;
        tmp.write("gamedata/gui/layouts/demo8.layout", kDemoLayout);
        tmp.write("gamedata/gui/layouts/lobby.layout", kLobbyLayout);
        tmp.write("gamedata/gui/layouts/chatpage.layout", kChatPageLayout);
        tmp.write("gamedata/gui/layouts/tabpage.layout", kTabPageLayout);
        tmp.write("gamedata/gui/imagesets_pvr/old.imageset",
                  "<Imageset Name='OldSet' Imagefile='TaharezLook.png' NativeHorzRes='800' NativeVertRes='600'>"
                  "<Image Name='Dot' XPos='2' YPos='3' Width='4' Height='5' XOffset='1'/></Imageset>");
    }
};

// The script of a 0.7 demo: set up as 0.7 did, click the button and the check box by injected input,
// and check what the handlers did and saw.
TEST_F(Cegui071ScriptSurfaceTest, ScriptWrittenForTheCegui071ModuleRunsAsWritten) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local system = CEGUI.System:getSingleton()
        local winMgr = CEGUI.WindowManager:getSingleton()
        system:setDefaultMouseCursor("TaharezLook", "MouseArrow")
        system:setDefaultTooltip("TaharezLook/Tooltip")
        local root = winMgr:loadWindowLayout("demo8.layout")
        local old = system:setGUISheet(root)
        sheetWas = tostring(old)
        sheet = system:getGUISheet():getName()

        clicks = {}
        winMgr:getWindow("Demo8/Window1/Controls/Red"):subscribeEvent("Clicked", function(e)
            local w = CEGUI.toWindowEventArgs(e).window
            local colour = CEGUI.colour(1, 0, 0, 1)
            w:setProperty("NormalTextColour", CEGUI.PropertyHelper:colourToString(colour))
            clicks[#clicks + 1] = w:getName() .. " " .. colour:getRed() .. " " ..
                                  CEGUI.UDim(0.5, 10):asRelative(100) .. " " .. w:getParentPixelWidth() .. " " ..
                                  w:getParentPixelHeight()
        end)
        local check = CEGUI.toCheckbox(winMgr:getWindow("Demo8/Window1/Controls/Check"))
        check:subscribeEvent("CheckStateChanged", function(e)
            local w = CEGUI.toCheckbox(CEGUI.toWindowEventArgs(e).window)
            clicks[#clicks + 1] = w:getName() .. " " .. tostring(w:isSelected())
        end)

        system:injectMousePosition(60, 25)
        system:injectMouseButtonDown(CEGUI.LeftButton)
        system:injectMouseButtonUp(CEGUI.LeftButton)
        system:injectMousePosition(20, 60)
        system:injectMouseButtonDown(CEGUI.LeftButton)
        system:injectMouseButtonUp(CEGUI.LeftButton)
        clicked = table.concat(clicks, "|")
        cursor = system:getDefaultMouseCursor():getName()
        tooltip = system:getDefaultTooltip():getType()

        local list = CEGUI.toListbox(winMgr:createWindow("TaharezLook/Listbox", "Demo8/List"))
        root:addChildWindow("Demo8/List")
        local item = CEGUI.createListboxTextItem("one")
        list:addItem(item)
        item:setSelectionBrushImage("TaharezLook", "MultiListSelectionBrush")
        brush = item:getSelectionBrushImage():getName()
    )"),
              "");
    EXPECT_EQ(Global("sheetWas"), "nil");
    EXPECT_EQ(Global("sheet"), "Demo8");
    EXPECT_EQ(Global("clicked"), "Demo8/Window1/Controls/Red 1 0.6 200 200|Demo8/Window1/Controls/Check true");
    EXPECT_EQ(Global("cursor"), "TaharezLook/MouseArrow");
    EXPECT_EQ(Global("tooltip"), "TaharezLook/Tooltip");
    EXPECT_EQ(Global("brush"), "TaharezLook/MultiListSelectionBrush");
    EXPECT_EQ(Context().getMouseCursor().getDefaultImage()->getName(), "TaharezLook/MouseArrow");
    EXPECT_STREQ(Context().getRootWindow()->getChild("Window1/Controls/Red")->getProperty("NormalTextColour").c_str(),
                 "tl:FFFF0000 tr:FFFF0000 bl:FFFF0000 br:FFFF0000");
}
// Windows by full name: found, renamed and destroyed through the registry, also those a script makes
// and a tab page the tab control moved under its pane; today's paths still reach them.
TEST_F(Cegui071ScriptSurfaceTest, WindowsAreFoundByTheirFullNames) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:loadWindowLayout("demo8.layout")
        local copy = wm:loadWindowLayout("demo8.layout", "Copy_")
        local page = wm:getWindow("Demo8/Window1/Tabs/Page1")
        local made = wm:createWindow("TaharezLook/Button", "A/B/C")
        local r = {}
        local function add(v) r[#r + 1] = tostring(v) end
        add(page:getName())
        local pane = page:getParent():getName()
        add(pane .. " " .. wm:getWindow("Demo8/Window1/Tabs" .. pane):getName())
        add(wm:getWindow("Copy_Demo8/Window1/Controls/Red"):getName())
        add(root:getChild("Window1/Controls/Red"):getName())
        add(root:getChild("Demo8/Window1"):getName())
        add(pcall(root.getChild, root, "Demo8/Window1/Controls"))
        add(made:getName() .. " " .. tostring(wm:isWindowPresent("A/B/C")))
        wm:renameWindow("A/B/C", "A/B/D")
        add(tostring(wm:isWindowPresent("A/B/C")) .. " " .. wm:getWindow("A/B/D"):getName())
        wm:destroyWindow("A/B/D")
        add(wm:isWindowPresent("A/B/D"))
        wm:destroyWindow(copy)
        add(wm:isWindowPresent("Copy_Demo8/Window1/Controls/Red"))
        local ok, err = pcall(wm.getWindow, wm, "Nope")
        local system = CEGUI.System:getSingleton()
        system:setGUISheet(root)
        local pulses = 0
        root:subscribeEvent("Updated", function() pulses = pulses + 1 end)
        system:injectTimePulse(0.25)
        add(err)
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"),
              "Demo8/Window1/Tabs/Page1|__auto_TabPane__ __auto_TabPane__|Copy_Demo8/Window1/Controls/"
              "Red|Demo8/Window1/Controls/Red|"
              "Demo8/Window1|false|A/B/C true|false A/B/D|false|false|test:24: error in function 'getWindow': "
              "CEGUI::UnknownObjectException: WindowManager::getWindow - A Window object with the name 'Nope' does "
              "not exist within the system");
}

// Where one name means two things the arguments choose; the renamed and re-shaped entries answer as
// 0.7's did.
TEST_F(Cegui071ScriptSurfaceTest, EntriesWhoseMeaningChangedAnswerByTheirArguments) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:loadWindowLayout("demo8.layout")
        local controls = wm:getWindow("Demo8/Window1/Controls")
        local red = wm:getWindow("Demo8/Window1/Controls/Red")
        controls:hide()
        local edit = CEGUI.toEditbox(wm:getWindow("Demo8/Window1/Controls/Edit"))
        edit:setText("hello")
        edit:setCaratIndex(2)
        local set = CEGUI.ImagesetManager:getSingleton():getImageset("TaharezLook")
        local imagesets = CEGUI.ImagesetManager:getSingleton()
        local old = imagesets:create("old.imageset")
        local again = imagesets:create("old.imageset")
        local dot = old:getImage("Dot")
        local pic = imagesets:createFromImageFile("Pic", "TaharezLook.png")
        local made = {old:getName(), tostring(old == again), dot:getName(), dot:getWidth() .. "x" .. dot:getHeight(),
                      tostring(dot:getOffsetX()), tostring(old:getImageCount()), pic:getImage("full_image"):getName(),
                      tostring(imagesets:isDefined("Pic"))}
        imagesets:destroy("Pic")
        made[#made + 1] = tostring(imagesets:isDefined("Pic"))
        imagesetResult = table.concat(made, "|")
        local u = CEGUI.UVector2(CEGUI.UDim(0.5, 10), CEGUI.UDim(0, 20)):asAbsolute(CEGUI.Size(100, 50))
        red:setSize(CEGUI.UVector2(CEGUI.UDim(0, 50), CEGUI.UDim(0, 20)))
        local size = red:getSize()
        local system = CEGUI.System:getSingleton()
        system:setGUISheet(root)
        local shiftBefore = system:isSystemKeyDown(CEGUI.Shift)
        system:injectKeyDown(CEGUI.Key.LeftShift)
        result = table.concat({
            tostring(red:isVisible()), tostring(red:isVisible(true)), tostring(red:isVisible(false)),
            tostring(root:isChild("Demo8/Window1")), tostring(controls:isAncestor("Demo8")),
            tostring(edit:getCaratIndex()),
            set:getName(), set:getImage("MouseArrow"):getName(), tostring(set:isImageDefined("Nope")),
            tostring(CEGUI.ImagesetManager:getSingleton():isDefined("Nope")),
            tostring(set:getImageCount() > 10), set:getImage("MouseArrow"):getImagesetName(),
            u.x .. "," .. u.y, size.x.offset .. "," .. size.y.offset,
            tostring(CEGUI.CoordConverter:windowToScreenX(red, CEGUI.UDim(0.5, 0))),
            tostring(shiftBefore) .. "," .. tostring(system:isSystemKeyDown(CEGUI.Shift)) .. "," ..
                tostring(CEGUI.Key.RightWindow),
        }, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"), "true|true|false|true|true|2|TaharezLook|TaharezLook/MouseArrow|false|false|true|"
                                "TaharezLook|60,20|50,20|35|false,true,220");
    EXPECT_EQ(Global("imagesetResult"), "OldSet|true|OldSet/Dot|4x5|1|1|Pic|true|false");
}

// The GUI started again: the windows of the GUI before are gone from the registry with it, and the
// earlier entries stand on the new module's entries once (an error still names the script's line).
TEST_F(Cegui071ScriptSurfaceTest, TheSurfaceStandsAgainOnAGuiStartedAgain) {
    ASSERT_EQ(Run(R"(CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "Before/Start"))"), "");
    gui->Release();
    ASSERT_TRUE(gui->Initialize(256, 256));
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local before = wm:isWindowPresent("Before/Start")
        local root = wm:createWindow("DefaultWindow", "Again/Root")
        root:addChildWindow(wm:createWindow("DefaultWindow", "Again/Root/Child"))
        result = tostring(before) .. " " .. root:getChild("Child"):getName() .. " " ..
                 root:getChild("Again/Root/Child"):getName()
    )"),
              "");
    EXPECT_EQ(Global("result"), "false Again/Root/Child Again/Root/Child");
    EXPECT_EQ(Run("local wm = CEGUI.WindowManager:getSingleton()\nwm:getWindow('Before/Start')")
                  .rfind("test:2: error in function 'getWindow': CEGUI::UnknownObjectException", 0),
              0u);
}

// A tab control of a 0.7 layout by full names: the page is the page (its button has a name of its
// own, 0.7.1's makeButtonName), and the control's entries take the pages' full names.
TEST_F(Cegui071ScriptSurfaceTest, TabPagesAreReachedSelectedAndRemovedByFullNames) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        CEGUI.System:getSingleton():setGUISheet(wm:loadWindowLayout("lobby.layout"))
        local tc = CEGUI.toTabControl(wm:getWindow("Lobby/Main/Tabs"))
        local options = wm:getWindow("Lobby/Main/Tabs/Options")
        local players = wm:getWindow("Lobby/Main/Tabs/Players")
        local r = {}
        local function add(...) for i = 1, select("#", ...) do r[#r + 1] = tostring((select(i, ...))) end end
        add(options:getType(), options:getChildCount(), options == tc:getTabContentsAtIndex(0),
            tc:getTabContentsAtIndex(1):getName())
        local button = wm:getWindow("Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPlayers")
        add(button:getType(), button:getName(), button:getText())
        add(tc:getTabContents("Lobby/Main/Tabs/Players") == players)
        tc:setSelectedTab("Lobby/Main/Tabs/Players")
        add(tc:getSelectedTabIndex(), tc:isTabContentsSelected(players), tc:isTabContentsSelected(options))
        tc:removeTab("Lobby/Main/Tabs/Players")
        add(tc:getTabCount(), wm:isWindowPresent("Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPlayers"),
            players:getParent() == nil, tc:isTabContentsSelected(options))
        tc:removeTab("Lobby/Main/Tabs/Nope")
        add(tc:getTabCount())
        tc:removeTab("Lobby/Main/Tabs/Options")
        add(tc:getTabCount(), tc:getChild("__auto_TabPane__Buttons"):getChildCount())
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"), "DefaultWindow|0|true|Lobby/Main/Tabs/Players|TaharezLook/TabButton|"
                                "Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPlayers|Players|true|1|true|false|"
                                "1|false|true|true|1|0|0");
}

// A page layout loaded with prefixes: each load's windows have the prefix before their full names,
// and each page's button is named by the last part of the page's name, as 0.7.1 named it. Two pages
// whose names end alike ("Global/Page", "Team/Page") want one button name: 0.7.1 refused the second
// such tab, and so does the client; in another tab control it is a tab.
TEST_F(Cegui071ScriptSurfaceTest, PagesLoadedWithPrefixesBecomeTabsNamedAfterThem) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        CEGUI.System:getSingleton():setGUISheet(wm:loadWindowLayout("lobby.layout"))
        local tc = CEGUI.toTabControl(wm:getWindow("Lobby/Main/Tabs"))
        local other = CEGUI.toTabControl(wm:getWindow("Lobby/Main/Other"))
        local r = {}
        local function add(...) for i = 1, select("#", ...) do r[#r + 1] = tostring((select(i, ...))) end end
        local global = wm:loadWindowLayout("chatpage.layout", "Global_")
        local team = wm:loadWindowLayout("chatpage.layout", "Team_")
        tc:addTab(global)
        tc:addTab(team)
        add(global:getName(), team:getName(), wm:getWindow("Team_Page/Input"):getParent() == team, tc:getTabCount(),
            wm:getWindow("Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnTeam_Page"):getText())
        tc:setSelectedTab("Team_Page")
        add(tc:isTabContentsSelected(team))

        local a = wm:loadWindowLayout("chatpage.layout", "Global/")
        local b = wm:loadWindowLayout("chatpage.layout", "Team/")
        tc:addTab(a)
        local ok, err = pcall(tc.addTab, tc, b)
        add(a:getName(), b:getName(), wm:getWindow("Global/Page/Input"):getParent() == a, ok,
            err:find("^test:%d+: error in function 'addTab': CEGUI::AlreadyExistsException") ~= nil,
            err:match("Exception: (WindowManager::createWindow .*)$"), tc:getTabCount())
        other:addTab(b)
        add(wm:getWindow("Lobby/Main/Other__auto_TabPane__Buttons__auto_btnPage"):getText(), other:getTabCount())

        -- The sample's way: a page layout whose root has no name, loaded with the page's name as its
        -- prefix, until a page of that name is present.
        for num = 3, 5 do
            local name = "Lobby/Main/Tabs/Page" .. num
            if not wm:isWindowPresent(name) then
                local page = wm:loadWindowLayout("tabpage.layout", name)
                page:setText("Page" .. num)
                tc:addTab(page)
                break
            end
        end
        for num = 3, 5 do
            local name = "Lobby/Main/Tabs/Page" .. num
            if not wm:isWindowPresent(name) then
                tc:addTab(wm:loadWindowLayout("tabpage.layout", name))
                break
            end
        end
        local page3 = wm:getWindow("Lobby/Main/Tabs/Page3")
        add(page3:getName(), tc:getTabContents("Lobby/Main/Tabs/Page3") == page3,
            wm:getWindow("Lobby/Main/Tabs/Page3Button1"):getParent() == page3,
            wm:getWindow("Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPage3"):getText(),
            wm:isWindowPresent("Lobby/Main/Tabs/Page4"), tc:getTabCount())
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"),
              "Global_Page|Team_Page|true|4|Chat|true|"
              "Global/Page|Team/Page|true|false|true|WindowManager::createWindow - A Window object with the name "
              "'Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPage' already exists within the system.|5|"
              "Chat|1|"
              "Lobby/Main/Tabs/Page3|true|true|Page3|true|7");
}

// The prefix of a load is the load's only: a 0.7 layout loaded after it by today's entry has its own
// full names.
TEST_F(Cegui071ScriptSurfaceTest, APrefixEndsWithItsLoad) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        wm:loadWindowLayout("chatpage.layout", "Global/")
        pcall(wm.loadWindowLayout, wm, "missing.layout", "Lost/")
        local after = wm:loadLayoutFromFile("demo8.layout")
        result = after:getName() .. " " .. tostring(wm:isWindowPresent("Demo8/Window1/Controls/Red")) .. " " ..
                 tostring(wm:isWindowPresent("Global/Demo8")) .. " " .. tostring(wm:isWindowPresent("Lost/Demo8"))
    )"),
              "");
    EXPECT_EQ(Global("result"), "Demo8 true false false");
}

// A page destroyed while it is a tab takes its button with it, whichever way it is destroyed; the
// selection moves on, and clicks along the row of buttons find live tabs only.
TEST_F(Cegui071ScriptSurfaceTest, ADestroyedPageTakesItsTabAway) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local system = CEGUI.System:getSingleton()
        system:setGUISheet(wm:loadWindowLayout("lobby.layout"))
        local tc = CEGUI.toTabControl(wm:getWindow("Lobby/Main/Tabs"))
        for num = 3, 4 do
            tc:addTab(wm:loadWindowLayout("tabpage.layout", "Lobby/Main/Tabs/Page" .. num))
        end
        local selections = 0
        tc:subscribeEvent("TabSelectionChanged", function() selections = selections + 1 end)
        tc:setSelectedTab("Lobby/Main/Tabs/Page3")
        wm:destroyWindow(wm:getWindow("Lobby/Main/Tabs/Page3"))
        wm:destroyWindow("Lobby/Main/Tabs/Options")
        local buttons = tc:getChild("__auto_TabPane__Buttons")
        local r = {tc:getTabCount(), buttons:getChildCount(), tc:getTabContentsAtIndex(tc:getSelectedTabIndex()):getName(),
                   tostring(wm:isWindowPresent("Lobby/Main/Tabs__auto_TabPane__Buttons__auto_btnPage3"))}
        system:injectTimePulse(0.1)
        local rect = buttons:getUnclippedOuterRect():get()
        local y = (rect:top() + rect:bottom()) / 2
        local picked = {}
        for x = rect:left() + 1, rect:left() + 200, 4 do
            system:injectMousePosition(x, y)
            system:injectMouseButtonDown(CEGUI.LeftButton)
            system:injectMouseButtonUp(CEGUI.LeftButton)
            local name = tc:getTabContentsAtIndex(tc:getSelectedTabIndex()):getName()
            if picked[#picked] ~= name then picked[#picked + 1] = name end
        end
        r[#r + 1] = table.concat(picked, ",")
        r[#r + 1] = tostring(selections > 0)
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"), "2|2|Lobby/Main/Tabs/Players|false|Lobby/Main/Tabs/Players,Lobby/Main/Tabs/Page4|true");
}

// Values read back as 0.7.1 read them: booleans as its PropertyHelper wrote them ("True", "False"),
// once the script speaks 0.7's forms; a search from no item starts at the first; a drag cursor by
// imageset and image; what 0.7.1 logged
// and ignored (a read-only property written, a write-only one read) is logged and ignored.
TEST_F(Cegui071ScriptSurfaceTest, ValuesReadBackAsTheCegui071ModuleReadThem) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local before = wm:createWindow("DefaultWindow"):getProperty("Visible")
        local root = wm:loadWindowLayout("demo8.layout")
        local red = wm:getWindow("Demo8/Window1/Controls/Red")
        red:setProperty("Disabled", "True")
        local r = {before, red:getProperty("Visible"), red:getProperty("Disabled"), red:getProperty("Text"),
                   CEGUI.PropertyHelper:boolToString(false)}

        local list = CEGUI.toListbox(wm:createWindow("TaharezLook/Listbox", "Demo8/List"))
        root:addChildWindow(list)
        local items = {}
        for i, text in ipairs({"a", "b", "a"}) do
            items[i] = CEGUI.createListboxTextItem(text)
            list:addItem(items[i])
        end
        items[2]:setSelected(true)
        items[3]:setSelected(true)
        local first = list:findItemWithText("a", nil)
        r[#r + 1] = tostring(first == items[1]) .. "," .. tostring(list:findItemWithText("a", first) == items[3]) ..
                    "," .. tostring(list:getNextSelected(nil) == items[2]) .. "," ..
                    tostring(list:findItemWithText("z", nil))
        local foreign = CEGUI.createListboxTextItem("a")
        local ok, err = pcall(list.findItemWithText, list, "a", foreign)
        r[#r + 1] = tostring(ok)
        local gone = items[1]
        list:removeItem(gone)
        ok, err = pcall(list.findItemWithText, list, "a", gone)
        r[#r + 1] = tostring(ok)

        local grid = CEGUI.toMultiColumnList(wm:createWindow("TaharezLook/MultiColumnList", "Demo8/Grid"))
        root:addChildWindow(grid)
        grid:addColumn("One", 0, CEGUI.UDim(0.5, 0))
        local row = grid:addRow()
        grid:setItem(CEGUI.createListboxTextItem("x"), 0, row)
        r[#r + 1] = grid:findColumnItemWithText("x", 0, nil):getText() .. "," ..
                    grid:findListItemWithText("x", nil):getText() .. "," .. tostring(grid:getNextSelected(nil))
        local tree = CEGUI.toTree(wm:createWindow("TaharezLook/Tree", "Demo8/Tree"))
        root:addChildWindow(tree)
        tree:addItem(CEGUI.createTreeItem("leaf"))
        r[#r + 1] = tree:findNextItemWithText("leaf", nil):getText()
        local drag = CEGUI.toDragContainer(wm:createWindow("DragContainer", "Demo8/Drag"))
        drag:setDragCursorImage("TaharezLook", "MouseTarget")
        r[#r + 1] = drag:getDragCursorImage():getName()

        local label = wm:createWindow("TaharezLook/StaticText", "Demo8/Label")
        local pane = wm:createWindow("TaharezLook/ScrollablePane", "Demo8/Pane")
        grid:setProperty("RowCount", "7")
        label:setProperty("HorzExtent", "3")
        label:setProperty("VertExtent", "3")
        pane:getChild("__auto_container__"):setProperty("ChildExtentsArea", "l:0 t:0 r:1 b:1")
        r[#r + 1] = grid:getProperty("ColumnHeader") .. "," .. grid:getRowCount() .. "," .. label:getProperty("HorzExtent")
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"),
              "true|True|True|Red|False|true,true,true,nil|false|false|x,x,nil|leaf|TaharezLook/MouseTarget|,1,0");
    const std::string log = tmp.read("docs/cegui.log");
    for (const char* line :
         {"Attempt to set value of '7' to read only property 'RowCount'",
          "Attempt to set value of '3' to read only property 'HorzExtent'",
          "Attempt to set value of '3' to read only property 'VertExtent'", "to read only property 'ChildExtentsArea'"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Defaults read back in the forms the values do, once the script speaks 0.7's forms, so that 0.7's
// check getProperty(p) == getPropertyDefault(p) holds at the default; a font's read-only Name
// written is logged and let go, as 0.7.1's font did.
TEST_F(Cegui071ScriptSurfaceTest, DefaultsAndAFontsNameAnswerAsTheCegui071ModuleDid) {
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local w = wm:createWindow("DefaultWindow", "Defaults/W")
        w:setProperty("UnifiedXPosition", "{0,5}")  -- moved: no longer at its default; a window is made sized
        local r = {}
        for _, p in ipairs({"Visible", "Disabled", "UnifiedXPosition", "UnifiedHeight"}) do
            r[#r + 1] = p .. "=" .. w:getPropertyDefault(p) .. "," .. tostring(w:getProperty(p) == w:getPropertyDefault(p))
        end
        -- 0.7.1's maximum size defaulted to the whole display: a window at its default is at it.
        r[#r + 1] = "UnifiedMaxSize=" .. w:getPropertyDefault("UnifiedMaxSize") .. "," ..
                    tostring(w:isPropertyDefault("UnifiedMaxSize"))
        fontName = w:getFont():getProperty("Name")
        -- 0.7.1's font properties had no defaults.
        local font = CEGUI.FontManager:getSingleton():get(fontName)
        for _, p in ipairs({"Antialiased", "Name", "PointSize"}) do
            r[#r + 1] = p .. "=" .. font:getPropertyDefault(p)
        end
        result = table.concat(r, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"), "Visible=True,true|Disabled=False,true|UnifiedXPosition={0,0},false|"
                                "UnifiedHeight={0,0},false|UnifiedMaxSize={{1,0},{1,0}},true|Antialiased=|Name=|"
                                "PointSize=");
    ASSERT_EQ(Run(R"(
        local font = CEGUI.FontManager:getSingleton():get(fontName)
        font:setProperty("Name", "Renamed")
        result = tostring(font:getProperty("Name") == fontName)
    )"),
              "");
    EXPECT_EQ(Global("result"), "true");
    const std::string log = tmp.read("docs/cegui.log");
    EXPECT_NE(log.find("FontProperties::Name::set: Attempt to set read-only propery 'Name' on Font '" +
                       Global("fontName") + "'- ignoring."),
              std::string::npos)
        << log;
}

// The surface's own Lua runs under its files' names: a fault of the surface (here an entry that takes
// what it is handed as a window) names the surface's file and line, while a library failure an entry
// raises for the script names the script's line.
TEST_F(Cegui071ScriptSurfaceTest, AFaultOfTheSurfaceNamesItsOwnFileAndLine) {
    const struct {
        const char* script;
        const char* starts;
    } kCases[] = {
        {"local x = 1\nCEGUI.Editbox.getCaratIndex(5)", "cegui071/widget.lua:"},
        {"local wm = CEGUI.WindowManager:getSingleton()\nwm:getWindow('Nope')",
         "test:2: error in function 'getWindow'"},
    };
    for (const auto& c : kCases) {
        const std::string error = Run(c.script);
        EXPECT_EQ(error.rfind(c.starts, 0), 0u) << c.script << "\n" << error;
    }
}
// Installed again on the same state, the surface stands on the library's entries, never on its own
// wrappers: each call goes through one wrapper (not one per install, which runs out of C stack), and
// what a wrapper adds is done once (the time pulse reaches the windows once).
TEST_F(Cegui071ScriptSurfaceTest, InstalledAgainTheSurfaceWrapsNoneOfItsOwnEntries) {
    lua_State* L = game->GetLuaManager()->GetLuaState();
    const int top = lua_gettop(L);
    for (int i = 0; i < 250; ++i)
        gui::cegui071::InstallScriptSurface(L);
    EXPECT_EQ(lua_gettop(L), top) << "the install leaves nothing on the stack";
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():create("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:loadWindowLayout("demo8.layout")
        local red = wm:getWindow("Demo8/Window1/Controls/Red")
        wm:renameWindow(red, "Demo8/Window1/Controls/Blue")
        red:setSize(CEGUI.UVector2(CEGUI.UDim(0, 50), CEGUI.UDim(0, 20)))
        local ok, err = pcall(wm.getWindow, wm, "Nope")
        local system = CEGUI.System:getSingleton()
        system:setGUISheet(root)
        local pulses = 0
        root:subscribeEvent("Updated", function() pulses = pulses + 1 end)
        system:injectTimePulse(0.25)
        result = table.concat({red:getName(), tostring(red:getParent():getChild("Demo8/Window1/Controls/Blue") == red),
                               red:getSize().x.offset .. "," .. red:getSize().y.offset, pulses, tostring(ok), err}, "|")
    )"),
              "");
    EXPECT_EQ(Global("result"), "Demo8/Window1/Controls/Blue|true|50,20|1|false|test:8: error in function 'getWindow': "
                                "CEGUI::UnknownObjectException: WindowManager::getWindow - A Window object with the "
                                "name 'Nope' does not exist within the system");
}
// A static text's "VertCentred" (0.7.1's FalStaticTextProperties.cpp) centres its text, set by a
// script or a 0.7 layout, and reads back so for a script that speaks 0.7's forms; a script in today's
// form reads today's "CentreAligned".
TEST_F(Cegui071ScriptSurfaceTest, AStaticTextsVertCentredCentresAndReadsBackInTheFormOfTheScript) {
    tmp.write("gamedata/gui/layouts/label.layout",
              "<GUILayout><Window Type='TaharezLook/StaticText' Name='Label'>"
              "<Property Name='VertFormatting' Value='VertCentred'/></Window></GUILayout>");
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local root = wm:createWindow("DefaultWindow", "Root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        local text = root:createChild("TaharezLook/StaticText", "Today")
        text:setProperty("VertFormatting", "CentreAligned")
        today = text:getProperty("VertFormatting")
        local old = root:createChild("TaharezLook/StaticText", "Old")
        old:setProperty("VertFormatting", "VertCentred")
        earlier = old:getProperty("VertFormatting") .. "," .. text:getProperty("VertFormatting")
        local layout = wm:loadLayoutFromFile("label.layout")
        root:addChild(layout)
        label = layout:getProperty("VertFormatting")
    )"),
              "");
    EXPECT_EQ(Global("today"), "CentreAligned");
    EXPECT_EQ(Global("earlier"), "VertCentred,VertCentred");
    EXPECT_EQ(Global("label"), "VertCentred");
    for (const char* name : {"Today", "Old", "Label"})
        EXPECT_EQ(Context().getRootWindow()->getChild(name)->getProperty("VertFormatting"), "CentreAligned") << name;
}

// What a modder meets first: a layout saved as "CapWin.layout" is not found by that name, and the
// script's error says why (names are looked up in lower case, and the file is there), by either
// form's entry. A call that fails shows the script's lines in its traceback, never the surface's,
// and its error names what the author can act on: not the library's source files, and where a scheme
// of the type's look is loaded, what is wrong with the type's name rather than whether a scheme was
// loaded.
TEST_F(Cegui071ScriptSurfaceTest, AModdersErrorsSayWhyAndShowTheScriptsLines) {
    const std::string saved = tmp.write("gamedata/gui/layouts/CapWin.layout", kChatPageLayout);
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        local wm = CEGUI.WindowManager:getSingleton()
        local _, today = pcall(wm.loadLayoutFromFile, wm, "CapWin.layout")
        local _, earlier = pcall(wm.loadWindowLayout, wm, "CapWin.layout")
        loaded = today .. "\n" .. earlier
    )"),
              "");
    const std::string why = "CapWin.layout was not found (looked in " + docs + "/gamedata/gui/layouts/capwin.layout, " +
                            tmp.path() + "/gamedata/gui/layouts/capwin.layout and ";
    const std::string reason =
        ": " + saved +
        " is not read, the game's file names being looked up in lower case (gamedata/gui/layouts/"
        "capwin.layout)";
    const std::string loaded = Global("loaded");
    for (const char* entry : {"loadLayoutFromFile", "loadWindowLayout"}) {
        const size_t at = loaded.find(std::string("error in function '") + entry + "'");
        ASSERT_NE(at, std::string::npos) << entry << "\n" << loaded;
        const std::string line = loaded.substr(at, loaded.find('\n', at) - at);
        EXPECT_NE(line.find(why), std::string::npos) << line;
        EXPECT_NE(line.find(reason), std::string::npos) << line;
        EXPECT_EQ(line.find(".cpp:"), std::string::npos) << line;
    }

    // As the host runs a script: its report has the error, then the traceback.
    lua_State* L = game->GetLuaManager()->GetLuaState();
    const char* kScript = "local wm = CEGUI.WindowManager:getSingleton()\n"
                          "local function make(type)\n"
                          "    return wm:createWindow(type, 'Lobby/List')\n"
                          "end\n"
                          "make('TaharezLook/ListBox')\n";
    ASSERT_EQ(luaL_loadbuffer(L, kScript, std::strlen(kScript), "=mywin.lua"), 0);
    ASSERT_NE(CLuaManager::PCallWithReport(L, 0, 0, "Unable to run mywin.lua"), 0);
    const std::string report = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(report.rfind("mywin.lua:3: error in function 'createWindow': CEGUI::UnknownObjectException: A "
                           "WindowFactory object, an alias, or mapping for 'TaharezLook/ListBox' Window objects is "
                           "not registered with the system.\n\nThe type 'TaharezLook/Listbox' is: window types are "
                           "told apart by case.\n",
                           0),
              0u)
        << report;
    const std::string traceback = report.substr(report.find("stack traceback:"));
    EXPECT_EQ(traceback, "stack traceback:\n\t[C]: in function 'createWindow'\n\tmywin.lua:3: in function "
                         "'make'\n\tmywin.lua:5: in main chunk")
        << report;
}

// On a state the host did not open there is no base library of the host's to call: the surface is not
// installed (it never takes the functions from the globals, which a script may have replaced).
TEST_F(Cegui071ScriptSurfaceTest, WithoutTheHostsBaseLibraryTheSurfaceIsNotInstalled) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    tolua_CEGUI_open(L);
    gui::cegui071::InstallScriptSurface(L);
    EXPECT_EQ(lua_gettop(L), 0);
    luaL_getmetatable(L, "CEGUI::Window");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "addChildWindow");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}
}  // namespace
