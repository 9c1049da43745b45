// What the GUI throws reaches the scripts as a Lua error naming the entry, also inside pcall: the
// library's entries whose exceptions pass through the module, those the module catches itself (it
// used to return nothing, as if the call had succeeded), and the game package's GUI entries.
#include "game/script/ScriptEvents.h"
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Window.h>

#include <string>

namespace {

// Standard output less the GUI's trace lines (presses, deactivations, lost captures).
std::string WithoutTraceLines(const std::string& out) {
    std::string kept;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const size_t next = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(at, next - at);
        if (line.rfind("MouseButtonDown:", 0) != 0 && line.rfind("Deactivated:", 0) != 0 &&
            line.rfind("CaptureLost:", 0) != 0)
            kept += line;
        at = next;
    }
    return kept;
}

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
    const std::string unknown = "CEGUI::UnknownObjectException: ";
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
         "false: error in function 'getAnimationAtIdx': CEGUI::InvalidRequestException: "},
        // Their exceptions pass through the module.
        {"root:getProperty('NoSuchProperty')", "false: error in function 'getProperty': " + unknown},
        {"CEGUI.ImageManager:getSingleton():get('No/Image')", "false: error in function 'get': " + unknown},
        {"CEGUI.FontManager:getSingleton():get('NoFont')", "false: error in function 'get': " + unknown},
        {"CEGUI.SchemeManager:getSingleton():createFromFile('missing.scheme')",
         "false: error in function 'createFromFile': CEGUI::FileIOException: "},
        {"CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultFont('NoFont')",
         "false: error in function 'setDefaultFont': " + unknown},
        // The module turns this one into a Lua error of its own, without the reason.
        {"wm:loadLayoutFromFile('missing.layout')",
         "false: error in function 'loadLayoutFromFile': CEGUI::FileIOException: "},
        // The game package's GUI entries.
        {"CEGUI.AnimateManager:getSingleton():create('missing.xml')",
         "false: error in function 'create': CEGUI::FileIOException: "},
        {"CEGUI.PropertyAnimationManager:getSingleton():getAnimation('none')",
         "false: error in function 'getAnimation': " + unknown},
        {"renderer:createTexture(CEGUI.Sizef(4, 4), 3)",
         "false: error in function 'createTexture': CEGUI::RendererException: "},
        // What succeeds still gives its results.
        {"root:getChild('child'):getName()", "true: child"},
        {"root:getUserString('key')", "true: value"},
        {"tostring(root:getChildRecursive('NoSuchWindow'))", "true: nil"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("result = outcome(function() return ") + c.call + " end)"), "") << c.call;
        const std::string result = Global("result");
        EXPECT_EQ(result.substr(0, c.start.size()), c.start) << c.call << "\n" << result;
        // The library's exception as its author can act on it: its kind and reason, not the function,
        // source file and line that threw it.
        EXPECT_EQ(result.find(".cpp:"), std::string::npos) << c.call << "\n" << result;
    }
    // Outside pcall the error stops the script with its message.
    EXPECT_EQ(Run("root:getChild('NoSuchWindow') reached = true").find("error in function 'getChild': " + unknown),
              std::string("test:1: ").size());
    EXPECT_EQ(Global("reached"), "<nil>");
    ASSERT_EQ(Run("wm:destroyWindow(root)"), "");
}

// A script author's mistakes give the library's reason (the file and why) and the place in the
// script that made the call.
TEST_F(GuiManagerTest, ErrorsNameTheirCauseAndTheScriptsPlace) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        CEGUI.SchemeManager:getSingleton():createFromFile("TaharezLook.scheme")
        plain = wm:createWindow("DefaultWindow", "plain")
        button = wm:createWindow("TaharezLook/Button", "button")
    )"),
              "");
    struct Case {
        const char* call;
        const char* entry;
        const char* reason;  // words of the library's message
    } cases[] = {
        {"CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLok.scheme')", "createFromFile",
         "TaharezLok.scheme was not found"},
        {"wm:loadLayoutFromFile('missing.layout')", "loadLayoutFromFile", "missing.layout was not found"},
        {"button:setLookNFeel('TaharezLook/NoSuchLook')", "setLookNFeel",
         "WidgetLook 'TaharezLook/NoSuchLook' does not exist (the window keeps its look)"},
        {"plain:setLookNFeel('TaharezLook/Button')", "setLookNFeel",
         "There must be a window renderer assigned to the window 'plain'"},
        {"CEGUI.FontManager:getSingleton():createFromFile('Missing.font')", "createFromFile",
         "Missing.font was not found"},
    };
    for (const Case& c : cases) {
        // The call on line 3 of the chunk, inside a function called through pcall.
        ASSERT_EQ(Run(std::string("local ok, err = pcall(function()\n\n") + c.call + "\nend)\nresult = err"), "")
            << c.call;
        const std::string result = Global("result");
        const std::string start = std::string("test:3: error in function '") + c.entry + "': ";
        EXPECT_EQ(result.substr(0, start.size()), start) << result;
        EXPECT_NE(result.find(c.reason), std::string::npos) << result;
    }

    // A handler registered by a name that names no function: the report says where it was registered.
    CLuaManager::OpenLuaLog();
    ASSERT_EQ(Run("local manager = CGameManager:GetGameManager()\n"
                  "manager:RegistProcess(CGameManager.Script, 77, 'NoSuchHandler')"),
              "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(game->GetLuaManager()->CallEvent(ScriptEvent::Script, 77, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'NoSuchHandler'"), std::string::npos) << out;
    EXPECT_NE(out.find("(registered at test:2)"), std::string::npos) << out;
    EXPECT_NE(tmp.read("docs/lua_log.txt").find("(registered at test:2)"), std::string::npos);
    EXPECT_EQ(Run("looks = button:getLookNFeel()"), "");
    EXPECT_EQ(Global("looks"), "TaharezLook/Button");
    ASSERT_EQ(Run("wm:destroyWindow(plain) wm:destroyWindow(button)"), "");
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

