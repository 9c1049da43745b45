// What an update cut short leaves in the documents directory (a partial version file or patch, the
// last archive, the staging folder) goes when the client starts: a client killed in the middle of
// a download does not leave gigabytes behind for good. The player's files stay.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

TEST(PatchLeftovers, AreRemovedWhenTheClientStarts) {
    testsupport::TempDir documents;
    documents.write("versionid.tmp", std::string(4096, 'v'));
    documents.write("patchtemp.tmp", std::string(65536, 'p'));
    documents.write("patch.tmp", "the last archive");
    documents.write("patchstage.tmp/m0", "staged");
    documents.write("versionid.dat", std::string("\x05\0\0\0", 4));
    documents.write("saved/note.txt", "the player's");
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
    for (const char* left : {"versionid.tmp", "patchtemp.tmp", "patch.tmp", "patchstage.tmp"})
        EXPECT_FALSE(std::filesystem::exists(documents.path() + "/" + left)) << left;
    EXPECT_EQ(documents.read("versionid.dat"), std::string("\x05\0\0\0", 4));
    EXPECT_EQ(documents.read("saved/note.txt"), "the player's");
}

// An install cut short in its commit left its journal: the start moves the data back as it was
// and says so, before the staging folder goes.
TEST(PatchLeftovers, AnInstallCutShortIsUndoneWhenTheClientStarts) {
    testsupport::TempDir documents;
    documents.write("patchstage.tmp/journal", "patch commit journal 1\nversion 8\nversionid.dat\n"
                                              "aside\ndata/a.txt\npatchstage.tmp/bak0\n"
                                              "place\npatchstage.tmp/m0\ndata/a.txt\n"
                                              "end\n");
    documents.write("patchstage.tmp/bak0", "old a");
    documents.write("patchstage.tmp/version.new", std::string("\x08\0\0\0", 4));
    documents.write("data/a.txt", "new a");
    documents.write("versionid.dat", std::string("\x05\0\0\0", 4));
    RunningClient client;
    ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
    int status = 0;
    ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
    EXPECT_NE(client.Output().find("Patch install to version 8 was cut short: the data is back as it was (old files "
                                   "put back: 1, new files taken out: 1)"),
              std::string::npos)
        << client.Output();
    EXPECT_EQ(documents.read("data/a.txt"), "old a");
    EXPECT_EQ(documents.read("versionid.dat"), std::string("\x05\0\0\0", 4));
    EXPECT_FALSE(std::filesystem::exists(documents.path() + "/patchstage.tmp"));
}

}  // namespace
