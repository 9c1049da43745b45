// What the GUI throws reaches the scripts as a Lua error naming the entry, also inside pcall: the
// library's entries whose exceptions pass through the module, those the module catches itself (it
// used to return nothing, as if the call had succeeded), and the game package's GUI entries.
#include "GuiManagerFixture.h"

#include <string>

namespace {

TEST_F(GuiManagerTest, EveryGuiEntryThatThrowsRaisesALuaError) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        root:addChild(wm:createWindow("DefaultWindow", "child"))
        root:setUserString("key", "value")
        animations = CEGUI.AnimationManager:getSingleton()
        renderer = tolua.cast(CEGUI.System:getSingleton():getRenderer(), "CEGUI::Direct3D9Renderer")
        -- What pcall gives: "false: <error without its position>" or "true: <results>".
        function outcome(f)
            local results = {pcall(f)}
            local ok = table.remove(results, 1)
            if not ok then
                return "false: " .. string.gsub(tostring(results[1]), "^[^\n:]*:%d+: ", "")
            end
            for i = 1, select("#", unpack(results)) do results[i] = tostring(results[i]) end
            return "true: " .. table.concat(results, " ")
        end
    )"),
              "");
    const std::string unknown = "CEGUI::UnknownObjectException in function '";
    struct Case {
        const char* call;
        std::string start;  // of the outcome
    } cases[] = {
        // The module catches these itself.
        {"root:getChild('NoSuchWindow')", "false: error in function 'getChild': " + unknown},
        {"root:getChild(4242)", "false: error in function 'getChild': " + unknown},
        {"root:getChildElement('NoSuchWindow')", "false: error in function 'getChildElement': " + unknown},
        {"root:getUserString('nokey')", "false: error in function 'getUserString': " + unknown},
        {"wm:createWindow('NoSuchType', 'x')", "false: error in function 'createWindow': " + unknown},
        {"animations:getAnimation('none')", "false: error in function 'getAnimation': " + unknown},
        {"animations:instantiateAnimation('none')", "false: error in function 'instantiateAnimation': " + unknown},
        {"animations:destroyAnimation('none')", "false: error in function 'destroyAnimation': " + unknown},
        {"animations:getAnimationAtIdx(99)",
         "false: error in function 'getAnimationAtIdx': CEGUI::InvalidRequestException in function '"},
        // Their exceptions pass through the module.
        {"root:getProperty('NoSuchProperty')", "false: error in function 'getProperty': " + unknown},
        {"CEGUI.ImageManager:getSingleton():get('No/Image')", "false: error in function 'get': " + unknown},
        {"CEGUI.FontManager:getSingleton():get('NoFont')", "false: error in function 'get': " + unknown},
        {"CEGUI.SchemeManager:getSingleton():createFromFile('missing.scheme')",
         "false: error in function 'createFromFile': CEGUI::FileIOException in function '"},
        {"CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont('NoFont')",
         "false: error in function 'setDefaultFont': " + unknown},
        // The module turns this one into a Lua error itself.
        {"wm:loadLayoutFromFile('missing.layout')",
         "false: Exception of type 'CEGUI::Exception' was thrown by function 'loadLayoutFromFile'"},
        // The game package's GUI entries.
        {"CEGUI.AnimateManager:getSingleton():create('missing.xml')",
         "false: error in function 'AnimateManager_create': CEGUI::FileIOException in function '"},
        {"CEGUI.PropertyAnimationManager:getSingleton():getAnimation('none')",
         "false: error in function 'PropertyAnimationManager_getAnimation': " + unknown},
        {"renderer:createTexture(CEGUI.Sizef(4, 4), 3)",
         "false: error in function 'GuiRenderer_createBlankTexture': CEGUI::RendererException in function '"},
        // What succeeds still gives its results.
        {"root:getChild('child'):getName()", "true: child"},
        {"root:getUserString('key')", "true: value"},
        {"tostring(root:getChildRecursive('NoSuchWindow'))", "true: nil"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("result = outcome(function() return ") + c.call + " end)"), "") << c.call;
        const std::string result = Global("result");
        EXPECT_EQ(result.substr(0, c.start.size()), c.start) << c.call << "\n" << result;
    }
    // Outside pcall the error stops the script with its message.
    EXPECT_EQ(Run("root:getChild('NoSuchWindow') reached = true").find("error in function 'getChild': " + unknown),
              std::string("test:1: ").size());
    EXPECT_EQ(Global("reached"), "<nil>");
    ASSERT_EQ(Run("wm:destroyWindow(root)"), "");
}

// An exception the library throws and catches inside an event handler's own call belongs to that
// call: the entry that fired the event does not raise it.
TEST_F(GuiManagerTest, AnExceptionCaughtInAHandlerStaysWithTheHandler) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        root:subscribeEvent("ChildAdded", function(args)
            handled = tostring((pcall(function() return root:getChild("NoSuchWindow") end)))
        end)
        added = tostring((pcall(function() root:addChild(wm:createWindow("DefaultWindow", "child")) end)))
        count = root:getChildCount()
        wm:destroyWindow(root)
    )"),
              "");
    EXPECT_EQ(Global("handled"), "false");
    EXPECT_EQ(Global("added"), "true");
    EXPECT_EQ(Global("count"), "1");
}

}  // namespace
