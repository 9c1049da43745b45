// Script values of what the GUI library frees or lends, through its Lua module on the game's state:
// event arguments kept past their handler, windows read from other objects after their destruction,
// nil where an entry takes a string or an object, the classes' collectors and the module's loaders.
#include "gui/GuiManagerFixture.h"

#include "support/LuaTestSupport.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/WindowManager.h>

#include <string>
#include <vector>

namespace {

const char* const kTry = kLuaTry;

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

// A handler a layout names (a global function or a table's field) is lent its arguments as one a
// script subscribed is: a value it keeps is dead once it returns, also where the next use comes from a
// deeper frame than the one that held them (another event's handler), with no script run in between.
TEST_F(GuiManagerTest, ArgumentsKeptByALayoutsHandlerAreDeadWhereverTheyAreUsedNext) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        function KeepDown(a) kept = CEGUI.toMouseEventArgs(a) end
        handlers = {gui = {}}
        function handlers.gui.ReadKept(a)
            handled = try(function() return kept.handled end)
            window = try(function() return kept.window:getName() end)
        end
        local root = wm:loadLayoutFromString(
            "<GUILayout version='4'><Window type='DefaultWindow' name='laid'>" ..
            "<Event name='MouseButtonDown' function='KeepDown'/>" ..
            "<Event name='MouseButtonUp' function='handlers.gui.ReadKept'/></Window></GUILayout>")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
    )"),
              "");
    gui->InjectFingerDown(10, 10);
    gui->InjectFingerUp(10, 10, 10, 10);
    EXPECT_EQ(Global("handled"), "error in function 'handled': argument #1 is a destroyed object");
    EXPECT_EQ(Global("window"), "error in function 'window': argument #1 is a destroyed object");
    ASSERT_EQ(Run("wm:destroyWindow(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow())"), "");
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

// The library's constructors of some event arguments leave fields unset, pointers among them: what a
// script makes, in each form of making, reads no window, no button and no key until it sets them. A look's
// dimension made without a base dimension reads an absolute 0.
TEST_F(GuiManagerTest, ObjectsAScriptMakesLeaveNoFieldUnset) {
    ASSERT_EQ(Run(R"(
        local w = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "made")
        local made = {}
        for _, make in ipairs({function(c) return c:new(w) end, function(c) return c:new_local(w) end,
                               function(c) return c(w) end}) do
            local drag, activation = make(CEGUI.DragDropEventArgs), make(CEGUI.ActivationEventArgs)
            local mouse, key = make(CEGUI.MouseEventArgs), make(CEGUI.KeyEventArgs)
            made[#made + 1] = table.concat({tostring(drag.dragDropItem), tostring(activation.otherWindow),
                tostring(mouse.button == CEGUI.NoButton), mouse.position.x, mouse.moveDelta.y, mouse.sysKeys,
                mouse.wheelChange, key.scancode, key.codepoint, key.sysKeys}, " ")
        end
        fields = table.concat(made, "\n")
        dimensions = table.concat({CEGUI.Dimension:new():getBaseDimension():getValue(w),
            CEGUI.Dimension:new_local():getBaseDimension():getValue(w),
            CEGUI.Dimension():getBaseDimension():getValue(w)}, " ")
    )"),
              "");
    EXPECT_EQ(Global("fields"), "nil nil true 0 0 0 0 0 0 0\nnil nil true 0 0 0 0 0 0 0\nnil nil true 0 0 0 0 0 0 0");
    EXPECT_EQ(Global("dimensions"), "0 0 0");
}

// The library's module raises its entries' exceptions with their messages, which hold what the script gave
// (a file's name): a "%s" there is text, where it was read as a format's directive.
TEST_F(GuiManagerTest, TheLibrarysErrorsHoldTheScriptsTextAsText) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        refused = try(function() CEGUI.WindowManager:getSingleton():loadLayoutFromFile("%s%n%s%d.layout") end)
    )"),
              "");
    EXPECT_NE(Global("refused").find("%s%n%s%d.layout"), std::string::npos) << Global("refused");
}

