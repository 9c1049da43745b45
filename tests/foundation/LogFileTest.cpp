// The bounded log: appended to across starts, moved aside as "<name>.old" (replacing the older)
// when it is over its limit at start or would go over it while written.
#include "foundation/LogFile.h"
#include "foundation/FileSystem.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        docs = tmp.path() + "/Docs";
        std::filesystem::create_directories(docs);
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory(docs.c_str());
    }
    void TearDown() override {
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    static void Write(BoundedLogFile& log, const std::string& text) { log.Write(text.data(), text.size()); }
    std::string Read(const std::string& name) { return tmp.read("Docs/" + name); }
    bool Exists(const std::string& name) { return std::filesystem::exists(docs + "/" + name); }

    testsupport::TempDir tmp;
    std::string docs;
};

TEST_F(LogFileTest, ALogGoesOnAcrossStartsUntilItIsOverItsLimit) {
    {
        BoundedLogFile log;
        ASSERT_TRUE(log.Open("Game.log", 20));
        EXPECT_EQ(log.Path(), docs + "/game.log");  // the file layer's lower-cased name
        Write(log, "first run\n");
    }
    {
        // Under the limit at start: the next run appends.
        BoundedLogFile log;
        ASSERT_TRUE(log.Open("Game.log", 20));
        Write(log, "second\n");
    }
    EXPECT_EQ(Read("game.log"), "first run\nsecond\n");
    EXPECT_FALSE(Exists("game.log.old"));

    // A write that would pass the limit moves the log aside and starts a new one; so does a start
    // that finds the log over its limit, replacing the older one moved aside.
    {
        BoundedLogFile log;
        ASSERT_TRUE(log.Open("Game.log", 20));
        Write(log, "third\n");
        EXPECT_EQ(Read("game.log"), "third\n");
        EXPECT_EQ(Read("game.log.old"), "first run\nsecond\n");
        Write(log, "a line far longer than the limit\n");  // goes whole into a log of its own
        EXPECT_EQ(Read("game.log"), "a line far longer than the limit\n");
        EXPECT_EQ(Read("game.log.old"), "third\n");
    }
    BoundedLogFile log;
    ASSERT_TRUE(log.Open("Game.log", 20));
    EXPECT_EQ(Read("game.log"), "");
    EXPECT_EQ(Read("game.log.old"), "a line far longer than the limit\n");
}

// What stands at a log's name and is not a regular file is said in one line and never written:
// a FIFO (whose open would wait for a reader, here or not) or a link (which would carry the lines
// out of Documents).
TEST_F(LogFileTest, ALogIsOnlyARegularFileInDocuments) {
    ASSERT_EQ(mkfifo((docs + "/pipe.log").c_str(), 0600), 0);
    const int reader = open((docs + "/pipe.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string outside = tmp.write("outside.txt", "not the client's\n");
    ASSERT_EQ(symlink(outside.c_str(), (docs + "/link.log").c_str()), 0);
    ASSERT_EQ(symlink((tmp.path() + "/created.txt").c_str(), (docs + "/dangling.log").c_str()), 0);
    testing::internal::CaptureStdout();
    {
        BoundedLogFile log;
        const bool opened = log.Open("pipe.log");
        close(reader);
        ASSERT_FALSE(opened) << testing::internal::GetCapturedStdout();
    }
    for (const char* name : {"pipe.log", "link.log", "dangling.log"}) {
        BoundedLogFile log;
        EXPECT_FALSE(log.Open(name)) << name;
        Write(log, "lost\n");
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("The log " + docs + "/pipe.log is a FIFO, device or socket: nothing is written to it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The log " + docs + "/link.log is a symbolic link: nothing is written to it"),
              std::string::npos)
        << said;
    EXPECT_EQ(tmp.read("outside.txt"), "not the client's\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/created.txt"));
}

// A log that cannot be moved aside (a folder holds the name "<name>.old") still keeps its bound: it
// is emptied in place, and that is said once.
TEST_F(LogFileTest, ALogThatCannotBeMovedAsideIsEmptiedInstead) {
    std::filesystem::create_directories(docs + "/game.log.old/inside");
    tmp.write("Docs/game.log", std::string(30, 'x'));
    testing::internal::CaptureStdout();
    BoundedLogFile log;
    ASSERT_TRUE(log.Open("game.log", 20));
    EXPECT_EQ(Read("game.log"), "");  // over its limit at start
    for (int i = 0; i < 10; ++i)
        Write(log, "line " + std::to_string(i) + "\n");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read("game.log"), "line 8\nline 9\n");
    EXPECT_TRUE(std::filesystem::is_directory(docs + "/game.log.old/inside"));
    const std::string line = "The log " + docs + "/game.log cannot be moved aside to " + docs +
                             "/game.log.old (Is a directory): it is emptied instead when it reaches 20 bytes";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

// A disk that cannot take an entry (here a file size limit, which fails writes as a full disk does,
// also for root and without a file system of the test's own) loses that entry whole: no part of it
// is glued to the next. The loss is said once, and so is the first entry written again.
TEST_F(LogFileTest, ADiskThatIsFullLosesWholeEntriesAndSaysSoOnce) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStdout();
    {
        BoundedLogFile log;
        ASSERT_TRUE(log.Open("game.log"));
        const std::string before(4000, 'b');
        Write(log, before + "\n");
        rlimit full = saved;
        full.rlim_cur = 4010;  // the next entry fits in part only (what the test captures stays below)
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        for (int i = 0; i < 5; ++i)
            Write(log, "entry " + std::to_string(i) + " on a full disk\n");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        Write(log, "after room was made\n");
        Write(log, "and on\n");
    }
    signal(SIGXFSZ, savedHandler);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read("game.log"), std::string(4000, 'b') + "\nafter room was made\nand on\n");
    const std::string lost = "The log " + docs + "/game.log cannot be written (File too large): its entries are lost";
    const std::string again = "The log " + docs + "/game.log is written again: 5 entries were lost";
    EXPECT_NE(said.find(lost), std::string::npos) << said;
    EXPECT_EQ(said.find(lost), said.rfind(lost)) << said;
    EXPECT_NE(said.find(again), std::string::npos) << said;
    EXPECT_EQ(said.find("written again"), said.rfind("written again")) << said;
}

TEST_F(LogFileTest, WithoutADocumentsDirectoryNothingIsWritten) {
    SetDocumentsDirectory(nullptr);
    BoundedLogFile log;
    EXPECT_FALSE(log.Open("game.log"));
    EXPECT_FALSE(log.IsOpen());
    Write(log, "lost\n");  // harmless
    EXPECT_FALSE(Exists("game.log"));
}

}  // namespace
