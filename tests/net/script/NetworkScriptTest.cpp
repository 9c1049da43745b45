// The network entries as scripts use them: the game manager's m_Network with connectServer,
// SendJson, Logic and closeTCP raising the JSON and close events; CSHttpDownloader with a
// CDownloaderListener retyped for it; the sample bundle's network.lua, started with the client's
// --server option, doing its JSON round trip with a loopback peer; and its platform.lua, started
// with --platform, signing in through the account stand-in.
#include "GameScriptFixture.h"
#include "HttpTestServer.h"
#include "LoopbackPeer.h"
#include "app/ServerOption.h"
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/GameNetwork.h"
#include "game/GamePlatform.h"
#include "game/script/LuaManager.h"
#include "net/GameNetworkManager.h"
#include "net/PatchLimits.h"
#include "net/PlatformBridge.h"
#include "net/PlatformPromotion.h"
#include "platform/CommandLine.h"
#include "platform/GLView.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nettest::HttpTestServer;
using nettest::LoopbackPeer;

// Drives the network code through Lua: each test sets up real loopback servers, runs a script or
// the sample bundle on the game's Lua state, and reads the results back with Eval as strings.
// Network events reach Lua only while the test pumps Logic or RunOnce, so waits are polling loops
// with a deadline rather than single checks. Tests without a view call entries directly after
// StartWithoutDevice; the sample tests create a headless view and let CreateDevice start the
// bundle's scripts. Options and platform settings are process-wide, so they have to be in place
// before the scripts start, and TearDown clears them.
class NetworkScriptTest : public nettest::GameScriptTest {
protected:
    // The script packages and the network hooks have to be set before a test creates the game
    // manager. A failed assertion here skips the test body, but TearDown still runs, so it must
    // cope with a game and view that were never made.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(http.ok());
        UseSampleBundle();
        UseGameScripts({app::OpenServerOption});
        net::InstallGameNetwork();
    }

    void TearDown() override {
        // The game goes first, while the hooks and the GL view it may use still exist. The base
        // TearDown calls ReleaseGame again, so releasing twice has to stay harmless.
        ReleaseGame();
        // Only tests that created a view called CreateDevice, so the view doubles as the sign that
        // there is an engine to release. It is destroyed after the engine, because GL objects can
        // only be deleted while their context exists.
        if (view)
            D3D_Engine::ReleaseEngine();
        view.reset();
        game::SetGameNetworkHooks(nullptr);
        game::SetGamePlatformHooks(nullptr);
        SetStandInAccountConfig(StandInAccountConfig());
        CMarvaneBridge::Default().Reset();
        app::SetServerOption("", 0);
        app::SetPlatformOption("");
        GameScriptTest::TearDown();
    }

    // The game manager without a device, its packages registered.
    void StartWithoutDevice() {
        StartGame();
        CLuaManager::OpenLuaLog();
    }

    // Runs `step` (Lua) until `expression` is true.
    bool LoopUntil(const std::string& step, const std::string& expression) {
        // The expression is tested before the first step, so the step may run zero times. A Lua
        // error in the step is recorded as a failure without ending the loop, so a broken step
        // repeats until the 20 second deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Eval(expression) != "true") {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            EXPECT_EQ(Run(step), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    LoopbackPeer peer;
    HttpTestServer http;
    // Null unless the test creates it; it has to be made current before CreateDevice, since GL
    // calls act on the current context.
    std::unique_ptr<platform::GLView> view;
};

