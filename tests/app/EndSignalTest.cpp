// Ctrl+C in the terminal (SIGINT), SIGTERM and SIGHUP (the terminal closed) end the client as a
// closed window does, in order, headless and windowed; the exit status then tells the signal as a shell expects (128 + its
// number).
#include "RunningClient.h"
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

TEST(EndSignal, EndsTheClientInOrderAndShowsInItsExitStatus) {
    const struct Case {
        bool headless;
        int signal;
        const char* name;
    } cases[] = {
        {true, SIGTERM, "SIGTERM"},  {true, SIGINT, "SIGINT"}, {false, SIGINT, "SIGINT"},
        {false, SIGTERM, "SIGTERM"}, {true, SIGHUP, "SIGHUP"}, {false, SIGHUP, "SIGHUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.headless ? "headless " : "windowed ") + c.name);
        testsupport::XServer server;
        if (!c.headless && !server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        testsupport::TempDir documents;
        // The signal comes once the frames run: a start that takes longer than the end's grace (a loaded
        // machine, the sanitizers) would be left behind without the frame, which another test covers.
        documents.write("gamedata/script/game.lua", apptest::kFramesRunScript);
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(),
                                 c.headless ? std::vector<std::string>{"--headless"} : std::vector<std::string>{}))
            << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the frames run", kStartBound)) << client.Output();
        ASSERT_TRUE(client.Signal(c.signal));

        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself:\n" << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << client.Output();
        for (const std::string& line : {std::string(c.name) + " asks the client to end: it ends in order",
                                        std::string("Frame times: "), std::string("applicationWillTerminate")})
            EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
    }
}

// The terminal closed while a frame handler never returns: the script is told (stopped with the
// end's script error) and the client ends in order, as after SIGTERM.
TEST(EndSignal, AClosedTerminalStopsARunningScriptAndEndsInOrder) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "function OnFrame()\n"
                    "    print('the frame loops') io.stdout:flush()\n"
                    "    while true do end\n"
                    "end\n"
                    "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                    "\"OnFrame\")\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the frame loops", kStartBound)) << client.Output();
    ASSERT_TRUE(client.Signal(SIGHUP));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself:\n" << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP) << client.Output();
    for (const char* line : {"the client was asked to end and the script ran on: it is stopped",
                             "SIGHUP asks the client to end: it ends in order", "applicationWillTerminate"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

}  // namespace
