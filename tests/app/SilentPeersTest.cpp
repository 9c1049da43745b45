// The client beside peers that let it connect and never answer: a session bus whose daemon is
// stopped, and an X server that is stopped. A silent bus holds up neither the start nor the end,
// headless or windowed (where the client learns it before any thread of its own starts, and hides
// it from SDL); a display that never answers holds up the start only as long as the start's bound,
// after which the client says where it waits and ends.
#include "RunningClient.h"
#include "support/BusDaemon.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(SilentSessionBus, NeitherHoldsTheStartNorTheEndHeadlessOrWindowed) {
    testsupport::BusDaemon bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    bus.Pause();
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "windowed");
        testsupport::XServer server;
        if (!headless && !server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua", apptest::kFramesRunScript);
        RunningClient client;
        std::vector<std::string> arguments;
        if (headless)
            arguments.push_back("--headless");
        // The end comes once the bus has been given up, whenever a loaded machine lets that be: the end's grace
        // is not what is tested here.
        ASSERT_TRUE(client.Start(documents.path(), arguments,
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "TANKCLIENT_END_GRACE_MS=60000"}))
            << TANKCLIENT_PATH;

        // The start: the frames run, and the bus is found silent. Headless, the services give it up at their
        // bound on the bus; windowed, the client probes the buses itself, briefly, before SDL and any thread
        // start.
        const std::string silent = std::string("The session bus did not answer within ") +
                                   (headless ? "5 s" : "0.25 s") + ": the desktop services on it are off";
        ASSERT_TRUE(client.WaitForOutput("the frames run", kStartBound)) << client.Output();
        ASSERT_TRUE(client.WaitForOutput(silent.c_str(), kStartBound)) << client.Output();
        // The end, asked for as a player's terminal asks: in order, whatever the bus left behind.
        ASSERT_TRUE(client.Signal(SIGTERM));
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
        for (const char* line : {"applicationDidBecomeActive", "SIGTERM asks the client to end: it ends in order",
                                 "Frame times: ", "applicationWillTerminate"})
            EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
        // The environment was changed, and given back, while the client had no other thread.
        for (const char* line : {"cannot be hidden from SDL", "keeps the address that hid its bus"})
            EXPECT_EQ(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
    }
}

TEST(SilentDisplay, AStartThatNeverShowsItsFirstFrameIsBoundedAndSaysWhereItWaits) {
    testsupport::XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    server.Pause();
    testsupport::TempDir documents;
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {}, {"TANKCLIENT_START_SECONDS=3"})) << TANKCLIENT_PATH;

    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 1) << client.Output();
    EXPECT_NE(
        client.Output().find(
            "The client has not shown its first frame 3.0 s after it started: it is still in opening the window."),
        std::string::npos)
        << client.Output();
    EXPECT_NE(client.Output().find("Its threads:\n"), std::string::npos) << client.Output();
    EXPECT_EQ(client.Output().find("applicationDidBecomeActive"), std::string::npos) << client.Output();
}

}  // namespace
