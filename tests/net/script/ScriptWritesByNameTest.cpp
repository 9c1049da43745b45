// Every script entry that writes or makes a file by name keeps io.open's rule: the client's own
// files (the account file, the version file, the device id, the schedule, the logs, the lock, the
// updater's working files and its staging folder with everything in it) cannot be written,
// replaced or made, whatever the spelling; an ordinary file still is. The downloader runs against
// a server of our own on 127.0.0.1.
#include "GameScriptFixture.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ScriptWritesByNameTest : public nettest::GameScriptTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(http.ok());
        fs::create_directories(tmp.path() + "/bundle");
        UseGameScripts();
        SetBundleDirectory((tmp.path() + "/bundle").c_str());
        StartGame();
        documents = tmp.path();
        for (const auto& own : planted)
            tmp.write(own.first, own.second);
        fs::create_directories(documents + "/patchstage.tmp");
        // A folder that leads back to Documents, and a second name of the account file.
        fs::create_directory_symlink(documents, documents + "/link");
        fs::create_hard_link(documents + "/account.cfg", documents + "/alias.cfg");
        http.SetFile("payload.bin", "downloaded bytes");
        ASSERT_EQ(Run("URL = '" + http.Url() + "/files/payload.bin'"), "");
    }

    // Every planted file still holds what it held, and nothing stands in the staging folder.
    void ExpectOwnFilesUntouched() {
        for (const auto& own : planted)
            EXPECT_EQ(tmp.read(own.first), own.second) << own.first;
        EXPECT_TRUE(fs::is_empty(documents + "/patchstage.tmp"));
        for (const char* folder : {"deviceid.txt.tmp", "notifications.txt.tmp", "versionid.tmp", "patch.tmp"})
            EXPECT_FALSE(fs::exists(documents + "/" + folder)) << folder;
    }

    // The spellings of the client's own files a script may try.
    const std::vector<std::string> spellings = {
        "account.cfg",
        "ACCOUNT.CFG",
        "./account.cfg",
        ".//account.cfg",
        "x/../account.cfg",
        "link/account.cfg",
        "alias.cfg",
        "VersionID.dat",
        "versionid.tmp",
        "patch.tmp",
        "PatchTemp.tmp",
        "deviceid.txt",
        "deviceid.txt.tmp",
        "Notifications.txt",
        "CEGUI.log",
        "lua_log.txt.old",
        ".tankclient.lock",
        "patchstage.tmp/journal",
        "PatchStage.tmp\\journal",
        "link//patchstage.tmp/journal",
    };
    const std::map<std::string, std::string> planted = {
        {"account.cfg", "token=the player's"},
        {"versionid.dat", std::string("\x05\0\0\0", 4)},
        {"deviceid.txt", "device-1234"},
        {"notifications.txt", "schedule"},
        {"cegui.log", "gui log"},
        {"lua_log.txt.old", "older script log"},
        {".tankclient.lock", "lock"},
        {"patchtemp.tmp", "partial patch"},
    };
    nettest::HttpTestServer http;
    std::string documents;
};

TEST_F(ScriptWritesByNameTest, TheDownloaderWritesNoneOfTheClientsOwnFiles) {
    for (const std::string& name : spellings) {
        SCOPED_TRACE(name);
        const size_t requests = http.Requests().size();
        testing::internal::CaptureStdout();
        ASSERT_EQ(Run("local d = CSHttpDownloader:Create() "
                      "result = d:DownLoad(URL, [[" +
                      name +
                      "]], nil, true) "
                      "resumed = d:DownLoad(URL, [[" +
                      name + "]], nil, false) d:Release()"),
                  "");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Eval("result"), "-1");
        EXPECT_EQ(Eval("resumed"), "-1");
        EXPECT_EQ(http.Requests().size(), requests) << "the server was asked";
        EXPECT_NE(said.find("is out of the scripts' reach"), std::string::npos) << said;
        ExpectOwnFilesUntouched();
    }
    // An ordinary file still downloads, from scratch and resumed.
    ASSERT_EQ(Run("local d = CSHttpDownloader:Create() result = d:DownLoad(URL, 'news.txt', nil, true) d:Release()"),
              "");
    EXPECT_EQ(Eval("result"), "1");
    EXPECT_EQ(tmp.read("news.txt"), "downloaded bytes");
    // Memory downloads have no name to check.
    ASSERT_EQ(Run("local d = CSHttpDownloader:Create() result = d:DownLoad(URL, nil, nil) "
                  "text = d:GetDownloadString() d:Release()"),
              "");
    EXPECT_EQ(Eval("text"), "downloaded bytes");
}

TEST_F(ScriptWritesByNameTest, CreateRecordDirectoryMakesNoneOfTheClientsOwnFiles) {
    const struct {
        const char* root;
        const char* name;
        const char* sub;
    } refused[] = {
        {"", "patchstage.tmp", ""},
        {"", "PATCHSTAGE.TMP", "journal"},
        {"./", "patchstage.tmp", ""},
        {"patchstage.tmp\\", "x", "y"},
        {"link/", "PatchStage.tmp", ""},
        {"", "deviceid.txt.tmp", ""},
        {"", "notifications.txt.tmp", "x"},
        {"", "versionid.tmp", ""},
        {"", "patch.tmp", "x"},
        {"", "account.cfg", "x"},
        {"", "lua_log.txt", ""},
        {"records/", "x", "../../notifications.txt.tmp"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.root) + "|" + c.name + "|" + c.sub);
        ASSERT_EQ(
            Run(std::string("made = CreateRecordDirectory([[") + c.root + "]], [[" + c.name + "]], [[" + c.sub + "]])"),
            "");
        EXPECT_EQ(Eval("made"), "false");
        ExpectOwnFilesUntouched();
        EXPECT_FALSE(fs::exists(documents + "/lua_log.txt") && fs::is_directory(documents + "/lua_log.txt"));
    }
    // An own file not written yet (the device id before the first run) lies two folders above the one
    // asked for: only the look at each folder up to Documents finds it, and none of them is made.
    ASSERT_TRUE(fs::remove(documents + "/deviceid.txt"));
    ASSERT_EQ(Run("made = CreateRecordDirectory('deviceid.txt/records/', 'Player', '2024')"), "");
    EXPECT_EQ(Eval("made"), "false");
    EXPECT_FALSE(fs::exists(documents + "/deviceid.txt"));
    // An ordinary record folder is still made.
    ASSERT_EQ(Run("made = CreateRecordDirectory('records/', 'Player', '2024')"), "");
    EXPECT_EQ(Eval("made"), "true");
    EXPECT_TRUE(fs::is_directory(documents + "/records/player/2024"));
}

TEST_F(ScriptWritesByNameTest, ProfileSaveWritesNoneOfTheClientsOwnFiles) {
    ASSERT_EQ(Run("ProfileStart()"), "");
    for (const std::string& name : spellings) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run("ProfileSave([[" + name + "]])"), "");
        ExpectOwnFilesUntouched();
    }
    ASSERT_EQ(Run("ProfileSave('profile.xml')"), "");
    EXPECT_NE(tmp.read("profile.xml").find("<root"), std::string::npos);
}

}  // namespace
