// The guards of a script class's collectors: a script that calls the class's ".collector" by hand
// frees nothing, and an object the collector owns is freed once, by Lua's collector.
#include "game/script/ScriptCollectors.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <string>

namespace {

// The objects freed, by address, and how many times each.
std::map<const void*, int> g_frees;

// The class's ".collector" as the binding library makes it: deletes the object of its argument's box.
int CountingCollector(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA)
        if (const void* object = *static_cast<void**>(lua_touserdata(L, 1)))
            ++g_frees[object];
    return 0;
}

// The library's collection event: an object the collector owns (registry.tolua_gc[object] = its
// class's metatable) leaves that table and goes to its class's ".collector".
int CollectionEvent(lua_State* L) {
    void* object = *static_cast<void**>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -4);
        lua_getfield(L, -1, ".collector");
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    return 0;
}

class ScriptCollectorsTest : public testing::Test {
protected:
    void SetUp() override {
        g_frees.clear();
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        // A class "Thing" as the library registers it: registry.Thing = mt, registry[mt] = "Thing",
        // its collection event and collector in the metatable, the class table a global.
        luaL_newmetatable(L, "Thing");
        lua_pushvalue(L, -1);
        lua_pushliteral(L, "Thing");
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, &CollectionEvent);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, &CountingCollector);
        lua_setfield(L, -2, ".collector");
        lua_setglobal(L, "Thing");
        GuardScriptCollectors(L);
    }
    void TearDown() override {
        if (L)
            lua_close(L);
    }

    // Makes a value of the class for `object`, names it `name` for the scripts and, when `owned`,
    // gives the object to the collector, as a script's `Thing:new_local()` does.
    void Value(void* object, const char* name, bool owned) {
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = object;
        luaL_getmetatable(L, "Thing");
        lua_setmetatable(L, -2);
        if (owned) {
            lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
            lua_pushlightuserdata(L, object);
            luaL_getmetatable(L, "Thing");
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        lua_setglobal(L, name);
    }

    std::string Run(const char* code) {
        if (luaL_dostring(L, code) == 0)
            return "ok";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }

    lua_State* L = nullptr;
};

// A script reaches ".collector" as a field of the class table and may call it with anything: the
// value the collector owns (its object would be deleted while the value still refers to it, and
// deleted again when the value is collected), a value it does not own, another userdata, nothing.
// Each call is refused and frees nothing; Lua's collector then frees the owned object once.
TEST_F(ScriptCollectorsTest, OnlyTheCollectorCallsTheCollector) {
    int owned = 0;
    int lent = 0;
    Value(&owned, "owned", true);
    Value(&lent, "lent", false);
    const std::string refused = "'.collector' is the collector's: scripts cannot call it";
    for (const char* call : {"Thing['.collector'](owned)", "getmetatable(owned)['.collector'](owned)",
                             "Thing['.collector'](lent)", "Thing['.collector'](io.stdout)", "Thing['.collector']()"}) {
        const std::string outcome = Run(call);
        EXPECT_NE(outcome.find(refused), std::string::npos) << call << ": " << outcome;
        EXPECT_TRUE(g_frees.empty()) << call;
    }
    ASSERT_EQ(Run("owned = nil lent = nil collectgarbage() collectgarbage()"), "ok");
    const std::map<const void*, int> once{{&owned, 1}};
    EXPECT_EQ(g_frees, once);
    lua_close(L);
    L = nullptr;
    EXPECT_EQ(g_frees, once);
}

}  // namespace
