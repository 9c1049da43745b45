// A string search that backtracks for hours inside one call does not hold the end: SIGTERM ends
// the client in order, the search stopped with the script host's stop, and a pattern too deep or
// a search past its bound of work is a script error after which the client goes on.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// The main script: `frame` runs in every frame's handler.
void WriteMainScript(testsupport::TempDir& documents, const std::string& frame) {
    documents.write("gamedata/script/game.lua",
                    "function OnFrame()\n" + frame +
                        "\n    return true\nend\n"
                        "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                        "\"OnFrame\")\n");
}

TEST(SearchEnd, SigtermEndsTheClientDuringABacktrackingSearch) {
    testsupport::TempDir documents;
    // On a subject this long the bound of work is some ten seconds away; the stop comes first.
    WriteMainScript(documents, "    print('the search starts') io.stdout:flush()\n"
                               "    pcall(string.find, ('a'):rep(1e7), ('a*'):rep(40) .. 'b')\n"
                               "    while true do end");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the search starts", kStartBound)) << client.Output();
    ASSERT_TRUE(client.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    for (const char* line : {"SIGTERM asks the client to end: it ends in order",
                             "the client was asked to end and the script ran on: it is stopped", "Frame times: "})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

TEST(SearchEnd, DeepPatternsAndLongSearchesAreScriptErrors) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", "print(pcall(string.find, ('a'):rep(4e5), ('a?'):rep(4e5)))\n"
                                                "print(pcall(string.find, ('a'):rep(40), ('a*'):rep(40) .. 'b'))\n"
                                                "string.find(('a'):rep(4e5), ('a?'):rep(4e5))\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "3"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    for (const char* line :
         {"false\tpattern too complex", "false\tpattern search gave up after 100004000 steps",
          "game.lua:3: pattern too complex", "Unable to execute Lua script file: 'gamedata/script/game.lua'"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

}  // namespace
