// The bounded log: appended to across starts, moved aside as "<name>.old" (replacing the older)
// when it is over its limit at start or would go over it while written.
#include "foundation/LogFile.h"
#include "foundation/FileSystem.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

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

TEST_F(LogFileTest, WithoutADocumentsDirectoryNothingIsWritten) {
    SetDocumentsDirectory(nullptr);
    BoundedLogFile log;
    EXPECT_FALSE(log.Open("game.log"));
    EXPECT_FALSE(log.IsOpen());
    Write(log, "lost\n");  // harmless
    EXPECT_FALSE(Exists("game.log"));
}

}  // namespace
