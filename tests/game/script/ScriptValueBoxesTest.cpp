// Emptying the values of a freed block, whether the host walks its tables or looks the block's
// addresses up one by one (a short block beside many other values held); the room of parts gone.
#include "game/script/ScriptValueBoxes.h"
#include "foundation/ScriptValues.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <vector>

namespace {

class ScriptBoxes : public testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        for (const char* key : {"tolua_ubox", "tolua_gc", ScriptValues::kCreatedKey, ScriptValues::kLoansKey}) {
            lua_newtable(L);
            lua_setfield(L, LUA_REGISTRYINDEX, key);
        }
        lua_newtable(L);  // the boxes made, by address
        lua_setfield(L, LUA_REGISTRYINDEX, "test_boxes");
    }
    void TearDown() override { lua_close(L); }

    // A box of `address` in the box cache, noted in `table` too when given.
    void Box(const void* address, const char* table = nullptr) {
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        *static_cast<const void**>(lua_newuserdata(L, sizeof(void*))) = address;
        lua_getfield(L, LUA_REGISTRYINDEX, "test_boxes");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        if (table) {
            lua_getfield(L, LUA_REGISTRYINDEX, table);
            lua_pushlightuserdata(L, const_cast<void*>(address));
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }

    // The box still holds its address, and the cache and `table` still know it.
    bool Alive(const void* address, const char* table = nullptr) {
        lua_getfield(L, LUA_REGISTRYINDEX, "test_boxes");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_rawget(L, -2);
        const bool holds = *static_cast<void**>(lua_touserdata(L, -1)) == address;
        lua_pop(L, 2);
        bool known = true;
        for (const char* key : {"tolua_ubox", table}) {
            if (!key)
                continue;
            lua_getfield(L, LUA_REGISTRYINDEX, key);
            lua_pushlightuserdata(L, const_cast<void*>(address));
            lua_rawget(L, -2);
            known = known && !lua_isnil(L, -1);
            lua_pop(L, 2);
        }
        EXPECT_EQ(holds, known) << "a box emptied but kept, or dropped but still holding";
        return holds && known;
    }

    lua_State* L = nullptr;
};

// Every value inside the block goes dead, at its first and last byte and at odd offsets, with
// the entries of the objects scripts made and lent and the parts of an object inside; values
// just outside it stay.
class FreedBlock : public ScriptBoxes, public testing::WithParamInterface<int> {};

TEST_P(FreedBlock, ValuesInsideGoDeadAndOnlyThose) {
    std::vector<double> unrelated(static_cast<size_t>(GetParam()));
    for (double& value : unrelated) {
        Box(&value, ScriptValues::kCreatedKey);
        NoteScriptValuePart(L, &value, &value);
    }
    std::vector<char> memory(256);
    const char* block = memory.data() + 64;
    const size_t bytes = 96;
    EmptyScriptValues(L, memory.data() + 200, 8);  // an earlier block: the tables are measured

    Box(block);
    Box(block + 13, ScriptValues::kCreatedKey);
    Box(block + 40, ScriptValues::kLoansKey);
    Box(block + bytes - 1, "tolua_gc");
    Box(block - 1);
    Box(block + bytes, ScriptValues::kCreatedKey);
    int part = 0;
    Box(&part);
    NoteScriptValuePart(L, block + 24, &part);

    EmptyScriptValues(L, block, bytes);

    EXPECT_FALSE(Alive(block));
    EXPECT_FALSE(Alive(block + 13, ScriptValues::kCreatedKey));
    EXPECT_FALSE(Alive(block + 40, ScriptValues::kLoansKey));
    EXPECT_FALSE(Alive(block + bytes - 1, "tolua_gc"));
    EXPECT_FALSE(Alive(&part));
    EXPECT_EQ(ScriptValuePartOwner(L, &part), nullptr);
    EXPECT_TRUE(Alive(block - 1));
    EXPECT_TRUE(Alive(block + bytes, ScriptValues::kCreatedKey));
    EXPECT_TRUE(Alive(&unrelated.front(), ScriptValues::kCreatedKey));
    EXPECT_TRUE(Alive(&unrelated.back(), ScriptValues::kCreatedKey));
}

// Few values held: the tables are walked; many beside a short block: its addresses looked up.
INSTANTIATE_TEST_SUITE_P(Searches, FreedBlock, testing::Values(1, 2000));

int NoCollection(lua_State*) {
    return 0;
}

int GiveBackFromAFunction(lua_State* L) {
    GiveBackScriptTableRoom(L);
    return 0;
}

