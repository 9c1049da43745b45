// What stands in the player's documents directory where the client keeps its own files: FIFOs and
// symbolic links there are said in a line each, never waited on and never followed out of the
// directory, and the client runs and ends as ever; none of them lets a second client in.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(HostileDocuments, FifosAndLinksAtTheClientsFileNamesAreSaidAndLeftAlone) {
    testsupport::TempDir documents, elsewhere;
    const std::string docs = documents.path();
    const std::string outside = elsewhere.write("outside.txt", "not the client's\n");
    ASSERT_EQ(mkfifo((docs + "/lua_log.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((docs + "/notifications.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink(outside.c_str(), (docs + "/cegui.log").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere.path() + "/created.lock").c_str(), (docs + "/.tankclient.lock").c_str()), 0);

    RunningClient client;
    ASSERT_TRUE(client.Start(docs, {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
    for (const std::string& line :
         {"The log " + docs + "/lua_log.txt is a FIFO, device or socket: nothing is written to it",
          "The log " + docs + "/cegui.log is a symbolic link: nothing is written to it",
          "The notification schedule " + docs + "/notifications.txt is a FIFO, device or socket: it is not read"})
        EXPECT_NE(client.Output().find(line), std::string::npos) << line << "\n" << client.Output();
    EXPECT_EQ(elsewhere.read("outside.txt"), "not the client's\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() + "/created.lock"));
}

// The client locks the documents directory itself: whatever stands at the name of the lock file
// earlier builds took (a folder, a link that leads nowhere, a link to a file), a second client on
// the same directory is refused while the first runs, and ends at once with status 1.
TEST(HostileDocuments, ASecondClientIsRefusedWhateverStandsAtTheLocksName) {
    const char* const kinds[] = {"a folder", "a dangling link", "a link to a file"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        testsupport::TempDir documents, elsewhere;
        const std::string docs = documents.path(), lock = docs + "/.tankclient.lock";
        if (kind == kinds[0])
            ASSERT_TRUE(std::filesystem::create_directory(lock));
        else if (kind == kinds[1])
            ASSERT_EQ(symlink((elsewhere.path() + "/nothing").c_str(), lock.c_str()), 0);
        else
            ASSERT_EQ(symlink(elsewhere.write("file", "").c_str(), lock.c_str()), 0);
        RunningClient first;
        ASSERT_TRUE(first.Start(docs, {"--headless"})) << TANKCLIENT_PATH;
        ASSERT_TRUE(first.WaitForOutput("applicationDidBecomeActive", kStartBound)) << first.Output();
        RunningClient second;
        ASSERT_TRUE(second.Start(docs, {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
        int status = 0;
        ASSERT_TRUE(second.WaitForEnd(kStartBound, &status)) << second.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << second.Output();
        EXPECT_NE(second.Output().find("Another client is running with the documents directory " + docs),
                  std::string::npos)
            << second.Output();
        EXPECT_EQ(second.Output().find("applicationDidBecomeActive"), std::string::npos) << second.Output();
        EXPECT_EQ(first.Output().find("the client runs without it"), std::string::npos) << first.Output();
    }
}

}  // namespace
