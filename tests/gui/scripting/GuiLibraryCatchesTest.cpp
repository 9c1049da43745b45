// The table of CEGUI's Lua module entries that catch the library's exceptions themselves
// (gui/scripting/NativeCatches.h) is the module's own: read from the unwind tables of the installed module,
// every entry that catches is in it and nothing else is. A rebuilt module that catches elsewhere
// fails here instead of changing what scripts see.
#include "NativeCatchReader.h"
#include "gui/scripting/NativeCatches.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

int tolua_CEGUI_open(lua_State* state);

namespace {

bool InModule(lua_CFunction function) {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(function), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "CEGUILuaScriptModule") != nullptr;
}

// Every entry of the module reachable from the table at the top (fields and metatables), as
// "Class::entry" when it catches.
void CollectCatchingEntries(lua_State* L, std::set<const void*>& visited, std::set<std::string>& catching,
                            int* entries) {
    const int table = lua_gettop(L);
    if (!visited.insert(lua_topointer(L, table)).second)
        return;
    lua_pushvalue(L, table);
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::string className = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    if (className.compare(0, 6, "const ") == 0)
        className.erase(0, 6);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (lua_istable(L, -1)) {
            CollectCatchingEntries(L, visited, catching, entries);
        } else if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1) && InModule(lua_tocfunction(L, -1))) {
            const std::string name = lua_tostring(L, -2);
            ++*entries;
            if (!className.empty() && name.compare(0, 2, "__") != 0 &&
                guitest::CatchesExceptions(reinterpret_cast<const void*>(lua_tocfunction(L, -1))))
                catching.insert(className + "::" + name);
        }
        lua_pop(L, 1);
    }
    if (lua_getmetatable(L, table)) {
        CollectCatchingEntries(L, visited, catching, entries);
        lua_pop(L, 1);
    }
}

TEST(GuiLibraryCatchesTest, TheTableNamesEveryEntryOfTheInstalledModuleThatCatches) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    tolua_CEGUI_open(L);
    lua_getglobal(L, "CEGUI");
    ASSERT_TRUE(lua_istable(L, -1));
    std::set<const void*> visited;
    std::set<std::string> catching;
    int entries = 0;
    CollectCatchingEntries(L, visited, catching, &entries);
    lua_close(L);

    EXPECT_GT(entries, 1000);  // the module's entries were read, not an empty table
    const std::vector<std::string>& table = gui::LibraryEntriesThatCatch();
    EXPECT_EQ(std::vector<std::string>(catching.begin(), catching.end()), table);
    // The lookup the guard makes, for a class's table and its const twin.
    EXPECT_TRUE(gui::LibraryEntryCatches("CEGUI::Window", "getChild"));
    EXPECT_TRUE(gui::LibraryEntryCatches("const CEGUI::Window", "getChild"));
    EXPECT_FALSE(gui::LibraryEntryCatches("CEGUI::Window", "getChildRecursive"));
}

}  // namespace
