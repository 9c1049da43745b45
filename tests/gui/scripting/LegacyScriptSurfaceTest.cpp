// A script written for CEGUI 0.7.1's Lua module runs on CEGUI 0.8.7 as it was written: a scheme by
// SchemeManager:create, a layout in 0.7's form by loadWindowLayout, its windows by their full names,
// the sheet and the cursor through System, images by imageset and image, colours, and handlers that
// run when the GUI is driven by injected input. 0.8.7's own forms keep working beside them.
#include "gui/scripting/LegacyScriptSurface.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <lua.hpp>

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

class LegacyScriptSurfaceTest : public GuiManagerTest {
protected:
    void SetUp() override {
        Start(256, 256, 256, 256);
        if (HasFatalFailure())
            return;
        tmp.write("gamedata/gui/layouts/demo8.layout", kDemoLayout);
        tmp.write("gamedata/gui/imagesets_pvr/old.imageset",
                  "<Imageset Name='OldSet' Imagefile='TaharezLook.png' NativeHorzRes='800' NativeVertRes='600'>"
                  "<Image Name='Dot' XPos='2' YPos='3' Width='4' Height='5' XOffset='1'/></Imageset>");
    }
};

// The script of a 0.7 demo: set up as 0.7 did, click the button and the check box by injected input,
// and check what the handlers did and saw.
TEST_F(LegacyScriptSurfaceTest, ScriptWrittenForTheEarlierModuleRunsAsWritten) {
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
TEST_F(LegacyScriptSurfaceTest, WindowsAreFoundByTheirFullNames) {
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
              "Demo8/Window1/Tabs/Page1|__auto_TabPane__Buttons __auto_TabPane__Buttons|Copy_Demo8/Window1/Controls/"
              "Red|Demo8/Window1/Controls/Red|"
              "Demo8/Window1|false|A/B/C true|false A/B/D|false|false|error in function 'getWindow': "
              "CEGUI::UnknownObjectException: WindowManager::getWindow - A Window object with the name 'Nope' does "
              "not exist within the system");
}

// Where one name means two things the arguments choose; the renamed and re-shaped entries answer as
// 0.7's did.
TEST_F(LegacyScriptSurfaceTest, EntriesWhoseMeaningChangedAnswerByTheirArguments) {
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
TEST_F(LegacyScriptSurfaceTest, TheSurfaceStandsAgainOnAGuiStartedAgain) {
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
// The surface's own Lua runs under its files' names: a fault of the surface (here an entry that takes
// what it is handed as a window) names the surface's file and line, while a library failure an entry
// raises for the script names the script's line.
TEST_F(LegacyScriptSurfaceTest, AFaultOfTheSurfaceNamesItsOwnFileAndLine) {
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
TEST_F(LegacyScriptSurfaceTest, InstalledAgainTheSurfaceWrapsNoneOfItsOwnEntries) {
    lua_State* L = game->GetLuaManager()->GetLuaState();
    const int top = lua_gettop(L);
    for (int i = 0; i < 250; ++i)
        gui::InstallLegacyScriptSurface(L);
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
    EXPECT_EQ(Global("result"), "Demo8/Window1/Controls/Blue|true|50,20|1|false|error in function 'getWindow': "
                                "CEGUI::UnknownObjectException: WindowManager::getWindow - A Window object with the "
                                "name 'Nope' does not exist within the system");
}
// On a state the host did not open there is no base library of the host's to call: the surface is not
// installed (it never takes the functions from the globals, which a script may have replaced).
TEST_F(LegacyScriptSurfaceTest, WithoutTheHostsBaseLibraryTheSurfaceIsNotInstalled) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    tolua_CEGUI_open(L);
    gui::InstallLegacyScriptSurface(L);
    EXPECT_EQ(lua_gettop(L), 0);
    luaL_getmetatable(L, "CEGUI::Window");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "addChildWindow");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);
}
}  // namespace
