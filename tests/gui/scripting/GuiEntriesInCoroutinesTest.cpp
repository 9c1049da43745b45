// A script's call of the GUI library made in a coroutine takes the errors of the handlers it fires, as a
// call in the script's main body does; once it returns, a handler the library runs on its own (the time
// pulse) is the library's again, its error reported, not raised into whatever Lua code runs next. And a
// window's event fired by a script with an element's arguments that name the window alive is no error.
#include "gui/GuiManagerFixture.h"

#include <string>

namespace {

// Resumes `code` in a coroutine from native code, with no Lua call standing on the game's state (as the
// host resumes a script's coroutine); the error text, or "" when it ran through.
std::string ResumeFromNative(lua_State* L, const std::string& code) {
    lua_State* co = lua_newthread(L);
    std::string error;
    if (luaL_loadbuffer(co, code.data(), code.size(), "=coroutine") != 0 || lua_resume(co, 0) > LUA_YIELD)
        error = lua_tostring(co, -1);
    lua_pop(L, 1);
    return error;
}

TEST_F(GuiManagerTest, AHandlersErrorInACoroutineIsItsCallsAndOnlyWhileTheCallRuns) {
    CLuaManager::OpenLuaLog();
    lua_State* L = game->GetLuaManager()->GetLuaState();
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        CEGUI.System:getSingleton():getDefaultGUIContext():setRootWindow(root)
        root:subscribeEvent("TextChanged", function() error("the text handler fails", 0) end)
    )"),
              "");
    // The handler's error is the call's, caught in the coroutine, whether the coroutine runs from a
    // script's body or from native code, with or without a yield before the call.
    const struct {
        const char* what;
        const char* code;
        bool fromNative;
    } cases[] = {
        {"from a script",
         "local co = coroutine.create(function() caught = {pcall(root.setText, root, 'a')} end) "
         "assert(coroutine.resume(co))",
         false},
        {"from a script, after a yield",
         "local co = coroutine.create(function() coroutine.yield() caught = {pcall(root.setText, root, 'b')} end) "
         "assert(coroutine.resume(co)) assert(coroutine.resume(co))",
         false},
        {"from native code", "caught = {pcall(root.setText, root, 'c')}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run("caught = {}"), "");
        ASSERT_EQ(c.fromNative ? ResumeFromNative(L, c.code) : Run(c.code), "");
        ASSERT_EQ(Run("ok, err = tostring(caught[1]), caught[2]"), "");
        EXPECT_EQ(Global("ok"), "false");
        EXPECT_EQ(Global("err"), "the text handler fails");
    }

    // A call made in a coroutine the host resumed ended: the time pulse's handler, which the library
    // runs with nothing of the scripts' standing, is the library's own. Its error is reported, and the
    // pulse goes on to the next window.
    ASSERT_EQ(Run(R"(
        pulses = 0
        root:subscribeEvent("Updated", function() error("the pulse handler fails", 0) end)
        root:createChild("DefaultWindow", "after"):subscribeEvent("Updated", function() pulses = pulses + 1 end)
    )"),
              "");
    ASSERT_EQ(ResumeFromNative(L, "root:setProperty('Alpha', '0.5')"), "");
    testing::internal::CaptureStdout();
    gui->InjectTimePulse(0.1f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("the pulse handler fails\nUnable to call Lua event handler"), std::string::npos) << out;
    EXPECT_EQ(Global("pulses"), "1");
    ASSERT_EQ(Run("CEGUI.WindowManager:getSingleton():destroyWindow(root)"), "");
}

// The library's own handlers of a window's events take an element's arguments as a window's: those
// that name the window alive are fired, those that name it destroyed are refused.
TEST_F(TaharezSheetTest, AWindowsEventFiredWithAnElementsArgumentsNamingItAliveRuns) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        tabs = wm:createWindow("TaharezLook/TabControl", "tabs")
        page = wm:createWindow("DefaultWindow", "page")
        tabs:addChild(page)
        page:subscribeEvent("TextChanged", function() seen = "yes" end)
        alive = try(function() page:fireEvent("TextChanged", CEGUI.ElementEventArgs(page)) end)
        local gone = wm:createWindow("DefaultWindow", "gone")
        local args = CEGUI.ElementEventArgs(gone)
        wm:destroyWindow(gone)
        wm:cleanDeadPool()
        destroyed = try(function() page:fireEvent("TextChanged", args) end)
        wm:destroyWindow(tabs)
    )"),
              "");
    EXPECT_EQ(Global("alive"), "ok");
    EXPECT_EQ(Global("seen"), "yes");
    EXPECT_NE(Global("destroyed").find("arguments that name a window alive"), std::string::npos) << Global("destroyed");
}

}  // namespace
