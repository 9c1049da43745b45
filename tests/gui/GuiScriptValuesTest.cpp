// Script values of what the GUI library frees or lends, through its Lua module on the game's state:
// event arguments kept past their handler, windows read from other objects after their destruction,
// nil where an entry takes a string or an object, the classes' collectors and the module's loaders.
#include "GuiManagerFixture.h"

#include "support/LuaTestSupport.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/WindowManager.h>

#include <string>
#include <vector>

namespace {

// Lua that defines try(f): "ok", or the error f raised (without the position Lua puts before it).
const char kTry[] = R"(
    function try(f)
        local ok, err = pcall(f)
        return ok and "ok" or (string.gsub(tostring(err), "^[^\n:]*:%d+: ", ""))
    end
)";

// The arguments a handler gets are lent: once it returned, a value of them it kept is dead, whatever
// the class of the arguments and however the handler was subscribed (a function, a function's name,
// a layout's event) or the event fired (by a script's call, by the player's finger).
TEST_F(GuiManagerTest, EventArgumentsAreDeadOnceTheirHandlerReturns) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        local root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        local w = wm:createWindow("DefaultWindow", "w")
        root:addChild(w)
        kept = {}
        function KeepNamed(a) kept.named = CEGUI.toWindowEventArgs(a) end
        function KeepLaid(a) kept.laid = CEGUI.toWindowEventArgs(a) end
        w:subscribeEvent("Shown", function(a)
            kept.shown = CEGUI.toWindowEventArgs(a)
            inside = kept.shown.window:getName()
        end)
        w:subscribeEvent("Hidden", "KeepNamed")
        w:subscribeEvent("Activated", function(a) kept.activated = CEGUI.toActivationEventArgs(a) end)
        local function keepMouse(a) kept.mouse = CEGUI.toMouseEventArgs(a) end
        root:subscribeEvent("MouseButtonDown", keepMouse)
        w:subscribeEvent("MouseButtonDown", keepMouse)
        local laid = wm:loadLayoutFromString(
            "<GUILayout version='4'><Window type='DefaultWindow' name='laid'>" ..
            "<Event name='Hidden' function='KeepLaid'/></Window></GUILayout>")
        root:addChild(laid)
        w:hide()
        w:show()
        w:activate()
        laid:hide()
    )"),
              "");
    gui->InjectFingerDown(10, 10);
    ASSERT_EQ(Run(R"(
        reads = {}
        for name, args in pairs(kept) do reads[#reads + 1] = name .. ": " .. try(function() return args.handled end) end
        table.sort(reads)
        reads = table.concat(reads, "\n")
        window = try(function() return kept.shown.window:getName() end)
        written = try(function() kept.mouse.handled = 1 end)
    )"),
              "");
    EXPECT_EQ(Global("inside"), "w");
    EXPECT_EQ(Global("reads"), "activated: error in function 'handled': argument #1 is a destroyed object\n"
                               "laid: error in function 'handled': argument #1 is a destroyed object\n"
                               "mouse: error in function 'handled': argument #1 is a destroyed object\n"
                               "named: error in function 'handled': argument #1 is a destroyed object\n"
                               "shown: error in function 'handled': argument #1 is a destroyed object");
    EXPECT_EQ(Global("window"), "error in function 'window': argument #1 is a destroyed object");
    EXPECT_EQ(Global("written"), "error in function 'handled': argument #1 is a destroyed object");
}

// A window pointer kept by another object (arguments a script made) gives a dead value once the
// window is destroyed, as a value of the window itself does; a window made later works.
TEST_F(GuiManagerTest, WindowsReadFromOtherObjectsAfterTheirDestructionAreDead) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        local b = wm:createWindow("DefaultWindow", "b")
        args = CEGUI.WindowEventArgs:new(b)
        activation = CEGUI.ActivationEventArgs:new(b)
        activation.otherWindow = b
        element = CEGUI.ElementEventArgs:new(b)
        before = args.window:getName()
        wm:destroyWindow(args.window)
    )"),
              "");
    Windows().cleanDeadPool();
    ASSERT_EQ(Run(R"(
        reads = table.concat({
            try(function() return args.window:getName() end),
            try(function() return activation.otherWindow:getName() end),
            try(function() return element.element:getChildCount() end),
        }, "\n")
        local fresh = wm:createWindow("DefaultWindow", "fresh")
        args.window = fresh
        after = args.window:getName()
        wm:destroyWindow(fresh)
    )"),
              "");
    EXPECT_EQ(Global("before"), "b");
    EXPECT_EQ(Global("reads"), "error in function 'getName': argument #1 is a destroyed object\n"
                               "error in function 'getName': argument #1 is a destroyed object\n"
                               "error in function 'getChildCount': argument #1 is a destroyed object");
    EXPECT_EQ(Global("after"), "fresh");
}