TEST_F(NetworkScriptTest, NetworkManagerEntries) {
    StartWithoutDevice();
    peer.SetEcho("echo ");
    // The port is known only at run time, so it is passed as a Lua global ahead of the raw string
    // script, which cannot have it spliced in.
    ASSERT_EQ(Run("PORT = " + std::to_string(peer.port())), "");
    ASSERT_EQ(Run(R"(
local manager = CGameManager:GetGameManager()
net = manager.m_Network
got, closes = {}, 0
function OnJson(t, i, s) got[#got + 1] = s:readStr() end
function OnClose(t, i, s) closes = closes + 1 end
manager:RegistProcess(CGameManager.System, CGameManager.OnRecvJson, "OnJson")
manager:RegistProcess(CGameManager.System, CGameManager.OnNetworkClose, "OnClose")
-- An assignment does not reach the native member (it is read-only to scripts).
pcall(function() manager.m_Network = nil end)
initialized = net:Initialize()
sentEarly = net:SendJson("{}")
connected = net:connectServer("127.0.0.1", PORT)
sent = net:SendJson('{"n":1}') and net:SendJson('{"n":2}')
)"),
              "");
    // The script tried to set m_Network to nil inside pcall; the native pointer must have
    // survived.
    EXPECT_NE(game->m_Network, nullptr);
    EXPECT_EQ(Eval("initialized"), "true");
    EXPECT_EQ(Eval("sentEarly"), "false");
    EXPECT_EQ(Eval("connected"), "true");
    EXPECT_EQ(Eval("sent"), "true");
    // Replies are collected only by Logic calls. Joining got[1] and got[2] afterwards checks their
    // order as well as their text.
    ASSERT_TRUE(LoopUntil("net:Logic()", "#got == 2"));
    EXPECT_EQ(Eval("got[1] .. got[2]"), "echo {\"n\":1}echo {\"n\":2}");

    // closeTCP raises nothing; a server close raises one OnNetworkClose.
    ASSERT_EQ(Run("net:Release() net:closeTCP() for i = 1, 10 do net:Logic() end"), "");
    EXPECT_EQ(Eval("closes"), "0");
    ASSERT_EQ(Run("connected = net:connectServer('127.0.0.1', PORT)"), "");
    // The count includes the connection closed above, so 2 means the reconnect has been accepted.
    // Closing before that could leave the peer with no client to close.
    ASSERT_TRUE(peer.WaitForConnections(2));
    peer.CloseClient();
    ASSERT_TRUE(LoopUntil("net:Logic()", "closes == 1"));
    EXPECT_EQ(Eval("net:SendJson('{}')"), "false");
    EXPECT_NE(Eval("net:connectServer('127.0.0.1', -5)"), "true");
}

TEST_F(NetworkScriptTest, DownloaderEntriesWithTheScriptListener) {
    StartWithoutDevice();
    http.SetFile("motd.txt", "welcome, commander");
    // The stop is requested from inside the first piece's callback, so the body must be too big to
    // arrive in one piece; otherwise the check that fewer than 307200 bytes were written would
    // fail.
    http.SetFile("big.bin", std::string(300 * 1024, 'z'));
    ASSERT_EQ(Run("URL = '" + http.Url() + "'"), "");
    ASSERT_EQ(Run(R"(
local manager = CGameManager:GetGameManager()
pieces = 0
function OnPiece(t, i, s) pieces = pieces + 1 end
function OnPieceStop(t, i, s) pieces = pieces + 1 downloader:StopDownload() end
manager:RegistProcess(CGameManager.Script, 7, "OnPiece")
manager:RegistProcess(CGameManager.Script, 8, "OnPieceStop")
downloader = CSHttpDownloader:Create()
listener = CDownloaderListener:Create()
listener:SetEventID(CGameManager.Script, 7)
result = downloader:DownLoad(URL .. "/files/motd.txt?lang=en", nil, tolua.cast(listener, "IDownloaderListener"))
text = downloader:GetDownloadString()
size = downloader:GetDownloadFileSize()
done = downloader:IsCompleted()
missing = downloader:DownLoad(URL .. "/files/none.txt", "", nil)
listener:SetEventID(CGameManager.Script, 8)
stopped = downloader:DownLoad(URL .. "/files/big.bin", "big.bin", tolua.cast(listener, "IDownloaderListener"), true)
stoppedDone = downloader:IsCompleted()
written = downloader:GetDownloadedSize()
listener:Release()
downloader:Release()
)"),
              "");
    // The script copies text, size and completion into globals before it reuses the same
    // downloader, so these describe motd.txt: 18 characters, fetched despite the query string.
    EXPECT_EQ(Eval("result"), "1");
    EXPECT_EQ(Eval("text"), "welcome, commander");
    EXPECT_EQ(Eval("size"), "18");
    EXPECT_EQ(Eval("done"), "true");
    EXPECT_EQ(Eval("missing"), "-1");
    EXPECT_EQ(Eval("stopped"), "-1");
    EXPECT_EQ(Eval("stoppedDone"), "false");
    // Both handlers count into pieces, so one call for motd.txt and one for big.bin are enough.
    EXPECT_EQ(Eval("pieces >= 2"), "true");
    EXPECT_EQ(Eval("written < 300 * 1024"), "true");
    // A listener of the wrong type is refused with the entry's message.
    EXPECT_NE(Eval("select(2, pcall(function() local d = CSHttpDownloader:Create() "
                   "local ok, e = pcall(d.DownLoad, d, URL, nil, CDownloaderListener:Create()) d:Release() "
                   "error(e) end))")
                  .find("DownLoad"),
              std::string::npos);
}

TEST_F(NetworkScriptTest, ServerOptionIsTakenFromTheCommandLine) {
    // ReadCommandLine changes the process-wide patch limits, which TearDown does not restore, so
    // the test puts them back itself.
    const PatchLimits saved = GetPatchLimits();
    const std::vector<platform::CommandOption> table = app::ServerCommandOptions();
    const char* argv[] = {"tankclient",       "--server",
                          "127.0.0.1:4321",   "--platform=HTTPS://platform.example/tank//",
                          "--max-patch-size", "512m"};
    std::string error;
    ASSERT_EQ(platform::ReadCommandLine(6, argv, table, &error), platform::CommandLineRead::Run) << error;
    // 512m is 512 shifted left by 20, or 536870912 bytes, and the one option sets both limits.
    EXPECT_EQ(GetPatchLimits().maxDownloadBytes, 512ll << 20);
    EXPECT_EQ(GetPatchLimits().maxUnpackedBytes, 512ll << 20);
    SetPatchLimits(saved);
    StartWithoutDevice();
    EXPECT_EQ(Eval("ClientOptions.serverHost .. ':' .. ClientOptions.serverPort"), "127.0.0.1:4321");
    // Both trailing slashes are dropped, while the upper case scheme is accepted and kept as
    // typed.
    EXPECT_EQ(Eval("ClientOptions.platformUrl"), "HTTPS://platform.example/tank");

    // Covers missing hosts, ports that are absent, zero, above 65535 or followed by junk, URLs
    // with a wrong or missing scheme, and sizes with bad suffixes. 9999999999G exceeds a signed
    // 64-bit byte count, and the last three options have no value at all.
    for (const char* bad :
         {"--server=:80", "--server=host", "--server=host:0", "--server=host:70000", "--server=host:8x",
          "--platform=ftp://platform.example", "--platform=http://", "--platform=platform.example",
          "--platform=http://a b", "--max-patch-size=0", "--max-patch-size=12X",
          "--max-patch-size=", "--max-patch-size=-5", "--max-patch-size=9999999999G", "--max-patch-size=4GB",
          "--server", "--platform", "--max-patch-size"}) {
        const char* args[] = {"tankclient", bad};
        error.clear();
        EXPECT_EQ(platform::ReadCommandLine(2, args, table, &error), platform::CommandLineRead::Refused) << bad;
        // The message must name the option, cut at the equals sign: --server=:80 gives --server.
        // Without an equals sign, find returns npos and the whole argument is used.
        EXPECT_NE(error.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos) << error;
    }
    EXPECT_EQ(GetPatchLimits().maxDownloadBytes, saved.maxDownloadBytes);
}

// The sample bundle's game.lua loads network.lua, which connects to the server given on the
// command line, greets it in JSON and logs the server's JSON answer, all from the frame handler.
TEST_F(NetworkScriptTest, SampleScriptDoesTheJsonRoundTrip) {
    peer.SetEcho("");
    // Must precede CreateDevice, which starts the script that reads the option.
    app::SetServerOption("127.0.0.1", peer.port());
    std::string error;
    view = platform::GLView::CreateHeadless(64, 48, &error);
    ASSERT_TRUE(view) << error;
    ASSERT_TRUE(view->MakeCurrent());
    game = CGameManager::GetGameManager(1);
    ASSERT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    // No RunOnce has been called yet, so the greeting has to be sent during CreateDevice.
    ASSERT_TRUE(peer.WaitForBodies(1));
    EXPECT_EQ(peer.Bodies()[0], LoopbackPeer::JsonBody(R"({"hello":"tank"})"));
    // Frames until the script's state says `expected`.
    auto runUntil = [this](const std::string& expression, const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Eval(expression) != expected && std::chrono::steady_clock::now() < deadline) {
            game->RunOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Eval(expression);
    };
    ASSERT_EQ(runUntil("SampleNetwork.replies", "1"), "1");
    // Correctly framed but invalid JSON still counts as a reply, taking the counter to 2.
    ASSERT_TRUE(peer.Send(LoopbackPeer::JsonBody("not json at all")));
    ASSERT_EQ(runUntil("SampleNetwork.replies", "2"), "2");
    peer.CloseClient();
    EXPECT_EQ(runUntil("SampleNetwork.closed", "true"), "true");
    const std::string log = tmp.read("lua_log.txt");
    EXPECT_NE(log.find("network: connecting to 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find(":network: reply {\"hello\":\"tank\"}\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":network: reply that is not JSON: not json at all\n"), std::string::npos) << log;
    EXPECT_NE(log.find(":network: connection closed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to call"), std::string::npos) << log;
    EXPECT_EQ(log.find("platform:"), std::string::npos) << log;  // started without --platform
}

// Started with --platform, the sample's platform.lua fetches the channel settings and calls Login;
// the account stand-in answers from its configuration at the first frame, the client asks the
// platform server for the game server, and the script logs the result.
TEST_F(NetworkScriptTest, SampleScriptSignsInThroughTheAccountStandIn) {
    http.SetFile("platform.php", R"({"channelid":"c1","gameid":9,"appid":"a1","appkey":"k"})");
    http.SetFile("report.php", R"({"ErrorCode":1})");
    http.SetFile("login.php", R"({"ErrorCode":1,"guid":"g7","session":5,"ip":"127.0.0.1","port":4000})");
    StandInAccountConfig account;
    account.accountName = "tanker";
    account.accountPassword = "pw";
    SetStandInAccountConfig(account);
    CMarvaneBridge::Default().Reset();
    ResetLoginLatch();
    // Only this test installs the platform hooks. The account configuration, bridge and login
    // latch are prepared first, so the sign-in starts from a known state.
    net::InstallGamePlatform();
    app::SetPlatformOption(http.Url() + "/files");
    std::string error;
    view = platform::GLView::CreateHeadless(64, 48, &error);
    ASSERT_TRUE(view) << error;
    ASSERT_TRUE(view->MakeCurrent());
    game = CGameManager::GetGameManager(1);
    ASSERT_EQ(game->CreateDevice(nullptr, 64, 48, nullptr), 1);
    EXPECT_EQ(Eval("SamplePlatform.results"), "0");  // the login screen answers in a frame
    // A single frame with no polling: the account answer and the login.php query must both finish
    // inside this call.
    game->RunOnce();
    EXPECT_EQ(Eval("SamplePlatform.results"), "1");
    EXPECT_EQ(Eval("SamplePlatform.signedIn"), "true");
    int loginQueries = 0;
    // rfind with position 0 is a starts-with test, and its result adds 0 or 1. A repeated login
    // would make the total 2.
    for (const std::string& request : http.Requests())
        loginQueries += request.rfind("GET /files/login.php?", 0) == 0;
    EXPECT_EQ(loginQueries, 1);
    const std::string log = tmp.read("lua_log.txt");
    for (const char* line : {":platform: account service ready\n", ":platform: login started\n",
                             ":platform: signed in, player id g7, game server 127.0.0.1:4000\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Unable to call"), std::string::npos) << log;
}

}  // namespace
