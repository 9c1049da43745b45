// The client on an X display that goes away under it. Whatever happens to the display, the
// process ends on its own, with a message, within a bound generous enough for a loaded machine:
// in order (the shell's shutdown runs) when another client destroys its window, at once when the
// X server itself is gone. Skipped where Xvfb is missing.
#include "RunningClient.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

class DisplayLoss : public testing::Test {
protected:
    void SetUp() override {
        if (!server.StartPrivate())
            GTEST_SKIP() << "Xvfb cannot start";
        ASSERT_TRUE(client.Start(documents.path())) << TANKCLIENT_PATH;
        // The shell is up, its window open and the display watched, once the application is active.
        ASSERT_TRUE(client.WaitForOutput("applicationDidBecomeActive", kStartBound)) << client.Output();
    }

    testsupport::XServer server;
    testsupport::TempDir documents;
    RunningClient client;
};

TEST_F(DisplayLoss, AWindowDestroyedByAnotherClientEndsTheClientInOrder) {
    ASSERT_TRUE(server.DestroyWindow("Tank"));

    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << client.Output();
    EXPECT_NE(client.Output().find("The window is gone"), std::string::npos) << client.Output();
    EXPECT_NE(client.Output().find("applicationWillTerminate"), std::string::npos) << client.Output();
}

TEST_F(DisplayLoss, ALostXServerEndsTheClientWithAMessage) {
    server.Kill();

    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << "the client still runs:\n" << client.Output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal:\n" << client.Output();
    EXPECT_EQ(WEXITSTATUS(status), 1) << client.Output();
    EXPECT_NE(client.Output().find("The connection to the X display was lost"), std::string::npos) << client.Output();
}

}  // namespace