// A script's handler that fails while the GUI runs it for the player (a click, the time pulse) is
// reported as the host reports its own handlers' errors: on the terminal and in the script log,
// whole, the failing place first. The library finishes the click: the button lets the input go.
TEST_F(GuiManagerTest, AHandlerFailingOnInputIsReportedWithItsPlaceFirst) {
    CLuaManager::OpenLuaLog();
    const std::string file = "gamedata/script/mywin.lua";
    const std::string preamble = R"(local wm = CEGUI.WindowManager:getSingleton()
root = wm:createWindow("DefaultWindow", "root")
CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
root:addChild(wm:createWindow("CEGUI/PushButton", "ok")) root:getChild("ok"):setProperty("Area", "{{0,10},{0,10},{0,110},{0,50}}")
function OnBroken(args)
    error("the handler broke")
end
)";
    const std::string laid = "<GUILayout version='4'><Window type='CEGUI/PushButton' name='laid'>"
                             "<Property name='Area' value='{{0,10},{0,10},{0,110},{0,50}}'/>"
                             "<Event name='Clicked' function='OnBroken'/></Window></GUILayout>";
    struct Case {
        std::string subscribe;  // line 8 of the script
        const char* handler;    // as the report names it
        const char* calls;      // the traceback below the failing line
        bool click;             // a finger press and release on the button; otherwise a time pulse
    } cases[] = {
        {"root:getChild('ok'):subscribeEvent('Clicked', 'OnBroken')", "OnBroken", "<gamedata/script/mywin.lua:5>",
         true},
        {"root:getChild('ok'):subscribeEvent('Clicked', OnBroken)", "function <gamedata/script/mywin.lua:5>",
         "<gamedata/script/mywin.lua:5>", true},
        {"root:addChild(wm:loadLayoutFromString([[" + laid + "]]))", "OnBroken", "<gamedata/script/mywin.lua:5>", true},
        {"root:getChild('ok'):subscribeEvent('Updated', function(args) OnBroken(args) end)",
         "function <gamedata/script/mywin.lua:8>",
         "'OnBroken'\n\tgamedata/script/mywin.lua:8: in function <gamedata/script/mywin.lua:8>", false},
    };
    for (const Case& c : cases) {
        // Each case's report is a first one: the same report made again would only be counted.
        CLuaManager::SayRepeatedScriptErrors(true);
        tmp.write(file, preamble + c.subscribe + "\n");
        ASSERT_EQ(game->GetLuaManager()->DoFile(file), 1) << c.subscribe;
        testing::internal::CaptureStdout();
        if (c.click) {
            gui->InjectFingerDown(50, 30);
            gui->InjectFingerUp(50, 30, 50, 30);
        } else {
            gui->InjectTimePulse(0.1f);
        }
        const std::string out = WithoutTraceLines(testing::internal::GetCapturedStdout());
        const std::string report = file + ":6: the handler broke\nUnable to call Lua event handler: '" + c.handler +
                                   "'\nstack traceback:\n\t[C]: in function 'error'\n\t" + file + ":6: in function " +
                                   c.calls + "\n";
        EXPECT_EQ(out, report) << c.subscribe;
        EXPECT_NE(tmp.read("docs/lua_log.txt").find(":" + report), std::string::npos) << c.subscribe;
        EXPECT_EQ(Context().getInputCaptureWindow(), nullptr) << c.subscribe;
        ASSERT_EQ(Run("CEGUI.WindowManager:getSingleton():destroyWindow(root)"), "");
    }

    // A handler the library runs itself (subscribed by name from native code) is reported there too.
    tmp.write(file, preamble);
    ASSERT_EQ(game->GetLuaManager()->DoFile(file), 1);
    Context().getRootWindow()->getChild("ok")->subscribeScriptedEvent("Clicked", "OnBroken");
    testing::internal::CaptureStdout();
    gui->InjectFingerDown(50, 30);
    gui->InjectFingerUp(50, 30, 50, 30);
    const std::string out = WithoutTraceLines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(out.find(file + ":6: the handler broke\nUnable to call Lua event handler"), 0u) << out;
    EXPECT_NE(tmp.read("docs/lua_log.txt").find(":" + out), std::string::npos) << out;

    // An event a script fires itself gives the handler's error to that script, which may catch it.
    const std::string logBefore = tmp.read("docs/lua_log.txt");
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(R"(
        root:getChild("ok"):subscribeEvent("Clicked", "OnBroken")
        local ok, err = pcall(function()
            root:getChild("ok"):fireEvent("Clicked", CEGUI.WindowEventArgs:new(root:getChild("ok")))
        end)
        fired = tostring(ok) .. ": " .. err
        CEGUI.WindowManager:getSingleton():destroyWindow(root)
    )"),
              "");
    EXPECT_EQ(WithoutTraceLines(testing::internal::GetCapturedStdout()), "");
    EXPECT_EQ(Global("fired").find("false: "), 0u) << Global("fired");
    EXPECT_NE(Global("fired").find(file + ":6: the handler broke"), std::string::npos) << Global("fired");
    EXPECT_EQ(tmp.read("docs/lua_log.txt"), logBefore);
}

}  // namespace