// The items a list deletes (removed, the list reset, the list destroyed) are dead; one that the
// script owns (auto-delete off) and one still listed stay usable.
TEST_F(GuiManagerTest, ListItemsTheListDeletesAreDead) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        wm = CEGUI.WindowManager:getSingleton()
        local function list(type, name, ...)
            local w = tolua.cast(wm:createWindow("TaharezLook/" .. type, name), "CEGUI::" .. type)
            for _, item in ipairs({...}) do w:addItem(item) end
            return w
        end
        items = {}
        for _, name in ipairs({"removed", "reset", "owned", "listed", "comboRemoved", "comboGone"}) do
            items[name] = CEGUI.createListboxTextItem(name)
        end
        items.owned:setAutoDeleted(false)
        local box = list("Listbox", "box", items.removed, items.reset, items.owned)
        box:removeItem(items.removed)
        box:resetList()
        listed = list("Listbox", "listed", items.listed)
        local combo = list("Combobox", "combo", items.comboRemoved, items.comboGone)
        combo:removeItem(items.comboRemoved)
        wm:destroyWindow(combo)
        wm:destroyWindow(box)
    )"),
              "");
    Windows().cleanDeadPool();
    ASSERT_EQ(Run(R"(
        reads = {}
        for _, name in ipairs({"removed", "reset", "owned", "listed", "comboRemoved", "comboGone"}) do
            reads[#reads + 1] = name .. ": " .. try(function() return items[name]:getText() end)
        end
        reads = table.concat(reads, "\n")
        items.owned:setAutoDeleted(true)
        listed:addItem(items.owned)
        wm:destroyWindow(listed)
    )"),
              "");
    const std::string dead = "error in function 'getText': argument #1 is a destroyed object";
    EXPECT_EQ(Global("reads"), "removed: " + dead + "\nreset: " + dead +
                                   "\nowned: ok\nlisted: ok\ncomboRemoved: " + dead + "\ncomboGone: " + dead);
}

// Fonts and images their managers destroy (by name, by prefix, all of them) are dead; the others stay.
TEST_F(GuiManagerTest, FontsAndImagesTheManagersDestroyAreDead) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        local fonts, images = CEGUI.FontManager:getSingleton(), CEGUI.ImageManager:getSingleton()
        CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont("DejaVuSans-12")
        font = fonts:createFreeTypeFont("Unused", 10, true, "DejaVuSans.ttf", "")
        brush = images:get("TaharezLook/GenericBrush")
        single = images:create("BasicImage", "Test/Single")
        first = images:create("BasicImage", "Set/First")
        second = images:create("BasicImage", "Set/Second")
        images:destroy("Test/Single")
        kept = brush:getName()
        fonts:destroy("Unused")
        images:destroyImageCollection("Set", false)
    )"),
              "");
    ASSERT_EQ(Run(R"(
        reads = table.concat({try(function() return font:getLineSpacing() end), try(function() return single:getName() end),
                              try(function() return first:getName() end), try(function() return second:getName() end),
                              try(function() return brush:getName() end)}, "\n")
    )"),
              "");
    EXPECT_EQ(Global("kept"), "TaharezLook/GenericBrush");
    EXPECT_EQ(Global("reads"), "error in function 'getLineSpacing': argument #1 is a destroyed object\n"
                               "error in function 'getName': argument #1 is a destroyed object\n"
                               "error in function 'getName': argument #1 is a destroyed object\n"
                               "error in function 'getName': argument #1 is a destroyed object\n"
                               "ok");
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

// A field accessor fetched from its class and called on a value of another class (which it would read
// or write as its own) is a script error; a value of a derived class, or a method's wrong object, as
// the library checks it, behave as before.
TEST_F(GuiManagerTest, FieldAccessorsRefuseAnObjectOfAnotherClass) {
    ASSERT_EQ(Run(kTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        w = wm:createWindow("DefaultWindow", "w")
        u = CEGUI.UDim(0.5, 2)
        args = CEGUI.WindowEventArgs:new(w)
    )"),
              "");
    const std::string wrong = "invalid 'self' in accessing variable ";
    struct Case {
        const char* call;
        std::string outcome;
    } cases[] = {
        {"rawget(CEGUI.WindowEventArgs, '.get').window(u)",
         wrong + "'window': 'CEGUI::WindowEventArgs' expected, got 'CEGUI::UDim'"},
        {"rawget(CEGUI.EventArgs, '.set').handled(u, 5)",
         wrong + "'handled': 'CEGUI::EventArgs' expected, got 'CEGUI::UDim'"},
        {"rawget(CEGUI.WindowEventArgs, '.get').window(io.stdout)",
         wrong + "'window': 'CEGUI::WindowEventArgs' expected, got '[undefined]'"},
        {"rawget(CEGUI.UDim, '.get').scale(w)", wrong + "'scale': 'CEGUI::UDim' expected, got 'CEGUI::Window'"},
        {"CEGUI.Window.getText(u)",
         "error in function 'getText'.\n     argument #1 is 'CEGUI::UDim'; 'const CEGUI::Window' expected.\n"},
        {"rawget(CEGUI.EventArgs, '.get').handled(args)", "ok"},
        {"u.scale", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("outcome = try(function() return ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.call;
    }
    ASSERT_EQ(Run("scale = u.scale wm:destroyWindow(w)"), "");
    EXPECT_EQ(Global("scale"), "0.5");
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
