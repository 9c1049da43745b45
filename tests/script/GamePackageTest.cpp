// The game package's game manager, stream, input, script thread and log entries on the client's
// script host (the game manager singleton exists without a device here).
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "engine/Input.h"
#include "foundation/ScriptValues.h"
#include "foundation/Win32Types.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"

#include <future>
#include <thread>

#include <tolua++.h>

namespace {

using scripttest::ReadSuite;

// PointXY(p): the x and y of a POINT userdata (the engine package maps no POINT class yet).
int PointXY(lua_State* L) {
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "POINT", 0, &error) || lua_isnil(L, 1))
        return luaL_error(L, "PointXY: not a POINT");
    const POINT* p = static_cast<const POINT*>(tolua_tousertype(L, 1, nullptr));
    lua_pushnumber(L, p->x);
    lua_pushnumber(L, p->y);
    return 2;
}

// SameObject(a, b): whether two userdata hold the same native pointer.
int SameObject(lua_State* L) {
    lua_pushboolean(L, lua_isuserdata(L, 1) && lua_isuserdata(L, 2) &&
                           *static_cast<void**>(lua_touserdata(L, 1)) == *static_cast<void**>(lua_touserdata(L, 2)));
    return 1;
}

class GamePackageTest : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        lua_register(L(), "PointXY", PointXY);
        lua_register(L(), "SameObject", SameObject);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
        // The suites' single() helper asks the probe package; give it a plain one.
        ASSERT_EQ(Run("function single(x) local s = CStreamSerialize() s:writeFloat(x) return s:readFloat() end"), "");
    }

    void TearDown() override {
        // The suite's objects go first, then the singleton it created.
        host.reset();
        if (CGameManager* game = CGameManager::GetGameManager(0))
            game->ReleaseInstance();
        Translate = D3D_Engine::_POINT2(0.0f, 0.0f);
        scripttest::ScriptBindingTest::TearDown();
    }

    std::string RunSuite(const std::string& name) {
        const std::string text = ReadSuite(name);
        if (text.empty())
            return "missing suite " + name;
        return Run(text);
    }
};

