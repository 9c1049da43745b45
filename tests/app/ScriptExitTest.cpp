// os.exit (and the game package's exit) from a script ends the client in order (the frame loop ends, the device services stop
// before anything is destroyed) with the status the script asked for, headless and windowed; the
// script does not run on past it.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(ScriptExit, EndsTheClientInOrderWithTheStatusAsked) {
    const struct Case {
        const char* call;
        int status;
        bool headless;
    } cases[] = {
        {"os.exit(0)", 0, true},
        {"os.exit(3)", 3, true},
        {"os.exit()", 0, true},
        {"os.exit(3)", 3, false},
        // A script that catches the error still ends the client once the frame is over.
        {"print(pcall(os.exit, 5))", 5, true},
        // The status as the shell sees it: the low 8 bits.
        {"os.exit(258)", 2, true},
        // The game package's global exit is the same ordered end (it ended the process inside the frame, under
        // the device services' running thread).
        {"exit(4)", 4, true},
        {"print(pcall(exit, 6))", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + (c.headless ? " headless" : " windowed"));
        testsupport::XServer server;
        if (!c.headless && !server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        testsupport::TempDir documents;
        documents.write("gamedata/script/game.lua",
                        std::string("local frames = 0\n"
                                    "function OnFrame()\n"
                                    "    frames = frames + 1\n"
                                    "    if frames == 3 then\n"
                                    "        print('the script ends the client') io.stdout:flush()\n        ") +
                            c.call +
                            "\n        print('the script ran on') io.stdout:flush()\n"
                            "    end\n"
                            "    return true\n"
                            "end\n"
                            "CGameManager:GetGameManager():RegistProcess(CGameManager.System, "
                            "CGameManager.GameRunOnce, \"OnFrame\")\n");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(),
                                 c.headless ? std::vector<std::string>{"--headless"} : std::vector<std::string>{}))
            << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput("the script ends the client", kStartBound)) << client.Output();
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal:\n" << client.Output();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << client.Output();
        const std::string asked = "A script asks the client to end with status " + std::to_string(c.status);
        for (const std::string& line : {asked, std::string("Frame times: "), std::string("applicationWillTerminate")})
            EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
        const bool caught = std::string(c.call).find("pcall") != std::string::npos;
        EXPECT_EQ(client.Output().find("the script ran on") != std::string::npos, caught) << client.Output();
    }
}

// A script that catches os.exit's error and never returns is stopped as after an end signal: the
// frame returns and the client ends in order with the status asked.
TEST(ScriptExit, AScriptThatRunsOnAfterItIsStopped) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "function OnFrame()\n"
                    "    print('the script ends the client') io.stdout:flush()\n"
                    "    pcall(os.exit, 3)\n"
                    "    while true do end\n"
                    "end\n"
                    "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                    "\"OnFrame\")\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless"})) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the script ends the client", kStartBound)) << client.Output();
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal:\n" << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 3) << client.Output();
    for (const char* line :
         {"the client was asked to end and the script ran on: it is stopped",
          "A script asks the client to end with status 3: it ends in order", "applicationWillTerminate"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
}

// A value that is no status is the script's own error: the client runs on.
TEST(ScriptExit, ABadStatusIsAScriptError) {
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", "print(pcall(os.exit, 'soon'))\n"
                                                "print('the script runs on') io.stdout:flush()\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "5"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    EXPECT_NE(client.Output().find("number expected, got string"), std::string::npos) << client.Output();
    EXPECT_NE(client.Output().find("the script runs on"), std::string::npos) << client.Output();
    EXPECT_EQ(client.Output().find("A script asks the client to end"), std::string::npos) << client.Output();
}

}  // namespace
