// The player's account file: read only when it is private to the player, its values never echoed.
#include "net/AccountSettingsFile.h"
#include "net/PlatformBridge.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using net::AccountFileResult;

// One row of the parsing table: the file's text, then what the config must hold after the load. An
// empty expected string means that field must end up empty, not that it goes unchecked.
struct AccountFileCase {
    const char* what;
    const char* text;
    const char* token;
    const char* name;
    const char* password;
    // A skipped line does not fail the load: the result is still Loaded, and only a non-empty
    // message tells of it.
    bool warns;
};

TEST(AccountSettingsFile, APrivateFileGivesTheAccountAndMalformedLinesAreSkippedUnechoed) {
    // The rows fix how a line is split: at its first '=', so "password = x=y#z" gives "x=y#z",
    // with the outer blanks and the CR trimmed but inner ones kept, so "  a b \r" gives "a b". A
    // '#' starts a comment only where the line begins with it.
    const AccountFileCase cases[] = {
        {"name and password", "name = tanker\npassword = s3cret\n", "", "tanker", "s3cret", false},
        {"comments, blanks, CRLF, spaces", "# mine\r\n\r\n  name=tanker  \r\n\tpassword =  a b \r\n", "", "tanker",
         "a b", false},
        {"'=' and '#' inside a password", "name = t\npassword = x=y#z", "", "t", "x=y#z", false},
        {"a token", "token = abc123\n", "abc123", "", "", false},
        {"the last of a key wins", "name = a\nname = b\n", "", "b", "", false},
        {"a stray line", "name = t\nhunter2\npasword = hunter3\n", "", "t", "", true},
        {"empty", "", "", "", "", false},
    };
    for (const AccountFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string path = dir.write("account.cfg", c.text);
        // The mode is set outright because the reader refuses a file with group or other bits, and
        // the umask could leave some.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        StandInAccountConfig config;
        // A name set beforehand shows that a load replaces the old account instead of merging into
        // it: the token and empty rows must end with no name.
        config.accountName = "before";
        std::string message;
        ASSERT_EQ(net::ReadAccountSettingsFile(path, &config, &message), AccountFileResult::Loaded) << message;
        EXPECT_EQ(config.loginToken, c.token);
        EXPECT_EQ(config.accountName, c.name);
        EXPECT_EQ(config.accountPassword, c.password);
        EXPECT_EQ(!message.empty(), c.warns) << message;
        // Both malformed lines carry a text starting with "hunter", one as a bare line and one as
        // the value of a misspelt key, so one search covers both.
        EXPECT_EQ(message.find("hunter"), std::string::npos) << message;
    }
}

// A file others could read, or one that is not the player's own regular file, gives nothing, and
// the refusal says why without the secret.
TEST(AccountSettingsFile, AFileOthersCouldReadOrReplaceIsRefusedWhole) {
    testsupport::TempDir dir;
    const std::string secret = "name = tanker\npassword = hunter2\n";
    struct Refusal {
        const char* what;
        mode_t mode;
        const char* expected;
    };
    // Each mode adds a single kind of access to the owner's: 0640 lets only the group read, and
    // 0602 lets others write but not read, which is refused too.
    for (const Refusal& r : {Refusal{"readable by all", 0644, "chmod 600"}, Refusal{"group", 0640, "mode 640"},
                             Refusal{"writable by others", 0602, "mode 602"}}) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.write("account.cfg", secret);
        ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
        StandInAccountConfig config;
        std::string message;
        EXPECT_EQ(net::ReadAccountSettingsFile(path, &config, &message), AccountFileResult::Refused);
        EXPECT_NE(message.find(r.expected), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
        EXPECT_TRUE(config.accountName.empty());
    }

    // The target would load by its own path, being private and the player's, so the refusal can
    // come only from the link. The folder's 0700 likewise leaves its not being a regular file as
    // the reason.
    const std::string target = dir.write("private.cfg", secret);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir.path() + "/link.cfg";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string folder = dir.path() + "/folder.cfg";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {link, folder}) {
        StandInAccountConfig config;
        std::string message;
        EXPECT_EQ(net::ReadAccountSettingsFile(path, &config, &message), AccountFileResult::Refused) << path;
        EXPECT_TRUE(config.accountPassword.empty()) << path;
    }

    // Root can open the file whatever its mode and owner, so this refusal has to come from the
    // check of the owner, not from a failed open.
    if (geteuid() == 0) {  // only root can give a file away
        const std::string foreign = dir.write("foreign.cfg", secret);
        ASSERT_EQ(chmod(foreign.c_str(), 0600), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        StandInAccountConfig config;
        std::string message;
        EXPECT_EQ(net::ReadAccountSettingsFile(foreign, &config, &message), AccountFileResult::Refused);
        EXPECT_NE(message.find("owned by another user"), std::string::npos) << message;
    }

    // A missing file is an ordinary case, told apart from a refusal by its result and by the empty
    // message.
    StandInAccountConfig config;
    std::string message;
    EXPECT_EQ(net::ReadAccountSettingsFile(dir.path() + "/none.cfg", &config, &message), AccountFileResult::Missing);
    EXPECT_TRUE(message.empty()) << message;
}

// The client's start hands the file's account to the stand-in, keeping its other answers; a refused
// file is noted with why, for the login to say the account was not used.
TEST(AccountSettingsFile, TheClientsStartGivesTheStandInTheAccount) {
    testsupport::TempDir dir;
    StandInAccountConfig before;
    before.loginCode = 4;
    SetStandInAccountConfig(before);
    EXPECT_EQ(net::LoadStandInAccount(dir.path()), AccountFileResult::Missing);
    EXPECT_TRUE(GetStandInAccountConfig().accountName.empty());

    const std::string path = dir.write("account.cfg", "name = tanker\npassword = pw\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(net::LoadStandInAccount(dir.path()), AccountFileResult::Refused);
    EXPECT_TRUE(GetStandInAccountConfig().accountName.empty());
    // The note is the file's path followed by the reason in brackets, with the mode in octal.
    EXPECT_EQ(GetStandInAccountConfig().refusedAccountFile, path + " (open to other users (mode 644))");
    EXPECT_EQ(GetStandInAccountConfig().loginCode, 4);

    // Only the mode changes here, not the text. The load must also clear the note of the earlier
    // refusal, or the login would still report the file as unused.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(net::LoadStandInAccount(dir.path()), AccountFileResult::Loaded);
    const StandInAccountConfig after = GetStandInAccountConfig();
    EXPECT_EQ(after.refusedAccountFile, "");
    EXPECT_EQ(after.accountName, "tanker");
    EXPECT_EQ(after.accountPassword, "pw");
    EXPECT_EQ(after.loginCode, 4);
    SetStandInAccountConfig(StandInAccountConfig());
}

}  // namespace
