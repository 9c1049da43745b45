// The sample's sign-in as a player runs it: the client started with --platform against a platform
// server, the account in the player's account.cfg in the documents directory. Headless: no X
// server is needed.
#include "RunningClient.h"
#include "net/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

using apptest::kStartBound;
using apptest::RunningClient;

class AccountFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformServer.ok());
        platformServer.SetFile("platform.php", R"({"channelid":"c1","gameid":9,"appid":"a1","appkey":"k"})");
        platformServer.SetFile("report.php", R"({"ErrorCode":1})");
        platformServer.SetFile("login.php", R"({"ErrorCode":1,"guid":"g7","session":5,"ip":"127.0.0.1","port":4000})");
    }

    // Writes the account file with `mode` and starts the client headless against the server.
    void StartWithAccountFile(mode_t mode) {
        const std::string path = documents.write("account.cfg", "# the player's\nname = tanker\npassword = hunter2\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--platform", platformServer.Url() + "/files/"}))
            << TANKCLIENT_PATH;
    }

    nettest::HttpTestServer platformServer;
    testsupport::TempDir documents;
    RunningClient client;
};

TEST_F(AccountFile, ThePlayersPrivateAccountFileSignsTheSampleIn) {
    StartWithAccountFile(0600);
    ASSERT_TRUE(client.WaitForOutput("platform: signed in as g7, game server 127.0.0.1:4000", kStartBound))
        << client.Output();
    EXPECT_NE(client.Output().find("account login as tanker"), std::string::npos) << client.Output();
    EXPECT_EQ(client.Output().find("hunter2"), std::string::npos) << client.Output();
    EXPECT_EQ(documents.read("lua_log.txt").find("hunter2"), std::string::npos);
    int loginQueries = 0;
    for (const std::string& request : platformServer.Requests())
        loginQueries += request.rfind("GET /files/login.php?", 0) == 0;
    EXPECT_EQ(loginQueries, 1);
}

TEST_F(AccountFile, AnAccountFileOthersCanReadIsRefusedAndTheSignInFails) {
    StartWithAccountFile(0644);
    ASSERT_TRUE(client.WaitForOutput("platform: sign-in failed", kStartBound)) << client.Output();
    EXPECT_NE(client.Output().find("account.cfg: open to other users (mode 644); run: chmod 600"), std::string::npos)
        << client.Output();
    EXPECT_NE(client.Output().find("no account configured"), std::string::npos) << client.Output();
    EXPECT_EQ(client.Output().find("hunter2"), std::string::npos) << client.Output();
    for (const std::string& request : platformServer.Requests())
        EXPECT_NE(request.rfind("GET /files/login.php", 0), 0u) << request;
}

}  // namespace
