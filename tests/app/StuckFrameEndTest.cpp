// What holds the frame does not hold the end: SIGTERM or SIGINT ends a client whose frame handler
// never returns, which waits in a message box, or whose patch server went silent, in order and
// with 128 + the signal; and a second signal, either, ends a client stuck where nothing can stop
// it at once. Nor does a native call that runs long.
#include "../net/HttpTestServer.h"
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The main script the client runs from the documents directory in place of the sample's: `setup`
// once, then `frame` as the body of every frame's handler.
void WriteMainScript(testsupport::TempDir& documents, const std::string& setup, const std::string& frame) {
    documents.write("gamedata/script/game.lua",
                    setup + "\nfunction OnFrame()\n" + frame +
                        "\n    return true\nend\n"
                        "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                        "\"OnFrame\")\n");
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

// Ends the client with `signal` once it said `ready`, and expects the ordered end with 128 + the signal.
void ExpectOrderedEndOn(RunningClient& client, const char* ready, int signal) {
    ASSERT_TRUE(client.WaitForOutput(ready, kStartBound)) << client.Output();
    ASSERT_TRUE(client.Signal(signal));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself:\n" << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << client.Output();
    for (const std::string& line : {std::string(SignalName(signal)) + " asks the client to end: it ends in order",
                                    std::string("Frame times: "), std::string("applicationWillTerminate")})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

TEST(StuckFrameEnd, AFrameHandlerThatNeverReturnsIsStopped) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        testsupport::TempDir documents;
        WriteMainScript(documents, "", "    print('the frame loops') io.stdout:flush()\n    while true do end");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ExpectOrderedEndOn(client, "the frame loops", signal);
        EXPECT_NE(client.Output().find("the client was asked to end and the script ran on: it is stopped"),
                  std::string::npos)
            << client.Output();
    }
}

// A script that catches the stop (pcall, xpcall, its error handler, a coroutine) does not hold the
// end: once the grace has passed, every instruction it runs raises the stop again and the catching
// calls raise it anew, so the frame handler ends and the client with it. The times from the signal
// to the end are printed.
TEST(StuckFrameEnd, AScriptThatCatchesTheStopIsStoppedAllTheSame) {
    const char* const loops[] = {
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(error, 'again') end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "xpcall(function() while true do end end, function(e) while true do end end)",
        "while true do xpcall(function() while true do end end, function(e)\n"
        "  while true do pcall(function() while true do end end) end end) end",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "while true do coroutine.resume(coroutine.create(function()\n"
        "  while true do pcall(function() while true do end end) end end)) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        "while true do pcall(string.gsub, 'aaaa', 'a', function() while true do end end) end",
    };
    for (const char* loop : loops) {
        const int signal = loop == loops[0] ? SIGINT : SIGTERM;
        SCOPED_TRACE(std::string(SignalName(signal)) + ": " + loop);
        testsupport::TempDir documents;
        WriteMainScript(documents, "", std::string("    print('the frame loops') io.stdout:flush()\n    ") + loop);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the frame loops", kStartBound)) << client.Output();
        const auto signalled = std::chrono::steady_clock::now();
        ExpectOrderedEndOn(client, "the frame loops", signal);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
        std::string oneLine = loop;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        std::printf("%s: ended %lld ms after %s\n", oneLine.c_str(), static_cast<long long>(took.count()),
                    SignalName(signal));
        EXPECT_NE(client.Output().find("the client was asked to end and the script ran on: it is stopped"),
                  std::string::npos)
            << client.Output();
    }
}

