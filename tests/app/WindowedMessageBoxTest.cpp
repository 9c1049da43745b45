// A message box in a real window: while it is up the game's window lends it the focus, and when
// it goes the client is back in the state it had before it (no background left behind, which
// would run the frame once a second), and the frames go on.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// How often `line` stands in `text`.
TEST(WindowedMessageBox, WhenTheBoxGoesTheClientIsBackInItsStateAndTheFramesGoOn) {
    testsupport::XServer server;
    if (!server.StartPrivate())
        GTEST_SKIP() << "Xvfb cannot start";
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua",
                    "local frames, after = 0, nil\n"
                    "function OnFrame()\n"
                    "    frames = frames + 1\n"
                    "    if frames == 30 then\n"
                    "        print('the box shows') io.stdout:flush()\n"
                    "        CGuiManager:GetGuiManager():ShowSystemMsgBox('BoxCaption', 'Hello')\n"
                    "        print('the box answered') io.stdout:flush()\n"
                    "        after = 0\n"
                    "    elseif after then\n"
                    "        after = after + 1\n"
                    "        if after == 90 then print('ninety frames after the box') io.stdout:flush() end\n"
                    "    end\n"
                    "    return true\n"
                    "end\n"
                    "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
                    "\"OnFrame\")\n");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
    ASSERT_TRUE(client.WaitForOutput("the box shows", kStartBound)) << client.Output();
    // Return on the box, once its window is there.
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!server.TypeKeys("BoxCaption", {"Return"}) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client.WaitForOutput("the box answered", kStartBound)) << client.Output();
    // At the client's 30 frames a second these take three seconds; in the background's one a
    // second they would outlast the bound.
    EXPECT_TRUE(client.WaitForOutput("ninety frames after the box", kEndBound)) << client.Output();
    ASSERT_TRUE(client.Signal(SIGTERM));
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << client.Output();
    // Whatever the box's coming and going said, each change of state was undone before the end.
    const std::string& output = client.Output();
    const std::string afterBox = output.substr(output.find("the box answered"));
    EXPECT_EQ(apptest::CountIn(afterBox, "applicationDidEnterBackground"),
              apptest::CountIn(afterBox, "applicationWillEnterForeground"))
        << output;
    EXPECT_EQ(apptest::CountIn(afterBox, "applicationWillResignActive"),
              apptest::CountIn(afterBox, "applicationDidBecomeActive"))
        << output;
}

}  // namespace
