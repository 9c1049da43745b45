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

// A journal naming paths no install writes (planted by anything that can write the documents
// folder) is not acted on at the start: it is set aside with one line, and the folder beside the
// documents keeps every file as it was.
TEST(PatchLeftovers, AJournalNotTheInstallersIsSetAsideWhenTheClientStarts) {
    const std::string head = "patch commit journal 1\nversion 8\nversionid.dat\n";
    const struct {
        const char* what;
        std::string journal;
    } cases[] = {
        {"a folder step on a file outside", head + "dir\n../outside/x\nend\n"},
        {"the version put over a file outside",
         "patch commit journal 1\nversion 8\n../outside/victim.sh\nend\ncommitted\n"},
        {"a file taken out through a linked folder", head + "place\npatchstage.tmp/m0\ndata/link/victim.sh\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir base;
        const std::string documents = base.path() + "/docs";
        base.write("outside/x", "x");
        base.write("outside/victim.sh", "#!/bin/sh\n");
        base.write("docs/versionid.dat", std::string("\x05\0\0\0", 4));
        base.write("docs/patchstage.tmp/journal", c.journal);
        base.write("docs/patchstage.tmp/version.new", std::string("\x08\0\0\0", 4));
        base.write("docs/data/keep.txt", "keep");
        std::filesystem::create_directory_symlink(base.path() + "/outside", documents + "/data/link");
        RunningClient client;
        ASSERT_TRUE(client.Start(documents, {"--headless", "--frames", "2"})) << TANKCLIENT_PATH;
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kStartBound + kEndBound, &status)) << client.Output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client.Output();
        EXPECT_NE(client.Output().find("Patch staging folder patchstage.tmp was not acted on: "), std::string::npos)
            << client.Output();
        EXPECT_EQ(base.read("outside/x"), "x");
        EXPECT_EQ(base.read("outside/victim.sh"), "#!/bin/sh\n");
        EXPECT_EQ(base.read("docs/versionid.dat"), std::string("\x05\0\0\0", 4));
        EXPECT_EQ(base.read("docs/data/keep.txt"), "keep");
        EXPECT_FALSE(std::filesystem::exists(documents + "/patchstage.tmp"));
        EXPECT_TRUE(std::filesystem::exists(documents + "/patchstage.aside/journal"));
    }
}

}  // namespace