TEST_F(GamePackageTest, GameManagerInputThreadAndLogEntries) {
    ASSERT_EQ(RunSuite("gamepackage.lua"), "");
    CGameManager* game = CGameManager::GetGameManager(0);
    ASSERT_NE(game, nullptr);
    // RegistProcess reached the game manager's own script host.
    EXPECT_TRUE(game->GetLuaManager()->HasHandler(ScriptEvent::Script, 77));
    EXPECT_FALSE(game->GetLuaManager()->HasHandler(ScriptEvent::Script, 78));
    const std::string log = LogText();
    const size_t first = log.find(":first line\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(":second line\n", first), std::string::npos) << log;
    EXPECT_NE(log.find(":\n", first), std::string::npos) << log;
}

// The script's switch turns native frames on at once and off again.
TEST_F(GamePackageTest, SetCanNotExecuteLuaSwitchesAtOnce) {
    ASSERT_EQ(Run("gm = CGameManager:GetGameManager(); gm:SetCanNotExecuteLua(true)"), "");
    CGameManager* game = CGameManager::GetGameManager(0);
    EXPECT_TRUE(game->IsCanNotExecuteLua());
    ASSERT_EQ(Run("gm:SetCanNotExecuteLua(false)"), "");
    EXPECT_FALSE(game->IsCanNotExecuteLua());
}

// A value of an object freed while another thread owned the state goes dead once its owner runs
// Lua again: freed on the main thread while the script worker held the state, and freed on a
// loading thread while the main thread held it.
TEST_F(GamePackageTest, ValuesFreedWhileAnotherThreadOwnsTheStateGoDeadLater) {
    auto keep = [&](const char* name) {
        auto* point = new D3D_Engine::_POINT2(1.0f, 2.0f);
        tolua_pushusertype(L(), point, "D3D_Engine::_POINT2");
        lua_setglobal(L(), name);
        return point;
    };
    auto* byMain = keep("byMain");
    auto* byLoader = keep("byLoader");
    ASSERT_EQ(Eval("byMain.x + byLoader.y"), "3");

    host->SetCanNotExecuteLua(true, 0);
    std::promise<bool> claimed;
    std::promise<void> freed;
    std::thread worker([&] {
        claimed.set_value(host->BeginWorkerOwnership());
        freed.get_future().wait();
        host->EndWorkerOwnership();
    });
    const bool workerOwns = claimed.get_future().get();
    ScriptValues::Gone(byMain);
    delete byMain;
    freed.set_value();
    worker.join();
    ASSERT_TRUE(workerOwns);

    std::thread loader([&] {
        ScriptValues::Gone(byLoader);
        delete byLoader;
    });
    loader.join();

    host->DeliverQueuedEvents();  // the main thread's next turn in Lua
    for (const char* name : {"byMain", "byLoader"})
        EXPECT_EQ(Run(std::string("local ok, m = pcall(function() return ") + name +
                      ".x end) assert(not ok and m:find('deleted', 1, true), tostring(m))"),
                  "")
            << name;
}

// Translate is the native global itself; its setter copies the point.
TEST_F(GamePackageTest, TranslateIsTheNativePoint) {
    Translate = D3D_Engine::_POINT2(10.0f, 20.0f);
    ASSERT_EQ(Run("saved = Translate"), "");
    lua_getglobal(L(), "saved");
    const auto* point = static_cast<const D3D_Engine::_POINT2*>(tolua_tousertype(L(), -1, nullptr));
    lua_pop(L(), 1);
    EXPECT_EQ(point, &Translate);
}

TEST_F(GamePackageTest, MessageStreamEntries) {
    EXPECT_EQ(RunSuite("stream.lua"), "");
}

TEST_F(GamePackageTest, Int64ValuesAndStreamWords) {
    EXPECT_EQ(RunSuite("int64.lua"), "");
}

// The stream pusher hands a handler the raiser's stream as a CStreamSerialize it does not own.
TEST_F(GamePackageTest, HandlersReceiveStreamObjects) {
    CLuaManager::SetStreamPusher(PushGameScriptStream, ReturnGameScriptStream);
    ASSERT_EQ(Run("function OnEvent(t, i, s) if s == nil then gotNil = true return false end "
                  "kind = tolua.type(s); value = s:readInt(); text = s:readStr(); keep = s; return true end"),
              "");
    host->RegisterEvent(ScriptEvent::Script, 5, "OnEvent");
    {
        CStreamSerialize stream;
        stream.writeInt(42);
        stream.writeStr("json");
        EXPECT_TRUE(host->CallEvent(ScriptEvent::Script, 5, &stream));
        EXPECT_EQ(stream.readInt(), 0);  // the handler read everything
    }
    EXPECT_EQ(Eval("kind"), "CStreamSerialize");
    EXPECT_EQ(Eval("value"), "42");
    EXPECT_EQ(Eval("text"), "json");
    // The stream was lent for the call: the value the handler kept is dead now, and a handler may
    // not delete a lent stream.
    EXPECT_NE(Run("keep:readInt()").find("argument #1 is a deleted 'CStreamSerialize' object"), std::string::npos);
    ASSERT_EQ(Run("function OnLend(t, i, s) deleteError = select(2, pcall(s.Delete, s)); "
                  "nested = select(2, pcall(function() s:delete() end)); return true end"),
              "");
    host->RegisterEvent(ScriptEvent::Script, 6, "OnLend");
    {
        CStreamSerialize stream;
        stream.writeInt(7);
        EXPECT_TRUE(host->CallEvent(ScriptEvent::Script, 6, &stream));
        EXPECT_EQ(stream.readInt(), 7);  // still there: nothing was deleted
    }
    EXPECT_EQ(Eval("deleteError"),
              "error in function 'Delete': the object is lent by native code and cannot be deleted");
    EXPECT_NE(Eval("nested").find("error in function 'delete': the object is lent"), std::string::npos);
    // Without a stream the handler gets nil; the kept object was never Lua's (no double free at
    // collection).
    ASSERT_EQ(Run("keep = nil; collectgarbage('collect')"), "");
    EXPECT_FALSE(host->CallEvent(ScriptEvent::Script, 5, nullptr));
    EXPECT_EQ(Eval("gotNil"), "true");
    CLuaManager::SetStreamPusher(gametest::PushStreamAsString);
}

// The finger list in module std: size, owned copies on read, stores on write, checked indexes;
// a list the script owns is destroyed with its elements when collected.
TEST_F(GamePackageTest, FingerListInModuleStd) {
    std::vector<D3D_Engine::FINGERSTATUS> fingers(2);
    fingers[0].dwState = 4;
    fingers[0].Position.x = 10;
    fingers[1].dwGUID = 9;
    tolua_pushusertype(L(), &fingers, "std::vector<D3D_Engine::FINGERSTATUS>");
    lua_setglobal(L(), "fingers");
    auto* owned = new std::vector<D3D_Engine::FINGERSTATUS>(3);
    tolua_pushusertype_and_takeownership(L(), owned, "std::vector<D3D_Engine::FINGERSTATUS>");
    lua_setglobal(L(), "owned");

    ASSERT_EQ(Run(R"(
eq(type(std.vector_D3D_Engine__FINGERSTATUS_), "table", "class in module std")
eq(fingers:size(), 2, "size")
eq(owned:size(), 3, "owned size")
local first = fingers[0]
eq(tolua.type(first), "D3D_Engine::FINGERSTATUS", "element type")
check(not rawequal(first, fingers[0]), "every read is a new copy")
fingers[1] = first
fails(function() return fingers[2] end, "array indexing out of range.")
fails(function() return fingers[-1] end, "array indexing out of range.")
fails(function() fingers[2] = first end, "array indexing out of range.")
fails(function() fingers[0] = 5 end, argerror(".seti", 3, "number", "D3D_Engine::FINGERSTATUS"))
owned = nil
first = nil
collectgarbage("collect")
)"),
              "");
    EXPECT_EQ(fingers[1].dwState, 4u);
    EXPECT_EQ(fingers[1].Position.x, 10);
    EXPECT_EQ(fingers[1].dwGUID, 0u);
}

}  // namespace
