// The texts of the GUI's Lua module that luaL_error takes as text rather than as a format: the module's
// exception messages, by their whole opening up to the quote; outside the module every format is Lua's.
#include "game/script/ScriptErrors.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

TEST(ScriptErrors, OnlyTheModulesExceptionTextsAreTakenAsText) {
    const struct {
        const char* format;
        bool exceptionText;
    } cases[] = {
        {"Exception of type 'CEGUI::InvalidRequestException' was thrown by function 'load'\nMessage: a%sb", true},
        {"Unknown exception thrown by function 'load%s'", true},
        {"Exception of type '", true},
        {"Exception of type X", false},  // the opening without its quote
        {"Exception of type", false},
        {"exception of type 'X'", false},
        {"Unknown exception thrown by function load", false},
        {"bad argument #1 to 'load' (%s)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scripterrors::IsGuiModuleExceptionText(c.format), c.exceptionText) << c.format;

    // Called from anywhere but the module, such a text is a format as Lua reads it.
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    lua_pushcfunction(L, [](lua_State* state) { return luaL_error(state, "Exception of type '%s'", "X"); });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "Exception of type 'X'");
    lua_close(L);
}

}  // namespace
