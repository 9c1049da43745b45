// The game's connection as the scripts see it: JSON messages raise (System, OnRecvJson) with the
// stream after the 4-byte header, other messages raise nothing, a server close raises one
// OnNetworkClose and closeTCP none, and SendJson frames what the script gives within its limits.
#include "net/GameNetworkManager.h"
#include "LoopbackPeer.h"
#include "foundation/FileSystem.h"
#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/GameNetwork.h"
#include "game/script/LuaManager.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using nettest::LoopbackPeer;

// Handlers get the stream's unread bytes as a string.
void PushUnread(lua_State* L, CStreamSerialize* stream) {
    // A null cursor is pushed as an empty string, so a handler still gets a string and can take
    // its length. The explicit size keeps zero bytes inside the data. Exactly one value goes onto
    // the Lua stack.
    const char* p = stream->getCurPtr();
    lua_pushlstring(L, p ? p : "", p ? stream->getRemainSize() : 0);
}

// Each test gets its own peer, temporary folder and game manager. The tests drive the network by
// calling Logic themselves, so Lua state is read between pumps on the same thread.
class GameNetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        CLuaManager::SetStreamPusher(PushUnread);
        // Comes before the manager is obtained, because the check after that needs m_Network to be
        // set already.
        net::InstallGameNetwork();
        game = CGameManager::GetGameManager(1);
        ASSERT_NE(game->m_Network, nullptr);
        network = game->m_Network;
        EXPECT_TRUE(network->Initialize());
        // Each entry reads "t/i:n:text", where n is the little-endian length in the first four
        // bytes. That length counts the closing zero, which the sub call drops: for {"a":1} n is 8
        // and bytes 5 to 11 are kept, seven characters. With fewer than four bytes left, the entry
        // holds "-" and the byte count.
        ASSERT_EQ(Run("received = {} closes = 0\n"
                      "function OnJson(t, i, s)\n"
                      "  if #s < 4 then received[#received + 1] = string.format('%d/%d:-:%d', t, i, #s) return end\n"
                      "  local a, b, c, d = s:byte(1, 4)\n"
                      "  local n = a + b * 256 + c * 65536 + d * 16777216\n"
                      "  received[#received + 1] = string.format('%d/%d:%d:%s', t, i, n, s:sub(5, 4 + n - 1))\n"
                      "end\n"
                      "function OnClose(t, i, s) closes = closes + 1 closeStream = tostring(s) end\n"),
                  "");
        game->RegistProcess(0, 2, "OnJson");
        game->RegistProcess(0, 3, "OnClose");
    }

    void TearDown() override {
        // TearDown also runs when an assertion ended SetUp early, so there may be no manager to
        // release. The hooks and the stream pusher are cleared only after it is gone.
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        game::SetGameNetworkHooks(nullptr);
        CLuaManager::SetStreamPusher(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    // Returns an empty string on success, else Lua's message, copied before the pop because the
    // pointer belongs to the value on the stack.
    std::string Run(const std::string& code) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    // Going through tostring lets numbers, booleans and nil all be compared as text. An expression
    // that raises an error yields the message instead, and one value is popped either way.
    std::string Eval(const std::string& expression) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        const std::string code = "return tostring(" + expression + ")";
        luaL_loadbuffer(L, code.data(), code.size(), "=eval");
        lua_pcall(L, 0, 1, 0);
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return value;
    }

    // Runs Logic until the expression is true in Lua.
    bool PumpUntil(const std::string& expression) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Tested before the first pump, so an expression that already holds returns without
        // calling Logic.
        while (Eval(expression) != "true") {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            network->Logic();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Connect() {
        // Counting from the current total lets a test connect more than once. A failed assertion
        // in here leaves only this helper, not the calling test.
        const int before = peer.Connections();
        ASSERT_TRUE(network->connectServer("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.WaitForConnections(before + 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!network->IsConnected() && std::chrono::steady_clock::now() < deadline) {
            network->Logic();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(network->IsConnected());
    }

    testsupport::TempDir tmp;
    LoopbackPeer peer;
    // Both pointers are dead once TearDown has released the manager.
    CGameManager* game = nullptr;
    GameNetworkManager* network = nullptr;
};

TEST_F(GameNetworkManagerTest, JsonMessagesBecomeEventsInOrder) {
    Connect();
    EXPECT_EQ(Eval("#received"), "0");  // connecting raises nothing
    ASSERT_TRUE(peer.Send(LoopbackPeer::JsonBody("{\"a\":1}")));
    ASSERT_TRUE(peer.Send(LoopbackPeer::JsonBody("x", 3, 2)));  // other subtypes raise nothing
    ASSERT_TRUE(peer.Send(LoopbackPeer::JsonBody("y", 4, 1)));
    ASSERT_TRUE(peer.Send(std::string("\x03\x01", 2)));  // a short header: fields left 0, still 3/1
    ASSERT_TRUE(peer.Send(LoopbackPeer::JsonBody("[2]")));
    ASSERT_TRUE(PumpUntil("#received >= 3"));
    EXPECT_EQ(Eval("received[1]"), "0/2:8:{\"a\":1}");
    EXPECT_EQ(Eval("received[2]"), "0/2:-:0");  // nothing left after the two bytes
    EXPECT_EQ(Eval("received[3]"), "0/2:4:[2]");
    // Further pumps would show an event raised twice or late.
    for (int i = 0; i < 10; ++i)
        network->Logic();
    EXPECT_EQ(Eval("#received"), "3");
}

TEST_F(GameNetworkManagerTest, SendJsonFramesTheScriptsText) {
    EXPECT_FALSE(network->SendJson("{}"));  // before connectServer
    Connect();
    ASSERT_TRUE(network->SendJson(""));
    ASSERT_TRUE(network->SendJson("{\"b\":2}"));
    const std::string longest(GameNetworkManager::kMaxJsonLength, 'j');
    // The largest body, 65534 bytes, less the 4-byte header, the 4-byte length and the closing
    // zero.
    EXPECT_EQ(GameNetworkManager::kMaxJsonLength, 65525u);
    ASSERT_TRUE(network->SendJson(longest.c_str()));
    EXPECT_FALSE(network->SendJson((longest + "j").c_str()));
    EXPECT_FALSE(network->SendJson(nullptr));
    ASSERT_TRUE(peer.WaitForBodies(3));
    const auto bodies = peer.Bodies();
    // The size is given because the zeros would otherwise end the literal early. An empty text
    // still has length 1, for its zero.
    EXPECT_EQ(bodies[0], std::string("\x03\x01\x00\x00\x01\x00\x00\x00\x00", 9));
    EXPECT_EQ(bodies[1], LoopbackPeer::JsonBody("{\"b\":2}"));
    EXPECT_EQ(bodies[2], LoopbackPeer::JsonBody(longest));
    EXPECT_EQ(bodies[2].size(), 0xFFFEu);
}

TEST_F(GameNetworkManagerTest, ServerCloseRaisesOneEventCloseTcpNone) {
    Connect();
    network->Release();  // leaves the connection open
    ASSERT_TRUE(network->SendJson("still open"));
    // Waiting here keeps the close from overtaking the message.
    ASSERT_TRUE(peer.WaitForBodies(1));
    network->closeTCP();
    for (int i = 0; i < 20; ++i)
        network->Logic();
    EXPECT_EQ(Eval("closes"), "0");

    Connect();
    peer.CloseClient();
    // Two events raised within one Logic call would skip past 1 and fail this at the deadline.
    ASSERT_TRUE(PumpUntil("closes == 1"));
    EXPECT_EQ(Eval("closeStream"), "nil");  // raised without a stream
    for (int i = 0; i < 20; ++i)
        network->Logic();
    EXPECT_EQ(Eval("closes"), "1");
    EXPECT_FALSE(network->SendJson("{}"));
}

}  // namespace