// The first signal's handler gives both signals back to their default; the test sends the second
// once the kernel shows that (the client itself waits in a call no script hook can stop: a read of
// its standard input, where no one types).
TEST(StuckFrameEnd, ASecondSignalEitherEndsAStuckClientAtOnce) {
    for (const int first : {SIGINT, SIGTERM}) {
        const int second = first == SIGINT ? SIGTERM : SIGINT;
        SCOPED_TRACE(std::string(SignalName(first)) + " then " + SignalName(second));
        testsupport::TempDir documents;
        // A native call that runs for seconds, deaf to the stop (scripts have no standard input to wait on):
        // a sort whose order function is native too.
        WriteMainScript(documents, "local t = {} for i = 1, 2^23 do t[i] = i end",
                        "    print('the frame waits') io.stdout:flush()\n    table.sort(t, rawequal)");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the frame waits", kStartBound)) << client.Output();
        ASSERT_TRUE(client.Signal(first));
        const auto deadline = std::chrono::steady_clock::now() + kEndBound;
        const unsigned long caught = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1));
        unsigned long mask = caught;
        while ((mask & caught) != 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(client.Pid()) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.compare(0, 7, "SigCgt:") == 0)
                    mask = std::stoul(line.substr(7), nullptr, 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(mask & caught, 0u) << "the client still catches an end signal";
        ASSERT_TRUE(client.Signal(second));
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFSIGNALED(status)) << client.Output();
        EXPECT_EQ(WTERMSIG(status), second);
    }
}

TEST(StuckFrameEnd, ADownloadFromASilentServerDoesNotHoldTheEnd) {
    nettest::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("VersionID.dat", std::string(64, 'v'));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(SignalName(signal));
        testsupport::TempDir documents;
        WriteMainScript(documents,
                        "local updater = GameAssetsManager:new_local()\n"
                        "updater:AddPatchUrl('" +
                            server.Url() +
                            "/stall')\n"
                            "updater:RequestUpdate()\n"
                            "print('the update runs') io.stdout:flush()\n",
                        "    updater:Logic()");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the update runs", kStartBound)) << client.Output();
        // The body's first half came, and the server keeps silent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto stalled = [&] {
            const std::vector<std::string> requests = server.Requests();
            return std::count(requests.begin(), requests.end(), "GET /stall/VersionID.dat") > 0;
        };
        while (!stalled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(stalled()) << ::testing::PrintToString(server.Requests()) << "\n" << client.Output();
        ExpectOrderedEndOn(client, "the update runs", signal);
    }
}

