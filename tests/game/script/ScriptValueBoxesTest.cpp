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

// Parts made by the thousand and gone by themselves give their room back to Lua's heap, and the
// owner still counts as one whose parts were noted: deleted through a value, its values go dead.
TEST_F(ScriptBoxes, PartsGoneGiveTheirRoomBack) {
    std::vector<char> parts(5000);
    int owner = 0;
    Box(&owner);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    for (char& part : parts)
        NoteScriptValuePart(L, &owner, &part);
    for (char& part : parts)
        ForgetScriptValuePart(L, &part);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0) - before, 64);  // KB; the two tables kept some 650
    EXPECT_EQ(ScriptValuePartOwner(L, &parts.front()), nullptr);

    EmptyScriptValueParts(L, &owner);
    EXPECT_FALSE(Alive(&owner));
}

}  // namespace