// Whether the values at the top of the stack and at `index` are the same table; pops the top.
bool SameAsTop(lua_State* L, int index) {
    const bool same = lua_istable(L, -1) && lua_rawequal(L, -1, index);
    lua_pop(L, 1);
    return same;
}

// Values made by the thousand and gone (their objects freed, their parts gone by themselves) give
// the room of the tables that knew them back to Lua's heap once no function runs: the collector's
// table, their class's box cache, the part owners. Every place that held a table holds the one made
// anew, with the entries that stayed; the owner still counts as one whose parts were noted.
TEST_F(ScriptBoxes, TablesEmptiedGiveTheirRoomBack) {
    // A class whose two tables share a box cache, and the collection event that holds the collector's
    // table, as the binding library makes them.
    lua_newtable(L);
    const int cache = lua_gettop(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, cache);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    lua_pushcclosure(L, &NoCollection, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_gc_event");
    const int event = lua_gettop(L);
    for (const char* name : {"Thing", "const Thing"}) {
        lua_newtable(L);
        lua_pushvalue(L, cache);
        lua_setfield(L, -2, "tolua_ubox");
        lua_pushvalue(L, event);
        lua_pushcclosure(L, &NoCollection, 1);
        lua_setfield(L, -2, "__gc");
        lua_pushvalue(L, -1);
        lua_pushstring(L, name);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
    lua_pop(L, 2);  // cache, event
    // A box in the class's cache, its object the collector's, held by a script (test_held).
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "test_held");
    auto own = [&](const void* address) {
        lua_getfield(L, LUA_REGISTRYINDEX, "Thing");
        lua_getfield(L, -1, "tolua_ubox");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        *static_cast<const void**>(lua_newuserdata(L, sizeof(void*))) = address;
        lua_getfield(L, LUA_REGISTRYINDEX, "test_held");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        lua_rawset(L, -3);
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_pushvalue(L, -4);
        lua_rawset(L, -3);
        lua_pop(L, 3);
    };
    std::vector<char> made(5000);
    int owner = 0;
    int kept = 0;
    Box(&owner);
    own(&kept);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    for (char& value : made) {
        own(&value);
        NoteScriptValuePart(L, &owner, &value);
    }
    for (char& value : made)
        ForgetScriptValuePart(L, &value);
    EmptyScriptValues(L, made.data(), made.size());
    lua_getfield(L, LUA_REGISTRYINDEX, "test_held");  // the script lets the emptied values go
    lua_pushlightuserdata(L, &kept);
    lua_rawget(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, "test_held");
    lua_pop(L, 1);
    ASSERT_TRUE(ScriptTableRoomDue(L));

    // Not while a function runs: the library keeps these tables on the stack across calls.
    lua_register(L, "giveBack", &GiveBackFromAFunction);
    ASSERT_EQ(luaL_dostring(L, "giveBack()"), 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 640);  // KB
    EXPECT_TRUE(ScriptTableRoomDue(L));

    GiveBackScriptTableRoom(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0) - before, 64);  // KB; the three tables kept some 1,000
    EXPECT_FALSE(ScriptTableRoomDue(L));

    lua_getfield(L, LUA_REGISTRYINDEX, "Thing");
    lua_getfield(L, -1, "tolua_ubox");
    const int fresh = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "const Thing");
    lua_getfield(L, -1, "tolua_ubox");
    EXPECT_TRUE(SameAsTop(L, fresh));
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    lua_rawgeti(L, -1, 2);  // the registry's own cache is the first
    EXPECT_TRUE(SameAsTop(L, fresh));
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &kept);
    lua_rawget(L, fresh);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA) << "an entry that stayed was lost";
    lua_pop(L, 1);
    lua_getmetatable(L, fresh);
    lua_getfield(L, -1, "__mode");
    EXPECT_STREQ(lua_tostring(L, -1), "v");
    lua_pop(L, 2);

    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    const int collected = lua_gettop(L);
    lua_pushlightuserdata(L, &kept);
    lua_rawget(L, collected);
    EXPECT_FALSE(lua_isnil(L, -1));
    lua_pop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc_event");
    lua_getupvalue(L, -1, 1);
    EXPECT_TRUE(SameAsTop(L, collected));
    lua_pop(L, 4);  // event, tolua_gc, class table, cache

    EXPECT_EQ(ScriptValuePartOwner(L, &made.front()), nullptr);
    EmptyScriptValueParts(L, &owner);
    EXPECT_FALSE(Alive(&owner));
}

}  // namespace
