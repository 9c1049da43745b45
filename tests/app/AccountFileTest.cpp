// The sample's sign-in as a player runs it: the client started with --platform against a platform
// server, the account in the player's account.cfg in the documents directory. Headless: no X
// server is needed.
#include "RunningClient.h"
#include "net/HttpTestServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using apptest::kEndBound;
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
    ASSERT_TRUE(client.WaitForOutput("platform: signed in, player id g7, game server 127.0.0.1:4000", kStartBound))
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
    // The stand-in says the account was not used, not that none was configured.
    EXPECT_NE(client.Output().find("account stand-in: the account in " + documents.path() +
                                   "/account.cfg (open to other users (mode 644)) was not used, the login fails"),
              std::string::npos)
        << client.Output();
    EXPECT_EQ(client.Output().find("no account configured"), std::string::npos) << client.Output();
    EXPECT_EQ(client.Output().find("hunter2"), std::string::npos) << client.Output();
    for (const std::string& request : platformServer.Requests())
        EXPECT_NE(request.rfind("GET /files/login.php", 0), 0u) << request;
}

// Nothing answers at the platform server's address (a port held but not listening refuses every
// connection): the failed sign-in is said on the terminal and in lua_log.txt alike.
TEST(PlatformServer, ASignInNothingAnswersIsSaidOnTheTerminalAndInTheLog) {
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const std::string line = "platform: sign-in failed: no channel settings from " + url + "/platform.php";

    testsupport::TempDir documents;
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "10", "--platform", url})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    close(held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
    EXPECT_EQ(apptest::CountIn(client.Output(), line + "\n"), 1u) << client.Output();
    EXPECT_EQ(apptest::CountIn(documents.read("lua_log.txt"), line + "\n"), 1u) << documents.read("lua_log.txt");
}

}  // namespace