TEST(StuckFrameEnd, AMessageBoxIsClosedAndTheClientEnds) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        testsupport::XServer server;
        if (!server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        testsupport::TempDir documents;
        WriteMainScript(documents, "",
                        "    print('the box shows') io.stdout:flush()\n"
                        "    CGuiManager:GetGuiManager():ShowSystemMsgBox('标题 Caption', 'Hello 你好')\n"
                        "    print('the box answered') io.stdout:flush()");
        RunningClient client;
        // The end's grace is not what this tests: on a loaded machine the frame may take more than its 2 s
        // from the signal to its end, the box's window taken down.
        ASSERT_TRUE(client.Start(documents.path(), {}, {"TANKCLIENT_END_GRACE_MS=30000"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the box shows", kStartBound)) << client.Output();
        // The signal comes while the box is up: one that came before would close it as it opened.
        const auto deadline = std::chrono::steady_clock::now() + kStartBound;
        while (!server.Shows("标题 Caption") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(server.Shows("标题 Caption")) << client.Output();
        ExpectOrderedEndOn(client, "the box shows", signal);
        EXPECT_NE(client.Output().find("the box answered"), std::string::npos) << client.Output();
        // The box was a window that waited, not the terminal's line that answers at once.
        EXPECT_EQ(client.Output().find("MessageBox ["), std::string::npos) << client.Output();
    }
}

// A native call a script makes that runs long does not hold the end either: a blocking download
// from a server that drips a byte every 0.3 s hears the end request and returns, and the client
// ends in order; a call that never returns (a backtracking pattern search, a read of a standard
// input no one types into) is left behind once the grace has passed: the client ends without the
// frame, its buffered output flushed, with 128 + the signal.

// Sends SIGTERM and waits up to `bound` for the end; the milliseconds it took.
long long EndBySigterm(RunningClient& client, int* status, std::chrono::seconds bound = kEndBound) {
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.Signal(SIGTERM));
    EXPECT_TRUE(client.WaitForEnd(bound, status)) << "the client still runs:\n" << client.Output();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
}

TEST(NativeCallEnd, AScriptsDownloadFromADrippingServerHearsTheEnd) {
    nettest::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("drip.bin", std::string(4096, 'd'));
    testsupport::TempDir documents;
    WriteMainScript(documents, "local downloader = CSHttpDownloader:Create()",
                    "    print('the download drips') io.stdout:flush()\n"
                    "    local result = downloader:DownLoad('" +
                        server.Url() +
                        "/drip/drip.bin', nil, nil)\n"
                        "    print('the download returned ' .. result) io.stdout:flush()");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the download drips", kStartBound)) << client.Output();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto dripping = [&] {
        const std::vector<std::string> requests = server.Requests();
        return std::count(requests.begin(), requests.end(), "GET /drip/drip.bin") > 0;
    };
    while (!dripping() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(dripping()) << ::testing::PrintToString(server.Requests()) << "\n" << client.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a few bytes came
    int status = 0;
    // Well inside the 30 s in which the low-speed limit would give the transfer up on its own.
    const long long took = EndBySigterm(client, &status, std::chrono::seconds(15));
    std::printf("a download from a dripping server: ended %lld ms after SIGTERM\n", took);
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    for (const char* line : {"the download returned -1", "SIGTERM asks the client to end: it ends in order",
                             "Frame times: ", "applicationWillTerminate"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

TEST(NativeCallEnd, ACallThatNeverReturnsIsLeftBehind) {
    const struct {
        const char* what;
        const char* setup;
        const char* call;
        bool mayReturn;  // a bound of its own may stop it first, and the end is then in order
    } cases[] = {
        {"a backtracking pattern search", "", "string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')", true},
        // Scripts have no standard input to wait on: a sort whose order function is native too runs for seconds.
        {"a sort of 2^23 numbers with a native order function", "local t = {} for i = 1, 2^23 do t[i] = i end",
         "table.sort(t, rawequal)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        WriteMainScript(documents, c.setup,
                        std::string("    print('the call runs') io.stdout:flush()\n"
                                    "    io.write('words not yet flushed\\n')\n    ") +
                            c.call);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the call runs", kStartBound)) << client.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        const long long took = EndBySigterm(client, &status);
        std::printf("%s: ended %lld ms after SIGTERM\n", c.what, took);
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
        const bool leftBehind =
            client.Output().find("SIGTERM asks the client to end, and the frame has not let it go 2.0 s later (a "
                                 "native call runs on): the client ends without it") != std::string::npos;
        EXPECT_TRUE(leftBehind || (c.mayReturn && client.Output().find("it ends in order") != std::string::npos))
            << client.Output();
        EXPECT_NE(client.Output().find("words not yet flushed"), std::string::npos) << client.Output();
        const std::string log = documents.read("lua_log.txt");
        EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
    }
}

// A script writing a string of hundreds of megabytes to a file, in one write after another, is in
// such a write when the grace passes: the client ends by the grace or in order, not once the system
// has taken the whole string. The file may be cut. How long the end takes is the machine's: the
// process's own end and a busy disk's write-back stretched it from 2.2 s to past 7 s on two loaded
// cores, and a write call of the whole string ends as soon as one of a piece (the kernel breaks a
// write to a file off as the process ends).
TEST(NativeCallEnd, AScriptsLongWriteDoesNotHoldTheEndPastItsGrace) {
    testsupport::TempDir documents;
    WriteMainScript(documents,
                    "local big = ('x'):rep(2^20) for i = 1, 8 do big = big .. big end collectgarbage()\n"
                    "local written = false",
                    "    if written then return true end\n"
                    "    written = true\n"
                    "    print('the writes run') io.stdout:flush()\n"
                    "    local file = io.open('big.txt', 'w')\n"
                    "    for i = 1, 64 do file:write(big) end\n"
                    "    file:close()\n"
                    "    print('the writes ended') io.stdout:flush()");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the writes run", kStartBound)) << client.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    const long long took = EndBySigterm(client, &status);
    std::printf("a script's long writes: ended %lld ms after SIGTERM\n", took);
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    EXPECT_EQ(client.Output().find("the writes ended"), std::string::npos)
        << "the writes ended before the client: it waited for them, or they were too short to test";
}

}  // namespace