// nil where the library's entry takes a string (which it would pass on as a null pointer) or an object
// is a script error; nil for a flag or an untyped pointer still passes.
TEST_F(GuiManagerTest, NilWhereTheLibraryTakesAStringOrAnObjectIsAScriptError) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run("wm = CEGUI.WindowManager:getSingleton() w = wm:createWindow('DefaultWindow', 'w')"), "");
    struct Case {
        const char* call;
        const char* outcome;
    } cases[] = {
        {"CEGUI.createListboxTextItem(nil)",
         "error in function 'createListboxTextItem': argument #1 is nil; a string is expected"},
        {"w:setText(nil)", "error in function 'setText': argument #2 is nil; a string is expected"},
        {"wm:createWindow(nil, 'x')", "error in function 'createWindow': argument #2 is nil; a string is expected"},
        {"w:setProperty('Text', nil)", "error in function 'setProperty': argument #3 is nil; a string is expected"},
        {"w:setFont(nil)", "error in function 'setFont'.\n     argument #2 is 'nil'; 'const CEGUI::Font' expected.\n"},
        {"w:setArea(nil)", "error in function 'setArea'.\n     argument #2 is 'nil'; 'const CEGUI::URect' expected.\n"},
        {"CEGUI.createListboxTextItem('item', 0, nil, false, true):getText()", "ok"},
        {"w:setVisible(nil)", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() return ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.call;
    }
    ASSERT_EQ(Run("visible = tostring(w:isVisible()) wm:destroyWindow(w)"), "");
    EXPECT_EQ(Global("visible"), "false");
}

// The library's classes have their collectors out of the scripts' reach as the packages' do.
TEST_F(GuiManagerTest, EveryLibraryClassGuardsItsCollector) {
    int classes = 0;
    EXPECT_EQ(gametest::UnguardedCollectors(game->GetLuaManager()->GetLuaState(), &classes),
              std::vector<std::string>());
    EXPECT_GT(classes, 600);
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local owned = CEGUI.UDim(0.5, 2)
        CEGUI.UDim.__gc(owned)
        afterGc = try(function() return owned.scale end)
        noValue = try(function() CEGUI.Window.__gc() end)
    )"),
              "");
    EXPECT_EQ(Global("afterGc"), "error in function 'scale': argument #1 is a destroyed object");
    EXPECT_EQ(Global("noValue"), "'__gc' is the collector's: it takes a value of a script class, not nothing");
}

// The module's own loaders (System:executeScriptString and executeScriptFile) take source text only.
TEST_F(GuiManagerTest, TheLibrarysScriptLoadersRefuseBinaryChunks) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        local system = CEGUI.System:getSingleton()
        local dump = string.dump(function() ranBinary = true end)
        local function write(name, bytes) local f = assert(io.open(name, "wb")) f:write(bytes) f:close() end
        write("compiled.lua", dump)
        write("text.lua", "ranFile = 'file'")
        fromString = try(function() system:executeScriptString(dump) end)
        fromFile = try(function() system:executeScriptFile("compiled.lua") end)
        textString = try(function() system:executeScriptString("ranString = 'string'") end)
        textFile = try(function() system:executeScriptFile("text.lua") end)
    )"),
              "");
    const std::string refused = "binary chunks are refused (scripts are loaded from source text only)";
    EXPECT_EQ(Global("fromString"), "error in function 'executeScriptString': " + refused);
    EXPECT_EQ(Global("fromFile"), "error in function 'executeScriptFile': compiled.lua: " + refused);
    EXPECT_EQ(Global("ranBinary"), "<nil>");
    EXPECT_EQ(Global("textString"), "ok");
    EXPECT_EQ(Global("textFile"), "ok");
    EXPECT_EQ(Global("ranString"), "string");
    EXPECT_EQ(Global("ranFile"), "file");
}

}  // namespace
